// What the album module adds to the photo library's assets and to the library
// (platform/photos): the fast hash, the asset's kind and properties, and the
// permission request of the moments screen.
//
// Fast hash (`buildFastMD5Hash`): the system-wide duplicate key of photos,
// 32 lower-case hex digits of the MD5 of the default representation's size
// (signed 64-bit, little-endian) followed by 16 bytes (photos) or 200 bytes
// (every other type) read from offset size / 2. It is `CommonUtil::
// getFileHashString`, the one implementation: bytes past the end of a short
// asset count as zeros, and a read that fails gives no hash at all (nothing),
// never a hash of bytes that are not the asset's.
//
// `requestAssetLibraryPermission(completion)`: a new library enumerates its
// saved-photos groups and stops at the first answer: a group (or an
// enumeration that ends without one) means access granted, no error; the
// library's failure answers its error ("ALAssetsLibraryErrorDomain" -3311
// denied ...). The completion runs once, on the library's queue.
//
// Place, pixel size and length are the library's (`ALAsset::location`,
// `ALAssetRepresentation::dimensions`, `ALAsset::duration`); an asset whose
// library does not know them has none. `assetURL` is the asset's own URL,
// else its representation's. `aspectRatio` is height over width of the
// default representation's pixel dimensions, 0 when they are not known or a
// side is 0 (never a division by zero).
//
// Images of an asset:
// - `thumbnailWithMaxPixelSize(asset, n)`: the default representation read
//   through `ImageSource::withReader` over its `getBytes` (no more of the
//   file than the decoding needs), its longer side n pixels (a smaller
//   picture keeps its size), the EXIF orientation applied to the pixels. A
//   read that fails logs "thumbnailForAsset:maxPixelSize: got an error
//   reading an asset: <error>" and counts as 0 bytes read, so the answer is
//   none or what the bytes before it decode to; never a crash.
// - `buildThumbImage`: the asset's `aspectRatioThumbnail`; `buildFullImage`:
//   the default representation's `fullScreenImage`.
// - `renderToImage(mapView)`: a snapshot of the map view (main thread).
//
// Threads: every function from any thread (but `renderToImage`, main
// only); the asset's reads run on the calling thread. Failure: as each
// function says; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/image/image.h"
#include "platform/photos/asset.h"

namespace platform {
class MapView;
}

class CAAssetInputStream;

// The fast hash; nothing without an asset, without a representation or when
// the read fails.
std::optional<std::string> buildFastMD5Hash(const std::shared_ptr<platform::ALAsset>& asset);
// The asset's type is ALAssetTypePhoto / ALAssetTypeVideo.
bool isPhoto(const platform::ALAsset& asset);
bool isVideo(const platform::ALAsset& asset);
// The asset's type ("ALAssetTypePhoto" ...).
std::string fileType(const platform::ALAsset& asset);
// When the asset was made; none when the library does not know it.
std::optional<platform::Date> creationDate(const platform::ALAsset& asset);
// The asset's URL; "" when it has none.
std::string assetURL(const platform::ALAsset& asset);
// Where the asset was taken; none when the library does not know it.
std::shared_ptr<const platform::CLLocation> location(const platform::ALAsset& asset);
// Height over width of the default representation; 0 when not known.
float aspectRatio(const platform::ALAsset& asset);
// The same of a representation at hand (0 without one).
float aspectRatioOfRepresentation(const platform::ALAssetRepresentation* rep);
// A video's length in seconds; none for other assets.
std::optional<double> videoDuration(const platform::ALAsset& asset);
// A debugging text: type, date and representation; nothing depends on it.
std::string description(const platform::ALAsset& asset);
// A new input stream over the asset's bytes.
std::shared_ptr<CAAssetInputStream> buildInputStream(const std::shared_ptr<platform::ALAsset>& asset);

// The result is always none; the error tells a refusal.
using CAPermissionCompletion = std::function<void(const platform::Value& result, const platform::OptionalError& error)>;
void requestAssetLibraryPermission(CAPermissionCompletion completion);

// Images of the asset (see above); none without a representation or a picture.
platform::ImagePtr thumbnailWithMaxPixelSize(const platform::ALAsset& asset, unsigned maxPixelSize);
platform::ImagePtr buildThumbImage(const platform::ALAsset& asset);
platform::ImagePtr buildFullImage(const platform::ALAsset& asset);
platform::ImagePtr renderToImage(const platform::MapView& mapView);
