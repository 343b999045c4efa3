/*
 * Tests of the alert model, driven through a UiDriver on its virtual clock: how buttons are
 * numbered, the order in which the delegate and the handlers hear a showing, a tap, a program
 * dismissal and a cancellation, the registry of alerts on screen, and the text-field styles with
 * their first-other-button rule. Each test makes its own UiDriver before it touches an alert. Two
 * recording delegates turn each call they hear into a string, so that a whole sequence is checked
 * with one expectation. Time-dependent steps are reached with `advance`, and focus or keyboard
 * effects with `settle`.
 */
#include "platform/ui/alert_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/keyboard.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

// Hears only clicks and did-dismissals. Each click line also records whether the alert was still
// on screen, which shows that the click is heard before the alert leaves.
class AlertRecorder : public AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView& alert, long index) override {
    heard.push_back("clicked " + std::to_string(index) + " visible=" + (alert.isVisible() ? "yes" : "no"));
  }
  void alertViewDidDismissWithButtonIndex(AlertView&, long index) override {
    heard.push_back("dismissed " + std::to_string(index));
  }
  std::vector<std::string> heard;
};

// In each case `second` is the title at index 1, or "" when there is no button 1. With a cancel
// button and {"a", "b"}, the cancel button is 0, "a" is 1 and "b" is 2, giving count 3 and first
// other 1. With no cancel button, the single other button moves down to 0 and index 1 answers "".
TEST(AlertView, ButtonsAreNumberedCancelFirst) {
  UiDriver driver;
  struct Case {
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    long count, cancelIndex, firstOther;
    std::string second;
  };
  const Case cases[] = {
      {"知道了", {"马上升级"}, 2, 0, 1, "马上升级"},
      {std::nullopt, {"确定"}, 1, -1, 0, ""},
      {"取消", {}, 1, 0, -1, ""},
      {"取消", {"a", "b"}, 3, 0, 1, "a"},
      {std::nullopt, {}, 0, -1, -1, ""},
  };
  for (const auto& c : cases) {
    // The empty braces give a delegate that was never set, so nobody hears the alert.
    auto alert = AlertView::create("t", "m", {}, c.cancel, c.others);
    EXPECT_EQ(alert->numberOfButtons(), c.count);
    EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
    EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), c.second);
    // Index -1 is never a button, whatever the case, and answers an empty title.
    EXPECT_EQ(alert->buttonTitleAtIndex(-1), "");
  }
}

// The alert is made inside a scope so that the test's own pointer is dropped; from then on only
// the modal registry keeps it alive.
TEST(AlertView, TapTellsTheDelegateThenDismissesAfterTheAnimation) {
  UiDriver driver;
  auto delegate = std::make_shared<AlertRecorder>();
  std::vector<std::string> handlers;
  {
    auto alert = AlertView::create("检测到新版本", "message", delegate, std::string("知道了"), {"马上升级"});
    alert->setClickedHandler([&](AlertView&, long i) { handlers.push_back("clicked " + std::to_string(i)); });
    alert->setDismissHandler([&](AlertView&, long i) { handlers.push_back("dismissed " + std::to_string(i)); });
    alert->show();
    // A second show while the alert stands does nothing; the registry size of 1 below proves it.
    alert->show();  // once on screen
  }                 // the screen keeps the alert
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  auto alert = AlertView::visibleAlerts().front();
  EXPECT_EQ(alert->title(), "检测到新版本");
  // A cancel button plus one other button gives indices 0 and 1, so 2 is no button and the tap
  // answers false without a step.
  EXPECT_FALSE(alert->tapButtonAtIndex(2));  // no such button

  EXPECT_TRUE(alert->tapButtonAtIndex(1));
  // "visible=yes" shows the delegate hears the click while the alert is still on screen; the next
  // line shows the alert has left the registry once the tap returns.
  EXPECT_EQ(delegate->heard, std::vector<std::string>{"clicked 1 visible=yes"});
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  // Once off screen, even the cancel button's index answers false.
  EXPECT_FALSE(alert->tapButtonAtIndex(0));  // gone from the screen
  // Half the animation duration is not enough: did-dismiss comes only after the whole
  // kAlertAnimationDuration.
  driver.advance(kAlertAnimationDuration / 2);
  EXPECT_EQ(delegate->heard.size(), 1u);
  driver.advance(kAlertAnimationDuration / 2);
  EXPECT_EQ(delegate->heard, (std::vector<std::string>{"clicked 1 visible=yes", "dismissed 1"}));
  // The handlers run in the same order as the delegate: clicked at the tap, dismissed after the
  // animation.
  EXPECT_EQ(handlers, (std::vector<std::string>{"clicked 1", "dismissed 1"}));
}

TEST(AlertView, ProgramDismissalSkipsTheClickAndAGoneDelegateHearsNothing) {
  UiDriver driver;
  auto delegate = std::make_shared<AlertRecorder>();
  auto first = AlertView::create("first", "", delegate, std::string("OK"));
  auto second = AlertView::create("second", "", delegate, std::string("OK"));
  first->show();
  second->show();
  // The registry lists alerts in the order shown, with the last shown at the end (in front).
  EXPECT_EQ(AlertView::visibleAlerts(), (std::vector<std::shared_ptr<AlertView>>{first, second}));

  // A program dismissal has no clicked step, so the delegate hears only "dismissed 0".
  first->dismissWithClickedButtonIndex(0);
  driver.advance(kAlertAnimationDuration);
  EXPECT_EQ(delegate->heard, std::vector<std::string>{"dismissed 0"});

  // The alert holds the delegate weakly, so once the test's pointer is reset the tap still
  // succeeds and the alert still leaves, but no one hears it.
  delegate.reset();
  EXPECT_TRUE(second->tapButtonAtIndex(0));
  driver.advance(kAlertAnimationDuration);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// An alert shown under an earlier driver and then dropped must not appear under a new driver.
TEST(AlertView, ADriverStartsWithNoAlertOnScreen) {
  {
    UiDriver driver;
    AlertView::create("left over", "", {}, std::string("OK"))->show();
  }
  UiDriver driver;
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Hears every step of an alert, in order.
class StepsDelegate : public AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView&, long i) override { heard.push_back("clicked " + std::to_string(i)); }
  void alertViewCancel(AlertView&) override { heard.emplace_back("cancel"); }
  void willPresentAlertView(AlertView&) override { heard.emplace_back("will-present"); }
  void didPresentAlertView(AlertView&) override { heard.emplace_back("did-present"); }
  void alertViewWillDismissWithButtonIndex(AlertView& alert, long i) override {
    heard.push_back("will-dismiss " + std::to_string(i) + (alert.isVisible() ? " visible" : " gone"));
  }
  void alertViewDidDismissWithButtonIndex(AlertView&, long i) override {
    heard.push_back("did-dismiss " + std::to_string(i));
  }
  // Counts every time the rule is asked. The button is enabled when there is no field, or when the
  // first field holds something other than spaces.
  bool alertViewShouldEnableFirstOtherButton(AlertView& alert) override {
    ++asked;
    TextField* field = alert.textFieldAtIndex(0);
    return !field || !trim(field->text()).empty();
  }
  // Strips only spaces. For " a " the first and last non-space are both at 1, so substr(1, 1) is
  // "a"; an all-space string hits npos and answers "".
  static std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
  }
  std::vector<std::string> heard;
  int asked = 0;
};

using Steps = std::vector<std::string>;

// `addButtonWithTitle` answers the number of buttons before the add. With no further buttons, the
// added one becomes the first other button, so `firstOtherButtonIndex` moves from -1 to 1 (with a
// cancel button) or to 0 (without one).
TEST(AlertView, AnAddedButtonGoesLastAndAnswersItsIndex) {
  UiDriver driver;
  struct Case {
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    long added, cancelIndex, firstOther;
  };
  const Case cases[] = {
      {"取消", {"确定"}, 2, 0, 1},
      {std::nullopt, {"确定"}, 1, -1, 0},
      {"取消", {}, 1, 0, 1},
      {std::nullopt, {}, 0, -1, 0},
  };
  for (const auto& c : cases) {
    auto alert = AlertView::create("t", "m", {}, c.cancel, c.others);
    EXPECT_EQ(alert->addButtonWithTitle("更多"), c.added);
    EXPECT_EQ(alert->buttonTitleAtIndex(c.added), "更多");
    EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
    EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
  }
}

TEST(AlertView, StepsOfAShowingATapADismissalAndACancellation) {
  UiDriver driver;
  auto delegate = std::make_shared<StepsDelegate>();
  auto alert = AlertView::create("t", "m", delegate, std::string("取消"), {"确定"});
  alert->show();
  EXPECT_EQ(delegate->heard, Steps{"will-present"});
  driver.advance(kAlertAnimationDuration);
  EXPECT_EQ(delegate->heard, (Steps{"will-present", "did-present"}));

  delegate->heard.clear();
  // A tap by title; "确定" is index 1, after the cancel button.
  driver.alert().tap("确定");
  // "visible" shows will-dismiss comes while the alert is still on screen; the next line shows it
  // is gone once the tap returns.
  EXPECT_EQ(delegate->heard, (Steps{"clicked 1", "will-dismiss 1 visible"}));
  EXPECT_FALSE(alert->isVisible());
  driver.advance(kAlertAnimationDuration);
  EXPECT_EQ(delegate->heard, (Steps{"clicked 1", "will-dismiss 1 visible", "did-dismiss 1"}));

  // The program closes it: no clicked step.
  delegate->heard.clear();
  alert->show();
  alert->dismissWithClickedButtonIndex(0);
  driver.advance(kAlertAnimationDuration);
  // Dismissed in the same turn it was shown, the alert never reports did-present, even after the
  // animation duration passes.
  EXPECT_EQ(delegate->heard, (Steps{"will-present", "will-dismiss 0 visible", "did-dismiss 0"}));

  // The system cancels it: the delegate hears only the cancellation; the
  // block form answers the cancel index.
  delegate->heard.clear();
  std::vector<long> answered;
  alert->setClickedHandler([&](AlertView&, long i) { answered.push_back(i); });
  alert->show();
  // Cleared again after the show so that its will-present is not counted against the cancellation.
  delegate->heard.clear();
  alert->cancel();
  driver.advance(kAlertAnimationDuration);
  EXPECT_EQ(delegate->heard, Steps{"cancel"});
  // The clicked handler hears the cancel index, 0, although the delegate heard no click.
  EXPECT_EQ(answered, std::vector<long>{0});
  EXPECT_FALSE(alert->isVisible());
}

TEST(AlertView, ASecondAlertGoesInFrontAndTheFirstComesBackWhenItGoes) {
  UiDriver driver;
  auto first = AlertView::create("first", "", {}, std::string("OK"));
  auto second = AlertView::create("second", "", {}, std::string("OK"));
  // With no alert on screen, the driver's `alert()` throws rather than answering nothing.
  EXPECT_THROW(driver.alert(), UiDriverError);
  first->show();
  second->show();
  // Showing an alert that is already on screen does not bring it to the front.
  first->show();  // already there: stays behind
  EXPECT_EQ(driver.alert().title(), "second");
  EXPECT_EQ(AlertView::visibleAlerts(), (std::vector<std::shared_ptr<AlertView>>{first, second}));
  // Tapping the front alert's only button removes it, which puts the first alert back in front.
  driver.alert().tap(0);
  EXPECT_EQ(driver.alert().title(), "first");
  driver.alert().tap("OK");
  EXPECT_THROW(driver.alert(), UiDriverError);
}

TEST(AlertView, APlainTextAlertEnablesItsFirstOtherButtonByARuleWhileTheUserTypes) {
  UiDriver driver;
  auto delegate = std::make_shared<StepsDelegate>();
  auto alert = AlertView::create("新建文件夹", "", delegate, std::string("取消"), {"确定"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  ASSERT_NE(alert->textFieldAtIndex(0), nullptr);
  EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
  std::vector<long> answered;
  alert->setClickedHandler([&](AlertView&, long i) { answered.push_back(i); });
  alert->show();
  // Settling lets the field take the focus and the keyboard appear, as it would after a show.
  driver.settle();

  // The field stands in the alert's own window and has the focus and the keyboard.
  TextField& field = driver.alert().field(0);
  EXPECT_TRUE(field.isFirstResponder());
  ASSERT_NE(field.window(), nullptr);
  EXPECT_EQ(field.window()->windowLevel(), kWindowLevelAlert);
  EXPECT_TRUE(Keyboard::shared().isVisible());
  // The rule was asked once, at the show; the field is empty, so the first other button starts
  // disabled.
  EXPECT_EQ(delegate->asked, 1);
  EXPECT_FALSE(alert->isFirstOtherButtonEnabled());

  // Disabled: a tap does nothing.
  EXPECT_FALSE(alert->tapButtonAtIndex(1));
  // The driver refuses to tap a disabled button and throws, whereas the alert's own tap answers
  // false; either way the alert stays.
  EXPECT_THROW(driver.alert().tap("确定"), UiDriverError);
  EXPECT_TRUE(alert->isVisible());

  struct Step {
    std::function<void()> act;
    std::string text;
    bool enabled;
  };
  // Each step edits the field and gives the expected text and enabled state. For example,
  // backspace(2) removes the two characters "照片", leaving " ", which trims to empty and disables
  // the button again.
  const Step steps[] = {
      {[&] { driver.alert().type(" "); }, " ", false},
      {[&] { driver.alert().type("照片"); }, " 照片", true},
      {[&] { driver.backspace(2); }, " ", false},
      {[&] { driver.alert().type("a"); }, " a", true},
  };
  int asked = delegate->asked;
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(field.text(), s.text);
    EXPECT_EQ(alert->isFirstOtherButtonEnabled(), s.enabled) << s.text;
    // Checked against the count after the previous step, so each single edit must ask the rule at
    // least once.
    EXPECT_GT(delegate->asked, asked) << "asked after every edit";
    asked = delegate->asked;
  }

  driver.alert().tap("确定");
  EXPECT_EQ(answered, std::vector<long>{1});
  // When the alert leaves, the field loses the focus and is taken out of the alert's window.
  EXPECT_FALSE(field.isFirstResponder());
  EXPECT_EQ(field.window(), nullptr);
  // Only one window is left once the alert's own window has gone.
  EXPECT_EQ(Window::windows().size(), 1u);
}

TEST(AlertView, LoginAndPasswordInputHasAPlainAndASecureField) {
  UiDriver driver;
  auto alert = AlertView::create("登录", "", {}, std::string("取消"), {"登录"});
  alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
  alert->show();
  driver.settle();
  EXPECT_FALSE(driver.alert().field(0).isSecureTextEntry());
  EXPECT_TRUE(driver.alert().field(1).isSecureTextEntry());
  EXPECT_THROW(driver.alert().field(2), UiDriverError);
  // Typing goes to the focused field, which is field 0 when the alert shows.
  driver.alert().type("ann");
  driver.alert().field(1).becomeFirstResponder();
  // After the focus moves, the driver types into field 1.
  driver.type("pw");
  EXPECT_EQ(driver.alert().field(0).text(), "ann");
  EXPECT_EQ(driver.alert().field(1).text(), "pw");
  // The secure field shows one bullet for each character it holds.
  EXPECT_EQ(driver.alert().field(1).displayedText(), "••");
}

}  // namespace
}  // namespace platform
