// Image views that show a display photo or a stored file through the
// process's photo asset cache (PXAssetCacheManager.h), on top of the asset
// image cache's view loads (UIImageViewCACache.h).
//
// - `setImageWithFile(view, file, placeholder)`: the file's storage id and
//   gcid at size code 160, without an asset URL or a completion (the folder
//   rows' thumbnails).
// - `setImageWithPhoto(view, photo, placeholder, size, completed)`: the
//   photo's asset URL (`PXPhotoAssetURL`), storage id and gcid at the size
//   code; a load that fails with the missing-asset error ("kCAErrorDomain"
//   3909) reports the photo's `assetURL`, when it has one, as missing
//   (`reportAssetURLMissing`, which posts "LocalAssetPhotoMissing"); then
//   `completed`, when given, gets the load's four values.
//
// Threads: main thread only. Ownership and failure: as the view loads'.
#pragma once

#include "album/model/Cache/UIImageViewCACache.h"

class PXPhoto;
class QMFile;

void setImageWithFile(platform::ImageView& view, const QMFile& file, platform::ImagePtr placeholder);
void setImageWithPhoto(platform::ImageView& view, const PXPhoto& photo, platform::ImagePtr placeholder, int assetSize,
                       CAImageViewCompleted completed = {});
