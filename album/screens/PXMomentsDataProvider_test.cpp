// The moments data provider over a cache filled from seeded records, with a
// stand-in of the timeline screen: sections and header heights, selection of
// photos and whole moments, the missing-photo sweep, the deletion notice,
// the fling rule, the month feed and the floating header.
#include "album/screens/PXMomentsDataProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/screens/test_support.h"
#include "platform/core/log.h"
#include "platform/db/sqlite_database.h"
#include "session/QMAlbumModule.h"
#include "session/QMSessionService.h"

using namespace platform;
using namespace momentstest;
using ::testing::ElementsAre;

namespace {

class MomentsDataProviderTest : public MomentsScreenTest {
 protected:
  // What the sqlite3 tool prints for `sql` on the open database file.
  static std::string sqlite3(const std::string& sql) {
    // The path is wrapped in single quotes and the SQL in double quotes, and stderr is folded in
    // by 2>&1, so a failing query shows up as the compared text; each result ends in a newline, as
    // in "2\n".
    return commandOutput("sqlite3 -batch '" + RecordStore::shared().path() + "' \"" + sql + "\" 2>&1");
  }

  // The header notices posted while the test runs: {momentID, selected}.
  std::vector<std::pair<long long, bool>> notices_;
  // Registered as each fixture is built, and declared after notices_, so the vector already exists
  // when the observer that appends to it is added.
  Observation noticeObservation_ = NotificationCenter::defaultCenter().addObserver(
      kPXMomentHeaderViewShouldChangeSelectedState, nullptr, nullptr, [this](const Notification& n) {
        notices_.emplace_back(n.userInfo["momentID"].intValue(), n.userInfo["selected"].boolValue());
      });

  // Walks the collection's subviews rather than asking the layout, so it finds only headers
  // currently in the view. The provider's floating header is skipped because it can show the same
  // moment. Returns nullptr when nothing matches; section must be a valid index into the cache's
  // moments, since it is not range-checked.
  static PXMomentHeaderView* headerOf(FakeMomentsScreen& screen, std::int64_t section) {
    for (const auto& header : screen.collection->subviews()) {
      auto* h = dynamic_cast<PXMomentHeaderView*>(header.get());
      if (h && h != screen.provider->sectionHeaderView().get() && h->moment() &&
          h->moment() == screen.provider->momentCache()->moments()[static_cast<std::size_t>(section)]) {
        return h;
      }
    }
    return nullptr;
  }
};

// Three moments: a and b share March 3, and c is on March 2. A full header is 90; a 40-point slot
// over the first section adds 40, giving 130; b shares a's day, so its day row is hidden and it
// gets 52; c starts a new day and is back at 90.
TEST_F(MomentsDataProviderTest, HeaderHeightsFollowTheDayRuleAndTheHeaderSlot) {
  storedMoment("a", kMarch3Noon, 2);
  storedMoment("b", kMarch3Noon - 3600, 2);  // the same day, earlier
  storedMoment("c", kMarch3Noon - kDay, 2);   // the day before
  auto& screen = showScreen();
  auto& provider = *screen.provider;
  auto& view = *screen.collection;
  ASSERT_EQ(view.numberOfSections(), 3);
  EXPECT_EQ(view.numberOfItemsInSection(0), 2);

  struct Case {
    std::int64_t section;
    bool slot;
    double height;
    bool dayRowHidden;
  };
  for (const Case& c : {Case{0, false, 90, false}, Case{0, true, 130, false}, Case{1, false, 52, true},
                        Case{2, false, 90, false}}) {
    std::shared_ptr<View> slot;
    if (c.slot) {
      slot = std::make_shared<View>(Rect::make(0, -40, 375, 40));
      slot->setTag(kPXMomentsHeaderSlotTag);
      view.addSubview(slot);
    }
    EXPECT_EQ(provider.collectionViewLayoutReferenceSizeForHeaderInSection(view, view.collectionViewLayout(), c.section),
              (Size{0, c.height}))
        << c.section << " slot " << c.slot;
    if (slot) slot->removeFromSuperview();
    auto* header = headerOf(screen, c.section);
    ASSERT_NE(header, nullptr) << c.section;
    EXPECT_EQ(header->isTopLabelHidden(), c.dayRowHidden) << c.section;
    // The slot is added only for the query and removed before any layout pass, so the laid-out
    // header is compared with the case height only when no slot was involved.
    if (!c.slot) {
      EXPECT_EQ(header->frame().size.height, c.height) << c.section;
    }
  }
  // The section key is the moment's ID as a decimal string.
  EXPECT_EQ(provider.collectionViewKeyForSection(view, 1),
            std::to_string(provider.momentCache()->moments()[1]->ID()));
}

TEST_F(MomentsDataProviderTest, AReloadKeepsTheDayRuleForTheMomentsNowInEachPlace) {
  storedMoment("a", kMarch3Noon, 2);
  storedMoment("b", kMarch3Noon - 3600, 2);
  auto& screen = showScreen();
  auto& view = *screen.collection;
  // Reads the heights from the laid-out header frames, so each check covers what the layout
  // applied and not only what the provider answers.
  auto heights = [&] {
    std::vector<double> out;
    for (std::int64_t s = 0; s < view.numberOfSections(); ++s)
      out.push_back(view.layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionHeader,
                                                                       IndexPath::forItem(0, s))
                        ->frame()
                        .height());
    return out;
  };
  EXPECT_THAT(heights(), ElementsAre(90, 52));
  // The same moments again: the same rule.
  screen.reloadTableView();
  ui().settle();
  EXPECT_THAT(heights(), ElementsAre(90, 52));
  // A moment of the day before comes between them: each place's day is its new moment's.
  storedMoment("c", kMarch3Noon - 1800 - kDay, 1);
  storedMoment("d", kMarch3Noon - 2 * kDay, 1);
  // Moves b to noon on March 2 in the store.
  for (const auto& m : PXMoment::instancesWhere()) {
    if (m->remoteID != "M-b") continue;
    m->startAt = kMarch3Noon - kDay;  // now March 2, before c
    ASSERT_TRUE(m->save());
  }
  // reloadCache picks up the new and changed rows before the screen reloads. The sorted order
  // becomes a, b, c, d: b, which was second with 52, now opens March 2 with 90, and c, sharing its
  // day, gets 52.
  reloadCache();
  screen.reloadTableView();
  ui().settle();
  // a (March 3), b and c (March 2), d (March 1).
  EXPECT_THAT(heights(), ElementsAre(90, 90, 52, 90));
}

// Moment a has two photos. The first tap selects one photo and posts nothing; the second completes
// the moment, so one {id, true} notice goes out and the header turns selected. Deselecting photo 0
// posts {id, false} and leaves photo 1 as the only selection. Each of the three taps counts one
// selection change, and none opens a photo.
TEST_F(MomentsDataProviderTest, TheLastPhotoOfAMomentMarksItAndADeselectionUnmarks) {
  auto stored = storedMoment("a", kMarch3Noon, 2);
  storedMoment("b", kMarch3Noon - kDay, 3);
  auto& screen = showScreen();
  screen.toggleSelectingMode(true);
  ui().settle();

  ui().tapItem(*screen.collection, IndexPath::forItem(0, 0));
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(screen.selectionChanges, 1);
  ui().tapItem(*screen.collection, IndexPath::forItem(1, 0));
  EXPECT_THAT(notices_, ElementsAre(std::pair<long long, bool>{stored->id, true}));
  EXPECT_TRUE(screen.provider->selectedMomentIDSet().count(stored->id));
  auto* header = headerOf(screen, 0);
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->isSelected()) << "the header heard its notice";
  EXPECT_FALSE(headerOf(screen, 1)->isSelected());

  ui().tapItem(*screen.collection, IndexPath::forItem(0, 0));
  EXPECT_THAT(notices_, ElementsAre(std::pair<long long, bool>{stored->id, true},
                                    std::pair<long long, bool>{stored->id, false}));
  EXPECT_FALSE(screen.provider->selectedMomentIDSet().count(stored->id));
  EXPECT_FALSE(header->isSelected());
  EXPECT_EQ(screen.provider->selectedPhotosCount(), 1u);
  ASSERT_EQ(screen.provider->selectedPhotos().size(), 1u);
  EXPECT_EQ(screen.provider->selectedPhotos()[0], screen.provider->momentCache()->moments()[0]->photoCollection[1]);
  EXPECT_EQ(screen.selectionChanges, 3);
  EXPECT_TRUE(screen.opened.empty());
}

// Outside selection mode a tap opens the photo at that path and leaves no item selected.
TEST_F(MomentsDataProviderTest, ATapOutsideSelectionModeOpensThePhoto) {
  storedMoment("a", kMarch3Noon, 2);
  auto& screen = showScreen();
  ui().tapItem(*screen.collection, IndexPath::forItem(1, 0));
  ASSERT_EQ(screen.opened.size(), 1u);
  EXPECT_EQ(screen.opened[0]->indexPath(), IndexPath::forItem(1, 0));
  EXPECT_TRUE(screen.collection->indexPathsForSelectedItems().empty());
}

// Section 0 is the one-photo moment, being the newer. A long press there enters selection mode
// and, since that photo is the whole moment, marks the moment too. In the three-photo moment a
// long press selects just item (1,1) and posts no notice.
TEST_F(MomentsDataProviderTest, ALongPressMarksAMomentOfOnePhotoOnly) {
  auto single = storedMoment("one", kMarch3Noon, 1);
  auto several = storedMoment("three", kMarch3Noon - kDay, 3);
  auto& screen = showScreen();

  auto* lone = screen.collection->cellForItemAtIndexPath(IndexPath::forItem(0, 0));
  ASSERT_NE(lone, nullptr);
  ui().longPress(*lone);
  EXPECT_TRUE(screen.collection->allowsMultipleSelection());
  EXPECT_TRUE(screen.isEditing());
  EXPECT_THAT(notices_, ElementsAre(std::pair<long long, bool>{single->id, true}));
  EXPECT_TRUE(screen.provider->selectedMomentIDSet().count(single->id));

  screen.toggleSelectingMode(false);
  ui().settle();
  notices_.clear();
  auto* third = screen.collection->cellForItemAtIndexPath(IndexPath::forItem(1, 1));
  ASSERT_NE(third, nullptr);
  ui().longPress(*third);
  EXPECT_TRUE(notices_.empty());
  EXPECT_FALSE(screen.provider->selectedMomentIDSet().count(several->id));
  EXPECT_EQ(screen.collection->indexPathsForSelectedItems(), std::vector<IndexPath>{IndexPath::forItem(1, 1)});
}

// Thirty photos show as 9 items while collapsed. Checking the header enters selection mode, marks
// the moment and expands it; only after the batch-update animation do all 30 items exist and get
// selected.
TEST_F(MomentsDataProviderTest, CheckingACollapsedMomentExpandsItThenSelectsAllItsPhotos) {
  auto big = storedMoment("big", kMarch3Noon, 30);
  auto& screen = showScreen();
  ASSERT_EQ(screen.collection->numberOfItemsInSection(0), 9);
  auto* header = headerOf(screen, 0);
  ASSERT_NE(header, nullptr);

  ui().tap(header->selectButton());
  EXPECT_TRUE(screen.isEditing()) << "checking a header enters selection mode";
  EXPECT_TRUE(screen.provider->selectedMomentIDSet().count(big->id));
  EXPECT_TRUE(screen.collection->isSectionExpanded(0));
  ui().advance(kBatchUpdateAnimationDuration);
  EXPECT_EQ(screen.collection->numberOfItemsInSection(0), 30);
  EXPECT_EQ(screen.collection->indexPathsForSelectedItems().size(), 30u);
  EXPECT_EQ(screen.provider->selectedPhotos().size(), 30u);

  // Leaving selection mode clears everything and reloads once.
  const int reloads = screen.reloads;
  screen.toggleSelectingMode(false);
  ui().settle();
  EXPECT_EQ(screen.reloads, reloads + 1);
  EXPECT_TRUE(screen.collection->indexPathsForSelectedItems().empty());
  EXPECT_TRUE(screen.provider->selectedMomentIDSet().empty());
  // The floating header is unchecked as well as the headers in the list.
  EXPECT_FALSE(screen.provider->sectionHeaderView()->isSelected());
  auto* again = headerOf(screen, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isSelected());
  EXPECT_TRUE(screen.collection->isSectionExpanded(0)) << "the moment stays expanded across the reload";
}

// The headers are checked directly, bypassing the provider; turning multiple selection off must
// still uncheck each of them.
TEST_F(MomentsDataProviderTest, SwitchingMultipleSelectionOffUnchecksEveryHeader) {
  storedMoment("a", kMarch3Noon, 1);
  storedMoment("b", kMarch3Noon - kDay, 1);
  auto& screen = showScreen();
  screen.collection->setAllowsMultipleSelection(true);
  for (std::int64_t s : {0, 1}) {
    auto* header = headerOf(screen, s);
    ASSERT_NE(header, nullptr);
    header->setSelected(true);
  }
  screen.collection->setAllowsMultipleSelection(false);
  for (std::int64_t s : {0, 1}) EXPECT_FALSE(headerOf(screen, s)->isSelected()) << s;
}

TEST_F(MomentsDataProviderTest, ABurstOfMissingReportsGivesOneSweepInOneTransactionAndOneReload) {
  // Stored moments above keep the camera-roll moment off the screen, so no
  // square of it loads (and reports) its photo by itself.
  for (int d = 0; d < 6; ++d) storedMoment("d" + std::to_string(d), kMarch3Noon - d * kDay, 6);
  // The camera-roll moment becomes section 6; its 12 photos, a minute apart, show 9 items while
  // collapsed.
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    ids.push_back(assetURL(i));
    localPhoto(ids.back(), kMarch3Noon - 10 * kDay + 60 * i);
  }
  moment(std::nullopt, kMarch3Noon - 10 * kDay, ids);
  auto& screen = showScreen();
  ASSERT_EQ(screen.collection->numberOfSections(), 7);
  ASSERT_EQ(screen.collection->numberOfItemsInSection(6), 9) << "12 photos, collapsed";
  // Drains the process-wide missing list and checks that showing the screen reported nothing, so
  // the counts below come only from the reports made here.
  ASSERT_TRUE(PXAssetCacheManager::sharedInstance().emptyMissingAssetURLsAndReturn().empty());
  const int reloads = screen.reloads;

  LogCapture capture;
  // Tracing sends each SQL statement, BEGIN included, to the log capture; it is turned off again
  // before the counts are read.
  RecordStore::shared().inDatabase([](SQLiteDatabase* db) { db->setTraceEnabled(true); });
  // Reports the URLs from `from` up to, but not including, `to`, each from its own thread, so the
  // shared manager takes concurrent reports.
  auto report = [](int from, int to) {
    std::vector<std::thread> threads;
    for (int i = from; i < to; ++i) {
      threads.emplace_back([i] { PXAssetCacheManager::sharedInstance().reportAssetURLMissing(assetURL(i)); });
    }
    for (auto& t : threads) t.join();
  };
  report(0, 5);
  ui().settle();
  EXPECT_TRUE(screen.provider->isSweepPending());
  // Timing: the first burst at 0 s, the second at 0.1 s, no reload 0.15 s after the second, one
  // reload 0.25 s after it. The sweep waits from the latest report and then runs once for all ten
  // URLs.
  ui().advance(0.1);
  report(5, 10);
  ui().advance(0.15);
  EXPECT_EQ(screen.reloads, reloads) << "the second burst put the sweep off";
  ui().advance(0.1);
  RecordStore::shared().inDatabase([](SQLiteDatabase* db) { db->setTraceEnabled(false); });
  EXPECT_EQ(screen.reloads, reloads + 1);
  EXPECT_FALSE(screen.provider->isSweepPending());

  int begins = 0;
  for (const auto& line : capture.lines()) {
    if (line.message.starts_with("trace: BEGIN")) ++begins;
  }
  // One BEGIN means the ten deletions shared a single transaction.
  EXPECT_EQ(begins, 1);
  // URLs 0 to 9 were reported, so only photos 10 and 11 and their memberships remain. Of the rows
  // for 1 and 10, only 10's is left, and section 6 drops to 2 items.
  EXPECT_EQ(sqlite3("SELECT count(*) FROM PXLocalPhoto"), "2\n");
  EXPECT_EQ(sqlite3("SELECT count(*) FROM PXMomentMembership WHERE photoID LIKE 'assets-library%'"), "2\n");
  EXPECT_EQ(sqlite3("SELECT count(*) FROM PXLocalPhoto WHERE photoID LIKE '%id=1&%' OR photoID LIKE '%id=10&%'"),
            "1\n");
  ASSERT_EQ(screen.collection->numberOfSections(), 7);
  EXPECT_EQ(screen.collection->numberOfItemsInSection(6), 2);
}

// The stored moment holds S-1 and S-2, and the camera-roll moment holds asset 1 only. The notice
// names S-1 by remote ID and asset 1 by URL, and a single reload removes both.
TEST_F(MomentsDataProviderTest, ADeletionNoticeTakesAStoredAndACameraRollPhotoOffTheTimeline) {
  picture("S-1", kMarch3Noon);
  picture("S-2", kMarch3Noon + 60);
  localPhoto(assetURL(1), kMarch3Noon - kDay);
  moment("M-1", kMarch3Noon, {"S-1", "S-2"});
  moment(std::nullopt, kMarch3Noon - kDay, {assetURL(1)});
  auto& screen = showScreen();
  ASSERT_EQ(screen.collection->numberOfSections(), 2);
  const int reloads = screen.reloads;

  auto deleted = std::make_shared<const std::vector<QMDeletedPhoto>>(
      std::vector<QMDeletedPhoto>{{std::string("S-1"), ""}, {std::nullopt, assetURL(1)}});
  NotificationCenter::defaultCenter().post(kPhotoDeletedNotification, nullptr,
                                           Value{{"photos", Value::object(deleted)}});
  ui().settle();
  EXPECT_EQ(screen.reloads, reloads + 1);
  ASSERT_EQ(screen.collection->numberOfSections(), 1) << "the camera-roll moment is left empty and dropped";
  ASSERT_EQ(screen.collection->numberOfItemsInSection(0), 1);
  EXPECT_EQ(screen.provider->momentCache()->moments()[0]->photoCollection[0]->remoteID.get(), "S-2");

  // Once the screen has gone away the provider hears nothing more.
  screen.provider->controllerDidUnLoad();
  NotificationCenter::defaultCenter().post(kPhotoDeletedNotification, nullptr,
                                           Value{{"photos", Value::object(deleted)}});
  // A missing report followed by a full sweep delay after unloading must bring no reload and leave
  // no sweep pending.
  PXAssetCacheManager::sharedInstance().reportAssetURLMissing(assetURL(2));
  ui().advance(kPXMissingPhotoSweepDelay);
  EXPECT_EQ(screen.reloads, reloads + 1);
  EXPECT_FALSE(screen.provider->isSweepPending());
  // Drains the URL left in the process-wide list so it does not carry into a later test.
  PXAssetCacheManager::sharedInstance().emptyMissingAssetURLsAndReturn();
}

// A 160-point pull is past the refresh trigger. While the screen says it is refreshing, the pull
// is ignored. Once it is not, one pull reaches the screen and the header enters the loading state.
TEST_F(MomentsDataProviderTest, APullPastTheTriggerAsksTheScreenToRefreshUnlessItIsRefreshing) {
  storedMoment("a", kMarch3Noon, 2);
  auto& screen = showScreen();
  screen.refreshing = true;
  ui().drag(*screen.collection, Point{0, 160});
  ui().advance(kScrollDecelerationDuration);
  EXPECT_EQ(screen.pulls, 0) << "no second refresh while one runs";
  screen.refreshing = false;
  ui().drag(*screen.collection, Point{0, 160});
  EXPECT_EQ(screen.pulls, 1);
  EXPECT_EQ(screen.refresh->state(), TavoRefreshLoading);
  // Lets the deceleration finish before teardown.
  ui().advance(kScrollDecelerationDuration);
}

// Moments of six photos, one a day, from the 3rd of March 2014 back: enough
// content for the fling rule.
class TallTimelineTest : public MomentsDataProviderTest {
 protected:
  // Twelve days of six photos each; the check makes sure the content is tall enough for the scroll
  // bar to take part.
  FakeMomentsScreen& tall() {
    for (int d = 0; d < 12; ++d) storedMoment("d" + std::to_string(d), kMarch3Noon - d * kDay, 6);
    auto& screen = showScreen();
    EXPECT_GE(screen.collection->contentSize().height, kPXScrollBarMinimumContentHeight);
    return screen;
  }
};

// The flick must exceed 2,200 points per second: exactly 2,200 leaves the bar hidden, while 2,300
// shows and enables it. After the deceleration its label holds the top moment's date and a shrink
// is pending. After the shrink delay and the fade, the bar is hidden and disabled again.
TEST_F(TallTimelineTest, AFlingAbove2200PointsPerSecondGrowsTheHandle) {
  auto& screen = tall();
  auto& bar = *screen.provider->verticalScrollBar();
  EXPECT_EQ(bar.tag(), kPXVerticalScrollBarTag);
  EXPECT_FALSE(bar.isEnabled());
  ui().drag(*screen.collection, Point{0, -200}, Point{0, -2200});
  EXPECT_FALSE(bar.visible()) << "2,200 points per second is no fling";
  ui().advance(kScrollDecelerationDuration);
  ui().drag(*screen.collection, Point{0, -200}, Point{0, -2300});
  EXPECT_TRUE(bar.visible());
  EXPECT_TRUE(bar.isEnabled());
  // The deceleration's scrolls set the date of the moment at the top.
  ui().advance(kScrollDecelerationDuration);
  EXPECT_FALSE(bar.accesoryView().timeLabel().text().empty());
  EXPECT_THAT(ui().dump(), ::testing::HasSubstr("handle="));
  // Its end asks for the shrink, one second later.
  EXPECT_TRUE(bar.isShrinkPending());
  ui().advance(kPXScrollBarShrinkDelay + kPXScrollBarFadeDuration);
  EXPECT_FALSE(bar.visible());
  EXPECT_FALSE(bar.isEnabled());
}

// Builds its own three moments of 30 photos instead of using tall(). The floating header is hidden
// over section 0, over a collapsed moment and over no item. It appears only when the content is
// scrolled into an expanded later moment, and then shows that moment.
TEST_F(TallTimelineTest, TheFloatingHeaderShowsOnlyOverALaterExpandedMoment) {
  for (int d = 0; d < 3; ++d) storedMoment("x" + std::to_string(d), kMarch3Noon - d * kDay, 30);
  auto& screen = showScreen();
  auto& view = *screen.collection;
  auto& floating = *screen.provider->sectionHeaderView();
  EXPECT_EQ(floating.alpha(), 0.9);
  EXPECT_EQ(floating.frame(), Rect::make(0, 0, 375, 44));
  // Puts the top of the content one point inside the section's first item.
  auto scrollInto = [&](std::int64_t section) {
    const Rect item = view.layoutAttributesForItemAtIndexPath(IndexPath::forItem(0, section))->frame();
    view.setContentOffset(Point{0, item.origin.y + 1});
    ui().settle();
  };
  scrollInto(0);
  EXPECT_TRUE(floating.isHidden()) << "over section 0";
  scrollInto(1);
  EXPECT_TRUE(floating.isHidden()) << "over a collapsed moment";
  // Expands through an item path of the section; item 8 is the last of the nine shown while
  // collapsed.
  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 2));
  ui().advance(kBatchUpdateAnimationDuration);
  scrollInto(2);
  EXPECT_FALSE(floating.isHidden());
  EXPECT_EQ(floating.moment(), screen.provider->momentCache()->moments()[2]);
  view.setContentOffset(Point{0, -300});
  ui().settle();
  EXPECT_TRUE(floating.isHidden()) << "over no item";
}

TEST_F(MomentsDataProviderTest, TheMonthFeedSpansTheCacheAndAJumpShowsTheMonthsNewestMoment) {
  // First an empty cache gives an empty month list and index 0. The root is then cleared so that a
  // second screen can be shown.
  auto& empty = showScreen();
  EXPECT_EQ(empty.provider->verticalScrollBarDataArrayForExpandedTable(), std::vector<std::string>{});
  EXPECT_EQ(empty.provider->verticalScrollBarselectedIndexForExpandedTable(), 0);
  ui().window().setRootViewController(nullptr);
  ui().settle();

  // With a 365-day year, the moments fall in March 2014, March 2013 and March 2012. Six padding
  // moments about 40 days before the 2012 ones make the list long enough to scroll to them.
  const double year = 365 * kDay;
  storedMoment("now", kMarch3Noon, 4);
  storedMoment("now2", kMarch3Noon - 2 * kDay, 4);
  storedMoment("last", kMarch3Noon - year, 4);
  storedMoment("old-late", kMarch3Noon - 2 * year + 5 * kDay, 4);
  storedMoment("old-early", kMarch3Noon - 2 * year + 2 * kDay, 4);
  for (int d = 0; d < 6; ++d) storedMoment("pad" + std::to_string(d), kMarch3Noon - 2 * year + (2 - d) * kDay - 40 * kDay, 4);
  auto& screen = showScreen();
  auto& provider = *screen.provider;
  const auto months = provider.verticalScrollBarDataArrayForExpandedTable();
  ASSERT_TRUE(months);
  ASSERT_GE(months->size(), 3u);
  EXPECT_EQ(months->front(), "2014年03月");
  EXPECT_EQ((*months)[1], "2013年03月");
  EXPECT_EQ((*months)[2], "2012年03月");
  EXPECT_EQ(provider.verticalScrollBarselectedIndexForExpandedTable(), 0);

  // Selecting index 2 (March 2012) scrolls to that month's newest moment, old-late. It is found by
  // remote ID because its section index depends on the sort. The offset is clamped to the maximum
  // content offset, and the selected index follows the jump.
  provider.verticalScrollBarDidSelectIndex(*provider.verticalScrollBar(), 2);
  ui().advance(kScrollAnimationDuration);
  const auto& moments = provider.momentCache()->moments();
  auto it = std::find_if(moments.begin(), moments.end(),
                         [](const auto& m) { return m->dbMoment->remoteID == "M-old-late"; });
  ASSERT_NE(it, moments.end());
  const auto section = static_cast<std::int64_t>(it - moments.begin());
  const Rect item = screen.collection->layoutAttributesForItemAtIndexPath(IndexPath::forItem(0, section))->frame();
  EXPECT_EQ(screen.collection->contentOffset().y,
            std::min(item.origin.y, screen.collection->maximumContentOffset().y));
  EXPECT_EQ(provider.verticalScrollBarselectedIndexForExpandedTable(), 2);
}

}  // namespace

TEST_F(MomentsDataProviderTest, TheDayRuleFollowsTheDeviceZoneAndEverySectionIsAnsweredAtOnceAlike) {
  // 3 March 01:00 and 2 March 20:00 in Shanghai: two days there, one in UTC.
  storedMoment("a", kMarch3Noon - 11 * 3600, 2);
  storedMoment("b", kMarch3Noon - 16 * 3600, 1);
  // Moment c has 12 photos, shown as 9 while collapsed.
  storedMoment("c", kMarch3Noon - 2 * kDay, 12);
  auto& screen = showScreen();
  auto& provider = *screen.provider;
  auto& view = *screen.collection;
  auto& layout = view.collectionViewLayout();
  auto heights = [&] {
    std::vector<double> out;
    for (std::int64_t s = 0; s < view.numberOfSections(); ++s)
      out.push_back(view.layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionHeader,
                                                                       IndexPath::forItem(0, s))
                        ->frame()
                        .height());
    return out;
  };
  // The answers for every section at once are the per-section answers.
  auto answersAgree = [&](const std::string& what) {
    std::vector<std::int64_t> counts;
    // The batch answers must succeed and give one entry per section, each equal to the per-section
    // answer. The metrics must match the layout built in loadView, spacing 2 included.
    ASSERT_TRUE(view.collectionViewNumberOfItemsInSections(view, counts)) << what;
    std::vector<double> headers;
    CollectionViewFlowSectionMetrics metrics;
    ASSERT_TRUE(provider.collectionViewLayoutUniformSectionMetrics(view, layout, metrics, headers)) << what;
    ASSERT_EQ(counts.size(), 3u) << what;
    ASSERT_EQ(headers.size(), 3u) << what;
    for (std::int64_t s = 0; s < 3; ++s) {
      EXPECT_EQ(counts[static_cast<std::size_t>(s)], view.collectionViewNumberOfItemsInSection(view, s)) << what;
      EXPECT_EQ(headers[static_cast<std::size_t>(s)],
                provider.collectionViewLayoutReferenceSizeForHeaderInSection(view, layout, s)->height)
          << what << ", section " << s;
    }
    EXPECT_EQ(metrics.inset, screen.layout->sectionInset()) << what;
    EXPECT_EQ(metrics.minimumLineSpacing, 2) << what;
  };
  EXPECT_THAT(heights(), ElementsAre(90, 90, 90));
  EXPECT_EQ(view.numberOfItemsInSections(), (std::vector<std::int64_t>{2, 1, 9}));
  answersAgree("in Shanghai");

  // Another zone: the same moments, the day rule of that zone, without reloading the cache.
  TimeZone::setDevice(*TimeZone::named("UTC"));
  screen.reloadTableView();
  ui().settle();
  EXPECT_THAT(heights(), ElementsAre(90, 52, 90));
  ASSERT_NE(headerOf(screen, 1), nullptr);
  EXPECT_TRUE(headerOf(screen, 1)->isTopLabelHidden());
  answersAgree("in UTC");

  // The header slot and an expanded moment.
  auto slot = std::make_shared<View>(Rect::make(0, -40, 375, 40));
  slot->setTag(kPXMomentsHeaderSlotTag);
  view.addSubview(slot);
  // Expanding c with the 40-point slot in place gives heights 130, 52 and 90, and c's count goes
  // from 9 to 12.
  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 2));
  ui().advance(kBatchUpdateAnimationDuration);
  screen.reloadTableView();
  ui().settle();
  EXPECT_THAT(heights(), ElementsAre(130, 52, 90));
  EXPECT_EQ(view.numberOfItemsInSections(), (std::vector<std::int64_t>{2, 1, 12}));
  answersAgree("with the slot, one expanded");
  slot->removeFromSuperview();
}
