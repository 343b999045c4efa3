// CAAssetCacheManager: the asset image cache, the part the synchronous
// lookups need: images of photos are kept in the shared image cache
// (memory, then disk) under "<id>:<size code>", where the id is the asset
// URL text (an image made from the camera-roll asset) or the file-storage id
// (an image downloaded from the service), and the size code is the size
// class of the image (0 default, 2 large, 3 original, 160, 500).
//
// `cachedImageForAsset` looks up without loading anything: the asset key in
// the memory store only; then, with a file id, the file key in memory and on
// disk (blocking on the disk read). The loads from the photo library and the
// service, the missing-asset set of the loads and the EXIF fetch come with
// the image views that use them.
//
// Threads: any (the image cache is). Ownership: the photo-level subclass's
// shared instance lives for the process; the image cache is the shared one
// of the moment (looked up at each call, so a cache opened again under a new
// root is the one used).
// Failure: a miss, or no id at all, answers nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/image_cache.h"

class CAAssetCacheManager {
 public:
  virtual ~CAAssetCacheManager() = default;

  // The key of an image: "%@:%d" of the id and the size code.
  static std::string cache_key_with_id_size(const std::string& id, int size);

  std::shared_ptr<platform::ImageCache> imageCache() const { return platform::ImageCache::sharedImageCache(); }

  platform::ImagePtr cachedImageForAsset(const std::optional<std::string>& assetURL,
                                         const std::optional<std::string>& fileID, int size) const;

 protected:
  CAAssetCacheManager() = default;
};
