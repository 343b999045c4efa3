// Test support of the print kit: a fresh controller over a temporary root
// (keychain, user defaults) with the local print service's token endpoint,
// a partner key and a secret made at test time, on the virtual clock.
//
// And of the print glue (`printtest::PrintListTest`): a signed-in user's
// database over a temporary root (the album model's fixture), the UI driver
// with a side-menu container installed as the application shell (the
// print-list button's parent is its content screen's view), and photo
// records made by hand; the shell and print module slots are emptied at the
// end.
//
// And the local payment page the kit pays through (`printtest::PaymentPage`:
// a key made at test time, the page's own local service, the payment client
// pointed at it), with the application's URL routing to the kit
// (`printtest::KitRouter`), for the checkout's tests and the print road's.
//
// Threads: the test's (main) thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/core/awaited_answers.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/random.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/running_requests.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "testing/local_service.h"
#include "testing/print_service.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/test_support.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Startup/QMPrintModule.h"
#include "app/VelourViewController/VelourViewController.h"
#include "app/View/QMAppInterface.h"
#include "share/QMShareInterface.h"
#include "platform/text/resources.h"
#include "platform/ui/ui_driver.h"
#include "print/PXPrintPhotoService.h"
#include "platform/outside/payment_client.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view_screen.h"
#include "platform/ui/window.h"
#include "print/GLWWidget.h"
#include "print/Utilities/GLWUIUtils.h"
#include "testing/payment_service.h"

// Runs the main loop until no call is on its way and no answer waits to be
// handled: an answer may start the next call, as the checkout's start-up
// does. A test ends so, so that what its calls hold is freed.
inline void waitForCallsInFlight(double seconds = 30) {
  auto& loop = platform::MainLoop::shared();
  for (int round = 0; round < 10; ++round) {
    loop.runUntil([] { return platform::RunningRequests::count() == 0; }, seconds);
    if (loop.runUntilIdle() == 0 && platform::RunningRequests::count() == 0) return;
  }
}

class PrintKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    platform::Clock::useVirtualTime();
    GLWWidgetController::sharedController().resetForTesting();
    // A secret holding the characters a form must escape.
    appKey = "partner-" + platform::Random::UUIDString().substr(0, 8);
    secret = "s+&=/" + platform::Random::UUIDString().substr(0, 8);
    print->addClient(appKey, secret);
    service.addService(print);
    ASSERT_TRUE(service.start());
    GLWPartnerCredentials cn;
    cn.initialEndpoint = platform::URL::parse(service.baseURL() + "/");
    cn.appKey = appKey;
    cn.secret = secret;
    cn.cobrand = "plimbo";
    GLWWidgetController::sharedController().setCredentials({{"glimpera_cn", cn}});
    GLWWidgetController::sharedController().setGlobalWebsite("glimpera_cn");
  }
  void TearDown() override {
    service.releaseStalls();
    platform::MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
    // Calls a screen started may still be on their way: their answers end
    // them (and free what they hold) before the service goes.
    waitForCallsInFlight(10);
    service.stop();
    platform::MainLoop::shared().runUntilIdle();
    GLWWidgetController::sharedController().resetForTesting();
    platform::Clock::useRealTime();
    platform::UserDefaults::standard().reload();
  }

  GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }
  // Signs `request` asynchronously and waits (real time) for the answer.
  platform::OptionalError signAndWait(GLWOAuth2& client, const std::shared_ptr<platform::URLRequest>& request) {
    bool done = false;
    platform::OptionalError result;
    client.authorizeRequest(request, [&](const platform::OptionalError& e) {
      result = e;
      done = true;
    });
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }, 10));
    return result;
  }
  // Settings of a signed-in user whose token has `secondsLeft` to live.
  platform::Dict userSettings(const std::string& refreshToken, double secondsLeft, const std::string& userId = "u-1") {
    return platform::Dict{{"access_token", platform::Value("AT-login")},
                          {"refresh_token", platform::Value(refreshToken)},
                          {"userId", platform::Value(userId)},
                          {"expiration_time", platform::Value(platform::Date{platform::Clock::now() + secondsLeft})}};
  }

  platform::TemporaryRoot root;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::PrintService> print = std::make_shared<localsvc::PrintService>();
  std::string appKey;
  std::string secret;
};

namespace printtest {

// The kit's text for a key, as its screens show it.
inline std::string tx(const std::string& key) { return GLWUIUtils::text(key); }

// A fresh UI model on `profile` (the kit's device classes detected again)
// with a plain host screen at the window's root, resting: the screen the
// kit's screens are presented over.
inline std::shared_ptr<platform::ViewController> hostScreenOn(std::optional<platform::UiDriver>& driver,
                                                              const platform::ScreenProfile& profile) {
  driver.reset();
  driver.emplace(profile);
  GLWUIUtils::resetDeviceClassesForTesting();
  auto host = std::make_shared<platform::ViewController>();
  driver->window().setRootViewController(host);
  driver->settle();
  return host;
}

// Hands the application's URLs to the kit, as the application's routing does.
class KitRouter : public platform::ApplicationDelegate {
 public:
  bool openURL(platform::Application& application, const platform::URL& url, const std::string&,
               const platform::Value&) override {
    opened.push_back(url.absoluteString());
    GLWWidget().parse(url, application);
    return true;
  }
  std::shared_ptr<platform::Window> window() override { return shownWindow; }
  std::vector<std::string> opened;
  // The application's window, when a test's overlays need one.
  std::shared_ptr<platform::Window> shownWindow;
};

// The local payment page: `start` makes the key, serves the page, points the
// payment client at it and gives the print service the key; `stop` ends it.
struct PaymentPage {
  bool start(localsvc::PrintService& print) {
    platform::PaymentClient::defaultService().reset();
    auto made = localsvc::RSATestKey::generate();
    if (!made) return false;
    key = *made;
    service = std::make_shared<localsvc::PaymentService>(key);
    host.addService(service);
    if (!host.start()) return false;
    platform::PaymentClient::setPageAddress(host.baseURL() + "/pay");
    print.setPaymentKey(key);
    return true;
  }
  void stop() {
    platform::PaymentClient::defaultService().reset();
    host.stop();
  }
  // The print kit's configuration entry of the key the returns are checked with.
  std::string configEntry(char quote = '\'') const {
    const std::string q(1, quote);
    return q + "payment_public_key" + q + ": {" + q + "default" + q + ": " + q + key.publicKeyBase64 + q + "}";
  }
  // The page's screen, presented somewhere over `root`.
  static platform::WebViewScreen* shownOver(platform::ViewController* root) {
    for (auto* vc = root ? root->presentedViewController() : nullptr; vc; vc = vc->presentedViewController())
      if (auto* stack = dynamic_cast<platform::NavigationController*>(vc))
        if (auto* web = dynamic_cast<platform::WebViewScreen*>(stack->topViewController())) return web;
    return nullptr;
  }

  localsvc::RSATestKey key;
  localsvc::LocalService host;
  std::shared_ptr<localsvc::PaymentService> service;
};

// 2014-03-05 08:00 in Asia/Shanghai: the three photos, a minute apart, are one day moment.
class DrawerShell : public QMApplicationShell {
 public:
  std::shared_ptr<VelourViewController> drawer;
  std::shared_ptr<platform::ViewController> drawerController() override { return drawer; }
  void showMainView() override {}
  void showLoginView() override {}
  void logoutCurrentUser() override {}
};

class PrintListTest : public albumtest::AlbumModelTest {
 protected:
  void SetUp() override {
    AlbumModelTest::SetUp();
    ui = std::make_unique<platform::UiDriver>();
    platform::UserDefaults::standard().reload();
    QMRegisterAppInterface();
    QMRegisterShareInterface();
    platform::Resources::registerFolder("print");
    platform::Resources::registerFolder("browser");
    GLWWidgetController::sharedController().resetForTesting();
    PXPrintPhotoService::sharedInstance().resetForTesting();
    content = std::make_shared<platform::ViewController>();
    shell = std::make_shared<DrawerShell>();
    shell->drawer = std::make_shared<VelourViewController>(content, std::make_shared<platform::ViewController>());
    ui->window().setRootViewController(shell->drawer);
    QMApplicationShell::install(shell);
    ui->settle();
  }
  void TearDown() override {
    ui->settle();
    PXPrintPhotoService::sharedInstance().resetForTesting();
    QMApplicationShell::install(nullptr);
    QMPrintModule::install(nullptr);
    GLWWidgetController::sharedController().resetForTesting();
    ui.reset();
    platform::UserDefaults::standard().reload();
    AlbumModelTest::TearDown();
  }

  static std::shared_ptr<PXLocalPhoto> local(const std::string& id, std::optional<std::string> hash,
                                             double time = 0) {
    auto photo = PXLocalPhoto::create();
    photo->photoID = id;
    photo->fastHash = std::move(hash);
    photo->time = time;
    photo->aspectRatio = 1;
    EXPECT_TRUE(photo->save());
    return photo;
  }
  static std::shared_ptr<QMPicture> picture(const std::string& id, std::optional<std::string> hash,
                                            double time = 0) {
    auto photo = QMPicture::create();
    photo->photoID = id;
    photo->fastHash = std::move(hash);
    photo->time = time;
    photo->gcid = "G-" + id;
    photo->tesselId = "T-" + id;
    EXPECT_TRUE(photo->save());
    return photo;
  }
  static std::vector<std::string> listed() { return PXPrintPhotoService::sharedInstance().photoIDsToPrint(); }
  PXPrintPhotoService& service() { return PXPrintPhotoService::sharedInstance(); }

  std::unique_ptr<platform::UiDriver> ui;
  std::shared_ptr<platform::ViewController> content;
  std::shared_ptr<DrawerShell> shell;
};

}  // namespace printtest
