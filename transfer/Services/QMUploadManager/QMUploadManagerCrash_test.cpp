// Crash safety: a process running the engine is killed (SIGKILL) in the
// middle of its uploads; a new engine on the same database and the same
// services finishes every task exactly once.
//
// The engine that gets killed runs in a child process: this test program
// started again with PLIMBO_UPLOAD_CRASH_CHILD set, whose global test
// environment runs the engine and never returns to the tests.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/foundation/file_system.h"
#include "platform/text/string_ops.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Utils/QMGCIDUtils.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::Value;
using namespace uploadtest;

namespace {

constexpr const char* kChildVariable = "PLIMBO_UPLOAD_CRASH_CHILD";

// What the child is told, one field a line.
struct ChildSpec {
  std::string root;
  Endpoints endpoints;
  std::string killReadingPath;  // the child kills itself at a read of this file ...
  int killAtRead = 0;           // ... the nth one

  std::string encode() const {
    return root + "\n" + endpoints.gatewayBase + "\n" + endpoints.sid + "\n" + endpoints.apiHost + "\n" +
           endpoints.uploadHost + "\n" + endpoints.downloadHost + "\n" + killReadingPath + "\n" +
           std::to_string(killAtRead) + "\n";
  }
  static ChildSpec decode(const std::string& text) {
    std::istringstream in(text);
    ChildSpec s;
    std::string n;
    std::getline(in, s.root);
    std::getline(in, s.endpoints.gatewayBase);
    std::getline(in, s.endpoints.sid);
    std::getline(in, s.endpoints.apiHost);
    std::getline(in, s.endpoints.uploadHost);
    std::getline(in, s.endpoints.downloadHost);
    std::getline(in, s.killReadingPath);
    std::getline(in, n);
    s.killAtRead = std::atoi(n.c_str());
    return s;
  }
};

// The killed process: an engine over the tasks the database holds, run until
// they are done (exit 0) or two minutes passed (exit 1).
int runChild(const ChildSpec& spec) {
  platform::Paths::setRoot(spec.root);
  platform::MainLoop::shared().bindToCurrentThread();
  platform::UserDefaults::standard().reload();
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  platform::FaultInjectingFileSystem faults;
  if (!spec.killReadingPath.empty()) {
    faults.inject(platform::FileOperation::Read, platform::FileFault::Kill, spec.killAtRead, spec.killReadingPath);
  }
  platform::ScopedFileSystem use(faults);
  signIn(spec.endpoints);
  auto engine = QMUploadManager::create(storageClient(spec.endpoints), QMFileService::create());
  // The network status reaches the device on the main loop.
  platform::MainLoop::shared().runUntil([] { return CommonUtil::isConnectedViaWiFi(); }, 10);
  engine->resumeQueue();
  const bool done = platform::MainLoop::shared().runUntil(
      [] { return QMUploadTask::countWhere("hasCompleted = ?", {0}) == 0; }, 120);
  return done ? 0 : 1;
}

[[maybe_unused]] const bool kCrashChild =
    runChildWhen(kChildVariable, [](const std::string& spec) { return runChild(ChildSpec::decode(spec)); });

class UploadCrashTest : public UploadEngineTest {
 protected:
  void SetUp() override {
    UploadEngineTest::SetUp();
    // Two processes talk to the services: both on the real clock.
    platform::Clock::useRealTime();
  }

  bool requestArrived(localsvc::LocalService& host, const std::string& path) {
    for (const auto& r : host.requests())
      if (r.method == "POST" && r.path == path) return true;
    return false;
  }
};

TEST_F(UploadCrashTest, AnEngineKilledMidUploadLeavesEveryTaskToFinishOnceInTheNextProcess) {
  enum class Kill { AtRead, AtChunk, BeforeCommitStored, AfterCommitStored };
  struct Case {
    const char* name;
    Kill kill;
  } cases[] = {
      {"during the hash", Kill::AtRead},
      {"during a chunked upload", Kill::AtChunk},
      {"during the commit, before the drive stored it", Kill::BeforeCommitStored},
      {"during the commit, after the drive stored it", Kill::AfterCommitStored},
  };
  std::atomic<pid_t> child{0};
  std::atomic<bool> armed{false};
  // The drive's "addFile", through which the test kills the child at a commit.
  Kill commitKill = Kill::AtRead;
  gateway_->addAction("addFile", [&](const Value& para) {
    const std::string path = *CommonUtil::decBase64Str(para["path"].text());
    const bool kill = armed.exchange(false);
    if (kill && commitKill == Kill::BeforeCommitStored) {
      ::kill(child.load(), SIGKILL);
      return localsvc::GatewayService::Reply{"10001", Value{{"msg", "gone"}}};
    }
    drive_->addFile(kUid, path, para["gcid"].text(), para["tesselid"].text(), para["fileSize"].intValue());
    if (kill) ::kill(child.load(), SIGKILL);
    auto entry = drive_->entry(kUid, path);
    return localsvc::GatewayService::Reply{"0", Value{{"photoid", std::to_string(entry ? entry->nodeId : 0)}}};
  });
  const auto held = patternBytes(200'000, 50);
  backend_->addContent(held, "held.bin", kAppKey);

  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    const std::string folder = "/Crash" + std::to_string(round);
    ASSERT_TRUE(drive_->addFolder(kUid, folder));
    struct File {
      std::string name;
      platform::Bytes bytes;
      std::string gcid;
    };
    std::vector<File> files = {{"small.txt", patternBytes(1'000, 51 + round * 10)},
                               {"big.bin", patternBytes(10'485'761, 52 + round * 10)},
                               {"mid.bin", patternBytes(300'000, 53 + round * 10)},
                               {"held.bin", held}};
    std::map<std::int64_t, std::string> taskNames;
    for (auto& f : files) {
      const std::string path = writeFile(f.name, f.bytes);
      f.gcid = QMGCIDUtils::stringWithGCID(QMGCIDUtils::gcidForURL(path));
      auto task = fileTask(path, folder);
      ASSERT_TRUE(task->save());
      taskNames[task->taskId] = f.name;
    }
    // The child owns the database while it runs.
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();

    ChildSpec spec{root_.path(), endpoints_};
    if (c.kill == Kill::AtRead) {
      spec.killReadingPath = "big.bin";
      spec.killAtRead = 3;
    } else if (c.kill == Kill::AtChunk) {
      hosts_.upload().script("POST", "/rest/1.0/file/chunk", {.fault = localsvc::Fault::Stall, .times = 1});
    } else {
      commitKill = c.kill;
      armed.store(true);
    }
    child.store(startThisTestAsChild(kChildVariable, spec.encode()));
    ASSERT_NE(child.load(), 0);
    if (c.kill == Kill::AtChunk) {
      EXPECT_TRUE(pollUntil([&] { return requestArrived(hosts_.upload(), "/rest/1.0/file/chunk"); }));
      ::kill(child.load(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child.load(), &status, 0), child.load());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    armed.store(false);
    hosts_.upload().clearScripts();
    hosts_.upload().releaseStalls();

    // The next process: the same database, the same services.
    signIn(endpoints_);
    std::set<std::int64_t> unfinished;
    for (const auto& t : QMUploadTask::instancesWhere("hasCompleted = ?", {0})) unfinished.insert(t->taskId);
    EXPECT_FALSE(unfinished.empty()) << "killed before every task was done";
    NotificationLog log({QMUploadTaskSuccessNotification});
    auto engine = makeEngine();
    engine->resumeQueue();
    ASSERT_TRUE(runUntil([] { return QMUploadTask::countWhere("hasCompleted = ?", {0}) == 0; }, 120));
    settle();

    // Each unfinished task succeeded once, the others not again.
    std::map<std::int64_t, int> successes;
    for (const auto& s : log.of(QMUploadTaskSuccessNotification)) ++successes[s["taskId"].intValue()];
    for (const auto& [id, name] : taskNames) {
      SCOPED_TRACE(name);
      EXPECT_EQ(successes[id], unfinished.count(id) ? 1 : 0);
      auto task = QMUploadTask::findByPrimaryKey(Value(id));
      ASSERT_TRUE(task);
      EXPECT_EQ(task->taskState, QMUploadTaskStateCompleted);
      EXPECT_TRUE(task->photoId);
    }
    // One entry per file in the folder, each with its content whole.
    auto names = drive_->names(kUid, folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "held.bin", "mid.bin", "small.txt"}));
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      auto entry = drive_->entry(kUid, folder + "/" + f.name);
      ASSERT_TRUE(entry);
      EXPECT_EQ(platform::uppercaseString(entry->gcid), f.gcid);
      EXPECT_EQ(static_cast<std::size_t>(entry->size), f.bytes.size());
      auto stored = backend_->contentBytes(entry->tesselId);
      ASSERT_TRUE(stored);
      EXPECT_TRUE(*stored == f.bytes);
    }
    engine->pauseQueue();
    settle();
    engine_.reset();
  }
}

}  // namespace
