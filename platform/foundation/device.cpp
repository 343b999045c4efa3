#include "platform/foundation/device.h"

#include <mutex>

#include "platform/core/notification_center.h"

namespace platform {

struct Device::Impl {
  mutable std::mutex mu;
  std::string model;
  std::string systemName;
  std::string systemVersion;
  UserInterfaceIdiom idiom;
  std::optional<std::string> vendorId;
  double width, height, scale;
  bool monitoring;
  BatteryState battery;
  float level;

  void setDefaults() {
    model = "Phone";
    systemName = "PhoneOS";
    systemVersion = "8.1";
    idiom = UserInterfaceIdiom::Phone;
    vendorId = "6F1C2B0A-3D4E-4F50-8A9B-0C1D2E3F4A5B";
    width = 375;
    height = 667;
    scale = 2.0;
    monitoring = false;
    battery = BatteryState::Unplugged;
    level = 0.8f;
  }
};

Device::Device() : impl_(new Impl) { impl_->setDefaults(); }

Device& Device::current() {
  static Device* d = new Device();  // lives for the whole process
  return *d;
}

#define PLATFORM_DEVICE_GET(type, name, field) \
  type Device::name() const {                  \
    std::lock_guard lock(impl_->mu);           \
    return impl_->field;                       \
  }
PLATFORM_DEVICE_GET(std::string, model, model)
PLATFORM_DEVICE_GET(std::string, systemName, systemName)
PLATFORM_DEVICE_GET(std::string, systemVersion, systemVersion)
PLATFORM_DEVICE_GET(UserInterfaceIdiom, userInterfaceIdiom, idiom)
PLATFORM_DEVICE_GET(std::optional<std::string>, identifierForVendor, vendorId)
PLATFORM_DEVICE_GET(double, screenScale, scale)
PLATFORM_DEVICE_GET(double, screenWidth, width)
PLATFORM_DEVICE_GET(double, screenHeight, height)
PLATFORM_DEVICE_GET(bool, isBatteryMonitoringEnabled, monitoring)
#undef PLATFORM_DEVICE_GET

void Device::setBatteryMonitoringEnabled(bool enabled) {
  std::lock_guard lock(impl_->mu);
  impl_->monitoring = enabled;
}

BatteryState Device::batteryState() const {
  std::lock_guard lock(impl_->mu);
  return impl_->monitoring ? impl_->battery : BatteryState::Unknown;
}

float Device::batteryLevel() const {
  std::lock_guard lock(impl_->mu);
  return impl_->monitoring ? impl_->level : -1.0f;
}

void Device::setModel(std::string m) {
  std::lock_guard lock(impl_->mu);
  impl_->model = std::move(m);
}

void Device::setSystem(std::string name, std::string version) {
  std::lock_guard lock(impl_->mu);
  impl_->systemName = std::move(name);
  impl_->systemVersion = std::move(version);
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
  std::lock_guard lock(impl_->mu);
  impl_->idiom = idiom;
}

void Device::setIdentifierForVendor(std::optional<std::string> id) {
  std::lock_guard lock(impl_->mu);
  impl_->vendorId = std::move(id);
}

void Device::setScreen(double width, double height, double scale) {
  std::lock_guard lock(impl_->mu);
  impl_->width = width;
  impl_->height = height;
  impl_->scale = scale;
}

void Device::setBattery(BatteryState state, float level) {
  bool stateChanged, levelChanged, monitoring;
  {
    std::lock_guard lock(impl_->mu);
    stateChanged = impl_->battery != state;
    levelChanged = impl_->level != level;
    impl_->battery = state;
    impl_->level = level;
    monitoring = impl_->monitoring;
  }
  if (!monitoring) return;
  auto& center = NotificationCenter::defaultCenter();
  if (stateChanged) center.postOnMain(kBatteryStateDidChangeNotification, this);
  if (levelChanged) center.postOnMain(kBatteryLevelDidChangeNotification, this);
}

void Device::reset() {
  std::lock_guard lock(impl_->mu);
  impl_->setDefaults();
}

}  // namespace platform
