/*
 * Builds the browser screen around one web view. The constructor makes the five toolbar items,
 * each bound weakly to the screen. viewDidLoad makes the web view and progress bar the first time
 * the view is asked for, and viewWillAppear starts the single load of the address. The screen is
 * both the web view's delegate and its state-change handler. Each of those calls goes to
 * updateItems, which keeps the progress value and the items' enabled flags in step with the
 * loading state and the back and forward list.
 */
#include "platform/ui/web_view_screen.h"

#include <algorithm>
#include <utility>

#include "platform/core/weak_ptr.h"
#include "platform/http/url_request.h"
#include "platform/ui/navigation_controller.h"

namespace platform {
namespace {

std::shared_ptr<BarButtonItem> imageItem(const char* name, std::function<void()> perform) {
  return BarButtonItem::withImage(name, BarButtonItemStyle::Plain, ControlAction{name, std::move(perform)});
}

}  // namespace

WebViewScreen::WebViewScreen(std::string address, std::shared_ptr<WebPageLoader> loader)
    : address_(std::move(address)), loader_(std::move(loader)) {
  // The items act on the screen while it exists; a tap after it went does nothing.
  auto weak = weakFactory_.weakPtr();
  back_ = imageItem("webview_back", bindWeak(weak, [](WebViewScreen& s) { s.webView().goBack(); }));
  forward_ = imageItem("webview_forward", bindWeak(weak, [](WebViewScreen& s) { s.webView().goForward(); }));
  reload_ = imageItem("webview_reload", bindWeak(weak, [](WebViewScreen& s) { s.webView().reload(); }));
  stop_ = imageItem("webview_stop", bindWeak(weak, [](WebViewScreen& s) { s.webView().stopLoading(); }));
  action_ = imageItem("webview_action", bindWeak(weak, [](WebViewScreen& s) { s.actionButtonTapped(); }));
  setToolbarItems({back_, forward_, reload_, stop_, action_});
  // Runs before the view exists, with webView_ null: back and forward start disabled, reload
  // enabled and stop disabled.
  updateItems();
}

WebView& WebViewScreen::webView() {
  view();  // the web view comes with the view
  return *webView_;
}

void WebViewScreen::viewDidLoad() {
  ViewController::viewDidLoad();
  webView_ = std::make_shared<WebView>(view()->bounds(), loader_);
  webView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  webView_->setScalesPageToFit(true);
  // The cast succeeds because the screen derives from WebViewDelegate. The web view keeps the
  // delegate only weakly, so the screen and its view do not hold each other.
  webView_->setDelegate(std::dynamic_pointer_cast<WebViewDelegate>(shared_from_this()));
  // The handler also covers ends that call no delegate method, such as a stop or a refused
  // redirect; without it the progress and the stop item would stay as they were while loading.
  webView_->setStateChangeHandler(bindWeak(weakFactory_.weakPtr(), &WebViewScreen::updateItems));
  view()->addSubview(webView_);
  progressView_ = std::make_shared<ProgressView>(ProgressViewStyle::Bar);
  progressView_->setProgress(progress_);
  view()->addSubview(progressView_);
}

void WebViewScreen::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (NavigationController* nav = navigationController()) nav->setToolbarHidden(false, animated);
  // The flag makes only the first appearance load. A later return keeps the page on screen, and an
  // address that neither parses as a URL nor starts with "file:" loads nothing.
  if (!addressLoaded_) {
    addressLoaded_ = true;
    if (parseURL(address_).valid || address_.starts_with("file:")) webView().loadRequest(URLRequest(address_));
  }
}

void WebViewScreen::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (NavigationController* nav = navigationController()) nav->setToolbarHidden(true, animated);
}

void WebViewScreen::viewWillLayoutSubviews() {
  ViewController::viewWillLayoutSubviews();
  // Under the navigation bar when one shows over the screen, else at the top.
  double top = 0;
  if (NavigationController* nav = navigationController(); nav && !nav->isNavigationBarHidden()) {
    NavigationBar& bar = nav->navigationBar();
    top = bar.convertPointToView({0, bar.bounds().height()}, view().get()).y;
  }
  const Rect bounds = view()->bounds();
  const double height = progressView_->sizeThatFits(bounds.size).height;
  progressView_->setFrame(Rect::make(0, std::max(0.0, top), bounds.width(), height));
}

void WebViewScreen::webViewDidStartLoad(WebView&) { updateItems(); }

void WebViewScreen::webViewDidFinishLoad(WebView&) { updateItems(); }

void WebViewScreen::didFailLoadWithError(WebView&, const Error&) { updateItems(); }

void WebViewScreen::updateItems() {
  const bool loading = webView_ && webView_->isLoading();
  // Progress moves only when the loading state flips: a start sets 0 and any end sets 1, so
  // repeated calls during one load leave it alone.
  if (loading != wasLoading_) {
    progress_ = loading ? 0 : 1;
    wasLoading_ = loading;
    if (progressView_) progressView_->setProgress(progress_);
  }
  back_->setEnabled(webView_ && webView_->canGoBack());
  forward_->setEnabled(webView_ && webView_->canGoForward());
  reload_->setEnabled(!loading);
  stop_->setEnabled(loading);
}

}  // namespace platform
