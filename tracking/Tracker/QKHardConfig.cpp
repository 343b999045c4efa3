/*
 * Opens the device and common stores at pre-start and commits both when the app goes to the
 * background or the tracker stops, device store first.
 */
#include "tracking/Tracker/QKHardConfig.h"

#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSoftConfig.h"

void QKHardConfig::onPreStart() {
  auto runtime = mRuntime();
  // Without a runtime, nothing is opened or replaced.
  if (!runtime) return;
  auto device = QKPersistentConf::initWithIdentifier(kQKDeviceStoreIdentifier, QKPersistentFile::trackerFile());
  if (device) device->setMAlwaysSyncWhenCommit(true);
  auto common = QKPersistentConf::initWithIdentifier(
      QKCommonStoreIdentifier(runtime->mSoftConfig()->mAppKey().value_or("")), QKPersistentFile::trackerFile());
  *stores_.lock() = {std::move(device), std::move(common)};
}

void QKHardConfig::onSwitchBackground() {
  QKLogger::i(2, "QKHardConfig", "onSwitchBackground");
  saveConfig();
}

void QKHardConfig::onStop() {
  QKLogger::i(2, "QKHardConfig", "onStop");
  saveConfig();
}

void QKHardConfig::saveConfig() {
  // The getters copy each pointer under the lock, so commit runs without holding it.
  if (auto device = mDevicePersistentConfig()) device->commit();
  if (auto common = mCommonPersistentConfig()) common->commit();
}
