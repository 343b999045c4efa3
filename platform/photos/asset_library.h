// ALAssetsLibrary: the phone's photo library, as a folder.
//
// The folder holds "manifest.json" and the assets' bytes, one file per asset:
//
//   {"assets": [{"id": "A1", "file": "IMG_0001.JPG", "type": "ALAssetTypePhoto",
//                "date": 1700000000.5, "orientation": 0,
//                "latitude": 31.2, "longitude": 121.5}, ...],
//    "groups": [{"name": "Camera Roll", "type": 16, "assets": ["A1", ...]}, ...]}
//
// An asset's URL is "assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>"
// (EXT: the file's extension in capitals); its default representation is its
// file, read at any offset through the file-system seam. A file name that is
// not a plain name inside the folder ("a/b", "..") makes the manifest invalid.
// The folder is read anew at every request, so tests and tools may change it.
//
// Every answer comes on the library's own serial queue, never on the calling
// thread and never on the main loop, so a thread (the main one included) may
// wait for an answer; a block running on the library's queue must not.
//
// Threads: every call from any thread; assets and representations may be
// used from any thread (reads of one representation are serialised).
// Ownership: libraries are shared (`create`); assets and groups hold their
// library's data they need, and stay usable after the library is gone.
// Failure: a library that is not authorised answers every request with
// "ALAssetsLibraryErrorDomain" -3311 (access denied); a missing or invalid
// manifest with -1 (unknown); a URL that names no asset answers no asset and
// no error; a read past the end copies what there is; a read that fails
// fills `error` with the file system's error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/photos/asset.h"

namespace platform {

inline constexpr const char* ALAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
inline constexpr std::int64_t ALAssetsLibraryUnknownError = -1;
inline constexpr std::int64_t ALAssetsLibraryAccessUserDeniedError = -3311;
// Group types.
inline constexpr std::uint32_t ALAssetsGroupAlbum = 1 << 1;
inline constexpr std::uint32_t ALAssetsGroupSavedPhotos = 1 << 4;
inline constexpr std::uint32_t ALAssetsGroupAll = 0xFFFFFFFF;

// One asset of a folder library, with what the library knows of it.
class FolderAsset : public ALAsset {
 public:
  struct Info {
    std::string id;
    std::string file;  // name inside the folder
    std::string type = ALAssetTypePhoto;
    std::optional<Date> date;
    int orientation = 0;
    std::optional<double> latitude;
    std::optional<double> longitude;
  };
  FolderAsset(std::string folder, Info info);

  std::shared_ptr<ALAssetRepresentation> defaultRepresentation() const override;
  std::string type() const override { return info_.type; }
  std::optional<Date> date() const override { return info_.date; }
  const Info& info() const { return info_; }
  std::string url() const;

 private:
  std::string folder_;
  Info info_;
};

class ALAssetsGroup {
 public:
  ALAssetsGroup(std::string name, std::uint32_t type, std::vector<std::shared_ptr<FolderAsset>> assets,
                DispatchQueuePtr queue);
  const std::string& name() const { return name_; }
  std::uint32_t type() const { return type_; }
  std::size_t numberOfAssets() const { return assets_.size(); }
  // On the library's queue: the block once per asset (asset, index), then
  // once with no asset and index -1.
  void enumerateAssetsUsingBlock(std::function<void(std::shared_ptr<FolderAsset>, std::int64_t index)> block) const;

 private:
  std::string name_;
  std::uint32_t type_;
  std::vector<std::shared_ptr<FolderAsset>> assets_;
  DispatchQueuePtr queue_;
};

class ALAssetsLibrary : public std::enable_shared_from_this<ALAssetsLibrary> {
 public:
  using AssetResult = std::function<void(std::shared_ptr<FolderAsset> asset)>;
  using Failure = std::function<void(const Error& error)>;
  // (group or none, finished)
  using GroupBlock = std::function<void(std::shared_ptr<ALAssetsGroup> group, bool finished)>;

  // The library in `folder`; an empty folder means "<Paths::root()>/PhotoLibrary",
  // looked up at every request.
  static std::shared_ptr<ALAssetsLibrary> create(std::string folder = {});

  // The asset of `url`, or none when it names no asset.
  void assetForURL(const std::string& url, AssetResult result, Failure failure);
  // The groups whose type is in `types`, then none with finished true.
  void enumerateGroupsWithTypes(std::uint32_t types, GroupBlock block, Failure failure);

  void setAuthorized(bool authorized);
  std::string folder() const;
  // The queue the answers come on.
  const DispatchQueuePtr& queue() const { return queue_; }

  explicit ALAssetsLibrary(std::string folder);

 private:
  struct Manifest {
    std::vector<std::shared_ptr<FolderAsset>> assets;
    std::vector<std::shared_ptr<ALAssetsGroup>> groups;
  };
  std::optional<Manifest> load(Error& error) const;

  const std::string folder_;
  const DispatchQueuePtr queue_;
  std::atomic<bool> authorized_{true};
};

}  // namespace platform
