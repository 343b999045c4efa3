// QMVerdixRegisterViewController: new accounts are made on the account
// service's registration page, shown here in a web view. When the page,
// after a registration, navigates to the account service's own address with
// a "token" query, the screen refuses that navigation, signs the new account
// in at the gateway with the token (QMLoginManager's token sign-in) and hands
// over to the main screens.
//
// The token is taken only from the account service's host as the
// environment table gives it ("sorano" "passportURL": same host and port),
// over https, or over http when that host is a loopback one (127.0.0.1, ::1,
// "localhost", "*.localhost": a local test environment). Any other address,
// a "passport..." host of someone else among them, loads as it stands and
// signs nobody in. Of every navigation only the host is logged, never the
// address or a token.
//
// Page events: a load start shows "请稍候..." (the base screen's loading
// tip); a finished load hides it and runs the script that hides the page's
// first "c-nav" element (`kQMHideRegisterNavigationBarScript`); a failed
// load shows the error's description as the failure message.
//
// The token sign-in's failure shows the alert "Login Error" (the error's
// description, "OK") and the screen stays on the page. Its success, in this
// order: the preferences' last session refresh time becomes now; the user
// record takes the decoded answer, the result's user name and tokens (none
// after a token sign-in: the record stays without them, so its `isLogin`
// stays false); the session service applies the record; the installed
// application shell shows the main screens; the latest in-app events are
// fetched; "notifi_login_success" is posted (the session service posts it
// too).
//
// Bar items: "icon_navbar_back" at the left dismisses the screen when it is
// the only screen of its navigation stack, else pops it; "前往登录" at the
// right calls `gotoLoginCallback` when set.
//
// Threads: main thread only. Ownership: the screen owns its web view and is
// its delegate (weakly held); the sign-in's answer holds the screen weakly.
// Failure: as above; nothing is retried.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ViewController/QMBaseViewController.h"
#include "login/loginModel/QMLoginResult.h"
#include "platform/text/url.h"
#include "platform/ui/web_view.h"

inline constexpr const char* kQMHideRegisterNavigationBarScript =
    "document.getElementsByClassName('c-nav')[0].style.display='none'";

// The token a navigation to `url` hands over, when it comes from the account
// service's own host (see above); nothing otherwise.
std::optional<std::string> QMRegistrationTokenOf(const platform::URL& url);

class QMVerdixRegisterViewController : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName();
  static std::optional<std::string> navStoryboardIdentifier();

  QMVerdixRegisterViewController();
  ~QMVerdixRegisterViewController() override;

  std::function<void()> gotoLoginCallback;

  void viewDidLoad() override;
  void actionLogin();
  void cancelRegister();
  void autoLoginWithToken(const std::string& token);
  void processLoginSucess(const std::shared_ptr<QMLoginResult>& result);
  std::string hideRegisterNavigationbar();

  const std::shared_ptr<platform::WebView>& webview() const { return webview_; }

 private:
  struct WebDelegate;
  std::shared_ptr<WebDelegate> webDelegate_;
  std::shared_ptr<platform::WebView> webview_;
};
