/*
 * Keeps a file of asset URLs in the user's data folder and adds to it when a write into the photo
 * library succeeds. Reads and updates both take one process-wide mutex, so one update's read,
 * insert and write cannot interleave with another's. The completion built here records the URL
 * first and then hands the asset to the album step.
 */
#include "album/model/Assets/ALAssetsLibrarySavedPhotos.h"

#include <mutex>

#include "album/model/DB/QMUserDataArchive.h"
#include "platform/core/log.h"

namespace {

const platform::LogCategory kSavedPhotosLog{"album"};

std::mutex& fileMutex() {
  // Allocated once and never deleted, so the mutex stays usable even while static objects are
  // being destroyed.
  static auto* mu = new std::mutex();
  return *mu;
}

std::optional<std::string> setFilePath() { return userDataFilePath(kSavedPhotosHashFileName); }

void rememberSavedAsset(const std::string& assetURL) {
  std::lock_guard lock(fileMutex());
  auto path = setFilePath();
  if (!path) {
    platform::logWarning(kSavedPhotosLog, "no user data folder: saved photo not remembered: " + assetURL);
    return;
  }
  // The whole set is reread and rewritten on each save; a URL already present leaves it unchanged.
  auto set = readTextSetArchive(*path);
  set.insert(assetURL);
  platform::OptionalError error;
  if (!writeTextSetArchive(*path, set, &error)) {
    platform::logWarning(kSavedPhotosLog, "saved photos not written: " +
                                              (error ? error->localizedDescription() : std::string("unknown")));
  }
}

}  // namespace

std::set<std::string> savedPhotosHashSet() {
  std::lock_guard lock(fileMutex());
  auto path = setFilePath();
  return path ? readTextSetArchive(*path) : std::set<std::string>{};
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
    // An error returns before both steps; an empty URL skips only the recording, and the album
    // step still runs.
    if (!assetURL.empty()) rememberSavedAsset(assetURL);
    library->addAssetURL(
        assetURL, albumName, [completion] { if (completion) completion(); },
        [failure](const platform::Error& e) { if (failure) failure(e); });
  };
}
