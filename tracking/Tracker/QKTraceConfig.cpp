/*
 * Merges, resets and applies the trace configuration entry "B01N10". The online trace manager
 * rewrites each fresh answer's entry against the cached one under its option lock. At pre-start it
 * empties the cached entry when the recorded app version changed, and only then runs its base
 * pre-start. The consumer turns the content into page and control configs in the variables' cache
 * and opens the event dispatch. The cache is one mutex-guarded map plus a disable flag, and each
 * call holds the mutex only for its own step.
 */
#include "tracking/Tracker/QKTraceConfig.h"

#include <set>

#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKMethods.h"
#include "tracking/Tracker/QKOnlineConf.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKVariables.h"

namespace {

// This user-defaults key holds the app version the cached entry belongs to, and it is rewritten at
// every pre-start.
constexpr const char* kAppVersionKey = "appver";

// The item's "x" when it is a dictionary with a text "x".
const std::string* itemKey(const platform::Value& item) {
  // Items that are not dictionaries, or whose "x" is missing or not text, give null, and every
  // caller skips them; the pointer points into `item`.
  const platform::Value* x = item.isDict() ? item.find("x") : nullptr;
  return x && x->isText() ? &x->text() : nullptr;
}

// The comparison is exact and case-sensitive: an "ic" of "N" or "y" does not match "n", so those
// items stay collected.
bool textIs(const platform::Value& item, const char* key, const char* text) {
  const platform::Value* v = item.find(key);
  return v && v->isText() && v->text() == text;
}

// A "kvs" that is not a dictionary, or an "em" that is not text, is left unset; the caller sets
// mIsH5 and the children.
std::shared_ptr<QKTraceConfig> configOf(const char* type, const std::string& key, const platform::Value& item) {
  auto config = std::make_shared<QKTraceConfig>(type);
  config->mXPath = key;
  config->mIsCollect = !textIs(item, "ic", "n");
  if (const platform::Value* kvs = item.find("kvs"); kvs && kvs->isDict()) config->mConfigKVS = kvs->dict();
  if (const platform::Value* em = item.find("em"); em && em->isText()) config->mEM = em->text();
  return config;
}

// This is for logging only: text is returned as it is, anything else as JSON, or empty if
// serialising fails.
std::string textOf(const platform::Value& content) {
  return content.isText() ? content.text()
                          : platform::JSONSerialization::stringWithJSONObject(content).value_or("");
}

}  // namespace

// The cache.

void QKTraceConfigCache::putTraceConfig(const std::string& key, std::shared_ptr<QKTraceConfig> config) {
  // A null config is ignored, so no stored key maps to null; a repeated key replaces the earlier
  // config.
  if (!config) return;
  std::lock_guard hold(mu_);
  configs_[key] = std::move(config);
}

std::shared_ptr<QKTraceConfig> QKTraceConfigCache::getTraceConfig(const std::string& key) const {
  std::lock_guard hold(mu_);
  const auto found = configs_.find(key);
  return found == configs_.end() ? nullptr : found->second;
}

void QKTraceConfigCache::clearCache() {
  std::lock_guard hold(mu_);
  configs_.clear();
}

std::vector<std::string> QKTraceConfigCache::allKeys() const {
  std::lock_guard hold(mu_);
  std::vector<std::string> keys;
  for (const auto& [key, config] : configs_) keys.push_back(key);
  return keys;
}

bool QKTraceConfigCache::mIsDisableTraceConfig() const {
  std::lock_guard hold(mu_);
  return disabled_;
}

void QKTraceConfigCache::setMIsDisableTraceConfig(bool disable) {
  std::lock_guard hold(mu_);
  disabled_ = disable;
}

std::string QKTraceConfigCache::lookupKey(std::string_view pathText) {
  // Only one leading prefix is removed, so "_o_p_Home" and "Home" give the same key.
  constexpr std::string_view kPrefix = "_o_p_";
  if (pathText.starts_with(kPrefix)) pathText.remove_prefix(kPrefix.size());
  return QKHashUtils::QKStrHash(pathText);
}

// The trace manager.

void QKOnlineTraceConfManager::calOnlineConf(QKConfAnswer& answer) {
  std::lock_guard hold(mOptLock);
  const auto fresh = answer.mEntries.find(kQKConfTraceConfig);
  // The fresh entry is rewritten in place inside the answer; without it the answer is left as it
  // is.
  if (fresh == answer.mEntries.end()) return;
  QKConfEntry& entry = fresh->second;
  const auto cached = localConfCacheForKey(kQKConfTraceConfig);
  if (entry.mContent.isText()) {
    const std::string& text = entry.mContent.text();
    // When the answer is "unchanged" and an entry is cached, the cached content and stamp replace
    // the fresh ones; with nothing cached, "gc_304" stays as answered.
    if (text == kQKConfNotModified && cached) {
      entry = *cached;
    } else if (text == "clear" || text == "disable") {
      // Stamp 0 makes the next request send "t":0, which asks for the full list; any other text
      // keeps its fresh stamp.
      entry.mT = 0;
    }
    return;
  }
  if (!entry.mContent.isList()) return;
  std::set<std::string> deleted, kept;
  platform::List merged;
  // Fresh items keep their order, and repeated keys are all kept; a "del" other than exactly "y"
  // keeps the item.
  for (const platform::Value& item : entry.mContent.list()) {
    const std::string* key = itemKey(item);
    if (!key) continue;
    if (textIs(item, "del", "y")) {
      deleted.insert(*key);
    } else {
      kept.insert(*key);
      merged.push_back(item);
    }
  }
  // Example: cached [A,B] and fresh [A del "y", C] give deleted {A} and kept {C}, so the merged
  // list is [C,B]. Cached items without a text "x" are dropped, and the fresh stamp stays.
  if (cached) {
    for (const platform::Value& item : cached->mContent.list()) {
      const std::string* key = itemKey(item);
      if (key && !deleted.contains(*key) && !kept.contains(*key)) merged.push_back(item);
    }
  }
  entry.mContent = platform::Value(std::move(merged));
}

void QKOnlineTraceConfManager::onPreStart() {
  {
    std::lock_guard hold(mOptLock);
    auto runtime = mRuntime();
    auto soft = runtime ? runtime->mSoftConfig() : nullptr;
    const auto version = soft ? soft->mAppVersion() : std::nullopt;
    const platform::Value current = version ? platform::Value(*version) : platform::Value();
    auto& defaults = platform::UserDefaults::standard();
    // Only an existing cached entry is reset; the empty entry has null content and stamp 0, so the
    // next fetch asks for everything.
    if (localConfCacheForKey(kQKConfTraceConfig) && defaults.objectForKey(kAppVersionKey) != current) {
      updateConfEntryToCache(kQKConfTraceConfig, QKConfEntry{});
      saveAllConfigEntry();
    }
    // The version is recorded even when nothing was cached, so after an update only the first
    // launch resets.
    defaults.setObject(kAppVersionKey, current);
    defaults.synchronize();
  }
  // This runs after the reset, with the lock released, so the base step sees the reset entry.
  QKOnlineConfManager::onPreStart();
}

// The consumer.

void QKTraceConfigBusiness::onPreStart() {
  QKLogger::i(1, "Important Information",
              "Trace logs will be output until the easy-trace server-side configuration arrived.");
}

void QKTraceConfigBusiness::onPreLoad(const std::string& name, const platform::Value& content) {
  if (name != kQKConfTraceConfig) return;
  QKLogger::i(1, "onPreLoad", "load local easytrace config %@", textOf(content));
  // A cached entry is applied like an arrival, so a cached list fills the cache before any fetch.
  onArrived(name, content);
}

void QKTraceConfigBusiness::onArrived(const std::string& name, const platform::Value& content) {
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  auto cache = variables ? variables->mTraceConfigCache() : nullptr;
  // Text never reaches turnOnHashQueue. "disable" only sets the flag and keeps the configs,
  // "clear" empties them, and any other text changes nothing.
  if (name == kQKConfTraceConfig && cache && content.isText()) {
    if (content.text() == "disable") {
      cache->setMIsDisableTraceConfig(true);
    } else if (content.text() == "clear") {
      cache->clearCache();
      cache->setMIsDisableTraceConfig(false);
      QKLogger::i(1, "onArrived", "easy trace cleared!");
    }
    return;
  }
  // A list adds and replaces entries but never removes one; a key stays until "clear".
  if (name == kQKConfTraceConfig && cache && content.isList()) {
    cache->setMIsDisableTraceConfig(false);
    for (const platform::Value& item : content.list()) {
      const std::string* key = itemKey(item);
      if (!key) continue;
      auto page = configOf(QKTraceConfig::kPage, *key, item);
      page->mIsH5 = textIs(item, "ish5", "y");
      // Controls are cached before their page, so if a page shares a key with one of its controls,
      // the page wins; across items, the later one wins.
      for (const platform::Value& control : item["cts"].list()) {
        const std::string* controlKey = itemKey(control);
        if (!controlKey) continue;
        auto config = configOf(QKTraceConfig::kControl, *controlKey, control);
        page->addChild(config);
        cache->putTraceConfig(*controlKey, config);
      }
      cache->putTraceConfig(*key, page);
    }
  }
  // This is reached by lists, by non-text content such as null, and by any other entry name.
  if (auto methods = runtime ? runtime->mMethods() : nullptr) methods->turnOnHashQueue();
}

void QKTraceConfigBusiness::onNoConfArrived(const std::string& name) {
  auto runtime = mRuntime();
  // A failed fetch or an answer without the entry also opens the dispatch, whatever the name.
  if (auto methods = runtime ? runtime->mMethods() : nullptr) methods->turnOnHashQueue();
}
