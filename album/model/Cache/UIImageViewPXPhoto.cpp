/*
 * Binds stored files and display photos to image views through the view loads of
 * UIImageViewCACache; the photo form wraps the completion so that a missing asset is reported
 * before the answer is passed on.
 */
#include "album/model/Cache/UIImageViewPXPhoto.h"

#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Models/PXPhoto.h"
#include "transfer/Services/QMFileService/QMFile.h"

void setImageWithFile(platform::ImageView& view, const QMFile& file, platform::ImagePtr placeholder) {
  // Files always load at size code 160, with no asset URL and no completion.
  ca_setImageWithAssetURL(view, std::nullopt, file.tesselId, file.gcid, std::move(placeholder), 160);
}

void setImageWithPhoto(platform::ImageView& view, const PXPhoto& photo, platform::ImagePtr placeholder, int assetSize,
                       CAImageViewCompleted completed) {
  // The photo's own assetURL is copied for the report, apart from the URL that PXPhotoAssetURL
  // derives for the load.
  const std::optional<std::string> reported = photo.assetURL;
  ca_setImageWithAssetURL(
      view, PXPhotoAssetURL(photo), photo.tesselId, photo.gcid, std::move(placeholder), assetSize,
      [reported, completed](const platform::ImagePtr& image, const platform::OptionalError& error,
                            platform::ImageCacheType type, const std::optional<std::string>& url) {
        // Only the missing-asset error of kCVCAErrorDomain causes a report, and only when the
        // photo has an assetURL; any other error passes through unreported.
        if (error && error->is(kCVCAErrorDomain, kCVCAErrorCodeAssetMissing) && reported) {
          ca_assetCacheManager().reportAssetURLMissing(*reported);
        }
        // completed gets the same four values whether or not a report was made.
        if (completed) completed(image, error, type, url);
      });
}
