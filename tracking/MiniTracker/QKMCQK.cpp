/*
 * Starts the mini tracker once per process and forwards settings and records into the shared
 * globals and the log cache. The start flag is tested without the lock, then again under the named
 * start lock, and is set only after an app key is found, so a start that lacks a key can be
 * retried by a later call. The setters write into the globals and leave alone any value that is
 * absent or empty. Records reach the log cache either on the calling thread or through the
 * globals' serial add-log queue.
 */
#include "tracking/MiniTracker/QKMCQK.h"

#include <atomic>
#include <mutex>

#include "platform/core/log.h"
#include "platform/core/named_lock.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCOnlineConf.h"
#include "tracking/MiniTracker/QKMCSystemHook.h"
#include "tracking/MiniTracker/QKMCUploader.h"

namespace {

// Log category under which the missing-key line is printed.
constexpr platform::LogCategory kConsole{"minitracker"};

// A function-local static, so the flag is created on first use whatever the order of static
// initialisation; clearProcessCache resets it.
std::atomic<bool>& started() {
  static std::atomic<bool> flag{false};
  return flag;
}

// A missing text and an empty text are treated alike, as no value.
bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

}  // namespace

void QKMCQK::initMiniQK() {
  // Fast path: callers after a successful start return without taking the lock.
  if (started()) return;
  std::lock_guard hold(platform::namedLock(kQKMCStartLock));
  // Tested again because another caller may have finished a start while this one waited for the
  // lock.
  if (started()) return;
  // Hooks that are already installed, such as test doubles, are kept; the system hook is installed
  // only into an empty slot.
  if (!QKMCLifeCycleHook::shared()) QKMCLifeCycleHook::setShared(QKMCSystemHook::getInstance());
  if (!QKMCUploaderProtocol::shared()) QKMCUploader::getInstance();
  // The globals are set up before the key check, so a start that fails for lack of a key still
  // creates the session and leaves the hook installed.
  QKMCGlobalVariables& globals = QKMCGlobalVariables::getInstance().initAfterinit();
  if (isEmpty(globals.mAppKey.get())) {
    platform::logError(kConsole,
                       "Fatal Error:Appkey can't be empty!!!!!!!!!!!!!Stepwatch cat not work normally!!!Please call "
                       "setKey or turnOnSecuritySDKSupport first!!!");
    // The flag stays false, so the next call runs every step again.
    return;
  }
  // The flag is set before the online configuration is registered and started, so a caller that
  // tests it without the lock may return while that start is still running.
  started() = true;
  const std::shared_ptr<QKMCOnlineConfManager> conf = QKMCOnlineConfManager::getInstance();
  conf->addConfBusiness(std::make_shared<QKMCStreamStrategyBusiness>());
  conf->addConfBusiness(std::make_shared<QKMCRealTimeDebugBusiness>());
  conf->start();
}

void QKMCQK::setRequestAuthenticationInstance(std::shared_ptr<QKIRequestAuthentication> auth) {
  constexpr const char* kTag = "setRequestAuthenticationInstance";
  if (!auth) {
    QKMCLogger::e(1, kTag,
                  "pRequestAuth is nil,or the arg has not implement protocol QKMCIRequestAuthentication,Please "
                  "Confirm!");
    return;
  }
  // The key is read before the object is moved into the globals, and it is stored even when it is
  // empty or missing.
  const std::optional<std::string> key = auth->getAppKey();
  if (isEmpty(key)) QKMCLogger::e(1, kTag, "the appkey in RequestAuthenticationInstance is nil or is empty");
  QKMCGlobalVariables& globals = QKMCGlobalVariables::getInstance();
  globals.mRequestAuth.set(std::move(auth));
  globals.mAppKey.set(key);
}

void QKMCQK::setKey(std::optional<std::string> key, std::optional<std::string> secret) {
  QKMCGlobalVariables& globals = QKMCGlobalVariables::getInstance();
  // An absent argument leaves the stored value unchanged, so setKey(nullopt, s) changes only the
  // secret.
  if (key) globals.mAppKey.set(std::move(key));
  if (secret) globals.mAppSecret.set(std::move(secret));
}

void QKMCQK::setAppVersion(const std::string& version) {
  if (!version.empty()) QKMCGlobalVariables::getInstance().mDeviceInfo->setMAppVersion(version);
}

void QKMCQK::setSDKVersion(const std::string& version) {
  if (!version.empty()) QKMCGlobalVariables::getInstance().mSDKVersion.set(version);
}

void QKMCQK::setChannel(const std::string& channel) {
  if (!channel.empty()) QKMCGlobalVariables::getInstance().mChannel.set(channel);
}

// The current nick and id are replaced as given, so an absent one clears them. The long-login
// copies and their stored defaults change only for a non-empty value, and the defaults are
// synchronised even when nothing was written.
void QKMCQK::updateUserAccount(std::optional<std::string> nick, std::optional<std::string> userId) {
  QKMCGlobalVariables& globals = QKMCGlobalVariables::getInstance();
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  globals.mNick.set(nick);
  globals.mUserId.set(userId);
  if (!isEmpty(nick)) {
    globals.mLongNick.set(nick);
    defaults.setString(kQKMCLongNickKey, *nick);
  }
  if (!isEmpty(userId)) {
    globals.mLongUserId.set(userId);
    defaults.setString(kQKMCLongUserIdKey, *userId);
  }
  defaults.synchronize();
}

void QKMCQK::turnOnDebug() { QKMCLogger::setDebug(true); }

void QKMCQK::turnOnDev() { QKMCLogger::setDev(true); }

void QKMCQK::commitLog(const std::optional<platform::Dict>& record) {
  // The cache instance is fetched even for an absent record, so commitLog(nullopt) still creates
  // the cache.
  const std::shared_ptr<QKMCLogCacheManager> cache = QKMCLogCacheManager::getInstance();
  if (record) cache->addLog(*record);
}

void QKMCQK::commitLog_async(const platform::Dict& record) {
  // The record is captured by copy, so the caller's dictionary may change or go away before the
  // queue runs.
  QKMCGlobalVariables::getInstance().addLogDispatchSerialQueue()->async(
      [record] { QKMCLogCacheManager::getInstance()->addLog(record); });
}

void QKMCQK::onCrashOccur() {
  QKMCLogger::i(2, "onCrashOccur", "oncrashoccur,save cache to file!!");
  QKMCLogCacheManager::getInstance()->saveCache2File();
}

std::string QKMCQK::qksid() {
  const std::shared_ptr<QKMCSession> session = QKMCGlobalVariables::getInstance().mSession();
  // Empty text when the globals hold no session yet.
  return session ? session->mSeesionId() : std::string();
}

// Only the flag is reset; the installed hooks, the globals and the online configuration stay as
// they are.
void QKMCQK::clearProcessCache() { started() = false; }
