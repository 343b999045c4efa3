/*
 * Resolves file paths in the signed-in user's data folder and reads or writes a set of texts as a
 * keyed archive holding one list.
 */
#include "album/model/DB/QMUserDataArchive.h"

#include "platform/foundation/keyed_archive.h"
#include "service/Core/QMDataBase/QMDBManager.h"

std::optional<std::string> userDataFilePath(const std::string& name) {
  auto db = QMDBManager::sharedInstance();
  if (!db) return std::nullopt;
  auto folder = db->ensuredUserDataFolder();
  if (!folder) return std::nullopt;
  return *folder + "/" + name;
}

std::set<std::string> readTextSetArchive(const std::string& path) {
  std::set<std::string> out;
  auto value = platform::KeyedUnarchiver::unarchiveObjectWithFile(path);
  // Anything other than a list gives the empty set. Inside a list, items that are not texts are
  // dropped and duplicates merge.
  if (!value || !value->isList()) return out;
  for (const auto& item : value->list())
    if (item.isText()) out.insert(item.text());
  return out;
}

bool writeTextSetArchive(const std::string& path, const std::set<std::string>& texts, platform::OptionalError* error) {
  // The list takes the set's sorted order.
  platform::List list(texts.begin(), texts.end());
  return platform::KeyedArchiver::archiveRootObject(platform::Value(std::move(list)), path, error);
}
