#include "platform/text/resources.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/foundation/file_util.h"
#include "platform/text/encoding.h"
#include "platform/text/locale.h"
#include "platform/text/string_ops.h"

namespace platform {
namespace {

struct Registry {
  std::mutex mu;
  std::string root = PLIMBO_RESOURCE_ROOT;
  std::vector<std::string> folders;
  // Tables by path (kept once read).
  std::map<std::string, std::shared_ptr<const StringsTable>, std::less<>> tables;
  // The tables to read a table name from, by table name and languages; cleared
  // when the folders change.
  std::map<std::string, std::vector<std::shared_ptr<const StringsTable>>, std::less<>> chosen;
};

Registry& registry() {
  static Registry* r = new Registry();  // lives for the whole process
  return *r;
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string resourcePath(const std::string& folder, std::string_view name, std::string_view type,
                         std::string_view localization) {
  std::string path = folder;
  path += '/';
  if (!localization.empty()) path.append(localization).append(".lproj/");
  path.append(name);
  if (!type.empty()) path.append(".").append(type);
  return path;
}

// The tables of `table` in the first localization that has one, in folder order.
std::vector<std::shared_ptr<const StringsTable>> tablesFor(std::string_view table) {
  std::vector<std::string> languages = Locale::preferredLanguages();
  std::string key(table);
  for (const auto& l : languages) key += "\x1F" + l;
  {
    std::lock_guard lock(registry().mu);
    if (auto it = registry().chosen.find(key); it != registry().chosen.end()) return it->second;
  }
  std::vector<std::shared_ptr<const StringsTable>> found;
  for (const std::string& localization : Resources::localizationFallbacks(languages)) {
    for (const std::string& folder : Resources::folders()) {
      std::string path = resourcePath(folder, table, "strings", localization);
      if (!isFile(path)) continue;
      if (auto t = Resources::stringsTableAtPath(path)) found.push_back(std::move(t));
    }
    if (!found.empty()) break;
  }
  std::lock_guard lock(registry().mu);
  registry().chosen[key] = found;
  return found;
}

}  // namespace

void Resources::setRoot(std::string path) {
  std::lock_guard lock(registry().mu);
  registry().root = std::move(path);
  registry().chosen.clear();
}

std::string Resources::root() {
  std::lock_guard lock(registry().mu);
  return registry().root;
}

void Resources::registerFolder(std::string_view folder) {
  std::lock_guard lock(registry().mu);
  std::string path = registry().root + "/" + std::string(folder);
  for (const auto& f : registry().folders) {
    if (f == path) return;
  }
  registry().folders.push_back(std::move(path));
  registry().chosen.clear();
}

void Resources::unregisterAll() {
  std::lock_guard lock(registry().mu);
  registry().folders.clear();
  registry().chosen.clear();
}

std::vector<std::string> Resources::folders() {
  std::lock_guard lock(registry().mu);
  return registry().folders;
}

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
    std::string l = replacingOccurrences(language, "_", "-");
    while (!l.empty()) {
      add(l);
      auto dash = l.rfind('-');
      l = dash == std::string::npos ? std::string() : l.substr(0, dash);
    }
  }
  add("en");
  return out;
}

std::shared_ptr<const StringsTable> Resources::stringsTableAtPath(const std::string& path) {
  {
    std::lock_guard lock(registry().mu);
    if (auto it = registry().tables.find(path); it != registry().tables.end()) return it->second;
  }
  auto bytes = readFile(path);
  if (!bytes) return nullptr;
  OptionalError error;
  auto parsed = parseStringsTable(bytesView(*bytes), &error);
  std::shared_ptr<const StringsTable> table;
  if (parsed) table = std::make_shared<const StringsTable>(std::move(*parsed));
  std::lock_guard lock(registry().mu);
  registry().tables[path] = table;  // a table that does not parse stays absent
  return table;
}

std::string localizedString(std::string_view key, std::string_view value, std::string_view table) {
  for (const auto& t : tablesFor(table)) {
    if (auto it = t->find(key); it != t->end()) return it->second;
  }
  return std::string(value.empty() ? key : value);
}

}  // namespace platform
