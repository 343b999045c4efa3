/*
 * Runs the tracker's start-up calls in a fixed order, then installs the QK-backed usage tracker
 * for sign-ins. A reporter switch given to the constructor replaces the platform's own.
 */
#include "app/Startup/QMTrackerStartup.h"

#include "tracking/Tracker/CrashReporterHelper.h"
#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/QKTrackerDeployment.h"

namespace {

// The platform's crash reporter with the tracker's hook.
class CrashReporterSwitch : public QMCrashReporterSwitch {
 public:
  void enable() override { CrashReporterHelper::enableCrashReporter(); }
};

}  // namespace

void QMQKUsageTracker::updateUserAccount(const std::string& userName, const std::string& userId) {
  QK::updateUserAccount(userName, userId);
}

QMTrackerStartup::QMTrackerStartup(std::shared_ptr<QMCrashReporterSwitch> crashReporter)
    : crashReporter_(crashReporter ? std::move(crashReporter) : std::make_shared<CrashReporterSwitch>()) {}

void QMTrackerStartup::setupCrashLog() {
  QK::preInit();
  QK::setChannel("AppStore");
  QK::setKey(QKTrackerDeployment::appKey(), QKTrackerDeployment::appSecret());
  // The tracker's own crash handler goes off before the reporter is switched on, after the key and
  // before `QK::init`.
  QK::turnOffCrashHandler();
  crashReporter_->enable();
  QK::init();
  QMUsageTracker::setShared(std::make_shared<QMQKUsageTracker>());
}
