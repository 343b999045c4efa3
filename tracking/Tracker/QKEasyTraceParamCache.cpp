/*
 * Keeps two maps shared by the whole process: page parameters keyed by a normalised page name, and
 * global parameters keyed by name, each guarded by its own named recursive lock. Every page call
 * first runs the name through normalisedPageKey, so different spellings of one page reach the same
 * entry. Updates merge through QKDictionaryUtils::mergeDictionary. Reads hand back copies, or a
 * single value as text. No method here holds both locks at once. The same file turns the TPK
 * online configuration list into QKTPKItem objects for the variables, and itemsOf reads them back.
 */
#include "tracking/Tracker/QKEasyTraceParamCache.h"

#include <mutex>

#include "platform/core/named_lock.h"
#include "platform/foundation/json.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKOnlineConf.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKVariables.h"

namespace {

// Both are recursive_mutex, so a thread that already holds one can lock it again without
// deadlocking.
std::recursive_mutex& pageLock() { return platform::namedLock("PAGE_CTRL_LOCK"); }
std::recursive_mutex& globalLock() { return platform::namedLock("GLOBAL_CACHE_LOCK"); }

// Used only for dev logging; a dictionary that cannot be serialised logs as an empty string.
std::string describe(const platform::Dict& dict) {
  return platform::JSONSerialization::stringWithJSONObject(platform::Value(dict)).value_or("");
}

}  // namespace

QKEasyTraceParamCache& QKEasyTraceParamCache::sharedInstance() {
  // A function-local static is built on the first call, its initialisation is thread-safe by the
  // language rules, and it lives until the process exits.
  static QKEasyTraceParamCache cache;
  return cache;
}

std::optional<std::string> QKEasyTraceParamCache::normalisedPageKey(const std::optional<std::string>& pageName) {
  if (!pageName) return std::nullopt;
  std::string key = *pageName;
  // "ViewController" is tried before "Controller", so "SearchViewController" gives "Search" and
  // not "SearchView". The at > 0 test keeps names that start with a suffix: "ControllerA" stays,
  // and "ViewController" skips its match at 0 and is cut at "Controller" at 4, giving "View".
  for (const char* suffix : {"ViewController", "Controller"}) {
    if (const auto at = key.find(suffix); at != std::string::npos && at > 0) {
      key.resize(at);
      break;
    }
  }
  // The prefix is stripped after the cut, so "Page_Controller" becomes "Page_" and then "". An
  // empty result is still a key, not nullopt.
  if (key.starts_with("Page_")) key.erase(0, 5);
  return key;
}

// Page parameters.

void QKEasyTraceParamCache::updatePagePDictCache(const std::optional<std::string>& pageName,
                                                 const std::optional<platform::Dict>& dict) {
  const auto key = normalisedPageKey(pageName);
  // A null or empty dictionary does nothing, so it cannot clear a page; only clearPagePDictCache
  // does that.
  if (!key || !dict || dict->empty()) return;
  std::lock_guard hold(pageLock());
  const auto found = pages_.find(*key);
  // A new page stores a copy and an existing dictionary is merged: {"a":1} and then
  // {"b":2,"a":null} give {"a":1,"b":2}. An existing entry that is not a dictionary is left
  // unchanged.
  if (found == pages_.end()) {
    pages_[*key] = platform::Value(*dict);
  } else if (found->second.isDict()) {
    found->second = platform::Value(*QKDictionaryUtils::mergeDictionary(found->second.dict(), dict));
  }
}

std::optional<platform::Dict> QKEasyTraceParamCache::getPageParamDict(const std::optional<std::string>& pageName) const {
  const auto key = normalisedPageKey(pageName);
  if (!key) return std::nullopt;
  std::lock_guard hold(pageLock());
  const auto found = pages_.find(*key);
  // Returns a copy, so the caller reads it after the lock has been released.
  if (found == pages_.end() || !found->second.isDict()) return std::nullopt;
  return found->second.dict();
}

std::optional<std::string> QKEasyTraceParamCache::getPageParamValue(const std::optional<std::string>& pageName,
                                                                    const std::optional<std::string>& key) const {
  // The page lock is held only inside getPageParamDict, and the key lookup runs on the copy. The
  // default iterator built when there is no dictionary is never compared, because the next test
  // checks dict first.
  const auto dict = key ? getPageParamDict(pageName) : std::nullopt;
  const auto found = dict ? dict->find(*key) : platform::Dict::const_iterator{};
  if (!dict || found == dict->end()) return std::nullopt;
  // The value comes back as text: the number 2 is returned as "2".
  return found->second.stringValue();
}

void QKEasyTraceParamCache::clearPagePDictCache(const std::optional<std::string>& pageName) {
  const auto key = normalisedPageKey(pageName);
  if (!key) return;
  std::lock_guard hold(pageLock());
  pages_.erase(*key);
  // Logs the entries that remain after the erase, while still holding the page lock.
  if (QKLogger::isDev()) {
    QKLogger::v(1, "PageDictCache(Result By Clear)", "%@ - page(%@)", describe(pages_), *key);
  }
}

// Global parameters.

void QKEasyTraceParamCache::updateGlobalParamCache(const std::optional<platform::Dict>& dict) {
  if (!dict || dict->empty()) return;
  std::lock_guard hold(globalLock());
  globals_ = *QKDictionaryUtils::mergeDictionary(globals_, dict);
}

void QKEasyTraceParamCache::updateGlobalParamCacheByKV(const platform::Value& value,
                                                       const std::optional<std::string>& key) {
  // A null value is dropped and not stored, so this call cannot delete a key
  // (clearGlobalParamCacheByKey does that); an existing key is overwritten.
  if (value.isNull() || !key) return;
  std::lock_guard hold(globalLock());
  globals_[*key] = value;
}

std::optional<std::string> QKEasyTraceParamCache::getGlobalParamValue(const std::optional<std::string>& key) const {
  if (!key) return std::nullopt;
  std::lock_guard hold(globalLock());
  const auto found = globals_.find(*key);
  if (found == globals_.end()) return std::nullopt;
  return found->second.stringValue();
}

platform::Dict QKEasyTraceParamCache::getGlobalParamCache() const {
  std::lock_guard hold(globalLock());
  // Returns a copy taken under the lock.
  return globals_;
}

void QKEasyTraceParamCache::clearGlobalParamCacheByKey(const std::optional<std::string>& key) {
  if (!key) return;
  std::lock_guard hold(globalLock());
  globals_.erase(*key);
}

void QKEasyTraceParamCache::clearGlobalParamCache() {
  std::lock_guard hold(globalLock());
  globals_.clear();
  // Logged after clearing, so the dump shows an empty dictionary.
  if (QKLogger::isDev()) QKLogger::v(1, "clearGlobalParamCache", "%@", describe(globals_));
}

// TPK items.

std::vector<std::shared_ptr<const QKTPKItem>> QKTPKItem::itemsOf(const std::optional<platform::List>& list) {
  // An absent list gives an empty vector, and elements that do not yield a QKTPKItem object are
  // skipped.
  std::vector<std::shared_ptr<const QKTPKItem>> items;
  if (!list) return items;
  for (const platform::Value& v : *list) {
    if (auto item = v.object<QKTPKItem>()) items.push_back(std::move(item));
  }
  return items;
}

void QKTPKBusiness::onArrived(const std::string& name, const platform::Value& content) {
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  // Content that is not a list, another configuration name, or a missing runtime or variables are
  // all ignored.
  if (name != kQKConfTPK || !content.isList() || !variables) return;
  platform::List items;
  for (const platform::Value& element : content.list()) {
    const platform::Value* key = element.isDict() ? element.find("kn") : nullptr;
    // Elements that are not dictionaries, or whose "kn" is not text, produce no item, for example
    // {"ty":"far"}, {"kn":3} and 7.
    if (!key || !key->isText()) continue;
    auto item = std::make_shared<QKTPKItem>();
    item->mKeyName = key->text();
    // Without "ty", the struct default "far" stays.
    if (const platform::Value* type = element.find("ty")) item->mTypeName = type->stringValue();
    const platform::Value* value = element.find("v");
    // Without "v", the value becomes a placeholder built from the key: "kn":"ttid" gives
    // "${ttid}".
    item->mValue = value ? value->stringValue() : "${" + item->mKeyName + "}";
    items.push_back(platform::Value::object(std::move(item)));
  }
  // Only a non-empty result replaces the variables' list; a list with no usable item keeps the old
  // one.
  if (!items.empty()) variables->setTPKCache(std::move(items));
}

void QKTPKBusiness::onNoConfArrived(const std::string& name) {
  auto manager = mConfManager();
  // Empties only the cached configuration entry for this name (the tests see null content and mT
  // 0); the item list in memory is untouched.
  if (name == kQKConfTPK && manager) manager->emptyCachedEntry(name);
}
