// The feedback form pushed on a navigation controller, driven by typing
// through the UI driver, sending over real HTTP to the local update service.
#include "app/ViewController/QMSetFeedbackViewController.h"

#include <gtest/gtest.h>

#include "app/Categories/UIKitExtensions.h"
#include "app/Tundro/test_support.h"
#include "app/View/QMAppInterface.h"
#include "app/View/QMProgressController.h"
#include "app/View/test_support.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/durations.h"
#include "platform/ui/font.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "service/Models/QMUserInfo.h"

namespace {

using platform::Color;
using platform::Range;
using platform::Rect;

// The base fixture supplies the local update service (service) and its scripted host (host) used
// below.
class QMSetFeedbackViewControllerTest : public tundro_test::UpdateServiceTest {
 protected:
  void SetUp() override {
    UpdateServiceTest::SetUp();
    QMRegisterAppInterface();
    // Reset first, so the user has a name but no e-mail.
    QMUserInfo::getInstance().reset();
    QMUserInfo::getInstance().setUserName(std::string("alice"));
    root_ = std::make_shared<platform::ViewController>();
    nav_ = std::make_shared<platform::NavigationController>(root_);
    ui_.window().setRootViewController(nav_);
    ui_.settle();
    // Plain construction, then a push. viewDidAppear makes the text view first responder, so the
    // keyboard animation is awaited too.
    screen_ = std::make_shared<QMSetFeedbackViewController>();
    nav_->pushViewController(screen_, true);
    ui_.advance(platform::kPushTransitionDuration);
    ui_.advance(platform::kKeyboardAnimationDuration);
  }
  void TearDown() override {
    // Removes any tip a test left showing, so it cannot leak into the next test.
    QMProgressController::dismiss();
    ui_.window().setRootViewController(nullptr);
    ui_.settle();
    QMUserInfo::getInstance().reset();
    UpdateServiceTest::TearDown();
  }

  platform::TextView& text() { return *screen_->feedTextView(); }
  // Mirrors kQMFeedbackTextInset of 5 on each side, hence 10 off each dimension.
  Rect insetBounds() {
    const Rect b = screen_->view()->bounds();
    return Rect::make(5, 5, b.size.width - 10, b.size.height - 10);
  }
  // Taps the done item and waits for the answer's outcome on the screen: the
  // pop or the alert.
  void send() {
    // Calls the done action directly. The tip and the lost keyboard are checked at once, before
    // any answer arrives.
    screen_->navigationItem().rightBarButtonItem()->sendAction();
    EXPECT_TRUE(QMProgressController::hasProgressShowing());
    EXPECT_FALSE(text().isFirstResponder());
    // The send ends in either the pop or the alert. Waiting for either covers both outcomes.
    ASSERT_TRUE(wait([&] { return !onTop() || !platform::AlertView::visibleAlerts().empty(); }));
    // Lets the pop transition finish before checking that the tip is gone.
    ui_.advance(platform::kPushTransitionDuration);
    EXPECT_FALSE(QMProgressController::hasProgressShowing());
  }
  // The forms the service kept from this test.
  std::vector<std::multimap<std::string, std::string>> sent() const {
    // The service keeps feedbacks across tests, so this skips those counted when the fixture was
    // built.
    auto all = service->feedbacks();
    return {all.begin() + static_cast<std::ptrdiff_t>(feedbacksBefore_), all.end()};
  }
  bool onTop() const { return nav_->topViewController() == screen_.get(); }

  platform::UiDriver ui_;
  ScopedWindowDelegate windowDelegate_{ui_};
  // Counted at construction, before any send of this test.
  std::size_t feedbacksBefore_ = service->feedbacks().size();
  std::shared_ptr<platform::ViewController> root_;
  std::shared_ptr<platform::NavigationController> nav_;
  std::shared_ptr<QMSetFeedbackViewController> screen_;
};

TEST_F(QMSetFeedbackViewControllerTest, TheFormStartsWithTheGreyPlaceholderAndTheKeyboard) {
  EXPECT_EQ(screen_->view()->backgroundColor(), colorWithHexValue(0xF2EFEC));
  Rect aboveKeyboard = insetBounds();
  // SetUp already showed the keyboard, so the text view starts above it.
  aboveKeyboard.size.height -= platform::Screen::main().keyboardHeight();
  EXPECT_EQ(text().frame(), aboveKeyboard);
  EXPECT_EQ(text().font(), platform::Font::systemFontOfSize(17));
  EXPECT_EQ(text().text(), kQMFeedbackPlaceholder);
  EXPECT_EQ(text().textColor(), Color::lightGrayColor());
  EXPECT_EQ(text().selectedRange(), (Range{0, 0}));
  EXPECT_TRUE(screen_->isPlaceholder());
  EXPECT_TRUE(text().isFirstResponder());
  auto done = screen_->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->imageName(), "set_feedback_done");
  EXPECT_NE(ui_.dump().find("keyboard:"), std::string::npos);
}

TEST_F(QMSetFeedbackViewControllerTest, TheFirstEditKeepsOneCharacterInBlack) {
  struct Case {
    const char* name;
    bool paste;
    std::string input;
    std::string kept;
  };
  // Covers a single ASCII key, a multi-character paste, a character of two UTF-16 units, and a CJK
  // character.
  const Case cases[] = {{"one typed character stays", false, "a", "a"},
                        {"a paste of three keeps the first", true, "xyz", "x"},
                        {"a character of two UTF-16 units stays whole", false, "😀", "😀"},
                        {"a wide character", false, "好", "好"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A paste inserts several characters at once, so only the first survives.
    c.paste ? ui_.paste(c.input) : ui_.type(c.input);
    EXPECT_EQ(text().text(), c.kept);
    EXPECT_EQ(text().textColor(), Color::blackColor());
    EXPECT_FALSE(screen_->isPlaceholder());
    // Later typing is kept whole.
    ui_.paste("de");
    EXPECT_EQ(text().text(), c.kept + "de");
    // Deleting everything brings the placeholder back, caret at the start.
    ui_.backspace(platform::utf16Length(text().text()));
    EXPECT_EQ(text().text(), kQMFeedbackPlaceholder);
    EXPECT_EQ(text().textColor(), Color::lightGrayColor());
    EXPECT_EQ(text().selectedRange(), (Range{0, 0}));
    EXPECT_TRUE(screen_->isPlaceholder());
  }
}

TEST_F(QMSetFeedbackViewControllerTest, ACaretMovedInsideThePlaceholderGoesBackToTheStart) {
  // A caret at 4 and then a selection of 3 from 2 both fall inside the placeholder.
  ui_.select(Range{4, 0});
  EXPECT_EQ(text().selectedRange(), (Range{0, 0}));
  ui_.select(Range{2, 3});
  EXPECT_EQ(text().selectedRange(), (Range{0, 0}));
  // The user's own text keeps the caret where it is put.
  ui_.type("a");
  ui_.type("bc");
  ui_.select(Range{1, 0});
  // Once the user's own text shows, the caret stays where it was put.
  EXPECT_EQ(text().selectedRange(), (Range{1, 0}));
}

TEST_F(QMSetFeedbackViewControllerTest, TheKeyboardShrinksTheTextViewAndItsHidingRestoresIt) {
  const double keyboard = platform::Screen::main().keyboardHeight();
  EXPECT_EQ(text().frame().size.height, insetBounds().size.height - keyboard);
  // Resigning hides the keyboard. After its animation the will-hide handler has restored the full
  // inset frame.
  text().resignFirstResponder();
  ui_.advance(platform::kKeyboardAnimationDuration);
  EXPECT_EQ(text().frame(), insetBounds());
  // Tapping makes the text view first responder again, and it shrinks without waiting for the
  // animation.
  ui_.tap(text());
  EXPECT_EQ(text().frame().size.height, insetBounds().size.height - keyboard);
  // Leaving the screen gives the keyboard up and stops following it.
  nav_->popViewControllerAnimated(true);
  ui_.advance(platform::kPushTransitionDuration);
  EXPECT_FALSE(text().isFirstResponder());
  EXPECT_EQ(text().frame(), insetBounds());
}

TEST_F(QMSetFeedbackViewControllerTest, TheUntouchedFormSendsThePlaceholderAndSuccessPops) {
  send();
  ASSERT_EQ(sent().size(), 1u);
  const auto form = sent()[0];
  // An untouched form sends the grey placeholder as its body.
  EXPECT_EQ(form.find("feedback[body]")->second, kQMFeedbackPlaceholder);
  EXPECT_EQ(form.find("feedback[title]")->second, kQMFeedbackTitle);
  EXPECT_EQ(form.find("feedback[name]")->second, "alice");
  // SetUp's reset left no e-mail, and the field still arrives, as empty text.
  EXPECT_EQ(form.find("feedback[email]")->second, "") << "a user without an e-mail sends empty text";
  EXPECT_FALSE(onTop());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

TEST_F(QMSetFeedbackViewControllerTest, TheFormSeparatorsArriveIntactWithTheUsersEmail) {
  QMUserInfo::getInstance().setEmail(std::string("a@b.example"));
  ui_.type("a");
  // The first typed "a" is kept. The paste then adds characters that separate or encode form
  // fields, which must survive the round trip.
  ui_.paste("=1 & b=2+3");
  send();
  ASSERT_EQ(sent().size(), 1u);
  const auto form = sent()[0];
  EXPECT_EQ(form.find("feedback[body]")->second, "a=1 & b=2+3");
  EXPECT_EQ(form.find("feedback[email]")->second, "a@b.example");
}

TEST_F(QMSetFeedbackViewControllerTest, AnErrorAnswerKeepsTheTextAndShowsTheAlert) {
  // The scripted 500 makes the send report failure.
  host.script("POST", "/plimbo-ios/feedbacks.json", {.status = 500, .body = "{\"error\": \"down\"}"});
  ui_.type("s");
  ui_.paste("low");
  send();
  EXPECT_TRUE(onTop());
  // On failure the typed text is still there and still black.
  EXPECT_EQ(text().text(), "slow");
  EXPECT_FALSE(screen_->isPlaceholder());
  auto alert = ui_.alert();
  EXPECT_EQ(alert.title(), "");
  EXPECT_EQ(alert.message(), kQMFeedbackFailedMessage);
  EXPECT_EQ(alert.buttons(), std::vector<std::string>{"确定"});
  alert.tap("确定");
  ui_.advance(platform::kAlertAnimationDuration);
  // The user sends again, now accepted.
  host.clearScripts();
  send();
  EXPECT_FALSE(onTop());
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].find("feedback[body]")->second, "slow");
}

}  // namespace
