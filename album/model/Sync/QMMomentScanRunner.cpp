#include "album/model/Sync/QMMomentScanRunner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "album/model/Assets/ALAssetsLibrarySavedPhotos.h"
#include "album/model/Assets/CAAssetExtensions.h"
#include "album/model/Backup/PXLocalPhotoUpload.h"
#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/model/DB/QMUserDataArchive.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Models/QMPictureHashes.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/url_error.h"
#include "platform/db/sqlite_database.h"
#include "platform/photos/asset_library.h"
#include "platform/text/format.h"
#include "service/Core/QMDataBase/QMDBManager.h"

namespace {

const platform::LogCategory kScanLog{"scan"};

// Assets whose records are asked with one statement: a first piece small
// (a scan with nothing new stops in it), each next one twice as large up to
// the last size.
constexpr std::size_t kFirstLookupPiece = 16;
constexpr std::size_t kLastLookupPiece = 1024;

// The recorded time of each of the assets [from, to) that has a record, by
// its URL.
std::unordered_map<std::string, double> recordedTimesOf(const std::vector<std::shared_ptr<platform::FolderAsset>>& assets,
                                                        std::size_t from, std::size_t to) {
  platform::List keys;
  for (std::size_t i = from; i < to; ++i)
    if (isPhoto(*assets[i])) keys.push_back(platform::Value(assets[i]->assetURL()));
  std::unordered_map<std::string, double> times;
  for (const auto& recorded : PXLocalPhoto::instancesWhereColumn("photoID", keys)) times[recorded->photoID] = recorded->time;
  return times;
}

// The most blocks of the global queue that read the new assets' files side
// by side (beside the thread that waits for them).
constexpr std::size_t kMostReaders = 4;
// The fewest photos read that the transaction saves together (a run of
// them costs one insert step of the record layer).
constexpr std::size_t kLeastRun = 64;

// Work on the indices [0, count) done side by side: by up to `kMostReaders`
// blocks of the global queue that take the next index as they go, and by the
// thread that waits for an index, which takes the untaken ones itself rather
// than wait for a block that has not started. Each call of `work(i)` touches
// only what index i owns; an index taken is always done. One thread at a time
// waits (`waitFor`, `runAll`). `finish` (also the destructor) hands out no
// more indices and waits for the calls running: until it returns, `work` and
// what it reaches must live; a block that starts later touches nothing.
class SideBySide {
 public:
  SideBySide(std::size_t count, std::function<void(std::size_t)> work, std::function<bool()> stopped)
      : shared_(std::make_shared<Shared>(count, std::move(work), std::move(stopped))) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t blocks = std::min({kMostReaders, cores, count / 8 + 1});
    for (std::size_t b = 0; b < blocks; ++b) {
      platform::DispatchQueue::global().async([shared = shared_] {
        {
          std::lock_guard lock(shared->mu);
          if (shared->closed) return;
          ++shared->running;
        }
        while (shared->runNext()) {
        }
        std::lock_guard lock(shared->mu);
        --shared->running;
        shared->changed.notify_all();
      });
    }
  }
  ~SideBySide() { finish(); }
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // Waits until index i is done; false once the work is stopped, even when
  // index i is done.
  bool waitFor(std::size_t i) {
    Shared& s = *shared_;
    for (;;) {
      if (s.stopped()) return false;
      {
        std::lock_guard lock(s.mu);
        if (s.done[i]) return true;
      }
      if (s.runNext()) continue;
      // Index i is being done by a block: its end wakes this wait; a stop
      // is seen at the next look.
      std::unique_lock lock(s.mu);
      s.waitingFor = i;
      s.changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return s.done[i] != 0; });
      s.waitingFor = Shared::kNone;
    }
  }
  // The end of the run of done indices that starts at i.
  std::size_t doneFrom(std::size_t i) {
    Shared& s = *shared_;
    std::lock_guard lock(s.mu);
    while (i < s.done.size() && s.done[i]) ++i;
    return i;
  }
  // Every index done in turn (by this thread too).
  bool runAll() {
    for (std::size_t i = 0; i < shared_->done.size(); ++i)
      if (!waitFor(i)) return false;
    return true;
  }
  void finish() {
    Shared& s = *shared_;
    s.abandoned.store(true);
    std::unique_lock lock(s.mu);
    s.closed = true;
    // Each block still running ends after the index it holds.
    s.changed.wait(lock, [&] { return s.running == 0; });
  }

 private:
  struct Shared {
    Shared(std::size_t count, std::function<void(std::size_t)> w, std::function<bool()> st)
        : done(count, 0), work(std::move(w)), stopped(std::move(st)) {}
    // Takes and does the next index; false when none is left or the work stopped.
    bool runNext() {
      if (abandoned.load() || stopped()) return false;
      const std::size_t i = next.fetch_add(1);
      if (i >= done.size()) return false;
      work(i);
      bool awaited = false;
      {
        std::lock_guard lock(mu);
        done[i] = 1;
        awaited = waitingFor == i;
      }
      // Only the index a thread waits for wakes it (not each of thousands).
      if (awaited) changed.notify_all();
      return true;
    }
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::mutex mu;
    std::condition_variable changed;
    std::vector<char> done;  // under mu
    std::size_t waitingFor = kNone;  // the index `waitFor` waits for, under mu
    std::size_t running = 0;  // blocks inside the work, under mu
    bool closed = false;      // under mu
    std::atomic<std::size_t> next{0};
    std::atomic<bool> abandoned{false};
    const std::function<void(std::size_t)> work;
    const std::function<bool()> stopped;
  };
  std::shared_ptr<Shared> shared_;
};

// `count` new, unsaved photo records. A record is made on the database queue
// (record.h); made inside one visit of it, they cost one hop together.
std::vector<std::shared_ptr<PXLocalPhoto>> newLocalPhotos(std::size_t count) {
  std::vector<std::shared_ptr<PXLocalPhoto>> photos;
  if (count == 0) return photos;
  photos.reserve(count);
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase*) {
    for (std::size_t i = 0; i < count; ++i) photos.push_back(PXLocalPhoto::create());
  });
  return photos;
}

// Reads each new photo's attributes from its asset's file (its size, name,
// fast hash and pixel size), side by side; a photo whose fast hash is in the
// service's set is held. With `uploadNames` (sized as the photos), each
// photo's upload file name is made there too.
std::unique_ptr<SideBySide> startReading(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos,
                                         const std::vector<std::shared_ptr<platform::FolderAsset>>& assets,
                                         const std::optional<std::set<std::string>>& serviceHashes,
                                         std::vector<std::string>* uploadNames, std::function<bool()> stopped) {
  return std::make_unique<SideBySide>(
      photos.size(),
      [&photos, &assets, &serviceHashes, uploadNames](std::size_t k) {
        const auto& photo = photos[k];
        photo->setAttributesFromAsset(assets[k]);
        if (photo->fastHash)
          photo->vattr_already_exsits_in_remote_photos = serviceHashes && serviceHashes->contains(*photo->fastHash);
        if (uploadNames) (*uploadNames)[k] = uploadFileNameOfLocalPhoto(*photo);
      },
      std::move(stopped));
}

// A new photo not in the service's set is held too when a stored photo has
// its fast hash: asked for all of them at once.
void markPhotosHeldByPictures(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) {
  // No stored photo with a fast hash (a first scan): nothing to ask.
  if (QMPicture::countWhere("rowid = (SELECT rowid FROM $T WHERE fastHash IS NOT NULL LIMIT 1)") == 0) return;
  std::unordered_set<std::string_view> hashes;
  for (const auto& photo : photos)
    if (photo->fastHash && !photo->vattr_already_exsits_in_remote_photos) hashes.insert(*photo->fastHash);
  const auto held = heldFastHashes(hashes);
  if (held.empty()) return;
  for (const auto& photo : photos)
    if (photo->fastHash && held.contains(*photo->fastHash)) photo->vattr_already_exsits_in_remote_photos = true;
}

}  // namespace

QMMomentScanRunner::QMMomentScanRunner(std::shared_ptr<QMBackupManager> backupManager)
    : backupManager_(std::move(backupManager)) {
  // The sign-out ends every wait: nothing of the user who left is recorded.
  logoutObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      kQMNotifyLogout, nullptr, nullptr, [control = control_](const platform::Notification&) { control->interrupt(); });
}

QMMomentScanRunner::QMMomentScanRunner() : QMMomentScanRunner(QMBackupManager::current()) {}

QMMomentScanRunner::~QMMomentScanRunner() { logoutObservation_.remove(); }

std::int64_t QMMomentScanRunner::lastScanedAt() {
  auto db = QMDBManager::sharedInstance();
  return db ? db->metaIntValueForKey(kPhotoLastScanedAtKey) : 0;
}

void QMMomentScanRunner::cancel() { control_->interrupt(); }

void QMMomentScanRunner::Control::interrupt() {
  cancelled.store(true);
  if (auto w = wait.get()) w->answer({platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled)});
}

std::shared_ptr<QMMomentScanRunner::Wait> QMMomentScanRunner::beginWait() {
  auto wait = Wait::start(kEnumerationTimeLimit);
  control_->wait.set(wait);
  // A cancel that came before this wait was published ends it too.
  if (control_->cancelled.load()) wait->answer({platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled)});
  return wait;
}

platform::OptionalError QMMomentScanRunner::endWait(const std::shared_ptr<Wait>& wait) {
  auto outcome = wait->wait();
  control_->wait.set(nullptr);
  if (!outcome) {
    platform::logWarning(kScanLog, "the photo library did not answer in time");
    return platform::Error(platform::kURLErrorDomain, platform::kURLErrorTimedOut);
  }
  return outcome->error;
}

// ---------------------------------------------------------------- the run

void QMMomentScanRunner::execute() {
  if (platform::onMainSequence()) {
    // The photo service's answer comes on the main thread: waiting here would never end.
    platform::logError(kScanLog, "the camera-roll scan refused on the main thread");
    _completeWithSuccess(false, platform::Error(kQMPicHttpErrorDomain, 0));
    return;
  }
  if (!backupManager_) {
    platform::logWarning(kScanLog, "no backup manager: nobody is signed in");
    _completeWithSuccess(false, platform::Error(QMMomentScanRunnerErrorDomain, 1));
    return;
  }
  platform::OptionalError error;
  if (!_fetchRemoteBackupHashsetIfNeeds(&error)) {
    _completeWithSuccess(false, error);
    return;
  }
  const auto assets = listNewAssets(&error, static_cast<double>(lastScanedAt()));
  if (error) {
    _completeWithSuccess(false, error);
    return;
  }
  if (assets.empty()) {
    _completeWithSuccess(true, false, std::nullopt);
    return;
  }

  setProgress(0.3f);
  // The assets' files are read side by side while the transaction saves each
  // photo as soon as it is read, in the enumeration's order.
  const auto photos = newLocalPhotos(assets.size());
  std::vector<std::string> uploadNames(photos.size());
  auto reading = startReading(photos, assets, remoteBackupHashset_, &uploadNames,
                              [control = control_] { return control->cancelled.load(); });
  QMBackupManager::TaskList tasks;
  platform::OptionalError saveError;
  // The asset cache's larger registry, made by a block of the global queue
  // once every file is read, while the transaction goes on; put in place
  // after the commit.
  PXAssetCacheManager::Addition registryAddition;
  std::unique_ptr<SideBySide> makingRegistry;
  const bool committed = platform::RecordStore::shared().inTransaction([&](platform::SQLiteDatabase&, bool& rollback) {
    // Saved in runs of photos read: at least kLeastRun (fewer only at the
    // end), more when the readers are ahead.
    for (std::size_t k = 0; k < photos.size();) {
      std::size_t end = std::min(photos.size(), k + kLeastRun);
      for (std::size_t i = k; i < end; ++i) {
        if (!reading->waitFor(i)) {
          saveError = platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled);
          rollback = true;
          return;
        }
      }
      end = reading->doneFrom(end);
      if (!PXLocalPhoto::insertAll(std::span(photos).subspan(k, end - k), &saveError)) {
        rollback = true;
        return;
      }
      k = end;
    }
    reading->finish();
    makingRegistry = std::make_unique<SideBySide>(
        1, [&](std::size_t) { registryAddition = PXAssetCacheManager::sharedInstance().prepareAddition(photos); },
        [] { return false; });
    markPhotosHeldByPictures(photos);
    std::vector<std::shared_ptr<PXLocalPhoto>> toBackup;
    std::vector<std::string> toBackupNames;
    for (std::size_t k = 0; k < photos.size(); ++k) {
      if (photos[k]->vattr_already_exsits_in_remote_photos) continue;
      toBackup.push_back(photos[k]);
      toBackupNames.push_back(std::move(uploadNames[k]));
    }
    if (!_commitPhotos(toBackup)) {
      rollback = true;
      return;
    }
    auto saved = backupManager_->saveBackupTasks(toBackup, &saveError, &toBackupNames);
    if (!saved) {
      rollback = true;
      return;
    }
    tasks = std::move(*saved);
    // In the same commit as the records, so a scan that recorded its photos
    // is never done again from an older mark.
    if (auto db = QMDBManager::sharedInstance())
      db->setMetaValue(platform::Value(static_cast<std::int64_t>(photos.front()->time)), kPhotoLastScanedAtKey);
  });
  reading->finish();
  if (!committed) {
    platform::logWarning(kScanLog, "the new photos were not recorded");
    _completeWithSuccess(false, saveError.value_or(platform::Error(QMMomentScanRunnerErrorDomain, 2)));
    return;
  }
  setProgress(0.6f);
  backupManager_->enqueueBackupTasks(tasks);
  setProgress(0.9f);
  // Made by now, or made here when no block has begun it.
  if (makingRegistry) makingRegistry->waitFor(0);
  PXAssetCacheManager::sharedInstance().installAddition(std::move(registryAddition), photos);
  backupManager_->resumeUpload();
  platform::NotificationCenter::defaultCenter().post(QMNewPhotosScanedNotificationKey);
  _completeWithSuccess(true, std::nullopt);
}

// ---------------------------------------------------------------- the service's hashes

bool QMMomentScanRunner::_fetchRemoteBackupHashsetIfNeeds(platform::OptionalError* error) {
  if (remoteBackupHashset_) return true;
  const auto path = userDataFilePath(kBackupInfoFileName);
  if (path) {
    auto stored = readTextSetArchive(*path);
    if (!stored.empty()) {
      remoteBackupHashset_ = std::move(stored);
      return true;
    }
  }
  platform::OptionalError callError;
  auto info = QMPictureClient::sharedClient()->fetchBackupInfo(&callError);
  if (!info) {
    if (error) *error = callError.value_or(platform::Error(kQMPicHttpErrorDomain, 0));
    return false;
  }
  remoteBackupHashset_ = info->backupHashSet;
  if (backupManager_) backupManager_->setBackupServerPath(info->backupPath.empty() ? kDefaultPhotoBackupPath : info->backupPath);
  if (path) {
    platform::OptionalError writeError;
    if (!writeTextSetArchive(*path, info->backupHashSet, &writeError))
      platform::logWarning(kScanLog, "backupinfo.txt not written: " +
                                         (writeError ? writeError->localizedDescription() : std::string("unknown")));
  }
  return true;
}

// ---------------------------------------------------------------- the enumeration

std::vector<std::shared_ptr<PXLocalPhoto>> QMMomentScanRunner::_scanPhotos(platform::OptionalError* error,
                                                                          double lastScanAt) {
  const auto assets = listNewAssets(error, lastScanAt);
  auto photos = newLocalPhotos(assets.size());
  if (!startReading(photos, assets, remoteBackupHashset_, nullptr,
                    [control = control_] { return control->cancelled.load(); })
           ->runAll()) {
    if (error && !*error) *error = platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled);
    return {};
  }
  markPhotosHeldByPictures(photos);
  return photos;
}

std::vector<std::shared_ptr<platform::FolderAsset>> QMMomentScanRunner::listNewAssets(platform::OptionalError* error,
                                                                                    double lastScanAt) {
  std::vector<std::shared_ptr<platform::FolderAsset>> result;
  auto library = platform::ALAssetsLibrary::create();

  // The camera roll's groups. Answers come on the library's queue.
  auto groups = std::make_shared<platform::Guarded<std::vector<std::shared_ptr<platform::ALAssetsGroup>>>>();
  {
    auto wait = beginWait();
    std::weak_ptr<Wait> weak = wait;
    library->enumerateGroupsWithTypes(
        platform::ALAssetsGroupSavedPhotos,
        [groups, weak](std::shared_ptr<platform::ALAssetsGroup> group, bool*) {
          if (group) {
            groups->lock()->push_back(std::move(group));
          } else if (auto w = weak.lock()) {
            w->answer({});
          }
        },
        [weak](const platform::Error& e) {
          if (auto w = weak.lock()) w->answer({e});
        });
    if (auto ended = endWait(wait)) {
      if (error) *error = ended;
      return result;
    }
  }

  auto wasCancelled = [this](platform::OptionalError* error) {
    if (!control_->cancelled.load()) return false;
    if (error) *error = platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled);
    return true;
  };
  // What the application saved from the cloud is not the user's own photo.
  const std::set<std::string> savedFromCloud = savedPhotosHashSet();
  for (const auto& group : groups->get()) {
    platform::logInfo(kScanLog, platform::stringWithFormat("scan group:%@", group->name()));
    auto assets = std::make_shared<platform::Guarded<std::vector<std::shared_ptr<platform::FolderAsset>>>>();
    {
      auto wait = beginWait();
      std::weak_ptr<Wait> weak = wait;
      group->enumerateAssetsWithOptions(
          platform::NSEnumerationReverse,
          [assets, weak](std::shared_ptr<platform::FolderAsset> asset, std::int64_t, bool*) {
            if (asset) {
              assets->lock()->push_back(std::move(asset));
            } else if (auto w = weak.lock()) {
              w->answer({});
            }
          });
      if (auto ended = endWait(wait)) {
        if (error) *error = ended;
        return result;
      }
    }
    // The group's assets a piece at a time: the recorded photos among them
    // asked with one statement (instead of one per asset); a second scan
    // stops within the first piece.
    const auto& listed = assets->get();
    // With no photo recorded yet (the first scan), no piece is asked about.
    const bool anyRecorded = PXLocalPhoto::countWhere("rowid = (SELECT rowid FROM $T LIMIT 1)") > 0;
    std::size_t piece = kFirstLookupPiece;
    for (std::size_t from = 0; from < listed.size(); from += piece, piece = std::min(2 * piece, kLastLookupPiece)) {
      if (wasCancelled(error)) return result;
      const std::size_t to = std::min(listed.size(), from + piece);
      const auto recordedTimes = anyRecorded ? recordedTimesOf(listed, from, to) : std::unordered_map<std::string, double>{};
      bool reachedScanned = false;
      for (std::size_t i = from; i < to && !reachedScanned; ++i) {
        const auto& asset = listed[i];
        if (!isPhoto(*asset)) continue;
        const std::string& key = asset->url();
        if (savedFromCloud.contains(key)) continue;
        if (auto recorded = recordedTimes.find(key); recorded != recordedTimes.end()) {
          // Back at the photos of an earlier scan: nothing older is new.
          reachedScanned = recorded->second > 0 && recorded->second <= lastScanAt;
          continue;
        }
        result.push_back(asset);
      }
      if (reachedScanned) return result;
    }
  }
  return result;
}

// ---------------------------------------------------------------- day moments

bool QMMomentScanRunner::_commitPhotos(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) {
  if (photos.empty()) return true;
  // Day strings in descending order, each day's photos in the list's order.
  std::map<std::string, std::vector<std::shared_ptr<PXBasePhoto>>, std::greater<>> days;
  for (const auto& photo : photos)
    if (photo->dateString && !photo->dateString->empty()) days[*photo->dateString].push_back(photo);
  for (const auto& [day, dayPhotos] : days) {
    auto moment = PXMoment::loadMomentByDateString(day, false);
    if (!moment) moment = PXMoment::createWithDateString(day, dayPhotos.front()->time);
    if (!moment || !moment->addPhotos(dayPhotos)) {
      platform::logWarning(kScanLog, "the day moment of " + day + " was not stored");
      return false;
    }
  }
  return true;
}
