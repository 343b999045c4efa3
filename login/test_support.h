// The merge and registration screens' fixture: the session fixture's local
// account service and gateway, the registration pages beside them, a login
// manager over the shared gateway client and an account-service client of
// this service (installed for the screens), the login storyboard and the
// application's interface registered, the UI driver's window as the
// application's, and a plain root screen to present from.
//
// Threads: the test's (main) thread. Ownership: the fixture owns the
// service, the manager and the screens it shows. Failure: set-up failures
// fail the test.
#pragma once

#include <memory>
#include <string>

#include "app/Startup/QMApplicationShell.h"
#include "app/Startup/QMApplicationShellRecorder.h"
#include "app/View/QMProgressController.h"
#include "app/View/test_support.h"
#include "login/Merge/QMMergeScenes.h"
#include "login/QMLoginStoryboard.h"
#include "login/View/QMGuideViews.h"
#include "platform/core/log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/durations.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Env/DefaultClients.h"
#include "session/QMAPIClient.h"
#include "session/QMSessionService.h"
#include "session/test_support.h"
#include "testing/registration_service.h"

namespace login_test {

// A member-list entry.
inline std::shared_ptr<QMAccountMemberInfo> member(const std::string& soranoId, OptionalText email,
                                                   OptionalText phone) {
  auto info = std::make_shared<QMAccountMemberInfo>();
  info->soranoId = soranoId;
  info->email = std::move(email);
  info->phone = std::move(phone);
  return info;
}

class MergeScreensFixture : public session_test::SessionFixture {
 protected:
  void SetUp() override {
    session_test::SessionFixture::SetUp();
    if (HasFatalFailure()) return;
    registration_ = std::make_shared<localsvc::RegistrationService>(accounts_);
    service_.addService(registration_);
    const std::string port = std::to_string(service_.port());
    passportBase_ = "http://passport.localhost:" + port;
    registration_->setPassportURL(passportBase_);
    registration_->setForeignURL("http://passport.other.localhost:" + port);
    overrideEnv(passportBase_);
    SoranoHTTPClient::Settings settings = defaultSoranoHTTPClientSettings();
    settings.baseURL = service_.baseURL();
    settings.appKey = "cid";
    settings.appSecret = "csecret";
    sorano_ = std::make_shared<SoranoHTTPClient>(settings);
    manager_ = std::make_unique<QMLoginManager>(QMRPCClient::sharedClient(), sorano_);
    QMSetMergeLoginManager(manager_.get());
    QMRegisterLoginInterface();
    QMRegisterLoginStoryboard();
    // As the launch does: the session service exists before anyone signs in.
    QMSessionService::sharedServiceWithUserInfo(QMUserInfo::getInstance());
    shell_ = std::make_shared<QMApplicationShellRecorder>();
    QMApplicationShell::install(shell_);
    root_ = std::make_shared<platform::ViewController>();
    ui.window().setRootViewController(root_);
    ui.settle();
  }

  void TearDown() override {
    QMProgressController::dismiss();
    platform::AlertView::resetRegistry();
    ui.advance(1);
    ui.window().setRootViewController(nullptr);
    ui.settle();
    QMApplicationShell::install(nullptr);
    QMSetMergeLoginManager(nullptr);
    // The process's session forgets whoever a test signed in.
    QMAPIClient::sharedInstance().logout();
    platform::MainLoop::shared().runUntilIdle();
    session_test::SessionFixture::TearDown();
  }

  // The environment table: the gateway and the account service's grants on
  // this service, the account service's own address `passport`, the
  // registration page, and the payment service's site.
  void overrideEnv(const std::string& passport) {
    const std::string base = service_.baseURL();
    const std::string host = "127.0.0.1:" + std::to_string(service_.port());
    QMEnvConfig::overrideTableText(
        "{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
        "/api'}, 'tundro': {'default': '" + base + "'}, 'tessel_api_up_down': {'default': ['" + host + "', '" +
        host + "', '" + host + "']}, 'coinlo_passport': {'default': 'passport.example.test'}, 'sorano': {'passportURL': " +
        "{'default': '" + passport + "'}, 'registerURL': {'default': '" + base +
        "/register'}, 'key_secret': {'default': ['cid', 'csecret']}}}");
  }

  // The message of the progress overlay on screen, or "".
  static std::string hudText() {
    if (!QMProgressController::hasProgressShowing()) return "";
    return QMProgressController::sharedController().progressView()->messageLabel()->text();
  }

  // Presents the navigation scene `identifier` over the root screen; its top
  // screen, cast, is answered before its view loads (`prepare` fills it).
  template <typename T>
  std::shared_ptr<T> presentNavigation(const std::string& identifier, const std::function<void(T&)>& prepare) {
    auto nav = std::dynamic_pointer_cast<platform::NavigationController>(
        platform::Storyboard::storyboardWithName(kQMLoginStoryboardName)->instantiateViewControllerWithIdentifier(identifier));
    if (!nav) return nullptr;
    auto top = std::dynamic_pointer_cast<T>(nav->viewControllers().front());
    if (!top) return nullptr;
    prepare(*top);
    root_->presentViewController(nav, true);
    ui.advance(platform::kModalTransitionDuration);
    ui.settle();
    return top;
  }

  platform::UiDriver ui;
  ScopedWindowDelegate windowDelegate_{ui};
  std::shared_ptr<localsvc::RegistrationService> registration_;
  std::string passportBase_;
  std::shared_ptr<SoranoHTTPClient> sorano_;
  std::unique_ptr<QMLoginManager> manager_;
  std::shared_ptr<QMApplicationShellRecorder> shell_;
  std::shared_ptr<platform::ViewController> root_;
};

}  // namespace login_test
