/*
 * Exercises Window through the UiDriver fixture, whose window is visible, key and fills the main
 * screen, and which also injects touches and advances the clock. The tests check that screen
 * profiles and interface orientation resize that window, and that device orientation is held apart
 * from the interface. They also check that key status and window levels set stacking order and
 * touch targeting. The status bar is checked to follow a window's appearance source or the
 * application's own calls, and the keyboard to show and hide with responders that need it.
 */
#include "platform/ui/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/notification_center.h"
#include "platform/ui/device_orientation.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;

namespace {

// The fixture's UiDriver supplies ui.window(), ui.touches() and ui.advance() to each test.
class WindowTest : public ::testing::Test {
 protected:
  UiDriver ui;
};

// A settable status bar source: tests change style and hidden between updates, and its animation
// is Slide so the test can tell the source's answer from the application's Fade.
struct RootAppearance : StatusBarAppearanceSource {
  StatusBarStyle style = StatusBarStyle::Default;
  bool hidden = false;
  StatusBarStyle preferredStatusBarStyle() const override { return style; }
  bool prefersStatusBarHidden() const override { return hidden; }
  StatusBarAnimation preferredStatusBarUpdateAnimation() const override { return StatusBarAnimation::Slide; }
};

}  // namespace

// Table-driven: for each profile it checks portrait bounds, scale, idiom and keyboard height, then
// landscape swaps width and height and the window follows; e.g. 375x667 becomes 667x375 with a
// 162-point keyboard.
TEST_F(WindowTest, ScreenProfilesAndOrientation) {
  struct Case {
    const ScreenProfile& profile;
    Rect portrait;
    double scale;
    UserInterfaceIdiom idiom;
    double keyboardPortrait;
    double keyboardLandscape;
  };
  const Case cases[] = {
      {ScreenProfile::phone320x480, Rect::make(0, 0, 320, 480), 2, UserInterfaceIdiom::Phone, 216, 162},
      {ScreenProfile::phone320x568, Rect::make(0, 0, 320, 568), 2, UserInterfaceIdiom::Phone, 216, 162},
      {ScreenProfile::phone375x667, Rect::make(0, 0, 375, 667), 2, UserInterfaceIdiom::Phone, 216, 162},
      {ScreenProfile::phone414x736, Rect::make(0, 0, 414, 736), 3, UserInterfaceIdiom::Phone, 226, 162},
      {ScreenProfile::tablet768x1024, Rect::make(0, 0, 768, 1024), 2, UserInterfaceIdiom::Pad, 264, 352},
  };
  Screen& screen = Screen::main();
  for (const Case& c : cases) {
    screen.useProfile(c.profile);
    EXPECT_EQ(screen.bounds(), c.portrait) << c.profile.name;
    EXPECT_EQ(screen.scale(), c.scale);
    EXPECT_EQ(Device::current().userInterfaceIdiom(), c.idiom);
    EXPECT_EQ(Device::current().screenWidth(), c.portrait.size.width) << "one store of the device's facts";
    EXPECT_EQ(ui.window().frame(), c.portrait) << "a window that fills the screen follows it";
    EXPECT_EQ(screen.keyboardHeight(), c.keyboardPortrait);
    screen.setInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(screen.bounds(), Rect::make(0, 0, c.portrait.size.height, c.portrait.size.width));
    EXPECT_EQ(ui.window().bounds().size, screen.bounds().size);
    EXPECT_EQ(screen.keyboardHeight(), c.keyboardLandscape);
    // Back to portrait, so the next profile's portrait expectations hold.
    screen.setInterfaceOrientation(InterfaceOrientation::Portrait);
  }
}

// Device orientation changes while interface orientation and bounds stay portrait, and
// screen.reset() puts device orientation back to portrait.
TEST_F(WindowTest, TheDeviceOrientationIsHeldApartFromTheInterfaceAndResetToPortrait) {
  Screen& screen = Screen::main();
  EXPECT_EQ(deviceOrientation(), DeviceOrientation::Portrait);
  setDeviceOrientation(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(static_cast<int>(deviceOrientation()), 3);
  EXPECT_EQ(screen.interfaceOrientation(), InterfaceOrientation::Portrait) << "the interface does not follow by itself";
  EXPECT_EQ(screen.bounds(), ui.window().bounds());
  screen.reset();
  EXPECT_EQ(deviceOrientation(), DeviceOrientation::Portrait);
}

// Alert (2000) sorts before status bar (1000), which sorts before normal (0), whatever the show
// order: hud is shown after alert yet sits behind it.
TEST_F(WindowTest, KeyWindowAndLevels) {
  EXPECT_EQ(Window::keyWindow(), &ui.window());
  auto hud = std::make_shared<Window>();
  auto alert = std::make_shared<Window>(Rect::make(0, 0, 100, 100));
  EXPECT_TRUE(hud->isHidden()) << "windows start hidden";
  EXPECT_THAT(Window::windows(), ElementsAre(&ui.window()));
  alert->setWindowLevel(kWindowLevelAlert);
  alert->makeKeyAndVisible();
  hud->setWindowLevel(kWindowLevelStatusBar);
  hud->setHidden(false);
  EXPECT_EQ(Window::keyWindow(), alert.get());
  EXPECT_THAT(Window::windows(), ElementsAre(&ui.window(), hud.get(), alert.get())) << "back to front by level";
  // Key status moves without changing visibility or stacking.
  ui.window().makeKeyWindow();
  EXPECT_TRUE(ui.window().isKeyWindow());
  EXPECT_FALSE(alert->isKeyWindow());

  // A touch goes to the front-most window that takes it.
  auto target = std::make_shared<View>(Rect::make(0, 0, 50, 50));
  alert->addSubview(target);
  // The fixture window's own hit test only searches its own views, yet the driver's touch at the
  // same point lands in alert's subview, because the front-most window takes it.
  EXPECT_EQ(ui.window().hitTest({10, 10}, nullptr), &ui.window());
  const int finger = ui.touches().touchDown({10, 10});
  EXPECT_EQ(ui.touches().touch(finger)->view(), target.get());
  EXPECT_EQ(ui.touches().touch(finger)->window(), alert.get());
  ui.touches().touchUp(finger);
  // Releasing the last shared_ptr runs the destructor, which takes alert out of the registry.
  alert.reset();
  EXPECT_THAT(Window::windows(), ElementsAre(&ui.window(), hud.get()));
}

TEST_F(WindowTest, StatusBarFromTheApplicationOrFromTheRootController) {
  StatusBar& bar = StatusBar::shared();
  EXPECT_TRUE(bar.isViewControllerBasedAppearance());
  // The bar starts view-controller based and as wide as the 375-point screen.
  EXPECT_EQ(bar.frame(), Rect::make(0, 0, 375, kStatusBarHeight));

  // View-controller based: the root answers, when asked to update.
  auto root = std::make_shared<RootAppearance>();
  ui.window().setStatusBarAppearanceSource(root);
  root->hidden = true;
  root->style = StatusBarStyle::LightContent;
  // In view-controller based mode a direct setHidden has no effect; the source's answers apply
  // only on setNeedsAppearanceUpdate.
  bar.setHidden(false, StatusBarAnimation::None);  // ignored, as on the platform
  EXPECT_FALSE(bar.isHidden()) << "not before the update";
  bar.setNeedsAppearanceUpdate();
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.style(), StatusBarStyle::LightContent);
  EXPECT_EQ(bar.lastAnimation(), StatusBarAnimation::Slide);
  // A hidden bar reports zero height and a zero frame.
  EXPECT_EQ(bar.height(), 0);
  EXPECT_EQ(bar.frame(), Rect::make(0, 0, 0, 0));

  // Application based: the application's calls decide.
  bar.setViewControllerBasedAppearance(false);
  // Once application based, setHidden and setStyle apply at once, and an update no longer consults
  // the window's source.
  bar.setHidden(false, StatusBarAnimation::Fade);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.lastAnimation(), StatusBarAnimation::Fade);
  bar.setStyle(StatusBarStyle::Default, false);
  EXPECT_EQ(bar.style(), StatusBarStyle::Default);
  bar.setNeedsAppearanceUpdate();
  EXPECT_EQ(bar.style(), StatusBarStyle::Default) << "the root is not asked";
  EXPECT_EQ(bar.height(), kStatusBarHeight);
}

// Field needs the keyboard only while takesText is true; button is a Field with it off, so it
// becomes first responder without a keyboard.
TEST_F(WindowTest, KeyboardComesWithAResponderThatTakesText) {
  class Field : public View {
   public:
    using View::View;
    bool takesText = true;
    bool canBecomeFirstResponder() const override { return true; }
    bool requiresKeyboard() const override { return takesText; }
  };
  auto field = std::make_shared<Field>(Rect::make(0, 0, 100, 30));
  auto other = std::make_shared<Field>(Rect::make(0, 40, 100, 30));
  auto button = std::make_shared<Field>(Rect::make(0, 80, 100, 30));
  button->takesText = false;
  ui.window().addSubview(field);
  ui.window().addSubview(other);
  ui.window().addSubview(button);

  std::vector<std::string> seen;
  std::vector<Rect> ends;
  // Observes every notification (empty name) and keeps only keyboard ones, recording each end
  // frame and checking the duration key.
  auto observation = NotificationCenter::defaultCenter().addObserver("", nullptr, nullptr, [&](const Notification& n) {
    if (n.name.rfind("UIKeyboard", 0) != 0) return;
    seen.push_back(n.name);
    ends.push_back(rectFromValue(n.userInfo[kKeyboardFrameEndUserInfoKey]).value_or(Rect::null()));
    EXPECT_EQ(n.userInfo[kKeyboardAnimationDurationUserInfoKey].doubleValue(), kKeyboardAnimationDuration);
  });

  ASSERT_TRUE(field->becomeFirstResponder());
  // WillShow posts as soon as the first responder changes; DidShow waits until the animation
  // duration has elapsed.
  EXPECT_THAT(seen, ElementsAre(kKeyboardWillShowNotification)) << "at once";
  EXPECT_TRUE(Keyboard::shared().isVisible());
  ui.advance(kKeyboardAnimationDuration);
  EXPECT_THAT(seen, ElementsAre(kKeyboardWillShowNotification, kKeyboardDidShowNotification));
  // The end frame sits on the bottom of the 667-point screen: y = 667 - 216 = 451, at the full
  // width of 375.
  EXPECT_EQ(ends.back(), Rect::make(0, 667 - 216, 375, 216));
  EXPECT_EQ(Keyboard::shared().frame(), ends.back());

  // Moving between two text fields posts nothing, so the count stays at two.
  ASSERT_TRUE(other->becomeFirstResponder());  // from field to field the keyboard stays
  EXPECT_EQ(seen.size(), 2u);
  ASSERT_TRUE(button->becomeFirstResponder());
  ui.advance(kKeyboardAnimationDuration);
  EXPECT_THAT(seen, ElementsAre(kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                kKeyboardWillHideNotification, kKeyboardDidHideNotification));
  // Hiding ends with the frame just below the screen, at y = 667.
  EXPECT_EQ(ends.back(), Rect::make(0, 667, 375, 216));
  EXPECT_FALSE(Keyboard::shared().isVisible());
}
