// QKMCGlobalVariables: the mini tracker's one shared state object: the
// app's identity (key, secret, channel, SDK version), the signed-in user,
// the endpoints, the debug switches, the device fields, the session and the
// two serial queues the tracker works on ("QKMCUploadQueue" for uploads,
// "QKMCAddLogQueue" for records added asynchronously).
//
// There is one object per process: `getInstance` makes it once (whatever
// thread asks first) and every caller gets it; it cannot be copied or made
// otherwise. Made, it holds: no stream strategy, app key, secret, channel,
// SDK version, nick, user id, debug ids, session; the long-login nick and
// user id from the user defaults "_qkmc_lun_" and "_qkmc_lui_"; the
// old-device flag from the defaults boolean "_qkmc_is_old_device_"; the
// upload, configuration and AB test URLs: the collection server (the deployment setting
// "collection_server", "http://host[:port]"; none: the paths alone, logged)
// followed by "/rest/sur", "/rest/gc" and "/rest/abtest"; the device fields
// (QKMCDeviceInfo.h), no request authentication (QKMCRequestAuthentication.h)
// and both flags of the debug and sync state off. `defaultUploadUrl` is the
// upload URL the object starts with, which real-time debug puts back.
// `initAfterinit` makes the session (QKMCSession.h) once, for the device id
// and the app key it then holds; `clearSession` (tests) forgets it, as a new
// process would.
//
// Threads: every member from any thread; each property is read and written
// whole under its own lock (`get()`, `set(v)` of platform/core/guarded.h).
// Ownership: the object lives for the process; it owns the device fields,
// the session and the queues.
// Failure: none.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "tracking/MiniTracker/QKMCDeviceInfo.h"
#include "tracking/MiniTracker/QKMCEventStreamStrategy.h"
#include "tracking/MiniTracker/QKMCRequestAuthentication.h"
#include "tracking/MiniTracker/QKMCSession.h"

inline constexpr const char* kQKMCLongNickKey = "_qkmc_lun_";
inline constexpr const char* kQKMCLongUserIdKey = "_qkmc_lui_";
inline constexpr const char* kQKMCOldDeviceKey = "_qkmc_is_old_device_";

class QKMCGlobalVariables {
 public:
  using Text = platform::Guarded<std::optional<std::string>>;

  static QKMCGlobalVariables& getInstance();

  // Makes the session when there is none; answers the object.
  QKMCGlobalVariables& initAfterinit();
  void clearSession() { session_.set(nullptr); }

  // The collection server's "/rest/sur".
  static std::string defaultUploadUrl();

  platform::DispatchQueuePtr upLoadDispatchSerialQueue() const { return uploadQueue_; }
  platform::DispatchQueuePtr addLogDispatchSerialQueue() const { return addLogQueue_; }

  Text mAppKey, mAppSecret, mChannel, mSDKVersion;
  Text mNick, mLongNick, mUserId, mLongUserId;
  Text mDebugId, mAssistDebugId;
  Text mUploadUrl, mConfUrl, mAbtestUrl;
  // Signs the requests to the collection server; none: they go unsigned.
  platform::Guarded<std::shared_ptr<QKIRequestAuthentication>> mRequestAuth;
  std::atomic<bool> mIsRealTimeDebug{false};
  std::atomic<bool> mSyncOnlineConfStatus{false};
  std::atomic<bool> mIsOldDevice{false};
  // The stream strategy of the online configuration; none until one arrives.
  platform::Guarded<std::shared_ptr<const QKMCEventStreamStrategy>> mEventStreamStrategy;
  const std::shared_ptr<QKMCDeviceInfo> mDeviceInfo;

  std::shared_ptr<QKMCSession> mSession() const { return session_.get(); }

  QKMCGlobalVariables(const QKMCGlobalVariables&) = delete;
  QKMCGlobalVariables& operator=(const QKMCGlobalVariables&) = delete;

 private:
  QKMCGlobalVariables();

  std::mutex sessionCreation_;  // one session, however many callers
  platform::Guarded<std::shared_ptr<QKMCSession>> session_;
  const platform::DispatchQueuePtr uploadQueue_;
  const platform::DispatchQueuePtr addLogQueue_;
};
