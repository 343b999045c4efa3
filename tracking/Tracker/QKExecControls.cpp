// The executor's automatic clicks and web (H5) pages and clicks (declared
// in QKExec.h).
#include <cctype>

#include "platform/text/url.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKExec.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTraceConfig.h"
#include "tracking/Tracker/QKTraceStack.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr const char* kCtrlTag = "easyTraceSendCtrlEvent";
constexpr const char* kInvalidControlName = "_easy_trace_invalid_control_name";
// Tells the developer that the view has no action name and is not captured
// (taps on empty space excepted).
constexpr const char* kNamelessViewHint =
    "当前UIView的控件未设置 qkActionName，请配置，否则当前控件不会被自动捕获。***点击空白区域除外***";

// A missing text and an empty text count the same.
bool notEmpty(const QKOptionalText& text) { return text && !text->empty(); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string hashOf(std::string_view text) { return QKHashUtils::QKStrHash(text); }

// A value as text: a text as it is, a number in its text form, else nothing.
QKOptionalText textOf(const Value* value) {
  // Returns nothing for a null value and for values that are neither text nor number, such as
  // dictionaries or booleans.
  if (!value) return std::nullopt;
  if (value->isText()) return value->text();
  if (value->isNumber()) return value->stringValue();
  return std::nullopt;
}

// Returns nothing for a missing key, just as for a value that is not text or a number.
QKOptionalText textIn(const Dict& dict, const char* key) {
  const auto found = dict.find(key);
  return found == dict.end() ? std::nullopt : textOf(&found->second);
}

// "page/action" or "page/action/tag" (tag not empty).
std::string controlPath(const std::string& page, const std::string& action, const QKOptionalText& tag) {
  return notEmpty(tag) ? page + "/" + action + "/" + *tag : page + "/" + action;
}

// Every occurrence of `needle` replaced, its letters matched in any case.
std::string replacingIgnoringCase(const std::string& text, std::string_view needle, const std::string& replacement) {
  // Folds by single bytes with std::tolower, so every string keeps its length. That lets positions
  // found in the folded copies be used on the original text.
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string folded = lower(text);
  const std::string foldedNeedle = lower(needle);
  std::string out;
  std::size_t from = 0;
  // The empty-needle check stops the loop at once, so an empty needle returns the text unchanged.
  // The search resumes after each match, so matches never overlap: "${page}${PAGE}" yields the
  // replacement twice.
  for (std::size_t at = folded.find(foldedNeedle); at != std::string::npos && !needle.empty();
       at = folded.find(foldedNeedle, from)) {
    out.append(text, from, at - from).append(replacement);
    from = at + needle.size();
  }
  return out.append(text, from);
}

}  // namespace

// ---- automatic clicks ----

std::string QKExec::setCurrentControlName(const QKOptionalText& page, const QKOptionalText& actionName,
                                          const QKOptionalText& vTag) {
  // Logs but still builds a path, with "-" for each missing part. For example, page "Home", no
  // action and tag "2" give "Home/-/2".
  if (!page || !actionName) QKLogger::e(1, "setCurrentControlName", "viewControllerName or actionName is null");
  return controlPath(page.value_or("-"), actionName.value_or("-"), vTag);
}

// Tries the tagged path first and falls back to the untagged one. For example, Home, buy and tag 3
// look up "Home/buy/3", then "Home/buy". The path that matched is stored on the shared config, and
// later callers read it back through mXpathStr(). Missing parts appear as "(null)" in the path.
std::shared_ptr<QKTraceConfig> QKExec::getMatchedTraceConfig(const QKOptionalText& page,
                                                             const QKOptionalText& actionName,
                                                             const QKOptionalText& vTag) const {
  const std::string pageText = page.value_or("(null)");
  const std::string actionText = actionName.value_or("(null)");
  if (page && actionName && notEmpty(vTag)) {
    const std::string path = controlPath(pageText, actionText, vTag);
    if (auto config = getTraceConfig(path)) {
      config->setMXpathStr(path);
      return config;
    }
  }
  const std::string path = pageText + "/" + actionText;
  auto config = getTraceConfig(path);
  if (config) config->setMXpathStr(path);
  return config;
}

// Handles one automatic control click. It resolves the page name, records it in the session and
// matches a trace config for the control path. It then builds event arguments, updates spm_ and
// commits events. In real-time debug mode an extra 6688 event is committed first, with debug keys
// that are removed before the 2101 event. Several early returns only update spm_, so spm_ still
// follows the latest click even when no event is sent.
void QKExec::easyTraceSendCtrlEvent(const QKOptionalText& page, const QKOptionalText& actionName,
                                    const platform::Value&, const QKOptionalArgs& args,
                                    const QKOptionalText& isMethodName, std::int64_t timestamp) {
  auto s = session();
  if (!s) return;
  const QKEasyTraceArgs u = unpackEasyTraceArgs(args);
  Dict cleaned = u.cleaned.value_or(Dict{});
  // Only the presence of the key counts, not its value, and the key is removed so it never reaches
  // the event arguments.
  const bool sg = cleaned.erase("_easy_trace_flag_sg_interface") > 0;
  QKOptionalText tag;
  if (const auto found = cleaned.find("vtag"); found != cleaned.end()) {
    // vtag may arrive as a number, so its text form is used. Removing it keeps it out of the
    // merged arguments.
    tag = found->second.isText() ? found->second.text() : found->second.stringValue();
    cleaned.erase(found);
  }
  const QKOptionalText cut = page ? QKOptionalText(easyTracePageName(*page)) : std::nullopt;
  const bool realTime = realTimeDebug();
  // Pages whose cut name starts with "_" are dropped unless a config exists and collects them,
  // except in real-time debug mode.
  if (cut && !realTime && cut->starts_with("_")) {
    const auto config = getTraceConfig(cut);
    if (!config || !config->mIsCollect) return;
  }
  if (const auto config = getTraceConfig(cut); config && config->mIsH5 && isH5Page()) {
    QKLogger::e(1, kCtrlTag,
                "this is a h5 webview(%@) and h5 api has been called,clicked is not collected,return", *cut);
    return;
  }
  // Priority order is the alias from the args, then the custom name keyed by the cut page and
  // hash, then the cut page name itself.
  QKOptionalText name = !u.alias.empty() ? QKOptionalText(u.alias)
                                         : easyTraceCustomPageName(getEasyTracePageKey(cut, u.hash));
  if (!name) name = cut;
  // The session page name is updated before any of the early returns below, so even an ignored
  // click changes it.
  s->setMEasyTraceCurrentPageName(name);

  if (!actionName || !name) {
    QKLogger::e(1, kCtrlTag, "viewControllerName or actionName is null,will be replaced by '-'");
    const std::string path = setCurrentControlName(name, actionName, tag);
    // With no page name the page part of the spm is the literal "0" instead of a hash.
    spm_.set((name ? hashOf(*name) : std::string("0")) + "-0-" + hashOf(path));
    return;
  }
  // Controls marked with the invalid name leave spm_ untouched. They only produce the hint event,
  // and only in real-time debug mode.
  if (contains(*actionName, kInvalidControlName)) {
    if (QKLogger::isDev()) QKLogger::v(2, "easy trace", "UIView,setCurrentPageName : %@", *name);
    if (realTime)
      commitEvent(name, 6688, kNamelessViewHint, std::nullopt, std::nullopt, std::nullopt, timestamp);
    return;
  }
  const std::string& n = *name;
  const std::string& action = *actionName;
  const QKOptionalText previousControl = s->mEasyTraceCurrentControlName();
  const auto moveToControlPath = [&] { spm_.set(hashOf(n) + "-0-" + hashOf(controlPath(n, action, tag))); };
  if (traceConfigDisabled()) {
    moveToControlPath();
    return;
  }
  if (n.empty()) return;

  const auto matched = getMatchedTraceConfig(n, action, tag);
  // Without a match, processing goes on with matched null only for the sg interface or real-time
  // debug mode. All later uses of matched are guarded for that case.
  if (!matched) {
    moveToControlPath();
    if (!sg && !realTime) {
      QKLogger::e(1, kCtrlTag, "There is no easyTraceConfig matched with %@/%@ ,return", page.value_or(""), action);
      return;
    }
  }
  if (!realTime && matched && !matched->mIsCollect) {
    QKLogger::e(1, kCtrlTag, "%@/%@  not collected,return", page.value_or(""), action);
    moveToControlPath();
    return;
  }

  Dict configured;
  if (matched && matched->mConfigKVS) {
    for (const auto& [key, value] : *matched->mConfigKVS) {
      // Only config values that evaluate to something are copied, so keys whose evaluation fails
      // are left out.
      if (auto evaluated = parseKeyAndGetPageValueFromCache(textOf(&value), u.properties, u.navUrl.get()))
        configured[key] = *evaluated;
    }
  }
  Dict eventArgs = *QKDictionaryUtils::mergeDictionary(cleaned, configured);
  if (realTime) {
    const std::string method = isMethodName.value_or("");
    eventArgs["_page"] = n;
    eventArgs["_actionName"] = action;
    eventArgs["_isMethodName"] = method;
    // The tag joins _xPath only when the method-name text contains "1".
    eventArgs["_xPath"] = contains(method, "1") ? controlPath(n, action, tag) : n + "/" + action;
    QKLogger::e(1, kCtrlTag, "realtime args _page=%@,_actionName=%@,_isMethodName=%@", n, action, method);
  }

  std::string controlDisplayName;
  if (matched && notEmpty(matched->mEM)) {
    controlDisplayName = *matched->mEM;
  } else {
    // The fallback reuses the path stored by getMatchedTraceConfig, which is the path that
    // actually matched, tagged or not.
    controlDisplayName = matched && matched->mXpathStr() ? *matched->mXpathStr() : controlPath(n, action, tag);
    QKLogger::e(1, kCtrlTag, "the ctrl english name is null,so use default");
  }
  const QKOptionalText pageDisplayName = getEnglishName(n);

  if (matched) {
    const auto spmTemplate = matched->mConfigKVS ? matched->mConfigKVS->find("_spm") : Dict::const_iterator{};
    if (matched->mConfigKVS && spmTemplate != matched->mConfigKVS->end()) {
      // Placeholders match in any case. For example, with the template "a-${PAGE}-${ctrl}" and
      // mXPath "x9", the spm becomes "a-" plus the hash of the page name plus "-x9". The _spm
      // template is then erased so it is not sent as an argument.
      const std::string filled =
          replacingIgnoringCase(textOf(&spmTemplate->second).value_or(""), "${page}", hashOf(n));
      spm_.set(replacingIgnoringCase(filled, "${ctrl}", matched->mXPath));
      eventArgs.erase("_spm");
    } else {
      spm_.set(hashOf(n) + "-0-" + matched->mXPath);
    }
  }
  // Falls back to hashing the display name when nothing matched or the config has no xpath.
  const std::string xp = matched && !matched->mXPath.empty() ? matched->mXPath : hashOf(controlDisplayName);
  eventArgs["_xp"] = xp;
  const std::string control = matched && notEmpty(matched->mEM) ? *matched->mEM : xp;

  if (realTime) {
    commitEvent(pageDisplayName, 6688, control, previousControl, std::nullopt, eventArgs, timestamp);
    // These debug-only keys are stripped so the 2101 event below does not carry them.
    for (const char* key : {"_xPath", "_isMethodName", "_page", "_actionName", "vtag"}) eventArgs.erase(key);
    s->setMEasyTraceCurrentControlName(control);
  }
  // The sg flag forces collection even without a matched config. The trace stack entry is pushed
  // before the event is committed.
  if ((matched && matched->mIsCollect) || sg) {
    QKTraceStack::defaultInstance().addTrace("C2:" + control);
    commitEvent(pageDisplayName, 2101, control, previousControl, std::nullopt, eventArgs, timestamp);
    s->setMEasyTraceCurrentControlName(control);
  }
}

// ---- web pages ----

std::string QKExec::getDomainFromUrl(const std::string& url) { return url.substr(0, url.find('?')); }

// A non-empty url page name wins. Otherwise the url up to its first '?' is used: "a/b?x=1" gives
// "a/b", and a url without '?' is kept whole. An empty result is returned as is, and callers
// reject it.
QKOptionalText QKExec::getH5PageName(const QKOptionalText& urlPageName, const QKOptionalText& url,
                                     const QKOptionalText& isOnePage) {
  if (notEmpty(urlPageName)) return urlPageName;
  if (!url) return std::nullopt;
  if (isOnePage == "1")
    QKLogger::i(1, "h5PageEnter", "isOnePage=1 but url_PageName is null,use url(before ?) as default");
  return getDomainFromUrl(*url);
}

Dict QKExec::h5PageEnterParseArgs(const Dict& dict) {
  const QKOptionalText url = textIn(dict, "url");
  const auto parsed = url ? platform::URL::parse(*url) : std::nullopt;
  const platform::URL* page = parsed ? &*parsed : nullptr;
  const QKOptionalText spmCnt = textIn(dict, "spmcnt");
  // Also stores spmcnt in the session as a side effect, and a missing value is stored as missing.
  if (auto s = session()) s->setMSpmCnt(spmCnt);
  Dict fields{
      {"_h5url", url.value_or("")},
      {"spm", queryParameter(page, "spm").value_or("0.0.0.0")},
      {"_spmcnt", spmCnt.value_or("")},
      {"_spmpre", textIn(dict, "spmpre").value_or("")},
      {"_lzsid", textIn(dict, "lzsid").value_or("")},
      {"_cna", textIn(dict, "cna").value_or("")},
      {"_h5ea", textIn(dict, "extendargs").value_or("")},
      {"_ish5", "1"},
  };
  if (auto scm = queryParameter(page, "scm")) fields["scm"] = *scm;
  return fields;
}

Dict QKExec::h5CtrlClickedParseArgs(const Dict& dict) {
  return {{"_lka", textIn(dict, "logkeyargs").value_or("")},
          {"_cna", textIn(dict, "cna").value_or("")},
          {"_h5ea", textIn(dict, "extendargs").value_or("")},
          {"_ish5", "1"}};
}

void QKExec::h5PageEnter(const QKOptionalArgs& dict, const QKOptionalText& vcName, std::int64_t timestamp) {
  auto s = session();
  if (!dict || !s) return;
  const QKEasyTraceArgs u = unpackEasyTraceArgs(dict);
  const Dict data = u.cleaned.value_or(Dict{});
  const QKOptionalText vcCut = vcName ? QKOptionalText(easyTracePageName(*vcName)) : std::nullopt;
  const auto vcConfig = getTraceConfig(vcCut);
  // Only pages shown in a view controller whose config is flagged H5 count as container pages.
  // Other pages are committed as 2006 with the view controller as the current page.
  const bool container = vcConfig && vcConfig->mIsH5;
  const QKOptionalText onePage = textIn(data, "isonepage");
  const QKOptionalText url = textIn(data, "url");
  QKOptionalText name = getH5PageName(textIn(data, "urlpagename"), url, onePage);
  if (!notEmpty(name)) {
    QKLogger::i(1, "h5PageEnter", "url and urlpagename is null, return");
    return;
  }
  const Dict fields = h5PageEnterParseArgs(data);
  QKOptionalText previousPage = container ? s->mh5PrePageCache() : s->mEasyTraceCurrentPageName();
  // When a config exists, its mEM replaces the previous page name even if mEM is empty or missing.
  if (const auto previousConfig = getTraceConfig(previousPage)) previousPage = previousConfig->mEM;
  const QKOptionalText previousControl = s->mEasyTraceCurrentControlName();

  Dict own = fields;
  own["_xp"] = hashOf(*name);
  own["_spm"] = spmCache();
  if (realTimeDebug()) {
    if (vcName) own["_h5viewcontroller"] = *vcName;
    own["_xPath"] = *name;
  }
  const auto pageConfig = getTraceConfig(name);
  const QKOptionalArgs merged =
      QKDictionaryUtils::mergeDictionary(pageConfig ? pageConfig->mConfigKVS : std::nullopt, own);
  // The page config's key-values are merged with this page's own fields, then processed by
  // pageArgsProcessedByTPK together with the url and navigation url.
  const Dict eventArgs = pageArgsProcessedByTPK(name, merged, url, u.navUrl.get());
  const QKOptionalText displayName = getEnglishName(name);
  QKLogger::i(1, "h5PageEnter", "h5(%@) -- englishName(%@)", *name, displayName.value_or(""));

  if (container) {
    const std::string code = hashOf(*name) + "-0-0";
    spm_.set(code);
    spmCache_.set(code);
    // The one-page prefix affects only the names stored in the session, not the event already
    // built.
    if (onePage == "1") name = "_o_p_" + *name;
    s->setMEasyTraceCurrentPageName(name);
    s->setMh5PrePageCache(name);
    commitEvent(displayName, 2001, previousPage, previousControl, "0", eventArgs, timestamp);
    return;
  }
  s->setMEasyTraceCurrentPageName(vcName);
  commitEvent(displayName, 2006, previousPage, previousControl, "0", eventArgs, timestamp);
  QKLogger::i(1, "h5PageEnter", "this h5(in viewcontroller %@) is not collected as 2001 but 2006",
              vcName.value_or("-"));
}

// A click is committed only when both a page name and a non-empty logkey are present. Unlike
// h5PageEnter, the one-page prefix is added before the display name is looked up.
void QKExec::h5CtrlClicked(const QKOptionalArgs& dict, std::int64_t timestamp) {
  auto s = session();
  if (!dict || !s) return;
  const QKOptionalText onePage = textIn(*dict, "isonepage");
  QKOptionalText name = getH5PageName(textIn(*dict, "urlpagename"), textIn(*dict, "url"), onePage);
  if (!notEmpty(name)) {
    QKLogger::i(1, "h5CtrlClicked", "pagename is null");
    return;
  }
  const QKOptionalText logKey = textIn(*dict, "logkey");
  if (!notEmpty(logKey)) {
    QKLogger::i(1, "h5CtrlClicked", "logkey is null");
    return;
  }
  Dict eventArgs = h5CtrlClickedParseArgs(*dict);
  // The xp is a hash of the logkey, which also serves as the control name in the event and in the
  // session.
  eventArgs["_xp"] = hashOf(*logKey);
  if (onePage == "1") name = "_o_p_" + *name;
  commitEvent(getEnglishName(name), 2101, logKey, s->mEasyTraceCurrentControlName(), std::nullopt, eventArgs,
              timestamp);
  s->setMEasyTraceCurrentControlName(logKey);
}

void QKExec::setH5Url(const QKOptionalText& url) {
  // A missing url leaves the session's stored url unchanged.
  if (!url) return;
  QKLogger::i(1, "setH5Url", "set url(%@)", *url);
  if (auto s = session()) s->setMH5Url(url);
}
