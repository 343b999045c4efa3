// QKMCQK: the mini tracker's internal entry, through which its public layer
// (QKAnalytics.h) and the usage tracker configure it, start it and hand it
// records. Class calls only; one process-wide flag says whether the start
// succeeded.
//
// Start (`initMiniQK`), serialised by the process-wide lock "G_CALL_LOCK"
// with a test of the flag before and after taking it:
//   1. once started, nothing;
//   2. the system hook (QKMCSystemHook.h) and the uploader (QKMCUploader.h)
//      are put in place when no life-cycle hook or uploader is installed
//      (tests install doubles first); then the globals make their session
//      (`initAfterinit`);
//   3. without an app key in the globals, the console line "Fatal Error:Appkey
//      can't be empty!!!!!!!!!!!!!Stepwatch cat not work normally!!!Please
//      call setKey or turnOnSecuritySDKSupport first!!!" (an error of the log
//      category "minitracker"), and the tracker stays not started: a later
//      call tries again;
//   4. started: the online configuration (QKMCOnlineConf.h) gets the stream
//      strategy's consumer and real-time debug's, and starts (archive, first
//      fetch, attached to the hook).
// The callers then `commitLog` nothing, which makes the log cache exist and
// with it the upload timer.
//
// The other calls:
//   - `setRequestAuthenticationInstance(auth)`: no object: the error line
//     (tag "setRequestAuthenticationInstance") "pRequestAuth is nil,or the arg
//     has not implement protocol QKMCIRequestAuthentication,Please Confirm!"
//     and nothing changes (an object of another kind does not compile); a
//     missing or empty app key logs "the appkey in
//     RequestAuthenticationInstance is nil or is empty" and goes on; the
//     globals take the object and its key (also when empty);
//   - `setKey(key, secret)`: a given key / secret becomes the globals' own;
//   - `setAppVersion`, `setSDKVersion`, `setChannel`: a non-empty text
//     becomes the device fields' app version, the globals' SDK version,
//     the globals' channel;
//   - `updateUserAccount(nick, userId)`: both become the globals' nick and
//     user id as given (nothing clears them); a non-empty one also becomes
//     the long-login nick / user id, stored under "_qkmc_lun_" /
//     "_qkmc_lui_" of the user defaults, which are then written out;
//   - `turnOnDebug`, `turnOnDev`: the logger's switches (QKMCLogger.h);
//   - `commitLog(record)`: the log cache's `addLog` on the calling thread;
//     nothing only makes sure the log cache (and its upload timer) exists;
//   - `commitLog_async(record)`: a copy is added on the globals' add-log
//     queue, records one at a time in the order given;
//   - `onCrashOccur`: the dev line "oncrashoccur,save cache to file!!" (tag
//     "onCrashOccur") and the log cache written to its file, on the calling
//     thread;
//   - `qksid`: the mini session's id ("" before there is a session).
//
// Threads: every call from any thread.
// Ownership: nothing is kept here but the flag; the globals, the log cache
// and the online configuration own what the calls change.
// Failure: refusals are the logger's error lines (output kind 1) and change
// nothing; a record the log cache refuses is dropped there.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "tracking/MiniTracker/QKMCRequestAuthentication.h"

inline constexpr const char* kQKMCStartLock = "G_CALL_LOCK";

class QKMCQK {
 public:
  static void initMiniQK();
  static void setRequestAuthenticationInstance(std::shared_ptr<QKIRequestAuthentication> auth);
  static void setKey(std::optional<std::string> key, std::optional<std::string> secret);
  static void setAppVersion(const std::string& version);
  static void setSDKVersion(const std::string& version);
  static void setChannel(const std::string& channel);
  static void updateUserAccount(std::optional<std::string> nick, std::optional<std::string> userId);
  static void turnOnDebug();
  static void turnOnDev();
  static void commitLog(const std::optional<platform::Dict>& record);
  static void commitLog_async(const platform::Dict& record);
  static void onCrashOccur();
  static std::string qksid();

  // Not started again, as in a new process (tests).
  static void clearProcessCache();
};
