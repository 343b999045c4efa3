#include "tracking/Tracker/QKHardConfig.h"

#include "platform/core/log.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSoftConfig.h"

namespace {

constexpr platform::LogCategory kLog{"tracker"};

}  // namespace

void QKHardConfig::onPreStart() {
  auto runtime = mRuntime();
  if (!runtime) return;
  auto device = runtime->openStore(kDeviceStoreIdentifier, true);
  auto common = runtime->openStore("K_" + runtime->mSoftConfig()->mAppKey().value_or(""), false);
  *stores_.lock() = {std::move(device), std::move(common)};
}

void QKHardConfig::onSwitchBackground() {
  platform::logDebug(kLog, "QKHardConfig: onSwitchBackground");
  saveConfig();
}

void QKHardConfig::onStop() {
  platform::logDebug(kLog, "QKHardConfig: onStop");
  saveConfig();
}

void QKHardConfig::saveConfig() {
  if (auto device = mDevicePersistentConfig()) device->commit();
  if (auto common = mCommonPersistentConfig()) common->commit();
}
