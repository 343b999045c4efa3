// The background keep-alive on the virtual clock: the application moved
// between the foreground and the background, the backup manager a double,
// the audio session and players recorded.
#include "shell/QMAudioSessionManager.h"

#include <gtest/gtest.h>

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/foundation/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/ui_driver.h"
#include "session/test_support.h"

namespace {

using platform::Application;
using platform::ApplicationState;
using platform::AudioSession;

// Each test gets a fresh manager whose backup source reads backup_ at call time, so a test can
// change or null it after creation.
class QMAudioSessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Resources::registerFolder("shell");
    AudioSession::sharedInstance().reset();
    Application::shared().setApplicationState(ApplicationState::Active);
    ui_.settle();
    // Created only after the application is Active and settled, so no earlier background
    // notification reaches it.
    manager_ = QMAudioSessionManager::create([this] { return backup_; });
  }
  void TearDown() override {
    Application::shared().setApplicationState(ApplicationState::Active);
    ui_.settle();
    // Order matters. The app returns to Active first so the loop's flag is cleared, then the
    // manager is dropped. Advancing one wake interval lets a loop asleep on the virtual clock
    // wake, fail its weak lock and return before the audio session is reset.
    manager_.reset();
    // Let a loop still asleep wake up and see its manager gone.
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    ui_.advance(kQMKeepAliveWakeInterval);
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    AudioSession::sharedInstance().reset();
  }

  void moveTo(ApplicationState state) {
    Application::shared().setApplicationState(state);
    ui_.settle();
  }
  // Moves the clock by `seconds` in the loop's steps, letting each wake-up
  // run and its player start.
  void pass(double seconds) {
    // Steps of 5 s: pass(175) makes 35 wake-ups and pass(5) exactly one. Waiting for workers
    // before advancing lets the loop reach its sleep. Waiting after lets it post to the main
    // queue, whose player start settle then runs.
    for (double passed = 0; passed < seconds; passed += kQMKeepAliveWakeInterval) {
      ASSERT_TRUE(platform::waitUntilWorkersIdle());
      ui_.advance(kQMKeepAliveWakeInterval);
      ASSERT_TRUE(platform::waitUntilWorkersIdle());
      ui_.settle();
    }
  }
  // Counts every player started since the session's reset, not only the one the manager currently
  // holds.
  static std::size_t players() { return AudioSession::sharedInstance().startedPlayers().size(); }

  platform::TemporaryRoot root_;
  platform::LogCapture log_;
  platform::UiDriver ui_;
  session_test::Journal journal_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<session_test::RecordingBackupManager> backup_ =
      std::make_shared<session_test::RecordingBackupManager>(journal_);
  std::shared_ptr<QMAudioSessionManager> manager_;
};

TEST_F(QMAudioSessionManagerTest, TheSessionPlaysMixedThroughTheSpeakerAndLogsInterruptions) {
  auto& session = AudioSession::sharedInstance();
  EXPECT_EQ(session.category(), platform::kAudioSessionCategoryPlayback);
  EXPECT_EQ(session.categoryOverride(platform::fourCharCode("cspk")), 1);
  EXPECT_EQ(session.categoryOverride(platform::fourCharCode("cmix")), 1);
  EXPECT_EQ(manager_->bgtaskId(), platform::kBackgroundTaskInvalid);
  session.simulateInterruption(true);
  EXPECT_TRUE(log_.contains("audio session interupted"));
}

TEST_F(QMAudioSessionManagerTest, NothingToBackUpStartsNeitherATaskNorAPlayer) {
  // Two rounds: first the double reports no background need, then the source yields null. Both
  // must leave the task invalid and start no player, even after 175 s.
  for (auto* manager : {static_cast<QMPhotoBackupManager*>(backup_.get()), static_cast<QMPhotoBackupManager*>(nullptr)}) {
    SCOPED_TRACE(manager ? "nothing pending" : "no backup manager");
    if (!manager) backup_ = nullptr;
    moveTo(ApplicationState::Background);
    EXPECT_TRUE(manager_->inBackground());
    EXPECT_EQ(manager_->bgtaskId(), platform::kBackgroundTaskInvalid);
    pass(175);
    EXPECT_EQ(players(), 0u);
    moveTo(ApplicationState::Active);
    EXPECT_FALSE(manager_->inBackground());
  }
}

TEST_F(QMAudioSessionManagerTest, APendingBackupKeepsTheApplicationAliveUntilActive) {
  backup_->needsBackground = true;
  moveTo(ApplicationState::Background);
  // The double reports a pending backup, so entering the background must have begun a task.
  EXPECT_NE(manager_->bgtaskId(), platform::kBackgroundTaskInvalid);
  // 15 s remain 165 s after entering the background: not yet under them.
  pass(165);
  EXPECT_EQ(players(), 0u);
  // The wake at 170 s is the first with less than 15 s left, so exactly one player has started.
  pass(5);
  ASSERT_EQ(players(), 1u);
  auto first = manager_->player();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isPlaying());
  EXPECT_EQ(first->path(), *platform::Resources::pathForResource("mute", "mp3"));
  // A further one at each later wake-up, in place of the last.
  pass(5);
  EXPECT_EQ(players(), 2u);
  EXPECT_NE(manager_->player(), first);

  moveTo(ApplicationState::Active);
  EXPECT_EQ(manager_->bgtaskId(), platform::kBackgroundTaskInvalid);
  EXPECT_FALSE(manager_->inBackground());
  // Six further wake-ups pass after becoming active, enough for the loop to see the cleared flag.
  pass(30);
  EXPECT_EQ(players(), 2u) << "the loop ended at its next wake-up";
}

TEST_F(QMAudioSessionManagerTest, TheExpiryEndsTheTask) {
  backup_->needsBackground = true;
  moveTo(ApplicationState::Background);
  // 165 s plus the 15 s left makes 180 s, after which the virtual background time is used up. The
  // expiry handler then runs endBackgroundTask, which resets the id.
  pass(180);
  EXPECT_EQ(manager_->bgtaskId(), platform::kBackgroundTaskInvalid);
  moveTo(ApplicationState::Active);
}

}  // namespace
