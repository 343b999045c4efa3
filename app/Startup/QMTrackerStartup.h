// QMTrackerStartup: the application start-up's tracker step ("setupCrashLog"),
// behind a narrow interface until the launch sequence itself is built. In
// the launch's order it calls `QK::preInit`, `QK::setChannel` with
// "AppStore", `QK::setKey` with the deployment's app key and secret
// (tracking/Tracker/QKTrackerDeployment.h), `QK::turnOffCrashHandler`,
// switches the crash reporter on, and calls `QK::init`, which starts the
// tracker on the global queue. It then installs the usage tracker behind the
// narrow `QMUsageTracker` that the session service and the usage-event glue
// call, so that a sign-in reaches `QK::updateUserAccount`.
//
// `QMCrashReporterSwitch` is the crash reporter as the start-up sees it; the
// start-up's own enables the platform's reporter with the tracker's hook
// (tracking/Tracker/CrashReporterHelper.h), unless the configuration centre
// keeps it off.
//
// Threads: the start-up's thread (the main thread); `QK::init`'s work runs
// on the global queue and is not waited for.
// Ownership: the start-up shares the crash reporter switch it is given.
// Failure: none reported; a missing app key makes `QK::setKey` refuse it
// with its line, and the tracker's start then fails for want of a key.
#pragma once

#include <memory>

#include "app/Fieldmill/QMUsageTracker.h"

class QMCrashReporterSwitch {
 public:
  virtual ~QMCrashReporterSwitch() = default;
  virtual void enable() = 0;
};

// The usage tracker (`QK`) behind the narrow interface.
class QMQKUsageTracker : public QMUsageTracker {
 public:
  void updateUserAccount(const std::string& userName, const std::string& userId) override;
};

class QMTrackerStartup {
 public:
  // Without a reporter switch, the platform's reporter.
  explicit QMTrackerStartup(std::shared_ptr<QMCrashReporterSwitch> crashReporter = nullptr);

  void setupCrashLog();

 private:
  std::shared_ptr<QMCrashReporterSwitch> crashReporter_;
};
