// QMOpenURLHandler: the router of the application's own URL scheme and the
// relay of the share clients' answers to the screen that started a share.
//
// Routes (`handlerMap`, built on its first read): "plimbo://photos" and
// "plimbo://photos/moments", both to `handlePhotosWithURL`. A URL's route
// key (`mapKeyForURL`) is its scheme, "://", its host and its path joined as
// they stand: no query or fragment, an absent host or path adds nothing. The
// platform's path drops a trailing "/" except the root's, so
// "plimbo://photos/?mode=selection" keys as "plimbo://photos/" and matches
// nothing. Keys compare exactly. `canHandleURL` answers whether a route
// exists; `handleOpenURL` runs it and answers its result (false without one).
//
// `handlePhotosWithURL` (answers true):
//   1. when the root container's side menu (a QMMenuTabSwitching) does not
//      have the photo row (1) chosen, it chooses it: the photo tabs become the
//      content;
//   2. when the container's content is then a tab-bar controller on its first
//      tab (the moments), the first screen of that tab's navigation controller
//      (a QMMomentsSelecting) enters its selecting mode, when the URL's query
//      has "mode" = "selection" and it is not in that mode already. Other
//      keys of the query are not read.
//
// Answers (`handleResponse`): a WeChat or Weibo response succeeds with code
// 0, the messaging kit's with `errorCode` 0, and each goes to
// `respondWithSuccess`; a QQ response is only logged. `respondWithSuccess`
// hands QMOpenURLResponse 0 (success) or 1 to the top screen of the selected
// navigation controller of the root container's content, only when that
// content is a tab-bar controller (the photo tabs) and that screen is a
// QMOpenURLResponsable; otherwise the answer is dropped. Its message is not
// used (every caller passes none).
//
// The root container and its menu are those of the application's delegate
// at each call (a route always addresses the current session's menu).
//
// Threads: main thread only. Ownership: one handler for the process, made on
// first use; it keeps no screen. Failure: nothing is reported; unmatched
// answers are dropped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/outside/share_client.h"
#include "platform/text/url.h"
#include "share/CVApiSDK/CVApiSDK.h"

// What the router asks of the side menu: whether a row is the chosen one,
// and to choose one as a tap does (1: the photos).
class QMMenuTabSwitching {
 public:
  virtual ~QMMenuTabSwitching() = default;
  virtual bool isTabSelected(int tab) const = 0;
  virtual void switchToTab(int tab) = 0;
};

inline constexpr int kQMMenuPhotoTab = 1;

// The text of `key` in the URL's query read as a dictionary
// (platform::queryDictionary); nothing when absent or without a value.
std::optional<std::string> QMURLQueryValue(const platform::URL& url, std::string_view key);
// Whether a text is the address of a web page: a URL of the scheme http or
// https (any case) with a host. Only these open in the web screen.
bool QMIsWebAddress(std::string_view text);

class QMOpenURLHandler {
 public:
  using Route = bool (QMOpenURLHandler::*)(const platform::URL&);

  static QMOpenURLHandler& sharedInstance();

  const std::map<std::string, Route>& handlerMap();
  bool canHandleURL(const platform::URL& url);
  bool handleOpenURL(const platform::URL& url);
  static std::string mapKeyForURL(const platform::URL& url);
  bool handlePhotosWithURL(const platform::URL& url);

  void handleResponse(const platform::ShareClientResponse& response);
  void handleResponse(const CVApiBaseResponse& response);
  void respondWithSuccess(bool success, const std::optional<std::string>& errorMessage);

 private:
  QMOpenURLHandler() = default;
  Route routeFor(const platform::URL& url);

  std::optional<std::map<std::string, Route>> handlerMap_;
};
