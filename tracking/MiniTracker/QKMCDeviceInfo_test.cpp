// The mini tracker's device fields from the platform's device facts.
#include "tracking/MiniTracker/QKMCDeviceInfo.h"

#include <gtest/gtest.h>

#include "platform/foundation/device.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/telephony.h"
#include "tracking/DeviceId/test_support.h"

using platform::Value;

namespace {

// The fixture restores the telephony info and sets the network status back to Wi-Fi after each
// test, so that carriers, radio technologies and flags do not leak into later tests.
class QKMCDeviceInfoTest : public qkdid_test::DeviceIdFixture {
 protected:
  void TearDown() override {
    platform::TelephonyNetworkInfo::shared().reset();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    DeviceIdFixture::TearDown();
  }
  // Installs a loopback "lo0" and an "en0". `address` is the optional hardware address. `ipv4`
  // false leaves "en0" without an IPv4 address, so a reachable, non-WWAN state is no longer Wi-Fi.
  static void useWifi(std::optional<std::array<std::uint8_t, 6>> address, bool ipv4 = true) {
    platform::NetworkInterface en0{"en0", ipv4 ? std::optional<std::string>("192.168.1.20") : std::nullopt, false,
                                   address};
    platform::Device::current().setNetworkInterfaces({{"lo0", "127.0.0.1", true, std::nullopt}, en0});
  }
};

// Carrier, radio technology and a mobile-network status are set before construction; the carrier
// is read into the snapshot, while access and subtype are read again when `deviceInfo` is called.
TEST_F(QKMCDeviceInfoTest, TheDictionaryHoldsEveryFieldAndNoEmptyValue) {
  platform::TelephonyNetworkInfo::shared().setCarrierName("China Mobile");
  platform::TelephonyNetworkInfo::shared().setCurrentRadioAccessTechnology("CTRadioAccessTechnologyLTE");
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);
  const QKMCDeviceInfo info;
  const QKMCDeviceInfo::Fields f = info.fields();
  platform::Dict dict = info.deviceInfo();
  // The WWAN status gives ACCESS "2G/3G", and "CTRadioAccessTechnologyLTE" loses its prefix to
  // give "LTE".
  EXPECT_EQ(dict, (platform::Dict{{"OS", Value("m")},
                                  {"QKDID", Value(f.mQkdid)},
                                  {"APPVERSION", Value(f.mAppVersion)},
                                  {"IMEI", Value(f.mImei)},
                                  {"IMSI", Value("-")},
                                  {"BRAND", Value("Apple")},
                                  {"DEVICE_MODEL", Value(qkdid_test::kModel)},
                                  {"RESOLUTION", Value(f.mResolution)},
                                  {"LANGUAGE", Value(f.mLanguage)},
                                  {"ACCESS", Value("2G/3G")},
                                  {"ACCESS_SUBTYPE", Value("LTE")},
                                  {"CARRIER", Value("China Mobile")},
                                  {"OSVERSION", Value(platform::Device::current().systemVersion())}}));
  // The id is 24 characters whether it comes from QKDevice or from the 24-"b" fallback.
  EXPECT_EQ(f.mQkdid.size(), 24u);
  // A technology named by the bare prefix leaves nothing after it: the key
  // is left out rather than sent empty.
  platform::TelephonyNetworkInfo::shared().setCurrentRadioAccessTechnology("CTRadioAccessTechnology");
  // The same object, queried again, follows the changed radio technology, because the subtype is
  // not part of the snapshot.
  dict = info.deviceInfo();
  EXPECT_FALSE(dict.contains("ACCESS_SUBTYPE"));
  // Checks the rule that no key is ever sent with an empty text.
  for (const auto& [key, value] : dict) EXPECT_FALSE(value.text().empty()) << key;
}

// Worked screens: 375 by 667 at scale 2 gives 1334*750; fractional points are cut before scaling;
// scale 0 keeps the point values.
TEST_F(QKMCDeviceInfoTest, ResolutionCarrierAndSubtype) {
  const struct {
    double width, height, scale;
    const char* text;
  } screens[] = {
      {320, 480, 1, "480*320"},
      {375, 667, 2, "1334*750"},
      {414.7, 736.9, 3, "2208*1242"},
      {320, 480, 0, "480*320"},
  };
  for (const auto& s : screens) {
    platform::Device::current().setScreen(s.width, s.height, s.scale);
    EXPECT_EQ(QKMCDeviceInfo::resolution(), s.text);
  }
  // After the fixture's reset no carrier name is set, so the fallback "-" appears.
  EXPECT_EQ(QKMCDeviceInfo::getCarrier(), "-") << "no SIM";
  const struct {
    std::optional<std::string> technology;
    const char* subtype;
  } radios[] = {
      {std::nullopt, "Unknown"},
      {"CTRadioAccessTechnologyLTE", "LTE"},
      {"CTRadioAccessTechnologyWCDMA", "WCDMA"},
  };
  for (const auto& r : radios) {
    platform::TelephonyNetworkInfo::shared().setCurrentRadioAccessTechnology(r.technology);
    EXPECT_EQ(QKMCDeviceInfo::getNetworkSubType(), r.subtype);
  }
}

// Each case sets the flags and whether "en0" has an IPv4 address. Absent or zero flags, and
// connection-required even with reachable, give "Unknown". WWAN gives "2G/3G". Plain reachable
// gives "WiFi" only with the address.
TEST_F(QKMCDeviceInfoTest, AccessFollowsTheReachabilityFlags) {
  using platform::kReachabilityConnectionRequired;
  using platform::kReachabilityIsWWAN;
  using platform::kReachabilityReachable;
  const struct {
    std::optional<std::uint32_t> flags;
    bool wifiAddress;
    const char* access;
  } cases[] = {
      {std::nullopt, true, "Unknown"},
      {0, true, "Unknown"},
      {kReachabilityReachable | kReachabilityConnectionRequired, true, "Unknown"},
      {kReachabilityReachable | kReachabilityIsWWAN, true, "2G/3G"},
      {kReachabilityReachable, true, "WiFi"},
      {kReachabilityReachable, false, "Unknown"},
  };
  for (const auto& c : cases) {
    useWifi(std::nullopt, c.wifiAddress);
    platform::NetworkMonitor::shared().setReachabilityFlags(c.flags);
    // Absent flags print as -1 in a failure message.
    EXPECT_EQ(QKMCDeviceInfo::netWorkAccess(), c.access) << (c.flags ? *c.flags : -1) << " " << c.wifiAddress;
    // `isReachableViaWifi` must agree with the access text in every case.
    EXPECT_EQ(QKMCDeviceInfo::isReachableViaWifi(), std::string(c.access) == "WiFi");
  }
}

// Without a hardware address the first call creates and stores an id; the test then simulates a
// new process.
TEST_F(QKMCDeviceInfoTest, TheInstallIdIsKeptAcrossARestart) {
  useWifi(std::nullopt);
  const std::string id = QKMCDeviceInfo::imei();
  EXPECT_EQ(id.size(), 24u) << "Base64 of 16 random bytes without a hardware address";
  platform::UserDefaults::standard().reload();  // a new process reads the stored bytes
  // A hardware address that appears later does not replace the stored id, and the stored value is
  // exactly the id's bytes.
  useWifi(std::array<std::uint8_t, 6>{0xAA, 0xBB, 0xCC, 0x0D, 0x0E, 0x0F});
  EXPECT_EQ(QKMCDeviceInfo::imei(), id);
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey(kQKMCInstallIdKey), Value(platform::Bytes(id.begin(), id.end())));

  // With the hardware address, a new install takes the SHA-1 of its text
  // (Python's hashlib).
  platform::UserDefaults::standard().removeObjectForKey(kQKMCInstallIdKey);
  EXPECT_EQ(QKMCDeviceInfo::macAddress(), "AA:BB:CC:0D:0E:0F");
  EXPECT_EQ(QKMCDeviceInfo::imei(), "ab02f568f4dd446cf9a7f061f5eb7cce944d4e88");
}

}  // namespace
