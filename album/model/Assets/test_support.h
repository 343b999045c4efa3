// Test helper of the asset extensions: a folder photo library of assets with
// chosen bytes, types and what the manifest tells of them (place, pixel size,
// length), written in the default library's folder (where a new library
// looks), and the synchronous lookup of one of its assets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"
#include "album/model/Assets/CAAssetExtensions.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"

namespace assettest {

struct Asset {
  std::string id;
  std::string file;
  platform::Bytes bytes;
  std::string type = platform::ALAssetTypePhoto;
  double date = 1400000000.0;
  // Written into the manifest when set.
  std::optional<platform::CLLocationCoordinate2D> place;
  std::optional<platform::PixelSize> dimensions;
  std::optional<double> duration;
};

// `count` bytes, byte i being i mod 256.
inline platform::Bytes counting(std::size_t count) {
  platform::Bytes b(count);
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i % 256);
  return b;
}

// The default library's folder with the assets and one saved-photos group
// holding them (with `withGroup` false, an empty album and no saved photos).
inline std::string writeLibrary(const std::vector<Asset>& assets, bool withGroup = true) {
  const std::string folder = platform::ALAssetsLibrary::defaultFolder();
  std::vector<photostest::AssetFile> files;
  std::vector<std::string> ids;
  for (const auto& a : assets) {
    photostest::AssetFile file;
    file.id = a.id;
    file.file = a.file;
    file.bytes = a.bytes;
    file.date = a.date;
    file.type = a.type;
    file.location = a.place;
    file.dimensions = a.dimensions;
    file.duration = a.duration;
    files.push_back(std::move(file));
    ids.push_back(a.id);
  }
  photostest::writeLibrary(folder, files,
                           {withGroup ? photostest::GroupEntry{"Camera Roll", platform::ALAssetsGroupSavedPhotos, ids}
                                      : photostest::GroupEntry{"Album", platform::ALAssetsGroupAlbum, {}}});
  return folder;
}

// The asset of the library with this id, looked up by its URL; waits for the
// library's answer (at most 10 seconds).
inline std::shared_ptr<platform::FolderAsset> assetWithId(const std::string& id, const std::string& file) {
  const std::string ext = file.substr(file.rfind('.') + 1);
  std::string upper;
  for (char c : ext) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string url = "assets-library://asset/asset." + upper + "?id=" + id + "&ext=" + upper;
  auto answer = std::make_shared<std::promise<std::shared_ptr<platform::FolderAsset>>>();
  auto future = answer->get_future();
  platform::ALAssetsLibrary::create()->assetForURL(
      url, [answer](std::shared_ptr<platform::FolderAsset> asset) { answer->set_value(std::move(asset)); },
      [answer](const platform::Error&) { answer->set_value(nullptr); });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return nullptr;
  return future.get();
}

}  // namespace assettest
