// WebViewScreen: the ready-made web view screen: one web view (web_view.h)
// filling the screen, made with an address text that it loads the first time
// it is shown, with the items of a browser and a progress bar.
//
// - Toolbar items (shown in the navigation controller's toolbar while the
//   screen is on screen, hidden again when it goes): back, forward, reload,
//   stop and the action button, image items named "webview_back",
//   "webview_forward", "webview_reload", "webview_stop" and "webview_action"
//   (the names are their accessibility labels). Back is enabled while the web
//   view can go back, forward while it can go forward, reload while no load
//   runs and stop while one runs; each calls the web view's operation. The
//   action button calls `actionButtonTapped`, which does nothing here:
//   screens built on this one override it.
// - Progress: 0 when a load starts, 1 when it ends (finished, failed,
//   stopped or a refused redirect); a ProgressView under the navigation bar
//   shows it.
// - The screen is its web view's delegate; a subclass that overrides a
//   delegate method calls this class's version so the items keep up.
// - An address text that is no URL loads nothing (the items stay as they
//   are).
//
// Threads: main thread only. Ownership: the screen owns its web view and
// items. Failure: load failures reach the delegate methods; the screen shows
// nothing of its own for them.
#pragma once

#include <memory>
#include <string>

#include "platform/core/weak_ptr.h"
#include "platform/ui/bars.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace platform {

class WebViewScreen : public ViewController, public WebViewDelegate {
 public:
  // `loader`: nullptr for the standard one.
  explicit WebViewScreen(std::string address, std::shared_ptr<WebPageLoader> loader = nullptr);

  const std::string& address() const { return address_; }
  WebView& webView();
  double progress() const { return progress_; }

  BarButtonItem& backItem() { return *back_; }
  BarButtonItem& forwardItem() { return *forward_; }
  BarButtonItem& reloadItem() { return *reload_; }
  BarButtonItem& stopItem() { return *stop_; }
  BarButtonItem& actionItem() { return *action_; }

  // The action button; nothing by default.
  virtual void actionButtonTapped() {}

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;

  void webViewDidStartLoad(WebView& webView) override;
  void webViewDidFinishLoad(WebView& webView) override;
  void didFailLoadWithError(WebView& webView, const Error& error) override;

 private:
  void updateItems();

  const std::string address_;
  std::shared_ptr<WebPageLoader> loader_;
  std::shared_ptr<WebView> webView_;
  std::shared_ptr<ProgressView> progressView_;
  std::shared_ptr<BarButtonItem> back_, forward_, reload_, stop_, action_;
  double progress_ = 0;
  bool wasLoading_ = false;
  bool addressLoaded_ = false;
  WeakPtrFactory<WebViewScreen> weakFactory_{this};
};

}  // namespace platform
