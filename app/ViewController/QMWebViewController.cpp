/*
 * Builds the application's user-agent string and a web screen that registers it before its web
 * view exists. The screen chooses its cancel button from the depth of the navigation stack and
 * forwards the page shown now to the installed share box.
 */
#include "app/ViewController/QMWebViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/ViewController/QMShareBox.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/format.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using namespace platform;

// With executable "App", build "7", model "M", system "S" and screen scale 3, the result is "App/7
// (M; iOS S; Scale/3.00)".
std::string QMWebUserAgent() {
  Bundle& bundle = Bundle::main();
  std::string executable = bundle.objectForInfoDictionaryKey("CFBundleExecutable").stringValue();
  if (executable.empty()) executable = bundle.bundleIdentifier();
  const std::string build = bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue();
  Device& device = Device::current();
  return executable + "/" + build + " (" + device.model() + "; iOS " + device.systemVersion() + "; Scale/" +
         stringWithFormat("%.2f", Screen::main().scale()) + ")";
}

QMWebViewController::QMWebViewController(std::string urlString, std::shared_ptr<WebPageLoader> loader)
    : WebViewScreen(std::move(urlString), std::move(loader)) {}

void QMWebViewController::viewDidLoad() {
  // Registered before the screen makes its web view, which reads the
  // registration when it is made: so this screen's first page names the
  // application too.
  UserDefaults::standard().registerDefaults(Dict{{kWebViewUserAgentDefaultsKey, Value(QMWebUserAgent())}});
  WebViewScreen::viewDidLoad();
  NavigationController* nav = navigationController();
  if (!nav || nav->viewControllers().size() < 2) {
    // shared_from_this needs the screen to be owned by a shared pointer. The action is bound
    // through a weak pointer rather than a shared one, so the bar item holds no owning reference
    // to the screen.
    auto weak = std::weak_ptr<QMWebViewController>(std::static_pointer_cast<QMWebViewController>(shared_from_this()));
    navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage(
        "icon_navbar_cancel", ControlAction{"doneItemSelector:", bindWeak(weak, &QMWebViewController::doneItemSelector)}));
  }
  navigationItem().setRightBarButtonItem(nullptr);
}

void QMWebViewController::doneItemSelector() {
  // The navigation controller is what was presented, so dismissing from it closes the whole
  // presentation; without one the screen dismisses itself.
  ViewController* presented = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
  presented->dismissViewControllerAnimated(true);
}

void QMWebViewController::actionButtonTapped() {
  auto request = webView().request();
  auto box = QMShareBox::shared();
  if (!request || !box) return;
  box->shareModel(QMShareRequest{request->url, kQMShareSourceTypeActivityPage, nullptr}, *this);
}
