// QKHybridHelper: the bridge through which a web page inside the application
// reports its own page views and clicks to the mini tracker (library
// interface; nothing in the application calls it).
//
// The page's script hands over a dictionary of texts: "functype" ("2001" a
// page view, "2101" a click), "qkjstype" (missing or "0" the full argument
// style, "1" the reduced one), "urlpagename", "url", "isonepage" ("1" for a
// single-page application), "logkey" and "logkeyargs" (clicks), "spmcnt",
// "spmpre", "lzsid", "cna" and "extendargs".
//
// `h5QK(dict)`, on the caller's thread, refuses with tag "h5QK": no
// dictionary ("dataDict is nil"), no "functype" ("There is no functype key
// in dataDict,return"), another "functype" ("functype should be 2001 or
// 2101"), another "qkjstype" ("qkjstype should be 0 or 1 or nil"). Else the
// dictionary without "functype" goes to `h5Page` or `h5Ctrl` on the public
// layer's serial queue (QKIGlobalVar.h), after the caller has returned.
//
// Page name (`getH5PageName`): a non-empty "urlpagename"; else the URL up to
// its first "?" (`getDomainFromUrl`; for a single-page application this is
// noted at info level, tag "h5PageEnter"); else none.
//
// `h5Page`: an empty dictionary does nothing; no page name: tag
// "h5PageEnter", "url and urlpagename is null, return"; else a page record
// (QKPageHitBuilder: the page name, the current page name as referrer, the
// page-view properties) through the default tracker, and then the page is
// the current page name and a web page counts as having reported itself.
// `h5Ctrl`: no page name: tag "h5CtrlClicked", "pagename is null"; no
// "logkey": same tag, "logkey is null"; else a click record
// (QKOirginalCustomHitBuilder: PAGE, EVENTID "2101", ARG1 the "logkey", the
// click properties) through the default tracker.
//
// Properties (an absent input is the empty text):
//   page view, full:    "_h5url" url, "spm" of the URL's query ("0.0.0.0"
//                       without one), "scm" of the query (only when present),
//                       "_spmcnt", "_spmpre", "_lzsid", "_cna" cna,
//                       "_h5ea" extendargs, "_ish5" "1";
//   page view, reduced: "_h5url", "_h5ea", "_ish5";
//   click, full:        "_cna", "_lka" logkeyargs, "_h5ea", "_ish5";
//   click, reduced:     "_h5ea", "_ish5".
// The reduced styles give nothing for an empty dictionary.
//
// `setH5Url(url)`: a non-empty URL becomes the web-page URL of QKIGlobalVar.
//
// One helper per process (`getInstance`); it keeps no state of its own.
// Threads: every call from any thread.
// Failure: refusals are the logger's error lines (output kind 1); nothing is
// sent for them.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

class QKHybridHelper {
 public:
  static QKHybridHelper& getInstance();

  void setH5Url(const std::string& url);
  void h5QK(const std::optional<platform::Dict>& dataDict);
  void h5Page(const platform::Dict& dict);
  void h5Ctrl(const platform::Dict& dict);

  static platform::Dict h5PageParseArgsWithFullStyle(const platform::Dict& dict);
  static platform::Dict h5PageParseArgsWithReducedStyle(const platform::Dict& dict);
  static platform::Dict h5CtrlParseArgsWithFullStyle(const platform::Dict& dict);
  static platform::Dict h5CtrlParseArgsWithReducedStyle(const platform::Dict& dict);

  static std::optional<std::string> getH5PageName(const std::string& pageName, const std::string& url,
                                                  bool isOnePage);
  static std::string getDomainFromUrl(const std::string& url);

  QKHybridHelper(const QKHybridHelper&) = delete;
  QKHybridHelper& operator=(const QKHybridHelper&) = delete;

 private:
  QKHybridHelper() = default;
};
