/*
 * Brings the service's moments into the user database, either from a fresh list or from the slices
 * of an earlier run kept in the resume file. `execute` wraps `_execute` in an optional loop that
 * waits for the network and retries. `_execute` takes the resumable slices when there are any;
 * otherwise it asks for the list since `lastModifyStamp`, destroys the deleted moments at once and
 * slices the rest. Each unsaved slice gets its photo details and is merged in one transaction,
 * then is marked saved, and the whole slice list is archived again. `changed_` gathers across the
 * delete and merge steps whether the finished run reports a reload, and the two whole-second
 * stamps are written only on paths that end without error.
 */
#include "album/model/Sync/QMMomentFetchRunner.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/url_error.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/text/format.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "session/QMSessionService.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

// Answers 0 while QMDBManager has no shared instance, so both stamps read as 0 without an open
// database.
double metaSeconds(const char* key) {
  auto db = QMDBManager::sharedInstance();
  return db ? static_cast<double>(db->metaIntValueForKey(key)) : 0;
}

void setMetaSeconds(const char* key, double seconds) {
  // The stamp is rounded down to whole seconds before it is stored, e.g. 1999.7 is stored as 1999;
  // nothing is written while no database is open.
  if (auto db = QMDBManager::sharedInstance())
    db->setMetaValue(platform::Value(static_cast<long long>(std::floor(seconds))), key);
}

// The pictures of a value object's photo rows.
std::vector<std::shared_ptr<QMPicture>> buildPictures(const PXMomentVO& vo) {
  std::vector<std::shared_ptr<QMPicture>> pictures;
  // Null rows, and rows whose buildPicture answers null, are dropped, so the result can be shorter
  // than pictureVOArray; an empty result is what makes a moment be skipped.
  for (const auto& row : vo.pictureVOArray)
    if (auto picture = row ? row->buildPicture() : nullptr) pictures.push_back(std::move(picture));
  return pictures;
}

// Saves the stored pictures whose values the service changed (new ones are
// saved when they are added to their moment).
void saveChangedPictures(const std::vector<std::shared_ptr<QMPicture>>& pictures) {
  // A stored picture with no pending field changes causes no write.
  for (const auto& picture : pictures)
    if (picture->isSaved() && !picture->unsavedFieldNames().empty()) picture->save();
}

std::vector<std::shared_ptr<PXBasePhoto>> asPhotos(const std::vector<std::shared_ptr<QMPicture>>& pictures) {
  // Converts each pointer to the base photo type that `addPhotos` takes; the pictures are shared
  // through the pointers, not copied.
  return {pictures.begin(), pictures.end()};
}

// Whether merging the value object into its stored moment would change
// nothing: the moment's values, each picture's record and the moment's photo
// set are what the service sent, and no camera-roll photo of the same fast
// hash is still in a moment.
bool isUnchanged(const PXMomentVO& vo, const PXMoment& moment, const std::vector<std::shared_ptr<QMPicture>>& pictures) {
  // The values `setAttributeToMoment` writes.
  if (vo.venueID != moment.venueId || vo.collageType != moment.collageType || vo.startAt != moment.startAt ||
      moment.dateString != std::optional<std::string>(dayStringOfTime(vo.startAt)))
    return false;
  // The photo ids now linked to the stored moment; they are compared as a set with the sent ids,
  // so order and repeats don't matter.
  std::set<std::string> members;
  for (const auto& membership : PXMomentMembership::instancesWhere("momentID = ?", {moment.id}))
    members.insert(membership->photoID);
  std::set<std::string> sent;
  for (const auto& picture : pictures) {
    // A picture that is not stored yet, or has unsaved values, means the merge would write it.
    if (!picture->isSaved() || !picture->unsavedFieldNames().empty()) return false;
    sent.insert(picture->photoID);
    if (picture->fastHash) {
      // A camera-roll photo with the same fast hash that still has a membership would be taken out
      // of its moment by the merge, so it counts as a change.
      auto local = PXLocalPhoto::firstInstanceWhere("fastHash = ? ", {*picture->fastHash});
      if (local && PXMomentMembership::findByPrimaryKey(local->photoID)) return false;
    }
  }
  // E.g. stored members {a, b} and sent {a, b} leave the moment alone; sent {a, b, c} or only {a}
  // force a merge.
  return members == sent;
}

// The pictures of the value object; none (logged) for a moment without any,
// which the merges skip.
std::vector<std::shared_ptr<QMPicture>> picturesToMerge(const PXMomentVO& vo) {
  auto pictures = buildPictures(vo);
  // The remote id is logged as an empty string when the moment has none.
  if (pictures.empty())
    platform::logError(kLog,
                       platform::stringWithFormat("Error: photo in moment is empty: %@", vo.remoteID.value_or("")));
  return pictures;
}

// A new moment of the value object holding the pictures.
void addNewMoment(const PXMomentVO& vo, const std::vector<std::shared_ptr<QMPicture>>& pictures) {
  auto moment = vo.buildMoment();
  // Photos are attached only when the moment itself was saved; if the save fails, its pictures get
  // no moment.
  if (moment->save()) moment->addPhotos(asPhotos(pictures));
}

}  // namespace

// ---------------------------------------------------------------- running

bool QMMomentFetchRunner::signedIn() const {
  // An injected check replaces the session service's answer entirely.
  if (signedInCheck) return signedInCheck();
  const QMSessionService* session = QMSessionService::sharedService();
  return session && session->isUserLogin();
}

void QMMomentFetchRunner::execute() {
  // With auto-retry off there is one attempt and no wait for the network.
  if (shouldAutoRetry == 0) {
    _execute();
    return;
  }
  // At most retryLimit + 1 attempts: with retryLimit 2, attempts 0, 1 and 2 run.
  for (std::int64_t attempt = 0; attempt <= retryLimit; ++attempt) {
    // Apart from the network coming back, only cancellation or sign-out ends this wait; it has no
    // timeout.
    while (!CommonUtil::isConnected()) {
      if (cancelled()) {
        _completeWithSuccess(false, platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled));
        return;
      }
      if (!signedIn()) {
        _completeWithSuccess(false,
                             platform::Error(platform::kURLErrorDomain, platform::kURLErrorNotConnectedToInternet));
        return;
      }
      platform::sleepFor(static_cast<double>(waitConnectionInterval));
    }
    // A failed attempt has already completed the runner with its error, so the delegate hears one
    // completion per attempt.
    if (_execute()) return;
    // After the last attempt, or once nobody is signed in, the loop ends without sleeping.
    if (!signedIn() || attempt == retryLimit) return;
    platform::sleepFor(static_cast<double>(retryInterval));
  }
}

bool QMMomentFetchRunner::_execute() {
  // Cleared for each attempt; the delete and merge steps set it.
  changed_ = false;
  // When a resume file under the lifetime gives slices, no list call is made.
  SliceArray slices = unarchveUnfinishedMoments();
  std::optional<double> deletedMax;
  if (slices.empty()) {
    // Read before the list call, so this stamp is never later than the moment the list was asked
    // for.
    const double now = std::floor(platform::Clock::now());
    platform::OptionalError error;
    auto fetched = _fetchAndProcessMomentSliceArray(lastModifyStamp(), &deletedMax, &error);
    if (fetched) slices = std::move(*fetched);
    if (slices.empty()) {
      // On an error-free empty answer, lastFetchAt takes the device time, while the modify stamp
      // moves only by the deleted moments' service times.
      if (!error) {
        setLastFetchAt(now);
        if (deletedMax) setLastModifyStamp(std::max(lastModifyStamp(), *deletedMax));
      }
      _completeWithSuccess(!error, changed_, error);
      return !error;
    }
    // A fresh list counts as the first 20%; a resumed run starts its steps from whatever
    // progress() answers.
    setProgress(0.2f);
  }

  const float start = progress();
  // E.g. start 0.2 and 4 slices give 0.4, 0.6, 0.8 and 1.0.
  const auto count = static_cast<float>(slices.size());
  // Read once, before any merge, so the slices merged in this run do not switch the later ones to
  // the general merge.
  const bool momentEmpty = PXMoment::checkIsEmpty();
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const auto& slice = slices[i];
    if (!slice->alreadySaved) {
      platform::OptionalError error;
      if (!_fetchMomentsDetailAndMerge(*slice, momentEmpty, &error)) {
        // A merge failure that brings no error is reported as code 0 of kQMPicHttpErrorDomain.
        _completeWithSuccess(false, error.value_or(platform::Error(kQMPicHttpErrorDomain, 0)));
        return false;
      }
      // The slice is marked before the file is rewritten, so a later resume skips it; a failed
      // write is only logged and the run goes on.
      slice->alreadySaved = true;
      _saveUnfinishedMoments(slices);
    }
    // An equal step per slice, saved or skipped (worked out from the start,
    // so that the last step reaches 1 exactly).
    setProgress(start + (1.0f - start) * static_cast<float>(i + 1) / count);
  }

  double latest = 0;
  // Covers every slice, including those merged by an earlier run and only resumed now.
  for (const auto& slice : slices) latest = std::max(latest, slice->maxModifyAt());
  setLastFetchAt(latest);
  // The modify stamp never moves back: e.g. stored 500, slices up to 400 and deletions up to 450
  // keep it at 500.
  setLastModifyStamp(std::max({lastModifyStamp(), latest, deletedMax.value_or(0)}));
  // The file is removed only after both stamps are written, so a run stopped earlier still finds
  // it.
  removeUnfinishedSyncFile();
  _completeWithSuccess(true, changed_, std::nullopt);
  return true;
}

// ---------------------------------------------------------------- stamps

double QMMomentFetchRunner::lastFetchAt() { return metaSeconds(kMomentLastSyncedAtKey); }
void QMMomentFetchRunner::setLastFetchAt(double seconds) { setMetaSeconds(kMomentLastSyncedAtKey, seconds); }
double QMMomentFetchRunner::lastModifyStamp() { return metaSeconds(kMomentLastModifyAtKey); }
void QMMomentFetchRunner::setLastModifyStamp(double seconds) { setMetaSeconds(kMomentLastModifyAtKey, seconds); }

// ---------------------------------------------------------------- resume file

std::optional<std::string> QMMomentFetchRunner::unfinishSyncFilePath() {
  auto db = QMDBManager::sharedInstance();
  if (!db) return std::nullopt;
  // When no user data folder can be had, there is no path and resuming is off.
  auto folder = db->ensuredUserDataFolder();
  if (!folder) return std::nullopt;
  return *folder + "/" + kMomentSyncResumeFileName;
}

bool QMMomentFetchRunner::haveUnfinishedSyncFile() {
  const auto path = unfinishSyncFilePath();
  if (!path) return false;
  const auto info = platform::fileSystem().info(*path);
  // A directory at the path, or a file without a creation date, counts as no file.
  if (!info || info->isDirectory || !info->creationDate) return false;
  // Age is counted from the creation date: e.g. 600 s old is used, 7200 s old is ignored, though
  // it is not removed here.
  return platform::Clock::now() - info->creationDate->seconds < kMomentSyncResumeLifetime;
}

bool QMMomentFetchRunner::_saveUnfinishedMoments(const SliceArray& slices) {
  const auto path = unfinishSyncFilePath();
  if (!path) return false;
  platform::List list;
  // Null slices are left out of the archive.
  for (const auto& slice : slices)
    if (slice) list.push_back(slice->archived());
  platform::OptionalError error;
  // The whole list, saved and unsaved slices alike, is written each time, so the file holds the
  // run's full slice list.
  if (!platform::KeyedArchiver::archiveRootObject(platform::Value(std::move(list)), *path, &error)) {
    platform::logWarning(kLog, "the moment fetch's resume file was not written: " +
                                   (error ? error->localizedDescription() : std::string("unknown")));
    return false;
  }
  return true;
}

QMMomentFetchRunner::SliceArray QMMomentFetchRunner::unarchveUnfinishedMoments() {
  SliceArray slices;
  if (!haveUnfinishedSyncFile()) return slices;
  // Entries that PXMomentSlice::unarchived rejects are dropped; a root that is not a list gives no
  // slices, so the run asks for the list again.
  auto root = platform::KeyedUnarchiver::unarchiveObjectWithFile(*unfinishSyncFilePath());
  if (!root || !root->isList()) return slices;
  for (const auto& item : root->list())
    if (auto slice = PXMomentSlice::unarchived(item)) slices.push_back(std::move(slice));
  return slices;
}

void QMMomentFetchRunner::removeUnfinishedSyncFile() {
  if (const auto path = unfinishSyncFilePath(); path && platform::fileSystem().exists(*path))
    platform::removeItem(*path);
}

// ---------------------------------------------------------------- slicing

std::vector<QMMomentFetchRunner::VOArray> QMMomentFetchRunner::_splitMomentsArray(const VOArray& moments,
                                                                                  std::int32_t perSlice,
                                                                                  std::int32_t firstSliceSize) {
  std::vector<VOArray> parts;
  VOArray part;
  std::uint64_t sum = 0;
  for (const auto& vo : moments) {
    part.push_back(vo);
    // Each moment weighs at least 5, and a null entry weighs 5.
    sum += std::max<std::uint64_t>(vo ? vo->photosCount : 0, 5);
    // E.g. first threshold 10, then 20, with ten moments of weight 5: the first part closes after
    // 2 moments, the next two after 4 each.
    const std::int64_t threshold = parts.empty() ? firstSliceSize : perSlice;
    // The moment that reaches the threshold stays in the part it closes, so a part can exceed the
    // threshold: one moment of 1000 photos is a part alone.
    if (static_cast<std::int64_t>(sum) >= threshold) {
      parts.push_back(std::move(part));
      part.clear();
      sum = 0;
    }
  }
  // The rest, below the threshold, becomes the last part; empty input gives no parts.
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// ---------------------------------------------------------------- fetching

std::optional<QMMomentFetchRunner::SliceArray> QMMomentFetchRunner::_fetchAndProcessMomentSliceArray(
    double timeStamp, std::optional<double>* deletedMaxTimestamp, platform::OptionalError* error) {
  platform::OptionalError listError;
  auto fetched = QMPictureClient::sharedClient()->performFetchMomentVOArrayWithTimeStamp(timeStamp, &listError);
  if (!fetched) {
    // A failed list with no error becomes code 0 of kQMPicHttpErrorDomain; nothing has been
    // destroyed at that point.
    if (error) *error = listError.value_or(platform::Error(kQMPicHttpErrorDomain, 0));
    return std::nullopt;
  }
  SliceArray slices;
  // An empty answer is a success with no slices and leaves deletedMaxTimestamp untouched.
  if (fetched->empty()) return slices;

  VOArray deleted, changed;
  // Splits by the deleted flag and keeps the service order within each group.
  for (auto& vo : *fetched) (vo->isDeleted ? deleted : changed).push_back(vo);
  if (!deleted.empty()) {
    // Deleted moments are destroyed before any slice is merged; their latest time is reported even
    // when none of them was stored.
    if (_deleteMomentArray(deleted) > 0) changed_ = true;
    double latest = deleted.front()->modifyAt;
    for (const auto& vo : deleted) latest = std::max(latest, vo->modifyAt);
    if (deletedMaxTimestamp) *deletedMaxTimestamp = latest;
  }
  // Oldest change first, with the service order kept for equal times, so the slices run from older
  // to newer changes.
  std::stable_sort(changed.begin(), changed.end(),
                   [](const auto& a, const auto& b) { return a->modifyAt < b->modifyAt; });
  // Both thresholds are 400, so e.g. moments of 10 photos each go forty to a slice.
  for (auto& part : _splitMomentsArray(changed, kMomentSliceWeight, kMomentFirstSliceWeight))
    slices.push_back(PXMomentSlice::sliceWithMoments(std::move(part)));
  return slices;
}

bool QMMomentFetchRunner::_fetchMomentsDetailAndMerge(PXMomentSlice& slice, bool momentEmpty,
                                                      platform::OptionalError* error) {
  // The stored moment of each remote id is looked up before the detail call; a moment without a
  // remote id gets none and is merged as new.
  for (const auto& vo : slice.moments)
    vo->dbMoment = vo->remoteID ? PXMoment::firstInstanceWhere("remoteID = ? ", {*vo->remoteID}) : nullptr;
  // The merge below reads pictureVOArray from these same value objects.
  auto response = QMPictureClient::sharedClient()->fetchMomentsDetailIntoValueObjects(slice.moments);
  if (!response || !response->isSuccessed()) {
    // A null response is reported as code 0 of kQMPicHttpErrorDomain.
    if (error) *error = response ? response->error() : platform::Error(kQMPicHttpErrorDomain, 0);
    return false;
  }
  const bool changed = momentEmpty ? _firstSyncWithVOArray(slice.moments) : _syncWithVOArray(slice.moments);
  if (changed) changed_ = true;
  return true;
}

// ---------------------------------------------------------------- merging

bool QMMomentFetchRunner::_firstSyncWithVOArray(const VOArray& moments) {
  bool changed = false;
  // One transaction for the whole slice; there is no lookup of stored moments or memberships here,
  // only new ones are added.
  PXMoment::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& vo : moments) {
      auto pictures = picturesToMerge(*vo);
      if (pictures.empty()) continue;
      saveChangedPictures(pictures);
      addNewMoment(*vo, pictures);
      changed = true;
    }
  });
  return changed;
}

bool QMMomentFetchRunner::_syncWithVOArray(const VOArray& moments) {
  bool changed = false;
  PXMoment::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& vo : moments) {
      auto pictures = picturesToMerge(*vo);
      if (pictures.empty()) continue;  // only this moment is left out; the ones after it are merged
      // A looked-up moment that is no longer stored is treated as missing, so a new moment is
      // built.
      auto moment = vo->dbMoment && vo->dbMoment->isSaved() ? vo->dbMoment : nullptr;
      // Skipped before any write, so a moment the service sends again unchanged leaves `changed`
      // false.
      if (moment && isUnchanged(*vo, *moment, pictures)) continue;
      changed = true;
      saveChangedPictures(pictures);
      // Each picture first leaves any moment it is in, both as the camera-roll photo of its fast
      // hash and under its own id, since a photo id has one membership.
      for (const auto& picture : pictures) {
        if (picture->fastHash) {
          if (auto local = PXLocalPhoto::firstInstanceWhere("fastHash = ? ", {*picture->fastHash}))
            if (auto membership = PXMomentMembership::findByPrimaryKey(local->photoID)) membership->deleteRecord();
        }
        if (auto membership = PXMomentMembership::findByPrimaryKey(picture->photoID)) membership->deleteRecord();
      }
      if (moment) {
        // Clearing the remaining members makes the photo set equal to the sent pictures, e.g. a
        // photo the service dropped leaves the moment.
        for (const auto& membership : PXMomentMembership::instancesWhere("momentID = ?", {moment->id}))
          membership->deleteRecord();
        // The stored moment keeps its local id and only takes the sent values.
        vo->setAttributeToMoment(*moment);
        moment->addPhotos(asPhotos(pictures));
      } else {
        addNewMoment(*vo, pictures);
      }
    }
    // Runs once per slice, after all its moments: any moment left without a membership, such as a
    // local day moment emptied above, is deleted and counts as a change.
    const platform::List orphans =
        PXMoment::selectValues("id", "id not in( select distinct(momentID) from PXMomentMembership)");
    for (const auto& orphan : PXMoment::instancesWhereColumn("id", orphans)) {
      orphan->deleteRecord();
      changed = true;
    }
  });
  return changed;
}

std::size_t QMMomentFetchRunner::_deleteMomentArray(const VOArray& moments) {
  platform::List remoteIDs;
  for (const auto& vo : moments) remoteIDs.push_back(vo->remoteID ? platform::Value(*vo->remoteID) : platform::Value());
  // Only stored moments are destroyed; remote ids not stored here are ignored, so a deletion sent
  // again answers 0.
  auto stored = PXMoment::instancesWhereColumn("remoteID", remoteIDs);
  if (stored.empty()) return 0;
  PXMoment::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& moment : stored) moment->destory();
  });
  return stored.size();
}
