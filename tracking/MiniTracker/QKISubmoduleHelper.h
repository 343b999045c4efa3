// QKISubmoduleHelper: the switch that makes the mini tracker run as a
// submodule of the usage tracker (off in a new process; `turnOnSubmodule`,
// or the setter), and the two calls by which the usage tracker reaches the
// mini tracker's core: `setSDKVersion` (a non-empty version becomes the
// records' SDKVERSION) and `onCrashOccur` (the log cache written to its
// file), both through QKMCQK.h. `getAppKey` answers the security
// component's first app key (QKMCRequestAuthentication.h), nothing without
// the component.
//
// QKTeamWork: the library's facade of real-time debug, forwarding to
// QKMCTeamWork (QKMCOnlineConf.h).
//
// One helper per process (`getInstance`), made on first use.
// Threads: every call from any thread; the switch is atomic.
// Failure: none.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "platform/core/value.h"

class QKISubmoduleHelper {
 public:
  static QKISubmoduleHelper& getInstance();

  void turnOnSubmodule() { switchOn_ = true; }
  bool mSubModuleSwitchOn() const { return switchOn_; }
  void setMSubModuleSwitchOn(bool on) { switchOn_ = on; }

  void setSDKVersion(const std::string& version);
  void onCrashOccur();
  std::optional<std::string> getAppKey() const;

  QKISubmoduleHelper(const QKISubmoduleHelper&) = delete;
  QKISubmoduleHelper& operator=(const QKISubmoduleHelper&) = delete;

 private:
  QKISubmoduleHelper() = default;

  std::atomic<bool> switchOn_{false};
};

class QKTeamWork {
 public:
  static void turnOnRealTimeDebug(const platform::Dict& dict);
  static void trunOffRealTimeDebug();
};
