#include "album/model/Cache/CAAssetCacheManager.h"

std::string CAAssetCacheManager::cache_key_with_id_size(const std::string& id, int size) {
  return id + ":" + std::to_string(size);
}

platform::ImagePtr CAAssetCacheManager::cachedImageForAsset(const std::optional<std::string>& assetURL,
                                                            const std::optional<std::string>& fileID, int size) const {
  const auto cache = imageCache();
  if (assetURL && !assetURL->empty()) {
    if (auto image = cache->imageFromMemoryCacheForKey(cache_key_with_id_size(*assetURL, size))) return image;
  }
  if (!fileID || fileID->empty()) return nullptr;
  return cache->imageFromDiskCacheForKey(cache_key_with_id_size(*fileID, size));
}
