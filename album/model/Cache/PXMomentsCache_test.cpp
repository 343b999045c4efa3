// The moments cache over a real database file: reloads on its queue published
// on the main loop, the join of memberships and photo records, and the
// patches of the main thread.
#include "album/model/Cache/PXMomentsCache.h"

#include <gtest/gtest.h>

#include <atomic>

#include "album/model/test_support.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/text/utf16.h"

namespace {

// In the device zone these starts fall on three different days in two months, which the
// month-index and section-fact tests rely on.
constexpr double kMarch3 = 1'393'819'200;   // 3 March 2014, 12:00 in Asia/Shanghai
constexpr double kMarch20 = 1'395'288'000;  // 20 March 2014, 12:00
constexpr double kApril1 = 1'396'324'800;   // 1 April 2014, 12:00

// Camera-roll rows use this asset-URL form as their id, so memberships can name them.
std::string assetURL(int n) { return "assets-library://asset/asset.JPG?id=" + std::to_string(n) + "&ext=JPG"; }

class MomentsCacheTest : public albumtest::AlbumModelTest {
 protected:
  // Releasing here gives each test an empty shared cache with status 0.
  void SetUp() override {
    AlbumModelTest::SetUp();
    PXMomentsCache::releaseSharedInstance();
  }
  // Releasing again cancels any reload still queued on this test's cache.
  void TearDown() override {
    PXMomentsCache::releaseSharedInstance();
    AlbumModelTest::TearDown();
  }

  // Saves a camera-roll record; the cache reads its id as the asset URL.
  static std::shared_ptr<PXLocalPhoto> localPhoto(const std::string& id, double time) {
    auto photo = PXLocalPhoto::create();
    photo->photoID = id;
    photo->time = time;
    photo->fastHash = "hash-" + id;
    EXPECT_TRUE(photo->save());
    return photo;
  }
  // Saves a stored picture; the cache reads its id as the display photo's remote id.
  static std::shared_ptr<QMPicture> picture(const std::string& id, double time) {
    auto photo = QMPicture::create();
    photo->photoID = id;
    photo->time = time;
    EXPECT_TRUE(photo->save());
    return photo;
  }
  // Saves the moment with a day string made from its start, then one membership per id. The ids
  // need not have photo rows, which is how the dropped-moment cases are built.
  static std::shared_ptr<PXMoment> moment(std::optional<std::string> remoteID, double startAt,
                                          const std::vector<std::string>& photoIDs) {
    auto m = PXMoment::create();
    m->remoteID = std::move(remoteID);
    m->startAt = startAt;
    m->dateString = dayStringOfTime(startAt);
    EXPECT_TRUE(m->save());
    for (const auto& id : photoIDs) {
      auto membership = PXMomentMembership::create();
      membership->photoID = id;
      membership->momentID = m->id;
      EXPECT_TRUE(membership->save());
    }
    return m;
  }

  // Reloads the cache and waits for the completion.
  static void reload(const std::shared_ptr<PXMomentsCache>& cache) {
    // The flag is shared because the completion runs on a background thread. runUntil spins the
    // main loop so that the reload's synced publish can run.
    auto done = std::make_shared<std::atomic<bool>>(false);
    cache->tickReload([done] { done->store(true); }, false);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done->load(); }));
  }

  static std::vector<std::string> idsOf(const PXPhotoArray& photos) {
    std::vector<std::string> ids;
    // Stored photos show as r:<remote id> and camera-roll photos as a:<asset URL>, so one list
    // checks both order and kind.
    for (const auto& p : photos) ids.push_back(p->remoteID.get() ? "r:" + *p->remoteID.get() : "a:" + *p->assetURL);
    return ids;
  }
  static std::vector<std::int32_t> momentIDs(const PXMomentWrapperArray& moments) {
    std::vector<std::int32_t> ids;
    for (const auto& m : moments) ids.push_back(m->ID());
    return ids;
  }
};

TEST_F(MomentsCacheTest, AReloadJoinsMembershipsAndRecordsNewestFirst) {
  localPhoto(assetURL(1), kMarch3 + 60);
  localPhoto(assetURL(2), kMarch3 + 120);
  picture("P1", kMarch20 + 10);
  // The same id as a camera-roll photo and a stored photo: the stored one shows.
  localPhoto("X", kMarch20 + 5);
  picture("X", kMarch20 + 30);
  auto march3 = moment(std::nullopt, kMarch3, {assetURL(1), assetURL(2)});
  auto march20 = moment("day-20140320", kMarch20, {"P1", "X"});
  moment("gone", kApril1, {"no-such-photo"});  // no record: left out
  moment("empty", kApril1 + 1, {});             // no membership: left out

  auto cache = PXMomentsCache::sharedMomentCache();
  EXPECT_EQ(cache->status(), 0);
  EXPECT_TRUE(cache->isEmpty());
  reload(cache);
  EXPECT_EQ(cache->status(), 2);
  // The newest start comes first, and both April moments are absent.
  ASSERT_EQ(momentIDs(cache->moments()), (std::vector<std::int32_t>{march20->id, march3->id}));
  const auto& newest = cache->moments()[0];
  // X at +30 sorts before P1 at +10, and X shows as the stored photo.
  EXPECT_EQ(idsOf(newest->photoCollection), (std::vector<std::string>{"r:X", "r:P1"}));
  EXPECT_EQ(idsOf(cache->moments()[1]->photoCollection),
            (std::vector<std::string>{"a:" + assetURL(2), "a:" + assetURL(1)}));
  for (const auto& wrapper : cache->moments())
    for (const auto& photo : wrapper->photoCollection) EXPECT_EQ(photo->moment.lock(), wrapper);
  EXPECT_EQ(idsOf(cache->allPhotos()),
            (std::vector<std::string>{"r:X", "r:P1", "a:" + assetURL(2), "a:" + assetURL(1)}));
  // allPhotos concatenates the moments in order, so the older moment's first photo sits after the
  // two photos of 20 March, at index 2.
  EXPECT_EQ(cache->_indexOfPhotoInAllPhotos(cache->moments()[1]->photoCollection[0]), 2u);
  EXPECT_EQ(PXMomentsCache::_indexOfPhoto(newest->photoCollection[1], *newest), 1u);

  // The photo records' cached photos.
  EXPECT_EQ(cache->_findPXPhotoWithDBPhoto(*PXLocalPhoto::findByPrimaryKey(assetURL(1))),
            cache->moments()[1]->photoCollection[1]);
  EXPECT_EQ(cache->_findPXPhotoWithDBPhoto(*QMPicture::findByPrimaryKey("P1")), newest->photoCollection[1]);
  // A picture saved after the reload has no cached photo.
  EXPECT_FALSE(cache->_findPXPhotoWithDBPhoto(*picture("P-unknown", 1)));
}

// 3 and 20 March share the key 201403, and the later start, 20 March, is kept.
TEST_F(MomentsCacheTest, TheMonthIndexTakesTheLatestMomentOfEachMonth) {
  localPhoto(assetURL(1), kMarch3);
  localPhoto(assetURL(2), kMarch20);
  localPhoto(assetURL(3), kApril1);
  moment(std::nullopt, kMarch3, {assetURL(1)});
  auto latestInMarch = moment(std::nullopt, kMarch20, {assetURL(2)});
  auto april = moment(std::nullopt, kApril1, {assetURL(3)});
  auto cache = PXMomentsCache::sharedMomentCache();
  reload(cache);
  const auto& stat = cache->monthlyStat();
  ASSERT_EQ(stat.size(), 2u);
  ASSERT_TRUE(stat.count("201403"));
  EXPECT_EQ(stat.at("201403")->ID(), latestInMarch->id);
  EXPECT_EQ(stat.at("201404")->ID(), april->id);
}

TEST_F(MomentsCacheTest, TwoQuickReloadsCallBothCompletions) {
  localPhoto(assetURL(1), kMarch3);
  moment(std::nullopt, kMarch3, {assetURL(1)});
  auto cache = PXMomentsCache::sharedMomentCache();
  // The queue held back: the first reload is cancelled before it runs.
  cache->reloadQueue()->setSuspended(true);
  std::atomic<int> completions{0};
  // The second call cancels the first, which never runs, yet both completions fire.
  cache->tickReload([&] { ++completions; }, false);
  cache->tickReload([&] { ++completions; }, false);
  cache->reloadQueue()->setSuspended(false);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return completions.load() == 2; }));
  EXPECT_EQ(cache->status(), 2);
  EXPECT_EQ(cache->moments().size(), 1u);
}

TEST_F(MomentsCacheTest, AWaitingReloadHasPublishedWhenItReturns) {
  localPhoto(assetURL(1), kMarch3);
  moment(std::nullopt, kMarch3, {assetURL(1)});
  auto cache = PXMomentsCache::sharedMomentCache();
  std::atomic<bool> done{false};
  std::atomic<std::int32_t> statusAfterWait{-1};
  // The waiting call runs off the main thread. The main loop is spun here so that the reload's
  // publish can reach it.
  platform::DispatchQueue::global().async([&] {
    cache->tickReload(nullptr, true);
    statusAfterWait = cache->status();  // read off the main thread
    done = true;
  });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done.load(); }));
  EXPECT_EQ(statusAfterWait.load(), 2);
  EXPECT_EQ(cache->moments().size(), 1u);

  // Waiting on the main thread is refused; the reload is queued all the same.
  platform::CheckFailureCapture capture;
  localPhoto(assetURL(2), kMarch20);
  moment(std::nullopt, kMarch20, {assetURL(2)});
  std::atomic<bool> reloaded{false};
  cache->tickReload([&] { reloaded = true; }, true);
  // The failed check is counted only when checks are compiled in; either way the reload is queued
  // without waiting.
  if (platform::kChecksEnabled) {
    EXPECT_EQ(capture.failures().size(), 1u);
  }
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return reloaded.load(); }));
  EXPECT_EQ(cache->moments().size(), 2u);
}

TEST_F(MomentsCacheTest, DeletedPhotosLeaveTheirMomentsAndEmptiedMomentsGo) {
  localPhoto(assetURL(1), kMarch3);
  localPhoto(assetURL(2), kMarch20);
  picture("P1", kMarch20 + 1);
  picture("P2", kApril1);
  moment(std::nullopt, kMarch3, {assetURL(1)});
  moment(std::nullopt, kMarch20, {assetURL(2), "P1"});
  moment("r", kApril1, {"P2"});
  auto cache = PXMomentsCache::sharedMomentCache();
  reload(cache);
  ASSERT_EQ(cache->moments().size(), 3u);  // April, 20 March, 3 March
  const auto april = cache->moments()[0];
  const auto march20 = cache->moments()[1];
  const auto march3 = cache->moments()[2];
  ASSERT_EQ(cache->monthlyStat().size(), 2u);

  // Display photos: the 20th loses one photo, April its only one.
  PXIndexSet changed{99}, deleted{99};
  auto p1 = PXPhoto::photoWithDBPhoto(QMPicture::findByPrimaryKey("P1"));  // equal, not the same object
  // p1 is found by value and the April photo by identity. The reported indices are from before
  // removal: April is 0 and 20 March is 1.
  cache->photosDeleted(PXPhotoArray{p1, april->photoCollection[0]}, &changed, &deleted);
  EXPECT_EQ(changed, PXIndexSet{1});
  EXPECT_EQ(deleted, PXIndexSet{0});
  EXPECT_EQ(momentIDs(cache->moments()), (std::vector<std::int32_t>{march20->ID(), march3->ID()}));
  EXPECT_EQ(idsOf(march20->photoCollection), std::vector<std::string>{"a:" + assetURL(2)});
  EXPECT_EQ(cache->allPhotos().size(), 2u);

  // Records: the camera-roll photo of the 3rd; a record without a cached
  // photo changes nothing and leaves the out-values alone.
  std::vector<std::shared_ptr<PXBasePhoto>> records{PXLocalPhoto::findByPrimaryKey(assetURL(1))};
  cache->photosDeleted(records, &changed, &deleted);
  // The 3 March moment, now at index 1, empties, so it goes to deleted only and changed is
  // replaced by an empty set.
  EXPECT_EQ(changed, PXIndexSet{});
  EXPECT_EQ(deleted, PXIndexSet{1});
  EXPECT_EQ(momentIDs(cache->moments()), std::vector<std::int32_t>{march20->ID()});
  changed = {7};
  // A record saved after the reload matches no cached photo, so the out-values keep 7 and {1}.
  records = {localPhoto(assetURL(9), kMarch3)};
  cache->photosDeleted(records, &changed, &deleted);
  EXPECT_EQ(changed, PXIndexSet{7});
  EXPECT_EQ(cache->moments().size(), 1u);
}

TEST_F(MomentsCacheTest, UploadPatchesAndTheRemoteFilter) {
  localPhoto(assetURL(1), kMarch3);
  localPhoto(assetURL(2), kMarch3 + 1);
  moment(std::nullopt, kMarch3, {assetURL(1), assetURL(2)});
  auto cache = PXMomentsCache::sharedMomentCache();
  reload(cache);
  // The only moment has no remote id, so the filter keeps nothing.
  EXPECT_TRUE(cache->filterRemoteMoments()->moments().empty());

  // Index 1 holds asset 1 because it is the older of the two photos.
  auto photo = cache->moments()[0]->photoCollection[1];
  ASSERT_EQ(photo->assetURL, assetURL(1));
  cache->assetBeginUpload(assetURL(1));
  cache->assetBeginUpload(assetURL(8));  // none: nothing
  EXPECT_TRUE(photo->isUploading.get());
  EXPECT_FALSE(cache->moments()[0]->photoCollection[0]->isUploading.get());
  // The patch turns this same object into the stored photo, with no reload.
  cache->assetUploaded(assetURL(1), picture("P9", kMarch3));
  EXPECT_EQ(photo->remoteID.get(), "P9");

  picture("P2", kApril1);
  auto remote = moment("day-20140401", kApril1, {"P2"});
  // After this reload only the April moment has a remote id.
  reload(cache);
  auto filtered = cache->filterRemoteMoments();
  EXPECT_NE(filtered, PXMomentsCache::sharedMomentCache());
  EXPECT_EQ(momentIDs(filtered->moments()), std::vector<std::int32_t>{remote->id});
  EXPECT_EQ(filtered->allPhotos().size(), 1u);
  // The filtered cache was never loaded, so its status is still 0.
  EXPECT_EQ(filtered->status(), 0);
}

TEST_F(MomentsCacheTest, ReleasingStartsAnEmptyCache) {
  localPhoto(assetURL(1), kMarch3);
  moment(std::nullopt, kMarch3, {assetURL(1)});
  auto cache = PXMomentsCache::sharedMomentCache();
  reload(cache);
  EXPECT_EQ(PXMomentsCache::sharedMomentCache(), cache);
  PXMomentsCache::releaseSharedInstance();
  auto fresh = PXMomentsCache::sharedMomentCache();
  EXPECT_NE(fresh, cache);
  EXPECT_EQ(fresh->status(), 0);
  EXPECT_TRUE(fresh->isEmpty());
  // A null argument on an empty cache removes nothing.
  fresh->removeMomentWhenPhotoEmpty(nullptr);
  // The released cache still works on its own; it is only no longer the shared one.
  cache->removeMomentWhenPhotoEmpty(cache->moments()[0]);
  EXPECT_TRUE(cache->isEmpty());
}

TEST_F(MomentsCacheTest, PhotosAndMomentsAreFoundByIdentityThenByValue) {
  auto stored = std::make_shared<PXPhoto>();
  stored->remoteID.set(std::string("R1"));
  auto sameStored = std::make_shared<PXPhoto>();
  sameStored->remoteID.set(std::string("R1"));
  auto local = std::make_shared<PXPhoto>();
  local->assetURL = assetURL(1);
  auto sameLocal = std::make_shared<PXPhoto>();
  sameLocal->assetURL = assetURL(1);
  auto other = std::make_shared<PXPhoto>();
  other->assetURL = assetURL(2);
  const PXPhotoArray photos{local, stored};
  struct Case {
    const char* name;
    std::shared_ptr<PXPhoto> photo;
    std::size_t index;
  };
  // Each case runs against local at 0 and stored at 1, covering identity, equality of each kind,
  // no match and a null photo.
  const Case cases[] = {{"the same object", stored, 1},
                        {"an equal stored photo", sameStored, 1},
                        {"an equal camera-roll photo", sameLocal, 0},
                        {"none", other, platform::kNotFound},
                        {"nothing", nullptr, platform::kNotFound}};
  for (const auto& c : cases) EXPECT_EQ(PXIndexOfPhotoInPhotoArray(c.photo, photos), c.index) << c.name;

  // Wrappers over unsaved moments with set ids; the value pass compares only the id.
  auto momentOf = [](std::int32_t id) {
    auto m = PXMoment::create();
    m->id = id;
    return PXMomentWrapper::wrapperWithDBMoment(m);
  };
  auto a = momentOf(1), b = momentOf(2), sameB = momentOf(2);
  const PXMomentWrapperArray moments{a, b};
  EXPECT_EQ(PXIndexOfMomentInMomentArray(b, moments), 1u);
  EXPECT_EQ(PXIndexOfMomentInMomentArray(sameB, moments), 1u);
  EXPECT_EQ(PXIndexOfMomentInMomentArray(momentOf(3), moments), platform::kNotFound);
}

}  // namespace

TEST_F(MomentsCacheTest, SectionFactsFollowTheMomentsThePatchesAndTheDeviceZone) {
  const auto shanghai = platform::TimeZone::device();
  // 21 March 01:00 and 20 March 20:00 in Shanghai: two days there, one in UTC.
  const double lateNight = kMarch20 + 13 * 3600, evening = kMarch20 + 8 * 3600;
  localPhoto(assetURL(1), lateNight);
  localPhoto(assetURL(2), lateNight + 60);
  picture("P1", evening);
  picture("P2", kMarch3);
  const auto first = moment(std::nullopt, lateNight, {assetURL(1), assetURL(2)});
  const auto second = moment("r1", evening, {"P1"});
  const auto third = moment("r2", kMarch3, {"P2"});
  auto cache = PXMomentsCache::sharedMomentCache();
  reload(cache);
  // In Shanghai the three moments fall on three days, so every startsDay is 1.
  ASSERT_EQ(momentIDs(cache->moments()), (std::vector<std::int32_t>{first->id, second->id, third->id}));

  struct Expected {
    std::vector<std::int64_t> counts;
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> startsDay;
  };
  auto check = [](PXMomentsCache& c, const Expected& e, const char* what) {
    const auto& facts = c.sectionFacts();
    EXPECT_EQ(facts.photoCounts, e.counts) << what;
    EXPECT_EQ(facts.momentIDs, e.ids) << what;
    EXPECT_EQ(facts.startsDay, e.startsDay) << what;
    EXPECT_EQ(facts.zone, platform::TimeZone::device()) << what;
    // The day rule the facts hold is the day strings' own.
    for (std::size_t i = 1; i < c.moments().size(); ++i) {
      EXPECT_EQ(facts.startsDay[i] != 0, c.moments()[i]->dateString() != c.moments()[i - 1]->dateString())
          << what << ", moment " << i;
    }
  };
  check(*cache, {{2, 1, 1}, {first->id, second->id, third->id}, {1, 1, 1}}, "as loaded");

  // Another device zone: the facts are worked out again in it.
  platform::TimeZone::setDevice(*platform::TimeZone::named("UTC"));
  check(*cache, {{2, 1, 1}, {first->id, second->id, third->id}, {1, 0, 1}}, "in UTC");
  // The remote filter takes its source's facts.
  auto filtered = cache->filterRemoteMoments();
  // The filter copies its source's UTC facts. The second moment has no kept moment before it, so
  // it starts a day.
  check(*filtered, {{1, 1}, {second->id, third->id}, {1, 1}}, "filtered in UTC");
  platform::TimeZone::setDevice(shanghai);
  check(*cache, {{2, 1, 1}, {first->id, second->id, third->id}, {1, 1, 1}}, "back in Shanghai");

  // Patches: a photo leaves the first moment; then the second goes.
  PXIndexSet changed, deleted;
  // The first moment's count drops to 1, and the reset facts are rebuilt on the next read.
  cache->photosDeleted(PXPhotoArray{cache->moments()[0]->photoCollection[0]}, &changed, &deleted);
  check(*cache, {{1, 1, 1}, {first->id, second->id, third->id}, {1, 1, 1}}, "a photo fewer");
  // This is the second moment's only photo, so the moment goes and the facts shrink to two
  // entries.
  cache->photosDeleted(PXPhotoArray{cache->moments()[1]->photoCollection[0]}, &changed, &deleted);
  check(*cache, {{1, 1}, {first->id, third->id}, {1, 1}}, "a moment fewer");
  cache->removeMomentWhenPhotoEmpty(cache->moments()[0]);
  check(*cache, {{1}, {third->id}, {1}}, "the first removed");
  // A change through the array itself is found by the number of moments.
  cache->moments().clear();
  check(*cache, {{}, {}, {}}, "emptied");
}
