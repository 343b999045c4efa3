/*
 * Shows asset-cache photos in image views: each view keeps the handle of its current load in its
 * attributes under kCACurrentImageLoadKey, so every new request first cancels and drops the
 * previous one. The storage-id and gcid form only chooses a file id and source, then forwards to
 * the file form. The file form shows the placeholder, starts the download on the shared manager
 * and stores the returned handle. The download callback holds the view weakly, so a view freed
 * before the answer is left alone and its completion is not called.
 */
#include "album/model/Cache/UIImageViewCACache.h"

#include "album/model/Cache/PXAssetCacheManager.h"
#include "platform/core/check.h"
#include "platform/text/string_ops.h"

// Every view here loads through the process's single PXAssetCacheManager.
PXAssetCacheManager& ca_assetCacheManager() { return PXAssetCacheManager::sharedInstance(); }

std::shared_ptr<CAAssetLoadOperation> ca_currentImageLoad(const platform::ImageView& view) {
  return view.attributes().get(kCACurrentImageLoadKey).object<CAAssetLoadOperation>();
}

void ca_cancelCurrentImageLoad(platform::ImageView& view) {
  platform::assertOnMain();
  if (auto load = ca_currentImageLoad(view)) load->cancel();
  // The key is removed even when no load was stored, so the call does no harm on a view that never
  // loaded.
  view.attributes().remove(kCACurrentImageLoadKey);
}

void ca_setImageWithAssetURL(platform::ImageView& view, const std::optional<std::string>& assetURL,
                             const std::optional<std::string>& tesselID, const std::optional<std::string>& gcid,
                             platform::ImagePtr placeholder, int assetSize, CAImageViewCompleted completed) {
  // Example: a storage id of " \n" trims to empty, so the gcid becomes the file id with source
  // "plimbo"; a storage id of "abc" is used as it is, with no source.
  const bool blank = !tesselID || platform::trimming(*tesselID, platform::CharacterSet::whitespaceAndNewline()).empty();
  CATesselFile file = blank ? CATesselFile{gcid, std::string("plimbo")} : CATesselFile{tesselID, std::nullopt};
  ca_setImageWithAssetURL(view, assetURL, file, std::move(placeholder), assetSize, std::move(completed));
}

void ca_setImageWithAssetURL(platform::ImageView& view, const std::optional<std::string>& assetURL,
                             const CATesselFile& file, platform::ImagePtr placeholder, int assetSize,
                             CAImageViewCompleted completed) {
  platform::assertOnMain();
  // The earlier request is cancelled and its handle dropped before the new handle is stored in the
  // same slot.
  ca_cancelCurrentImageLoad(view);
  // Without a placeholder, the view keeps its current image and content mode until an answer
  // brings an image.
  if (placeholder) {
    view.setContentMode(platform::ContentMode::Center);
    view.setImage(std::move(placeholder));
  }
  std::weak_ptr<platform::View> weak = view.weak_from_this();
  auto load = ca_assetCacheManager().downloadAssetURL(
      assetURL, file.fileID, file.source, assetSize,
      [weak, completed](platform::ImagePtr image, platform::OptionalError error, platform::ImageCacheType type,
                        std::optional<std::string> url) {
        // The weak pointer was taken from this image view, so the cast only restores its type;
        // once the view has gone, the callback returns without calling completed.
        auto self = std::static_pointer_cast<platform::ImageView>(weak.lock());
        if (!self) return;
        if (image) {
          self->setImage(image);
          self->setContentMode(platform::ContentMode::ScaleAspectFill);
          self->setNeedsLayout();
        }
        // completed also runs on failure, with a null image, and runs after any image has been
        // set.
        if (completed) completed(image, error, type, url);
      });
  // A null or already cancelled load is not stored, so this call never leaves a dead handle in the
  // attribute.
  if (load && !load->isCancelled()) view.attributes().set(kCACurrentImageLoadKey, platform::Value::object(load));
}
