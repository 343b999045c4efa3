#include "app/Startup/QMTrackerStartup.h"

#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/QKTrackerDeployment.h"

namespace {

// Until the crash capture is built there is no reporter to switch on.
class StubCrashReporterSwitch : public QMCrashReporterSwitch {
 public:
  void enable() override {}
};

}  // namespace

void QMQKUsageTracker::updateUserAccount(const std::string& userName, const std::string& userId) {
  QK::updateUserAccount(userName, userId);
}

QMTrackerStartup::QMTrackerStartup(std::shared_ptr<QMCrashReporterSwitch> crashReporter)
    : crashReporter_(crashReporter ? std::move(crashReporter) : std::make_shared<StubCrashReporterSwitch>()) {}

void QMTrackerStartup::setupCrashLog() {
  QK::preInit();
  QK::setChannel("AppStore");
  QK::setKey(QKTrackerDeployment::appKey(), QKTrackerDeployment::appSecret());
  QK::turnOffCrashHandler();
  crashReporter_->enable();
  QK::init();
  QMUsageTracker::setShared(std::make_shared<QMQKUsageTracker>());
}
