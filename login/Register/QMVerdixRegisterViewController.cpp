/*
 * Runs registration in a web view whose WebDelegate checks every navigation with
 * QMRegistrationTokenOf. A token handed back from the passport host is used to sign in through
 * QMMergeLoginManager. On success, processLoginSucess fills the shared QMUserInfo, informs the
 * session service, shows the main view and posts kNotifiLoginSuccess.
 */
#include "login/Register/QMVerdixRegisterViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Tundro/Event/QMEvent.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "login/Merge/QMMergeScenes.h"
#include "login/QMLoginStoryboard.h"
#include "platform/core/clock.h"
#include "platform/core/weak_ptr.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include <cctype>
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMUserInfo.h"
#include "session/QMSessionService.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"login"};

// The cast to unsigned char keeps tolower defined for bytes above 127, which are negative as plain
// char.
std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The suffix test needs more than 10 characters, so "a.localhost" matches but a bare ".localhost"
// does not.
bool isLoopbackHost(const std::string& host) {
  const std::string h = lowered(host);
  return h == "127.0.0.1" || h == "::1" || h == "localhost" ||
         (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0);
}

// Fills in the scheme's default port, so an https URL with no port and one with port 443 compare
// equal; other schemes with no port give -1.
int effectivePort(const URL& url) {
  if (url.port()) return *url.port();
  return url.scheme() == "https" ? 443 : url.scheme() == "http" ? 80 : -1;
}

}  // namespace

// Yields the token only when the host (in any case) and effective port match the passport URL, the
// scheme is https, or is http with a loopback passport host, and the query has non-empty text
// under "token"; all other cases yield nullopt.
std::optional<std::string> QMRegistrationTokenOf(const URL& url) {
  const auto passport = URL::parse(QMEnvConfig::defaultConfig()->soranoPassportURL());
  if (!passport || !passport->host() || !url.host()) return std::nullopt;
  if (lowered(*url.host()) != lowered(*passport->host()) || effectivePort(url) != effectivePort(*passport)) {
    return std::nullopt;
  }
  const bool secure = url.scheme() == "https";
  const bool localPlain = url.scheme() == "http" && isLoopbackHost(*passport->host());
  if (!secure && !localPlain) return std::nullopt;
  if (!url.query()) return std::nullopt;
  const auto query = queryDictionary(*url.query());
  if (!query) return std::nullopt;
  auto it = query->find("token");
  if (it == query->end() || !it->second.isText() || it->second.text().empty()) return std::nullopt;
  return it->second.text();
}

struct QMVerdixRegisterViewController::WebDelegate : WebViewDelegate {
  explicit WebDelegate(QMVerdixRegisterViewController* s) : screen(s) {}

  bool shouldStartLoadWithRequest(WebView&, const URLRequest& request, WebViewNavigationType) override {
    const auto url = URL::parse(request.url);
    logInfo(kLog, "registration page loads from host " + (url && url->host() ? *url->host() : std::string("?")));
    if (!url) return true;
    if (auto token = QMRegistrationTokenOf(*url)) {
      logInfo(kLog, "registration page handed over a token");
      screen->autoLoginWithToken(*token);
      // Cancels this navigation, so the hand-back page itself never loads.
      return false;
    }
    return true;
  }
  void webViewDidStartLoad(WebView&) override { screen->showloadingTip("请稍候..."); }
  void webViewDidFinishLoad(WebView&) override {
    screen->hideLoadingTip();
    logInfo(kLog, "registration page navigation bar hidden: " + screen->hideRegisterNavigationbar());
  }
  void didFailLoadWithError(WebView&, const Error& error) override {
    screen->showErrorMsg(error.localizedDescription());
  }

  QMVerdixRegisterViewController* screen;
};

std::optional<std::string> QMVerdixRegisterViewController::storyboardName() { return kQMLoginStoryboardName; }
std::optional<std::string> QMVerdixRegisterViewController::navStoryboardIdentifier() {
  return kQMVerdixRegisterNavIdentifier;
}

QMVerdixRegisterViewController::QMVerdixRegisterViewController()
    : webDelegate_(std::make_shared<WebDelegate>(this)) {}

// WebDelegate keeps a raw pointer to this screen, so the delegate is cleared and loading is
// stopped before that pointer can dangle.
QMVerdixRegisterViewController::~QMVerdixRegisterViewController() {
  if (webview_) {
    webview_->setDelegate({});
    webview_->stopLoading();
  }
}

void QMVerdixRegisterViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  // The delegate is set before loadRequest, so the very first navigation is already checked for a
  // token.
  webview_ = std::make_shared<WebView>(view()->bounds());
  webview_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  view()->addSubview(webview_);
  webview_->setDelegate(webDelegate_);
  URLRequest request;
  request.url = QMEnvConfig::defaultConfig()->soranoRegisterURL();
  webview_->loadRequest(std::move(request));
  navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_back", {"cancelRegister", bindWeak(weakFrom(this), &QMVerdixRegisterViewController::cancelRegister)}));
  navigationItem().setRightBarButtonItem(qm_barButtonItemWithTitle(
      "前往登录", {"actionLogin:", bindWeak(weakFrom(this), &QMVerdixRegisterViewController::actionLogin)}));
}

void QMVerdixRegisterViewController::actionLogin() {
  if (gotoLoginCallback) gotoLoginCallback();
}

// With no navigation controller, or with this screen at the root of its stack, the presented flow
// is dismissed; otherwise only this screen is popped.
void QMVerdixRegisterViewController::cancelRegister() {
  auto* nav = navigationController();
  if (!nav || nav->viewControllers().size() < 2) {
    dismissViewControllerAnimated(true);
  } else {
    nav->popViewControllerAnimated(true);
  }
}

std::string QMVerdixRegisterViewController::hideRegisterNavigationbar() {
  return webview_ ? webview_->stringByEvaluatingJavaScriptFromString(kQMHideRegisterNavigationBarScript) : "";
}

// The reply holds the screen weakly and is dropped if the screen is gone. A null result or any
// error shows an alert, with kQMLoginErrorRequestFailed used when no error came.
void QMVerdixRegisterViewController::autoLoginWithToken(const std::string& token) {
  QMMergeLoginManager().plimboLoginWithToken(
      token, [weak = weakFrom(this)](const std::shared_ptr<QMLoginResult>& result, const OptionalError& error) {
        auto self = weak.lock();
        if (!self) return;
        if (!result || error) {
          const Error shown = error.value_or(QMLoginError(kQMLoginErrorRequestFailed));
          AlertView::create("Login Error", shown.localizedDescription(), {}, "OK")->show();
          return;
        }
        self->processLoginSucess(result);
      });
}

void QMVerdixRegisterViewController::processLoginSucess(const std::shared_ptr<QMLoginResult>& result) {
  QMUserInfo& user = QMUserInfo::getInstance();
  // The launch made the session service; made here only when it did not, and
  // before the record changes, so that the new user counts as new.
  QMSessionService& session =
      QMSessionService::sharedService() ? *QMSessionService::sharedService() : QMSessionService::sharedServiceWithUserInfo(user);
  QMPrefsHelper::sharedHelper().setLastRefreshSessionTime(Clock::now());
  // Stored user info is replaced only when loginOutput is present; name and tokens are overwritten
  // every time, all before processUserLogin reads the record.
  if (result->loginOutput) user.setUserInfo(*result->loginOutput);
  user.setUserName(result->userName);
  user.setAccessToken(result->accessToken);
  user.setRefreshToken(result->refreshToken);
  session.processUserLogin(user);
  // The event fetch and the notification still happen when no shell exists.
  if (auto shell = QMApplicationShell::shared()) shell->showMainView();
  QMEventHelper::fetchLatestEvent();
  NotificationCenter::defaultCenter().post(kNotifiLoginSuccess);
}
