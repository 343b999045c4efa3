// ALAsset / ALAssetRepresentation: the photo library's asset and its default
// representation, as abstract classes: what the digest helpers, the fast
// hash, the upload file names and the photo records read of them.
//
// The folder-backed photo library (asset_library.h) implements them; the
// content id and fast hash of an asset are written against these interfaces.
// The properties beyond the bytes have defaults (none, up) so that a plain
// asset of bytes (a test's) needs only the bytes.
//
// Threads: an implementation must allow calls from any thread, one call at a
// time per object. Ownership: assets and representations are shared
// (`std::shared_ptr`); a representation stays readable while it is held.
// Failure: `getBytes` answers the number of bytes copied; fewer than asked
// means the read failed (or the end was reached), and `error`, when given, is
// filled with the reason. A property the asset does not have answers none.
//
// Images (asset_images.cpp), made from the representation's bytes through
// `ImageSource::withReader` (a JPEG decoded at libjpeg's reduced scales, so
// a thumbnail never takes the full picture into memory). Their pixel sizes
// are the constants below. The orientation is the file's EXIF orientation,
// else the asset's (`ALAssetRepresentation::orientation`):
//   - `ALAsset::thumbnail()`: kAssetThumbnailPixelSize square, the centre of
//     the picture as shown (orientation applied), a picture whose shorter
//     side is smaller scaled up to it;
//   - `ALAsset::aspectRatioThumbnail()`: the picture as shown, its longer
//     side kAssetAspectRatioThumbnailPixelSize (a smaller picture keeps its
//     size);
//   - `ALAssetRepresentation::fullScreenImage()`: the picture as shown,
//     fitted into the main screen's pixels turned the picture's way
//     (kAssetFullScreenLongSide × kAssetFullScreenShortSide), never enlarged;
//   - `ALAssetRepresentation::fullResolutionImage()`: every stored pixel,
//     the orientation kept on the image (`Image::imageOrientation`);
//   - `ALAssetRepresentation::metadata()`: the image properties
//     (image_properties.h): "PixelWidth", "PixelHeight", "Orientation" and
//     the "{TIFF}", "{Exif}" and "{GPS}" dictionaries the file holds;
//   - `ALAssetsGroup::posterImage()` (asset_library.h): the thumbnail of the
//     group's newest asset under its filter.
// A video is not decoded: its two thumbnails are a flat grey placeholder of
// the thumbnail's size named "video" (`kAssetVideoPlaceholderName`), and its
// representation answers no full-screen or full-resolution image and an
// empty metadata dictionary. Bytes that do not decode (not JPEG or PNG, cut,
// damaged, larger than `kMaxImagePixels`) answer none (an empty dictionary
// for the metadata) and log the codec's error, never crash. Every image has
// scale 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/foundation/location.h"
#include "platform/image/image.h"

namespace platform {

// The asset types as the photo library names them.
inline constexpr const char* ALAssetTypePhoto = "ALAssetTypePhoto";
inline constexpr const char* ALAssetTypeVideo = "ALAssetTypeVideo";
inline constexpr const char* ALAssetTypeUnknown = "ALAssetTypeUnknown";

// How the stored pixels are turned to be seen upright.
enum ALAssetOrientation : int {
  ALAssetOrientationUp = 0,
  ALAssetOrientationDown = 1,
  ALAssetOrientationLeft = 2,
  ALAssetOrientationRight = 3,
  ALAssetOrientationUpMirrored = 4,
  ALAssetOrientationDownMirrored = 5,
  ALAssetOrientationLeftMirrored = 6,
  ALAssetOrientationRightMirrored = 7,
};

// The pixel sizes of an asset's images (see above): the main screen's pixels
// are those of the 375 × 667 point phone at scale 2.
inline constexpr int kAssetThumbnailPixelSize = 150;
inline constexpr int kAssetAspectRatioThumbnailPixelSize = 300;
inline constexpr int kAssetFullScreenLongSide = 1334;
inline constexpr int kAssetFullScreenShortSide = 750;
inline constexpr const char* kAssetVideoPlaceholderName = "video";

// Width and height in pixels, as stored (before the orientation is applied).
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

class ALAssetRepresentation {
 public:
  virtual ~ALAssetRepresentation() = default;
  // Size of the representation's bytes.
  virtual std::int64_t size() const = 0;
  // File name of the representation ("IMG_0001.JPG").
  virtual std::string filename() const = 0;
  // Copies up to `length` bytes from `offset` into `buffer`; answers the count copied.
  virtual std::size_t getBytes(std::uint8_t* buffer, std::int64_t offset, std::size_t length, OptionalError* error) = 0;
  // The representation's URL ("assets-library://..."); "" when it has none.
  virtual std::string url() const { return {}; }
  // Pixel dimensions; none when they cannot be known (a video, a damaged file).
  virtual std::optional<PixelSize> dimensions() const { return std::nullopt; }
  // How the stored pixels are turned when the file names no EXIF orientation.
  virtual ALAssetOrientation orientation() const { return ALAssetOrientationUp; }

  // Images and properties of the bytes (see above).
  virtual ImagePtr fullScreenImage();
  virtual ImagePtr fullResolutionImage();
  virtual Value metadata();
};

class ALAsset {
 public:
  virtual ~ALAsset() = default;
  // The asset's default representation; nullptr when the asset has none.
  virtual std::shared_ptr<ALAssetRepresentation> defaultRepresentation() const = 0;
  // ALAssetTypePhoto, ALAssetTypeVideo or ALAssetTypeUnknown.
  virtual std::string type() const = 0;
  // Creation date; none when the library does not know it.
  virtual std::optional<Date> date() const = 0;
  // The asset's URL ("assets-library://asset/..."); "" when it has none.
  virtual std::string assetURL() const { return {}; }
  // Where it was taken; none when the library does not know it.
  virtual std::shared_ptr<const CLLocation> location() const { return nullptr; }
  // Seconds of a video; none for other assets.
  virtual std::optional<double> duration() const { return std::nullopt; }
  virtual ALAssetOrientation orientation() const { return ALAssetOrientationUp; }

  // Thumbnails of the default representation (see above).
  virtual ImagePtr thumbnail() const;
  virtual ImagePtr aspectRatioThumbnail() const;
};

// The placeholder of a video's thumbnail: flat grey pixels of the size,
// named kAssetVideoPlaceholderName.
ImagePtr videoPlaceholderImage(int width, int height);

}  // namespace platform
