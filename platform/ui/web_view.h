// WebView: the platform's web view, without rendering or scripts: a loader of
// pages (web_page_loader.h) with a back and forward list, whose delegate is
// asked about every navigation exactly as the platform asks.
//
// A navigation (`loadRequest`: type other; a link of the page: link clicked;
// `goBack`, `goForward`: back or forward; `reload`: reload) goes:
//   1. the delegate's `shouldStartLoadWithRequest(request, type)`; a refusal
//      ends it there: the address is not requested and nothing follows;
//   2. a load that is running is stopped (it calls nothing more);
//      `webViewDidStartLoad`;
//   3. every redirect hop is asked again as a navigation of type other (5);
//      a refused hop is never requested and the load ends with no further
//      delegate call (loading stops, the page on screen stays);
//   4. `webViewDidFinishLoad` once the page came (any HTTP status is a page),
//      or `didFailLoadWithError` with the loader's error (the page on screen
//      stays).
// `stopLoading` cancels the transfer and calls nothing more.
//
// The page on screen (`page`, `request`) is the last one that finished; its
// request carries the final address after redirects and links. The back and
// forward list holds the pages finished by loads, links and reloads: a new
// page drops the entries ahead of the current one; a back or forward load
// moves within the list; a reload replaces the current entry.
//
// Every request carries the "User-Agent" header field (unless it names its
// own): the value of the user-defaults key "UserAgent" (registered defaults
// included) when the web view was made, else "Mozilla/5.0 (<model>;
// <system name> <system version>) Mobile" from the device.
//
// Scripts: `stringByEvaluatingJavaScriptFromString` records every script in
// order (`evaluatedScripts`) and answers "document.title" with the page's
// title, any other script from the view's script table (`setScriptResult`),
// else "" (as the platform answers for a script that fails or returns
// nothing).
//
// A dump line shows the page's address ("page=<url>") and "loading" while a
// load runs.
//
// Threads: main thread only. Ownership: the view keeps its loader and its
// running load; the delegate is weak. Failure: a link that cannot be
// resolved against the page is ignored; load failures go to the delegate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/weak_ptr.h"
#include "platform/http/url_request.h"
#include "platform/ui/view.h"
#include "platform/ui/web_page_loader.h"

namespace platform {

inline constexpr const char* kWebViewUserAgentDefaultsKey = "UserAgent";

enum class WebViewNavigationType {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

class WebView;

// Every method is optional.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool shouldStartLoadWithRequest(WebView& webView, const URLRequest& request,
                                          WebViewNavigationType navigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView& webView) {}
  virtual void webViewDidFinishLoad(WebView& webView) {}
  virtual void didFailLoadWithError(WebView& webView, const Error& error) {}
};

class WebView : public View {
 public:
  // `loader`: nullptr for WebPageLoader::standard().
  explicit WebView(const Rect& frame = {}, std::shared_ptr<WebPageLoader> loader = nullptr);
  ~WebView() override;

  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadRequest(URLRequest request);
  // The request of the page on screen; none before the first page.
  std::optional<URLRequest> request() const;
  const WebPage* page() const { return current_ < history_.size() ? &history_[current_] : nullptr; }
  bool isLoading() const { return load_ != nullptr; }
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();
  // Loads the page on screen again (before any page: the last request asked for).
  void reload();
  void stopLoading();

  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }
  const std::string& userAgent() const { return userAgent_; }

  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
  void setScriptResult(std::string script, std::string result);

  // What a tap on a link of the page does: a link-clicked navigation to
  // `href` resolved against the page's address.
  void followLink(const std::string& href);

  // Called after every change of the loading state, the page or the list
  // (the web view screen keeps its items with it).
  void setStateChangeHandler(RepeatingCallback<void()> handler) { stateChanged_ = std::move(handler); }

  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  // A back or forward navigation names the entry it goes to.
  void navigate(URLRequest request, WebViewNavigationType type, std::optional<std::size_t> entry = {});
  bool followRedirect(std::uint64_t load, const URLRequest& next);
  void loadFinished(std::uint64_t load, WebViewNavigationType type, std::optional<std::size_t> entry, WebPage page);
  void loadFailed(std::uint64_t load, const Error& error);
  void endLoad();
  void notifyStateChanged();

  std::shared_ptr<WebPageLoader> loader_;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::string userAgent_;
  bool scalesPageToFit_ = false;
  std::vector<WebPage> history_;
  std::size_t current_ = 0;  // the entry on screen (history_.size() when none)
  std::optional<URLRequest> lastAsked_;
  std::shared_ptr<WebPageLoad> load_;
  std::uint64_t loadNumber_ = 0;  // answers of an earlier load are dropped
  std::vector<std::string> scripts_;
  std::map<std::string, std::string> scriptResults_;
  RepeatingCallback<void()> stateChanged_;
  WeakPtrFactory<WebView> weakFactory_{this};
};

}  // namespace platform
