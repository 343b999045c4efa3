// Shared pieces of the Utils tests: a temporary folder and an in-memory asset.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/value.h"
#include "platform/foundation/test_support.h"
#include "platform/photos/asset.h"

namespace utils_test {

using TempFolder = platform::TemporaryFolder;

// An asset over bytes in memory. `failAt` makes reads that reach that offset
// stop there (a short read), with an error when `reportError` is set.
class MemoryAsset : public platform::ALAsset, public platform::ALAssetRepresentation, public std::enable_shared_from_this<MemoryAsset> {
 public:
  explicit MemoryAsset(platform::Bytes bytes, std::string type = platform::ALAssetTypePhoto)
      : bytes_(std::move(bytes)), type_(std::move(type)) {}

  std::int64_t failAt = -1;
  bool reportError = true;
  std::optional<platform::Date> creationDate;
  std::string name = "IMG_0001.JPG";
  int reads = 0;

  std::shared_ptr<platform::ALAssetRepresentation> defaultRepresentation() const override {
    return std::const_pointer_cast<MemoryAsset>(shared_from_this());
  }
  std::string type() const override { return type_; }
  std::optional<platform::Date> date() const override { return creationDate; }
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::string filename() const override { return name; }
  std::size_t getBytes(std::uint8_t* buffer, std::int64_t offset, std::size_t length,
                       platform::OptionalError* error) override {
    ++reads;
    auto end = std::min<std::int64_t>(offset + static_cast<std::int64_t>(length), size());
    if (failAt >= 0 && end > failAt) {
      end = std::max(offset, failAt);
      if (reportError && error) *error = platform::Error("ALAssetsLibraryErrorDomain", -3300, std::string("read failed"));
    }
    if (offset >= end) return 0;
    std::copy(bytes_.begin() + offset, bytes_.begin() + end, buffer);
    return static_cast<std::size_t>(end - offset);
  }

 private:
  platform::Bytes bytes_;
  std::string type_;
};

// Bytes from a fixed pseudo-random generator (xorshift64*), the same on every run.
inline platform::Bytes pseudoRandomBytes(std::size_t n, std::uint64_t seed = 0x9E3779B97F4A7C15ULL) {
  platform::Bytes out(n);
  std::uint64_t x = seed;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    const std::uint64_t v = x * 0x2545F4914F6CDD1DULL;
    for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return out;
}

}  // namespace utils_test
