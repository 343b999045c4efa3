// Image views that show a photo through the asset image cache
// (CAAssetCacheManager.h): the placeholder at once, the loaded image when it
// comes, and the end of the view's earlier load when the view is reused.
//
// `ca_setImageWithAssetURL(view, assetURL, CATesselFile{fileID, source}, ...)`:
//   1. cancels the view's current load (`ca_cancelCurrentImageLoad`);
//   2. with a placeholder: shows it, centred (content mode Center); without
//      one the view keeps what it shows;
//   3. starts the load on `ca_assetCacheManager()` and keeps its handle in
//      the view's `attributes()` (key "ca_currentImageLoad");
//   4. when the load answers and the view still exists: an image is shown
//      aspect-filled (ScaleAspectFill) and the view marked for layout;
//      then `completed`, when given, gets the four values of the load. No
//      image leaves the placeholder.
// The other form takes a storage id and a gcid: a storage id that is none
// or blank (empty or white space only) makes the gcid the file id with the
// source "plimbo"; otherwise the storage id is the file id, without a
// source.
// A load cancelled or replaced delivers nothing (neither the image nor
// `completed`), also when its answer was already on its way to the main
// loop, so a reused cell never shows an older photo. The view is held
// weakly by its load.
//
// `ca_assetCacheManager()`: the manager every view loads through, the
// process's `PXAssetCacheManager`.
//
// Threads: main thread only. Ownership: the view's attributes hold its
// current handle; the handle holds nothing of the view. Failure: through
// `completed`'s error.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "album/model/Cache/CAAssetCacheManager.h"
#include "platform/ui/image_view.h"

class PXAssetCacheManager;

// The file a view loads from the service: its id and the request's source.
struct CATesselFile {
  std::optional<std::string> fileID;
  std::optional<std::string> source;
};

using CAImageViewCompleted =
    std::function<void(const platform::ImagePtr& image, const platform::OptionalError& error,
                       platform::ImageCacheType cacheType, const std::optional<std::string>& assetURL)>;

inline constexpr const char* kCACurrentImageLoadKey = "ca_currentImageLoad";

void ca_setImageWithAssetURL(platform::ImageView& view, const std::optional<std::string>& assetURL,
                             const std::optional<std::string>& tesselID, const std::optional<std::string>& gcid,
                             platform::ImagePtr placeholder, int assetSize, CAImageViewCompleted completed = {});
void ca_setImageWithAssetURL(platform::ImageView& view, const std::optional<std::string>& assetURL,
                             const CATesselFile& file, platform::ImagePtr placeholder, int assetSize,
                             CAImageViewCompleted completed = {});
void ca_cancelCurrentImageLoad(platform::ImageView& view);
// The view's current load, or none.
std::shared_ptr<CAAssetLoadOperation> ca_currentImageLoad(const platform::ImageView& view);
PXAssetCacheManager& ca_assetCacheManager();
