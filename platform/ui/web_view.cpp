/*
 * Keeps a back-forward history of loaded pages, an index of the current one, and at most one
 * running load. Every navigation passes through `navigate`: it adds the user agent, lets the
 * delegate refuse, ends any running load, and bumps `loadNumber_`. It then starts the loader with
 * weakly bound handlers tagged with that number. The redirect, finish and fail handlers ignore any
 * call whose number is no longer current or that arrives after `load_` is cleared. Script
 * evaluation only records scripts and answers from a table, apart from the page title.
 */
#include "platform/ui/web_view.h"

#include <utility>

#include "platform/core/check.h"
#include "platform/foundation/device.h"
#include "platform/foundation/user_defaults.h"

namespace platform {
namespace {

std::string userAgentNow() {
  // A user agent registered in the defaults wins; it is read once, at construction, so later
  // changes do not reach an existing view.
  std::string registered = UserDefaults::standard().stringForKey(kWebViewUserAgentDefaultsKey);
  if (!registered.empty()) return registered;
  const Device& device = Device::current();
  return "Mozilla/5.0 (" + device.model() + "; " + device.systemName() + " " + device.systemVersion() + ") Mobile";
}

}  // namespace

WebView::WebView(const Rect& frame, std::shared_ptr<WebPageLoader> loader)
    : View(frame), loader_(loader ? std::move(loader) : WebPageLoader::standard()), userAgent_(userAgentNow()) {}

WebView::~WebView() {
  if (load_) load_->cancel();
}

std::optional<URLRequest> WebView::request() const {
  if (const WebPage* p = page()) return p->request;
  return std::nullopt;
}

// Both checks need `current_` to name an entry, so an empty history can go neither way.
bool WebView::canGoBack() const { return current_ < history_.size() && current_ > 0; }

bool WebView::canGoForward() const { return current_ + 1 < history_.size(); }

void WebView::loadRequest(URLRequest request) { navigate(std::move(request), WebViewNavigationType::Other); }

void WebView::goBack() {
  // Passes the target index, so the finished page replaces that entry and the forward history is
  // kept.
  if (canGoBack()) navigate(history_[current_ - 1].request, WebViewNavigationType::BackForward, current_ - 1);
}

void WebView::goForward() {
  if (canGoForward()) navigate(history_[current_ + 1].request, WebViewNavigationType::BackForward, current_ + 1);
}

void WebView::reload() {
  // Reloads the current page's final request, or the last one asked for when no page has loaded
  // yet (for example after a failed first load).
  if (const WebPage* p = page()) {
    navigate(p->request, WebViewNavigationType::Reload);
  } else if (lastAsked_) {
    navigate(*lastAsked_, WebViewNavigationType::Reload);
  }
}

void WebView::stopLoading() {
  assertOnMain();
  // With nothing loading, this does nothing and no state change is reported.
  if (!load_) return;
  endLoad();
  notifyStateChanged();
}

void WebView::followLink(const std::string& href) {
  const WebPage* p = page();
  // Relative links resolve against the current page's final URL; an href that resolves to nothing
  // is ignored.
  const std::string url = resolveURL(href, p ? p->request.url : std::string());
  if (url.empty()) return;
  navigate(URLRequest(url), WebViewNavigationType::LinkClicked);
}

void WebView::navigate(URLRequest request, WebViewNavigationType type, std::optional<std::size_t> entry) {
  assertOnMain();
  if (!request.valueForHTTPHeaderField("User-Agent")) request.setValue(userAgent_, "User-Agent");
  // The delegate's veto comes before ending the running load, so a refused navigation leaves that
  // load going.
  if (auto d = delegate(); d && !d->shouldStartLoadWithRequest(*this, request, type)) return;
  if (load_) endLoad();
  lastAsked_ = request;
  // Each load gets a larger number, so handlers of any earlier load see a mismatch and do nothing.
  const std::uint64_t number = ++loadNumber_;
  auto weak = weakFactory_.weakPtr();
  WebPageLoader::Handlers handlers;
  handlers.shouldFollow = [weak, number](const URLRequest& next) {
    WebView* self = weak.get();
    return self && self->followRedirect(number, next);
  };
  handlers.finished = bindWeak(weak, &WebView::loadFinished, number, type, entry);
  handlers.failed = bindWeak(weak, &WebView::loadFailed, number);
  // Started before the delegate hears of it, so that a load the delegate
  // replaces or stops from `webViewDidStartLoad` ends at once.
  load_ = loader_->load(request, std::move(handlers));
  notifyStateChanged();
  // Skipped when the state-change callback started another load or stopped this one, since either
  // bumps the number.
  if (auto d = delegate(); d && number == loadNumber_) d->webViewDidStartLoad(*this);
}

bool WebView::followRedirect(std::uint64_t load, const URLRequest& next) {
  if (load != loadNumber_ || !load_) return false;
  URLRequest hop = next;
  if (!hop.valueForHTTPHeaderField("User-Agent")) hop.setValue(userAgent_, "User-Agent");
  // Each hop goes to the delegate as a navigation of type Other.
  if (auto d = delegate(); d && !d->shouldStartLoadWithRequest(*this, hop, WebViewNavigationType::Other)) {
    // The loader stops the transfer; the load ends without another call.
    if (load == loadNumber_) {
      load_.reset();
      ++loadNumber_;
      notifyStateChanged();
    }
    return false;
  }
  // Refuses the hop when the delegate started or stopped a load during the check.
  return load == loadNumber_ && load_ != nullptr;
}

void WebView::loadFinished(std::uint64_t load, WebViewNavigationType type, std::optional<std::size_t> entry,
                           WebPage page) {
  if (load != loadNumber_ || !load_) return;
  load_.reset();
  // With `history_` [A,B,C] and `current_` 0, a finished link load cuts it to [A], appends D and
  // sets `current_` to 1; back/forward and reload loads replace an entry in place.
  if (entry && *entry < history_.size()) {
    current_ = *entry;
    history_[current_] = std::move(page);
  } else if (type == WebViewNavigationType::Reload && current_ < history_.size()) {
    history_[current_] = std::move(page);
  } else {
    if (current_ < history_.size()) history_.resize(current_ + 1);
    history_.push_back(std::move(page));
    current_ = history_.size() - 1;
  }
  notifyStateChanged();
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::loadFailed(std::uint64_t load, const Error& error) {
  // A failure leaves the history and current page unchanged.
  if (load != loadNumber_ || !load_) return;
  load_.reset();
  notifyStateChanged();
  if (auto d = delegate()) d->didFailLoadWithError(*this, error);
}

void WebView::endLoad() {
  std::shared_ptr<WebPageLoad> load = std::move(load_);
  load_.reset();
  // The number is bumped before `cancel`, so any handler the cancel calls at once is ignored.
  ++loadNumber_;
  if (load) load->cancel();
}

void WebView::notifyStateChanged() {
  if (stateChanged_) stateChanged_();
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  assertOnMain();
  scripts_.push_back(script);
  // Every script is recorded; "document.title" is answered from the current page, and an unknown
  // script gives "".
  if (script == "document.title") {
    const WebPage* p = page();
    return p ? p->title : std::string();
  }
  auto it = scriptResults_.find(script);
  return it == scriptResults_.end() ? std::string() : it->second;
}

void WebView::setScriptResult(std::string script, std::string result) {
  scriptResults_[std::move(script)] = std::move(result);
}

void WebView::dumpFacts(std::vector<std::string>& facts) const {
  if (const WebPage* p = page()) facts.push_back("page=" + p->request.url);
  if (isLoading()) facts.push_back("loading");
}

}  // namespace platform
