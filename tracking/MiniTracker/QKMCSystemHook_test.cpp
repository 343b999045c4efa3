// The system hook on the application object's notifications: the foreground
// pass in the order of attachment, and the background pass on a worker with
// the log cache last and the background task held 5 more seconds; with the
// uploader on the wire, an emergency upload during a periodic one and a
// crash notice while it runs.
#include "tracking/MiniTracker/QKMCSystemHook.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/random.h"
#include "platform/foundation/device.h"
#include "tracking/MiniTracker/api_test_support.h"

namespace {

// Writes its name and step into a shared journal.
class Recorder : public QKMCLifeCycleProtocol {
 public:
  Recorder(std::string name, std::shared_ptr<platform::Guarded<std::vector<std::string>>> journal)
      : name_(std::move(name)), journal_(std::move(journal)) {}
  void switchForeGround() override { journal_->lock()->push_back(name_ + " foreground"); }
  void switchBackGround() override { journal_->lock()->push_back(name_ + " background"); }

 private:
  const std::string name_;
  const std::shared_ptr<platform::Guarded<std::vector<std::string>>> journal_;
};

// The uploader double, writing its emergency upload into the journal.
class JournalingUploader : public qkmc_test::UploaderDouble {
 public:
  explicit JournalingUploader(std::shared_ptr<platform::Guarded<std::vector<std::string>>> journal)
      : journal_(std::move(journal)) {}
  void emergencyUpload() override {
    journal_->lock()->push_back("emergency upload of " +
                                std::to_string(QKMCLogCacheManager::getInstance()->size()) + " saved");
  }

 private:
  const std::shared_ptr<platform::Guarded<std::vector<std::string>>> journal_;
};

class QKMCSystemHookTest : public qkmc_api_test::ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    QKMCUploaderProtocol::setShared(std::make_shared<JournalingUploader>(journal_));
  }
  void TearDown() override {
    platform::Device::current().setMultitaskingSupported(true);
    ApiFixture::TearDown();
  }
  std::shared_ptr<Recorder> recorder(const std::string& name) { return std::make_shared<Recorder>(name, journal_); }
  static void moveTo(platform::ApplicationState state) {
    platform::Application::shared().setApplicationState(state);
    platform::MainLoop::shared().runUntilIdle();
  }

  std::shared_ptr<platform::Guarded<std::vector<std::string>>> journal_ =
      std::make_shared<platform::Guarded<std::vector<std::string>>>();
};

TEST_F(QKMCSystemHookTest, ResigningActiveRunsTheLogCacheLastThenHoldsTheTaskFiveSeconds) {
  auto& app = platform::Application::shared();
  const auto hook = QKMCSystemHook::getInstance();
  const auto session = std::make_shared<QKMCSession>("did", "key");
  hook->attach(session);
  hook->attach(QKMCLogCacheManager::getInstance());
  hook->attach(recorder("configuration"));
  hook->attach(recorder("pages"));
  QKMCLogCacheManager::getInstance()->addLog({{"EVENTID", "1"}});

  moveTo(platform::ApplicationState::Active);
  EXPECT_EQ(journal_->get(), (std::vector<std::string>{"configuration foreground", "pages foreground"}));
  journal_->set({});

  moveTo(platform::ApplicationState::Inactive);  // an interruption is enough
  EXPECT_EQ(app.backgroundTaskCount(), 1u);
  EXPECT_TRUE(journal_->get().empty()) << "the work waits on its worker";
  advance(QKMCSystemHook::kBackgroundStartDelaySeconds);
  EXPECT_EQ(journal_->get(), (std::vector<std::string>{"configuration background", "pages background",
                                                        "emergency upload of 1 saved"}));
  EXPECT_GT(session->mLastBackGroundOccuredTime(), 0) << "the session heard it too";
  EXPECT_EQ(QKMCPersistentFile::createWithFile(kQKMCLogCacheFolder, kQKMCLogCacheFile,
                                               QKPersistentFile::miniTrackerFile())
                ->size(),
            1u)
      << "the cache was saved before the emergency upload";
  advance(QKMCSystemHook::kBackgroundHoldSeconds - 0.01);
  EXPECT_EQ(app.backgroundTaskCount(), 1u);
  advance(0.01);
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

TEST_F(QKMCSystemHookTest, NoBackgroundWorkWithoutObjectsOrMultitasking) {
  auto& app = platform::Application::shared();
  const auto hook = QKMCSystemHook::getInstance();
  moveTo(platform::ApplicationState::Active);
  moveTo(platform::ApplicationState::Inactive);
  EXPECT_EQ(app.backgroundTaskCount(), 0u) << "nothing attached";

  hook->attach(recorder("a"));
  hook->attach(recorder("a"));  // twice: called twice
  platform::Device::current().setMultitaskingSupported(false);
  moveTo(platform::ApplicationState::Active);
  moveTo(platform::ApplicationState::Inactive);
  advance(10);
  EXPECT_EQ(journal_->get(), (std::vector<std::string>{"a foreground", "a foreground"}));
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

TEST_F(QKMCSystemHookTest, DuringAPeriodicUploadTheEmergencyUploadDoesNothingAndACrashStillSaves) {
  auto& app = platform::Application::shared();
  const platform::ScopedRandomScript noABTest({7, 8, 9});  // no AB-test draw hits
  QKMCUploaderProtocol::setShared(nullptr);  // the start puts the uploader in place
  QKMCQK::setRequestAuthenticationInstance(qkmc_api_test::authWithKey(qkmc_wire_test::kAppKey));
  QKMCQK::initMiniQK();
  QKMCQK::commitLog(platform::Dict{{"EVENTID", "2001"}, {"PAGE", "Home"}});
  moveTo(platform::ApplicationState::Active);
  advance(QKMCTimeAndCountShouldUpload::kFirstDelaySeconds - 0.01);  // just before the first upload

  // The background pass starts, then the periodic upload stalls at the service.
  moveTo(platform::ApplicationState::Inactive);
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  service_.clearRequests();
  service_.script("POST", "/rest/sur",
                  {.body = "{\"success\":\"success\"}", .fault = localsvc::Fault::Stall, .times = 1});
  platform::Clock::advance(0.01);
  ASSERT_TRUE(service_.waitForRequests(1));
  platform::Clock::advance(QKMCSystemHook::kBackgroundStartDelaySeconds);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return savedCount() == 1; })) << "the cache was saved";

  // The emergency upload came back at once: the task ends after its hold
  // while the periodic upload still waits for its answer.
  double moved = 0;
  EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] {
    if (app.backgroundTaskCount() == 0) return true;
    if (moved < 60) {
      platform::Clock::advance(0.5);
      moved += 0.5;
    }
    return false;
  }));
  EXPECT_GE(moved, QKMCSystemHook::kBackgroundHoldSeconds);
  EXPECT_TRUE(QKMCUploader::getInstance()->isUploading());

  // A crash notice writes the cache file while the upload still runs.
  std::filesystem::remove(
      QKMCPersistentFile::createWithFile(kQKMCLogCacheFolder, kQKMCLogCacheFile, QKPersistentFile::miniTrackerFile())
          ->filePath());
  ASSERT_EQ(savedCount(), 0u);
  platform::Semaphore saved;
  platform::DispatchQueue::global().async([&] {
    QKMCQK::onCrashOccur();
    saved.signal();
  });
  ASSERT_TRUE(saved.wait(10));
  EXPECT_EQ(savedCount(), 1u);
  EXPECT_TRUE(QKMCUploader::getInstance()->isUploading());

  service_.releaseStalls();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  std::size_t posts = 0;
  for (const auto& request : service_.requests()) posts += request.path == "/rest/sur" ? 1 : 0;
  EXPECT_EQ(posts, 1u) << "only the periodic upload posted";
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 0u);
}

// Attaches another recorder when it comes to the foreground.
class Attacher : public QKMCLifeCycleProtocol {
 public:
  explicit Attacher(std::shared_ptr<QKMCLifeCycleProtocol> next) : next_(std::move(next)) {}
  void switchForeGround() override { QKMCSystemHook::getInstance()->attach(next_); }

 private:
  const std::shared_ptr<QKMCLifeCycleProtocol> next_;
};

TEST_F(QKMCSystemHookTest, AnObjectMayAttachFromItsStep) {
  QKMCSystemHook::getInstance()->attach(std::make_shared<Attacher>(recorder("late")));
  moveTo(platform::ApplicationState::Active);
  EXPECT_TRUE(journal_->get().empty()) << "the pass walks the list as it was";
  moveTo(platform::ApplicationState::Inactive);
  advance(QKMCSystemHook::kBackgroundStartDelaySeconds);
  EXPECT_EQ(journal_->get(), std::vector<std::string>{"late background"});
  advance(QKMCSystemHook::kBackgroundHoldSeconds);
}

}  // namespace
