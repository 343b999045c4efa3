// Test helper of the asset extensions: a folder photo library of assets with
// chosen bytes and types, written in the default library's folder (where a
// new library looks), and the synchronous lookup of one of its assets.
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

namespace assettest {

struct Asset {
  std::string id;
  std::string file;
  platform::Bytes bytes;
  std::string type = platform::ALAssetTypePhoto;
  double date = 1400000000.0;
};

// `count` bytes, byte i being i mod 256.
inline platform::Bytes counting(std::size_t count) {
  platform::Bytes b(count);
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i % 256);
  return b;
}

// The default library's folder with the assets and one saved-photos
// group holding them (no group at all with `withGroup` false).
inline std::string writeLibrary(const std::vector<Asset>& assets, bool withGroup = true) {
  const std::string folder = platform::ALAssetsLibrary::defaultFolder();
  platform::fileSystem().makeFolder(folder);
  platform::List list, ids;
  for (const auto& a : assets) {
    platform::writeFileAtomically(platform::Paths::join(folder, a.file),
                                  std::string_view(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()));
    list.push_back(platform::Value{{"id", a.id}, {"file", a.file}, {"type", a.type}, {"date", a.date}});
    ids.push_back(a.id);
  }
  platform::List groups;
  if (withGroup) groups.push_back(platform::Value{{"name", "Camera Roll"}, {"type", 16}, {"assets", ids}});
  platform::writeFileAtomically(platform::Paths::join(folder, "manifest.json"),
                                *platform::JSONSerialization::stringWithJSONObject(
                                    platform::Value{{"assets", list}, {"groups", groups}}));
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

// A library asset with the details its library does not know: its bytes,
// type and date are the wrapped asset's, the rest is chosen.
class DetailedAsset : public platform::ALAsset, public CAAssetDetails {
 public:
  explicit DetailedAsset(std::shared_ptr<platform::ALAsset> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<platform::ALAssetRepresentation> defaultRepresentation() const override {
    return inner_->defaultRepresentation();
  }
  std::string type() const override { return inner_->type(); }
  std::optional<platform::Date> date() const override { return inner_->date(); }

  std::string detailURL() const override { return url; }
  std::optional<CAAssetCoordinate> detailLocation() const override { return place; }
  std::optional<std::pair<std::int64_t, std::int64_t>> detailDimensions() const override { return dimensions; }
  std::optional<double> detailDuration() const override { return duration; }

  std::string url;
  std::optional<CAAssetCoordinate> place;
  std::optional<std::pair<std::int64_t, std::int64_t>> dimensions;
  std::optional<double> duration;

 private:
  std::shared_ptr<platform::ALAsset> inner_;
};

}  // namespace assettest
