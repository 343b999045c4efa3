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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/foundation/location.h"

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
};

}  // namespace platform
