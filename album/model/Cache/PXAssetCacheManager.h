// PXAssetCacheManager: the process's photo asset cache, the asset image
// cache (CAAssetCacheManager.h) of display photos. It holds its registry and
// its missing-asset set:
// - `fastHashAssetURLDict`: fast hash → asset URL text of the camera-roll
//   photo records, so that a stored photo is shown from the device's own
//   copy. It is an immutable map replaced as a whole (rebuilt from every
//   camera-roll record at sign-in, extended with the scan's new photos); a
//   reader gets the map of one moment and never sees it change. Of two
//   records with one fast hash, the later one wins.
// - `missingAssetURLs`: asset URLs found missing since the set was last
//   emptied, kept on the serial queue "PXAssetCacheManager-operateQueue";
//   each report posts "LocalAssetPhotoMissing" {"assetURL"} on the reporting
//   thread. The upload engine's "QMUploadTaskDeletedNotification" reports
//   its "assetUrl" when present.
// - `cachedImageForPhoto`: the cached image of a display photo, looked up
//   with the photo's request values: the asset URL (`PXPhotoAssetURL`: its
//   `assetURL`, else the registry's URL of its fast hash) and the file id
//   (`PXPhotoFileID`: its storage id when not blank, else its gcid);
//   `PXPhotoSource` is "plimbo" for a photo known by its gcid only.
// - `downloadPhoto` and `fetchExifInfoWithPhoto`: a load and an EXIF fetch
//   of the asset image cache with the photo's request values.
//
// Threads: any. Ownership: `sharedInstance` lives for the process.
// Failure: with no database open the rebuild makes an empty registry;
// records without a fast hash or an id are left out.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "album/model/Cache/CAAssetCacheManager.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"

class PXLocalPhoto;
class PXPhoto;

inline constexpr const char* LocalAssetPhotoMissingNotification = "LocalAssetPhotoMissing";

class PXAssetCacheManager : public CAAssetCacheManager {
 public:
  using AssetURLDict = std::map<std::string, std::string>;

  static PXAssetCacheManager& sharedInstance();
  PXAssetCacheManager(const PXAssetCacheManager&) = delete;
  PXAssetCacheManager& operator=(const PXAssetCacheManager&) = delete;

  // The registry as it is now (never null).
  std::shared_ptr<const AssetURLDict> fastHashAssetURLDict() const { return registry_.get(); }
  // The asset URL text of a fast hash, or nothing.
  std::optional<std::string> assetURLForFastHash(const std::string& fastHash) const;

  void reloadFastHashAssetURLsFromDB();
  // Adds the records (rebuild false) or makes the registry of exactly these
  // records (rebuild true).
  void acceptHashKeyedPhoto(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos, bool rebuild);

  // `acceptHashKeyedPhoto(photos, false)` in two steps, for a caller that
  // makes the larger registry ahead, while it does other work, and puts it in
  // place later: `prepareAddition` (any thread; the records must not change
  // until it returns) copies the registry of now and adds the records to the
  // copy, changing nothing; `installAddition` puts the copy in place when the
  // registry was not replaced since, else adds the same records to the
  // registry of that moment. Either way the result is the one-step call's.
  struct Addition {
    std::shared_ptr<const AssetURLDict> base;  // the registry the copy was made from
    std::shared_ptr<const AssetURLDict> made;
  };
  Addition prepareAddition(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) const;
  void installAddition(Addition addition, const std::vector<std::shared_ptr<PXLocalPhoto>>& photos);

  platform::ImagePtr cachedImageForPhoto(const PXPhoto& photo, int size) const;
  // Main thread (as the asset image cache's loads).
  std::shared_ptr<CAAssetLoadOperation> downloadPhoto(const PXPhoto& photo, int size, CAAssetLoadDone done);
  std::shared_ptr<CAExifOperation> fetchExifInfoWithPhoto(const PXPhoto& photo, CAExifDone done);

  void reportAssetURLMissing(const std::string& assetURL);
  // The URLs reported since the last call; the set starts empty again.
  std::set<std::string> emptyMissingAssetURLsAndReturn();

 private:
  PXAssetCacheManager();

  platform::Guarded<std::shared_ptr<const AssetURLDict>> registry_;
  std::shared_ptr<platform::DispatchQueue> operateQueue_;
  std::set<std::string> missingAssetURLs_;  // operate queue only
  platform::Observation deletedTaskObservation_;
};

// The request values of a display photo.
std::optional<std::string> PXPhotoAssetURL(const PXPhoto& photo);
std::optional<std::string> PXPhotoFileID(const PXPhoto& photo);
std::optional<std::string> PXPhotoSource(const PXPhoto& photo);
