// The sign-in screens sit below the application's top: they reach the
// delegate's container only through the seam that it installs at launch.
#include <gtest/gtest.h>

#include "app/Startup/QMApplicationShell.h"
#include "app/Startup/QMApplicationShellRecorder.h"
#include "platform/ui/view_controller.h"

namespace {

TEST(QMApplicationShellSeamTest, ASignInReachesShowMainViewThroughTheInstalledShell) {
  QMApplicationShell::install(nullptr);
  EXPECT_FALSE(QMApplicationShell::shared());  // before the launch: nothing to call

  auto recorder = std::make_shared<QMApplicationShellRecorder>();
  recorder->container = std::make_shared<platform::ViewController>();
  QMApplicationShell::install(recorder);
  auto shell = QMApplicationShell::shared();
  ASSERT_EQ(shell, recorder);
  // As a sign-in screen does once the sign-in has been applied, and as a
  // screen that presents over everything and signs out does.
  shell->showMainView();
  EXPECT_EQ(shell->drawerController(), recorder->container);
  shell->logoutCurrentUser();
  shell->showLoginView();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"showMainView", "logoutCurrentUser", "showLoginView"}));

  QMApplicationShell::install(nullptr);
  EXPECT_FALSE(QMApplicationShell::shared());
}

}  // namespace
