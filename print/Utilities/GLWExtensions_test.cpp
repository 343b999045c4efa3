// The kit's small widgets: the spinner's views and geometry on phones and
// tablets, its stop from another thread, the navigation controller's
// rotation answers, the protected field's edit menu and the read-only
// text view.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"

namespace {

using platform::InterfaceOrientation;
using platform::Point;
using platform::ScreenProfile;

// Each test points the resource root at the source tree's resources, registers only the print
// folder and resets the shared widget controller; TearDown resets it again, unregisters everything
// and restores the saved root, so no test sees another's resources or navigation controller.
class KitWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousResources_ = platform::Resources::root();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(platform::sourceRoot() + "/resources");
    platform::Resources::registerFolder("print");
    GLWWidgetController::sharedController().resetForTesting();
  }
  void TearDown() override {
    GLWWidgetController::sharedController().resetForTesting();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousResources_);
    GLWUIUtils::resetDeviceClassesForTesting();
  }
  // A screen on the device, in the kit's navigation controller or alone.
  std::shared_ptr<platform::ViewController> showScreen(const ScreenProfile& profile, bool inNavigation) {
    // The old driver is destroyed before the new one is built, so one device profile is live at a
    // time; device classes are reset afterwards so the kit's phone and tablet checks follow the
    // new profile.
    driver_.reset();
    driver_.emplace(profile);
    GLWUIUtils::resetDeviceClassesForTesting();
    auto screen = std::make_shared<platform::ViewController>();
    if (inNavigation) {
      auto navigation = std::make_shared<GLWNavigationController>(screen);
      // Registering the navigation controller with the shared controller is what lets
      // getCurrentViewController find this screen as its top one.
      GLWWidgetController::sharedController().setNavigationController(navigation);
      driver_->window().setRootViewController(navigation);
    } else {
      driver_->window().setRootViewController(screen);
    }
    driver_->settle();
    return screen;
  }
  platform::UiDriver& driver() { return *driver_; }

  platform::TemporaryRoot root_;
  std::string previousResources_;
  std::optional<platform::UiDriver> driver_;
};

// The second start carries a message, yet no label appears: a start while a spinner shows leaves
// it as it is, with one indicator and one backdrop.
TEST_F(KitWidgetsTest, OneSpinnerForTwoStartsAndStopsThatFindNothingDoNothing) {
  auto screen = showScreen(ScreenProfile::phone375x667, false);
  GLWSpinner::startActivityIndicator(*screen);
  GLWSpinner::startActivityIndicator(*screen, "again");
  driver().settle();
  EXPECT_EQ(driver().withTag(kGLWSpinnerIndicatorTag).size(), 1u);
  EXPECT_EQ(driver().withTag(kGLWSpinnerBackdropTag).size(), 1u);
  EXPECT_TRUE(driver().withTag(kGLWSpinnerLabelTag).empty()) << "the second start changed nothing";
  auto& indicator = dynamic_cast<platform::ActivityIndicatorView&>(driver().oneWithTag(kGLWSpinnerIndicatorTag));
  EXPECT_TRUE(indicator.isAnimating());
  EXPECT_EQ(indicator.activityIndicatorViewStyle(), platform::ActivityIndicatorViewStyle::WhiteLarge);
  EXPECT_NE(driver().dump().find("ImageView tag=10020"), std::string::npos) << driver().dump();

  // Phone without a navigation bar: H / 2 - (H - V), V without the status bar.
  auto& backdrop = driver().oneWithTag(kGLWSpinnerBackdropTag);
  // Worked: x = 375 / 2 = 187.5; y = 667 / 2 - 20 = 313.5, the 20 being the status bar taken off
  // the visible height.
  EXPECT_EQ(backdrop.center(), (Point{187.5, 667 / 2.0 - 20}));
  EXPECT_EQ(backdrop.bounds().size, (platform::Size{77, 77}));
  EXPECT_EQ(backdrop.layer().cornerRadius(), 15);
  // The 77 by 77 backdrop puts the indicator at 77 / 2 = 38.5 on both axes when there is no
  // message.
  EXPECT_EQ(indicator.center(), (Point{38.5, 38.5}));

  GLWSpinner::stopActivityIndicatorOnSameThread(*screen);
  EXPECT_TRUE(driver().withTag(kGLWSpinnerIndicatorTag).empty());
  EXPECT_TRUE(driver().withTag(kGLWSpinnerBackdropTag).empty());
  const std::string before = driver().dump();
  // A second stop finds no tagged views and must leave the whole view tree, as dumped, unchanged.
  GLWSpinner::stopActivityIndicatorOnSameThread(*screen);
  EXPECT_EQ(driver().dump(), before);
}

// A navigation bar lifts the backdrop by its height as well as the status bar, e.g. 313.5 - bar; a
// message lifts the indicator 8 points to 30.5 and places a 180 by 20 label 70 right of and 25
// below the backdrop's centre.
TEST_F(KitWidgetsTest, MessageLabelAndNavigationBarOnAPhone) {
  auto screen = showScreen(ScreenProfile::phone375x667, true);
  GLWSpinner::startActivityIndicator(*screen, "正在加载");
  driver().settle();
  const double navigationBar = screen->navigationController()->navigationBar().frame().size.height;
  ASSERT_GT(navigationBar, 0);
  auto& backdrop = driver().oneWithTag(kGLWSpinnerBackdropTag);
  EXPECT_EQ(backdrop.center(), (Point{187.5, 667 / 2.0 - 20 - navigationBar}));
  EXPECT_EQ(driver().oneWithTag(kGLWSpinnerIndicatorTag).center(), (Point{38.5, 30.5})) << "8 points higher";
  auto& label = dynamic_cast<platform::Label&>(driver().oneWithTag(kGLWSpinnerLabelTag));
  EXPECT_EQ(label.text(), "正在加载");
  EXPECT_EQ(label.center(), (Point{backdrop.center().x + 70, backdrop.center().y + 25}));
  EXPECT_EQ(label.bounds().size, (platform::Size{180, 20}));
  // The screen is the top of the navigation controller registered in showScreen, so
  // getCurrentViewController returns it.
  EXPECT_EQ(GLWSpinner::getCurrentViewController(), screen.get());
}

// On a tablet an ordinary message centres the backdrop on the form sheet, at (270, 310) less the
// bar, with a label; the marker uses the whole 768 by 1024 screen instead, giving (384, 512 - 20 -
// bar), shows no label and keeps the indicator centred.
TEST_F(KitWidgetsTest, TabletFormSheetCentreOrTheWholeScreenForTheMarker) {
  auto screen = showScreen(ScreenProfile::tablet768x1024, true);
  const double navigationBar = screen->navigationController()->navigationBar().frame().size.height;
  GLWSpinner::startActivityIndicator(*screen, "Loading");
  driver().settle();
  EXPECT_EQ(driver().oneWithTag(kGLWSpinnerBackdropTag).center(), (Point{270, 310 - navigationBar}));
  EXPECT_EQ(driver().withTag(kGLWSpinnerLabelTag).size(), 1u);
  // This stop is needed: a start while the first spinner still showed would change nothing.
  GLWSpinner::stopActivityIndicatorOnSameThread(*screen);
  EXPECT_TRUE(driver().withTag(kGLWSpinnerLabelTag).empty());

  GLWSpinner::startActivityIndicator(*screen, kGLWFullScreenSpinnerMarker);
  driver().settle();
  EXPECT_EQ(driver().oneWithTag(kGLWSpinnerBackdropTag).center(), (Point{384, 1024 / 2.0 - 20 - navigationBar}));
  EXPECT_TRUE(driver().withTag(kGLWSpinnerLabelTag).empty()) << "the marker shows no label";
  EXPECT_EQ(driver().oneWithTag(kGLWSpinnerIndicatorTag).center(), (Point{38.5, 38.5}));
}

// The worker's stop waits for the main thread, so the test pumps the main loop until the worker
// reports it is done, for at most 10 seconds; joining first would leave the removal unrun until
// the stop's own wait ran out.
TEST_F(KitWidgetsTest, StopFromAnotherThreadRunsOnTheMainThread) {
  auto screen = showScreen(ScreenProfile::phone375x667, false);
  GLWSpinner::startActivityIndicator(*screen, "x");
  std::atomic<bool> finished = false;
  std::thread worker([&] {
    GLWSpinner::stopActivityIndicator(screen);
    finished = true;
  });
  EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return finished.load(); }, 10));
  worker.join();
  driver().settle();
  EXPECT_TRUE(driver().withTag(kGLWSpinnerIndicatorTag).empty());
  EXPECT_TRUE(driver().withTag(kGLWSpinnerLabelTag).empty());
}

// Masks are compared as raw values per profile; on every profile both portrait orientations are
// accepted, while landscape and shouldAutorotate are yes only on the tablet.
TEST_F(KitWidgetsTest, NavigationControllerRotation) {
  struct Case {
    const ScreenProfile* profile;
    platform::InterfaceOrientationMask mask;
    bool autorotate;
    bool landscape;
  } cases[] = {
      {&ScreenProfile::phone375x667, 2, false, false},
      {&ScreenProfile::phone320x480, 2, false, false},
      {&ScreenProfile::tablet768x1024, 30, true, true},
  };
  for (const auto& c : cases) {
    showScreen(*c.profile, true);
    auto& navigation = dynamic_cast<GLWNavigationController&>(*driver().window().rootViewController());
    EXPECT_EQ(navigation.supportedInterfaceOrientations(), c.mask) << c.profile->name;
    EXPECT_EQ(navigation.shouldAutorotate(), c.autorotate) << c.profile->name;
    EXPECT_TRUE(navigation.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_TRUE(navigation.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
    EXPECT_EQ(navigation.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft), c.landscape);
    EXPECT_EQ(navigation.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight), c.landscape);
  }
}

// The plain field is put in the same state, text typed and the first six characters selected, so
// its answers are the baseline the protected field must match for the actions it does not refuse.
TEST_F(KitWidgetsTest, ProtectedFieldRefusesPasteCopyAndCutOnly) {
  auto screen = showScreen(ScreenProfile::phone375x667, false);
  auto field = std::make_shared<GLWProtectedTextField>(platform::Rect::make(10, 100, 300, 40));
  auto plain = std::make_shared<platform::TextField>(platform::Rect::make(10, 200, 300, 40));
  screen->view()->addSubview(field);
  screen->view()->addSubview(plain);
  driver().settle();
  // The platform's answers while editing with a selection.
  driver().tap(*plain);
  driver().type("secret words");
  driver().select({0, 6});
  std::map<std::string, bool> platformAnswers;
  for (const char* action : {"paste:", "copy:", "cut:", "select:", "selectAll:"})
    platformAnswers[action] = plain->canPerformAction(action, nullptr);
  // This guard shows the platform would allow paste, copy and cut here, so the protected field's
  // refusals come from its override.
  EXPECT_TRUE(platformAnswers["paste:"] && platformAnswers["copy:"] && platformAnswers["cut:"]);

  driver().tap(*field);
  driver().type("secret words");
  driver().select({0, 6});
  ASSERT_TRUE(field->isFirstResponder());
  for (const char* action : {"paste:", "copy:", "cut:"}) EXPECT_FALSE(field->canPerformAction(action, nullptr)) << action;
  for (const char* action : {"select:", "selectAll:"})
    EXPECT_EQ(field->canPerformAction(action, nullptr), platformAnswers[action]) << "as the platform: " << action;
  EXPECT_EQ(field->text(), "secret words");
}

// setEditable(true) is undone by asking for the style string, which appends a 0.2em line height to
// the base style.
TEST_F(KitWidgetsTest, TextViewStaysReadOnlyWithTightLines) {
  GLWUITextView view;
  EXPECT_FALSE(view.isEditable());
  view.setEditable(true);
  EXPECT_EQ(view.styleString("font-size: 14px"), "font-size: 14px; line-height: 0.2em");
  EXPECT_FALSE(view.isEditable());
}

}  // namespace
