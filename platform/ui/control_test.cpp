/*
 * Checks Control's action sending, touch slop, enabling and cancellation, then the button, switch,
 * segmented control, page control, progress view and activity indicator built on it. Noting wraps
 * a control class so that each action leaving through sendAction is logged as "send". Target makes
 * weakly bound actions whose body logs "ran"; the two lines together show whether an action both
 * passed the control and ran. make adds a noting control to the 320 by 480 window and settles it.
 * plain adds an unwrapped control, for tests that read class names in dumps or failure messages.
 */
#include "platform/ui/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/weak_ptr.h"
#include "platform/ui/appearance.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/page_control.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/test_support.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Log = std::vector<std::string>;

// A control that notes every action that passes through its one exit.
template <typename Base>
class Noting : public Base {
 public:
  using Base::Base;
  // Must be set before any action is sent: make sets it, and the recogniser test sets it by hand.
  Log* log = nullptr;
  // Logs before forwarding, so "send" precedes "ran" for the same action.
  void sendAction(const ControlAction& action, const Event* event) override {
    log->push_back("send " + action.name);
    Base::sendAction(action, event);
  }
};

// The object whose methods the actions run, bound weakly.
class Target {
 public:
  explicit Target(Log& log) : log_(log) {}
  // The action captures its name by value and runs only while this Target lives.
  ControlAction action(const std::string& name) {
    return ControlAction{name, bindWeak(weakFactory_.weakPtr(), [name](Target& t) { t.log_.push_back("ran " + name); })};
  }

 private:
  Log& log_;
  // Hands out the weak pointers the actions are bound to; they expire when this Target is
  // destroyed.
  WeakPtrFactory<Target> weakFactory_{this};
};

class ControlTest : public ::testing::Test {
 protected:
  UiDriver ui{ScreenProfile::phone320x480};
  Log log;
  // Held by unique_ptr so that a test can destroy it while its actions remain registered.
  std::unique_ptr<Target> target = std::make_unique<Target>(log);

  // Without the noting wrapper, for dumps and messages that name the class.
  template <typename T, typename... Args>
  std::shared_ptr<T> plain(const Rect& frame, Args&&... args) {
    // Arguments go to the constructor, and the frame is set afterwards, so classes without a frame
    // constructor work too.
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    c->setFrame(frame);
    ui.window().addSubview(c);
    ui.settle();
    return c;
  }

  // Control by default, so make(frame) yields a plain noting Control.
  template <typename T = Control, typename... Args>
  std::shared_ptr<Noting<T>> make(const Rect& frame, Args&&... args) {
    auto c = plain<Noting<T>>(frame, std::forward<Args>(args)...);
    c->log = &log;
    return c;
  }
};

}  // namespace

TEST_F(ControlTest, ATapSendsTouchDownThenTouchUpInsideThroughSendAction) {
  auto control = make(Rect::make(100, 100, 100, 40));
  control->addTarget(target->action("onDown:"), kControlEventTouchDown);
  control->addTarget(target->action("onUp:"), kControlEventTouchUpInside);
  control->addTarget(target->action("onAnyUp:"), kControlEventTouchUpInside | kControlEventTouchUpOutside);
  ui.tap(*control);
  // Actions follow the order of adding. onAnyUp: runs on the inside lift because its mask includes
  // up inside.
  EXPECT_THAT(log, ElementsAre("send onDown:", "ran onDown:", "send onUp:", "ran onUp:", "send onAnyUp:",
                               "ran onAnyUp:"));
  EXPECT_FALSE(control->isHighlighted());
  EXPECT_THAT(control->actionsForControlEvent(kControlEventTouchUpInside), ElementsAre("onUp:", "onAnyUp:"));
  EXPECT_EQ(control->allControlEvents(),
            kControlEventTouchDown | kControlEventTouchUpInside | kControlEventTouchUpOutside);

  control->removeTarget("onAnyUp:", kControlEventTouchUpInside);
  EXPECT_THAT(control->actionsForControlEvent(kControlEventTouchUpOutside), ElementsAre("onAnyUp:"));
  // An empty name with every event clears all actions, so the tap below logs nothing.
  control->removeTarget("", kControlEventAllEvents);
  EXPECT_EQ(control->allControlEvents(), 0u);
  log.clear();
  ui.tap(*control);
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(ControlTest, AFingerLiftedWithinTheSlopStillCountsAsInside) {
  struct Case {
    Point offset;  // from the centre, {150, 120}; the bounds end 50 to the right and 20 below
    const char* sent;
    bool highlightedBeforeLifting;
  };
  // The right edge is at x 200: offset 110 lands at 260, 60 past the edge and within the 70 slop,
  // while 130 lands 80 past. The bottom edge is at 140, so +89 lands 69 below it. The top edge is
  // at 100, so -91 lands at 29, 71 above it.
  const Case cases[] = {
      {{50 + 60, 0}, "send onUpInside:", true},   // 60 outside the right edge
      {{50 + 80, 0}, "send onUpOutside:", false},  // 80 outside
      {{0, 20 + 69}, "send onUpInside:", true},
      {{0, -(20 + 71)}, "send onUpOutside:", false},
  };
  for (const Case& c : cases) {
    auto control = make(Rect::make(100, 100, 100, 40));
    control->addTarget(target->action("onUpInside:"), kControlEventTouchUpInside);
    control->addTarget(target->action("onUpOutside:"), kControlEventTouchUpOutside);
    log.clear();
    bool highlighted = false;
    const Point start{150, 120};
    const int finger = ui.touches().touchDown(start);
    ui.touches().touchMove(finger, Point{start.x + c.offset.x, start.y + c.offset.y});
    // Read after the move and before the lift, when the highlight follows the slop test.
    highlighted = control->isHighlighted();
    ui.touches().touchUp(finger);
    EXPECT_EQ(highlighted, c.highlightedBeforeLifting) << c.offset.x << ", " << c.offset.y;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), c.sent) << c.offset.x << ", " << c.offset.y;
    control->removeFromSuperview();
  }
}

// A passcode key: a digit on touch down, completion on touch up inside or outside.
TEST_F(ControlTest, AKeySendsOnTouchDownAndOnTouchUpInsideOrOutside) {
  // The finger lands at 60, 228, inside the key, which spans x 10 to 117 and y 200 to 257.
  auto key = make<Button>(Rect::make(10, 200, 107, 57));
  key->setTitle("1", kControlStateNormal);
  key->addTarget(target->action("keyboardTouchDown:"), kControlEventTouchDown);
  key->addTarget(target->action("keyboardTouchUpInside:"), kControlEventTouchUpInside | kControlEventTouchUpOutside);

  const int finger = ui.touches().touchDown(Point{60, 228});
  EXPECT_THAT(log, ElementsAre("send keyboardTouchDown:", "ran keyboardTouchDown:")) << "when the finger lands";
  ui.touches().touchUp(finger);
  EXPECT_THAT(log, ElementsAre("send keyboardTouchDown:", "ran keyboardTouchDown:", "send keyboardTouchUpInside:",
                               "ran keyboardTouchUpInside:"));
  log.clear();
  // Lifted 80 points outside, beyond the slop, so touch up outside is sent; the same completion
  // action covers it.
  ui.pan(*key, {PanSample{Point{0, 57.0 / 2 + 80}}});
  EXPECT_THAT(log, ElementsAre("send keyboardTouchDown:", "ran keyboardTouchDown:", "send keyboardTouchUpInside:",
                               "ran keyboardTouchUpInside:"))
      << "lifted 80 points outside";
}

TEST_F(ControlTest, ADisabledControlSendsNothingAndCannotBeTapped) {
  // Plain, so the driver's failure message names the class Button.
  auto button = plain<Button>(Rect::make(20, 40, 100, 44));
  button->setTitle("Send", kControlStateNormal);
  button->addTarget(target->action("onSend:"), kControlEventAllTouchEvents);
  button->setEnabled(false);
  EXPECT_EQ(driverFailure([&] { ui.tap(*button); }),
            "cannot reach Button text=\"Send\" {{20, 40}, {100, 44}}: a disabled control (it)");
  // 70, 62 lies inside the button, yet the disabled control sends nothing.
  const int finger = ui.touches().touchDown(Point{70, 62});
  ui.touches().touchUp(finger);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(button->state(), kControlStateDisabled);

  // Disabled while the finger is down: the touch ends without an action.
  button->setEnabled(true);
  // Registered for all touch events, the action runs on touch down. The button is plain, so only
  // "ran" is logged.
  const int second = ui.touches().touchDown(Point{70, 62});
  EXPECT_THAT(log, ElementsAre("ran onSend:"));
  // Disabled while down: the lift sends nothing and leaves no highlight.
  button->setEnabled(false);
  ui.touches().touchUp(second);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ControlTest, AnActionWhoseTargetIsGoneRunsNothing) {
  auto control = make(Rect::make(0, 0, 100, 100));
  control->addTarget(target->action("onTap:"), kControlEventTouchUpInside);
  // Destroying the target expires the weak binding, while the action stays registered with the
  // control.
  target.reset();
  ui.tap(*control);
  EXPECT_THAT(log, ElementsAre("send onTap:")) << "it passes through the control, and runs nothing";
}

TEST_F(ControlTest, ATouchThatARecogniserTakesEndsAsTouchCancel) {
  auto holder = std::make_shared<View>(Rect::make(0, 0, 320, 480));
  ui.window().addSubview(holder);
  auto control = std::make_shared<Noting<Control>>(Rect::make(100, 100, 100, 40));
  control->log = &log;
  holder->addSubview(control);
  int pans = 0;
  // The recogniser sits on the holder, above the control; once the pan moves, the control's touch
  // ends as touch cancel.
  holder->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([&](GestureRecognizer&) { ++pans; }));
  control->addTarget(target->action("onDown:"), kControlEventTouchDown);
  control->addTarget(target->action("onCancel:"), kControlEventTouchCancel);
  control->addTarget(target->action("onUp:"), kControlEventTouchUpInside | kControlEventTouchUpOutside);
  ui.pan(*control, {PanSample{Point{30, 0}}, PanSample{Point{60, 0}}});
  EXPECT_GT(pans, 0);
  // No up action follows a cancel.
  EXPECT_THAT(log, ElementsAre("send onDown:", "ran onDown:", "send onCancel:", "ran onCancel:"));
  EXPECT_FALSE(control->isHighlighted());
}

TEST_F(ControlTest, ButtonTitlesByStateAndTheirPlace) {
  auto button = make<Button>(Rect::make(0, 0, 100, 40), ButtonType::System);
  button->setTitle("OK", kControlStateNormal);
  button->setTitle("Chosen", kControlStateSelected);
  button->setTitleColor(Color::redColor(), kControlStateHighlighted);
  EXPECT_EQ(button->currentTitle(), "OK");
  // With no title colour for the normal state, a system button uses its tint.
  EXPECT_EQ(button->currentTitleColor(), Color::rgba(0, 122.0 / 255, 1)) << "a system button's tint";
  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitleColor(), Color::redColor());
  EXPECT_EQ(button->titleLabel().textColor(), Color::redColor());
  button->setHighlighted(false);
  button->setSelected(true);
  button->setHighlighted(true);
  // Highlighted has a colour but no title of its own, so the selected title is shown.
  EXPECT_EQ(button->currentTitle(), "Chosen") << "selected and highlighted falls back to selected";
  EXPECT_EQ(button->displayedText(), "Chosen");
  button->setHighlighted(false);
  button->setSelected(false);
  EXPECT_EQ(button->titleForState(kControlStateDisabled), "OK") << "falls back to normal";
  AttributedString fancy("Fancy");
  button->setAttributedTitle(fancy, kControlStateNormal);
  EXPECT_EQ(button->currentTitle(), "Fancy") << "an attributed title comes first";
  button->setAttributedTitle(std::nullopt, kControlStateNormal);

  // "OK" in the system font of 15 points: 15 by 18.75, rounded up to 15 by 19.
  struct Case {
    EdgeInsets content, title;
    ContentHorizontalAlignment horizontal;
    ContentVerticalAlignment vertical;
    Rect titleFrame;
  };
  // Button 100 by 40, title 15 by 19. Centred: (100 - 15) / 2 = 42.5 and (40 - 19) / 2 = 10.5. A
  // left content inset of 10 gives 10 + (90 - 15) / 2 = 47.5. Title insets of -20 and 20 shift it
  // 20 left to 22.5. Right and bottom give 100 - 15 = 85 and 40 - 19 = 21. Fill takes the whole
  // bounds.
  const Case cases[] = {
      {{}, {}, ContentHorizontalAlignment::Center, ContentVerticalAlignment::Center, Rect::make(42.5, 10.5, 15, 19)},
      {{0, 10, 0, 0}, {}, ContentHorizontalAlignment::Center, ContentVerticalAlignment::Center,
       Rect::make(47.5, 10.5, 15, 19)},
      {{}, {0, -20, 0, 20}, ContentHorizontalAlignment::Center, ContentVerticalAlignment::Center,
       Rect::make(22.5, 10.5, 15, 19)},
      {{5, 8, 0, 0}, {}, ContentHorizontalAlignment::Left, ContentVerticalAlignment::Top, Rect::make(8, 5, 15, 19)},
      {{}, {}, ContentHorizontalAlignment::Right, ContentVerticalAlignment::Bottom, Rect::make(85, 21, 15, 19)},
      {{}, {}, ContentHorizontalAlignment::Fill, ContentVerticalAlignment::Fill, Rect::make(0, 0, 100, 40)},
  };
  for (const Case& c : cases) {
    button->setContentEdgeInsets(c.content);
    button->setTitleEdgeInsets(c.title);
    button->setContentHorizontalAlignment(c.horizontal);
    button->setContentVerticalAlignment(c.vertical);
    ui.settle();
    EXPECT_EQ(button->titleLabel().frame(), c.titleFrame);
  }
  button->setContentEdgeInsets({2, 3, 4, 5});
  // Insets of 2, 3, 4 and 5 add 3 + 5 across and 2 + 4 down to the 15 by 19 title.
  EXPECT_EQ(button->sizeThatFits(Size{}), (Size{15 + 8, 19 + 6}));
  // A line under the title at the font's descender, as an underlined button strokes it.
  button->setContentEdgeInsets({});
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Center);
  button->setContentVerticalAlignment(ContentVerticalAlignment::Center);
  ui.settle();
  EXPECT_EQ(button->imageRectForContentRect(Rect::make(0, 0, 100, 40)), Rect::make(42.5, 20, 0, 0))
      << "no image yet: nothing, where the group starts";
  const Rect title = button->titleLabel().frame();
  // The title ends at 10.5 + 19 = 29.5; 29.5 + 2 = 31.5, so the expected 27.75 means a descender
  // of -3.75.
  EXPECT_EQ(title.maxY() + 2 + button->titleLabel().font().descender(), 27.75);

  // Found and tapped by its title: the title label is a part of it.
  EXPECT_EQ(&ui.oneWithText("OK"), button.get());
  EXPECT_EQ(ui.withText("OK").size(), 1u);
}

TEST_F(ControlTest, SwitchesToggleOnATap) {
  auto toggle = std::make_shared<Switch>(Rect::make(10, 10, 0, 0));
  ui.window().addSubview(toggle);
  // Made with a zero size, the switch takes 51 by 31 at the given origin.
  EXPECT_EQ(toggle->frame(), Rect::make(10, 10, 51, 31)) << "a switch keeps its size";
  toggle->addTarget(target->action("onChange:"), kControlEventValueChanged);
  ui.tap(*toggle);
  EXPECT_TRUE(toggle->isOn());
  EXPECT_THAT(log, ElementsAre("ran onChange:"));
  toggle->setOn(false, true);
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(log.size(), 1u) << "set in code: nothing sent";
  ui.pan(*toggle, {PanSample{Point{100, 0}}});
  // The test expects this 100-point pan to lift outside, so the switch does not toggle.
  EXPECT_FALSE(toggle->isOn()) << "lifted outside: no toggle";
  toggle->setOn(true);
  EXPECT_THAT(ui.dump(), HasSubstr("Switch {{10, 10}, {51, 31}} on\n"));
}

TEST_F(ControlTest, SegmentedControlsSelectTheTappedSegment) {
  TextAttributes white;
  white.foregroundColor = Color::whiteColor();
  // Made before the appearance default is set, so it does not get the selected attributes.
  auto before = std::make_shared<SegmentedControl>(std::vector<std::string>{"a"});
  SegmentedControl::appearance().setTitleTextAttributes(white, kControlStateSelected);

  auto control = plain<SegmentedControl>(Rect::make(69, 8, 182, 28), std::vector<std::string>{"下载列表", "上传列表"});
  EXPECT_EQ(control->titleTextAttributesForState(kControlStateSelected), white) << "the class-wide default";
  EXPECT_FALSE(before->titleTextAttributesForState(kControlStateSelected)) << "made before the default";
  control->setSelectedSegmentIndex(0);
  control->addTarget(target->action("doChangeSegment:"), kControlEventValueChanged);
  // Two segments share 182 points, 91 each, so the second starts at 91.
  EXPECT_EQ(ui.oneWithText("上传列表").frame(), Rect::make(91, 0, 91, 28));

  ui.tap(ui.oneWithText("上传列表"));
  EXPECT_EQ(control->selectedSegmentIndex(), 1);
  EXPECT_THAT(log, ElementsAre("ran doChangeSegment:"));
  ui.tap(ui.oneWithText("上传列表"));
  // Tapping the already selected segment sends nothing.
  EXPECT_EQ(log.size(), 1u) << "no change, nothing sent";
  EXPECT_THAT(ui.dump(), HasSubstr("SegmentedControl {{69, 8}, {182, 28}} segment=1\n"
                                   "    SegmentedControlSegment text=\"下载列表\" {{0, 0}, {91, 28}}\n"
                                   "    SegmentedControlSegment text=\"上传列表\" {{91, 0}, {91, 28}} selected\n"));

  control->setEnabled(false, 0);
  ui.tap(ui.oneWithText("下载列表"));
  EXPECT_EQ(control->selectedSegmentIndex(), 1) << "a disabled segment is not chosen";

  control->setEnabled(true, 0);
  control->setWidth(50, 0);
  ui.settle();
  // With the first segment fixed at 50, the second takes the remaining 182 - 50 = 132.
  EXPECT_EQ(ui.oneWithText("上传列表").frame(), Rect::make(50, 0, 132, 28));

  control->setMomentary(true);
  long seen = -2;
  // Momentary: the tapped segment is selected while the action runs, then the selection goes back
  // to none.
  control->addTarget(ControlAction{"note:", [&] { seen = control->selectedSegmentIndex(); }}, kControlEventValueChanged);
  ui.tap(ui.oneWithText("下载列表"));
  EXPECT_EQ(seen, 0) << "selected while the action runs";
  EXPECT_EQ(control->selectedSegmentIndex(), kSegmentedControlNoSegment);

  control->setSelectedSegmentIndex(7);
  // An index past the segments selects none.
  EXPECT_EQ(control->selectedSegmentIndex(), kSegmentedControlNoSegment);
  control->removeSegmentAtIndex(0);
  EXPECT_EQ(control->titleForSegmentAtIndex(0), "上传列表");
}

TEST_F(ControlTest, PageControlsMoveOnePageTowardsTheTap) {
  auto pages = plain<PageControl>(Rect::make(0, 400, 320, 20));
  pages->setNumberOfPages(5);
  pages->setCurrentPage(2);
  pages->addTarget(target->action("onClickedPageControl:"), kControlEventValueChanged);
  // A tap left of centre moves one page back (2 to 1). Two taps on the right then move to 3. Each
  // move sends once, making three actions.
  ui.tap(*pages, Point{40, 10});
  EXPECT_EQ(pages->currentPage(), 1);
  ui.tap(*pages, Point{300, 10});
  ui.tap(*pages, Point{300, 10});
  EXPECT_EQ(pages->currentPage(), 3);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_THAT(ui.dump(), HasSubstr("PageControl {{0, 400}, {320, 20}} page=3 pages=5\n"));
  pages->setNumberOfPages(2);
  // Two pages leave only indices 0 and 1, so the current page 3 is lowered to 1.
  EXPECT_EQ(pages->currentPage(), 1) << "kept within the pages";
  ui.tap(*pages, Point{300, 10});
  EXPECT_EQ(pages->currentPage(), 1) << "no page after the last";

  pages->setNumberOfPages(1);
  pages->setHidesForSinglePage(true);
  // Hidden for a single page, the control cannot be tapped, and its dump says "not shown".
  EXPECT_THAT(driverFailure([&] { ui.tap(*pages); }), HasSubstr("outside its own bounds"));
  EXPECT_THAT(ui.dump(), HasSubstr("page=0 pages=1 not shown"));
}

TEST_F(ControlTest, ProgressAndActivityIndicators) {
  auto bar = std::make_shared<ProgressView>(ProgressViewStyle::Bar);
  ui.window().addSubview(bar);
  struct Case {
    double set, kept;
  };
  // Values are clamped to 0 to 1, and NaN becomes 0.
  const Case cases[] = {{0.5, 0.5}, {-1, 0}, {2, 1}, {std::nan(""), 0}, {1, 1}};
  for (const Case& c : cases) {
    bar->setProgress(c.set, true);
    EXPECT_EQ(bar->progress(), c.kept) << c.set;
  }
  bar->setProgress(0.25);
  EXPECT_THAT(ui.dump(), HasSubstr("ProgressView {{0, 0}, {0, 2}} progress=0.25\n"));
  // Images are kept and named; removed, they leave the dump.
  bar->setProgressImage(Image::withColor(Color::rgba(0, 0.6, 1), Size{4, 2})->withName("bar_fill"));
  bar->setTrackImage(Image::withColor(Color::white(0.8), Size{4, 2})->withName("bar_track"));
  EXPECT_THAT(ui.dump(), HasSubstr("progress=0.25 progress-image=\"bar_fill\" track-image=\"bar_track\""));
  bar->setProgressImage(nullptr);
  EXPECT_FALSE(bar->progressImage());
  EXPECT_THAT(ui.dump(), HasSubstr("progress=0.25 track-image=\"bar_track\""));

  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  ui.window().addSubview(spinner);
  // The white large style is 37 by 37, and the gray style fits in 20 by 20.
  EXPECT_EQ(spinner->bounds().size, (Size{37, 37}));
  EXPECT_TRUE(spinner->isHidden()) << "stopped, and it hides when stopped";
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  EXPECT_THAT(ui.dump(), HasSubstr("ActivityIndicatorView {{0, 0}, {37, 37}} animating"));
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  spinner->setHidesWhenStopped(false);
  // Once it no longer hides when stopped, the stopped spinner is shown.
  EXPECT_FALSE(spinner->isHidden());
  spinner->setActivityIndicatorViewStyle(ActivityIndicatorViewStyle::Gray);
  EXPECT_EQ(spinner->sizeThatFits(Size{}), (Size{20, 20}));
  spinner->setColor(Color::rgba(0, 0.6, 1));
  EXPECT_EQ(spinner->color(), Color::rgba(0, 0.6, 1));
}
