// ALAsset / ALAssetRepresentation: the photo library's asset and its default
// representation, as abstract classes: the least of them that the digest
// helpers, the fast hash and the upload file names need.
//
// The folder-backed photo library (asset_library.h) implements them; the
// content id and fast hash of an asset are written against these interfaces.
//
// Threads: an implementation must allow calls from any thread, one call at a
// time per object. Ownership: assets and representations are shared
// (`std::shared_ptr`); a representation stays readable while it is held.
// Failure: `getBytes` answers the number of bytes copied; fewer than asked
// means the read failed (or the end was reached), and `error`, when given, is
// filled with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

// The asset types as the photo library names them.
inline constexpr const char* ALAssetTypePhoto = "ALAssetTypePhoto";
inline constexpr const char* ALAssetTypeVideo = "ALAssetTypeVideo";
inline constexpr const char* ALAssetTypeUnknown = "ALAssetTypeUnknown";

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
};

}  // namespace platform
