// QKMCSession: the mini tracker's run-level session: an id made once per
// process start, its start time, and the aid the device-id service issues
// (tracking/DeviceId/AidManager.h), which every log record carries.
//
// - The session id is "<device id>_<app key>_<whole seconds since 1970>"
//   ("%@_%@_%lld": a missing app key prints "(null)"); the start time is the
//   milliseconds since 1970 at creation. Neither changes afterwards,
//   whatever the application does.
// - The aid is asked for at creation and at every return to the foreground
//   after a move to the background while none is known (`refreshAid`), with
//   the app name "stepwatch_" and the bundle identifier with every "."
//   replaced by "_", and the token: the lower-case hex MD5 of the token
//   constant (the deployment setting "aid_token_constant", 32 lower-case hex
//   digits shared with the device-id service) followed by the same
//   underscored identifier. Without the constant no aid is asked for (and
//   that is logged).
// - `onAidEventChanged` keeps the aid of code 1001 (written under the
//   process-wide lock "g_aid_lock"); other codes change nothing.
// - `create` attaches the session to the life-cycle hook
//   (QKMCLifeCycle.h), which calls `switchBackGround` (the time is noted) and
//   `switchForeGround`.
//
// Threads: any; fields are atomic (each read and write under a lock).
// Ownership: shared; the hook and the globals hold it, an aid request holds
// it weakly.
// Failure: a failed aid request leaves the aid missing until a later
// foreground return asks again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "tracking/DeviceId/AidRequester.h"
#include "tracking/MiniTracker/QKMCLifeCycle.h"

inline constexpr const char* kQKMCAidAppPrefix = "stepwatch_";
inline constexpr const char* kQKMCAidLock = "g_aid_lock";

class QKMCSession : public QKMCLifeCycleProtocol,
                    public AidProtocolDelegate,
                    public std::enable_shared_from_this<QKMCSession> {
 public:
  // A new session for the device id and app key, attached to the hook, its
  // aid asked for.
  static std::shared_ptr<QKMCSession> create(std::string qkdid, std::optional<std::string> appKey);

  std::string generateSessionId() const;
  void refreshAid();

  void onAidEventChanged(std::int64_t eventCode, const std::string& aid) override;
  void switchBackGround() override;
  void switchForeGround() override;

  std::string mSeesionId() const { return sessionId_.get(); }
  void setMSeesionId(std::string id) { sessionId_.set(std::move(id)); }
  std::int64_t mSessionStartTimeStamp() const { return startTime_; }
  std::int64_t mLastBackGroundOccuredTime() const { return lastBackground_; }
  std::optional<std::string> mAid() const { return aid_.get(); }
  void setMAid(std::optional<std::string> aid) { aid_.set(std::move(aid)); }

  // The aid request's app name and token for a bundle identifier.
  static std::string aidAppName(const std::string& bundleIdentifier);
  static std::optional<std::string> aidToken(const std::string& bundleIdentifier);

  QKMCSession(std::string qkdid, std::optional<std::string> appKey);

 private:
  const std::string qkdid_;
  const std::optional<std::string> appKey_;
  const std::int64_t startTime_;
  std::atomic<std::int64_t> lastBackground_{0};
  platform::Guarded<std::string> sessionId_;
  platform::Guarded<std::optional<std::string>> aid_;
};
