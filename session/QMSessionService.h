// QMSessionService: the signed-in user's session. It holds the user id and
// session id of the applied user record and the objects that are made anew
// for every user: the per-user database manager (QMDBManager) and, through
// the album module (QMAlbumModule.h), the photo backup manager and the moment
// sync manager. It also deletes photos, at the photo service and locally.
//
// Applying a user record (at creation, and at every sign-in of another user),
// in this order:
//   1. synchronise the user defaults; stamp the session refresh time in the
//      preferences mirror (seconds since 1970, the user record's
//      `sessionWillExpire` measures from it);
//   2. hand the stored record's user id, session id, access token and refresh
//      token to the gateway action client's credential provider, so that the
//      next gateway action carries the user's "uid" and "sid";
//   3. take the user id and session id; identify the user to the
//      data-collection tracker and to the usage tracker (QMUsageTracker);
//   4. with a user id only: open the user's database (the manager is kept),
//      reload the photo image cache's map, make the user's "Downloads" folder
//      and point the downloads at it, make sure the transfer facade and the
//      file service exist, make a new backup manager and let it refresh its
//      backup folder, re-create the moment sync manager, and cancel the
//      remaining share uploads of local photos. The previous user's managers
//      go when the new ones take their places.
//
// `processUserLogin` applies a record whose user id differs from the
// session's (or any record while nobody is signed in), fetches the latest
// in-app events and posts "notifi_login_success"; the same user id changes
// nothing. The sign-out (QMAPIClient::logout) posts "qmNotifyLogout", and the
// session then drops the database manager (emptying the shared slot), the
// moment sync manager (releasing the shared one) and the backup manager, and
// forgets the user id and session id; so nothing of the user who left runs
// on, and the same user signing in again is applied afresh.
//
// Deleting photos (`deletePhotoArray`, `deletePhoto`) runs on a background
// queue: stored photos (with a remote id) are deleted at the photo service
// first (that call blocks the queue until it answers) and, on success, their
// QMPicture and PXMomentMembership rows in one transaction; camera-roll-only
// photos lose their PXMomentMembership rows, and (for a list) leave the
// backup. On the main thread "kPhotoDeletedNotification" is then posted (no
// object) with the user info {"photos": the photos handed in, an object value
// holding a std::vector<QMDeletedPhoto>} and the completion is called with success; a failure at the photo service calls the completion
// with the error, changes nothing locally and posts nothing.
//
// Threads: creation, sign-in and the sign-out reaction on the main thread
// (the reaction is delivered on the main queue whatever thread signed out);
// the fields are not locked. Photo deletion from the main thread; its
// completion runs on the main thread, after the notification.
// Ownership: `sharedServiceWithUserInfo` makes the process's one service,
// which lives until the process ends; tests make their own. A deletion in
// flight holds the managers it uses, not the service.
// Failure: a database that does not open leaves no database manager (and no
// per-user managers); the download folder's creation and local deletions
// report nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "session/QMAlbumModule.h"

class QMDBManager;
class QMUserInfo;

inline constexpr const char* kNotifiLoginSuccess = "notifi_login_success";
inline constexpr const char* kPhotoDeletedNotification = "kPhotoDeletedNotification";

class QMSessionService {
 public:
  using DeletionCompletion = std::function<void(bool success, const platform::OptionalError& error)>;

  // The first call makes the service from the record; later calls answer it
  // and ignore their argument.
  static QMSessionService& sharedServiceWithUserInfo(QMUserInfo& record);
  // The service, or nothing before the first sharedServiceWithUserInfo.
  static QMSessionService* sharedService();

  // Observes "qmNotifyLogout", then applies the record.
  explicit QMSessionService(QMUserInfo& record);
  QMSessionService(const QMSessionService&) = delete;
  QMSessionService& operator=(const QMSessionService&) = delete;

  // The stored user record is signed in.
  bool isUserLogin() const;
  // When the stored record is signed in: processUserLogin with it, and true.
  bool checkUserLoginAfterBootup();
  void processUserLogin(QMUserInfo& record);
  void processUserLogout();

  // `completion` is required.
  void deletePhotoArray(const std::vector<QMDeletedPhoto>& photos, DeletionCompletion completion);
  void deletePhoto(const QMDeletedPhoto& photo, DeletionCompletion completion);

  const std::optional<std::string>& userID() const { return userID_; }
  const std::optional<std::string>& sessionID() const { return sessionID_; }
  const std::shared_ptr<QMDBManager>& databaseManager() const { return databaseManager_; }
  const std::shared_ptr<QMPhotoBackupManager>& backupManager() const { return backupManager_; }
  const std::shared_ptr<QMMomentSyncing>& momentSyncManager() const { return momentSyncManager_; }

 private:
  void setByUserInfo(QMUserInfo& record);

  std::optional<std::string> userID_;
  std::optional<std::string> sessionID_;
  std::shared_ptr<QMDBManager> databaseManager_;
  std::shared_ptr<QMPhotoBackupManager> backupManager_;
  std::shared_ptr<QMMomentSyncing> momentSyncManager_;
  platform::Observation logoutObservation_;
};
