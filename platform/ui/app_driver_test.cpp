/*
 * Exercises AppDriver on a 320×480 phone screen with the real clock. The tests cover waiting for a
 * delayed post and timing out, a pan's samples spaced in real time, a long press's hold, typing
 * into a tapped field, the dump listing windows before alerts, and answering an alert. The
 * fixture's UiDriver builds the model and key window; each test then makes its AppDriver over
 * them. Time checks use steady_clock lower bounds only, with small slack for clock grain.
 */
#include "platform/ui/app_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"

using namespace platform;
using ::testing::HasSubstr;

namespace {

// A small screen with its key window, as a launched application has them,
// and the real clock. The tests' driver only makes and clears the model
// around the test; the driver under test makes and resets nothing.
class AppDriverTest : public ::testing::Test {
 protected:
  // model_ is constructed before this body runs, and a UiDriver alone leaves the clock virtual
  // (see the clock test below). The switch here must come before any AppDriver is made, or its
  // constructor throws.
  AppDriverTest() { Clock::useRealTime(); }

  Window& window() { return model_.window(); }

  UiDriver model_{ScreenProfile::phone320x480};
};

// Converts a steady_clock duration to seconds as a double.
double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

TEST_F(AppDriverTest, ItWaitsForADelayedPostAndNamesWhatItWaitedForWhenTheLimitPasses) {
  auto label = std::make_shared<Label>(Rect::make(20, 40, 200, 30));
  label->setText("loading");
  window().addSubview(label);
  AppDriver app;
  const auto start = std::chrono::steady_clock::now();
  // The post lands after 0.05 s of real time; the wait below allows up to 5 s.
  MainLoop::shared().postAfter(0.05, [label] { label->setText("ready"); });
  app.waitFor("the label's answer", [&] { return label->text() == "ready"; }, 5);
  // Not at once: the post comes after its delay of real time (the clocks' grain aside).
  EXPECT_GE(seconds(std::chrono::steady_clock::now() - start), 0.04);
  EXPECT_THAT(app.dump(), HasSubstr("Label text=\"ready\" {{20, 40}, {200, 30}}"));
  EXPECT_EQ(app.withText("ready"), std::vector<View*>{label.get()});

  try {
    // Nothing ever sets "again", so this wait can only end by passing its 0.05 s limit.
    app.waitFor("the second answer", [&] { return label->text() == "again"; }, 0.05);
    FAIL() << "the wait did not end at its limit";
  } catch (const AppDriverTimeout& timeout) {
    // The message shape follows AppDriverTimeout's constructor: "no " + awaited + " within " +
    // limit + " s".
    EXPECT_STREQ(timeout.what(), "no the second answer within 0.05 s");
    EXPECT_EQ(timeout.awaited(), "the second answer");
    // The timeout's screen is the dump at failure, which still shows the text set by the first
    // post.
    EXPECT_THAT(timeout.screen(), HasSubstr("Label text=\"ready\""));
  }
}

TEST_F(AppDriverTest, APansSamplesComeTheirDtApartInRealTime) {
  auto area = std::make_shared<View>(Rect::make(0, 0, 320, 480));
  window().addSubview(area);
  std::vector<std::pair<GestureRecognizerState, std::chrono::steady_clock::time_point>> heard;
  Point translation, velocity;
  auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
    heard.emplace_back(r.state(), std::chrono::steady_clock::now());
    auto& p = static_cast<PanGestureRecognizer&>(r);
    translation = p.translationInView(area.get());
    velocity = p.velocityInView(area.get());
  });
  area->addGestureRecognizer(pan);
  AppDriver app;
  const auto start = std::chrono::steady_clock::now();
  // Three moves 0.02 s apart, starting at {10, 240}, so the pan lasts at least 0.06 s.
  app.pan(*area, {{{20, 0}, 0.02}, {{60, 0}, 0.02}, {{100, 0}, 0.02}}, Point{10, 240});
  EXPECT_GE(seconds(std::chrono::steady_clock::now() - start), 0.06);
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard.front().first, GestureRecognizerState::Began);
  EXPECT_EQ(heard.back().first, GestureRecognizerState::Ended);
  // The translation equals the last offset, because the offsets are not added up.
  EXPECT_EQ(translation, (Point{100, 0}));
  // The last step moved 40 points in at least 0.02 s of real time.
  EXPECT_GT(velocity.x, 0);
  // 40 / 0.02 is 2000 points per second; the tiny epsilon absorbs floating-point rounding.
  EXPECT_LE(velocity.x, 40 / 0.02 + 1e-9);
}

TEST_F(AppDriverTest, ALongPressHoldsTheFingerForItsTimeAndBeginsTheRecogniser) {
  auto area = std::make_shared<View>(Rect::make(0, 0, 320, 480));
  window().addSubview(area);
  std::vector<GestureRecognizerState> heard;
  area->addGestureRecognizer(
      std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& r) { heard.push_back(r.state()); }));
  AppDriver app;
  const auto start = std::chrono::steady_clock::now();
  app.longPress(*area);
  // The 0.01 s slack allows for the grain of the clocks.
  EXPECT_GE(seconds(std::chrono::steady_clock::now() - start), kLongPressMinimumDuration - 0.01);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), GestureRecognizerState::Began);
  EXPECT_EQ(heard.back(), GestureRecognizerState::Ended);
}

TEST_F(AppDriverTest, ItTypesIntoTheFirstResponderAndDumpsTheAlertsAfterTheWindows) {
  auto field = std::make_shared<TextField>(Rect::make(20, 100, 200, 31));
  window().addSubview(field);
  AppDriver app;
  app.tap(*field);
  app.type("demo");
  EXPECT_EQ(field->text(), "demo");
  // Secure entry is turned on after typing, so the dump masks each of the four characters of
  // "demo".
  field->setSecureTextEntry(true);
  EXPECT_THAT(app.dump(), HasSubstr("TextField text=\"••••\""));

  // The alert exists only after show(); settle lets it reach the modal registry before the dump.
  auto alert = AlertView::create("登录错误", "密码错误", {}, std::string("确定"));
  alert->show();
  app.settle();
  const std::string dump = app.dump();
  // The key window's line must come before the registry's "alerts:" line.
  EXPECT_LT(dump.find("Window {{0, 0}, {320, 480}}"), dump.find("alerts: alert"));
  EXPECT_THAT(dump, HasSubstr("登录错误"));
  // A title that matches no button throws instead of tapping.
  EXPECT_THROW(app.tapAlertButton("取消"), UiDriverError);
  app.tapAlertButton("确定");
  // Tapping the button dismisses the alert, and the dismissal may take loop time, so the test
  // waits for the registry to empty.
  app.waitFor("the alert's dismissal", [] { return AlertView::visibleAlerts().empty(); }, 5);
}

// A UiDriver on its own leaves the clock virtual, so constructing an AppDriver must throw.
TEST(AppDriverClockTest, ItRefusesAVirtualClock) {
  UiDriver model;
  EXPECT_THROW(AppDriver(), UiDriverError);
}
