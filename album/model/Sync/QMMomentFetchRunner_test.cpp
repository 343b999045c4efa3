// The moment fetch over real HTTP against the local gateway, drive, file
// storage and photo service, into a real database file, on the virtual clock.
#include "album/model/Sync/QMMomentFetchRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/test_support.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/url_error.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/network_monitor.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/XRFramework/Utilities/XRDevice.h"
#include "testing/gateway_service.h"
#include "testing/photo_service.h"

namespace {

using platform::List;
using platform::Value;

using albumtest::kAlbumUid;
// Every service call of these tests is made for this user.
constexpr const char* kUid = kAlbumUid;

// The base64 of a drive path is the photo id of its picture rows and memberships.
std::string b64(const std::string& s) { return CommonUtil::encBase64Str(s); }

// A moment row of the service, every value as text.
Value momentRow(const std::string& id, std::int64_t modifyAt, std::int64_t count, bool deleted = false,
                std::int64_t startAt = 1'400'000'000) {
  // The fields in the order photos_->addMoment takes them: remote id, deleted flag, four empty
  // fields, start, modify time and photo count.
  return List{id, deleted ? "1" : "0", "", "", "", "", std::to_string(startAt), std::to_string(modifyAt),
              std::to_string(count)};
}

// A picture row of the service for the drive path.
Value pictureRow(const std::string& path, std::int64_t time, const std::string& hash) {
  // The fifth field is the fast hash the camera-roll test matches; the path makes each row's ids
  // distinct.
  return List{b64(path), path, "g-" + path, "t-" + path, hash, "0", "100", std::to_string(time), "1.5"};
}

using Recorder = albumtest::RecordingDelegate;

// A fetch that counts which merge each slice took.
class CountingRunner : public QMMomentFetchRunner {
 public:
  // Counts before delegating, so the real merge still runs.
  bool _firstSyncWithVOArray(const VOArray& moments) override {
    ++firstSyncs;
    return QMMomentFetchRunner::_firstSyncWithVOArray(moments);
  }
  bool _syncWithVOArray(const VOArray& moments) override {
    ++syncs;
    return QMMomentFetchRunner::_syncWithVOArray(moments);
  }
  // Atomic because the runner runs on a worker while the test thread reads the counts.
  std::atomic<int> firstSyncs{0};
  std::atomic<int> syncs{0};
};

class MomentFetchTest : public albumtest::PhotoServiceTest {
 protected:
  void SetUp() override {
    PhotoServiceTest::SetUp();
    // Every test starts online, so runs with auto-retry do not wait for the network.
    setNetwork(platform::NetworkStatus::ReachableViaWiFi);
  }

  void TearDown() override {
    // Restored after tests that went offline, so the next test starts online.
    setNetwork(platform::NetworkStatus::ReachableViaWiFi);
    PhotoServiceTest::TearDown();
  }

  static void setNetwork(platform::NetworkStatus status) {
    platform::NetworkMonitor::shared().setStatus(status);
    // The device is fetched before the loop runs, so it exists while the monitor's change is
    // delivered; its status is then also set directly.
    XRDevice::currentDevice();
    platform::MainLoop::shared().runUntilIdle();
    XRDevice::currentDevice()->setCurrentNetworkStatus(static_cast<std::int64_t>(status));
  }

  // A runner as a signed-in user's sync makes it, with its delegate.
  std::shared_ptr<CountingRunner> makeRunner() {
    auto runner = std::make_shared<CountingRunner>();
    recorder_ = std::make_shared<Recorder>();
    runner->setDelegate(recorder_);
    // Signed in by default, without the session service.
    runner->signedInCheck = [] { return true; };
    return runner;
  }

  // Runs the fetch on a worker while this thread runs the main loop; moves
  // the clock on (a second at a time) only while every worker is asleep.
  void run(const std::shared_ptr<QMMomentFetchRunner>& runner) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // execute blocks its thread on service answers that the main loop delivers, so it runs on a
    // worker while this thread drives the loop.
    platform::DispatchQueue::global().async([runner, done] {
      runner->execute();
      done->store(true);
    });
    auto& loop = platform::MainLoop::shared();
    // The turn limit bounds a run that never finishes, so the assertion below fails instead of
    // hanging.
    for (int turn = 0; turn < 4000 && !done->load(); ++turn) {
      if (loop.runUntil([&] { return done->load(); }, 0.02)) break;
      // Idle workers with the run not done: it sleeps (a finished run set
      // `done` before its worker went idle).
      if (platform::waitUntilWorkersIdle(0.02) && !done->load()) loop.advanceTime(1);
    }
    ASSERT_TRUE(done->load());
    // Delivers the delegate calls still queued when the worker finished.
    loop.runUntilIdle();
  }

  // Runs a fresh runner and answers its result.
  std::shared_ptr<QMRunerResult> fetch(std::shared_ptr<CountingRunner>* kept = nullptr) {
    auto runner = makeRunner();
    run(runner);
    if (kept) *kept = runner;
    return runner->result();
  }

  int callsOf(const std::string& action) const {
    int n = 0;
    for (const auto& c : gateway_->calls()) n += c.action == action ? 1 : 0;
    return n;
  }
  // The lastTime parameter of the latest list call the gateway recorded.
  double lastTimeSent() const {
    Value found;
    for (const auto& c : gateway_->calls())
      if (c.action == "getMomentList") found = c.para["lastTime"];
    return found.doubleValue();
  }

  // A service moment with `pictures` picture rows (times from 1,400,000,000).
  void addServiceMoment(const std::string& id, std::int64_t modifyAt, std::int64_t count, int pictures) {
    ASSERT_TRUE(photos_->addMoment(kUid, momentRow(id, modifyAt, count)));
    List rows;
    // Picture i gets time 1,400,000,000 + i and hash "<id>-hash-<i>", e.g. m1's first picture has
    // hash m1-hash-0, which the camera-roll test reuses.
    for (int i = 0; i < pictures; ++i)
      rows.push_back(pictureRow("/" + id + "/" + std::to_string(i) + ".jpg", 1'400'000'000 + i,
                                id + "-hash-" + std::to_string(i)));
    // With no pictures, no photo rows are set; the test of moments without pictures relies on
    // this.
    if (pictures > 0) {
      ASSERT_TRUE(photos_->setMomentPhotos(kUid, id, rows));
    }
  }

  // The 1-based calls of "getMomentPhotos" in `failing` answer ERRNO 10500.
  void failMomentPhotosCalls(std::vector<int> failing) {
    auto original = gateway_->action("getMomentPhotos");
    auto count = std::make_shared<std::atomic<int>>(0);
    // Wraps the real action and counts its calls across runs, so only the listed calls fail: e.g.
    // with {3}, the third call fails and the calls of a later run pass.
    gateway_->addAction("getMomentPhotos", [original, count, failing](const Value& para) {
      const int n = ++*count;
      if (std::find(failing.begin(), failing.end(), n) != failing.end())
        return localsvc::gateway::failure("10500", "scripted failure");
      return original(para);
    });
  }

  static std::vector<std::string> storedRemoteIDs() {
    std::vector<std::string> ids;
    // Moments without a remote id show as "<local>"; sorting makes the comparisons independent of
    // order.
    for (const auto& m : PXMoment::instancesWhere()) ids.push_back(m->remoteID.value_or("<local>"));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static bool resumeFileExists() {
    const auto path = QMMomentFetchRunner::unfinishSyncFilePath();
    return path && platform::fileSystem().exists(*path);
  }
  // Whole seconds, as the stamps store them.
  static double deviceNow() { return std::floor(platform::Clock::now()); }

  std::shared_ptr<Recorder> recorder_;
};

void expectProgress(const std::vector<float>& heard, const std::vector<float>& expected) {
  ASSERT_EQ(heard.size(), expected.size());
  // Progress values are float steps, so they are compared within a tolerance.
  for (std::size_t i = 0; i < heard.size(); ++i) EXPECT_NEAR(heard[i], expected[i], 1e-5) << i;
}

// Value objects with only photosCount set, which is all the slicer reads.
std::vector<std::shared_ptr<PXMomentVO>> momentsOfCounts(const std::vector<std::uint64_t>& counts) {
  std::vector<std::shared_ptr<PXMomentVO>> moments;
  for (auto count : counts) {
    auto vo = std::make_shared<PXMomentVO>();
    vo->photosCount = count;
    moments.push_back(vo);
  }
  return moments;
}

// --- slicing -----------------------------------------------------------------------

TEST(MomentFetchSlicing, APartEndsWithTheMomentThatReachesItsWeight) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> counts;
    std::int32_t perSlice;
    std::int32_t firstSlice;
    std::vector<std::size_t> parts;
  };
  std::vector<std::uint64_t> hundredOfTen(100, 10);
  // Traces with threshold 400 where not said otherwise: 2 counts as 5, then 5+10+400 = 415 at the
  // third; ten per 100 photos close parts at 40 and 40, leaving 20; 80 moments of weight 5 reach
  // 400 at the 80th; weights of 5 against first 10 then 20 give 2, 4, 4; 1000 closes alone, then 5
  // + 1000 closes the second.
  const Case cases[] = {
      {"weights 5, 10 and 400 close one part at the third", {2, 10, 400}, 400, 400, {3}},
      {"a hundred moments of 10", hundredOfTen, 400, 400, {40, 40, 20}},
      {"a moment of 0 photos weighs 5", std::vector<std::uint64_t>(80, 0), 400, 400, {80}},
      {"the first part has its own threshold", std::vector<std::uint64_t>(10, 5), 20, 10, {2, 4, 4}},
      {"one heavy moment is a part of its own", {1000, 1, 1000}, 400, 400, {1, 2}},
      {"nothing", {}, 400, 400, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto moments = momentsOfCounts(c.counts);
    const auto parts = QMMomentFetchRunner::_splitMomentsArray(moments, c.perSlice, c.firstSlice);
    std::vector<std::size_t> sizes;
    for (const auto& part : parts) sizes.push_back(part.size());
    EXPECT_EQ(sizes, c.parts);
    // In order, every moment once.
    std::vector<std::shared_ptr<PXMomentVO>> joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    EXPECT_EQ(joined, moments);
  }
}

TEST(MomentFetchSlicing, ASliceArchivesItsMomentsAndItsMark) {
  auto vo = std::make_shared<PXMomentVO>();
  vo->remoteID = "m1";
  vo->modifyAt = 300;
  vo->photosCount = 7;
  auto later = std::make_shared<PXMomentVO>();
  later->remoteID = "m2";
  later->modifyAt = 900;
  auto slice = PXMomentSlice::sliceWithMoments({vo, later});
  EXPECT_FALSE(slice->alreadySaved);
  EXPECT_EQ(slice->maxModifyAt(), 900);
  slice->alreadySaved = true;

  const Value archive = slice->archived();
  EXPECT_EQ(platform::archivedClassName(archive), "PXMomentSlice");
  auto back = PXMomentSlice::unarchived(archive);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->alreadySaved);
  ASSERT_EQ(back->moments.size(), 2u);
  EXPECT_EQ(back->moments[0]->remoteID, "m1");
  EXPECT_EQ(back->moments[0]->photosCount, 7u);
  EXPECT_EQ(back->maxModifyAt(), 900);
  // A moment's own archive is not a slice, so unarchiving it as one answers nothing.
  EXPECT_FALSE(PXMomentSlice::unarchived(vo->archived()));
  // An empty slice's greatest modification time is 0.
  EXPECT_EQ(PXMomentSlice().maxModifyAt(), 0);
}

// --- fetching ----------------------------------------------------------------------

TEST_F(MomentFetchTest, AFirstFetchMergesEveryMomentAndKeepsTheServiceStamp) {
  addServiceMoment("m1", 1000, 2, 2);
  addServiceMoment("m2", 2000, 1, 1);
  // m2 has the latest time, 2000, though it is added second, so the stamps do not depend on the
  // order.
  addServiceMoment("m3", 1500, 1, 1);
  std::shared_ptr<CountingRunner> runner;
  auto result = fetch(&runner);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->isSuccessed);
  EXPECT_TRUE(result->dataShouldReload);
  // A first run asks from 0.
  EXPECT_EQ(lastTimeSent(), 0);
  // Weights 5 + 5 + 5 stay below 400, so all three moments make one slice.
  EXPECT_EQ(runner->firstSyncs.load(), 1);
  // 0.2 after the list, 1.0 after the single slice.
  expectProgress(recorder_->progress(), {0.2f, 1.0f});
  EXPECT_EQ(recorder_->completions(), 1);
  EXPECT_EQ(storedRemoteIDs(), (std::vector<std::string>{"m1", "m2", "m3"}));
  // Two memberships and pictures for m1, one each for m2 and m3.
  EXPECT_EQ(sqlite3("select count(*) from PXMomentMembership; select count(*) from QMPicture;"), "4\n4\n");
  auto m1 = PXMoment::firstInstanceWhere("remoteID = ?", {"m1"});
  ASSERT_TRUE(m1);
  EXPECT_EQ(PXMomentMembership::countWhere("momentID = ?", {m1->id}), 2);
  // The time of m1's second picture.
  EXPECT_EQ(m1->endAt, 1'400'000'001);
  EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), 2000);
  EXPECT_EQ(QMMomentFetchRunner::lastModifyStamp(), 2000);
  EXPECT_EQ(sqlite3("select value from _dz_metadata where key = 'momentLastSyncedAt';"), "2000\n");
  EXPECT_FALSE(resumeFileExists());

  // The next fetch asks from the stamp; the moment of that second comes again
  // and, unchanged, changes nothing.
  result = fetch(&runner);
  EXPECT_TRUE(result->isSuccessed);
  // m2 at 2000 is sent again for lastTime 2000 and merges as unchanged, so there is no reload and
  // the stamps stay.
  EXPECT_FALSE(result->dataShouldReload);
  EXPECT_EQ(lastTimeSent(), 2000);
  // fetch makes a fresh runner, so the counts are this run's alone.
  EXPECT_EQ(runner->syncs.load(), 1);
  EXPECT_EQ(storedRemoteIDs(), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), 2000);

  // A changed moment is merged in place: its photo set follows the service.
  addServiceMoment("m2", 2500, 2, 2);
  // m2 again at 2500 with two pictures: its one membership becomes two and there are still three
  // moments.
  result = fetch(&runner);
  EXPECT_TRUE(result->dataShouldReload);
  auto m2 = PXMoment::firstInstanceWhere("remoteID = ?", {"m2"});
  ASSERT_TRUE(m2);
  EXPECT_EQ(PXMomentMembership::countWhere("momentID = ?", {m2->id}), 2);
  EXPECT_EQ(PXMoment::countWhere(), 3);
  EXPECT_EQ(QMMomentFetchRunner::lastModifyStamp(), 2500);
}

TEST_F(MomentFetchTest, DeletedMomentsAreDestroyedAndAnEmptyAnswerStampsTheDeviceTime) {
  // Nothing at the service: the device's time, no reload.
  auto result = fetch();
  EXPECT_TRUE(result->isSuccessed);
  EXPECT_FALSE(result->dataShouldReload);
  EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), deviceNow());
  EXPECT_EQ(QMMomentFetchRunner::lastModifyStamp(), 0);
  // Only the final 1.0: an empty answer skips the 0.2 step.
  expectProgress(recorder_->progress(), {1.0f});

  addServiceMoment("m1", 1000, 2, 2);
  addServiceMoment("m2", 1100, 1, 1);
  ASSERT_TRUE(fetch()->isSuccessed);
  ASSERT_EQ(PXMoment::countWhere(), 2);

  // Only deleted moments in the answer.
  platform::MainLoop::shared().advanceTime(30);
  ASSERT_TRUE(photos_->addMoment(kUid, momentRow("m1", 3000, 0, true)));
  ASSERT_TRUE(photos_->addMoment(kUid, momentRow("m2", 2900, 0, true)));
  const int detailCalls = callsOf("getMomentPhotos");
  result = fetch();
  EXPECT_TRUE(result->isSuccessed);
  EXPECT_TRUE(result->dataShouldReload);
  // An answer of deleted moments only makes no detail call.
  EXPECT_EQ(callsOf("getMomentPhotos"), detailCalls);
  EXPECT_EQ(PXMoment::countWhere(), 0);
  EXPECT_EQ(sqlite3("select count(*) from PXMomentMembership; select count(*) from QMPicture;"), "0\n0\n");
  EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), deviceNow());
  // The deleted moments' latest time becomes the modify stamp, though no slice ran.
  EXPECT_EQ(QMMomentFetchRunner::lastModifyStamp(), 3000);

  // The deleted moment of that second comes again: nothing left to destroy.
  result = fetch();
  EXPECT_TRUE(result->isSuccessed);
  // Nothing is stored to destroy any more, so _deleteMomentArray answers 0 and there is no reload.
  EXPECT_FALSE(result->dataShouldReload);
  EXPECT_EQ(lastTimeSent(), 3000);
}

TEST_F(MomentFetchTest, TheListFailingChangesNothing) {
  addServiceMoment("m1", 1000, 1, 1);
  gateway_->scriptErrno("getMomentList", "10500");
  auto result = fetch();
  EXPECT_FALSE(result->isSuccessed);
  EXPECT_FALSE(result->dataShouldReload);
  ASSERT_TRUE(result->error);
  // The list's errno comes back as the error code.
  EXPECT_EQ(result->error->code, 10500);
  EXPECT_EQ(PXMoment::countWhere(), 0);
  // Neither stamp was written and no slice was merged.
  EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), 0);
  EXPECT_FALSE(resumeFileExists());
}

// Five moments of 400 photos: five slices.
class ResumeTest : public MomentFetchTest {
 protected:
  void SetUp() override {
    MomentFetchTest::SetUp();
    // Each moment weighs 400 and reaches the threshold alone: five slices, m1 to m5 at times 100
    // to 500.
    for (int i = 1; i <= 5; ++i) addServiceMoment("m" + std::to_string(i), 100 * i, 400, 1);
  }
};

TEST_F(ResumeTest, AFailedSliceIsResumedWithinTheHour) {
  // The third detail call fails: slices one and two are merged and the third ends the run.
  failMomentPhotosCalls({3});
  std::shared_ptr<CountingRunner> runner;
  auto result = fetch(&runner);
  EXPECT_FALSE(result->isSuccessed);
  ASSERT_TRUE(result->error);
  EXPECT_EQ(result->error->code, 10500);
  EXPECT_EQ(runner->firstSyncs.load(), 2);  // the database was empty when the run began
  EXPECT_EQ(storedRemoteIDs(), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), 0);
  // The resume file was kept and is still fresh.
  EXPECT_TRUE(QMMomentFetchRunner::haveUnfinishedSyncFile());
  auto kept = QMMomentFetchRunner::unarchveUnfinishedMoments();
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_TRUE(kept[0]->alreadySaved);
  EXPECT_TRUE(kept[1]->alreadySaved);
  EXPECT_FALSE(kept[2]->alreadySaved);

  // 600 s later, inside the 3600 s lifetime.
  platform::MainLoop::shared().advanceTime(600);
  result = fetch(&runner);
  EXPECT_TRUE(result->isSuccessed);
  EXPECT_TRUE(result->dataShouldReload);
  // The resume took the place of a second list call.
  EXPECT_EQ(callsOf("getMomentList"), 1);
  // Three calls of the failed run plus one for each of the three unsaved slices.
  EXPECT_EQ(callsOf("getMomentPhotos"), 3 + 3);
  // m1 and m2 are stored by now, so the resumed slices take the general merge.
  EXPECT_EQ(runner->syncs.load(), 3);
  EXPECT_EQ(runner->firstSyncs.load(), 0);
  // The fresh runner starts at 0, and each of the five slices, skipped or merged, adds 0.2.
  expectProgress(recorder_->progress(), {0.2f, 0.4f, 0.6f, 0.8f, 1.0f});
  EXPECT_EQ(storedRemoteIDs(), (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5"}));
  // The stamps reach m5's 500 although m1 and m2 were merged by the failed run.
  EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), 500);
  EXPECT_EQ(QMMomentFetchRunner::lastModifyStamp(), 500);
  EXPECT_FALSE(resumeFileExists());
}

TEST_F(ResumeTest, AResumeFileOfMoreThanAnHourIsIgnored) {
  failMomentPhotosCalls({3});
  ASSERT_FALSE(fetch()->isSuccessed);
  ASSERT_TRUE(resumeFileExists());

  // Two hours is past the 3600 s lifetime, so the file is ignored and the list is asked again.
  platform::MainLoop::shared().advanceTime(2 * 3600);
  EXPECT_FALSE(QMMomentFetchRunner::haveUnfinishedSyncFile());
  EXPECT_TRUE(QMMomentFetchRunner::unarchveUnfinishedMoments().empty());
  std::shared_ptr<CountingRunner> runner;
  auto result = fetch(&runner);
  EXPECT_TRUE(result->isSuccessed);
  EXPECT_EQ(callsOf("getMomentList"), 2);
  EXPECT_EQ(lastTimeSent(), 0);  // the old stamp
  // All five slices are fetched again.
  EXPECT_EQ(callsOf("getMomentPhotos"), 3 + 5);
  // m1 and m2 are stored, so every slice takes the general merge.
  EXPECT_EQ(runner->syncs.load(), 5);
  EXPECT_EQ(PXMoment::countWhere(), 5);
  EXPECT_FALSE(resumeFileExists());
}

TEST_F(ResumeTest, AnEmptyDatabaseTakesTheFirstSyncForEverySliceAfterAResumeToo) {
  // The first slice is saved with nothing to merge (its moment has no
  // pictures), the second fails: the database is still empty.
  ASSERT_TRUE(photos_->setMomentPhotos(kUid, "m1", List{}));
  failMomentPhotosCalls({2});
  std::shared_ptr<CountingRunner> runner;
  ASSERT_FALSE(fetch(&runner)->isSuccessed);
  // Only slice one was merged, with nothing to add, before slice two failed.
  EXPECT_EQ(runner->firstSyncs.load(), 1);
  EXPECT_TRUE(PXMoment::checkIsEmpty());
  EXPECT_TRUE(QMMomentFetchRunner::haveUnfinishedSyncFile());

  platform::MainLoop::shared().advanceTime(60);
  auto result = fetch(&runner);
  EXPECT_TRUE(result->isSuccessed);
  // This is a fresh runner: the four unsaved slices all take the first sync, since the database
  // was still empty when this run began.
  EXPECT_EQ(runner->firstSyncs.load(), 4);
  EXPECT_EQ(runner->syncs.load(), 0);
  // m1 is missing because its moment came without pictures.
  EXPECT_EQ(storedRemoteIDs(), (std::vector<std::string>{"m2", "m3", "m4", "m5"}));
  EXPECT_EQ(callsOf("getMomentList"), 1);
  EXPECT_FALSE(resumeFileExists());
}

TEST_F(MomentFetchTest, AMomentWithoutPicturesIsSkippedAndTheNextOnesMerged) {
  struct Case {
    const char* prefix;
    bool emptyDatabase;
    std::int64_t modifyAt;  // of the first moment; the others 100 and 200 later
  };
  // Case b follows case a, so a's moments are stored and the general merge runs; b's times 400 to
  // 600 lie after a's stamp of 300.
  const Case cases[] = {{"a", true, 100}, {"b", false, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emptyDatabase ? "first sync" : "sync");
    const std::string p = c.prefix;
    addServiceMoment(p + "1", c.modifyAt, 1, 1);
    addServiceMoment(p + "2", c.modifyAt + 100, 1, 0);  // no picture rows
    addServiceMoment(p + "3", c.modifyAt + 200, 1, 1);
    ASSERT_EQ(PXMoment::checkIsEmpty(), c.emptyDatabase);
    platform::LogCapture log;
    std::shared_ptr<CountingRunner> runner;
    auto result = fetch(&runner);
    EXPECT_TRUE(result->isSuccessed);
    // Three moments of weight 5 make one slice.
    EXPECT_EQ(c.emptyDatabase ? runner->firstSyncs.load() : runner->syncs.load(), 1);
    EXPECT_TRUE(log.contains("Error: photo in moment is empty: " + p + "2"));
    EXPECT_TRUE(PXMoment::firstInstanceWhere("remoteID = ?", {p + "1"}));
    EXPECT_FALSE(PXMoment::firstInstanceWhere("remoteID = ?", {p + "2"}));
    EXPECT_TRUE(PXMoment::firstInstanceWhere("remoteID = ?", {p + "3"}));
    // The slice's greatest time, the third moment's; the skipped moment does not lower it.
    EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), c.modifyAt + 200);
  }
}

TEST_F(MomentFetchTest, AStoredCopyTakesTheCameraRollPhotoOutOfItsLocalMoment) {
  // A camera-roll photo in its local day moment.
  auto local = PXMoment::createWithDateString(dayStringOfTime(1'400'000'000), 1'400'000'000);
  ASSERT_TRUE(local);
  auto asset = PXLocalPhoto::create();
  asset->photoID = "assets-library://asset/asset.JPG?id=1&ext=JPG";
  // The same fast hash as m1's first picture.
  asset->fastHash = "m1-hash-0";
  asset->time = 1'400'000'000;
  ASSERT_TRUE(local->addPhotos({asset}));
  auto other = PXLocalPhoto::create();
  other->photoID = "assets-library://asset/asset.JPG?id=2&ext=JPG";
  other->fastHash = "not-at-the-service";
  other->time = 1'400'000'100;
  // A second local moment on another day, holding a photo the service does not have.
  auto otherDay = PXMoment::createWithDateString(dayStringOfTime(1'500'000'000), 1'500'000'000);
  ASSERT_TRUE(otherDay->addPhotos({other}));

  addServiceMoment("m1", 100, 1, 1);
  std::shared_ptr<CountingRunner> runner;
  ASSERT_TRUE(fetch(&runner)->isSuccessed);
  // Local moments are stored, so the general merge runs.
  EXPECT_EQ(runner->syncs.load(), 1);
  // The emptied local moment is gone; the other stays; the camera-roll photo
  // record stays.
  EXPECT_EQ(storedRemoteIDs(), (std::vector<std::string>{"<local>", "m1"}));
  EXPECT_FALSE(PXMomentMembership::findByPrimaryKey(asset->photoID));
  EXPECT_TRUE(PXMomentMembership::findByPrimaryKey(other->photoID));
  EXPECT_TRUE(PXLocalPhoto::findByPrimaryKey(asset->photoID));
  auto m1 = PXMoment::firstInstanceWhere("remoteID = ?", {"m1"});
  // The service picture's membership uses the base64 path as its photo id.
  auto membership = PXMomentMembership::findByPrimaryKey(b64("/m1/0.jpg"));
  ASSERT_TRUE(membership);
  EXPECT_EQ(membership->momentID, m1->id);
}

TEST_F(MomentFetchTest, ADeviceClockAheadOfTheServiceStillSeesLaterChanges) {
  photos_->setClockOffset(-3600);  // the service's clock an hour behind the device's
  ASSERT_TRUE(drive_->addFolder(kUid, "/photos"));

  // Nothing at the service yet: the fetch stamps the device's time.
  ASSERT_TRUE(fetch()->isSuccessed);
  EXPECT_EQ(QMMomentFetchRunner::lastFetchAt(), deviceNow());

  // A minute later the service gets a photo, at its own time.
  platform::MainLoop::shared().advanceTime(60);
  const std::int64_t day1 = 1'394'000'000;  // 5 March 2014
  commitPhoto("/photos/a.jpg", 1, day1);
  // The service's time of the change, behind the device-time stamp written just before.
  const std::int64_t changedAt = photos_->now();
  EXPECT_LT(changedAt, deviceNow());
  auto result = fetch();
  EXPECT_TRUE(result->isSuccessed);
  EXPECT_TRUE(result->dataShouldReload);
  // The list is asked from lastModifyStamp, still 0, not from the device-time lastFetchAt, so the
  // change is seen.
  EXPECT_EQ(lastTimeSent(), 0);
  const std::string id1 = photos_->dayMomentId(day1);
  EXPECT_EQ(storedRemoteIDs(), std::vector<std::string>{id1});
  EXPECT_EQ(QMMomentFetchRunner::lastModifyStamp(), changedAt);

  // Another minute, another day's photo.
  platform::MainLoop::shared().advanceTime(60);
  const std::int64_t day2 = day1 + 2 * 86400;
  commitPhoto("/photos/b.jpg", 2, day2);
  result = fetch();
  EXPECT_TRUE(result->dataShouldReload);
  // The next list starts at the service's own time of the first change.
  EXPECT_EQ(lastTimeSent(), changedAt);
  std::vector<std::string> expected{id1, photos_->dayMomentId(day2)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(storedRemoteIDs(), expected);
  auto moment = PXMoment::firstInstanceWhere("remoteID = ?", {photos_->dayMomentId(day2)});
  ASSERT_TRUE(moment);
  EXPECT_EQ(moment->startAt, day2);
  EXPECT_TRUE(PXMomentMembership::findByPrimaryKey(b64("/photos/b.jpg")));
}

// --- retries -----------------------------------------------------------------------

TEST_F(MomentFetchTest, RetriesGoOnWhileSomebodyIsSignedIn) {
  struct Case {
    bool signedIn;
    int listCalls;
    bool success;
    double pause;  // seconds of the platform clock spent
  };
  // Signed in: the list fails twice, then the third attempt succeeds after two 5 s pauses, 10 s in
  // all; signed out: one failed attempt and no pause.
  const Case cases[] = {{true, 3, true, 10}, {false, 1, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signedIn ? "signed in" : "nobody signed in");
    const int before = callsOf("getMomentList");
    // The errno is scripted for two list calls only.
    gateway_->scriptErrno("getMomentList", "10500", 2);
    auto runner = makeRunner();
    runner->shouldAutoRetry = 1;
    runner->retryLimit = 100;
    runner->retryInterval = 5;
    runner->waitConnectionInterval = 1;
    runner->signedInCheck = [signedIn = c.signedIn] { return signedIn; };
    const double start = platform::Clock::now();
    run(runner);
    EXPECT_EQ(callsOf("getMomentList") - before, c.listCalls);
    EXPECT_EQ(runner->result()->isSuccessed, c.success);
    EXPECT_GE(platform::Clock::now() - start, c.pause);
    EXPECT_LT(platform::Clock::now() - start, c.pause + 5);
    // Each attempt completes the runner once.
    EXPECT_EQ(recorder_->completions(), c.listCalls);
  }
}

TEST_F(MomentFetchTest, TheOfflineWaitEndsAtCancellationOrSignOut) {
  struct Case {
    const char* name;
    bool cancel;
    std::int64_t code;
  };
  const Case cases[] = {{"cancelled", true, platform::kURLErrorCancelled},
                        {"signed out", false, platform::kURLErrorNotConnectedToInternet}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Offline before the run starts, so the runner never reaches the list call.
    setNetwork(platform::NetworkStatus::NotReachable);
    ASSERT_FALSE(CommonUtil::isConnected());
    auto runner = makeRunner();
    runner->shouldAutoRetry = 1;
    runner->retryLimit = 100;
    runner->retryInterval = 5;
    runner->waitConnectionInterval = 1;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto signedIn = std::make_shared<std::atomic<bool>>(true);
    runner->cancellationCheck = [cancelled] { return cancelled->load(); };
    runner->signedInCheck = [signedIn] { return signedIn->load(); };
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform::DispatchQueue::global().async([runner, done] {
      runner->execute();
      done->store(true);
    });
    // It waits, a second at a time.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(platform::waitUntilWorkersIdle());
      EXPECT_FALSE(done->load());
      platform::MainLoop::shared().advanceTime(1);
    }
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    if (c.cancel) {
      cancelled->store(true);
    } else {
      signedIn->store(false);
    }
    // One more second wakes the sleep, so the next check sees the cancellation or the sign-out.
    platform::MainLoop::shared().advanceTime(1);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done->load(); }));
    EXPECT_FALSE(runner->result()->isSuccessed);
    ASSERT_TRUE(runner->result()->error);
    EXPECT_EQ(runner->result()->error->domain, platform::kURLErrorDomain);
    // kURLErrorCancelled for cancellation, kURLErrorNotConnectedToInternet for sign-out, both in
    // the URL error domain.
    EXPECT_EQ(runner->result()->error->code, c.code);
    EXPECT_EQ(callsOf("getMomentList"), 0);
  }
}

}  // namespace
