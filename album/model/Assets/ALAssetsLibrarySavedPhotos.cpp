#include "album/model/Assets/ALAssetsLibrarySavedPhotos.h"

#include <mutex>

#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/keyed_archive.h"
#include "service/Core/QMDataBase/QMDBManager.h"

namespace {

const platform::LogCategory kSavedPhotosLog{"album"};

std::mutex& fileMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}

std::optional<std::string> setFilePath() {
  auto db = QMDBManager::sharedInstance();
  if (!db) return std::nullopt;
  auto folder = db->ensuredUserDataFolder();
  if (!folder) return std::nullopt;
  return *folder + "/" + kSavedPhotosHashFileName;
}

std::set<std::string> readSet(const std::string& path) {
  std::set<std::string> out;
  auto value = platform::KeyedUnarchiver::unarchiveObjectWithFile(path);
  if (!value || !value->isList()) return out;
  for (const auto& item : value->list()) {
    if (item.isText()) out.insert(item.text());
  }
  return out;
}

void rememberSavedAsset(const std::string& assetURL) {
  std::lock_guard lock(fileMutex());
  auto path = setFilePath();
  if (!path) {
    platform::logWarning(kSavedPhotosLog, "no user data folder: saved photo not remembered: " + assetURL);
    return;
  }
  auto set = readSet(*path);
  set.insert(assetURL);
  platform::List list(set.begin(), set.end());
  platform::OptionalError error;
  if (!platform::KeyedArchiver::archiveRootObject(platform::Value(list), *path, &error)) {
    platform::logWarning(kSavedPhotosLog, "saved photos not written: " +
                                              (error ? error->localizedDescription() : std::string("unknown")));
  }
}

}  // namespace

std::set<std::string> savedPhotosHashSet() {
  std::lock_guard lock(fileMutex());
  auto path = setFilePath();
  return path ? readSet(*path) : std::set<std::string>{};
}

platform::ALAssetsLibrary::WriteCompletion _resultBlockOfAddingToAlbum(
    std::shared_ptr<platform::ALAssetsLibrary> library, const std::string& albumName, std::function<void()> completion,
    std::function<void(const platform::Error&)> failure) {
  return [library = std::move(library), albumName, completion = std::move(completion),
          failure = std::move(failure)](std::string assetURL, platform::OptionalError error) {
    if (error) {
      if (failure) failure(*error);
      return;
    }
    if (!assetURL.empty()) rememberSavedAsset(assetURL);
    library->addAssetURL(
        assetURL, albumName, [completion] { if (completion) completion(); },
        [failure](const platform::Error& e) { if (failure) failure(e); });
  };
}
