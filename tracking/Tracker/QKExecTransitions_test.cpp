// Foreground and background end to end: the usage tracker started through
// its public interface against the local usage-tracking service, the
// application object's state moved on the virtual clock (both trackers hear
// its notifications), and the events as the service took them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/device.h"
#include "platform/ui/application.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCSystemHook.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/screen_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::ApplicationState;
using platform::Dict;
using qktest::SentLine;

// A plain screen, pushed to make the current pages leave after the return to the foreground.
class DetailViewController : public platform::ViewController {};

// "<event> <page> <arg1>" of each line, sorted (the service's order is not
// the order of the events).
std::vector<std::string> shownPages(const std::vector<SentLine>& lines) {
  std::vector<std::string> out;
  // The expectations show an empty arg1 as "-", as in "1009 Page_Files -".
  for (const SentLine& l : lines) out.push_back(l.eventId + " " + l.page + " " + l.arg1);
  std::sort(out.begin(), out.end());
  return out;
}

// Returns the first line matching both the event id and the page, or null when none matches;
// callers ASSERT on it before dereferencing.
const SentLine* find(const std::vector<SentLine>& lines, const std::string& eventId, const std::string& page) {
  for (const SentLine& l : lines)
    if (l.eventId == eventId && l.page == page) return &l;
  return nullptr;
}

class QKExecTransitionsTest : public qktest::ScreenFixture {
 protected:
  // Each test begins in the foreground with the start's lines already discarded.
  void SetUp() override {
    ScreenFixture::SetUp();
    start();
    fresh();  // the start's own lines (its 1009 on "Page_QKInit")
    moveTo(ApplicationState::Active);
  }
  void TearDown() override {
    // Restored because the background task test turns multitasking off on the shared device.
    platform::Device::current().setMultitaskingSupported(true);
    QKLogger::setDebug(false);
    QKMCLogger::setDebug(false);
    ScreenFixture::TearDown();
  }
  // Settling the UI and then the workers lets the notifications and the queued background work
  // finish before the test asserts.
  void moveTo(ApplicationState state) {
    platform::Application::shared().setApplicationState(state);
    ui->settle();
    settle();
  }
  std::shared_ptr<QKSession> session() const { return runtime()->mSession(); }
  // Keeps only app switches (1009, 1010) and page enters and leaves (2001, 2005).
  std::vector<SentLine> transitions() { return fresh({"1009", "1010", "2001", "2005"}); }
};

TEST_F(QKExecTransitionsTest, TheBackgroundClosesEveryOpenPageAndTheForegroundOpensThemAgain) {
  // Since the tracker was never in the background, the guard in preEnterForeground commits no
  // 1009.
  EXPECT_THAT(fresh({"1009"}), IsEmpty()) << "becoming active while not in the background does nothing";
  QK::pageEnter("Files", Dict{{"k", "v"}});
  settle();
  // Two seconds of foreground make the 1010 duration and the first 2005 duration 2000 ms.
  ui->advance(2);
  // Taken before the switch; moving to the background takes no virtual time, so this equals the
  // 1010's arg1.
  const std::int64_t foreground = QKUtils::millseconds() - session()->mSwitchForeGroundTime();

  moveTo(ApplicationState::Background);
  // The proxy wrote the cached item back after the leave.
  EXPECT_TRUE(exec()->pageItem("Page_Files")) << "the items stay";
  EXPECT_EQ(exec()->easyTracePageCount(), 2u) << "the navigation controller is a page beside its root";
  EXPECT_TRUE(runtime()->mVariables()->mIsRunningBackground());
  // A repeated will-resign-active commits nothing more.
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillResignActiveNotification);
  settle();

  moveTo(ApplicationState::Active);
  const std::int64_t returned = QKUtils::millseconds();
  EXPECT_FALSE(runtime()->mVariables()->mIsRunningBackground());
  // The runtime's switch to the foreground stamped the session with the moment of return.
  EXPECT_EQ(session()->mSwitchForeGroundTime(), returned);
  // What the background held reaches the service once back.
  auto lines = transitions();
  EXPECT_THAT(shownPages(lines), ElementsAre("1009 Page_Files -", "1010 Page_Files " + std::to_string(foreground),
                                        "2001 HomeView -", "2001 Navigation -", "2005 Page_Files -"));
  ASSERT_TRUE(find(lines, "2005", "Page_Files"));
  // The leave sent on going to the background counts the two seconds advanced above.
  EXPECT_EQ(find(lines, "2005", "Page_Files")->arg3, "2000");

  // The pages entered again name the background as where the user came from.
  ui->advance(3);
  const std::int64_t left = QKUtils::millseconds();
  QK::pageLeave("Files", std::nullopt);
  push(std::make_shared<DetailViewController>());
  lines = transitions();
  const SentLine* files = find(lines, "2005", "Page_Files");
  ASSERT_TRUE(files);
  EXPECT_EQ(files->arg1, "Page_Background");
  EXPECT_EQ(files->arg("k"), "v") << "the enter's arguments are kept";
  // Three seconds after the return: the duration counts from the re-enter, not from the first
  // enter.
  EXPECT_EQ(files->arg3, std::to_string(left - returned));
  const SentLine* home = find(lines, "2001", "HomeView");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->arg1, "HomeView");
  EXPECT_EQ(home->arg("_spm"), QKHashUtils::QKStrHash("HomeView") + "-0-0");

  // The next 1010 counts from the return.
  const std::int64_t since = QKUtils::millseconds() - returned;
  moveTo(ApplicationState::Background);
  moveTo(ApplicationState::Active);
  lines = transitions();
  ASSERT_TRUE(find(lines, "1010", "Page_Files"));
  EXPECT_EQ(find(lines, "1010", "Page_Files")->arg1, std::to_string(since));
}

// With no current page, both switch events fall back to "Page_QK".
TEST_F(QKExecTransitionsTest, WithoutAManualPageTheSwitchesArePage_QK) {
  // Counted from the start: the fixture's uploads moved the clock since.
  const std::int64_t foreground = QKUtils::millseconds() - session()->mSwitchForeGroundTime();
  EXPECT_GT(foreground, 0);
  moveTo(ApplicationState::Background);
  moveTo(ApplicationState::Active);
  EXPECT_THAT(shownPages(fresh({"1009", "1010"})),
              ElementsAre("1009 Page_QK -", "1010 Page_QK " + std::to_string(foreground)));
}

// Two background tasks are held at once, one per tracker. The usage tracker's ends exactly at
// kBackgroundUploadHoldSeconds (0.01 s before, both are still open), and the mini tracker's ends
// after its own hold.
TEST_F(QKExecTransitionsTest, TheUploadHoldsABackgroundTaskForThreeSecondsBesideTheMiniTrackers) {
  auto& app = platform::Application::shared();
  app.setApplicationState(ApplicationState::Background);
  ui->settle();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(app.backgroundTaskCount(), 2u) << "the usage tracker's and the mini tracker's";
  ui->advance(QKExec::kBackgroundUploadHoldSeconds - 0.01);
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(app.backgroundTaskCount(), 2u);
  ui->advance(0.01);
  // The task ends on a worker after its sleep, so the test polls the main loop, with 10 as the
  // limit, instead of checking at once.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return app.backgroundTaskCount() == 1u; }, 10));
  ui->advance(QKMCSystemHook::kBackgroundHoldSeconds);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return app.backgroundTaskCount() == 0u; }, 10));

  // Without multitasking: no task.
  moveTo(ApplicationState::Active);
  // With multitasking off, enterBackground returns before beginning a task, but preEnterBackground
  // still commits the 1010.
  platform::Device::current().setMultitaskingSupported(false);
  moveTo(ApplicationState::Background);
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
  moveTo(ApplicationState::Active);
  EXPECT_THAT(shownPages(fresh({"1010"})), ::testing::Contains(::testing::StartsWith("1010 Page_QK "))) << "still reported";
}

TEST_F(QKExecTransitionsTest, BothTrackersHearTheSameNotifications) {
  // Records each lifecycle call the mini tracker hook makes, in order.
  class Order : public QKMCLifeCycleProtocol {
   public:
    explicit Order(std::vector<std::string>* steps) : steps_(steps) {}
    void switchForeGround() override { steps_->push_back("mini foreground"); }
    void switchBackGround() override { steps_->push_back("mini background"); }

   private:
    std::vector<std::string>* steps_;
  };
  std::vector<std::string> steps;
  QKMCSystemHook::getInstance()->attach(std::make_shared<Order>(&steps));
  fresh();
  moveTo(ApplicationState::Background);
  // The mini tracker reacts to the background only after its start delay, so the clock is advanced
  // before checking.
  ui->advance(QKMCSystemHook::kBackgroundStartDelaySeconds);
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_THAT(steps, ElementsAre("mini background"));
  EXPECT_TRUE(runtime()->mVariables()->mIsRunningBackground()) << "the usage tracker heard the same resign";
  moveTo(ApplicationState::Active);
  EXPECT_THAT(steps, ElementsAre("mini background", "mini foreground"));
  EXPECT_FALSE(runtime()->mVariables()->mIsRunningBackground());
  EXPECT_THAT(shownPages(fresh({"1009", "1010"})), ElementsAre("1009 Page_QK -", ::testing::StartsWith("1010 Page_QK ")));
}

}  // namespace
