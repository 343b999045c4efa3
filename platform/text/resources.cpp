/*
 * Keeps one guarded registry for the whole process: the resource root, the registered folders, the
 * parsed strings tables by path and, for each table name and language list, the tables chosen for
 * lookups. Changing the root or the folders empties that cache and advances a generation.
 * tablesFor answers from the cache, or else walks localizations and then folders without holding
 * the lock, and stores its result only if the generation has not moved in the meantime.
 * localizedString takes the first entry found in those tables, else the value, else the key.
 */
#include "platform/text/resources.h"

#include <filesystem>
#include <map>

#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/text/encoding.h"
#include "platform/text/locale.h"
#include "platform/text/string_ops.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"resources"};

struct Registry {
  std::string root = PLIMBO_RESOURCE_ROOT;
  std::vector<std::string> folders;
  // Tables by path (kept once read).
  std::map<std::string, std::shared_ptr<const StringsTable>, std::less<>> tables;
  // The tables to read a table name from, by table name and languages; cleared
  // when the folders change, which also moves the generation on.
  std::map<std::string, std::vector<std::shared_ptr<const StringsTable>>, std::less<>> chosen;
  // Counts folder changes, so a lookup that began before a change can tell that its result is
  // stale.
  std::uint64_t generation = 0;

  void foldersChanged() {
    chosen.clear();
    ++generation;
  }
};

Guarded<Registry>& registry() {
  static auto* r = new Guarded<Registry>();  // lives for the whole process
  return *r;
}

bool isFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path answer false instead of throwing.
  return std::filesystem::is_regular_file(path, ec);
}

std::string resourcePath(const std::string& folder, std::string_view name, std::string_view type,
                         std::string_view localization) {
  std::string path = folder;
  path += '/';
  // ("f", "Other", "strings", "zh") gives "f/zh.lproj/Other.strings"; with an empty localization
  // it gives "f/Other.strings".
  if (!localization.empty()) path.append(localization).append(".lproj/");
  path.append(name);
  if (!type.empty()) path.append(".").append(type);
  return path;
}

// The tables of `table` in the first localization that has one, in folder order.
std::vector<std::shared_ptr<const StringsTable>> tablesFor(std::string_view table) {
  std::vector<std::string> languages = Locale::preferredLanguages();
  std::string key(table);
  // The 0x1F unit separator joins the languages so that each language list gets its own key, e.g.
  // "Localizable\x1Fzh-Hans".
  for (const auto& l : languages) key += "\x1F" + l;
  std::uint64_t generation = 0;
  {
    auto r = registry().lock();
    if (auto it = r->chosen.find(key); it != r->chosen.end()) return it->second;
    // Remembered so that the result built below, outside the lock, is stored only if no folder
    // change came in between.
    generation = r->generation;
  }
  std::vector<std::shared_ptr<const StringsTable>> found;
  for (const std::string& localization : Resources::localizationFallbacks(languages)) {
    for (const std::string& folder : Resources::folders()) {
      std::string path = resourcePath(folder, table, "strings", localization);
      if (!isFile(path)) continue;
      if (auto t = Resources::stringsTableAtPath(path)) found.push_back(std::move(t));
    }
    // Stops at the first localization that has any table, so a key missing there is not taken from
    // a later localization, English included.
    if (!found.empty()) break;
  }
  auto r = registry().lock();
  if (r->generation == generation) r->chosen[key] = found;  // not a choice among folders that have changed
  return found;
}

}  // namespace

void Resources::setRoot(std::string path) {
  auto r = registry().lock();
  r->root = std::move(path);
  // Only later registrations use the new root, because folders already registered keep the full
  // paths they were given; the cached choices are dropped all the same.
  r->foldersChanged();
}

std::string Resources::root() { return registry().lock()->root; }

void Resources::registerFolder(std::string_view folder) {
  auto r = registry().lock();
  std::string path = r->root + "/" + std::string(folder);
  for (const auto& f : r->folders) {
    if (f == path) return;
  }
  r->folders.push_back(std::move(path));
  r->foldersChanged();
}

void Resources::unregisterAll() {
  auto r = registry().lock();
  r->folders.clear();
  r->foldersChanged();
}

std::vector<std::string> Resources::folders() { return registry().lock()->folders; }

std::optional<std::string> Resources::pathForResource(std::string_view name, std::string_view type,
                                                      std::string_view localization) {
  for (const std::string& folder : folders()) {
    std::string path = resourcePath(folder, name, type, localization);
    if (isFile(path)) return path;
  }
  return std::nullopt;
}

std::vector<std::string> Resources::localizationFallbacks(const std::vector<std::string>& languages) {
  std::vector<std::string> out;
  auto add = [&](std::string l) {
    for (const auto& o : out) {
      if (o == l) return;
    }
    out.push_back(std::move(l));
  };
  for (const std::string& language : languages) {
    // Underscores become dashes, so "zh_Hant_TW" and "zh-Hant-TW" give the same folders. Each pass
    // then drops the last dash-separated part: zh-Hant-TW, zh-Hant, zh.
    std::string l = replacingOccurrences(language, "_", "-");
    while (!l.empty()) {
      add(l);
      auto dash = l.rfind('-');
      l = dash == std::string::npos ? std::string() : l.substr(0, dash);
    }
  }
  // English is always last; add skips it when a language has already produced it.
  add("en");
  return out;
}

std::shared_ptr<const StringsTable> Resources::stringsTableAtPath(const std::string& path) {
  {
    auto r = registry().lock();
    if (auto it = r->tables.find(path); it != r->tables.end()) return it->second;
  }
  // The file is read and parsed without the lock held; the result is stored under a second lock
  // below.
  auto bytes = readFile(path);
  if (!bytes) return nullptr;
  OptionalError error;
  auto parsed = parseStringsTable(bytesView(*bytes), &error);
  std::shared_ptr<const StringsTable> table;
  if (parsed) {
    table = std::make_shared<const StringsTable>(std::move(*parsed));
  } else {
    logWarning(kLog, "strings table " + path + " ignored: " + (*error).userInfo["NSDebugDescription"].text());
  }
  registry().lock()->tables[path] = table;  // a table that does not parse stays absent
  return table;
}

std::string localizedString(std::string_view key, std::string_view value, std::string_view table) {
  for (const auto& t : tablesFor(table)) {
    if (auto it = t->find(key); it != t->end()) return it->second;
  }
  // An empty translation found in a table is returned as it is; only a missing key falls back.
  return std::string(value.empty() ? key : value);
}

}  // namespace platform
