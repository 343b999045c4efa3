/*
 * Carries out the session service declared in the header. A function-local slot holds the single
 * process-wide service. setByUserInfo is the one path by which a user record takes effect, for
 * both the constructor and processUserLogin. Photo deletion copies the album module and backup
 * manager into a task on the global queue, removes rows through deleteRows, and returns its
 * outcome to the main queue through reportDeleted or reportFailure.
 */
#include "session/QMSessionService.h"

#include <mutex>

#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Fieldmill/QMUsageTracker.h"
#include "app/Tundro/Event/QMEvent.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMPreferencesMirror.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "session/QMTransferQueues.h"

namespace {

// A function-local static, so the slot exists on first use from any caller; it stays null until
// sharedServiceWithUserInfo fills it, and its service is never freed.
QMSessionService*& sharedSlot() {
  static QMSessionService* service = nullptr;
  return service;
}

// An empty id counts as no id: a record with an empty user id leaves userID_ empty, so
// setByUserInfo stops before opening any database.
std::optional<std::string> present(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Deletes the rows of the photo tables whose key is one of `ids`, in one transaction.
void deleteRows(const std::vector<const char*>& tables, const std::vector<std::string>& ids) {
  // Callers pass only non-empty id lists; each table gets a fresh args list, so one DELETE's bound
  // values are not carried into the next.
  platform::List values(ids.begin(), ids.end());
  // Both tables' DELETEs share one transaction, so a stored photo's QMPicture and membership rows
  // are removed together.
  platform::RecordStore::shared().inTransaction([&](platform::SQLiteDatabase& db, bool&) {
    for (const char* table : tables) {
      platform::List args;
      const std::string condition = platform::inCondition("photoID", values, args);
      db.execute("DELETE FROM " + platform::SQLiteDatabase::quoteIdentifier(table) + " WHERE " + condition, args);
    }
  });
}

// The failure used when a stored photo must be deleted and no album module is installed; the
// deletion then ends before any row changes.
platform::OptionalError missingAlbumModule() { return platform::Error(QMAlbumModuleErrorDomain, 1); }

// Posts the deletion notice and answers success, on the main thread.
void reportDeleted(std::vector<QMDeletedPhoto> photos, QMSessionService::DeletionCompletion completion) {
  platform::DispatchQueue::main().async([photos = std::move(photos), completion = std::move(completion)] {
    // One shared, read-only copy of the list goes into the user info, so every observer sees the
    // same vector.
    auto list = std::make_shared<const std::vector<QMDeletedPhoto>>(photos);
    platform::NotificationCenter::defaultCenter().post(kPhotoDeletedNotification, nullptr,
                                                       platform::Value{{"photos", platform::Value::object(list)}});
    completion(true, std::nullopt);
  });
}

void reportFailure(platform::OptionalError error, QMSessionService::DeletionCompletion completion) {
  platform::DispatchQueue::main().async(
      [error = std::move(error), completion = std::move(completion)] { completion(false, error); });
}

}  // namespace

QMSessionService& QMSessionService::sharedServiceWithUserInfo(QMUserInfo& record) {
  static std::once_flag once;
  std::call_once(once, [&] { sharedSlot() = new QMSessionService(record); });
  return *sharedSlot();
}

QMSessionService* QMSessionService::sharedService() { return sharedSlot(); }

QMSessionService::QMSessionService(QMUserInfo& record) {
  logoutObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      kQMNotifyLogout, nullptr, platform::DispatchQueue::mainQueue(),
      [this](const platform::Notification&) { processUserLogout(); });
  setByUserInfo(record);
}

bool QMSessionService::isUserLogin() const { return QMUserInfo::getInstance().isLogin(); }

// Works on the stored record; when the constructor already applied that user, processUserLogin
// returns at its guard and nothing is reapplied.
bool QMSessionService::checkUserLoginAfterBootup() {
  QMUserInfo& stored = QMUserInfo::getInstance();
  if (!stored.isLogin()) return false;
  processUserLogin(stored);
  return true;
}

void QMSessionService::processUserLogin(QMUserInfo& record) {
  // The guard compares against the applied id: with nobody applied every record passes, and after
  // a sign-out the same user passes again. A session built from alice's record (U-alice) ignores
  // that record here.
  if (userID_ && *userID_ == record.userID()) return;
  setByUserInfo(record);
  QMEventHelper::fetchLatestEvent();
  platform::NotificationCenter::defaultCenter().post(kNotifiLoginSuccess, nullptr);
}

void QMSessionService::processUserLogout() {
  databaseManager_.reset();
  QMDBManager::releaseSharedInstance();
  momentSyncManager_.reset();
  backupManager_.reset();
  if (auto album = QMAlbumModule::shared()) album->releaseMomentSync();
  userID_.reset();
  sessionID_.reset();
}

void QMSessionService::setByUserInfo(QMUserInfo& record) {
  platform::UserDefaults::standard().synchronize();
  QMPreferencesMirror::shared()->setLastRefreshSessionTime(platform::Clock::now());

  // The credential provider is fed from the stored singleton, not from `record`; the ids pass
  // through present, and the tokens are handed on as they are.
  QMUserInfo& stored = QMUserInfo::getInstance();
  if (auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider()) {
    credential->setUserId(present(stored.userID()));
    credential->setSessionId(present(stored.sessionID()));
    credential->setAccessToken(stored.accessToken());
    credential->setRefreshToken(stored.refreshToken());
  }

  userID_ = present(record.userID());
  sessionID_ = present(record.sessionID());
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->identifyWithUserId(userID_);
  if (auto tracker = QMUsageTracker::shared()) tracker->updateUserAccount(record.userName(), userID_.value_or(""));
  if (!userID_) return;

  databaseManager_ = QMDBManager::reInitializeSharedInstanceWithUserId(*userID_);
  if (!databaseManager_) {
    // No database of this user: nothing of the previous user may stay in use.
    backupManager_.reset();
    momentSyncManager_.reset();
    return;
  }
  auto album = QMAlbumModule::shared();
  if (album) album->reloadFastHashAssetURLsFromDB();

  auto transfers = QMTransferQueues::shared();
  // The download directory is only repointed when the user's data folder could be made, while the
  // transfer services are ensured either way.
  if (databaseManager_->ensuredUserDataFolder()) {
    const std::string downloads = databaseManager_->dataFolder().downloadsPath();
    platform::Paths::ensureFolder(downloads);
    transfers->setDownloadDirectoryPath(downloads);
  }
  transfers->ensureServices();

  if (!album) return;
  backupManager_ = album->makeBackupManager();
  if (backupManager_) backupManager_->refreshBackupServerPath();
  momentSyncManager_ = album->reInitializeMomentSync();
  album->cancelAllRemainingShareTasks();
}

void QMSessionService::deletePhotoArray(const std::vector<QMDeletedPhoto>& photos, DeletionCompletion completion) {
  // The album module and backup manager are captured at the call, so a sign-in or sign-out during
  // the task does not change which ones it uses.
  platform::DispatchQueue::globalQueue()->async(
      [photos, completion = std::move(completion), album = QMAlbumModule::shared(), backup = backupManager_] {
        std::vector<std::string> remoteIds, assetURLs;
        // A photo with a remote id counts as stored and its asset URL is unused. For example, {R1
        // with a URL, L2 without an id} gives remoteIds {R1} and assetURLs {L2}.
        for (const QMDeletedPhoto& photo : photos) {
          if (photo.remoteID)
            remoteIds.push_back(*photo.remoteID);
          else
            assetURLs.push_back(photo.assetURL);
        }
        // The service comes first, and a failure returns before any local change, so camera-roll
        // photos in the same list also keep their rows and stay in the backup.
        if (!remoteIds.empty()) {
          platform::OptionalError error = album ? album->deleteQMPicturesWithIDArray(remoteIds) : missingAlbumModule();
          if (error) return reportFailure(std::move(error), std::move(completion));
          deleteRows({"QMPicture", "PXMomentMembership"}, remoteIds);
        }
        if (!assetURLs.empty()) {
          deleteRows({"PXMomentMembership"}, assetURLs);
          if (backup) backup->removePhotosFromBackup(assetURLs);
        }
        // Every photo handed in is reported, an empty list included, which posts a notice with
        // zero photos.
        reportDeleted(photos, std::move(completion));
      });
}

void QMSessionService::deletePhoto(const QMDeletedPhoto& photo, DeletionCompletion completion) {
  platform::DispatchQueue::globalQueue()->async([photo, completion = std::move(completion),
                                                 album = QMAlbumModule::shared()] {
    if (photo.remoteID) {
      platform::OptionalError error = album ? album->deleteQMPicturesWithIDArray({*photo.remoteID}) : missingAlbumModule();
      if (error) return reportFailure(std::move(error), std::move(completion));
      deleteRows({"QMPicture", "PXMomentMembership"}, {*photo.remoteID});
    } else {
      // One photo of the camera roll loses its membership; it stays in the backup.
      deleteRows({"PXMomentMembership"}, {photo.assetURL});
    }
    reportDeleted({photo}, std::move(completion));
  });
}
