/*
 * Carries the public layer's calls through to the underlying tracker entry (QKMCQK) and page
 * tracking. `QKAnalytics` is a never-destroyed singleton whose trackers are held in a map and a
 * default slot, both guarded by the trackers lock. `QKTracker::send` snapshots the tracker's
 * global properties and reserves under the global-args lock, then builds the record outside it and
 * hands it to `sender`, which chooses between a crash write, a synchronous commit and a queued
 * commit. `getDefaultTracker` and `getTracker` return nothing until `setRequestAuthentication` has
 * succeeded once.
 */
#include "tracking/MiniTracker/QKAnalytics.h"

#include <mutex>

#include "platform/core/dispatch.h"
#include "platform/core/named_lock.h"
#include "tracking/MiniTracker/QKICrashHandler.h"
#include "tracking/MiniTracker/QKIGlobalVar.h"
#include "tracking/MiniTracker/QKIViewControllerHitHelper.h"
#include "tracking/MiniTracker/QKISubmoduleHelper.h"
#include "tracking/MiniTracker/QKIUtils.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCQK.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Dict;

namespace {

// Shared by `getDefaultTracker` and `getTracker`, so both refusals before authentication log the
// same text.
constexpr const char* kNotAuthenticated = "Fatal Error,must call setRequestAuthentication method first.";
constexpr const char* kCrashEventId = "61006";

// The locks are fetched by name on each use rather than held as members. Being recursive, a thread
// that already holds one can take it again without deadlock.
std::recursive_mutex& trackersLock() { return platform::namedLock(kQKTrackersLock); }
std::recursive_mutex& globalArgsLock() { return platform::namedLock(kQKGlobalArgsLock); }

// False, with the line of `operation`, in submodule mode or without a controller.
bool pageOperationAllowed(const char* operation, const std::shared_ptr<platform::ViewController>& controller,
                          const char* noController) {
  // The submodule check comes before the controller check, so in submodule mode only the submodule
  // line is logged, even for a null controller.
  if (QKISubmoduleHelper::getInstance().mSubModuleSwitchOn()) {
    QKMCLogger::e(1, operation, "RORuza is under submodule status,The QKTracker:%@ Interface is ineffective!",
                  std::string(operation));
    return false;
  }
  if (!controller) {
    QKMCLogger::e(1, operation, "%@", std::string(noController));
    return false;
  }
  return true;
}

// The crash capture's record goes through the default tracker (stored before
// `send` returns: the record is marked for synchronous storing), then the log
// cache is written to its file.
class DefaultTrackerCrashSink : public QKICrashRecordSink {
 public:
  // When there is no default tracker (not yet authenticated), `getDefaultTracker` logs its error
  // and the crash record is dropped.
  void send(const Dict& record) override {
    if (const auto tracker = QKAnalytics::getInstance().getDefaultTracker()) tracker->send(record);
  }
  void onCrashOccur() override { QKMCQK::onCrashOccur(); }
};

// Hands a page operation to the page tracking on the public layer's queue.
void onMethodQueue(void (QKIPageTracking::*operation)(const std::shared_ptr<platform::ViewController>&),
                   const std::shared_ptr<platform::ViewController>& controller) {
  // The controller's shared_ptr is captured by value, so the controller stays alive until the
  // queued call runs. The page tracking is looked up when the call runs, not when it is queued.
  QKIGlobalVar::getInstance().methodDispatchSerialQueue()->async([operation, controller] {
    if (const auto tracking = QKIPageTracking::shared()) (tracking.get()->*operation)(controller);
  });
}

}  // namespace

void QKTracker::setGlobalProperty(const std::string& key, const platform::Value& value) {
  if (key.empty() || value.isNull()) {
    QKMCLogger::e(1, "setGlobalProperty", "pkey is nill or pkey is empty or pvalue is nil,please check it!");
    return;
  }
  // An existing key is overwritten, so the last value set wins.
  std::lock_guard hold(globalArgsLock());
  mGlobalArgs[key] = value;
}

void QKTracker::removeGlobalProperty(const std::string& key) {
  std::lock_guard hold(globalArgsLock());
  mGlobalArgs.erase(key);
}

platform::Value QKTracker::getGlobalProperty(const std::string& key) const {
  std::lock_guard hold(globalArgsLock());
  const auto it = mGlobalArgs.find(key);
  // Returns a copy taken under the lock, so the caller's value cannot change under later writes.
  return it == mGlobalArgs.end() ? platform::Value() : it->second;
}

void QKTracker::updatePageProperties(const std::shared_ptr<platform::ViewController>& controller,
                                     const Dict& properties) {
  if (!pageOperationAllowed("updatePageProperties", controller, "pViewController is nil,please check it!")) return;
  if (const auto tracking = QKIPageTracking::shared()) tracking->updatePageProperties(controller, properties);
}

void QKTracker::pageAppear(const std::shared_ptr<platform::ViewController>& controller) {
  if (!pageOperationAllowed("pageAppear", controller, "pViewController is nil,return")) return;
  onMethodQueue(&QKIPageTracking::pageAppear, controller);
}

void QKTracker::pageDisAppear(const std::shared_ptr<platform::ViewController>& controller) {
  if (!pageOperationAllowed("pageDisAppear", controller, "pViewController is nil,return")) return;
  onMethodQueue(&QKIPageTracking::pageDisAppear, controller);
}

// Returns a copy for the same reason as `getGlobalProperty`: callers never hold a reference into
// the guarded dictionary.
Dict QKTracker::mReserves() const {
  std::lock_guard hold(globalArgsLock());
  return reserves_;
}

void QKTracker::setMReserves(Dict reserves) {
  std::lock_guard hold(globalArgsLock());
  reserves_ = std::move(reserves);
}

void QKTracker::send(const std::optional<Dict>& record) {
  if (!record) return;
  Dict globals;
  Dict reserveArgs;
  {
    // Only the snapshot is taken under the lock; merging and storing run after it is released, so
    // a slow synchronous commit never blocks other trackers' property calls.
    std::lock_guard hold(globalArgsLock());
    // This runs before the direct-flag check. An illegal global key therefore blocks every send of
    // this tracker, direct records included, until the key is removed.
    if (!QKIUtils::checkIlleagleProperty(mGlobalArgs)) return;
    globals = mGlobalArgs;
    reserveArgs = reserves_;
  }
  // Direct records skip the globals, the reserves and the sync flag, and are always committed
  // synchronously.
  if (record->contains(kQKMCDirectFlagKey)) {
    Dict direct = *record;
    direct.erase(kQKMCDirectFlagKey);
    sender(direct, true);
    return;
  }
  // "_tkid" is added to the local copy only, so the tracker's stored reserves never hold it.
  if (mTrackId) reserveArgs["_tkid"] = *mTrackId;
  std::string reserves = QKMCUtils::getDictDescribe(reserveArgs).value_or("");
  const auto own = record->find("RESERVES");
  // Example: tracker reserves {b: 2, z: 9} with id "t" describe as "_tkid=t,b=2,z=9"; with the
  // record's own "a=1" this gives "_tkid=t,b=2,z=9,a=1". With empty reserves, the own text is used
  // alone.
  if (own != record->end() && own->second.isText() && !own->second.text().empty()) {
    reserves = reserves.empty() ? own->second.text() : reserves + "," + own->second.text();
  }
  Dict result = std::move(globals);
  // Record entries override global properties that have the same key.
  for (const auto& [key, value] : *record) result[key] = value;
  // When both parts are empty, the record's own RESERVES entry, if any, stays as copied from the
  // record.
  if (!reserves.empty()) result["RESERVES"] = reserves;
  bool isSync = false;
  // The flag is removed so it is never stored as a log field. Only its boolean value decides sync
  // versus queued.
  if (const auto flag = result.find(kQKMCSyncFlagKey); flag != result.end()) {
    isSync = flag->second.boolValue();
    result.erase(flag);
  }
  sender(result, isSync);
}

void QKTracker::sender(const Dict& record, bool isSync) {
  // The crash event is checked first, so a crash report is always committed synchronously and the
  // cache is written even when `isSync` is false.
  if (QKMCLogFieldsSchema::fieldText(record, "EVENTID") == kCrashEventId) {
    QKMCQK::commitLog(record);
    QKMCQK::onCrashOccur();
  } else if (isSync) {
    QKMCQK::commitLog(record);
  } else {
    QKMCQK::commitLog_async(record);
  }
}

QKAnalytics& QKAnalytics::getInstance() {
  // Heap-allocated and never deleted, so no destructor runs at exit while queued blocks capturing
  // `this` may still run. Initialization of the local static is thread-safe.
  static QKAnalytics* instance = new QKAnalytics();  // lives for the process
  return *instance;
}

void QKAnalytics::clearProcessCache() {
  QKAnalytics& analytics = getInstance();
  {
    std::lock_guard hold(trackersLock());
    analytics.mTrackers.clear();
    analytics.mDefaultTracker = nullptr;
  }
  // Reset outside the trackers lock; the Guarded wrapper does its own locking.
  analytics.mSelfStaticsManager.set(nullptr);
}

void QKAnalytics::setRequestAuthentication(std::shared_ptr<QKIRequestAuthentication> auth) {
  constexpr const char* kTag = "setRequestAuthentication:";
  if (!auth) {
    QKMCLogger::e(1, kTag, "Fatal Error,pRequestAuth must not be nil");
    return;
  }
  // The key is read once; the same object is then handed on to the entry.
  const std::optional<std::string> key = auth->getAppKey();
  if (!key || key->empty()) {
    QKMCLogger::e(1, kTag, "Fatal Error,no appkey was setted in RequestAuthentication");
    return;
  }
  // Authentication is stored before either start path, so the start can read it.
  QKMCQK::setRequestAuthenticationInstance(std::move(auth));
  if (QKISubmoduleHelper::getInstance().mSubModuleSwitchOn()) {
    QKMCQK::initMiniQK();
    QKMCQK::commitLog(std::nullopt);
  } else {
    // An already-installed page tracking is kept rather than replaced.
    if (!QKIPageTracking::shared()) QKIPageTracking::setShared(std::make_shared<QKIStandalonePageTracking>());
    platform::DispatchQueue::global().async([this] {
      if (const auto tracking = QKIPageTracking::shared()) mSelfStaticsManager.set(tracking->makeSelfStaticsManager());
      // The flag is read when the block runs, so a `turnOffCrashHandler` made before the queue
      // reaches this point still keeps the capture off.
      if (!QKIGlobalVar::getInstance().mTurnOffCrashHandler) {
        QKICrashRecordSink::setShared(std::make_shared<DefaultTrackerCrashSink>());
        QKICrashHandler::enableCrashHandler(true);
      }
      QKMCQK::setSDKVersion(kQKStandaloneSDKVersion);
      QKMCQK::initMiniQK();
      QKMCQK::commitLog(std::nullopt);
    });
  }
  // The default tracker exists once this call returns, even while the standalone start is still
  // queued. A repeated authentication keeps the existing tracker.
  std::lock_guard hold(trackersLock());
  if (!mDefaultTracker) mDefaultTracker = std::make_shared<QKTracker>(std::nullopt);
}

std::shared_ptr<QKTracker> QKAnalytics::getDefaultTracker() {
  std::lock_guard hold(trackersLock());
  if (!mDefaultTracker) QKMCLogger::e(1, "getDefaultTracker", "%@", std::string(kNotAuthenticated));
  return mDefaultTracker;
}

std::shared_ptr<QKTracker> QKAnalytics::getTracker(const std::string& trackId) {
  if (trackId.empty()) {
    QKMCLogger::e(1, "getTracker:", "pTrackId is nill");
    return nullptr;
  }
  std::lock_guard hold(trackersLock());
  if (!mDefaultTracker) {
    QKMCLogger::e(1, "getTracker:pTrackId", "%@", std::string(kNotAuthenticated));
    return nullptr;
  }
  // `operator[]` inserts an empty slot on first use, and that slot is filled once. Later requests
  // for the same id return the same object.
  std::shared_ptr<QKTracker>& tracker = mTrackers[trackId];
  if (!tracker) tracker = std::make_shared<QKTracker>(trackId);
  return tracker;
}

void QKAnalytics::setChannel(const std::string& channel) { QKMCQK::setChannel(channel); }

void QKAnalytics::setAppVersion(const std::string& version) { QKMCQK::setAppVersion(version); }

void QKAnalytics::updateUserAccount(std::optional<std::string> nick, std::optional<std::string> userId) {
  QKMCQK::updateUserAccount(std::move(nick), std::move(userId));
}

void QKAnalytics::turnOnDebug() { QKMCQK::turnOnDebug(); }

void QKAnalytics::userRegister(const std::string& nick) {
  if (nick.empty()) {
    QKMCLogger::e(1, "userRegister", "pusernick can not be nil or empty!");
    return;
  }
  // No sync flag is set, so the record goes through the queued commit.
  if (const auto tracker = getDefaultTracker()) tracker->send(Dict{{"PAGE", "QK"}, {"EVENTID", "1006"}, {"ARG1", nick}});
}

void QKAnalytics::turnOffCrashHandler() {
  QKIGlobalVar::getInstance().mTurnOffCrashHandler = true;
  QKICrashHandler::enableCrashHandler(false);
}

void QKAnalytics::setCrashCaughtListener(std::shared_ptr<QKICrashCaughtListener> listener) {
  // A null listener clears the hook. Otherwise the lambda's copy of the shared_ptr keeps the
  // listener alive for as long as the hook is set.
  if (!listener) return QKICrashHandler::setCrashCaughtListener(nullptr);
  QKICrashHandler::setCrashCaughtListener(
      [listener](const std::string& reason, const std::string& callStack) { return listener->onCrashCaught(reason, callStack); });
}
