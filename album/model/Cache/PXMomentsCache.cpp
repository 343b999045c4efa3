/*
 * Builds and serves the in-memory timeline. tickReload runs one load at a time on a width-1 queue:
 * it reads moments newest start first, joins memberships with camera-roll and stored photo rows in
 * memory, and then publishes the wrappers and their section facts on the main thread. On the main
 * thread, allPhotos and monthlyStat are built lazily from moments_, and publish clears both so the
 * next read rebuilds them. The patches change wrappers in place and reset whichever derived values
 * they invalidate. The shared instance sits in a guarded slot that sharedMomentCache fills on
 * demand and releaseSharedInstance swaps for an empty cache.
 */
#include "album/model/Cache/PXMomentsCache.h"

#include <algorithm>
#include <unordered_map>

#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/text/date_format.h"
#include "platform/text/utf16.h"

namespace {

// Allocated with new and never deleted, so the slot is never destroyed at static teardown; Guarded
// serialises every access to the pointer across threads.
platform::Guarded<std::shared_ptr<PXMomentsCache>>& sharedSlot() {
  static auto* slot = new platform::Guarded<std::shared_ptr<PXMomentsCache>>();
  return *slot;
}

// Built once on first call and used for the month keys of monthlyStat, so a start on 20 March 2014
// becomes the key "201403".
const platform::DateFormatter& monthFormatter() {
  static const platform::DateFormatter formatter("yyyyMM");
  return formatter;
}

}  // namespace

// The identity pass runs first, so the exact object wins over an earlier equal photo. The value
// pass skips null elements. A null photo answers kNotFound without scanning.
std::size_t PXIndexOfPhotoInPhotoArray(const std::shared_ptr<PXPhoto>& photo, const PXPhotoArray& photos) {
  if (!photo) return platform::kNotFound;
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (photos[i] == photo) return i;
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (photos[i] && photos[i]->isEqualToPhoto(*photo)) return i;
  return platform::kNotFound;
}

// The second pass compares moment ids, so a separately built wrapper of the same moment still
// finds the one stored in the array.
std::size_t PXIndexOfMomentInMomentArray(const std::shared_ptr<PXMomentWrapper>& moment,
                                         const PXMomentWrapperArray& moments) {
  if (!moment) return platform::kNotFound;
  for (std::size_t i = 0; i < moments.size(); ++i)
    if (moments[i] == moment) return i;
  for (std::size_t i = 0; i < moments.size(); ++i)
    if (moments[i] && moments[i]->ID() == moment->ID()) return i;
  return platform::kNotFound;
}

// ---------------------------------------------------------------- the shared cache

std::shared_ptr<PXMomentsCache> PXMomentsCache::sharedMomentCache() {
  // The lock is held across both the check and the create, so two first callers on different
  // threads get the same cache.
  auto slot = sharedSlot().lock();
  if (!*slot) *slot = create();
  return *slot;
}

void PXMomentsCache::releaseSharedInstance() {
  // The fresh cache is created in the lambda capture, outside the lock, and only the swap happens
  // under it; the old cache comes back as the result.
  auto old = sharedSlot().with([fresh = create()](std::shared_ptr<PXMomentsCache>& cache) mutable {
    std::swap(cache, fresh);
    return fresh;
  });
  // This stops the old cache's reloads that have not yet started. A running reload holds the cache
  // only weakly, so it publishes only if another owner still keeps the old cache alive.
  if (old) old->reloadQueue_->cancelAllOperations();
}

std::shared_ptr<PXMomentsCache> PXMomentsCache::create() { return std::make_shared<PXMomentsCache>(); }

// Width 1 means reloads never overlap, so their publishes reach the main thread in queue order.
PXMomentsCache::PXMomentsCache() : reloadQueue_(platform::OperationQueue::create("PXMomentsCache.reloadQueue", 1)) {}

// ---------------------------------------------------------------- reloading

void PXMomentsCache::tickReload(Completion completion, bool waitUntilFinished) {
  // Waiting here on the main thread would block the very thread the operation syncs its publish
  // onto. The check fails, and the call goes on without waiting.
  if (waitUntilFinished && platform::isMainThread()) {
    platform::assertNotOnMain();
    waitUntilFinished = false;
  }
  // This drops only reloads not yet started; a running load continues and still publishes. The
  // completions of cancelled reloads still fire, as the two-quick-reloads test shows.
  reloadQueue_->cancelAllOperations();
  // Captured weakly, so an operation that outlives a released cache returns without loading or
  // publishing.
  std::weak_ptr<PXMomentsCache> weak = weak_from_this();
  auto operation = platform::BlockOperation::create([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Loading and building the facts stay on the queue's thread. Only publish goes to the main
    // loop, and because sync returns after it, status 2 is set only once the moments are visible.
    self->status_.store(1);
    PXMomentWrapperArray loaded = _loadAllMoments();
    SectionFacts facts = SectionFacts::of(loaded);
    platform::MainLoop::shared().sync([&] { self->publish(std::move(loaded), std::move(facts)); });
    self->status_.store(2);
  });
  if (completion) {
    // The caller's completion is sent to the global background queue instead of running on the
    // operation's completion thread.
    operation->setCompletionBlock(
        [completion = std::move(completion)] { platform::DispatchQueue::global().async(completion); });
  }
  reloadQueue_->addOperation(operation);
  // This is reached only off the main thread. By the time it returns, the publish has already run
  // through the sync call inside the operation.
  if (waitUntilFinished) operation->waitUntilFinished();
}

// Moments and facts are replaced together. The lazily built photo list and month index are dropped
// because they refer to the old wrappers.
void PXMomentsCache::publish(PXMomentWrapperArray moments, SectionFacts facts) {
  moments_ = std::move(moments);
  facts_ = std::move(facts);
  allPhotos_.reset();
  monthlyStat_.reset();
}

// ---------------------------------------------------------------- section facts

PXMomentsCache::SectionFacts PXMomentsCache::SectionFacts::of(const PXMomentWrapperArray& moments) {
  SectionFacts facts;
  // The zone first: should it change while the days are worked out, the
  // facts are found stale at their next read and made again.
  facts.zone = platform::TimeZone::device();
  // Every array gets one slot per moment, so size(), which is photoCounts' length, equals
  // moments.size(); factsHold relies on that.
  const std::size_t n = moments.size();
  facts.photoCounts.resize(n);
  facts.momentIDs.resize(n);
  facts.startsDay.resize(n);
  facts.dayKeys.resize(n);
  // Day strings map to dense keys in first-seen order. For day strings D1, D1, D2 the keys are 0,
  // 0, 1 and startsDay is 1, 0, 1.
  std::unordered_map<std::string, std::int32_t> days;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& moment = moments[i];
    // A null wrapper gets key −1 and always starts a day. The moment after it also starts one,
    // because a negative previous key forces 1.
    if (!moment) {
      facts.photoCounts[i] = 0;
      facts.momentIDs[i] = 0;
      facts.dayKeys[i] = -1;
      facts.startsDay[i] = 1;
      continue;
    }
    facts.photoCounts[i] = static_cast<std::int64_t>(moment->photoCollection.size());
    facts.momentIDs[i] = moment->ID();
    // days.size() is evaluated before emplace runs, so it gives the next free number. emplace
    // keeps an existing entry, so a day string seen again, even after other days, reuses its first
    // key.
    const auto day = days.emplace(moment->dateString(), static_cast<std::int32_t>(days.size())).first;
    facts.dayKeys[i] = day->second;
    facts.startsDay[i] = i == 0 || facts.dayKeys[i - 1] < 0 || facts.dayKeys[i - 1] != day->second ? 1 : 0;
  }
  return facts;
}

// The facts hold only if they exist, match moments_ in length, and were made in the current device
// zone. A change through moments() that alters the count is caught by the length test.
bool PXMomentsCache::factsHold() const {
  return facts_ && facts_->size() == moments_.size() && facts_->zone == platform::TimeZone::device();
}

// When stale, the facts are rebuilt here from the current moments. The returned reference is valid
// until the next rebuild, reset or publish.
const PXMomentsCache::SectionFacts& PXMomentsCache::sectionFacts() {
  platform::assertOnMain();
  if (!factsHold()) facts_ = SectionFacts::of(moments_);
  return *facts_;
}

PXMomentWrapperArray PXMomentsCache::_loadAllMoments() {
  // The order clause gives newest start first, and the conversion keeps that order.
  return _convertDBMomentsToMomentWrapers(PXMoment::instancesWhere("order by startAt desc"));
}

namespace {

// Only text values count. NULL or any non-text column gives nullopt, and callers skip rows without
// a photo id.
std::optional<std::string> optionalText(sqlite3_stmt* stmt, int column) {
  const platform::Value v = platform::SQLiteDatabase::columnValue(stmt, column);
  return v.isText() ? std::optional<std::string>(v.stringValue()) : std::nullopt;
}

}  // namespace

PXMomentWrapperArray PXMomentsCache::_convertDBMomentsToMomentWrapers(
    const std::vector<std::shared_ptr<PXMoment>>& moments) {
  // One read of each table, straight from the rows: a timeline of many photos
  // would otherwise make (and free) a record per membership and per photo.
  // The display values are those of PXPhoto::setFromDBPhoto; a stored picture
  // takes the place of a camera-roll photo of the same id.
  std::unordered_map<std::int32_t, std::vector<std::string>> members;
  // The stored table is read after the camera-roll table, so a picture overwrites a camera-roll
  // photo of the same id in this map.
  std::unordered_map<std::string, std::shared_ptr<PXPhoto>> photos;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    // Without a database both maps stay empty and every moment is dropped below, which leaves an
    // empty timeline.
    if (!db) return;
    db->forEachRow("SELECT photoID, momentID FROM PXMomentMembership", {}, [&](sqlite3_stmt* stmt) {
      if (auto photoID = optionalText(stmt, 0))
        members[static_cast<std::int32_t>(platform::SQLiteDatabase::columnValue(stmt, 1).intValue())].push_back(
            std::move(*photoID));
      return true;
    });
    // Columns 0–3 are shared by both selects. For a stored row the id becomes remoteID and columns
    // 4 and 5 are read; for a camera-roll row the id becomes assetURL.
    const auto read = [&](sqlite3_stmt* stmt, bool stored) {
      auto photoID = optionalText(stmt, 0);
      if (!photoID) return true;
      auto photo = std::make_shared<PXPhoto>();
      photo->fastHash = optionalText(stmt, 1);
      photo->time = platform::SQLiteDatabase::columnValue(stmt, 2).doubleValue();
      photo->aspectRatio = static_cast<float>(platform::SQLiteDatabase::columnValue(stmt, 3).doubleValue());
      if (stored) {
        photo->remoteID.set(*photoID);
        photo->gcid = optionalText(stmt, 4);
        photo->tesselId = optionalText(stmt, 5);
      } else {
        photo->assetURL = *photoID;
      }
      photos[std::move(*photoID)] = std::move(photo);
      return true;
    };
    db->forEachRow("SELECT photoID, fastHash, time, aspectRatio FROM PXLocalPhoto", {},
                   [&](sqlite3_stmt* stmt) { return read(stmt, false); });
    db->forEachRow("SELECT photoID, fastHash, time, aspectRatio, gcid, tesselId FROM QMPicture", {},
                   [&](sqlite3_stmt* stmt) { return read(stmt, true); });
  });

  PXMomentWrapperArray wrappers;
  for (const auto& moment : moments) {
    // Moments with no membership rows are left out.
    const auto found = members.find(moment->id);
    if (found == members.end()) continue;
    auto wrapper = PXMomentWrapper::wrapperWithDBMoment(moment);
    PXPhotoArray momentPhotos;
    // Memberships are walked back to front. The stable sort below keeps that reversed order among
    // photos with equal times.
    for (auto id = found->second.rbegin(); id != found->second.rend(); ++id) {
      const auto photo = photos.find(*id);
      // This skips ids with no photo row. It also skips a photo already moved into an earlier,
      // newer moment, because the move leaves its map entry null; a photo in two moments shows
      // only in the newer one.
      if (photo == photos.end() || !photo->second) continue;
      photo->second->moment = wrapper;
      momentPhotos.push_back(std::move(photo->second));
    }
    // A moment none of whose members resolved is dropped.
    if (momentPhotos.empty()) continue;
    // Sorts the newest photo first by time.
    std::stable_sort(momentPhotos.begin(), momentPhotos.end(),
                     [](const auto& a, const auto& b) { return a->time > b->time; });
    wrapper->photoCollection = std::move(momentPhotos);
    wrappers.push_back(std::move(wrapper));
  }
  return wrappers;
}

// ---------------------------------------------------------------- values

PXPhotoArray& PXMomentsCache::builtAllPhotos() {
  platform::assertOnMain();
  if (!allPhotos_) {
    PXPhotoArray photos;
    // Five photos per moment is only a capacity hint.
    photos.reserve(moments_.size() * 5);
    for (const auto& moment : moments_)
      photos.insert(photos.end(), moment->photoCollection.begin(), moment->photoCollection.end());
    allPhotos_ = std::move(photos);
  }
  return *allPhotos_;
}

// Returns a copy. The patches work on builtAllPhotos so that they edit the cached list itself.
PXPhotoArray PXMomentsCache::allPhotos() { return builtAllPhotos(); }

const std::map<std::string, std::shared_ptr<PXMomentWrapper>>& PXMomentsCache::monthlyStat() {
  platform::assertOnMain();
  if (!monthlyStat_) {
    std::map<std::string, std::shared_ptr<PXMomentWrapper>> stat;
    for (const auto& wrapper : moments_) {
      // A wrapper without a database moment counts as start 0.
      const double start = wrapper->dbMoment ? wrapper->dbMoment->startAt : 0;
      auto& slot = stat[monthFormatter().stringFromDate(platform::Date{start})];
      // Within a month the latest start wins. Only a strictly greater start replaces the current
      // one, so on a tie the first wrapper met (the newer in moments_ order) stays.
      if (!slot || (slot->dbMoment ? slot->dbMoment->startAt : 0) < start) slot = wrapper;
    }
    monthlyStat_ = std::move(stat);
  }
  return *monthlyStat_;
}

// The result is a new, unshared cache with status 0 that shares the source's wrapper objects; its
// photo list and month index are built from them on first read.
std::shared_ptr<PXMomentsCache> PXMomentsCache::filterRemoteMoments() const {
  auto filtered = create();
  // If the source's facts still hold, the kept moments' facts are copied from them; otherwise they
  // are computed afresh from the kept wrappers.
  const bool derive = factsHold();
  SectionFacts facts;
  for (std::size_t i = 0; i < moments_.size(); ++i) {
    const auto& wrapper = moments_[i];
    const auto remote = wrapper ? wrapper->remoteID() : std::nullopt;
    if (!remote || remote->empty()) continue;
    filtered->moments_.push_back(wrapper);
    if (!derive) continue;
    // The kept moments' own facts; a day starts where the kept moment before is of another day.
    const std::int32_t key = facts_->dayKeys[i];
    // startsDay is recomputed from the kept neighbours. With UTC keys 0, 0, 1, dropping the first
    // moment leaves keys 0, 1, so the kept pair get 1 and 1.
    facts.startsDay.push_back(facts.dayKeys.empty() || facts.dayKeys.back() != key ? 1 : 0);
    facts.photoCounts.push_back(facts_->photoCounts[i]);
    facts.momentIDs.push_back(facts_->momentIDs[i]);
    facts.dayKeys.push_back(key);
  }
  if (derive) {
    facts.zone = facts_->zone;
    filtered->facts_ = std::move(facts);
  } else {
    filtered->facts_ = SectionFacts::of(filtered->moments_);
  }
  return filtered;
}

// ---------------------------------------------------------------- patching

void PXMomentsCache::assetUploaded(const std::string& assetURL, const std::shared_ptr<QMPicture>& remotePhoto) {
  // Only the first photo with that asset URL is patched; if none matches, nothing changes.
  if (!remotePhoto) return;
  for (const auto& photo : builtAllPhotos()) {
    if (photo->assetURL == assetURL) {
      // The photo is updated in place, so its moment and allPhotos keep the same object at the
      // same index.
      photo->setFromDBPhoto(*remotePhoto);
      return;
    }
  }
}

void PXMomentsCache::assetBeginUpload(const std::string& assetURL) {
  for (const auto& photo : builtAllPhotos()) {
    if (photo->assetURL == assetURL) {
      photo->isUploading.set(true);
      return;
    }
  }
}

void PXMomentsCache::photosDeleted(const std::vector<std::shared_ptr<PXBasePhoto>>& records, PXIndexSet* changed,
                                   PXIndexSet* deleted) {
  PXPhotoArray photos;
  for (const auto& record : records)
    if (auto photo = record ? _findPXPhotoWithDBPhoto(*record) : nullptr) photos.push_back(std::move(photo));
  // Returning here leaves the out-values untouched, whereas the other overload always overwrites
  // both.
  if (photos.empty()) return;
  photosDeleted(photos, changed, deleted);
}

void PXMomentsCache::photosDeleted(const PXPhotoArray& photos, PXIndexSet* changed, PXIndexSet* deleted) {
  platform::assertOnMain();
  // All indices are gathered against the list as it was, then erased back to front so that earlier
  // erasures do not shift later indices.
  PXPhotoArray& all = builtAllPhotos();
  PXIndexSet changedSet, deletedSet;
  std::set<std::size_t> removed;
  for (const auto& photo : photos) {
    const std::size_t index = PXIndexOfPhotoInPhotoArray(photo, all);
    if (index == platform::kNotFound) continue;
    removed.insert(index);
    auto moment = all[index]->moment.lock();
    if (!moment) continue;
    const std::size_t inMoment = _indexOfPhoto(all[index], *moment);
    if (inMoment != platform::kNotFound)
      moment->photoCollection.erase(moment->photoCollection.begin() + static_cast<std::ptrdiff_t>(inMoment));
    // Moment indices are positions in moments_ before any removal, and those are what the out-sets
    // report.
    const std::size_t momentIndex = PXIndexOfMomentInMomentArray(moment, moments_);
    if (momentIndex == platform::kNotFound) continue;
    changedSet.insert(momentIndex);
    if (moment->photoCollection.empty()) deletedSet.insert(momentIndex);
  }
  for (auto index = removed.rbegin(); index != removed.rend(); ++index)
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(*index));
  // Emptied moments are erased back to front and taken out of changed, so each moment appears in
  // only one of the two sets.
  for (auto index = deletedSet.rbegin(); index != deletedSet.rend(); ++index) {
    moments_.erase(moments_.begin() + static_cast<std::ptrdiff_t>(*index));
    changedSet.erase(*index);
  }
  // Removing a moment can change which moment represents its month, so the month index is rebuilt
  // on its next read.
  if (!deletedSet.empty()) monthlyStat_.reset();
  // Any photo removal changes a photo count, so the facts are rebuilt on their next read.
  if (!removed.empty()) facts_.reset();
  if (deleted) *deleted = std::move(deletedSet);
  if (changed) *changed = std::move(changedSet);
}

void PXMomentsCache::removeMomentWhenPhotoEmpty(const std::shared_ptr<PXMomentWrapper>& moment) {
  platform::assertOnMain();
  // Copied first because the argument may alias an element of moments_, which std::remove would
  // overwrite during its scan.
  const std::shared_ptr<PXMomentWrapper> target = moment;  // `moment` may be an element of moments_
  moments_.erase(std::remove(moments_.begin(), moments_.end(), target), moments_.end());
  facts_.reset();
}

std::size_t PXMomentsCache::_indexOfPhotoInAllPhotos(const std::shared_ptr<PXPhoto>& photo) {
  return PXIndexOfPhotoInPhotoArray(photo, builtAllPhotos());
}

std::size_t PXMomentsCache::_indexOfPhoto(const std::shared_ptr<PXPhoto>& photo, const PXMomentWrapper& moment) {
  return PXIndexOfPhotoInPhotoArray(photo, moment.photoCollection);
}

std::shared_ptr<PXPhoto> PXMomentsCache::_findPXPhotoWithDBPhoto(const PXBasePhoto& record) {
  const bool local = record.isLocalPhoto();
  for (const auto& photo : builtAllPhotos()) {
    // Camera-roll records match by asset URL and stored records by remote id; the first match in
    // allPhotos is returned.
    if (local ? photo->assetURL == record.photoID : photo->remoteID.get() == record.photoID) return photo;
  }
  return nullptr;
}
