// Test support: a checkout test on the local print service. The kit's
// texts are registered, the network is reachable and the service prices
// saved orders; `showCheckout` shows the kit's checkout (screen 5) over a
// host screen on a phone profile, `open` with a project of two stored
// photos; `waitForPrices` waits (10 s at most) for the priced rows.
// Tear-down lets the answers still owed arrive, then drops the screens and
// lets the checkout run in full again.
//
// Threads: the test's (main) thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/core/main_loop.h"
#include "platform/foundation/network_monitor.h"
#include "platform/core/awaited_answers.h"
#include "platform/text/resources.h"
#include "platform/ui/ui_driver.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/test_support.h"
#include "print/screens/checkout_test_support.h"

class CheckoutTest : public PrintOrdersTest {
 protected:
  void SetUp() override {
    PrintOrdersTest::SetUp();
    platform::Resources::registerFolder("print");
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    print->setCheckoutPricing(localsvc::PrintService::CheckoutPricing{});
  }
  void TearDown() override {
    if (driver) driver->settle();
    platform::MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
    beforeScreensGo();
    host.reset();
    driver.reset();
    GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(false);
    afterScreensGo();
    PrintOrdersTest::TearDown();
  }
  // What a test drops once the answers have come, before the screens go,
  // and after them.
  virtual void beforeScreensGo() {}
  virtual void afterScreensGo() {}

  // The kit with `project` over a host screen. With `holdResults` the
  // start-up results are held (none fetched) and the checkout rests after
  // its start-up when `atRest`; without, it fetches them.
  std::shared_ptr<GLWOrderSummaryViewController> showCheckout(std::shared_ptr<GLWProjectBase> project, bool atRest,
                                                              const platform::ScreenProfile& profile,
                                                              bool holdResults = true) {
    driver.emplace(profile);
    readyApplication();
    GLWUIUtils::resetDeviceClassesForTesting();
    host = std::make_shared<platform::ViewController>();
    driver->window().setRootViewController(host);
    driver->settle();
    controller().setGlobalWebsite("glimpera_cn");
    controller().setGlobalLocale("zh_CN");
    controller().setProject(std::move(project));
    if (holdResults) holdCheckoutStartUpResults(atRest);
    controller().showUIScreen(5, nullptr);
    auto nav = controller().navigationController();
    if (!nav) return nullptr;
    host->presentViewController(nav, false);
    driver->settle();
    return std::dynamic_pointer_cast<GLWOrderSummaryViewController>(nav->viewControllers().front());
  }
  // What the fresh application the driver makes needs before the kit shows.
  virtual void readyApplication() {}

  // Prints of two stored photos.
  std::shared_ptr<GLWOrderSummaryViewController> open(bool atRest, const platform::ScreenProfile& profile =
                                                                       platform::ScreenProfile::phone375x667) {
    auto p = GLWProjectBase::create<GLWProjectPrints>(1);
    p->setPhotoList({GLWImage::imageFromGlimperaId("ALB-1;G-1"), GLWImage::imageFromGlimperaId("ALB-1;G-2")});
    return showCheckout(p, atRest, profile);
  }

  // The checkout's rows priced: the product price shown, no spinner.
  static bool waitForPrices(GLWOrderSummaryViewController& screen) {
    return platform::MainLoop::shared().runUntil(
        [&] { return screen.photoPriceLabel->text() != "--" && !screen.view()->viewWithTag(kGLWSpinnerIndicatorTag); },
        10);
  }

  std::optional<platform::UiDriver> driver;
  std::shared_ptr<platform::ViewController> host;
};
