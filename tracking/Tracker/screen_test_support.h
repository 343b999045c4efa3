// Test fixture of the usage tracker watching screens end to end: the
// started tracker of start_test_support.h (the local usage-tracking service,
// virtual time) and the headless UI model (platform::UiDriver) with the
// automatic tracing's hooks installed by the tracker's start and forgotten
// after each test.
// `start` answers the trace configuration "B01N10" with the JSON given,
// starts the tracker, waits until its event dispatch is open and shows a
// navigation controller whose root is a `HomeViewController`; `push` and
// `pop` move it without animation and settle the UI.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "tracking/Tracker/QKExec.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKTraceConfig.h"
#include "tracking/Tracker/QKTrackHook.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/start_test_support.h"

namespace qktest {

class HomeViewController : public platform::ViewController {};

class ScreenFixture : public StartFixture {
 protected:
  void SetUp() override {
    ui.emplace();  // the UI model first: the fixture then sets its own clock
    StartFixture::SetUp();
    QKEasyTraceHookRegister::clearProcessCache();
  }
  void TearDown() override {
    nav.reset();
    home.reset();
    StartFixture::TearDown();
    ui.reset();
    QKEasyTraceHookRegister::clearProcessCache();
  }

  void start(const std::string& traceConfiguration = "[]") {
    service_.script("POST", "/rest/tgc",
                    {.body = R"({"success":"success","data":{"B01N10":{"content":)" + traceConfiguration +
                             R"(,"t":1765000000000}}})"});
    ASSERT_TRUE(startTracker());
    if (traceConfiguration == R"("disable")") {
      // A disabling answer leaves the dispatch closed: it is opened here once
      // the switch is off, to show that the executor records nothing.
      ASSERT_TRUE(platform::MainLoop::shared().runUntil(
          [&] { return runtime()->mVariables()->mTraceConfigCache()->mIsDisableTraceConfig(); }, 10));
      QK::getExecProxy()->turnOnExecDispatch();
    }
    ASSERT_TRUE(dispatching());
    home = std::make_shared<HomeViewController>();
    nav = std::make_shared<platform::NavigationController>(home);
    ui->window().setRootViewController(nav);
    ui->settle();
    settle();
  }
  std::shared_ptr<QKRuntime> runtime() const { return QK::engine()->mRuntime(); }
  std::shared_ptr<QKExec> exec() const { return QK::getExecProxy()->mExec(); }
  void push(const std::shared_ptr<platform::ViewController>& controller) {
    nav->pushViewController(controller, false);
    ui->settle();
  }
  void pop() {
    nav->popViewControllerAnimated(false);
    ui->settle();
  }

  std::optional<platform::UiDriver> ui;
  std::shared_ptr<HomeViewController> home;
  std::shared_ptr<platform::NavigationController> nav;
};

}  // namespace qktest
