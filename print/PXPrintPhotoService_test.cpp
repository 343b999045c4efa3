#include "print/PXPrintPhotoService.h"

#include <gtest/gtest.h>

#include "platform/core/main_loop.h"

namespace {

TEST(PXPrintPhotoServiceTest, TheSharedServiceHearsTheOrderNotificationsForTheRestOfTheRun) {
  platform::MainLoop::shared().bindToCurrentThread();
  auto& service = PXPrintPhotoService::sharedInstance();
  EXPECT_TRUE(PXPrintPhotoService::exists());
  EXPECT_EQ(&service, &PXPrintPhotoService::sharedInstance());
  const auto before = service.heardOrderNotifications().size();
  for (const char* name : kGLWOrderNotifications) platform::NotificationCenter::defaultCenter().post(name);
  platform::NotificationCenter::defaultCenter().post("glwOrderSomethingElse");
  platform::MainLoop::shared().runUntilIdle();
  const std::vector<std::string> heard(service.heardOrderNotifications().begin() + before,
                                       service.heardOrderNotifications().end());
  EXPECT_EQ(heard, (std::vector<std::string>(kGLWOrderNotifications.begin(), kGLWOrderNotifications.end())));

  const int logouts = service.logoutCount();
  service.logoutGlimperaWidget();
  EXPECT_EQ(service.logoutCount(), logouts + 1);
}

}  // namespace
