/*
 * Tests TextField and TextView through a UiDriver on a 320×480 phone profile. Each test builds
 * views in the driver's window and drives taps, typing, return, clearing and selection. The
 * results are checked against one shared Log, which interleaves the delegate's questions with the
 * notifications the fixture observes. FormDelegate answers from flags the tests switch between
 * steps and caps the text at 20 UTF-16 units. Other tests check left-view layout, keyboard
 * notifications on the virtual clock, and the textual dump of a form.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/switch.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/test_support.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Log = std::vector<std::string>;

// Formats a range like the dump does: Range{1, 18} becomes "{1, 18}".
std::string units(Range r) { return "{" + std::to_string(r.location) + ", " + std::to_string(r.length) + "}"; }

// A form's delegate: notes every question and answer, and keeps the field
// to 20 UTF-16 units.
class FormDelegate : public TextFieldDelegate {
 public:
  explicit FormDelegate(Log& log) : log_(log) {}
  // Read on each question, so a test can flip an answer between two actions.
  bool beginAnswer = true, endAnswer = true, returnAnswer = true, clearAnswer = true;

  bool textFieldShouldBeginEditing(TextField&) override {
    log_.push_back("should begin");
    return beginAnswer;
  }
  void textFieldDidBeginEditing(TextField&) override { log_.push_back("did begin"); }
  bool textFieldShouldEndEditing(TextField&) override {
    log_.push_back("should end");
    return endAnswer;
  }
  void textFieldDidEndEditing(TextField&) override { log_.push_back("did end"); }
  bool shouldChangeCharactersInRange(TextField& field, Range range, const std::string& replacement) override {
    log_.push_back("change " + units(range) + " \"" + replacement + "\"");
    const auto after = replacingCharacters(field.text(), range, replacement);
    // An empty optional (an invalid range) also refuses. With 19 units, adding a 2-unit character
    // gives 21, so it is refused.
    return after && utf16Length(*after) <= 20;
  }
  bool textFieldShouldClear(TextField&) override {
    log_.push_back("should clear");
    return clearAnswer;
  }
  bool textFieldShouldReturn(TextField&) override {
    log_.push_back("should return");
    return returnAnswer;
  }

 private:
  // A reference into the fixture's log, so the delegate must not outlive that log.
  Log& log_;
};

class TextInputTest : public ::testing::Test {
 protected:
  UiDriver ui{ScreenProfile::phone320x480};
  Log log;
  // Declared after log on purpose: members are built in declaration order, and the delegate binds
  // to log as it is built.
  std::shared_ptr<FormDelegate> delegate = std::make_shared<FormDelegate>(log);
  std::vector<Observation> observations;

  TextInputTest() {
    for (const char* name : {kTextFieldTextDidBeginEditingNotification, kTextFieldTextDidChangeNotification,
                             kTextFieldTextDidEndEditingNotification, kTextViewTextDidChangeNotification}) {
      // Each observer appends "posted <name>", so notifications land in the same log as the
      // delegate lines, in the order they happened.
      observations.push_back(NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this](const Notification& n) { log.push_back("posted " + n.name); }));
    }
  }

  // Every field shares the one delegate and is settled in the window before the test touches it.
  std::shared_ptr<TextField> field(const Rect& frame) {
    auto f = std::make_shared<TextField>(frame);
    f->setDelegate(delegate);
    ui.window().addSubview(f);
    ui.settle();
    return f;
  }
};

}  // namespace

TEST_F(TextInputTest, EditingThroughTheKeyboard) {
  auto name = field(Rect::make(20, 70, 280, 31));
  name->addTarget(ControlAction{"changed:", [&] { log.push_back("sent changed:"); }}, kControlEventEditingChanged);
  ui.tap(*name);
  ASSERT_TRUE(name->isFirstResponder());
  // No action line appears because no target is registered for editing-did-begin.
  EXPECT_THAT(log, ElementsAre("should begin", "did begin", "posted UITextFieldTextDidBeginEditingNotification"));

  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster of 8 units
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string text;
    Log heard;
  };
  const std::string changed = "sent changed:";
  const std::string posted = "posted UITextFieldTextDidChangeNotification";
  // Traced in units: the emoji occupies {1, 2}, and the family cluster is removed whole as {1, 8}.
  // The 16-character paste is one edit that makes 17 units; "rs" then arrives at 17 and 18, making
  // 19. The next emoji would reach 21, so only its question is logged. Replacing {1, 18} leaves
  // "az". setText and a backspace at the start log nothing.
  const Step steps[] = {
      {"type a", [&] { ui.type("a"); }, "a", {"change {0, 0} \"a\"", changed, posted}},
      {"type an emoji", [&] { ui.type("\U0001F600"); }, "a\U0001F600", {"change {1, 0} \"\U0001F600\"", changed, posted}},
      {"backspace a surrogate pair", [&] { ui.backspace(); }, "a", {"change {1, 2} \"\"", changed, posted}},
      {"type a joined family", [&] { ui.type(family); }, "a" + family, {"change {1, 0} \"" + family + "\"", changed, posted}},
      {"backspace the whole family", [&] { ui.backspace(); }, "a", {"change {1, 8} \"\"", changed, posted}},
      {"paste is one edit", [&] { ui.paste("bcdefghijklmnopq"); }, "abcdefghijklmnopq",
       {"change {1, 0} \"bcdefghijklmnopq\"", changed, posted}},
      {"typing goes one cluster at a time", [&] { ui.type("rs"); }, "abcdefghijklmnopqrs",
       {"change {17, 0} \"r\"", changed, posted, "change {18, 0} \"s\"", changed, posted}},
      {"the edit that would make 21 units is refused", [&] { ui.type("\U0001F600"); }, "abcdefghijklmnopqrs",
       {"change {19, 0} \"\U0001F600\""}},
      {"a selection is replaced", [&] { ui.select(Range{1, 18}); ui.type("z"); }, "az",
       {"change {1, 18} \"z\"", changed, posted}},
      {"text set in code asks and posts nothing", [&] { name->setText("set"); }, "set", {}},
      {"backspace at the start changes nothing", [&] { ui.select(Range{0, 0}); ui.backspace(); }, "set", {}},
  };
  for (const Step& s : steps) {
    log.clear();
    s.act();
    EXPECT_EQ(name->text(), s.text) << s.what;
    EXPECT_EQ(log, s.heard) << s.what;
  }
  // "set" has 3 units, and {2, 5} would end at 7, so the driver refuses.
  EXPECT_EQ(driverFailure([&] { ui.select(Range{2, 5}); }), "cannot select {2, 5}: the text has 3 units");
  ui.select(Range{3, 0});
  EXPECT_EQ(name->selectedRange(), (Range{3, 0}));
}

TEST_F(TextInputTest, ReturnClearAndSecureEntry) {
  auto account = field(Rect::make(20, 70, 280, 31));
  auto password = field(Rect::make(20, 110, 280, 31));
  password->setSecureTextEntry(true);
  password->setClearButtonMode(TextFieldViewMode::WhileEditing);
  account->setReturnKeyType(ReturnKeyType::Next);

  ui.tap(*account);
  ui.type("ann");
  log.clear();
  // A refused return logs only its question: no action and no resign.
  delegate->returnAnswer = false;
  ui.pressReturn();
  EXPECT_THAT(log, ElementsAre("should return")) << "nothing typed, nothing sent";
  EXPECT_TRUE(account->isFirstResponder()) << "a refused return keeps the focus";
  EXPECT_EQ(account->text(), "ann");

  delegate->returnAnswer = true;
  // Registering this target is what makes the next accepted return resign the field.
  account->addTarget(ControlAction{"next:", [&] { log.push_back("sent next:"); }}, kControlEventEditingDidEndOnExit);
  log.clear();
  ui.pressReturn();
  EXPECT_THAT(log, ElementsAre("should return", "sent next:", "should end", "did end",
                               "posted UITextFieldTextDidEndEditingNotification"))
      << "with an action for did end on exit, the field resigns";
  EXPECT_FALSE(account->isFirstResponder());

  // A return key that is off while the text is empty: pressed on nothing it
  // does nothing; with text it returns.
  account->setEnablesReturnKeyAutomatically(true);
  ui.tap(*account);
  // Removes the three characters of "ann", one backspace each.
  ui.backspace(3);
  ASSERT_EQ(account->text(), "");
  log.clear();
  ui.pressReturn();
  // The disabled return key asks nothing, so the log stays empty.
  EXPECT_THAT(log, IsEmpty());
  EXPECT_TRUE(account->isFirstResponder());
  ui.type("b");
  log.clear();
  ui.pressReturn();
  EXPECT_THAT(log, Contains("should return"));
  // Resigns because the "next:" target is still registered.
  EXPECT_FALSE(account->isFirstResponder());

  ui.tap(*password);
  // Three clusters in 4 units: one dot per cluster, and the caret after the last unit is caret=4.
  ui.type("pa\U0001F600");
  EXPECT_EQ(password->text(), "pa\U0001F600");
  EXPECT_EQ(password->displayedText(), "\u2022\u2022\u2022");
  // The dump shows the dotted text, not the real text. The clear button shows because the mode is
  // WhileEditing and the field has text.
  EXPECT_THAT(ui.dump(), HasSubstr("TextField text=\"\u2022\u2022\u2022\" {{20, 110}, {280, 31}} clear-button "
                                   "first-responder caret=4"));
  EXPECT_FALSE(password->canPerformAction("copy:", nullptr));
  EXPECT_TRUE(password->canPerformAction("paste:", nullptr));

  log.clear();
  delegate->clearAnswer = false;
  // A refused clear leaves the text and logs only the question.
  ui.clearField();
  EXPECT_THAT(log, ElementsAre("should clear"));
  delegate->clearAnswer = true;
  log.clear();
  ui.clearField();
  EXPECT_EQ(password->text(), "");
  EXPECT_THAT(log, ElementsAre("should clear", "posted UITextFieldTextDidChangeNotification"))
      << "one notification, and no question about the characters";
  // Once the text is empty the clear button no longer shows, so the driver fails.
  EXPECT_EQ(driverFailure([&] { ui.clearField(); }),
            "cannot clear TextField {{20, 110}, {280, 31}}: no clear button shows");
}

TEST_F(TextInputTest, LeftViewsShowByTheirMode) {
  // A form's inset: a blank view 10 points wide at the left, always shown.
  auto account = field(Rect::make(10, 10, 260, 44));
  auto inset = std::make_shared<View>(Rect::make(0, 0, 10, 20));
  account->setLeftView(inset);
  account->setLeftViewMode(TextFieldViewMode::Always);
  ui.settle();
  EXPECT_EQ(inset->superview(), account.get());
  // (44 − 20) / 2 = 12.
  EXPECT_EQ(inset->frame(), Rect::make(0, 12, 10, 20)) << "at the left edge, centred vertically";
  EXPECT_EQ(account->textRectForBounds(account->bounds()), Rect::make(10, 0, 250, 44));

  account->setLeftViewMode(TextFieldViewMode::WhileEditing);
  ui.settle();
  // WhileEditing while not editing: the layout pass detaches the view and the text rect takes the
  // full width.
  EXPECT_EQ(inset->superview(), nullptr);
  EXPECT_EQ(account->textRectForBounds(account->bounds()), Rect::make(0, 0, 260, 44));
  ui.tap(*account);
  // Beginning to edit marks the layout dirty, which attaches the view again.
  EXPECT_EQ(inset->superview(), account.get()) << "shown while editing";
}

TEST_F(TextInputTest, BeginningAndEndingEditingMayBeRefused) {
  auto first = field(Rect::make(20, 70, 280, 31));
  auto second = field(Rect::make(20, 110, 280, 31));
  delegate->beginAnswer = false;
  ui.tap(*first);
  EXPECT_FALSE(first->isFirstResponder());
  // A refused begin leaves no first responder, so typing fails.
  EXPECT_EQ(driverFailure([&] { ui.type("x"); }), "cannot type: no first responder takes text");

  delegate->beginAnswer = true;
  ASSERT_TRUE(first->becomeFirstResponder());
  delegate->endAnswer = false;
  // The second field cannot take focus while the first refuses to end.
  EXPECT_FALSE(second->becomeFirstResponder());
  EXPECT_TRUE(first->isFirstResponder()) << "the first field would not end";
  delegate->endAnswer = true;
  log.clear();
  ASSERT_TRUE(second->becomeFirstResponder());
  // The newcomer is asked first, then the old field ends, and only then does the new one begin.
  EXPECT_THAT(log, ElementsAre("should begin", "should end", "did end",
                               "posted UITextFieldTextDidEndEditingNotification", "did begin",
                               "posted UITextFieldTextDidBeginEditingNotification"));
  // Ended by force: the field still hears the end.
  delegate->endAnswer = false;
  log.clear();
  // Forcing asks the delegate, ignores its no, and still ends editing.
  EXPECT_TRUE(ui.window().endEditing(true));
  EXPECT_THAT(log, ElementsAre("should end", "did end", "posted UITextFieldTextDidEndEditingNotification"));
  EXPECT_FALSE(second->isEditing());

  second->setEnabled(false);
  // canBecomeFirstResponder follows isEnabled.
  EXPECT_FALSE(second->becomeFirstResponder()) << "a disabled field does not edit";
}

TEST_F(TextInputTest, KeyboardNotificationsFollowTheAccessoryOnTheVirtualClock) {
  auto plainField = field(Rect::make(20, 70, 280, 31));
  auto withBar = field(Rect::make(20, 110, 280, 31));
  withBar->setInputAccessoryView(std::make_shared<View>(Rect::make(0, 0, 320, 44)));
  auto sameHeight = field(Rect::make(20, 150, 280, 31));
  // The same accessory height as withBar, so moving to this field changes no keyboard frame.
  sameHeight->setInputAccessoryView(std::make_shared<View>(Rect::make(0, 0, 320, 44)));

  struct Seen {
    std::string name;
    double at;
    Rect begin, end;
  };
  std::vector<Seen> seen;
  const double start = Clock::monotonic();
  auto observation = NotificationCenter::defaultCenter().addObserver("", nullptr, nullptr, [&](const Notification& n) {
    // Keeps only keyboard notifications and records the virtual time since start; a missing frame
    // becomes Rect::null().
    if (n.name.rfind("UIKeyboard", 0) != 0) return;
    seen.push_back(Seen{n.name, Clock::monotonic() - start,
                        rectFromValue(n.userInfo[kKeyboardFrameBeginUserInfoKey]).value_or(Rect::null()),
                        rectFromValue(n.userInfo[kKeyboardFrameEndUserInfoKey]).value_or(Rect::null())});
  });

  ui.tap(*plainField);
  // Moves the virtual clock one animation length forward, so each did-notification lands exactly d
  // after its will-notification.
  ui.advance(kKeyboardAnimationDuration);
  ui.tap(*withBar);
  ui.advance(kKeyboardAnimationDuration);
  ui.tap(*sameHeight);
  ui.advance(kKeyboardAnimationDuration);
  ui.window().endEditing(false);
  ui.advance(kKeyboardAnimationDuration);

  const double d = kKeyboardAnimationDuration;
  // 480 − 216 = 264 for the shown keyboard; with the 44-point bar it is 260 tall, at y 480 − 260 =
  // 220.
  const Rect down = Rect::make(0, 480, 320, 216), up = Rect::make(0, 264, 320, 216);
  const Rect higher = Rect::make(0, 220, 320, 260), downHigher = Rect::make(0, 480, 320, 260);
  // Six, not eight: the switch to the equal-height field posts nothing.
  ASSERT_EQ(seen.size(), 6u);
  const Seen expected[] = {
      {kKeyboardWillShowNotification, 0, down, up},
      {kKeyboardDidShowNotification, d, down, up},
      {kKeyboardWillShowNotification, d, up, higher},  // 44 points higher, at once
      {kKeyboardDidShowNotification, 2 * d, up, higher},
      // the field of equal height posts nothing
      {kKeyboardWillHideNotification, 3 * d, higher, downHigher},
      {kKeyboardDidHideNotification, 4 * d, higher, downHigher},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(seen[i].name, expected[i].name) << i;
    EXPECT_DOUBLE_EQ(seen[i].at, expected[i].at) << i;
    EXPECT_EQ(seen[i].begin, expected[i].begin) << i;
    EXPECT_EQ(seen[i].end, expected[i].end) << i;
  }
}

TEST_F(TextInputTest, TheDumpOfASmallForm) {
  auto title = std::make_shared<Label>(Rect::make(20, 40, 280, 20));
  title->setText("Name");
  ui.window().addSubview(title);
  auto name = field(Rect::make(20, 70, 280, 31));
  name->setPlaceholder("Your name");
  // Built with a 0×0 frame, yet dumped as 51×31.
  auto remember = std::make_shared<Switch>(Rect::make(20, 110, 0, 0));
  remember->setOn(true);
  ui.window().addSubview(remember);
  auto send = Button::buttonWithType(ButtonType::Custom);
  send->setFrame(Rect::make(20, 150, 280, 44));
  send->setTitle("Send", kControlStateNormal);
  send->setEnabled(false);
  ui.window().addSubview(send);
  ui.settle();
  // The button's title label is centred: x (280 − 30) / 2 = 125 and y (44 − 19) / 2 = 12.5. While
  // empty the field dumps its placeholder instead of text.
  EXPECT_EQ(ui.dump(),
            "Window {{0, 0}, {320, 480}} key\n"
            "  Label text=\"Name\" {{20, 40}, {280, 20}}\n"
            "  TextField {{20, 70}, {280, 31}} placeholder=\"Your name\"\n"
            "  Switch {{20, 110}, {51, 31}} on\n"
            "  Button text=\"Send\" {{20, 150}, {280, 44}} disabled\n"
            "    Label text=\"Send\" {{125, 12.5}, {30, 19}}\n");

  ui.tap(*name);
  ui.type("Ann");
  ui.select(Range{0, 1});
  // While a field edits, the dump gains a keyboard line naming the field it serves.
  EXPECT_EQ(ui.dump(),
            "Window {{0, 0}, {320, 480}} key\n"
            "  Label text=\"Name\" {{20, 40}, {280, 20}}\n"
            "  TextField text=\"Ann\" {{20, 70}, {280, 31}} first-responder selected={0, 1}\n"
            "  Switch {{20, 110}, {51, 31}} on\n"
            "  Button text=\"Send\" {{20, 150}, {280, 44}} disabled\n"
            "    Label text=\"Send\" {{125, 12.5}, {30, 19}}\n"
            "keyboard: {{0, 264}, {320, 216}} for TextField text=\"Ann\" {{20, 70}, {280, 31}}\n");
}

TEST_F(TextInputTest, TextViewsTypeLinesAndTellTheirDelegate) {
  class Recorder : public TextViewDelegate {
   public:
    explicit Recorder(Log& log) : log_(log) {}
    bool shouldChangeTextInRange(TextView&, Range range, const std::string& replacement) override {
      // Escapes the newline so each log entry stays on one line.
      log_.push_back("change " + units(range) + " \"" + (replacement == "\n" ? "\\n" : replacement) + "\"");
      return true;
    }
    // Counts bytes: "x" added to "hint" gives 5, and the newline makes 6.
    void textViewDidChange(TextView& v) override { log_.push_back("did change to " + std::to_string(v.text().size())); }
    void textViewDidChangeSelection(TextView& v) override { log_.push_back("selection " + units(v.selectedRange())); }
    void textViewDidBeginEditing(TextView&) override { log_.push_back("did begin"); }
    void textViewDidEndEditing(TextView&) override { log_.push_back("did end"); }

   private:
    Log& log_;
  };
  auto recorder = std::make_shared<Recorder>(log);
  auto feedback = std::make_shared<TextView>(Rect::make(5, 5, 310, 400));
  feedback->setDelegate(recorder);
  feedback->setFont(Font::systemFontOfSize(17));
  feedback->setText("hint");
  feedback->setSelectedRange(Range{0, 0});
  ui.window().addSubview(feedback);
  // Text and selection set in code reach neither the delegate nor the observers.
  EXPECT_THAT(log, IsEmpty()) << "set in code: nothing heard";

  ASSERT_TRUE(feedback->becomeFirstResponder());
  ui.type("x");
  ui.pressReturn();
  ui.select(Range{0, 1});
  // Per keystroke, a text view logs the question, then the selection move, then did change, then
  // the notification. A selection made alone logs only the selection.
  EXPECT_THAT(log, ElementsAre("did begin", "change {0, 0} \"x\"", "selection {1, 0}", "did change to 5",
                               "posted UITextViewTextDidChangeNotification", "change {1, 0} \"\\n\"",
                               "selection {2, 0}", "did change to 6", "posted UITextViewTextDidChangeNotification",
                               "selection {0, 1}"));
  EXPECT_EQ(feedback->text(), "x\nhint");
  EXPECT_TRUE(Keyboard::shared().isVisible());

  feedback->setEditable(false);
  // Turning editing off ends editing, so did end is heard and the keyboard hides.
  EXPECT_EQ(log.back(), "did end");
  EXPECT_FALSE(Keyboard::shared().isVisible());
  EXPECT_EQ(driverFailure([&] { ui.type("y"); }), "cannot type: no first responder takes text");
  // It can still become first responder, but takes no typing and shows no keyboard.
  ASSERT_TRUE(feedback->becomeFirstResponder()) << "still selectable";
  EXPECT_FALSE(Keyboard::shared().isVisible()) << "but takes no typing";
  EXPECT_THAT(ui.dump(), HasSubstr("not editable first-responder selected={0, 1}"));
}
