// The upload engine tests' fixture: a signed-in user with a real database
// file, the local service (account service, gateway and drive) and the local
// file-storage service on loopback, a file-storage client pointed at it, the
// file service, and an engine over them; virtual time, Wi-Fi, a temporary
// root. Helpers write local files, make tasks, record the engine's
// notifications and wait for tasks to finish.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/db/record.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/url.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "service/Utils/test_support.h"
#include "testing/account_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/storage_service.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

extern char** environ;

namespace uploadtest {

inline constexpr const char* kUid = "U-upload";
inline constexpr const char* kAppKey = "test-app";
inline constexpr const char* kAppSecret = "test-secret";

inline platform::Bytes patternBytes(std::size_t size, std::uint64_t seed = 1) {
  return utils_test::pseudoRandomBytes(size, 0x51ED270B27A4C3F1ULL + seed);
}

// What the local services need to be reached by an engine in this or
// another process.
struct Endpoints {
  std::string gatewayBase;
  std::string sid;
  std::string apiHost, uploadHost, downloadHost;
};

// Points the environment table, the gateway client, the user record and the
// database at the user (`kUid` unless another is named, whose session `e`
// holds); a storage client for the hosts.
inline void signIn(const Endpoints& e, const std::string& uid = kUid) {
  QMEnvConfig::overrideTableText("{'apple1': {'default': '" + e.gatewayBase + "/apple1'}, 'web_api': {'default': '" +
                                 e.gatewayBase + "/api'}}");
  QMUserInfo& user = QMUserInfo::getInstance();
  user.reset();
  user.setUserName("uploader");
  user.setUserID(uid);
  auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
  credential->setUserId(uid);
  credential->setSessionId(e.sid);
  QMDBManager::reInitializeSharedInstanceWithUserId(uid);
}

inline HttpTesselClient::Ptr storageClient(const Endpoints& e) {
  TesselConfig config = TesselConfig::onlineConfig();
  config.apiServerHost = e.apiHost;
  config.uploadServerHost = e.uploadHost;
  config.downloadServerHost = e.downloadHost;
  auto client = HttpTesselClient::initWithConfig(config);
  client->setAppKey(kAppKey, kAppSecret);
  return client;
}

// A user's own upload of a local file into `folder`.
inline std::shared_ptr<QMUploadTask> fileTask(const std::string& path, const std::string& folder,
                                              std::int32_t priority = 1) {
  auto task = QMUploadTask::taskForLocalURL(platform::URL::fileURL(path)->absoluteString(),
                                            platform::lastPathComponent(path), folder);
  task->taskSource = QMUploadTaskSourceTransfer;
  task->taskStore = QMUploadTaskStoreTransferList;
  task->taskPriority = priority;
  return task;
}

// The names and user info of notifications, in the order they arrived.
class NotificationLog {
 public:
  explicit NotificationLog(std::vector<std::string> names) {
    for (const auto& name : names) {
      observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this](const platform::Notification& n) {
            std::lock_guard lock(mu_);
            entries_.push_back({n.name, n.userInfo});
          }));
    }
  }
  ~NotificationLog() {
    for (auto& o : observations_) o.remove();
  }
  struct Entry {
    std::string name;
    platform::Value userInfo;
  };
  std::vector<Entry> entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }
  // Entries of one name.
  std::vector<platform::Value> of(const std::string& name) const {
    std::vector<platform::Value> out;
    for (const auto& e : entries())
      if (e.name == name) out.push_back(e.userInfo);
    return out;
  }
  // The names of the entries about one task ("taskId" of the dictionary form,
  // or the "fileName" of an "upload_action" result), in order.
  std::vector<std::string> namesFor(std::int64_t taskId, const std::string& fileName) const {
    std::vector<std::string> out;
    for (const auto& e : entries()) {
      if (const platform::Value* id = e.userInfo.find("taskId"); id && id->intValue() == taskId) {
        out.push_back(e.name);
      } else if (auto result = QMNotification::fromUserInfo(e.userInfo);
                 result && result->extraData["fileName"].stringValue() == fileName) {
        out.push_back(e.name + ":" + std::to_string(result->extraData["status"].intValue()));
      }
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  std::vector<platform::Observation> observations_;
};

// Crash tests run the process to be killed as this test program started
// again for the current test only, with `variable` set to what the child is
// told; `runChildWhen` (at static initialisation) makes such a child run
// `child` with the value and end with its status, never reaching the tests.
inline pid_t startThisTestAsChild(const std::string& variable, const std::string& value) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string assignment = variable + "=" + value;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(assignment.data());
  env.push_back(nullptr);
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return 0;
  return pid;
}

inline bool runChildWhen(const char* variable, std::function<int(const std::string& value)> child) {
  class Child : public ::testing::Environment {
   public:
    Child(const char* variable, std::function<int(const std::string&)> child)
        : variable_(variable), child_(std::move(child)) {}
    void SetUp() override {
      if (const char* value = std::getenv(variable_)) ::_exit(child_(value));
    }

   private:
    const char* variable_;
    std::function<int(const std::string&)> child_;
  };
  ::testing::AddGlobalTestEnvironment(new Child(variable, std::move(child)));
  return true;
}

// Waits (real time, in small steps, at most a minute) until `pred` holds.
inline bool pollUntil(const std::function<bool()>& pred) {
  for (int i = 0; i < 6000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class UploadEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Clock::useVirtualTime();
    loop().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    service_ = std::make_unique<localsvc::LocalService>();
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    drive_ = std::make_shared<localsvc::DriveService>(gateway_, serviceData_.path() + "/drive-data");
    service_->addService(accounts_);
    service_->addService(gateway_);
    service_->addService(drive_);
    addServices(*service_);
    ASSERT_TRUE(service_->start());
    backend_->addApp(kAppKey, kAppSecret);
    ASSERT_TRUE(hosts_.start());
    endpoints_ = {service_->baseURL(), gateway_->openSession(kUid), hosts_.apiHost(), hosts_.uploadHost(),
                  hosts_.downloadHost()};
    signIn(endpoints_);
    client_ = storageClient(endpoints_);
    fileService_ = QMFileService::create();
    loop().runUntilIdle();
  }

  void TearDown() override {
    if (engine_) {
      engine_->pauseQueue();
      settle();
    }
    engine_.reset();
    if (client_) {
      client_->uploadQueue()->cancelAllOperations();
      client_->cancelAllOperations();
    }
    client_.reset();
    service_->releaseStalls();
    hosts_.upload().releaseStalls();
    settle();
    hosts_.stop();
    service_->stop();
    QMEnvConfig::overrideTableText(std::nullopt);
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    platform::Clock::useRealTime();
  }

  static platform::MainLoop& loop() { return platform::MainLoop::shared(); }
  // Services a fixture adds behind the drive before the local service starts.
  virtual void addServices(localsvc::LocalService&) {}

  std::shared_ptr<QMUploadManager> makeEngine() {
    engine_ = QMUploadManager::create(client_, fileService_);
    return engine_;
  }

  // Lets the queues' work run out: the main loop and the workers go quiet.
  void settle() {
    for (int i = 0; i < 50; ++i) {
      loop().runUntilIdle();
      if (platform::waitUntilWorkersIdle(0.2) && loop().runUntilIdle() == 0) break;
    }
  }

  // Runs the loop until `pred` holds; in virtual time, moving time a second
  // on after each real half second without an answer (retries and waits of
  // the engine are seconds apart; the service accepts signatures for minutes).
  bool runUntil(const std::function<bool()>& pred, int seconds = 60) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (loop().runUntil(pred, 0.05)) return true;
      if (i % 10 == 9 && platform::Clock::isVirtual()) loop().advanceTime(1.0);
    }
    return pred();
  }

  static bool allFinished(const QMUploadManager::TaskList& tasks) {
    for (const auto& t : tasks)
      if (!t->hasCompleted && !t->isDeleted()) return false;
    return true;
  }

  std::string writeFile(const std::string& name, const platform::Bytes& bytes) {
    const std::string folder = root_.path() + "/local";
    platform::fileSystem().makeFolder(folder);
    const std::string path = folder + "/" + name;
    platform::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return path;
  }

  platform::TemporaryRoot root_;
  // The services' data, outside the application's root (a reinstall keeps it).
  platform::TemporaryFolder serviceData_;
  std::unique_ptr<localsvc::LocalService> service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::DriveService> drive_;
  std::shared_ptr<localsvc::StorageBackend> backend_ = std::make_shared<localsvc::StorageBackend>();
  localsvc::StorageHosts hosts_{backend_};
  Endpoints endpoints_;
  HttpTesselClient::Ptr client_;
  std::shared_ptr<QMFileService> fileService_;
  std::shared_ptr<QMUploadManager> engine_;
};

}  // namespace uploadtest
