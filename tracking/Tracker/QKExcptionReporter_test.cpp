/*
 * Checks the crash capture's event 1, the handler install switch, both debug alerts and the
 * exception report, using a recording sink, scripted components and a local HTTP service. SetUp
 * installs a RecordingSink as the shared sink and TearDown removes it, so each logException lands
 * in its vector instead of a tracker. The report test scripts one POST answer and blocks on a
 * promise until the reporter's callback fires on the global queue.
 */
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/MiniTracker/QKICrashHandler.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/core/main_loop.h"
#include "platform/core/optional_components.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/durations.h"
#include "platform/ui/ui_driver.h"
#include "testing/local_service.h"

using platform::ScriptedComponent;

namespace {

// Keeps each committed event's id, texts and arguments, and counts tracker stops; it accepts
// everything, so logException answers true while it is installed.
class RecordingSink : public QKCrashEventSink {
 public:
  struct Event {
    std::int32_t id;
    std::optional<std::string> arg1, arg2;
    platform::Dict args;
  };
  bool commitEvent(const std::string&, std::int32_t eventId, const std::optional<std::string>& arg1,
                   const std::optional<std::string>& arg2, const std::optional<std::string>&,
                   const std::optional<platform::Dict>& args, std::int64_t) override {
    events.push_back({eventId, arg1, arg2, args.value_or(platform::Dict{})});
    return true;
  }
  void onCrashOccur() override { ++stops; }
  std::vector<Event> events;
  int stops = 0;
};

class QKCrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { QKCrashEventSink::setShared(sink_); }
  void TearDown() override {
    QKCrashEventSink::setShared(nullptr);
    // Forgets components registered as optional classes, so hints set up by one test do not show
    // up in another test's stack text.
    platform::OptionalComponents::reset();
  }
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(QKCrashHandlerTest, ReasonCutAt200UnitsWithLineFeedsJoined) {
  // Each reason is logged on its own and its arg2 is checked. Exactly 200 units stays whole, and
  // 201 loses its last unit. In the last case, 199 units plus a character taking two UTF-16 units
  // would reach 201, so the cut drops that character whole.
  struct Case {
    std::string reason, expected;
  } cases[] = {
      {std::string(200, 'r'), std::string(200, 'r')},
      {std::string(201, 'r'), std::string(200, 'r')},
      {"first\nsecond", "first+__second"},
      {std::string(199, 'r') + "\xF0\x9F\x98\x80", std::string(199, 'r')},  // a pair is not split
  };
  for (const Case& c : cases) {
    sink_->events.clear();
    EXPECT_TRUE(QKCrashHandler::logException(c.reason, "frame"));
    ASSERT_EQ(sink_->events.size(), 1u);
    EXPECT_EQ(sink_->events[0].id, 1);
    EXPECT_EQ(sink_->events[0].arg2, c.expected);
  }
  // Each of the four logException calls uses the default stopTracker, so the sink sees one stop
  // per case.
  EXPECT_EQ(sink_->stops, 4);
}

TEST_F(QKCrashHandlerTest, StackTextCarriesHintsAndArg1IsTheMD5OfTheReplacedText) {
  QKCrashHandler::logException("r", "0 main\n1 start");
  const std::string stack = sink_->events.at(0).args.at("StackTrace").text();
  // The line feed becomes "+__" and the application path hint follows; no input-method hints
  // appear while neither optional class is registered.
  EXPECT_TRUE(stack.starts_with("0 main+__1 start,appPathKey=/")) << stack;
  EXPECT_NE(stack.find(",binaryImages="), std::string::npos);
  EXPECT_EQ(stack.find("sogouInputinfo"), std::string::npos);
  EXPECT_EQ(stack.find("baiduInputInfo"), std::string::npos);
  // arg1 is the digest of the text after replacement, exactly as stored under StackTrace.
  EXPECT_EQ(sink_->events[0].arg1, QKICrashHandler::MD5ForNSString(stack));

  // Scripted components answer the operations the stack text asks of each registered class; the
  // core version's trailing line feed shows as "+__" before the build info.
  auto sogou = std::make_shared<ScriptedComponent>();
  sogou->answer("getCoreVersion", "core 7\n").answer("getBuildInfo", "b42");
  auto sogouType = std::make_shared<ScriptedComponent>();
  sogouType->answer("sharedInputManager", platform::componentValue(sogou));
  auto baidu = std::make_shared<ScriptedComponent>();
  baidu->answer("dateVersion", "2026.1").answer("readSettings", platform::Value());
  auto baiduType = std::make_shared<ScriptedComponent>();
  baiduType->answer("new", platform::componentValue(baidu));
  platform::OptionalComponents::registerClass("SGInputManager", sogouType);
  platform::OptionalComponents::registerClass("BI_ExSettings", baiduType);
  EXPECT_TRUE(QKICrashHandler::stackText("s").starts_with("s,sogouInputinfo=core 7+__b42,baiduInputInfo=2026.1,appPathKey="));
  ASSERT_EQ(baidu->calls().size(), 2u);
  EXPECT_EQ(baidu->calls()[0].operation, "readSettings");
}

TEST_F(QKCrashHandlerTest, EnableInstallsOnceAndDisableWhenOffDoesNothing) {
  QKCrashHandler::enableCrashHandler(false);  // an engine started by another test may have installed them
  QKCrashHandler::enableCrashHandler(false);
  EXPECT_FALSE(QKCrashHandler::isInstalled());
  QKCrashHandler::enableCrashHandler(true);
  QKCrashHandler::enableCrashHandler(true);
  EXPECT_TRUE(QKCrashHandler::isInstalled());
  QKCrashHandler::enableCrashHandler(false);
  EXPECT_FALSE(QKCrashHandler::isInstalled());
}

// The debug alert of either capture: off, nothing is shown; on, the alert
// stands with its texts while the main loop turns, until its button.
TEST(QKCrashDebugAlertTest, EitherCapturesAlertShowsTheTextUntilItsButton) {
  const std::pair<const char*, std::shared_ptr<QKCrashDebugAlert>> captures[] = {
      {"mini tracker", QKICrashHandler::shareInstance()},
      {"usage tracker", QKCrashHandler::shareInstance()},
  };
  // The two trackers keep separate shared instances, so each one's debug switch is exercised on
  // its own.
  EXPECT_NE(captures[0].second, captures[1].second);
  for (const auto& [name, alert] : captures) {
    SCOPED_TRACE(name);
    platform::UiDriver driver;
    EXPECT_FALSE(alert->isDebug());
    alert->crashHandle("0 main\n1 start");
    alert->crashHandleOnMainThread("0 main");
    // With the debug switch off, neither call shows an alert.
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());

    alert->setIsDebug(true);
    std::vector<std::string> seen;
    // Runs while the alert's main loop turns: it records the one visible alert's texts and button
    // count, then taps its button so the call below can return.
    platform::MainLoop::shared().post([&seen] {
      const auto shown = platform::AlertView::visibleAlerts();
      if (shown.size() != 1) return;
      seen = {shown[0]->title(), shown[0]->message(), shown[0]->buttonTitleAtIndex(0),
              std::to_string(shown[0]->numberOfButtons())};
      shown[0]->tapButtonAtIndex(0);
    });
    alert->crashHandleOnMainThread("0 main\n1 start");  // on the main thread: at once
    EXPECT_EQ(seen, (std::vector<std::string>{"Crash 日志", "0 main\n1 start", "确定", "1"}));
    EXPECT_TRUE(alert->finishPump());
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
    // Lets the dismissal animation run out, so the next capture starts with no alert on screen.
    driver.advance(platform::kAlertAnimationDuration);
    alert->setIsDebug(false);
  }
}

TEST(QKExcptionReporterTest, ReportPostsCodeAndDetailToTheSignedAddress) {
  localsvc::LocalService service;
  ASSERT_TRUE(service.start());
  service.script("POST", "/rest/er", {.status = 200, .body = "{\"success\":\"success\"}"});
  QKExcptionReporter reporter;
  // Sends one report and waits for its callback, which runs on the global queue, then returns what
  // that callback received.
  const auto send = [&](std::optional<std::string> code) {
    std::promise<std::optional<std::string>> answered;
    reporter.report(code, "stack & more", [&](std::optional<std::string> answer) { answered.set_value(answer); });
    return answered.get_future().get();
  };
  EXPECT_EQ(send("E1"), std::nullopt);  // no address yet
  QKExcptionReporter::setSignedUrlSource([&] { return service.baseURL() + "/rest/er?ak=21646297&s=x"; });
  EXPECT_EQ(send(std::nullopt), std::nullopt);
  EXPECT_EQ(send("E 1&2"), "{\"success\":\"success\"}");
  const auto requests = service.requests();
  // Only the third report reached the service, so the first two made no request at all.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/rest/er");
  // The code's space and "&" come back intact, so the encoding keeps them inside the code value.
  EXPECT_EQ(requests[0].queryValue("code"), "E 1&2");
  EXPECT_EQ(requests[0].queryValue("ak"), "21646297");
  EXPECT_EQ(requests[0].formValue("detail"), "stack & more");
  QKExcptionReporter::setSignedUrlSource(nullptr);
}

}  // namespace
