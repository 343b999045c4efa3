/*
 * Keeps simulated device facts in one Guarded `Facts` struct whose member initialisers are the
 * defaults. Each getter copies a field out under the lock and each setter writes under it. Battery
 * readings depend on monitoring: the state reads Unknown and the level reads -1 while monitoring
 * is off. `setBattery` always stores the new values but posts change notifications only while
 * monitoring is on and a value really changed. `reset` restores every default at once and posts
 * nothing.
 */
#include "platform/foundation/device.h"

#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"

namespace platform {

struct Device::Impl {
  struct Facts {
    std::string model = "Phone";
    std::string systemName = "PhoneOS";
    std::string systemVersion = "8.1";
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    std::optional<std::string> vendorId = "6F1C2B0A-3D4E-4F50-8A9B-0C1D2E3F4A5B";
    double width = 375;
    double height = 667;
    double scale = 2.0;
    std::optional<std::string> machine = "Phone8,1";
    bool multitasking = true;
    bool jailbroken = false;
    std::vector<NetworkInterface> interfaces = {
        {"lo0", "127.0.0.1", true, std::nullopt},
        {"en0", "192.168.1.20", false, std::array<std::uint8_t, 6>{0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    std::optional<std::string> bssid = "a4:2b:b0:c1:d2:e3";
    std::optional<std::string> ssid = "Home";
    bool monitoring = false;
    BatteryState battery = BatteryState::Unplugged;
    float level = 0.8f;
  };
  // One lock covers all facts, so setters that change several fields never expose a half-updated
  // set.
  Guarded<Facts> facts;
};

Device::Device() : impl_(new Impl) {}

Device& Device::current() {
  static Device* d = new Device();  // lives for the whole process
  return *d;
}

std::string Device::model() const { return impl_->facts.lock()->model; }
std::string Device::systemName() const { return impl_->facts.lock()->systemName; }
std::string Device::systemVersion() const { return impl_->facts.lock()->systemVersion; }
UserInterfaceIdiom Device::userInterfaceIdiom() const { return impl_->facts.lock()->idiom; }
std::optional<std::string> Device::identifierForVendor() const { return impl_->facts.lock()->vendorId; }
double Device::screenScale() const { return impl_->facts.lock()->scale; }
double Device::screenWidth() const { return impl_->facts.lock()->width; }
double Device::screenHeight() const { return impl_->facts.lock()->height; }
std::optional<std::string> Device::machine() const { return impl_->facts.lock()->machine; }
bool Device::isMultitaskingSupported() const { return impl_->facts.lock()->multitasking; }
bool Device::isJailbroken() const { return impl_->facts.lock()->jailbroken; }
std::vector<NetworkInterface> Device::networkInterfaces() const { return impl_->facts.lock()->interfaces; }
std::optional<std::string> Device::wifiBSSID() const { return impl_->facts.lock()->bssid; }
std::optional<std::string> Device::wifiSSID() const { return impl_->facts.lock()->ssid; }
bool Device::isBatteryMonitoringEnabled() const { return impl_->facts.lock()->monitoring; }
// Turning monitoring on or off posts no notification.
void Device::setBatteryMonitoringEnabled(bool enabled) { impl_->facts.lock()->monitoring = enabled; }

BatteryState Device::batteryState() const {
  auto f = impl_->facts.lock();
  // While monitoring is off the stored state is hidden, and Unknown is returned.
  return f->monitoring ? f->battery : BatteryState::Unknown;
}

float Device::batteryLevel() const {
  auto f = impl_->facts.lock();
  return f->monitoring ? f->level : -1.0f;
}

void Device::setModel(std::string m) { impl_->facts.lock()->model = std::move(m); }

void Device::setSystem(std::string name, std::string version) {
  auto f = impl_->facts.lock();
  f->systemName = std::move(name);
  f->systemVersion = std::move(version);
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) { impl_->facts.lock()->idiom = idiom; }
void Device::setIdentifierForVendor(std::optional<std::string> id) { impl_->facts.lock()->vendorId = std::move(id); }

void Device::setScreen(double width, double height, double scale) {
  auto f = impl_->facts.lock();
  f->width = width;
  f->height = height;
  f->scale = scale;
}

void Device::setMachine(std::optional<std::string> m) { impl_->facts.lock()->machine = std::move(m); }
void Device::setMultitaskingSupported(bool supported) { impl_->facts.lock()->multitasking = supported; }
void Device::setJailbroken(bool jailbroken) { impl_->facts.lock()->jailbroken = jailbroken; }

void Device::setNetworkInterfaces(std::vector<NetworkInterface> interfaces) {
  impl_->facts.lock()->interfaces = std::move(interfaces);
}

void Device::setWiFiNetwork(std::optional<std::string> bssid, std::optional<std::string> ssid) {
  auto f = impl_->facts.lock();
  f->bssid = std::move(bssid);
  f->ssid = std::move(ssid);
}

void Device::setBattery(BatteryState state, float level) {
  bool stateChanged, levelChanged, monitoring;
  {
    auto f = impl_->facts.lock();
    // Compared before assigning. For example, with the same state and a level going from 0.8 to
    // 0.5, only the level notification is posted.
    stateChanged = f->battery != state;
    levelChanged = f->level != level;
    f->battery = state;
    f->level = level;
    // Read under the same lock, so the decision matches the values just stored.
    monitoring = f->monitoring;
  }
  // The lock is released before posting, so observers may read the device again. With monitoring
  // off, the values are still stored for later reads.
  if (!monitoring) return;
  auto& center = NotificationCenter::defaultCenter();
  if (stateChanged) center.postOnMain(kBatteryStateDidChangeNotification, this);
  if (levelChanged) center.postOnMain(kBatteryLevelDidChangeNotification, this);
}

// Monitoring returns to off along with every other default.
void Device::reset() { impl_->facts.set(Impl::Facts{}); }

}  // namespace platform
