// ALAssetsLibrary: the phone's photo library, as a folder.
//
// The folder holds "manifest.json" and the assets' bytes, one file per asset:
//
//   {"assets": [{"id": "A1", "file": "IMG_0001.JPG", "type": "ALAssetTypePhoto",
//                "date": 1700000000.5, "orientation": 0,
//                "latitude": 31.2, "longitude": 121.5,
//                "width": 3264, "height": 2448}, ...
//               {"id": "V1", "file": "IMG_0002.MOV", "type": "ALAssetTypeVideo",
//                "date": 1700000100, "duration": 12.5}],
//    "groups": [{"name": "Camera Roll", "type": 16, "assets": ["A1", "V1"]},
//               {"id": "...", "name": "云舟", "type": 2, "assets": ["A1"]}]}
//
// Only "id" and "file" are required. An asset's URL is
// "assets-library://asset/asset.<EXT>?id=<id>&ext=<EXT>" (EXT: the file's
// extension in capitals); its default representation is its file, read at
// any offset through the file-system seam; its pixel dimensions are the
// manifest's "width" and "height", else read from the file's JPEG or PNG
// header (no pixels are decoded). "orientation" is an ALAssetOrientation
// (0 up); "latitude" and "longitude" make the asset's location (none without
// both); "duration" is a video's length in seconds. A group's assets are in
// the camera roll's order, oldest first; ids that name no asset are skipped.
// A file name that is not a plain name inside the folder ("a/b", "..") makes
// the manifest invalid. A folder without a manifest is an empty library
// with an empty camera roll (the group "Camera Roll" of the saved-photos
// type); the first write makes the folder and the manifest.
//
// The default library, `ALAssetsLibrary::create()`, lies in the device root
// (`Paths::deviceRoot()/PhotoLibrary`, looked up at every request): the
// camera roll is the phone's, so a reinstall of the application keeps it.
//
// Reading: the manifest is read and parsed once per change: the parse is kept
// with the file's size, modification date and creation date, and used again
// while they stay the same, so a lookup by URL is a map lookup. Another
// process (a test, a tool) may change the folder at any time; the next
// request sees the change.
//
// Writing: image data and video files go into the saved photos, albums are
// added, assets added to albums. Each write holds the advisory lock
// "manifest.json.lock" of the folder (file_system.h), re-reads the manifest
// when it changed, and replaces it with `writeFileAtomically`, so writers in
// several processes lose nothing. A written asset is a real file of the
// folder named like the camera's ("IMG_0001.JPG", the next free number).
//
// Answers: every answer comes on the libraries' one serial queue (`queue()`),
// never on the calling thread and never on the main loop, so any thread (the
// main one included) may wait for an answer; a block running on that queue
// must not wait for another answer. Screens that touch views from an answer
// hop to the main queue themselves. Enumerations call their block once per
// item and end with one call without item; the block may set `*stop` to end
// the enumeration early, which still ends with the call without item.
//
// Groups: a group shows its library as it was when the group was reported (or
// made); enumerate the groups again to see later changes. The asset filter
// is set on the group object and applies to its count, its enumerations and
// their indexes.
//
// Test switches (per library folder: every library object of the folder
// shares them and the parse): the access refusals -3311 (denied by the user)
// and -3312 (denied globally), and, per request kind, never answering (the
// request is dropped, its blocks are never called) or failing (-1).
//
// Threads: every call from any thread; assets, representations and groups
// may be used from any thread (reads of one representation are serialised).
// Ownership: libraries are shared (`create`); assets and groups hold the
// library data they need, and stay usable after the library object is gone.
// Failure: a refused library answers every request's failure callback (an
// enumeration of assets, which has none, ends at once without assets); a
// manifest that is not valid JSON of this form answers -1 (unknown); a URL
// that names no asset answers no asset and no error; a read past the end
// copies what there is; a read that fails fills `error` with the file
// system's error; a write that fails answers -3300 (write failed), -3305 (no
// space) or -3302 (data that is no JPEG or PNG image) and leaves the library
// as it was.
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
inline constexpr std::int64_t ALAssetsLibraryWriteFailedError = -3300;
inline constexpr std::int64_t ALAssetsLibraryWriteInvalidDataError = -3302;
inline constexpr std::int64_t ALAssetsLibraryWriteDiskSpaceError = -3305;
inline constexpr std::int64_t ALAssetsLibraryAccessUserDeniedError = -3311;
inline constexpr std::int64_t ALAssetsLibraryAccessGloballyDeniedError = -3312;
// Group types.
inline constexpr std::uint32_t ALAssetsGroupLibrary = 1 << 0;
inline constexpr std::uint32_t ALAssetsGroupAlbum = 1 << 1;
inline constexpr std::uint32_t ALAssetsGroupSavedPhotos = 1 << 4;
inline constexpr std::uint32_t ALAssetsGroupAll = 0xFFFFFFFF;
// Enumeration options.
inline constexpr unsigned NSEnumerationReverse = 1u << 1;
// The JPEG quality of `writeImageToSavedPhotosAlbum` (the platform's 0 to 1).
inline constexpr double kSavedImageJPEGQuality = 0.9;

enum class ALAssetsFilter { AllAssets, AllPhotos, AllVideos };

// Test switches.
enum class ALAssetsLibraryAccess { Granted, DeniedByUser, DeniedGlobally };
enum class ALAssetsLibraryRequest { AssetForURL, EnumerateGroups, EnumerateAssets, Write, AddGroup, AddAsset };
enum class ALAssetsLibraryBehaviour { Answer, NeverAnswer, Fail };

namespace photos_detail {
struct Store;
}

// One asset of a folder library, with what the library knows of it.
class FolderAsset : public ALAsset {
 public:
  struct Info {
    std::string id;
    std::string file;  // name inside the folder
    std::string type = ALAssetTypePhoto;
    std::optional<Date> date;
    int orientation = ALAssetOrientationUp;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> duration;
    std::optional<PixelSize> dimensions;
  };
  FolderAsset(std::shared_ptr<const std::string> folder, Info info);
  FolderAsset(std::string folder, Info info);

  std::shared_ptr<ALAssetRepresentation> defaultRepresentation() const override;
  std::string type() const override { return info_.type; }
  std::optional<Date> date() const override { return info_.date; }
  std::string assetURL() const override { return url_; }
  std::shared_ptr<const CLLocation> location() const override;
  std::optional<double> duration() const override;
  ALAssetOrientation orientation() const override;
  const Info& info() const { return info_; }
  const std::string& url() const { return url_; }
  std::string path() const;

 private:
  std::shared_ptr<const std::string> folder_;
  Info info_;
  std::string url_;
};

class ALAssetsGroup : public std::enable_shared_from_this<ALAssetsGroup> {
 public:
  // (asset or none, its index under the filter or -1, the stop flag)
  using AssetBlock = std::function<void(std::shared_ptr<FolderAsset> asset, std::int64_t index, bool* stop)>;

  const std::string& name() const { return name_; }
  std::uint32_t type() const { return type_; }
  const std::string& persistentID() const { return id_; }

  void setAssetsFilter(ALAssetsFilter filter) { filter_ = filter; }
  ALAssetsFilter assetsFilter() const { return filter_; }
  // Assets under the filter.
  std::size_t numberOfAssets() const;
  // The thumbnail of the newest asset under the filter (asset.h); none for a
  // group without one. Decodes on the calling thread.
  ImagePtr posterImage() const;

  // On the library's queue: the block once per asset under the filter, in
  // the camera roll's order (oldest first) or, with NSEnumerationReverse,
  // newest first; then once without asset.
  void enumerateAssetsUsingBlock(AssetBlock block) const { enumerate(std::nullopt, 0, std::move(block)); }
  void enumerateAssetsWithOptions(unsigned options, AssetBlock block) const {
    enumerate(std::nullopt, options, std::move(block));
  }
  // The same for the assets at `indexes` (under the filter, in index order
  // or reversed); indexes past the end are skipped.
  void enumerateAssetsAtIndexes(std::vector<std::size_t> indexes, unsigned options, AssetBlock block) const {
    enumerate(std::move(indexes), options, std::move(block));
  }

  // Adds `asset` (of this library) to this group, when the group is an album;
  // blocks until written. False for another group type, an asset the library
  // does not hold, a refused library or a failed write.
  bool addAsset(const std::shared_ptr<ALAsset>& asset, OptionalError* error = nullptr);

  ALAssetsGroup(std::shared_ptr<photos_detail::Store> store, std::string id, std::string name, std::uint32_t type,
                std::shared_ptr<const std::vector<std::shared_ptr<FolderAsset>>> assets);

 private:
  // Every asset under the filter when `indexes` is none.
  void enumerate(std::optional<std::vector<std::size_t>> indexes, unsigned options, AssetBlock block) const;

  std::shared_ptr<photos_detail::Store> store_;
  std::string id_;
  std::string name_;
  std::uint32_t type_;
  std::shared_ptr<const std::vector<std::shared_ptr<FolderAsset>>> assets_;
  std::atomic<ALAssetsFilter> filter_{ALAssetsFilter::AllAssets};
};

class ALAssetsLibrary : public std::enable_shared_from_this<ALAssetsLibrary> {
 public:
  using AssetResult = std::function<void(std::shared_ptr<FolderAsset> asset)>;
  using Failure = std::function<void(const Error& error)>;
  // (group or none at the end, the stop flag)
  using GroupBlock = std::function<void(std::shared_ptr<ALAssetsGroup> group, bool* stop)>;
  using GroupResult = std::function<void(std::shared_ptr<ALAssetsGroup> group)>;
  // (the new asset's URL, or "" with the error)
  using WriteCompletion = std::function<void(std::string assetURL, OptionalError error)>;

  // The library in `folder`; an empty folder means the default library.
  static std::shared_ptr<ALAssetsLibrary> create(std::string folder = {});
  // "<Paths::deviceRoot()>/PhotoLibrary".
  static std::string defaultFolder();

  // The asset of `url`, or none when it names no asset.
  void assetForURL(const std::string& url, AssetResult result, Failure failure);
  // The groups whose type is in `types`, in the manifest's order, then none.
  void enumerateGroupsWithTypes(std::uint32_t types, GroupBlock block, Failure failure);

  // Writes into the saved photos: image data (JPEG or PNG; `metadata` may
  // carry the image's "Orientation", 1 to 8 as in EXIF) dated now, or a copy
  // of a video file (a path or a "file://" URL).
  void writeImageDataToSavedPhotosAlbum(Bytes data, Value metadata, WriteCompletion completion);
  // Writes an image into the saved photos: as JPEG at
  // kSavedImageJPEGQuality (`imageJPEGRepresentation`), its EXIF segment
  // made of `metadata` (image_properties.h; the image's own orientation
  // replaces the metadata's "Orientation"), then as the data write above, so
  // the new asset's `metadata()` reads those properties back. An image that
  // cannot be encoded, or metadata too large for a JPEG segment, answers
  // -3302 (invalid data).
  void writeImageToSavedPhotosAlbum(const ImagePtr& image, Value metadata, WriteCompletion completion);
  void writeVideoAtPathToSavedPhotosAlbum(const std::string& videoPath, WriteCompletion completion);
  // A new album named `name`; none (and no error) when an album of that name exists.
  void addAssetsGroupAlbumWithName(const std::string& name, GroupResult result, Failure failure);
  // Adds the asset of `assetURL` to the first album named `albumName`,
  // making the album when there is none, in one write (so two calls never
  // make two albums). An asset the library does not hold fails (-1).
  void addAssetURL(const std::string& assetURL, const std::string& albumName, std::function<void()> completion,
                   Failure failure);

  // Test switches, for every library object of this folder.
  void setAuthorized(bool authorized) {
    setAccess(authorized ? ALAssetsLibraryAccess::Granted : ALAssetsLibraryAccess::DeniedByUser);
  }
  void setAccess(ALAssetsLibraryAccess access);
  void setBehaviour(ALAssetsLibraryRequest request, ALAssetsLibraryBehaviour behaviour);

  std::string folder() const;
  // The queue the answers come on, one for every library.
  const DispatchQueuePtr& queue() const { return queue_; }

  explicit ALAssetsLibrary(std::string folder);

 private:
  std::shared_ptr<photos_detail::Store> store() const;

  const std::string folder_;
  const DispatchQueuePtr queue_;
};

// Makes the library in `libraryFolder` from the JPEG, PNG and video (MOV,
// MP4, M4V) files directly in `sourceFolder`: each file is linked (or, across
// file systems, copied) into the library folder under its own name and
// becomes an asset of the camera roll dated by its modification time, in
// date order; other files are left out. The library's manifest is replaced,
// under the library's lock; ids come from the file names, so making the
// library again from the same folder gives the same URLs. Answers the
// number of assets, or none with `error` filled.
std::optional<std::size_t> makeLibraryFromFolder(const std::string& sourceFolder, const std::string& libraryFolder,
                                                 OptionalError* error = nullptr);

}  // namespace platform
