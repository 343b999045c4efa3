// The page and global parameters that the executor carries from call to
// call, and the TPK items that describe the global ones.
//
// `QKEasyTraceParamCache` (one per process, `sharedInstance`):
//   - page parameters: page key -> dictionary. Every page operation first
//     normalises the name it is given (`normalisedPageKey`): from the first
//     "ViewController" found after the first character on, else from the
//     first such "Controller", the name is cut, then a leading "Page_" is
//     taken off ("SearchViewController" -> "Search", "Page_HomeController"
//     and "Page_Home" -> "Home", "ControllerA" stays).
//     An update with a non-empty dictionary stores a copy, or merges it into
//     the page's dictionary (QKDictionaryUtils::mergeDictionary: the new
//     non-null values win); a page leave clears the page's entry.
//   - global parameters: key -> value, set one by one or merged in, read one
//     by one (a value as text, as "%@" writes it) or as a copy, cleared one by
//     one or all at once (a new session clears them all).
// The page map is guarded by the process-wide lock "PAGE_CTRL_LOCK", the
// global map by "GLOBAL_CACHE_LOCK"; results are copies. In dev mode the
// clears log (verbose) what is left.
//
// `QKTPKItem`: one global parameter of the "B01N16" list: its key ("kn",
// required text), keeping rule ("ty", default "far") and value template
// ("v", default "${<key>}"). `QKTPKBusiness` (QKOnlineConf.h) parses a
// fetched, non-empty "B01N16" list and, when at least one item came out,
// replaces the variables' TPK list with it (each item carried as a live
// object, `itemsOf` reads them back); a list without items leaves the old
// one. An answer without "B01N16" empties its cached entry; the list in
// memory stays. Nothing is pre-loaded: the list exists only after a fetch.
//
// Threads: every call from any thread. Ownership: the caches live for the
// process. Failure: none; a missing name, key or dictionary, or an empty
// dictionary, makes an operation do nothing (and a read answer nothing).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

class QKEasyTraceParamCache {
 public:
  static QKEasyTraceParamCache& sharedInstance();

  static std::optional<std::string> normalisedPageKey(const std::optional<std::string>& pageName);

  void updatePagePDictCache(const std::optional<std::string>& pageName, const std::optional<platform::Dict>& dict);
  std::optional<platform::Dict> getPageParamDict(const std::optional<std::string>& pageName) const;
  std::optional<std::string> getPageParamValue(const std::optional<std::string>& pageName,
                                               const std::optional<std::string>& key) const;
  void clearPagePDictCache(const std::optional<std::string>& pageName);

  void updateGlobalParamCache(const std::optional<platform::Dict>& dict);
  void updateGlobalParamCacheByKV(const platform::Value& value, const std::optional<std::string>& key);
  std::optional<std::string> getGlobalParamValue(const std::optional<std::string>& key) const;
  platform::Dict getGlobalParamCache() const;
  void clearGlobalParamCacheByKey(const std::optional<std::string>& key);
  void clearGlobalParamCache();

 private:
  platform::Dict pages_;    // under "PAGE_CTRL_LOCK"
  platform::Dict globals_;  // under "GLOBAL_CACHE_LOCK"
};

struct QKTPKItem {
  std::string mKeyName;
  std::string mTypeName = "far";
  std::string mValue;

  // The items of a TPK list as the variables keep it.
  static std::vector<std::shared_ptr<const QKTPKItem>> itemsOf(const std::optional<platform::List>& list);
};
