// Automatic backup under SIGKILL: a process that signs in, scans the camera
// roll and backs it up is killed at each moment that matters; a new process
// on the same data and services scans again and runs the engine until idle,
// and every photo ends in the drive once, with one photo record at the
// service, one stored-photo record and one membership, and nothing sent
// twice beyond the one upload that was in flight.
//
// The process that gets killed is this test program started again with
// PLIMBO_BACKUP_CRASH_CHILD set, whose global test environment runs the
// backup and never returns to the tests.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/PXAlbumModule.h"
#include "album/model/Sync/test_support.h"
#include "platform/foundation/file_system.h"
#include "platform/photos/test_support.h"

using platform::Value;
using namespace scantest;

namespace {

constexpr const char* kChildVariable = "PLIMBO_BACKUP_CRASH_CHILD";

// What the child is told, one field a line.
struct ChildSpec {
  std::string root;
  std::string uid;
  uploadtest::Endpoints endpoints;
  int killAtRead = 0;          // the nth read of a camera-roll file kills the child (0: none)
  float killAtProgress = 0;    // the scan's progress that kills it (0: none)

  std::string encode() const {
    std::ostringstream out;
    out << root << "\n" << uid << "\n" << endpoints.gatewayBase << "\n" << endpoints.sid << "\n" << endpoints.apiHost << "\n"
        << endpoints.uploadHost << "\n" << endpoints.downloadHost << "\n" << killAtRead << "\n" << killAtProgress << "\n";
    return out.str();
  }
  static ChildSpec decode(const std::string& text) {
    std::istringstream in(text);
    ChildSpec s;
    std::string n, p;
    std::getline(in, s.root);
    std::getline(in, s.uid);
    std::getline(in, s.endpoints.gatewayBase);
    std::getline(in, s.endpoints.sid);
    std::getline(in, s.endpoints.apiHost);
    std::getline(in, s.endpoints.uploadHost);
    std::getline(in, s.endpoints.downloadHost);
    std::getline(in, n);
    std::getline(in, p);
    s.killAtRead = std::atoi(n.c_str());
    s.killAtProgress = std::strtof(p.c_str(), nullptr);
    return s;
  }
};

// Kills its process when the scan reaches the progress.
class KillingDelegate : public QMRunnerDelegate {
 public:
  explicit KillingDelegate(float at) : at_(at) {}
  void qmRunnerProgressUpdated(QMRunerBase&, float progress) override {
    if (at_ > 0 && progress == at_) ::raise(SIGKILL);
  }

 private:
  float at_;
};

// The application's switches that let backup run, and the zone.
void backupConditions() {
  platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  QMConfig::sharedInstance().setEnableBackupWithoutCharging(true);
}

// Runs the scan on a thread of its own while this thread runs the main loop.
std::shared_ptr<QMRunerResult> scanOffMain(QMMomentScanRunner& runner) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    runner.execute();
    done = true;
  });
  platform::MainLoop::shared().runUntil([&] { return done.load(); }, 120);
  if (!done) runner.cancel();
  thread.join();
  return runner.result();
}

bool backupDone(std::size_t photos) {
  return QMUploadTask::countWhere("hasCompleted = ?", {0}) == 0 &&
         QMPicture::countWhere() == static_cast<std::int64_t>(photos);
}

// The killed process: signs in, scans and backs up until done (exit 0), a
// failure (exit 2) or two minutes (exit 1).
int runChild(const ChildSpec& spec) {
  platform::Paths::setRoot(spec.root);
  platform::MainLoop::shared().bindToCurrentThread();
  platform::UserDefaults::standard().reload();
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
  platform::FaultInjectingFileSystem faults;
  if (spec.killAtRead > 0)
    faults.inject(platform::FileOperation::Read, platform::FileFault::Kill, spec.killAtRead, "/PhotoLibrary/IMG_");
  platform::ScopedFileSystem use(faults);
  uploadtest::signIn(spec.endpoints, spec.uid);
  backupConditions();
  auto engine = QMUploadManager::create(uploadtest::storageClient(spec.endpoints), QMFileService::create());
  platform::MainLoop::shared().runUntil([] { return CommonUtil::isConnectedViaWiFi(); }, 10);
  auto module = PXAlbumModule::install([engine] { return engine; });
  auto manager = module->makeBackupManager();
  QMMomentScanRunner runner;
  auto delegate = std::make_shared<KillingDelegate>(spec.killAtProgress);
  runner.setDelegate(delegate);
  auto result = scanOffMain(runner);
  if (!result || !result->isSuccessed) return 2;
  const auto photos = PXLocalPhoto::countWhere();
  const bool done = platform::MainLoop::shared().runUntil([&] { return backupDone(photos); }, 120);
  return done ? 0 : 1;
}

[[maybe_unused]] const bool kCrashChild = uploadtest::runChildWhen(
    kChildVariable, [](const std::string& spec) { return runChild(ChildSpec::decode(spec)); });

class BackupCrashTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    // Two processes talk to the services: both on the real clock.
    platform::Clock::useRealTime();
  }
  void TearDown() override {
    QMAlbumModule::install(nullptr);
    ScanTest::TearDown();
  }
  bool requestArrived(localsvc::LocalService& host, const std::string& path) {
    for (const auto& r : host.requests())
      if (r.method == "POST" && r.path == path) return true;
    return false;
  }
};

TEST_F(BackupCrashTest, ABackupKilledAnywhereLosesNothingAndDoublesNothing) {
  enum class Kill { AtRead, AfterTransaction, AfterEnqueue, AtChunk, BeforeCommitStored, AfterCommitStored };
  struct Case {
    const char* name;
    Kill kill;
  } cases[] = {
      {"during the fast-hash reads", Kill::AtRead},
      {"right after the scan's transaction", Kill::AfterTransaction},
      {"after the enqueue", Kill::AfterEnqueue},
      {"during a chunked storage upload", Kill::AtChunk},
      {"in the commit, before the drive stored the file", Kill::BeforeCommitStored},
      {"in the commit, after the drive stored the file", Kill::AfterCommitStored},
  };
  std::atomic<pid_t> child{0};
  std::atomic<bool> armed{false};
  Kill commitKill = Kill::AtRead;
  // The photo service's commit, through which the test kills the child.
  const auto commit = gateway_->action("addFile");
  ASSERT_TRUE(commit);
  gateway_->addAction("addFile", localsvc::GatewayService::ReplyingAction([&, commit](const Value& para) {
    const bool kill = armed.exchange(false);
    if (kill && commitKill == Kill::BeforeCommitStored) {
      ::kill(child.load(), SIGKILL);
      return localsvc::GatewayService::Reply{"10001", Value{{"msg", "gone"}}};
    }
    auto reply = commit(para);
    if (kill) ::kill(child.load(), SIGKILL);
    return reply;
  }));

  // One photo goes up in chunks; the others are small.
  auto photos = photostest::generatePhotos(6, 2'000);
  photos[2].bytes.resize(kTesselSmallFileThreshold + 1, 0x33);
  std::size_t rollSize = 0;
  for (const auto& p : photos) rollSize += p.bytes.size();
  const double newest = photos.back().date;
  std::uint64_t seed = 0;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A user of its own for each case: the same photos are new to them.
    ++seed;
    const std::string uid = "U-crash" + std::to_string(seed);
    uploadtest::Endpoints endpoints = endpoints_;
    endpoints.sid = gateway_->openSession(uid);
    QMBackupManager::setCurrent(nullptr);
    manager_.reset();
    engine_->pauseQueue();
    settle();
    engine_.reset();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    // Each case's photos differ from the others' (the file storage keeps what
    // it stored: the same content would go up as an instant upload).
    for (auto& p : photos) p.bytes[p.bytes.size() / 2 + 8] = static_cast<std::uint8_t>(seed);
    photostest::writeLibrary(platform::ALAssetsLibrary::defaultFolder(), photos);
    ASSERT_TRUE(drive_->addFolder(uid, kDefaultPhotoBackupPath));
    const auto bytesBefore = backend_->contentBytesReceived();

    ChildSpec spec{root_.path(), uid, endpoints};
    if (c.kill == Kill::AtRead) spec.killAtRead = 3;
    if (c.kill == Kill::AfterTransaction) spec.killAtProgress = 0.6f;
    if (c.kill == Kill::AfterEnqueue) spec.killAtProgress = 0.9f;
    if (c.kill == Kill::AtChunk)
      hosts_.upload().script("POST", "/rest/1.0/file/chunk", {.fault = localsvc::Fault::Stall, .times = 1});
    if (c.kill == Kill::BeforeCommitStored || c.kill == Kill::AfterCommitStored) {
      commitKill = c.kill;
      armed.store(true);
    }
    child.store(uploadtest::startThisTestAsChild(kChildVariable, spec.encode()));
    ASSERT_NE(child.load(), 0);
    if (c.kill == Kill::AtChunk) {
      EXPECT_TRUE(uploadtest::pollUntil([&] { return requestArrived(hosts_.upload(), "/rest/1.0/file/chunk"); }));
      ::kill(child.load(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child.load(), &status, 0), child.load());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    armed.store(false);
    hosts_.upload().clearScripts();
    hosts_.upload().releaseStalls();

    // The next process: the same data, the same services.
    uploadtest::signIn(endpoints, uid);
    backupConditions();
    fileService_ = QMFileService::create();
    makeEngine();
    auto module = PXAlbumModule::install([engine = std::weak_ptr<QMUploadManager>(engine_)] { return engine.lock(); });
    auto made = module->makeBackupManager();
    manager_ = std::dynamic_pointer_cast<QMBackupManager>(made);
    QMMomentScanRunner runner;
    auto result = scanOffMain(runner);
    ASSERT_TRUE(result && result->isSuccessed);
    ASSERT_TRUE(runUntil([&] { return backupDone(photos.size()); }, 180));
    settle();

    const auto names = drive_->names(uid, kDefaultPhotoBackupPath);
    EXPECT_EQ(names.size(), photos.size()) << "each photo in the drive once";
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), photos.size());
    const auto records = photos_->photos(uid);
    std::set<std::string> hashes;
    for (const auto& r : records) hashes.insert(r.fastHash);
    EXPECT_EQ(records.size(), photos.size());
    EXPECT_EQ(hashes.size(), photos.size());
    EXPECT_EQ(QMPicture::countWhere(), static_cast<std::int64_t>(photos.size()));
    EXPECT_EQ(PXLocalPhoto::countWhere(), static_cast<std::int64_t>(photos.size()));
    std::set<std::string> members;
    for (const auto& m : PXMomentMembership::instancesWhere()) members.insert(m->photoID);
    for (const auto& p : QMPicture::instancesWhere()) EXPECT_EQ(members.count(p->photoID), 1u) << p->photoID;
    EXPECT_EQ(PXMomentMembership::countWhere(), static_cast<std::int64_t>(photos.size()));
    EXPECT_EQ(QMUploadTask::countWhere("hasCompleted = ?", {0}), 0);
    EXPECT_EQ(QMMomentScanRunner::lastScanedAt(), static_cast<std::int64_t>(newest));
    const auto sent = backend_->contentBytesReceived() - bytesBefore;
    EXPECT_LE(sent, rollSize + photos[2].bytes.size()) << "at most one upload again";
    QMAlbumModule::install(nullptr);
  }
}

}  // namespace
