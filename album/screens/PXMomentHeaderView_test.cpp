// The moment header and footer: the labels of a stored and of a local
// moment, the place tap, and the two notifications the header follows.
#include "album/screens/PXMomentHeaderView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "album/model/Models/PXVenue.h"
#include "album/screens/test_support.h"

using namespace platform;
using namespace momentstest;
using ::testing::HasSubstr;

namespace {

// Counts the edit and check calls so the tests can see which taps reached the delegate, and how
// often.
class RecordingHeaderDelegate : public PXMomentHeaderViewDelegate {
 public:
  int edits = 0;
  int checks = 0;
  void headerViewOnClickedEditBtn(PXMomentHeaderView&, GestureRecognizer&) override { ++edits; }
  void headerViewOnClickedCheckBtn(PXMomentHeaderView&, PXCheckButton&) override { ++checks; }
};

class MomentHeaderTest : public MomentsScreenTest {
 protected:
  // A header of the width of the screen, 90 high, in the window.
  std::shared_ptr<PXMomentHeaderView> header(std::shared_ptr<PXMomentWrapper> moment, double y = 0) {
    // The window must hold the view and the UI must settle before a test reads frames or label
    // texts.
    auto view = std::make_shared<PXMomentHeaderView>(Rect::make(0, y, 375, 90));
    view->setMoment(std::move(moment));
    ui().window().addSubview(view);
    ui().settle();
    return view;
  }
};

// A moment with a remote ID ("M-1") and a venue shows its time and place on two lines; one with no
// ID shows only the middle line.
TEST_F(MomentHeaderTest, AStoredMomentShowsTimeAndPlaceALocalOneTheMiddleLine) {
  auto venue = PXVenue::create();
  venue->venueId = "FS_1";
  venue->name = "西湖";
  // Saved before the moment refers to it by "FS_1", so the place line checked below can show its
  // name.
  ASSERT_TRUE(venue->save());
  auto stored = moment("M-1", kMarch3Noon, {});
  stored->venueId = "FS_1";
  ASSERT_TRUE(stored->save());
  auto local = moment(std::nullopt, kMarch3Noon + kDay, {});
  auto storedWrapper = PXMomentWrapper::wrapperWithDBMoment(stored);
  auto localWrapper = PXMomentWrapper::wrapperWithDBMoment(local);
  // Each wrapper gets one photo timed at its moment's own start.
  for (auto* wrapper : {storedWrapper.get(), localWrapper.get()}) {
    auto photo = std::make_shared<PXPhoto>();
    photo->time = wrapper->dbMoment->startAt;
    wrapper->photoCollection.push_back(photo);
  }

  auto top = header(storedWrapper);
  EXPECT_FALSE(top->textLabel().isHidden());
  EXPECT_FALSE(top->detailTextLabel().isHidden());
  EXPECT_TRUE(top->midLabel().isHidden());
  EXPECT_EQ(top->textLabel().text(), "12:00");
  EXPECT_THAT(top->detailTextLabel().attributedText().string(), HasSubstr("西湖"));
  EXPECT_EQ(top->topLabel().text(), "2014年03月03日");
  // The card top fills the last 45 points, the day row the 30 above it.
  EXPECT_EQ(top->bgView().frame(), Rect::make(5, 45, 365, 45));
  EXPECT_EQ(top->topLabel().frame(), Rect::make(0, 15, 375, 30));
  // The button ends at 365, five points inside the card's right edge at 370 (5 + 365).
  EXPECT_EQ(top->selectButton().frame(), Rect::make(325, 0, 40, 45));
  EXPECT_EQ(top->selectButton().type(), 0u);

  // Placed at y 100, just below the first header, which is 90 high.
  auto bottom = header(localWrapper, 100);
  EXPECT_TRUE(bottom->textLabel().isHidden());
  EXPECT_TRUE(bottom->detailTextLabel().isHidden());
  EXPECT_FALSE(bottom->midLabel().isHidden());
  EXPECT_EQ(bottom->midLabel().text(), "12:00");
  EXPECT_EQ(bottom->topLabel().text(), "2014年03月04日");
  // Only the lower header's day row is hidden, so the dump below must still show the upper one.
  bottom->setTopLabelHidden(true);
  ui().settle();

  // A text dump of everything in the window.
  const std::string dump = ui().dump();
  EXPECT_THAT(dump, HasSubstr("text=\"2014年03月03日\""));
  EXPECT_THAT(dump, HasSubstr("西湖"));
  EXPECT_THAT(dump, ::testing::Not(HasSubstr("2014年03月04日"))) << "the hidden day row does not show";

  auto footer = std::make_shared<PXMomentFooterView>(Rect::make(0, 300, 375, 10));
  ui().window().addSubview(footer);
  ui().settle();
  // The footer's background spans the same 5–370 columns as the header's card.
  EXPECT_EQ(footer->bgView().frame(), Rect::make(5, 0, 365, 10));
}

TEST_F(MomentHeaderTest, APlaceTapReachesTheDelegateOutsideSelectionModeOnly) {
  auto wrapper = PXMomentWrapper::wrapperWithDBMoment(moment("M-1", kMarch3Noon, {}));
  auto view = header(wrapper);
  auto delegate = std::make_shared<RecordingHeaderDelegate>();
  view->setDelegate(delegate);
  // The test starts outside selection mode, where a place tap counts.
  view->switchToMultiSelectMode(false);

  ui().tap(view->detailTextLabel());
  EXPECT_EQ(delegate->edits, 1);
  view->switchToMultiSelectMode(true);
  ui().tap(view->detailTextLabel());
  EXPECT_EQ(delegate->edits, 1) << "no place editing in selection mode";

  // The check tap goes through the delegate and sets the button's state.
  ui().tap(view->selectButton());
  EXPECT_EQ(delegate->checks, 1);
  EXPECT_TRUE(view->isSelected());
  // A switch made in code unchecks the header without calling the delegate.
  view->switchToMultiSelectMode(false);
  EXPECT_FALSE(view->isSelected()) << "leaving selection mode unchecks";
  EXPECT_EQ(delegate->checks, 1) << "a change made in code tells nobody";
}

TEST_F(MomentHeaderTest, TheSelectionNoticeChangesOnlyTheHeaderOfItsMoment) {
  auto a = header(PXMomentWrapper::wrapperWithDBMoment(moment("M-1", kMarch3Noon, {})));
  auto b = header(PXMomentWrapper::wrapperWithDBMoment(moment("M-2", kMarch3Noon + kDay, {})), 100);
  auto delegate = std::make_shared<RecordingHeaderDelegate>();
  a->setDelegate(delegate);
  // The payload carries momentID as long long and selected as bool.
  auto post = [](std::int32_t id, bool selected) {
    NotificationCenter::defaultCenter().post(kPXMomentHeaderViewShouldChangeSelectedState, nullptr,
                                             Value{{"momentID", static_cast<long long>(id)}, {"selected", selected}});
  };
  post(a->moment()->ID(), true);
  EXPECT_TRUE(a->isSelected());
  EXPECT_FALSE(b->isSelected());
  // An id no header has changes nothing.
  post(b->moment()->ID() + 100, true);
  EXPECT_FALSE(b->isSelected());
  post(a->moment()->ID(), false);
  EXPECT_FALSE(a->isSelected());
  // The notice changes state without calling any delegate.
  EXPECT_EQ(delegate->checks, 0);
}

TEST_F(MomentHeaderTest, TheVenueNoticeRefreshesOnlyItsOwnStoredMoment) {
  auto first = moment("M-1", kMarch3Noon, {});
  auto a = header(PXMomentWrapper::wrapperWithDBMoment(first));
  auto b = header(PXMomentWrapper::wrapperWithDBMoment(moment("M-2", kMarch3Noon + kDay, {})), 100);
  auto local = header(PXMomentWrapper::wrapperWithDBMoment(moment(std::nullopt, kMarch3Noon + 2 * kDay, {})), 200);
  // Kept so the headers can later be checked by identity.
  const auto before = b->moment();
  const auto localBefore = local->moment();

  auto venue = PXVenue::create();
  venue->venueId = "FS_9";
  venue->name = "断桥";
  ASSERT_TRUE(venue->save());
  first->venueId = "FS_9";
  // A new wrapper of the same stored moment, now carrying "FS_9", goes out both as the notice's
  // object and in its info.
  auto changed = PXMomentWrapper::wrapperWithDBMoment(first);
  NotificationCenter::defaultCenter().post(kVenueDidChangedNotificationKey, changed.get(),
                                           Value{{kVenueDidChangedMomentKey, Value::object(changed)}});
  ui().settle();
  // The matching header takes the posted wrapper itself, while the other stored header and the
  // local one keep their own.
  EXPECT_EQ(a->moment(), changed);
  EXPECT_THAT(a->detailTextLabel().attributedText().string(), HasSubstr("断桥"));
  EXPECT_EQ(b->moment(), before);
  EXPECT_EQ(local->moment(), localBefore);
}

}  // namespace
