/*
 * Checks that the registering call installs a PXPrintListModule as the shared print module and
 * that it records what it is asked to do. Print ids are kept in first-seen order without
 * duplicates: adding {"p1", "p2"} after {"p1", …} appends only "p2". The fly screen's completion
 * waits for the animation to run its full duration.
 */
#include "print/PXPrintListModule.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "print/PXMyPrintViewController.h"

namespace {

TEST(PXPrintListModuleTest, TheRegisteringCallInstallsAPrintListThatRecordsItsCalls) {
  platform::UiDriver ui;
  // Clears any module left by another test, so the cast below checks the module that registering
  // installs.
  QMPrintModule::install(nullptr);
  QMRegisterPrintStoryboard();
  auto module = std::dynamic_pointer_cast<PXPrintListModule>(QMPrintModule::shared());
  ASSERT_TRUE(module);
  module->addPhotosToPrint({"p1", "assets-library://a?id=1"});
  module->addPhotosToPrint({"p1", "p2"});
  EXPECT_EQ(module->printIds(), (std::vector<std::string>{"p1", "assets-library://a?id=1", "p2"}));
  EXPECT_TRUE(module->isPhotoIDSaved("p2"));
  EXPECT_FALSE(module->isPhotoIDSaved("p3"));

  // The fly-to-list screen: its view fades out, leaves, then the completion runs.
  int flown = 0;
  auto screen = module->animationControllerWithImage(
      platform::Image::withColor(platform::Color::redColor(), {20, 20}), [&] {
        ++flown;
        module->showPrintListButtonAndRefreshBadge(true);
      });
  ui.window().addSubview(screen->view());
  module->showPrintListButtonAndRefreshBadge(false);
  ui.settle();
  // Settling alone does not finish the fly; only advancing the clock by its full duration runs the
  // completion and removes the view.
  EXPECT_EQ(flown, 0);
  ui.advance(kPXPrintFlyDuration);
  EXPECT_EQ(flown, 1);
  EXPECT_EQ(screen->view()->superview(), nullptr);
  // Button requests are kept in call order: `false` from the direct call, then `true` from the
  // completion.
  EXPECT_EQ(module->buttonRequests(), (std::vector<bool>{false, true}));
  QMPrintModule::install(nullptr);
}

}  // namespace
