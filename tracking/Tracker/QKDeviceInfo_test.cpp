/*
 * Tests QKDevice2::getDevice, plus QKLocationUtils' wording of network facts. The first fixture
 * scripts the shared device, telephony and network monitor and calls getDevice without a store, so
 * only device and application facts are checked. The second fixture uses the tracker test base
 * with the "Zerph" store to check how the own id is chosen, stored, kept across calls and kept
 * apart from the device-id library's "c". Most tests run a table of rows, one getDevice call per
 * row.
 */
#include "tracking/Tracker/QKDeviceInfo.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/telephony.h"
#include "platform/text/locale.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/Tracker/QKLocationUtils.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/test_support.h"

namespace {

class QKDeviceInfoTest : public ::testing::Test {
 protected:
  // The platform objects are process-wide singletons, so each test resets what it scripted; the
  // network status goes back to WiFi.
  void TearDown() override {
    platform::Device::current().reset();
    platform::TelephonyNetworkInfo::shared().reset();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  }
};

TEST_F(QKDeviceInfoTest, ResolutionIsInPixelsWithTheLongerSideFirst) {
  struct Row {
    double width, height, scale;
    const char* text;
  };
  // 320x568 points at scale 2 gives 640x1136 pixels, printed longer side first as "1136*640"; the
  // scale-0 row expects the same text as scale 1.
  const Row rows[] = {
      {320, 568, 2, "1136*640"},
      {568, 320, 2, "1136*640"},
      {320, 480, 1, "480*320"},
      {414.5, 736.5, 3, "2208*1242"},  // points are truncated before scaling
      {320, 480, 0, "480*320"},
  };
  for (const Row& row : rows) {
    platform::Device::current().setScreen(row.width, row.height, row.scale);
    EXPECT_EQ(QKDevice2::getDevice(nullptr)->mResolution, row.text);
  }
}

TEST_F(QKDeviceInfoTest, RadioTechnologyLosesItsPrefix) {
  struct Row {
    std::optional<std::string> technology;
    const char* subType;
  };
  // A value that is exactly the prefix leaves an empty subtype, a value without the prefix passes
  // unchanged, and no technology gives "Unknown".
  const Row rows[] = {
      {"CTRadioAccessTechnologyLTE", "LTE"},
      {"CTRadioAccessTechnologyWCDMA", "WCDMA"},
      {"CTRadioAccessTechnology", ""},
      {"SomethingElse", "SomethingElse"},
      {std::nullopt, "Unknown"},
  };
  for (const Row& row : rows) {
    platform::TelephonyNetworkInfo::shared().setCurrentRadioAccessTechnology(row.technology);
    EXPECT_EQ(QKDevice2::getDevice(nullptr)->mAccessSubType, row.subType);
  }
}

TEST_F(QKDeviceInfoTest, AccessFromTheReachabilityFlags) {
  const std::uint32_t reachable = platform::kReachabilityReachable;
  struct Row {
    std::optional<std::uint32_t> flags;
    bool en0HasAddress;
    const char* access;
  };
  // Reachable with an en0 address is "WiFi"; reachable without one, with connection required, or
  // with no flags at all is "Unknown"; the row with the added flag expects "2G/3G".
  const Row rows[] = {
      {reachable, true, "WiFi"},
      {reachable, false, "Unknown"},
      {reachable | 0x40000, true, "2G/3G"},
      {reachable | platform::kReachabilityConnectionRequired, true, "Unknown"},
      {std::nullopt, true, "Unknown"},
  };
  for (const Row& row : rows) {
    platform::NetworkMonitor::shared().setReachabilityFlags(row.flags);
    // lo0 always has an address, so the rows show that only en0's address turns reachability into
    // "WiFi".
    platform::NetworkInterface en0{"en0", std::nullopt, false, std::nullopt};
    if (row.en0HasAddress) en0.ipv4Address = "192.168.1.20";
    platform::Device::current().setNetworkInterfaces({{"lo0", "127.0.0.1", true, std::nullopt}, en0});
    EXPECT_EQ(QKDevice2::getDevice(nullptr)->mAccess, row.access) << row.flags.value_or(0);
  }
}

// Screen 375x667 at scale 2 gives "1334*750"; the WWAN status gives "2G/3G" and the LTE technology
// the subtype "LTE".
TEST_F(QKDeviceInfoTest, TheRecordDescribesDeviceAndApplication) {
  auto& device = platform::Device::current();
  device.setSystem("PhoneOS", "8.1");
  device.setMachine("Phone7,2");
  device.setScreen(375, 667, 2);
  platform::TelephonyNetworkInfo::shared().setCarrierName("Carrier");
  platform::TelephonyNetworkInfo::shared().setIsoCountryCode("cn");
  platform::TelephonyNetworkInfo::shared().setCurrentRadioAccessTechnology("CTRadioAccessTechnologyLTE");
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);
  platform::Bundle::main().setInfo("CFBundleShortVersionString", "4.5");

  auto info = QKDevice2::getDevice(nullptr);
  EXPECT_EQ(info->mOsName, "PhoneOS");
  EXPECT_EQ(info->mOsVersion, "8.1");
  EXPECT_EQ(info->mBrand, "Apple");
  EXPECT_EQ(info->mCpu, "Phone7,2");
  EXPECT_EQ(info->mDeviceModel, "Phone7,2");
  EXPECT_EQ(info->mResolution, "1334*750");
  EXPECT_EQ(info->mAppVersion, "4.5");
  EXPECT_EQ(info->mCarrier, "Carrier");
  EXPECT_EQ(info->mCountry, "cn");
  EXPECT_EQ(info->mAccess, "2G/3G");
  EXPECT_EQ(info->mAccessSubType, "LTE");
  // Compared against the host's own list, so the test does not depend on the machine's language.
  EXPECT_EQ(info->mLanguage, platform::Locale::preferredLanguages().front());
  // getDevice never sets mImsi.
  EXPECT_FALSE(info->mImsi);
  // Without a device store there is no own id and no device id.
  EXPECT_FALSE(info->mImei);
  EXPECT_FALSE(info->mDeviceId);
  EXPECT_FALSE(info->mQkdid);

  // Without a carrier the country stays none too and the subtype falls back to "Unknown"; with no
  // machine identifier both mCpu and mDeviceModel stay none.
  platform::TelephonyNetworkInfo::shared().reset();
  device.setMachine(std::nullopt);
  info = QKDevice2::getDevice(nullptr);
  EXPECT_FALSE(info->mCarrier);
  EXPECT_FALSE(info->mCountry);
  EXPECT_FALSE(info->mCpu);
  EXPECT_FALSE(info->mDeviceModel);
  EXPECT_EQ(info->mAccessSubType, "Unknown");
}

// The MAC is printed as upper-case hex pairs joined by colons; with no interfaces and no SSID, mac
// and ssid become "-" and is_wifi is false, while bssid still shows.
TEST_F(QKDeviceInfoTest, LocationUtilitiesWordTheNetworkFacts) {
  auto& device = platform::Device::current();
  const std::array<std::uint8_t, 6> mac{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
  device.setNetworkInterfaces({{"en0", "10.0.0.2", false, mac}});
  device.setWiFiNetwork("aa:bb", "Home");
  QKLocationUtils location;
  EXPECT_EQ(location.getMacAddress(), "0A:1B:2C:3D:4E:5F");
  EXPECT_EQ(location.getLocationInfo(), "mac=0A:1B:2C:3D:4E:5F&lot=0.0&lat=0.0&bssid=aa:bb&ssid=Home&is_wifi=true");

  device.setNetworkInterfaces({});
  device.setWiFiNetwork("aa:bb", std::nullopt);
  EXPECT_EQ(location.getLocationInfo(), "mac=-&lot=0.0&lat=0.0&bssid=aa:bb&ssid=-&is_wifi=false");
}

}  // namespace

namespace {

// An older library's configuration file holding `deviceId`.
void writeLegacyFile(const std::string& deviceId) {
  // Layout: the "QKCONFIG" header, four zero bytes, a 32-bit little-endian length, the id bytes,
  // then a zero length.
  std::string content = "QKCONFIG";
  content.append(4, '\0');
  auto length = [&content](std::uint32_t n) {
    // Least significant byte first: a length of 8 gives 08 00 00 00.
    for (int i = 0; i < 4; ++i) content.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  };
  length(static_cast<std::uint32_t>(deviceId.size()));
  content += deviceId;
  length(0);
  const std::string folder = platform::Paths::documents() + "/.QKSystemConfig";
  // An ASSERT failing inside a void helper returns only from the helper; the calling test goes on.
  ASSERT_TRUE(platform::Paths::ensureFolder(folder));
  ASSERT_TRUE(platform::writeFileAtomically(folder + "/QKConfig1.dat", content));
}

platform::Bytes utf8(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

class QKDeviceStoreTest : public qktest::TrackerTest {
 protected:
  void TearDown() override {
    platform::Device::current().reset();
    qktest::TrackerTest::TearDown();
  }
  // Each call opens a new handle on "Zerph", so getDevice sees only what earlier handles
  // committed.
  static std::shared_ptr<QKPersistentConf> deviceStore() {
    return QKPersistentConf::initWithIdentifier("Zerph", QKPersistentFile::trackerFile());
  }
};

TEST_F(QKDeviceStoreTest, TheOwnIdIsKeptUnderAWhereTheDeviceIdKeepsC) {
  const std::array<std::uint8_t, 6> mac{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
  // The id expected whenever the MAC is used: SHA-1 of the upper-case colon text of the scripted
  // MAC.
  const std::string macDigest = *QKStringUtils::sha1ForString("0A:1B:2C:3D:4E:5F");
  struct Row {
    const char* name;
    std::optional<std::string> storedA;  // "a" before
    std::optional<std::string> legacy;   // an older library's device id
    bool hasMac;
    std::function<bool(const std::string&)> expected;
  };
  // A stored "a" beats the legacy id; without "a" the legacy id is used; a "-" legacy id or an
  // empty "a" falls to the MAC digest; with no MAC the scripted random numbers decide.
  const Row rows[] = {
      {"kept", "own-id-1", "legacy-1", true, [](const std::string& id) { return id == "own-id-1"; }},
      {"legacy", std::nullopt, "legacy-1", true, [](const std::string& id) { return id == "legacy-1"; }},
      {"legacy dash, MAC", std::nullopt, "-", true, [&](const std::string& id) { return id == macDigest; }},
      {"empty a, MAC", "", std::nullopt, true, [&](const std::string& id) { return id == macDigest; }},
      // 16 bytes of four scripted numbers, in Base64.
      {"no MAC", std::nullopt, "-", false, [](const std::string& id) { return id == "AAAAAQAAAAIAAAAD/////w=="; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh root and cleared caches keep one row's files and cached ids out of the next row.
    platform::TemporaryRoot fresh;
    platform::UserDefaults::standard().reload();
    QKDataSyncHelper::forgetSyncedResult();
    QKDIDQuillo::clearProcessCache();
    QKDIDMain::clearProcessCache();
    const std::string qkdid = QKDevice::qkdid();  // the device-id library's "c" comes first
    ASSERT_EQ(qkdid.size(), 24u);
    if (row.storedA) {
      auto store = deviceStore();
      store->setObject(utf8(*row.storedA), "a");
      store->commit();
    }
    if (row.legacy) writeLegacyFile(*row.legacy);
    platform::Device::current().setNetworkInterfaces(
        {{"en0", "10.0.0.2", false, row.hasMac ? std::optional(mac) : std::nullopt}});
    // Snapshot of "c" taken after qkdid has run, so the row can show that writing "a" leaves it as
    // it was.
    const auto packed = qktest::storedValue("Zerph", "c");
    ASSERT_TRUE(packed);

    std::shared_ptr<const QKDeviceInfo> info;
    {
      // The script covers only this call and pins the random bytes used by the no-MAC row.
      platform::ScopedRandomScript script({1, 2, 3, 0xFFFFFFFF});
      info = QKDevice2::getDevice(deviceStore());
    }
    ASSERT_TRUE(info->mImei);
    EXPECT_TRUE(row.expected(*info->mImei)) << *info->mImei;
    EXPECT_EQ(info->mDeviceId, info->mImei);
    EXPECT_EQ(info->mQkdid, qkdid);
    EXPECT_EQ(qktest::storedValue("Zerph", "a"), platform::Value(utf8(*info->mImei)));
    EXPECT_EQ(qktest::storedValue("Zerph", "c"), packed);  // the device id's key survives

    // The next launch finds the same own id.
    QKDataSyncHelper::forgetSyncedResult();
    // The stored "a" answers before any legacy lookup, so the second call returns the same id.
    EXPECT_EQ(QKDevice2::getDevice(deviceStore())->mImei, info->mImei);
  }
}

TEST_F(QKDeviceStoreTest, AStoredOwnIdLeavesTheStoreAsItWas) {
  // Run first so the device-id library's store work is done before the file snapshot.
  QKDevice::qkdid();
  {
    auto store = deviceStore();
    store->setObject(utf8("own-id"), "a");
    store->commit();
  }
  // The file is compared byte for byte, so any rewrite of the store by getDevice would show.
  const std::string file = platform::Paths::documents() + "/.QKSystemConfig/Zerph";
  const auto before = platform::readFile(file);
  auto info = QKDevice2::getDevice(deviceStore());
  EXPECT_EQ(info->mImei, "own-id");
  EXPECT_EQ(platform::readFile(file), before);
}

TEST_F(QKDeviceStoreTest, WithoutDeviceIdSettingsTheRecordCarriesTheDeviceIdsFallback) {
  // An empty settings table leaves the device-id library without settings; the record must still
  // carry its 24-character fallback.
  QMEnvConfig::overrideTableText("{}");
  platform::LogCapture log;  // the device-id library says what it misses
  auto info = QKDevice2::getDevice(deviceStore());
  EXPECT_EQ(info->mQkdid, QKDevice::qkdid());
  EXPECT_EQ(info->mQkdid->size(), 24u);
}

}  // namespace
