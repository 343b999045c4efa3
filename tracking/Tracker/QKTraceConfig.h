// The trace configuration: which automatically traced pages and controls
// are reported, under which names and with which extra arguments. It comes
// as the online configuration entry "B01N10" from the trace configuration
// URL ("/rest/tgc", QKOnlineTraceConfManager in QKOnlineConf.h).
//
// Content of "B01N10": "disable" (automatic tracing off), "clear" (forget
// every configuration), "gc_304" (unchanged), or a list of page items:
//   {"x": key (text, required), "ic": "n" = not collected, "ish5": "y" =
//    hosts H5 content, "kvs": {argument: value template}, "em": reported
//    name, "cts": [control items], "del": "y" = remove (in an increment)}
// and control items {"x", "ic", "kvs", "em"}. The keys are the tracker's
// string hash (QKHashUtils::QKStrHash) of the page name or control path.
//
// `QKTraceConfig`: one parsed page ("page") or control ("ctrl"); collected
// unless "ic" is exactly "n"; a page keeps its controls as children.
// `mXpathStr` is the path text that the executor's last lookup matched.
//
// `QKTraceConfigCache` (the variables own one): a single map from key to
// config for pages and controls together (a later item with the same key
// replaces the earlier one) and the disable flag.
//
// The trace manager's steps (QKTraceConfig.cpp):
//   - merge (`calOnlineConf`, "B01N10" only): a fresh "gc_304" takes the
//     cached content and stamp when there is a cached entry; "clear" and
//     "disable" get stamp 0, so the next request asks for a full answer; a
//     fresh list is an increment: its items with an "x" come first, in
//     order, those with "del" "y" removed, then the cached list's items
//     whose "x" the increment named neither way; items without "x" go.
//   - version reset (pre-start, before the consumers pre-load): when a
//     "B01N10" entry is cached and the user-defaults "appver" differs from
//     the soft configuration's app version, the entry is emptied (content
//     null, stamp 0, saved); "appver" is then set to the app version.
// `QKTraceConfigBusiness` (consumer of "B01N10"): a cached content is parsed
// at pre-load as an arrival. An arrival of "disable" sets the disable flag,
// "clear" empties the cache and clears the flag (logged "easy trace
// cleared!"); any text ends there, leaving the event dispatch as it is. A
// list clears the flag and puts every page item with an "x" and each of its
// control items with an "x" into the cache (nothing is removed). After a
// list, any other content, no entry in the answer or a failed fetch, the
// dispatch is opened: `QKMethods::turnOnHashQueue`.
//
// Threads: every call from any thread; the cache locks itself per call, and
// a config's fields other than `mXpathStr` are fixed once it is in the cache.
// Ownership: the cache shares its configs.
// Failure: none; items that are no dictionary or lack a text "x" are skipped.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/value.h"

class QKTraceConfig {
 public:
  static constexpr const char* kPage = "page";
  static constexpr const char* kControl = "ctrl";

  explicit QKTraceConfig(std::string type) : mTypePage(std::move(type)) {}

  std::string mTypePage;
  std::string mXPath;
  bool mIsCollect = true;
  bool mIsH5 = false;
  std::optional<platform::Dict> mConfigKVS;
  std::optional<std::string> mEM;
  std::vector<std::shared_ptr<QKTraceConfig>> mChildren;

  void addChild(std::shared_ptr<QKTraceConfig> child) {
    if (child) mChildren.push_back(std::move(child));
  }
  std::optional<std::string> mXpathStr() const { return xpathStr_.get(); }
  void setMXpathStr(std::optional<std::string> text) { xpathStr_.set(std::move(text)); }

 private:
  platform::Guarded<std::optional<std::string>> xpathStr_;
};

class QKTraceConfigCache {
 public:
  void putTraceConfig(const std::string& key, std::shared_ptr<QKTraceConfig> config);
  std::shared_ptr<QKTraceConfig> getTraceConfig(const std::string& key) const;
  void clearCache();
  std::vector<std::string> allKeys() const;

  bool mIsDisableTraceConfig() const;
  void setMIsDisableTraceConfig(bool disable);

  // The key a page name or path text is looked up under: its string hash,
  // after a leading "_o_p_" is taken off.
  static std::string lookupKey(std::string_view pathText);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<QKTraceConfig>> configs_;
  bool disabled_ = false;
};
