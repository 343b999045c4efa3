/*
 * Keeps the tracker's per-launch session state in one Fields block guarded by a recursive mutex
 * through locked(). That state is a session id built from device id, app key and the current
 * timestamp, the signed-in user, merged session properties and page residence totals. The runtime
 * calls onPreStart, then onStart, then pairs of switchBackground and switchForeground, and finally
 * onStop. A foreground after a long enough background phase clears the properties and makes a new
 * id. Account changes commit 1007/1008 events through the exec proxy and persist the nick and user
 * id in the common store, and the protocol is asked to refresh after each change to reported data.
 */
#include "tracking/Tracker/QKSession.h"

#include "platform/foundation/user_defaults.h"
#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKCookieHelper.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKHardConfig.h"
#include "tracking/Tracker/QKEasyTraceParamCache.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKTrackerDeployment.h"
#include "tracking/Tracker/QKVariables.h"

namespace {

// Returns null when there is no runtime or no hard config, so every store read or write below then
// does nothing.
std::shared_ptr<QKPersistentConf> commonStore(const std::shared_ptr<QKRuntime>& runtime) {
  auto hard = runtime ? runtime->mHardConfig() : nullptr;
  return hard ? hard->mCommonPersistentConfig() : nullptr;
}

// Copies the stored bytes unchanged into a string, with no UTF-8 checking.
std::string utf8Text(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// Module steps.

void QKSession::onPreStart() {
  // The stored long-login nick is read before taking the lock. An absent, non-byte or empty entry
  // leaves longLoginUsernick as it was.
  std::optional<std::string> nick;
  if (auto store = commonStore(mRuntime())) {
    const auto stored = store->objectForKey(kQKCommonStoreNickKey);
    if (stored && stored->isBytes() && !stored->bytes().empty()) nick = utf8Text(stored->bytes());
  }
  // Foreground time and session start share this instant, and onStart does not set the start time
  // again.
  const std::int64_t now = QKUtils::millseconds();
  locked([&](Fields& f) {
    if (nick) f.longLoginUsernick = nick;
    f.switchForeGroundTime = now;
    f.sessionStartTimeStamp = now;
  });
}

void QKSession::onStart() {
  // A user id from an earlier launch is restored only when the store holds a text value under the
  // uid key.
  const auto uid = getUIDFromPC();
  const std::string id = generateSessionId();
  locked([&](Fields& f) {
    if (uid) f.uid = uid;
    f.sessionId = id;
    f.isSessionCreated = true;
  });
  refreshSessionData();
}

void QKSession::onStop() {
  const auto nick = mUsernick();
  // Logs the current user out with event 1008 and no args. An absent or empty nick commits
  // nothing.
  if (nick && !nick->empty()) commitAccountEvent(1008, *nick, std::nullopt);
}

void QKSession::switchBackground() {
  const std::int64_t now = QKUtils::millseconds();
  locked([&](Fields& f) {
    // Clearing firstStartFlag is what lets the next switchForeground check the time-out at all.
    // backgroundOccourd makes the next pageEnter mark the session with _hp.
    f.firstStartFlag = false;
    f.backgroundOccourd = true;
    f.lastBackGroundOccuredTime = now;
  });
}

void QKSession::switchForeground() {
  auto runtime = mRuntime();
  // Time-out in milliseconds, taken as 30 s when there is no runtime. For example, a configured
  // 120 s gives 120000.
  const std::int64_t timeOutMs = (runtime ? runtime->mVariables()->mSessionTimeOutSec() : 30) * 1000;
  const std::int64_t now = QKUtils::millseconds();
  const bool renew = locked([&](Fields& f) {
    // Before the first background phase, a foreground call changes nothing, not even
    // switchForeGroundTime.
    if (f.firstStartFlag) return false;
    f.switchForeGroundTime = now;
    // Renews only after a background phase of at least the time-out. With 30000 ms, leaving at
    // 1700000039999 and returning at 1700000069999 is exactly 30000 and renews; one millisecond
    // less does not.
    return f.lastBackGroundOccuredTime > 0 && now - f.lastBackGroundOccuredTime >= timeOutMs;
  });
  if (!renew) return;
  // A renewal drops the cached global trace params, the session properties and the ttid before the
  // new id is made, so none of them carries into the new session.
  QKEasyTraceParamCache::sharedInstance().clearGlobalParamCache();
  clearSessionProperties();
  if (runtime) runtime->mVariables()->setMTPKttid(std::nullopt);
  const std::string id = generateSessionId();
  locked([&](Fields& f) {
    f.sessionId = id;
    f.sessionStartTimeStamp = now;
  });
  refreshSessionData();
  // Pushes the new id into the session cookie for the placeholder URL; this is skipped without a
  // cookie helper.
  if (auto cookies = runtime ? runtime->mCookieHelper() : nullptr)
    cookies->updateQKSIDToCookie(QKTrackerDeployment::cookiePlaceholderURL());
}

// Builds "<device id>_<app key>_<timestamp>" under the session lock. A missing runtime, device id
// or app key leaves that part empty, e.g. "__1700000000", and equal inputs within one timestamp
// unit give equal ids.
std::string QKSession::generateSessionId() {
  std::lock_guard hold(lock_);
  auto runtime = mRuntime();
  std::string deviceId;
  std::string appKey;
  if (runtime) {
    if (auto device = runtime->mDeviceInfo()) deviceId = device->mQkdid.value_or("");
    appKey = runtime->mSoftConfig()->mAppKey().value_or("");
  }
  return deviceId + "_" + appKey + "_" + std::to_string(QKUtils::timestamp());
}

void QKSession::refreshSessionData() const {
  auto runtime = mRuntime();
  // No-op without a runtime or protocol.
  if (auto protocol = runtime ? runtime->mProtocol() : nullptr) protocol->refreshSessionData();
}

// Session properties.

void QKSession::updateSessionProperties(const std::optional<platform::Dict>& properties) {
  // A null argument changes nothing and triggers no refresh.
  if (!properties) return;
  {
    std::lock_guard hold(lock_);
    // New values overwrite old keys; the refresh below runs after the lock is released.
    fields_.sessionProperties = QKDictionaryUtils::mergeDictionary(fields_.sessionProperties, properties);
  }
  refreshSessionData();
}

std::optional<platform::Dict> QKSession::sessionProperties() const {
  return locked([](const Fields& f) { return f.sessionProperties; });
}

void QKSession::clearSessionProperties() {
  // Leaves sessionProperties null rather than an empty dict, and sessionProperties() then returns
  // null.
  locked([](Fields& f) { f.sessionProperties.reset(); });
  refreshSessionData();
}

// The signed-in user.

void QKSession::updateUserAccount(const std::optional<std::string>& nickArg, const std::optional<std::string>& userId,
                                  const std::optional<platform::Dict>& args) {
  // A null nick is handled exactly like an empty one.
  const std::string nick = nickArg.value_or("");
  const auto old = mUsernick();
  // Only a present user id other than kNoUserId counts. kNoUserId leaves the cookie, the stored
  // uid and the uid field untouched.
  const bool hasUserId = userId && *userId != kNoUserId;

  if (hasUserId) {
    QKCookieHelper cookies;
    // An empty user id clears the unb cookie but keeps the stored and in-memory uid.
    if (userId->empty()) {
      cookies.clearUNBFromCookie();
    } else {
      cookies.saveUNBToCookie(*userId);
      saveUIDToPC(*userId);
      locked([&](Fields& f) { f.uid = userId; });
    }
  }
  // An unchanged nick ends here with no events, although the user id handling above has already
  // run.
  if (old && nick == *old) return;

  const bool withUserId = hasUserId && !userId->empty();
  locked([&](Fields& f) {
    f.usernick.reset();
    // The long-login nick is dropped only when a new nick or a real user id arrives. An empty nick
    // without an id keeps it, so logging B out leaves B as the long-login nick.
    if (!nick.empty() || withUserId) f.longLoginUsernick.reset();
  });
  auto& defaults = platform::UserDefaults::standard();
  // 1 when this update carried a non-empty id other than kNoUserId, else 0.
  defaults.setInteger("_at", withUserId ? 1 : 0);
  defaults.synchronize();

  const bool hadOld = old && !old->empty();
  // The logout of the previous nick precedes the new login, so a change from A to B commits 1008 A
  // and then 1007 B.
  if (hadOld) commitAccountEvent(1008, *old, args);
  if (!nick.empty()) {
    commitAccountEvent(1007, nick, args);
    // Set in memory only once the nick was written to the common store.
    if (saveLongLoginUsernick(nick)) locked([&](Fields& f) { f.longLoginUsernick = nick; });
  }
  // An update that gets this far always leaves usernick present; on logout it is the empty string.
  locked([&](Fields& f) { f.usernick = nick; });
  refreshSessionData();
}

void QKSession::commitAccountEvent(std::int32_t eventId, const std::string& nick,
                                   const std::optional<platform::Dict>& args) {
  auto runtime = mRuntime();
  // Nothing is committed without an exec proxy.
  if (auto proxy = runtime ? runtime->mExecProxy() : nullptr)
    proxy->commitEvent("Page_QK", eventId, nick, std::nullopt, std::nullopt, args);
}

bool QKSession::saveLongLoginUsernick(const std::string& nick) {
  auto store = commonStore(mRuntime());
  if (!store) return false;
  // Stored as raw bytes because onPreStart accepts only byte values when reading it back.
  store->setObject(platform::Bytes(nick.begin(), nick.end()), kQKCommonStoreNickKey);
  store->commit();
  return true;
}

std::optional<std::string> QKSession::getUIDFromPC() const {
  auto store = commonStore(mRuntime());
  if (!store) return std::nullopt;
  const auto uid = store->objectForKey(kQKCommonStoreUserIdKey);
  return uid && uid->isText() ? std::optional<std::string>(uid->text()) : std::nullopt;
}

void QKSession::saveUIDToPC(const std::string& userId) {
  if (auto store = commonStore(mRuntime())) {
    store->setObject(userId, kQKCommonStoreUserIdKey);
    store->commit();
  }
}

// Pages.

void QKSession::currentPageName(const std::optional<std::string>& name) {
  // Any name, null included, is accepted here, unlike currentControlName.
  locked([&](Fields& f) { f.currentPageName = name; });
}

void QKSession::currentControlName(const std::optional<std::string>& name) {
  // A null or empty name is ignored, so the last real control name stays.
  if (!name || name->empty()) return;
  locked([&](Fields& f) { f.currentControlName = name; });
}

void QKSession::pageEnter(std::int64_t time) {
  const bool markHomePage = locked([](Fields& f) {
    const bool mark = f.firstPageFlag || f.backgroundOccourd;
    // Both flags are cleared together, so only the first page after start or after each background
    // phase sets _hp.
    if (mark) f.firstPageFlag = f.backgroundOccourd = false;
    return mark;
  });
  // Merged outside the lock, overwriting any earlier _hp with "1".
  if (markHomePage) updateSessionProperties(platform::Dict{{"_hp", "1"}});
  locked([&](Fields& f) { f.pageEnterTimestamp = time; });
}

void QKSession::pageLeave(std::int64_t time) {
  locked([&](Fields& f) {
    // The stay is leave minus enter, e.g. 350 - 100 = 250. A zero or negative stay is still
    // recorded here but added to neither total.
    f.preForegroundResident = time - f.pageEnterTimestamp;
    if (f.preForegroundResident > 0) {
      f.totalForegroundResident += f.preForegroundResident;
      f.totalApplicationResident += f.preForegroundResident;
    }
  });
}

void QKSession::easyTracePageEnter(std::int64_t time) {
  locked([&](Fields& f) { f.easyTracePageEnterTimestamp = time; });
}

void QKSession::easyTracePageLeave(std::int64_t time) {
  locked([&](Fields& f) {
    // Same accounting as pageLeave, on the separate easy-trace counters.
    f.easyTracePreForegroundResident = time - f.easyTracePageEnterTimestamp;
    if (f.easyTracePreForegroundResident > 0) {
      f.easyTraceTotalForegroundResident += f.easyTracePreForegroundResident;
      f.easyTraceTotalApplicationResident += f.easyTracePreForegroundResident;
    }
  });
}

void QKSession::reset() {
  locked([](Fields& f) {
    // Names become empty strings, not null. Only the regular totals are zeroed; easy-trace
    // counters and flags keep their values.
    f.currentPageName = std::string();
    f.currentControlName = std::string();
    f.totalForegroundResident = f.totalApplicationResident = 0;
    f.pageEnterTimestamp = f.preForegroundResident = 0;
  });
}

namespace {

// Returns the accumulated total and zeroes it in one step under the caller's lock, so a second
// read gives 0.
std::int64_t takeAndReset(std::int64_t& total) { return std::exchange(total, 0); }

}  // namespace

std::int64_t QKSession::getAndResetTotalForegroundResident() {
  return locked([](Fields& f) { return takeAndReset(f.totalForegroundResident); });
}
std::int64_t QKSession::getAndResetTotalApplicationResident() {
  return locked([](Fields& f) { return takeAndReset(f.totalApplicationResident); });
}
std::int64_t QKSession::getAndResetEasyTraceTotalForegroundResident() {
  return locked([](Fields& f) { return takeAndReset(f.easyTraceTotalForegroundResident); });
}
std::int64_t QKSession::getAndResetEasyTraceTotalApplicationResident() {
  return locked([](Fields& f) { return takeAndReset(f.easyTraceTotalApplicationResident); });
}

std::optional<std::string> QKSession::getEasyTraceCurrentPageName() const {
  auto name = mEasyTraceCurrentPageName();
  // Strips the five-character prefix, so "_o_p_Home" becomes "Home"; other names pass through
  // unchanged.
  if (name && name->starts_with("_o_p_")) name->erase(0, 5);
  return name;
}

// Field accessors.

#define QK_SESSION_GETTER(Type, getter, field) \
  Type QKSession::getter() const { return locked([](const Fields& f) { return f.field; }); }
// Each getter returns a copy taken under the lock, and each setter moves its argument in under the
// lock.
#define QK_SESSION_PROPERTY(Type, getter, setter, field) \
  QK_SESSION_GETTER(Type, getter, field)                 \
  void QKSession::setter(Type v) { locked([&](Fields& f) { f.field = std::move(v); }); }

QK_SESSION_GETTER(std::optional<std::string>, mSessionId, sessionId)
QK_SESSION_PROPERTY(bool, mIsSessionCreated, setMIsSessionCreated, isSessionCreated)
QK_SESSION_GETTER(std::int64_t, mSessionStartTimeStamp, sessionStartTimeStamp)
QK_SESSION_GETTER(std::int64_t, mSwitchForeGroundTime, switchForeGroundTime)
QK_SESSION_GETTER(std::optional<std::string>, mUsernick, usernick)
QK_SESSION_GETTER(std::optional<std::string>, mLongLoginUsernick, longLoginUsernick)
QK_SESSION_GETTER(std::optional<std::string>, mUid, uid)
QK_SESSION_GETTER(std::optional<std::string>, mCurrentPageName, currentPageName)
QK_SESSION_GETTER(std::optional<std::string>, mCurrentControlName, currentControlName)
QK_SESSION_PROPERTY(std::int32_t, mPageState, setMPageState, pageState)
QK_SESSION_PROPERTY(std::int64_t, mPreForegroundResident, setMPreForegroundResident, preForegroundResident)
QK_SESSION_GETTER(std::int64_t, mEasyTracePreForegroundResident, easyTracePreForegroundResident)
QK_SESSION_PROPERTY(std::optional<std::string>, mEasyTraceCurrentPageName, setMEasyTraceCurrentPageName,
                    easyTraceCurrentPageName)
QK_SESSION_PROPERTY(std::optional<std::string>, mEasyTraceCurrentControlName, setMEasyTraceCurrentControlName,
                    easyTraceCurrentControlName)
QK_SESSION_PROPERTY(std::int32_t, mEasyTracePageState, setMEasyTracePageState, easyTracePageState)
QK_SESSION_PROPERTY(std::optional<std::string>, mH5Url, setMH5Url, h5Url)
QK_SESSION_PROPERTY(std::optional<std::string>, mh5PrePageCache, setMh5PrePageCache, h5PrePageCache)
QK_SESSION_PROPERTY(std::optional<std::string>, mSpmCnt, setMSpmCnt, spmCnt)
QK_SESSION_PROPERTY(bool, mh5PageEnterFlag, setMh5PageEnterFlag, h5PageEnterFlag)
QK_SESSION_PROPERTY(bool, misLastH5, setMisLastH5, isLastH5)
QK_SESSION_PROPERTY(bool, misLastH5Cache, setMisLastH5Cache, isLastH5Cache)
QK_SESSION_PROPERTY(std::optional<std::string>, mAid, setMAid, aid)

#undef QK_SESSION_PROPERTY
#undef QK_SESSION_GETTER

// Session time-out from online configuration.

void QKSessionBusiness::onArrived(const std::string& name, const platform::Value& content) {
  if (!content.isDict()) return;
  const std::int64_t seconds = content["il"].intValue();
  auto runtime = mRuntime();
  // Only a positive "il" changes the time-out; anything else leaves the current value.
  if (seconds > 0 && runtime) runtime->mVariables()->setMSessionTimeOutSec(seconds);
}

void QKSessionBusiness::onNoConfArrived(const std::string& name) {
  // Drops the cached entry for that name and leaves the time-out already set untouched.
  if (auto manager = mConfManager()) manager->emptyCachedEntry(name);
}
