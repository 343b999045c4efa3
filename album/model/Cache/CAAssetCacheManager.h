// CAAssetCacheManager: the asset image cache. It loads the image of a photo
// at a size code from wherever it can be had, in this order: the shared
// image cache (memory, then disk), the device's photo library (when the
// photo has a camera-roll asset URL) and the file-storage service (a
// thumbnail at the size code's zoom, or the whole file for "original").
//
// Keys: "%@:%d" of an id and the size code (`cache_key_with_id_size`), the id
// being the asset URL text (an image made from the asset) or the file id (an
// image downloaded from the service). Size codes (0 default, 2 large, 3
// original, 160 small square, 500 medium) choose the image made from the
// asset and the zoom asked of the service (`_zoomParamsForAssetSize`, with
// and without a source; a source is "plimbo" when the file is known by its
// gcid):
//   code  from the asset                      zoom      zoom with a source
//   0     aspectRatioThumbnail                270x270   125x125
//   2     fullScreenImage                     1200x1200 512x512
//   3     fullResolutionImage                 original  125x125
//   160   thumbnail (square)                  160x160xz 80x80
//   500   thumbnailWithMaxPixelSize 700       540x540   512x512
//   else  thumbnail (square)                  270x270   125x125
//
// A load (`downloadAssetURL`) answers a load handle (none, and nothing is
// ever called, without a completion or without both ids):
//   1. the cache query (`queryCacheForAsset`): the asset key, and on a miss
//      the file key when there is a file id; without an asset URL the file
//      key. A hit is delivered with its kind (1 disk, 2 memory).
//   2. a miss without an asset URL, or with one already known missing:
//      with a file id the service step; without, the log line "missing
//      fileID for: <url>" and error 3909.
//   3. otherwise, on the serial IO queue "CAAssetCacheManager.assetIOQueue":
//      the asset (`acquireALAssetWithURL`); found, its image for the size
//      code, stored under the asset key (memory and disk) and delivered with
//      the asset URL; not found with a file id, the service step (the URL is
//      not marked missing); not found after a library error, that error;
//      not found otherwise, the log line "missing fileID for <url>", the URL
//      joins the missing-asset set, and error 3909.
//   4. the service step (`_downloadOperation`): "original" downloads the
//      whole file, any other zoom a thumbnail; the handle's cancel action
//      cancels the id's thumbnail requests. Bytes that decode are stored
//      under the file key (the downloaded bytes as the disk form) and
//      delivered; bytes that do not decode are delivered as no image and no
//      error, and stored nowhere; a failure delivers the client's error.
// Error 3909: domain "kCAErrorDomain" (`kCVCAErrorDomain`), code
// `kCVCAErrorCodeAssetMissing`, no user info: the asset is gone and no file
// id is known.
//
// Delivery: every answer of a load comes on the main thread (a memory hit
// at once, inside the call), and a cancelled handle delivers nothing, also
// when its answer was already on its way to the main loop: the mark is
// looked at again just before the completion runs. An image is stored
// before it is delivered, so the completion finds it in the cache.
//
// The photo library: `acquireALAssetWithURL` asks the manager's own library
// (`localAssetsLibrary`) and waits for it at most `PhotoProcess::
// kLookupTimeLimit` seconds of the platform clock; a library that never
// answers ends the wait with an error ("The photo library did not answer in
// time."), which ends the load (or sends it to the service when a file id
// is known). An EXIF fetch (`fetchExifInfoWithAssetURL`, on the global
// queue) waits for the library the same way, and for the service's metadata
// at most as long; its completion comes on the main thread, never after a
// cancel.
//
// `cachedImageForAsset` looks up without loading anything: the asset key in
// the memory store only; then, with a file id, the file key in memory and on
// disk (blocking on the disk read).
//
// Threads: `downloadAssetURL`, `queryCacheForAsset`, `fetchExifInfo...` and
// a handle's `cancel` on the main thread; `acquireALAssetWithURL` off the
// main thread (it blocks); the rest from any thread. The missing-asset set
// is behind one lock.
// Ownership: the manager's state (library, IO queue, missing set, storage
// client) is shared with its running loads, so a load never reaches a
// manager that is gone. The image cache is the shared one of the moment
// (looked up at each call). The storage client is the process's download
// client (`HttpTesselClient::sharedDownloadClient`), taken on first use, or
// the one `setTesselClient` gave.
// Failure: through the delivered error; nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/core/callback.h"
#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/image/image.h"
#include "platform/photos/asset_library.h"
#include "platform/ui/image_cache.h"
#include "transfer/Tessel/HttpTesselClient.h"

class PXExifInfo;

inline constexpr const char* kCVCAErrorDomain = "kCAErrorDomain";
inline constexpr std::int64_t kCVCAErrorCodeAssetMissing = 3909;
inline constexpr const char* kCAAssetIOQueueLabel = "CAAssetCacheManager.assetIOQueue";

// What a load answers: the image (or none), the error (or none), the kind
// of cache hit and the asset URL when the image was made from the asset.
using CAAssetLoadDone = platform::OnceCallback<void(platform::ImagePtr image, platform::OptionalError error,
                                                    platform::ImageCacheType cacheType,
                                                    std::optional<std::string> assetURL)>;
using CAExifDone = platform::OnceCallback<void(std::shared_ptr<PXExifInfo> info, platform::OptionalError error)>;

// A running load: cancelling it marks it, cancels its cache query and runs
// its cancel action; every later step looks at the mark and stops.
class CAAssetLoadOperation {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }

  // For the manager: the query of the moment, and the action a cancel runs
  // (false, and nothing kept, when the handle is cancelled already).
  void setCacheQuery(std::shared_ptr<platform::ImageCacheQuery> query);
  bool setCancelAction(std::function<void()> action);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::shared_ptr<platform::ImageCacheQuery> query_;
  std::function<void()> cancelAction_;
};

// The mark of an EXIF fetch.
class CAExifOperation {
 public:
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

class CAAssetCacheManager {
 public:
  virtual ~CAAssetCacheManager();

  // The key of an image: "%@:%d" of the id and the size code.
  static std::string cache_key_with_id_size(const std::string& id, int size);
  // The zoom of the table above.
  static std::string _zoomParamsForAssetSize(int size, const std::optional<std::string>& source);
  // The image the size code makes of an asset (the table above).
  static platform::ImagePtr imageForAsset(const platform::ALAsset& asset, int size);

  std::shared_ptr<platform::ImageCache> imageCache() const { return platform::ImageCache::sharedImageCache(); }
  std::shared_ptr<platform::ALAssetsLibrary> localAssetsLibrary() const;
  platform::DispatchQueuePtr ioQueue() const;
  HttpTesselClient::Ptr tesselClient() const;
  // Tests point the manager at a client of their own (none: the shared one).
  void setTesselClient(HttpTesselClient::Ptr client);
  // The asset URLs found missing (a copy).
  std::set<std::string> missingAssetSet() const;

  std::shared_ptr<CAAssetLoadOperation> downloadAssetURL(const std::optional<std::string>& assetURL,
                                                         const std::optional<std::string>& fileID,
                                                         const std::optional<std::string>& source, int size,
                                                         CAAssetLoadDone done);
  platform::ImagePtr cachedImageForAsset(const std::optional<std::string>& assetURL,
                                         const std::optional<std::string>& fileID, int size) const;
  std::shared_ptr<platform::ImageCacheQuery> queryCacheForAsset(
      const std::optional<std::string>& assetURL, const std::optional<std::string>& fileID,
      const std::optional<std::string>& source, int size,
      platform::OnceCallback<void(platform::ImagePtr, platform::ImageCacheType)> done);
  // The service step of a load (a file id is required).
  void _downloadOperation(const std::shared_ptr<CAAssetLoadOperation>& operation, const std::string& fileID,
                          const std::optional<std::string>& source, int size, CAAssetLoadDone done);
  // Blocks (never on the library's queue; see above).
  std::shared_ptr<platform::FolderAsset> acquireALAssetWithURL(const std::optional<std::string>& assetURL,
                                                               platform::OptionalError* error = nullptr);
  std::shared_ptr<CAExifOperation> fetchExifInfoWithAssetURL(const std::optional<std::string>& assetURL,
                                                             const std::optional<std::string>& fileID,
                                                             CAExifDone done);

 protected:
  CAAssetCacheManager();

 private:
  class Core;
  std::shared_ptr<Core> core_;
};
