// QMMomentFetchRunner: brings the photo service's day moments into the
// signed-in user's database. One run asks the service for the moments changed
// since the last fetch ("getMomentList"), destroys those it reports deleted,
// splits the others into slices, asks the photos of each slice
// ("getMomentPhotos") and merges them into the moment, membership and
// stored-photo records, one transaction per slice.
//
// Stamps (meta values of the user's database, whole seconds):
// - "momentLastSyncedAt" (`lastFetchAt`): after a run that merged slices, the
//   greatest modification time of their moments; after a run that found
//   nothing to merge, the device's time; 0 until a run finished. It tells
//   whether a fetch ever finished and how old the last one is.
// - "momentLastModifyAt" (`lastModifyStamp`): the greatest modification time
//   of the service's clock seen in a finished run, deleted moments included,
//   and never the device's time; the list is asked from it ("lastTime"). The
//   service answers the moments of that very second again, and merging a
//   moment twice changes nothing, so a change made in the same second as the
//   last one seen is not lost, whatever the device's clock says.
//
// Resume file: "moment_sync" in the user's data folder, a keyed archive whose
// root is the list of the run's slices (PXMomentSlice.h), rewritten after each
// merged slice. A run that starts while it is less than 3600 s old (its
// creation date, on the platform clock) merges the slices not yet saved
// instead of asking for the list; the file is removed when a run finishes.
//
// Slicing (`_splitMomentsArray`): each moment weighs max(photosCount, 5); a
// slice ends with the moment that brings its weight to the threshold or
// beyond (`firstSliceSize` for the first slice, `perSlice` after it); the
// fetch uses 400 and 400.
//
// Merging: into a database that held no moment when the run began, every
// slice of the run uses `_firstSyncWithVOArray` (new moments, their pictures
// and memberships); otherwise `_syncWithVOArray`: each picture leaves the
// moment of the camera-roll photo of its fast hash and its own, the stored
// moment of the remote id is refilled (or a new one made), and moments left
// without any membership are deleted. In both, a moment that came without
// pictures is logged "Error: photo in moment is empty: <remote id>" and
// skipped; the others are merged. A stored picture whose values the service
// changed is saved with them. A stored moment whose values, pictures and
// photo set are what the service sent is left as it is (the service sends
// the moments of the last second seen again).
//
// `dataShouldReload` of a finished run: the run destroyed a stored moment or
// its merges changed a record.
//
// Retries (`execute` with `shouldAutoRetry`): up to `retryLimit` + 1 attempts.
// Before each, while the network is unreachable (`CommonUtil::isConnected`),
// the thread sleeps `waitConnectionInterval` seconds of the platform clock;
// that wait ends the run (failed, NSURLErrorDomain -999) when
// `cancellationCheck` answers true, and (failed, -1009) when nobody is signed
// in. After a failed attempt the loop ends when nobody is signed in, else it
// sleeps `retryInterval` seconds and tries again.
//
// Threads: `execute` runs synchronously on the calling thread, which must not
// be the main thread (the service calls block it while the main loop delivers
// their answers); the class operations from any thread. The checks are called
// on the running thread.
// Ownership: the caller owns the runner (QMRunerBase.h for the delegate).
// Failure: reported through the result: the list call's error (stamps and
// records unchanged), or a slice's error (the slices merged before it stay
// merged and marked in the resume file, the stamps unchanged).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/Models/PXMomentVO.h"
#include "album/model/Sync/PXMomentSlice.h"
#include "album/model/Sync/QMRunerBase.h"
#include "platform/core/error.h"

inline constexpr const char* kMomentLastSyncedAtKey = "momentLastSyncedAt";
inline constexpr const char* kMomentLastModifyAtKey = "momentLastModifyAt";
inline constexpr const char* kMomentSyncResumeFileName = "moment_sync";
// How long a resume file is taken up (seconds since its creation).
inline constexpr double kMomentSyncResumeLifetime = 3600;
inline constexpr std::int32_t kMomentSliceWeight = 400;
inline constexpr std::int32_t kMomentFirstSliceWeight = 400;

class QMMomentFetchRunner : public QMRunerBase {
 public:
  using VOArray = std::vector<std::shared_ptr<PXMomentVO>>;
  using SliceArray = std::vector<std::shared_ptr<PXMomentSlice>>;

  std::int64_t shouldAutoRetry = 0;
  std::int64_t retryLimit = 0;
  std::int64_t retryInterval = 0;          // seconds
  std::int64_t waitConnectionInterval = 0;  // seconds

  // Whether the owner cancelled the run; none: never.
  std::function<bool()> cancellationCheck;
  // Whether a user is signed in; none: the session service's answer (nobody
  // while there is no session service).
  std::function<bool()> signedInCheck;

  void execute() override;
  // One attempt; completes the runner and answers its success.
  bool _execute();

  static double lastFetchAt();
  static void setLastFetchAt(double seconds);
  static double lastModifyStamp();
  static void setLastModifyStamp(double seconds);

  // Nothing while no user's database is open.
  static std::optional<std::string> unfinishSyncFilePath();
  static bool haveUnfinishedSyncFile();
  static bool _saveUnfinishedMoments(const SliceArray& slices);
  // The resumable slices; empty when there is no valid file or it holds none.
  static SliceArray unarchveUnfinishedMoments();
  static void removeUnfinishedSyncFile();

  static std::vector<VOArray> _splitMomentsArray(const VOArray& moments, std::int32_t perSlice,
                                                 std::int32_t firstSliceSize);

  // The slices of the moments changed since the stamp, the deleted ones
  // destroyed first (their greatest modification time in `deletedMaxTimestamp`,
  // none when there were none). Nothing, with `error`, when the list failed.
  std::optional<SliceArray> _fetchAndProcessMomentSliceArray(double timeStamp,
                                                             std::optional<double>* deletedMaxTimestamp,
                                                             platform::OptionalError* error);
  bool _fetchMomentsDetailAndMerge(PXMomentSlice& slice, bool momentEmpty, platform::OptionalError* error);

  // Each answers whether it changed a record.
  virtual bool _firstSyncWithVOArray(const VOArray& moments);
  virtual bool _syncWithVOArray(const VOArray& moments);
  // Answers the number of stored moments destroyed.
  std::size_t _deleteMomentArray(const VOArray& moments);

 private:
  bool changed_ = false;  // the run changed a record

  bool cancelled() const { return cancellationCheck && cancellationCheck(); }
  bool signedIn() const;
};
