/*
 * Forwards the usage tracker's calls into the mini tracker's core: the version and crash notices
 * go straight to QKMCQK, and the app key is whatever the security helper returns for index 0.
 */
#include "tracking/MiniTracker/QKISubmoduleHelper.h"

#include "tracking/MiniTracker/QKMCOnlineConf.h"
#include "tracking/MiniTracker/QKMCQK.h"
#include "tracking/MiniTracker/QKMCRequestAuthentication.h"

QKISubmoduleHelper& QKISubmoduleHelper::getInstance() {
  static QKISubmoduleHelper* instance = new QKISubmoduleHelper();  // lives for the process
  return *instance;
}

void QKISubmoduleHelper::setSDKVersion(const std::string& version) { QKMCQK::setSDKVersion(version); }

void QKISubmoduleHelper::onCrashOccur() { QKMCQK::onCrashOccur(); }

std::optional<std::string> QKISubmoduleHelper::getAppKey() const {
  return QKMCSecurityHelper::getInstance()->getAppKey(0);
}

void QKTeamWork::turnOnRealTimeDebug(const platform::Dict& dict) { QKMCTeamWork::turnOnRealTimeDebug(dict); }

void QKTeamWork::trunOffRealTimeDebug() { QKMCTeamWork::trunOffRealTimeDebug(); }
