// The executor's automatic pages, value templates and TPK parameters
// (declared in QKExec.h).
#include <cctype>
#include <mutex>

#include "platform/core/named_lock.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKEasyTraceParamCache.h"
#include "tracking/Tracker/QKExec.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTraceConfig.h"
#include "tracking/Tracker/QKTraceStack.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

using platform::Dict;
using platform::Value;

namespace {

// Keys the hooks add to page arguments. retrieveEasyTraceArgsFromDict copies each one out when its
// value has the expected type, and strips them from the arguments sent on.
constexpr const char* kHashKey = "_easy_trace_vc_object_hash_value";
constexpr const char* kNavUrlKey = "_easy_trace_vc_object_navurl_value";
constexpr const char* kPropertiesKey = "_easy_trace_update_properties_obj";
constexpr const char* kAliasKey = "_easy_trace_page_name_alias_value";
constexpr const char* kH5CalledKey = "_easy_trace_vc_h5_has_called";
constexpr const char* kHasAppearedKey = "_easy_trace_vc_has_appeared";
constexpr const char* kOldObjKey = "_easy_trace_parse_dict_old_obj";
// Stored as an entered page's previous page when the app was running in the background.
// easyTracePageLeave checks for it and then reports the page as its own previous one.
constexpr const char* kBackgroundPage = "Page_Background";

// One named recursive lock guards easyTracePageEventCache_ in every method here; because it is
// recursive, a thread that already holds it can take it again.
std::recursive_mutex& pageCacheLock() { return platform::namedLock("EASY_TRACE_PAGE_EVENT_CACHE_OPT_LOCK"); }

QKOptionalText textIn(const Dict& dict, const char* key) {
  // A value of any other type counts as absent.
  const auto found = dict.find(key);
  return found != dict.end() && found->second.isText() ? QKOptionalText(found->second.text()) : std::nullopt;
}

QKOptionalArgs dictIn(const Dict& dict, const char* key) {
  const auto found = dict.find(key);
  return found != dict.end() && found->second.isDict() ? QKOptionalArgs(found->second.dict()) : std::nullopt;
}

std::shared_ptr<const platform::URL> urlIn(const Dict& dict, const char* key) {
  const auto found = dict.find(key);
  // An absent key gives nullptr.
  return found != dict.end() ? found->second.object<const platform::URL>() : nullptr;
}

bool notEmpty(const QKOptionalText& text) { return text && !text->empty(); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A query's parameters, or nothing without a URL or a query.
std::optional<Dict> queryOf(const platform::URL* url) {
  // Without a URL, or without a query, there is nothing to parse.
  if (!url || !url->query()) return std::nullopt;
  return QKStringUtils::queryURLDictionaryUsingEncoding(*url);
}

QKOptionalText queryValue(const platform::URL* url, const std::string& key) {
  const auto query = queryOf(url);
  if (!query) return std::nullopt;
  const auto found = query->find(key);
  // The value is turned into text with stringValue, so non-text query values still come back as
  // text.
  return found == query->end() ? std::nullopt : QKOptionalText(found->second.stringValue());
}

// A property's value when not empty.
QKOptionalText propertyValue(const QKOptionalArgs& properties, const std::string& key) {
  if (!properties) return std::nullopt;
  const auto found = properties->find(key);
  // Values that QKStringUtils::isEmpty reports as empty count as absent, so a template falls
  // through to its next source or yields nothing.
  if (found == properties->end() || QKStringUtils::isEmpty(found->second)) return std::nullopt;
  return found->second.stringValue();
}

// Literal is the form of a value with no marker; such a value is used as it stands.
enum class Form { Url, Qk, Remote, Plain, Literal };

struct Template {
  Form form = Form::Literal;
  std::optional<std::string> key;  // nothing when the value is too short for its marker
};

// Markers are tried in the caller's order, and the first one found decides; "${" must come last
// because every other marker contains it. The key runs from the marker's length up to, but not
// including, the last UTF-16 unit. "${qk|tab}" has 9 units and the marker 5, so the key is
// substring(5, 3) = "tab". "${" alone is 2 units, under the marker length plus one, so it gives no
// key.
Template templateOf(std::string_view value, std::initializer_list<std::pair<const char*, Form>> order) {
  for (const auto& [marker, form] : order) {
    if (!contains(value, marker)) continue;
    const std::size_t length = platform::utf16Length(value);
    const std::size_t markerLength = std::string_view(marker).size();
    if (length < markerLength + 1) return {form, std::nullopt};
    return {form, platform::substring(value, platform::Range{markerLength, length - markerLength - 1})};
  }
  return {};
}

// A "kvs" or TPK value as text.
QKOptionalText textOf(const Value& value) {
  // Null values give nothing; non-text values are turned into text.
  if (value.isNull()) return std::nullopt;
  return value.isText() ? value.text() : value.stringValue();
}

}  // namespace

// ---- unpacking, keys, names, configuration ----

Dict QKExec::retrieveEasyTraceArgsFromDict(const QKOptionalArgs& args) {
  // The hash and alias keys start as empty strings, so unpackEasyTraceArgs always finds them. The
  // old-object key first holds the whole argument dictionary. It is replaced by a copy without the
  // reserved keys only when at least one of them was present.
  Dict out{{kHashKey, ""}, {kAliasKey, ""}};
  if (!args) return out;
  out[kOldObjKey] = *args;
  const auto copyIf = [&](const char* key, bool (Value::*is)() const) {
    const auto found = args->find(key);
    if (found != args->end() && (found->second.*is)()) out[key] = found->second;
  };
  copyIf(kHashKey, &Value::isText);
  copyIf(kNavUrlKey, &Value::isObject);
  // A navigation URL is kept only when it reads back as a URL object.
  if (!urlIn(out, kNavUrlKey)) out.erase(kNavUrlKey);
  copyIf(kPropertiesKey, &Value::isDict);
  copyIf(kAliasKey, &Value::isText);
  copyIf(kH5CalledKey, &Value::isText);
  copyIf(kHasAppearedKey, &Value::isText);
  static constexpr const char* kSeven[] = {kHashKey,    kNavUrlKey,     kPropertiesKey, kAliasKey,
                                           kH5CalledKey, kHasAppearedKey, "_easy_trace_flag"};
  bool held = false;
  Dict cleaned = *args;
  // The erase comes before "|| held", so every reserved key is erased even after one was found.
  // "_easy_trace_flag" is stripped, though it is never copied out.
  for (const char* key : kSeven) held = cleaned.erase(key) > 0 || held;
  if (held) out[kOldObjKey] = std::move(cleaned);
  return out;
}

// A missing hash or alias becomes an empty string. The other fields stay empty when their key is
// absent or of the wrong type.
QKEasyTraceArgs QKExec::unpackEasyTraceArgs(const QKOptionalArgs& args) {
  const Dict d = retrieveEasyTraceArgsFromDict(args);
  return {textIn(d, kHashKey).value_or(""),  textIn(d, kAliasKey).value_or(""), urlIn(d, kNavUrlKey),
          dictIn(d, kPropertiesKey),        textIn(d, kH5CalledKey),           textIn(d, kHasAppearedKey),
          dictIn(d, kOldObjKey)};
}

QKOptionalText QKExec::queryParameter(const platform::URL* url, const std::string& key) { return queryValue(url, key); }

// The cache key is the page name followed by the hash value. "HomeView" with hash "7" gives
// "HomeView7"; with no hash it is the name alone.
std::string QKExec::getEasyTracePageKey(const QKOptionalText& pageName, const QKOptionalText& hashValue) {
  return pageName.value_or("") + hashValue.value_or("");
}

// Cuts at the first "Controller" unless it begins the name. "HomeViewController" gives "HomeView",
// while "Controller" or "Home" come back unchanged.
std::string QKExec::easyTracePageName(const std::string& pageName) {
  const auto at = pageName.find("Controller");
  return at != std::string::npos && at > 0 ? pageName.substr(0, at) : pageName;
}

std::shared_ptr<QKSession> QKExec::session() const {
  auto runtime = mRuntime();
  return runtime ? runtime->mSession() : nullptr;
}

std::shared_ptr<QKVariables> QKExec::variables() const {
  auto runtime = mRuntime();
  return runtime ? runtime->mVariables() : nullptr;
}

// False when there is no runtime, no variables or no configuration cache.
bool QKExec::traceConfigDisabled() const {
  auto vars = variables();
  auto cache = vars ? vars->mTraceConfigCache() : nullptr;
  return cache && cache->mIsDisableTraceConfig();
}

bool QKExec::realTimeDebug() const {
  auto vars = variables();
  return vars && vars->mRealTimeDebug();
}

QKOptionalText QKExec::easyTraceCustomPageName(const std::string& pageKey) const {
  std::lock_guard hold(pageCacheLock());
  // Only a non-empty custom name, set through et_updateViewControllerPageName, counts.
  const auto found = easyTracePageEventCache_.find(pageKey);
  return found != easyTracePageEventCache_.end() && notEmpty(found->second.mCPageName) ? found->second.mCPageName
                                                                                       : std::nullopt;
}

std::shared_ptr<QKTraceConfig> QKExec::getTraceConfig(const QKOptionalText& name) const {
  // Without a name there is no lookup. With one, QKTraceConfigCache::lookupKey turns it into the
  // cache's key.
  if (!name) return nullptr;
  auto vars = variables();
  auto cache = vars ? vars->mTraceConfigCache() : nullptr;
  return cache ? cache->getTraceConfig(QKTraceConfigCache::lookupKey(*name)) : nullptr;
}

QKOptionalText QKExec::getEnglishName(const QKOptionalText& name) const {
  if (!name) return std::nullopt;
  auto config = getTraceConfig(name);
  // Falls back to the name itself when there is no configuration or the configuration has no "em".
  return config && config->mEM ? config->mEM : name;
}

bool QKExec::isH5PageWithPageName(const QKOptionalText& name) {
  // Web pages are those named by their URL ("http...") or by a single-page name ("_o_p_...").
  return name && (name->starts_with("http") || name->starts_with("_o_p_"));
}

bool QKExec::isH5Page() const {
  auto s = session();
  return s && isH5PageWithPageName(s->mEasyTraceCurrentPageName());
}

std::optional<QKPageEventDelayItem> QKExec::easyTracePageItem(const std::string& pageKey) const {
  std::lock_guard hold(pageCacheLock());
  const auto found = easyTracePageEventCache_.find(pageKey);
  // Returns a copy taken under the lock.
  return found == easyTracePageEventCache_.end() ? std::nullopt : std::optional(found->second);
}

std::size_t QKExec::easyTracePageCount() const {
  std::lock_guard hold(pageCacheLock());
  return easyTracePageEventCache_.size();
}

// ---- page enter and leave ----

void QKExec::easyTracepageEnter(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp) {
  // Records the entered page under its cache key, so that easyTracePageLeave can send one 2001
  // carrying the time between the two calls.
  const std::string rawPage = page.value_or("");
  const QKEasyTraceArgs u = unpackEasyTraceArgs(args);
  auto s = session();
  auto vars = variables();
  // Read before any change below, because a web container replaces the session's page name.
  const QKOptionalText previousPage = s ? s->mEasyTraceCurrentPageName() : std::nullopt;
  // With configuration disabled nothing is recorded, not even the container bookkeeping.
  if (traceConfigDisabled()) return;
  // An empty name is only logged; the enter goes on with that empty name.
  if (rawPage.empty()) QKLogger::e(1, "PageEnter", "The pageName can not be empty.");

  const std::string name = easyTracePageName(rawPage);
  const std::string key = getEasyTracePageKey(name, u.hash);
  const auto config = getTraceConfig(name);
  const bool h5Container = config && config->mIsH5;
  // Taken before a container resets spm_, so it is the code current at the enter. It goes into the
  // item's "_spm" and, for a container, into spmCache_.
  const std::string positionAtEnter = spm();
  // A container becomes the session's current page, keeps the page it covered as the web pre-page,
  // and restarts the position code at hash(name)-0-0.
  if (h5Container) {
    if (s) {
      s->setMEasyTraceCurrentPageName(name);
      s->setMh5PrePageCache(previousPage);
    }
    spmCache_.set(positionAtEnter);
    spm_.set(QKHashUtils::QKStrHash(name) + "-0-0");
  }
  // A page configured as not collected stops here, after the container bookkeeping; unconfigured
  // pages go on.
  if (config && !config->mIsCollect) return;

  QKOptionalText incoming;
  if (s) {
    // A page that has appeared before takes the session's spm count; otherwise the "spm" of a
    // pending H5 URL is used. Both are cleared either way, so each serves one enter only.
    if (u.hasAppeared == "1") {
      incoming = s->mSpmCnt();
    } else if (const auto h5Url = s->mH5Url()) {
      const auto url = platform::URL::parse(*h5Url);
      incoming = url ? queryValue(&*url, "spm") : std::nullopt;
    }
    s->setMH5Url(std::nullopt);
    s->setMSpmCnt(std::nullopt);
  }
  QKTraceStack::defaultInstance().addTrace("P:" + rawPage);

  Dict prepared = u.cleaned.value_or(Dict{});
  prepared["_spm"] = positionAtEnter;
  if (incoming) prepared["spm"] = *incoming;
  // The background mark never applies to a container.
  const bool background = vars && vars->mIsRunningBackground() && !h5Container;
  std::lock_guard hold(pageCacheLock());
  // operator[] creates the item or reuses it. A repeated enter for the same key overwrites the
  // timing, arguments and previous page, but keeps the mProperties and mCPageName set by the
  // update methods.
  QKPageEventDelayItem& item = easyTracePageEventCache_[key];
  item.mTimestamp = timestamp;
  item.mVCPage = page;
  item.mEnterDict = args;
  item.mPrePage = background ? QKOptionalText(kBackgroundPage) : previousPage;
  item.mPreControlName = s ? s->mEasyTraceCurrentControlName() : std::nullopt;
  item.mArgs = std::move(prepared);
}

void QKExec::easyTracePageLeave(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp) {
  const QKEasyTraceArgs u = unpackEasyTraceArgs(args);
  const std::string rawPage = page.value_or("");
  if (rawPage.empty()) QKLogger::e(1, "pageLeave", "The pageName can not be empty.");
  const std::string cut = easyTracePageName(rawPage);
  const std::string key = getEasyTracePageKey(cut, u.hash);
  auto& params = QKEasyTraceParamCache::sharedInstance();
  // With configuration disabled only the page parameters are cleared; the pending item stays in
  // the cache.
  if (traceConfigDisabled()) {
    params.clearPagePDictCache(key);
    return;
  }
  auto vars = variables();
  const bool realTime = vars && vars->mRealTimeDebug();
  const QKOptionalArgs& cleaned = u.cleaned;
  const QKOptionalArgs properties = QKDictionaryUtils::mergeDictionary(u.properties, cleaned);

  // In real-time debug, a non-empty argument set is also sent as 6666 with its description.
  if (realTime && cleaned && !cleaned->empty()) {
    commitEvent("EasyTrace", 6666, "page(2)", cut, QKStringUtils::getUrlDictDescribe(*cleaned), std::nullopt,
                QKUtils::millseconds());
  }

  // The name sent prefers the hooks' alias, then a custom name from
  // et_updateViewControllerPageName, then the cut controller name.
  const std::string name = !u.alias.empty() ? u.alias : easyTraceCustomPageName(key).value_or(cut);
  const auto config = getTraceConfig(name);
  QKLogger::i(1, "EasyTracePageLeave", "111111(%@) ish5:%d islasth5:%d", name, config && config->mIsH5 ? 1 : 0,
              isH5Page() ? 1 : 0);

  // When the web page has already reported itself, the native page sends no 2001. Its item is
  // removed and the page parameters are left as they are.
  if (u.h5Called == "1") {
    QKLogger::i(1, "EasyTracePageLeave", "h5pageenter has called，so native(%@) no need to commit 2001", name);
    std::lock_guard hold(pageCacheLock());
    QKLogger::i(1, "EasyTracePageLeave", "remove cache (%@)", key);
    easyTracePageEventCache_.erase(key);
    return;
  }

  const bool collected = config && config->mIsCollect;
  // Names starting with "_" need a configuration that collects them, and a configured page that is
  // not collected passes only in real-time debug. For example, "_Detail" without a configuration
  // returns here, and its pending item stays in the cache.
  if (!((!name.starts_with("_") || collected) && (!config || config->mIsCollect || realTime))) return;

  const platform::URL* navUrl = u.navUrl.get();
  // The TPK refresh runs first, so "_tpkc" clears in the configuration apply after it and before
  // "_tpk" is read.
  refreshTPK(properties, navUrl);
  Dict configured;
  if (config && config->mConfigKVS) {
    // Configured "kvs" values are templates; values that do not resolve are left out.
    for (const auto& [kvsKey, kvsValue] : *config->mConfigKVS) {
      if (contains(kvsKey, "_tpkc")) {
        applyTPKClear(textOf(kvsValue));
      } else if (auto value = parseKeyAndGetPageValueFromCache(textOf(kvsValue), properties, navUrl)) {
        configured[kvsKey] = *value;
      }
    }
  }
  if (auto tpk = globalParamField(navUrl)) configured["_tpk"] = *tpk;
  // "${scm}" is the plain form: it tries the navigation URL's query first, then the properties.
  if (auto scm = parseKeyAndGetPageValueFromCache("${scm}", properties, navUrl); notEmpty(scm))
    configured["scm"] = *scm;

  Dict leaveArgs = *QKDictionaryUtils::mergeDictionary(cleaned.value_or(Dict{}), configured);
  // "_xp" is the configured path or, without one, the hash of the name.
  leaveArgs["_xp"] = config && !config->mXPath.empty() ? config->mXPath : QKHashUtils::QKStrHash(name);
  if (realTime) leaveArgs["_xPath"] = name;

  // The item is taken out and erased under the lock; the event is sent after the lock is released.
  std::optional<QKPageEventDelayItem> item;
  {
    std::lock_guard hold(pageCacheLock());
    if (auto found = easyTracePageEventCache_.find(key); found != easyTracePageEventCache_.end()) {
      item = std::move(found->second);
      easyTracePageEventCache_.erase(found);
    }
  }
  // Without an enter for this key nothing is sent, though the page parameters are still cleared.
  if (item) {
    // Merges the enter arguments, then the leave arguments, then the properties set through
    // updateEasyTracePageProperties, in that order.
    Dict eventArgs = *QKDictionaryUtils::mergeDictionary(
        QKDictionaryUtils::mergeDictionary(item->mArgs.value_or(Dict{}), leaveArgs), item->mProperties);
    if (auto state = QKAppUtils::getAppState()) eventArgs["_as"] = *state;
    if (properties) eventArgs = *QKDictionaryUtils::mergeDictionary(properties, eventArgs);
    const QKOptionalText englishName = getEnglishName(name);
    QKOptionalText previous;
    // After a background enter the page is its own previous page. When it has an English name, its
    // "_spm" restarts at hash(name)-0-0.
    if (item->mPrePage == kBackgroundPage) {
      previous = englishName;
      if (notEmpty(englishName)) eventArgs["_spm"] = QKHashUtils::QKStrHash(name) + "-0-0";
    } else {
      previous = getEnglishName(item->mPrePage);
    }
    // arg3 is the stay in the timestamps' unit, and the event is stamped with the enter time. An
    // enter at 1000 and a leave at 1750 send "750", stamped 1000.
    commitEvent(englishName, 2001, previous, item->mPreControlName, std::to_string(timestamp - item->mTimestamp),
                eventArgs, item->mTimestamp);
  }
  params.clearPagePDictCache(key);
}

void QKExec::updateEasyTracePageProperties(const std::string& name, const platform::Dict& properties) {
  // The name is used as given, not cut before "Controller", and an item is created if the page has
  // not been entered. Repeated calls merge into the earlier properties.
  const QKEasyTraceArgs u = unpackEasyTraceArgs(properties);
  const std::string key = getEasyTracePageKey(name, u.hash);
  std::lock_guard hold(pageCacheLock());
  QKPageEventDelayItem& item = easyTracePageEventCache_[key];
  item.mProperties = item.mProperties ? QKDictionaryUtils::mergeDictionary(item.mProperties, u.cleaned) : u.cleaned;
}

void QKExec::et_updateViewControllerPageName(const QKOptionalText& viewController, const QKOptionalText& pageName,
                                             const QKOptionalArgs& dict) {
  // The controller name is cut as in easyTracepageEnter, so the key matches. An item is created
  // when there is none yet, and easyTracePageLeave picks up its custom name.
  const std::string name = easyTracePageName(viewController.value_or(""));
  const std::string key = getEasyTracePageKey(name, unpackEasyTraceArgs(dict).hash);
  std::lock_guard hold(pageCacheLock());
  easyTracePageEventCache_[key].mCPageName = pageName;
}

// ---- templates ----

QKOptionalText QKExec::parseKeyAndGetPageValueFromCache(const QKOptionalText& value, const QKOptionalArgs& properties,
                                                        const platform::URL* url) {
  // Markers are tried in the order url, qk, remote, then plain. A literal comes back unchanged.
  // "${url|from}" reads only the URL's query and "${qk|tab}" only the properties; the remote and
  // plain forms try the query first, then the properties.
  if (!value) return std::nullopt;
  const Template t =
      templateOf(*value, {{"${url|", Form::Url}, {"${qk|", Form::Qk}, {"${remote|", Form::Remote}, {"${", Form::Plain}});
  if (t.form == Form::Literal) return value;
  if (!t.key) return std::nullopt;
  switch (t.form) {
    case Form::Url: return queryValue(url, *t.key);
    case Form::Qk: return propertyValue(properties, *t.key);
    default: {
      if (auto fromUrl = queryValue(url, *t.key)) return fromUrl;
      return propertyValue(properties, *t.key);
    }
  }
}

QKOptionalText QKExec::parseKeyFromUrl(const QKOptionalText& value, const QKOptionalText&, const QKOptionalText& h5Url,
                                       const platform::URL* navUrl) {
  // Only URLs are read here, so qk templates give nothing; the page-name parameter is unused.
  if (!value) return std::nullopt;
  const Template t =
      templateOf(*value, {{"${url|", Form::Url}, {"${remote|", Form::Remote}, {"${qk|", Form::Qk}, {"${", Form::Plain}});
  if (t.form == Form::Literal) return value;
  if (!t.key || t.form == Form::Qk) return std::nullopt;
  return getKeyFromUrl(t.key, h5Url, navUrl);
}

QKOptionalText QKExec::getKeyFromUrl(const QKOptionalText& key, const QKOptionalText& h5Url,
                                     const platform::URL* navUrl) {
  // Without an H5 URL nothing is returned, even when the navigation URL has the key. Otherwise the
  // H5 URL's query is tried first, then the navigation URL's.
  if (!key || !h5Url) return std::nullopt;
  const auto web = platform::URL::parse(*h5Url);
  if (auto found = web ? queryValue(&*web, *key) : std::nullopt) return found;
  return queryValue(navUrl, *key);
}

QKOptionalText QKExec::getOutSidettid(const platform::URL* navUrl, const QKOptionalText& candidate) {
  // A candidate is accepted unless it holds "@" or its encoded form "%40". Otherwise the
  // navigation query is scanned for "ttid=", in any case, at the start or after "&" or ";". Each
  // value runs to the next "&" or ";", and the first acceptable one wins: in
  // "a=1&TTID=x@y;ttid=z", "x@y" is skipped and "z" is returned.
  const auto clean = [](std::string_view text) { return !contains(text, "@") && !contains(text, "%40"); };
  if (candidate && clean(*candidate)) return candidate;
  if (!navUrl || !navUrl->query()) return std::nullopt;
  const std::string& query = *navUrl->query();
  std::string lower = query;  // ASCII case only, so that positions stay those of the query
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::string_view kNeedle = "ttid=";
  for (std::size_t at = lower.find(kNeedle); at != std::string::npos; at = lower.find(kNeedle, at + 1)) {
    // A match inside a longer name, such as "xttid=", is skipped.
    if (at != 0 && query[at - 1] != '&' && query[at - 1] != ';') continue;
    const std::size_t begin = at + kNeedle.size();
    const std::size_t end = query.find_first_of("&;", begin);
    const std::string value = query.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (clean(value)) return value;
  }
  return std::nullopt;
}

// ---- TPK parameters ----

void QKExec::applyTPKClear(const QKOptionalText& directive) {
  // A directive containing "-1" clears every global parameter. Otherwise it needs a "{"; it loses
  // its first and last characters and is split on "&", so "{a&b}" clears "a" and "b".
  if (!directive) return;
  auto& params = QKEasyTraceParamCache::sharedInstance();
  if (contains(*directive, "-1")) {
    params.clearGlobalParamCache();
    return;
  }
  if (!contains(*directive, "{") || directive->size() < 2) return;
  const std::string inner = directive->substr(1, directive->size() - 2);
  for (const std::string& key : platform::componentsSeparatedByString(inner, "&")) params.clearGlobalParamCacheByKey(key);
}

void QKExec::refreshTPKWith(const std::function<QKOptionalText(const QKTPKItem&)>& evaluate) {
  // Each TPK item is evaluated in turn. An item whose type name contains "far" keeps a global
  // value that is already set, and an item that evaluates to nothing leaves the cache unchanged.
  auto vars = variables();
  if (!vars) return;
  auto& params = QKEasyTraceParamCache::sharedInstance();
  for (const auto& item : QKTPKItem::itemsOf(vars->getTPKCache())) {
    if (params.getGlobalParamValue(item->mKeyName) && contains(item->mTypeName, "far")) continue;
    if (auto value = evaluate(*item)) params.updateGlobalParamCacheByKV(*value, item->mKeyName);
  }
}

void QKExec::refreshTPK(const QKOptionalArgs& properties, const platform::URL* url) {
  // Templates here read the navigation URL and the properties.
  refreshTPKWith([&](const QKTPKItem& item) { return parseKeyAndGetPageValueFromCache(item.mValue, properties, url); });
}

void QKExec::refreshTPKFromUrls(const QKOptionalText& h5Url, const platform::URL* navUrl) {
  // Reads URLs only. A "ttid" value, with the key in any case, is passed through getOutSidettid,
  // which replaces a candidate holding "@" with a ttid from the navigation query.
  refreshTPKWith([&](const QKTPKItem& item) {
    QKOptionalText value = parseKeyFromUrl(item.mValue, std::nullopt, h5Url, navUrl);
    if (value && platform::lowercaseString(item.mKeyName) == "ttid") value = getOutSidettid(navUrl, value);
    return value;
  });
}

QKOptionalText QKExec::globalParamField(const platform::URL* navUrl) {
  Dict globals = QKEasyTraceParamCache::sharedInstance().getGlobalParamCache();
  auto vars = variables();
  // The runtime's ttid wins. Without one, it is looked up in the navigation query and stored for
  // later calls. The ttid then overrides any "ttid" already in the globals.
  QKOptionalText ttid = vars ? vars->mTPKttid() : std::nullopt;
  if (!ttid) {
    ttid = getOutSidettid(navUrl, std::nullopt);
    if (ttid && vars) vars->setMTPKttid(ttid);
  }
  if (ttid) globals["ttid"] = *ttid;
  // With no globals and no ttid there is nothing, so "_tpk" is left out; otherwise the result is
  // the description wrapped in braces.
  if (globals.empty()) return std::nullopt;
  return "{" + QKStringUtils::getUrlDictDescribe(globals).value_or("") + "}";
}

Dict QKExec::pageArgsProcessedByTPK(const QKOptionalText& pageName, const QKOptionalArgs& args,
                                    const QKOptionalText& h5Url, const platform::URL* navUrl) {
  // The refresh runs before evaluation, so this page's values see parameters taken from the
  // current URLs.
  refreshTPKFromUrls(h5Url, navUrl);
  QKOptionalArgs source = args;
  // Stored page parameters are merged with the arguments when there are any.
  if (auto pageParams = QKEasyTraceParamCache::sharedInstance().getPageParamDict(pageName);
      pageParams && !pageParams->empty())
    source = QKDictionaryUtils::mergeDictionary(pageParams, args);
  Dict result;
  for (const auto& [key, value] : source.value_or(Dict{})) {
    // "_tpkc" keys clear global parameters and are not copied. Other values are kept only when
    // they resolve: literals unchanged, qk templates dropped.
    if (contains(key, "_tpkc")) {
      applyTPKClear(textOf(value));
    } else if (auto evaluated = parseKeyFromUrl(textOf(value), pageName, h5Url, navUrl)) {
      result[key] = *evaluated;
    }
  }
  if (auto tpk = globalParamField(navUrl)) result["_tpk"] = *tpk;
  return result;
}
