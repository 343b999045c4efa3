/*
 * Turns dictionaries sent by a web page into page-view and click records for the default tracker.
 * h5QK validates on the calling thread and queues the work on the public layer's serial queue. On
 * that queue, h5Page or h5Ctrl derive a page name, pick the full or reduced property set by
 * "qkjstype" and build the record. h5Page reads the current page name in QKIGlobalVar and then
 * replaces it, so each web page view names the previous page as its referrer. The parse and
 * page-name functions are static and depend only on their arguments.
 */
#include "tracking/MiniTracker/QKHybridHelper.h"

#include "platform/text/url.h"
#include "tracking/MiniTracker/QKAnalytics.h"
#include "tracking/MiniTracker/QKHitBuilder.h"
#include "tracking/MiniTracker/QKIGlobalVar.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Dict;

namespace {

// Only these two functype values are accepted; kClick is also written as the click record's
// EVENTID, while the page builder presets 2001 itself.
constexpr const char* kPageView = "2001";
constexpr const char* kClick = "2101";

// Absent keys read as the empty text, which the checks below treat as missing.
std::string textOf(const Dict& dict, const char* key) { return QKMCLogFieldsSchema::fieldText(dict, key); }

// Any other value, including a missing key or "0", selects the full style.
bool isReducedStyle(const Dict& dict) { return textOf(dict, "qkjstype") == "1"; }

std::optional<std::string> pageNameOf(const Dict& dict) {
  return QKHybridHelper::getH5PageName(textOf(dict, "urlpagename"), textOf(dict, "url"),
                                       textOf(dict, "isonepage") == "1");
}

// Without a default tracker the record is dropped without a line; a nullopt from build is passed
// to send as it is.
void sendThroughDefaultTracker(const std::optional<Dict>& record) {
  if (const auto tracker = QKAnalytics::getInstance().getDefaultTracker()) tracker->send(record);
}

}  // namespace

QKHybridHelper& QKHybridHelper::getInstance() {
  static QKHybridHelper* instance = new QKHybridHelper();  // lives for the process
  return *instance;
}

void QKHybridHelper::setH5Url(const std::string& url) {
  // An empty URL leaves the stored one unchanged.
  if (!url.empty()) QKIGlobalVar::getInstance().mH5Url.set(url);
}

void QKHybridHelper::h5QK(const std::optional<Dict>& dataDict) {
  constexpr const char* kTag = "h5QK";
  if (!dataDict) {
    QKMCLogger::e(1, kTag, "dataDict is nil");
    return;
  }
  // A copy, so erasing "functype" leaves the caller's dictionary as it was.
  Dict dict = *dataDict;
  const auto type = dict.find("functype");
  if (type == dict.end()) {
    QKMCLogger::e(1, kTag, "There is no functype key in dataDict,return");
    return;
  }
  const std::string functype = QKMCLogFieldsSchema::fieldText(type->second);
  // Removed so it does not reach the record as a property.
  dict.erase(type);
  if (functype != kPageView && functype != kClick) {
    QKMCLogger::e(1, kTag, "functype should be 2001 or 2101");
    return;
  }
  // A missing qkjstype is accepted; only a present one must be "0" or "1".
  if (const auto style = dict.find("qkjstype"); style != dict.end()) {
    const std::string text = QKMCLogFieldsSchema::fieldText(style->second);
    if (text != "0" && text != "1") {
      QKMCLogger::e(1, kTag, "qkjstype should be 0 or 1 or nil");
      return;
    }
  }
  // The lambda copies functype and dict because it runs after h5QK has returned; capturing this
  // holds because the instance is allocated once and never deleted. One serial queue means page
  // views update the current page name in call order.
  QKIGlobalVar::getInstance().methodDispatchSerialQueue()->async([this, functype, dict] {
    if (functype == kPageView) {
      h5Page(dict);
    } else {
      h5Ctrl(dict);
    }
  });
}

void QKHybridHelper::h5Page(const Dict& dict) {
  // A dictionary that held only "functype" arrives here empty and is dropped without a line.
  if (dict.empty()) return;
  const std::optional<std::string> pageName = pageNameOf(dict);
  if (!pageName) {
    QKMCLogger::e(1, "h5PageEnter", "url and urlpagename is null, return");
    return;
  }
  QKIGlobalVar& globals = QKIGlobalVar::getInstance();
  QKPageHitBuilder builder;
  builder.setPageName(*pageName);
  // The current name is read before it is replaced below; when there is none, setReferPage ignores
  // the empty text and ARG1 stays absent.
  builder.setReferPage(globals.mCurrentPageName.get().value_or(""));
  builder.setProperties(isReducedStyle(dict) ? h5PageParseArgsWithReducedStyle(dict)
                                             : h5PageParseArgsWithFullStyle(dict));
  sendThroughDefaultTracker(builder.build());
  // Updated after the send whether or not a record was built or sent.
  globals.mCurrentPageName.set(*pageName);
  globals.mIsH5MethodCalled = true;
}

void QKHybridHelper::h5Ctrl(const Dict& dict) {
  constexpr const char* kTag = "h5CtrlClicked";
  // There is no empty-dictionary check here, so an empty one logs "pagename is null".
  const std::optional<std::string> pageName = pageNameOf(dict);
  if (!pageName) {
    QKMCLogger::e(1, kTag, "pagename is null");
    return;
  }
  const std::string logkey = textOf(dict, "logkey");
  if (logkey.empty()) {
    QKMCLogger::e(1, kTag, "logkey is null");
    return;
  }
  QKOirginalCustomHitBuilder builder;
  builder.setPageName(*pageName);
  // EVENTID is fixed to "2101", and a click leaves the current page name untouched.
  builder.setEventId(kClick);
  builder.setArg1(logkey);
  builder.setArgs(isReducedStyle(dict) ? h5CtrlParseArgsWithReducedStyle(dict) : h5CtrlParseArgsWithFullStyle(dict));
  sendThroughDefaultTracker(builder.build());
}

Dict QKHybridHelper::h5PageParseArgsWithFullStyle(const Dict& dict) {
  const std::string url = textOf(dict, "url");
  Dict query;
  if (const auto parsed = platform::URL::parse(url)) query = QKMCUtils::queryURLDictionaryUsingEncoding(*parsed);
  // For "?spm=a.b.c&x=1&scm=s1" this gives spm "a.b.c" and scm "s1"; other query keys such as x
  // are not copied.
  const std::string spm = query.contains("spm") ? query.at("spm").stringValue() : "";
  // Every key here is present even when its input is absent, with the empty text as its value.
  Dict properties{{"_h5url", url},
                  {"spm", spm.empty() ? "0.0.0.0" : spm},
                  {"_spmcnt", textOf(dict, "spmcnt")},
                  {"_spmpre", textOf(dict, "spmpre")},
                  {"_lzsid", textOf(dict, "lzsid")},
                  {"_cna", textOf(dict, "cna")},
                  {"_h5ea", textOf(dict, "extendargs")},
                  {"_ish5", "1"}};
  if (query.contains("scm")) properties["scm"] = query.at("scm");
  return properties;
}

Dict QKHybridHelper::h5PageParseArgsWithReducedStyle(const Dict& dict) {
  // Only an empty dictionary gives no properties; any other gives all three keys.
  if (dict.empty()) return {};
  return {{"_h5url", textOf(dict, "url")}, {"_h5ea", textOf(dict, "extendargs")}, {"_ish5", "1"}};
}

Dict QKHybridHelper::h5CtrlParseArgsWithFullStyle(const Dict& dict) {
  return {{"_cna", textOf(dict, "cna")},
          {"_lka", textOf(dict, "logkeyargs")},
          {"_h5ea", textOf(dict, "extendargs")},
          {"_ish5", "1"}};
}

Dict QKHybridHelper::h5CtrlParseArgsWithReducedStyle(const Dict& dict) {
  if (dict.empty()) return {};
  return {{"_h5ea", textOf(dict, "extendargs")}, {"_ish5", "1"}};
}

std::optional<std::string> QKHybridHelper::getH5PageName(const std::string& pageName, const std::string& url,
                                                         bool isOnePage) {
  // A non-empty urlpagename wins over the URL.
  if (!pageName.empty()) return pageName;
  if (url.empty()) return std::nullopt;
  // isOnePage only adds the info line; the name is the same either way.
  if (isOnePage) {
    QKMCLogger::i(1, "h5PageEnter", "isOnePage=1 but url_PageName is null,use url(before ?) as default");
  }
  return getDomainFromUrl(url);
}

std::string QKHybridHelper::getDomainFromUrl(const std::string& url) { return url.substr(0, url.find('?')); }
