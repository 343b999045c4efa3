/*
 * Builds the run-level session record and keeps its aid current. The constructor fixes the start
 * time in milliseconds and builds the id from the device id, the app key and a whole-second
 * timestamp. `create` attaches the session to the shared life-cycle hook and then asks for an aid,
 * so later foreground and background calls reach it. `refreshAid` asks only when no non-empty aid
 * is known and a token constant is configured, passing a weak pointer to the session as the
 * delegate; `onAidEventChanged` stores the answer under a process-wide named lock.
 * `switchForeGround` asks again only after `switchBackGround` has recorded a time.
 */
#include "tracking/MiniTracker/QKMCSession.h"

#include <algorithm>
#include <mutex>

#include "platform/core/named_lock.h"
#include "platform/foundation/bundle.h"
#include "platform/text/format.h"
#include "tracking/Common/QKTrackerSettings.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

// Takes the string by value, so the caller's copy is untouched; every '.' becomes '_', so "a.b.c"
// gives "a_b_c". The app name and the token use the same form, so the two stay consistent.
std::string underscored(std::string identifier) {
  std::replace(identifier.begin(), identifier.end(), '.', '_');
  return identifier;
}

}  // namespace

QKMCSession::QKMCSession(std::string qkdid, std::optional<std::string> appKey)
    : qkdid_(std::move(qkdid)), appKey_(std::move(appKey)), startTime_(QKMCUtils::millseconds()) {
  // This is set in the body, after `qkdid_` and `appKey_` are initialized, because
  // `generateSessionId` reads them.
  sessionId_.set(generateSessionId());
}

std::shared_ptr<QKMCSession> QKMCSession::create(std::string qkdid, std::optional<std::string> appKey) {
  // `make_shared` is needed because `refreshAid` calls `weak_from_this`, which only yields a live
  // pointer once a `shared_ptr` owns the object.
  auto session = std::make_shared<QKMCSession>(std::move(qkdid), std::move(appKey));
  if (const auto hook = QKMCLifeCycleHook::shared()) hook->attach(session);
  // The aid request runs only after the hook attach, so a session with no hook still gets its
  // first request.
  session->refreshAid();
  return session;
}

std::string QKMCSession::generateSessionId() const {
  // The timestamp is cast for "%lld". A missing app key prints "(null)" (see the test).
  return platform::stringWithFormat("%@_%@_%lld", qkdid_, appKey_, static_cast<long long>(QKMCUtils::timestamp()));
}

std::string QKMCSession::aidAppName(const std::string& bundleIdentifier) {
  return platform::stringWithFormat("%@%@", kQKMCAidAppPrefix, underscored(bundleIdentifier));
}

std::optional<std::string> QKMCSession::aidToken(const std::string& bundleIdentifier) {
  const std::optional<std::string> constant =
      QKRequiredTrackerSetting(kQKSettingAidTokenConstant, "no aid is asked for");
  // With no configured constant, the setting helper logs the given reason and no token is made, so
  // `refreshAid` sends no request.
  if (!constant) return std::nullopt;
  return QKMCUtils::md5StrForNSString(platform::stringWithFormat("%@%@", *constant, underscored(bundleIdentifier)));
}

void QKMCSession::refreshAid() {
  const std::optional<std::string> known = mAid();
  // An empty stored aid counts as unknown and is asked for again.
  if (known && !known->empty()) return;
  const std::string bundleIdentifier = platform::Bundle::main().bundleIdentifier();
  const std::optional<std::string> token = aidToken(bundleIdentifier);
  if (!token) return;
  // The request holds the session only weakly, so a pending request does not keep a dropped
  // session alive.
  QKDevice::aidAsync(aidAppName(bundleIdentifier), *token, weak_from_this());
}

void QKMCSession::onAidEventChanged(std::int64_t eventCode, const std::string& aid) {
  // Only `kAidEventAvailable` stores the aid. The started, failed and no-connection codes, and
  // unknown codes such as 7, leave it unchanged.
  if (eventCode != kAidEventAvailable) return;
  // The lock is found by name, so every writer that uses "g_aid_lock" is serialized with this one.
  std::lock_guard hold(platform::namedLock(kQKMCAidLock));
  setMAid(aid);
}

void QKMCSession::switchBackGround() { lastBackground_ = QKMCUtils::millseconds(); }

void QKMCSession::switchForeGround() {
  // `lastBackground_` stays 0 until the first `switchBackGround`, so a foreground call before any
  // background call asks for nothing.
  if (lastBackground_ > 0) refreshAid();
}
