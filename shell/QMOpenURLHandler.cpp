/*
 * Routes URLs of the app's own scheme to handlers and relays share-client answers to the screen on
 * top of the photo tabs. A URL becomes a key made of its scheme, host and path. That key is looked
 * up in a map of member-function pointers built on first read, and the matched handler runs on the
 * one process-wide instance. The photo route and `respondWithSuccess` both walk the delegate's
 * current root container: side menu, then content tab bar, then the selected navigation
 * controller. Both assert the main thread.
 */
#include "shell/QMOpenURLHandler.h"

#include "app/Startup/QMOpenURLResponse.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "shell/AppDelegate.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"shell"};

// The container is looked up on every call and never cached, so each route or answer reaches
// whatever drawer controller the delegate holds now. The result is null when there is no delegate.
std::shared_ptr<QMRootViewController> rootContainer() {
  auto delegate = AppDelegate::sharedInstance();
  return delegate ? delegate->drawerController() : nullptr;
}

// The photo tabs when they are the container's content.
TabBarController* photoTabs(const std::shared_ptr<QMRootViewController>& root) {
  // `dynamic_cast` gives null when the content is some other controller, and callers read that as
  // "not on the photo tabs" and stop.
  return root ? dynamic_cast<TabBarController*>(root->contentViewController().get()) : nullptr;
}

}  // namespace

std::optional<std::string> QMURLQueryValue(const URL& url, std::string_view key) {
  // A URL without a query, or whose query does not read as a dictionary, gives nothing. Example:
  // "...?mode=selection" with key "mode" gives "selection".
  const auto query = url.query() ? queryDictionary(*url.query()) : std::nullopt;
  if (!query) return std::nullopt;
  auto found = query->find(key);
  // A key mapped to a value that is not text also gives nothing, so a caller comparing the result
  // with a string sees a mismatch.
  if (found == query->end() || !found->second.isText()) return std::nullopt;
  return found->second.text();
}

bool QMIsWebAddress(std::string_view text) {
  auto url = URL::parse(text);
  if (!url) return false;
  const std::string& scheme = url->scheme();  // lower case
  // The scheme alone is not enough: a host that is missing or empty also fails.
  return (scheme == "http" || scheme == "https") && url->host() && !url->host()->empty();
}

QMOpenURLHandler& QMOpenURLHandler::sharedInstance() {
  // The heap object is never deleted, so it outlives static destruction. The constructor is
  // private, so this is the only instance.
  static auto* handler = new QMOpenURLHandler();  // lives for the process
  return *handler;
}

const std::map<std::string, QMOpenURLHandler::Route>& QMOpenURLHandler::handlerMap() {
  // The map is built on the first read, and every later read returns that same map. Both keys lead
  // to the same handler.
  if (!handlerMap_) {
    handlerMap_.emplace();
    (*handlerMap_)["plimbo://photos"] = &QMOpenURLHandler::handlePhotosWithURL;
    (*handlerMap_)["plimbo://photos/moments"] = &QMOpenURLHandler::handlePhotosWithURL;
  }
  return *handlerMap_;
}

std::string QMOpenURLHandler::mapKeyForURL(const URL& url) {
  return url.scheme() + "://" + url.host().value_or("") + url.path();
}

QMOpenURLHandler::Route QMOpenURLHandler::routeFor(const URL& url) {
  const auto& map = handlerMap();
  auto found = map.find(mapKeyForURL(url));
  // A null route is how `canHandleURL` and `handleOpenURL` learn the URL is not theirs.
  return found == map.end() ? nullptr : found->second;
}

bool QMOpenURLHandler::canHandleURL(const URL& url) { return routeFor(url) != nullptr; }

bool QMOpenURLHandler::handleOpenURL(const URL& url) {
  const Route route = routeFor(url);
  // Calls the member pointer on this instance. An unknown URL answers false with no side effects.
  return route ? (this->*route)(url) : false;
}

bool QMOpenURLHandler::handlePhotosWithURL(const URL& url) {
  assertOnMain();
  auto root = rootContainer();
  // Every exit answers true: the URL counts as handled even when nothing could be done, for
  // example when there is no container yet.
  if (!root) return true;
  if (auto* menu = dynamic_cast<QMMenuTabSwitching*>(root->menuViewController().get())) {
    // The switch happens first, so the photo tabs are already the content when they are looked up
    // below.
    if (!menu->isTabSelected(kQMMenuPhotoTab)) menu->switchToTab(kQMMenuPhotoTab);
  }
  auto* tabs = photoTabs(root);
  // Only the first tab (index 0) is searched for the moments screen. With any other tab selected,
  // the URL does nothing more.
  if (!tabs || tabs->selectedIndex() != 0) return true;
  auto* nav = dynamic_cast<NavigationController*>(tabs->selectedViewController());
  if (!nav || nav->viewControllers().empty()) return true;
  auto* moments = dynamic_cast<QMMomentsSelecting*>(nav->viewControllers().front().get());
  if (!moments) return true;
  // An absent "mode" compares unequal to "selection", so only an explicit "selection" enters the
  // mode. The `isSelectingMode` check keeps a repeated URL from entering it a second time.
  if (QMURLQueryValue(url, "mode") == "selection" && !moments->isSelectingMode())
    moments->enterSelectingModeAndReciveDataReloadEvent();
  return true;
}

void QMOpenURLHandler::handleResponse(const ShareClientResponse& response) {
  switch (response.client) {
    case ShareClientKind::WeChat:
    case ShareClientKind::Weibo:
      // Code 0 is success and any other code is failure. No message is passed on.
      respondWithSuccess(response.code == 0, std::nullopt);
      return;
    case ShareClientKind::QQ:
      // QQ answers are only logged and never reach a screen.
      logInfo(kLog, "QQ response " + std::to_string(response.code));
      return;
  }
}

void QMOpenURLHandler::handleResponse(const CVApiBaseResponse& response) {
  respondWithSuccess(response.errorCode == 0, std::nullopt);
}

void QMOpenURLHandler::respondWithSuccess(bool success, const std::optional<std::string>&) {
  assertOnMain();
  auto* tabs = photoTabs(rootContainer());
  auto* nav = tabs ? dynamic_cast<NavigationController*>(tabs->selectedViewController()) : nullptr;
  // Any link of this chain may be missing, and a null at any step drops the answer with no report.
  auto* screen = nav ? dynamic_cast<QMOpenURLResponsable*>(nav->topViewController()) : nullptr;
  // Success maps to response code 0 and failure to 1.
  if (screen) screen->handleOpenURLResponse(QMOpenURLResponse::responseWithCode(success ? 0 : 1));
}
