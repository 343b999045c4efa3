// The mini tracker's public layer: `QKAnalytics` (the start and the
// trackers) and `QKTracker` (a tracker: its global properties and `send`).
// Records come from the builders (QKHitBuilder.h) or, whole, from the usage
// tracker; a record is a dictionary keyed by the log record's field names
// (QKMCLogFieldsSchema.h).
//
// `QKAnalytics` (one per process, `getInstance`):
//   - `setRequestAuthentication(auth)`: no object: tag
//     "setRequestAuthentication:", "Fatal Error,pRequestAuth must not be
//     nil"; an app key missing or empty: same tag, "Fatal Error,no appkey was
//     setted in RequestAuthentication"; a refused call starts nothing. Else
//     the entry takes the object (QKMCQK.h); in submodule mode
//     (QKISubmoduleHelper.h) the tracker starts and its log cache is made
//     before the call returns, on the caller's thread; on its own, the
//     page tracking (QKIViewControllerHitHelper.h) is installed unless one
//     is, then, on the global queue: the page tracking's foreground/background reporter is
//     made and kept, the crash capture (QKICrashHandler.h) switched on,
//     its records sent through the default tracker, unless it was turned
//     off; SDK version "4.1.0", the start and the log cache.
//     Then the default tracker (no track id) is made once.
//   - `getDefaultTracker`: nothing before a successful authentication, with
//     the line (tag "getDefaultTracker") "Fatal Error,must call
//     setRequestAuthentication method first.";
//   - `getTracker(id)`: the tracker of the id, made on first request; no or
//     an empty id: tag "getTracker:", "pTrackId is nill"; before
//     authentication: tag "getTracker:pTrackId" and the fatal text above;
//   - `setChannel`, `setAppVersion`, `updateUserAccount`, `turnOnDebug`:
//     the entry's own;
//   - `userRegister(nick)`: an empty nick refused (tag "userRegister",
//     "pusernick can not be nil or empty!"); else {PAGE "QK", EVENTID
//     "1006", ARG1 nick} through the default tracker;
//   - `turnOffCrashHandler`: remembered in QKIGlobalVar and the crash
//     capture switched off; `setCrashCaughtListener`: handed to it (none
//     takes a listener away).
//
// `QKTracker`:
//   - `setGlobalProperty(key, value)` (refused without key or value: tag
//     "setGlobalProperty", "pkey is nill or pkey is empty or pvalue is
//     nil,please check it!"), `removeGlobalProperty`, `getGlobalProperty`;
//   - `updatePageProperties`, `pageAppear`, `pageDisAppear`: refused in
//     submodule mode (tags "updatePageProperties", "pageAppear",
//     "pageDisAppear"; "RORuza is under submodule status,The
//     QKTracker:<operation> Interface is ineffective!") and without a
//     controller ("pViewController is nil,please check it!" for the
//     properties, "pViewController is nil,return" for the others); else
//     handed to the page tracking (appear and disappear on the public
//     layer's serial queue);
//   - `send(record)`: nothing for no record; nothing when the global
//     properties name a main field (QKIUtils.h writes the line). A record
//     with "_miniqk_direct_flag" is stored as it is without the flag, at once
//     (no global properties, no reserves). Any other: the global properties
//     with the record over them; RESERVES = the tracker's reserves with
//     "_tkid" = <track id> (a tracker with an id) as "key=value" pairs in
//     key order (QKMCUtils::getDictDescribe), then "," and the record's own
//     RESERVES text when it has one; "_miniqk_sync_flag" taken out, deciding whether the record is
//     stored at once (sync) or through the add-log queue. A record of
//     EVENTID "61006" (a crash report) is stored at once and the log cache
//     written to its file before `send` returns.
//
// Threads: every call from any thread. Trackers are made under the
// process-wide lock "s_trackers_lock"; global properties of every tracker
// are read and written under "global_args_lock". `send` stores on the
// caller's thread when it stores at once.
// Ownership: the default tracker and the named ones live for the process
// (`clearProcessCache`, tests, forgets them as a new process would).
// Failure: refusals are the logger's error lines (output kind 1); the caller
// gets nothing back.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/ui/view_controller.h"
#include "tracking/MiniTracker/QKIStandalone.h"
#include "tracking/MiniTracker/QKMCRequestAuthentication.h"

inline constexpr const char* kQKTrackersLock = "s_trackers_lock";
inline constexpr const char* kQKGlobalArgsLock = "global_args_lock";
inline constexpr const char* kQKStandaloneSDKVersion = "4.1.0";

class QKTracker {
 public:
  explicit QKTracker(std::optional<std::string> trackId) : mTrackId(std::move(trackId)) {}

  void setGlobalProperty(const std::string& key, const platform::Value& value);
  void removeGlobalProperty(const std::string& key);
  // A null value when there is none.
  platform::Value getGlobalProperty(const std::string& key) const;

  void updatePageProperties(const std::shared_ptr<platform::ViewController>& controller,
                            const platform::Dict& properties);
  void pageAppear(const std::shared_ptr<platform::ViewController>& controller);
  void pageDisAppear(const std::shared_ptr<platform::ViewController>& controller);

  void send(const std::optional<platform::Dict>& record);
  void sender(const platform::Dict& record, bool isSync);

  const std::optional<std::string>& trackId() const { return mTrackId; }
  // The tracker's reserves (empty at creation): with "_tkid" they make the
  // RESERVES of every record the tracker completes.
  platform::Dict mReserves() const;
  void setMReserves(platform::Dict reserves);

 private:
  platform::Dict mGlobalArgs;  // under kQKGlobalArgsLock
  platform::Dict reserves_;    // under kQKGlobalArgsLock
  const std::optional<std::string> mTrackId;
};

class QKAnalytics {
 public:
  static QKAnalytics& getInstance();
  // No trackers and no reporter, as a new process (tests).
  static void clearProcessCache();

  void setRequestAuthentication(std::shared_ptr<QKIRequestAuthentication> auth);
  std::shared_ptr<QKTracker> getDefaultTracker();
  std::shared_ptr<QKTracker> getTracker(const std::string& trackId);

  void setChannel(const std::string& channel);
  void setAppVersion(const std::string& version);
  void updateUserAccount(std::optional<std::string> nick, std::optional<std::string> userId);
  void turnOnDebug();
  void userRegister(const std::string& nick);
  void turnOffCrashHandler();
  void setCrashCaughtListener(std::shared_ptr<QKICrashCaughtListener> listener);

  QKAnalytics(const QKAnalytics&) = delete;
  QKAnalytics& operator=(const QKAnalytics&) = delete;

 private:
  QKAnalytics() = default;

  std::map<std::string, std::shared_ptr<QKTracker>> mTrackers;  // under kQKTrackersLock
  std::shared_ptr<QKTracker> mDefaultTracker;                    // under kQKTrackersLock
  platform::Guarded<std::shared_ptr<QKMCLifeCycleProtocol>> mSelfStaticsManager;
};
