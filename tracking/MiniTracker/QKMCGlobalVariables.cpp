/*
 * Holds the tracker's process-wide state. The constructor loads the long-login nick, the user id
 * and the old-device flag from the user defaults. It then builds the three endpoint URLs from the
 * collection server setting. initAfterinit later creates the session once, under a mutex.
 */
#include "tracking/MiniTracker/QKMCGlobalVariables.h"

#include "platform/foundation/user_defaults.h"
#include "tracking/Common/QKTrackerSettings.h"

namespace {

std::optional<std::string> storedText(const char* key) {
  const platform::Value v = platform::UserDefaults::standard().objectForKey(key);
  return v.isText() ? std::optional<std::string>(v.text()) : std::nullopt;
}

std::string collectionServer() {
  std::optional<std::string> server =
      QKRequiredTrackerSetting(kQKSettingCollectionServer, "the mini tracker has no collection server");
  if (!server) return {};
  while (server->ends_with('/')) server->pop_back();
  return *server;
}

}  // namespace

QKMCGlobalVariables& QKMCGlobalVariables::getInstance() {
  // The heap object is never destroyed, so it stays usable even during static destruction.
  static QKMCGlobalVariables* instance = new QKMCGlobalVariables();  // lives for the process
  return *instance;
}

QKMCGlobalVariables::QKMCGlobalVariables()
    : mDeviceInfo(std::make_shared<QKMCDeviceInfo>()),
      uploadQueue_(platform::DispatchQueue::serial("QKMCUploadQueue")),
      addLogQueue_(platform::DispatchQueue::serial("QKMCAddLogQueue")) {
  mLongNick.set(storedText(kQKMCLongNickKey));
  mLongUserId.set(storedText(kQKMCLongUserIdKey));
  mIsOldDevice = platform::UserDefaults::standard().boolForKey(kQKMCOldDeviceKey);
  const std::string server = collectionServer();
  mUploadUrl.set(defaultUploadUrl());
  mConfUrl.set(server + "/rest/gc");
  mAbtestUrl.set(server + "/rest/abtest");
}

std::string QKMCGlobalVariables::defaultUploadUrl() { return collectionServer() + "/rest/sur"; }

QKMCGlobalVariables& QKMCGlobalVariables::initAfterinit() {
  std::lock_guard lock(sessionCreation_);
  // The lock makes the check and the creation one step, so concurrent callers share one session;
  // it uses the app key held at that moment.
  if (!session_.get()) session_.set(QKMCSession::create(mDeviceInfo->fields().mQkdid, mAppKey.get()));
  return *this;
}
