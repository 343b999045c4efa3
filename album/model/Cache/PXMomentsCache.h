// PXMomentsCache: the in-memory timeline. Every moment of the signed-in
// user's database that has at least one photo, as moment wrappers
// (PXMomentWrapper.h) newest first by start, each with its display photos
// (PXPhoto.h) newest first by time and each photo's `moment` set to its
// wrapper; plus the flat list of all those photos (`allPhotos`) and the month
// index (`monthlyStat`, "yyyyMM" in the device's zone → the month's moment
// with the latest start), both built on first read after each reload.
//
// Reloading (`tickReload`): the reloads not yet started are cancelled (a
// running one goes on); a new one goes on `reloadQueue` (width 1): `status`
// 1, the moments read on that queue's thread with one read each of the
// memberships, the camera-roll photos and the stored photos (their rows as
// saved, read straight into display photos without records), joined in
// memory (a stored photo wins over a camera-roll photo of the same id); then, on the
// main thread, the new wrappers take the place of the old ones; `status` 2.
// The completion, when given, is called on a background thread once the
// reload finished, or was cancelled before it ran. Waiting for the reload is
// refused on the main thread (the reload needs it): a failed check, and the
// reload is queued without waiting.
//
// Patching (main thread): `assetBeginUpload` marks the first photo of an
// asset URL as uploading, `assetUploaded` turns it into the stored photo in
// place, `photosDeleted` takes photos out (see there), `filterRemoteMoments`
// answers a new cache of the moments that have a remote id.
//
// `status` (0 never loaded, 1 loading, 2 loaded) may be read from any thread.
//
// Section facts (`sectionFacts`): compact arrays over `moments`, in its
// order, for a timeline of many moments that asks about all of them at once:
// each moment's photo count and id, and whether it starts a day (the first
// moment, a missing wrapper or its neighbour, or another day string,
// `PXMomentWrapper::dateString`, than the moment before), with the device
// zone they were worked out in. A reload makes them with the moments on its
// own thread; the patches that change the moments or their photos make them
// again, and so does the read that finds the device zone changed since
// they were made or their number not that of the moments (a change made
// through the `moments()` reference itself). A filtered cache takes them
// from its source's where those hold.
//
// Threads: `sharedMomentCache`, `releaseSharedInstance`, `status`,
// `tickReload` (waiting only off the main thread) and the class operations
// from any thread; everything else on the main thread, where the values are
// published.
// Ownership: the shared slot holds the shared cache; a reload holds the cache
// weakly (a cache released meanwhile publishes nothing); the cache owns its
// wrappers, which own their photos.
// Failure: a moment whose photos have no records is left out; patches that
// find no photo change nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Models/PXMomentWrapper.h"
#include "album/model/Models/PXPhoto.h"
#include "platform/core/operation_queue.h"
#include "platform/text/date_format.h"

using PXMomentWrapperArray = std::vector<std::shared_ptr<PXMomentWrapper>>;
using PXPhotoArray = std::vector<std::shared_ptr<PXPhoto>>;
using PXIndexSet = std::set<std::size_t>;

// The index of the photo in the array: the same object first, else the first
// photo for which `isEqualToPhoto` holds; else platform::kNotFound.
std::size_t PXIndexOfPhotoInPhotoArray(const std::shared_ptr<PXPhoto>& photo, const PXPhotoArray& photos);
// The index of the wrapper in the array: the same object first, else the
// first wrapper of the same moment id; else platform::kNotFound.
std::size_t PXIndexOfMomentInMomentArray(const std::shared_ptr<PXMomentWrapper>& moment,
                                         const PXMomentWrapperArray& moments);

class PXMomentsCache : public std::enable_shared_from_this<PXMomentsCache> {
 public:
  using Completion = std::function<void()>;

  // Per moment, in `moments` order (see the section facts above).
  struct SectionFacts {
    std::vector<std::int64_t> photoCounts;
    std::vector<std::int32_t> momentIDs;  // 0 for a missing wrapper
    std::vector<std::uint8_t> startsDay;  // 1: starts a day
    // Equal for moments of one day string (−1: a missing wrapper).
    std::vector<std::int32_t> dayKeys;
    std::optional<platform::TimeZone> zone;  // the device zone they were made in

    std::size_t size() const { return photoCounts.size(); }
    // Made for `moments` in the device zone (read before the day strings are).
    static SectionFacts of(const PXMomentWrapperArray& moments);
  };

  // The shared cache, made on first use.
  static std::shared_ptr<PXMomentsCache> sharedMomentCache();
  // A new, empty shared cache (status 0) in place of the old one.
  static void releaseSharedInstance();

  static std::shared_ptr<PXMomentsCache> create();
  PXMomentsCache();

  void tickReload(Completion completion, bool waitUntilFinished);

  // 0 never loaded, 1 loading, 2 loaded.
  std::int32_t status() const { return status_.load(); }
  bool isReloading = false;  // kept, never set
  const std::shared_ptr<platform::OperationQueue>& reloadQueue() const { return reloadQueue_; }

  // --- main thread ---
  PXMomentWrapperArray& moments() { return moments_; }
  PXPhotoArray allPhotos();
  const std::map<std::string, std::shared_ptr<PXMomentWrapper>>& monthlyStat();
  bool isEmpty() const { return moments_.empty(); }
  // The section facts, made again first when they no longer hold.
  const SectionFacts& sectionFacts();

  std::shared_ptr<PXMomentsCache> filterRemoteMoments() const;
  void assetUploaded(const std::string& assetURL, const std::shared_ptr<QMPicture>& remotePhoto);
  void assetBeginUpload(const std::string& assetURL);
  // Takes the photos out of the cache. For each one found in `allPhotos`,
  // its moment loses it; the moment's index (in `moments` as it was) goes to
  // `changed`, or, when the moment is left empty, to `deleted` only, and
  // those moments are removed.
  void photosDeleted(const PXPhotoArray& photos, PXIndexSet* changed, PXIndexSet* deleted);
  // The same for photo records, each taken as its cached photo
  // (`_findPXPhotoWithDBPhoto`); when none has one, nothing happens and the
  // out-values are left as they are.
  void photosDeleted(const std::vector<std::shared_ptr<PXBasePhoto>>& records, PXIndexSet* changed,
                     PXIndexSet* deleted);
  void removeMomentWhenPhotoEmpty(const std::shared_ptr<PXMomentWrapper>& moment);
  void reload() {}

  std::size_t _indexOfPhotoInAllPhotos(const std::shared_ptr<PXPhoto>& photo);
  static std::size_t _indexOfPhoto(const std::shared_ptr<PXPhoto>& photo, const PXMomentWrapper& moment);
  std::shared_ptr<PXPhoto> _findPXPhotoWithDBPhoto(const PXBasePhoto& record);

  // --- any thread but the main one in practice (they read the database) ---
  static PXMomentWrapperArray _loadAllMoments();
  static PXMomentWrapperArray _convertDBMomentsToMomentWrapers(const std::vector<std::shared_ptr<PXMoment>>& moments);

 private:
  void publish(PXMomentWrapperArray moments, SectionFacts facts);
  bool factsHold() const;
  PXPhotoArray& builtAllPhotos();

  std::atomic<std::int32_t> status_{0};
  std::shared_ptr<platform::OperationQueue> reloadQueue_;
  PXMomentWrapperArray moments_;
  std::optional<PXPhotoArray> allPhotos_;
  std::optional<std::map<std::string, std::shared_ptr<PXMomentWrapper>>> monthlyStat_;
  std::optional<SectionFacts> facts_;
};
