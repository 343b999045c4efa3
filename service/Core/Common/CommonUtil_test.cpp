/*
 * Unit tests for CommonUtil and the free functions beside it, each checking one operation against
 * fixed expected texts, digests or flags. The pure operations (digests, Base64, formatting,
 * validation, checked names) run as plain tests. Operations that read the device, the folders or
 * the time zone use the fixture, which resets the simulated device and points the platform's paths
 * at a fresh temporary folder before each test. Tests that change the time zone, the locale or the
 * error output restore them before they end, so later tests see the earlier values.
 */
#include "service/Core/Common/CommonUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/main_loop.h"
#include "platform/foundation/device.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/paths.h"
#include "platform/text/locale.h"
#include "service/Utils/DigestAdditions.h"
#include "service/Utils/MD2.h"
#include "service/Utils/test_support.h"

using platform::Bytes;
using utils_test::MemoryAsset;
using utils_test::TempFolder;

namespace {

// The fixture for tests that touch device or folder state; tmp's path becomes the root of every
// standard folder for the length of one test.
class CommonUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every fixture test starts from the same default device, so an idiom, screen, battery or
    // system set by an earlier test does not leak in.
    platform::Device::current().reset();
    // Folder operations compute their paths on each call, so from here on they all resolve under
    // this test's own temporary folder.
    platform::Paths::setRoot(tmp.path());
  }
  // The device is reset again on the way out, so tests outside the fixture also see the defaults.
  void TearDown() override { platform::Device::current().reset(); }
  TempFolder tmp;
};

TEST(MD2, Rfc1319TestSuite) {
  struct Case {
    std::string_view text, digest;
  } cases[] = {
      {"", "8350e5a3e24c153df2275c9f80692773"},
      {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
      {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
      {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "da33def2a42df13975352846c30338cd"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "d5976f79d83d3a0dc9806c3c66f3efd8"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommonUtil::getMd2Str(c.text), c.digest) << c.text;
  // A message of exactly one block gets a whole block of padding.
  EXPECT_EQ(CommonUtil::getMd2Str("0123456789abcdef").size(), 32u);
  // "0123456789abcdef" is 16 bytes, exactly one MD2 block, so its padding adds a whole extra
  // block; the 15-byte text gets one byte of padding, and the two digests must still differ.
  EXPECT_NE(CommonUtil::getMd2Str("0123456789abcdef"), CommonUtil::getMd2Str("0123456789abcde"));
}

TEST(CommonUtilDigests, Md5TextsAreLowerCase) {
  // Comparisons are exact text, so lower-case hexadecimal is part of what is checked.
  EXPECT_EQ(CommonUtil::getMd5Str(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(CommonUtil::getMd5Str(std::optional<std::string>{}), "");
  // The byte form hashes the same three bytes as the text form, so both give the same digest.
  EXPECT_EQ(CommonUtil::getMd5StrFromData(Bytes{'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
  // MD5 of MD5 of MD5, computed with python3's hashlib.
  EXPECT_EQ(CommonUtil::getMd5StrThreeTimes("hello"), "5809aca0a5641552e4c736df4063dfed");
  // Empty input is still hashed three times and gives a full 32-digit digest, not empty text.
  EXPECT_EQ(CommonUtil::getMd5StrThreeTimes(""), "8b8154f03b75f58a6c702235bf643629");
}

TEST(CommonUtilDigests, PathKey) {
  const std::string key = CommonUtil::getKeyWithPath(std::string("/"));
  EXPECT_EQ(key, "NjY2NmNkNzZmOTY5NTY0NjllN2JlMzlkNzUwY2M3ZDk=");
  // 44 follows from Base64 of the 32-character digest text: 32 = 10 × 3 + 2, so there are 10 full
  // groups plus one padded group, and 11 × 4 = 44 characters ending in one "=".
  EXPECT_EQ(key.size(), 44u);
  // The key is Base64 of the MD5 text, not of the raw 16-byte digest, which would give only 24
  // characters.
  EXPECT_EQ(key, base64EncodedString(std::string_view(CommonUtil::getMd5Str(std::string_view("/")))));
  EXPECT_EQ(CommonUtil::getKeyWithPath(std::string("/")), key);
  EXPECT_NE(CommonUtil::getKeyWithPath(std::string("/Photos")), key);
  EXPECT_EQ(CommonUtil::getKeyWithPath(std::nullopt), "");
}

TEST(CommonUtilDigests, HashPathFromGcid) {
  // The id's first two and last two characters make the path, and their case is kept as given.
  EXPECT_EQ(CommonUtil::getHashPathFromGcid(std::string("AB0123456789012345678901234567890123456EF")), "AB/EF");
  EXPECT_EQ(CommonUtil::getHashPathFromGcid(std::string("abcd")), "ab/cd");
  // Three characters are too short, because the id must be longer than 3.
  EXPECT_FALSE(CommonUtil::getHashPathFromGcid(std::string("abc")).has_value());
  EXPECT_FALSE(CommonUtil::getHashPathFromGcid(std::nullopt).has_value());
  // Only hexadecimal ids make a path.
  const std::vector<std::string> hostile = {"../..", "..../..", "ab/../cd", "AB0123456789012345678901234567890123456YZ",
                                            "abc d", std::string("ab\0cd", 5), "./abcd", "abcd/"};
  // Each hostile id has a character outside 0-9, a-f and A-F (".", "/", a space, NUL, or a letter
  // past F), so none can make a path with a separator or one that climbs out of its folder. The
  // length-taking string constructor keeps the embedded NUL, which a plain literal would cut off.
  for (const std::string& gcid : hostile) EXPECT_FALSE(CommonUtil::getHashPathFromGcid(gcid).has_value()) << gcid;
}

TEST(CommonUtilDigests, Base64Shortcuts) {
  EXPECT_EQ(CommonUtil::encBase64Str("foo"), "Zm9v");
  EXPECT_EQ(CommonUtil::encBase64Data(Bytes{'f', 'o', 'o'}), "Zm9v");
  EXPECT_EQ(CommonUtil::decodeBase64Str("Zm9v"), "foo");
  EXPECT_EQ(CommonUtil::decBase64Str("Zm9v"), "foo");
  EXPECT_EQ(CommonUtil::decBase64StrToData("Zm9v"), (Bytes{'f', 'o', 'o'}));
  // "Zm9" is three characters, not a whole four-character Base64 group, so it decodes to nothing.
  EXPECT_FALSE(CommonUtil::decBase64Str("Zm9").has_value());
}

// The asset's bytes: (31 i + 7) mod 256 for byte i.
Bytes countingBytes(std::size_t n) {
  Bytes out(n);
  // 31 is odd and therefore coprime to 256, so any 256 consecutive bytes are all different; a
  // slice of at most 200 bytes read from the wrong offset therefore changes the digest.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((31 * i + 7) % 256);
  return out;
}

TEST(CommonUtilDigests, FastHashOfAsset) {
  // Expected digests from python3's hashlib over the size (8 bytes, little
  // endian) and the slice at size / 2, zero-padded to 16 (photo) or 200 bytes:
  //   md5(struct.pack('<q', n) + (b[n//2:n//2+k] + bytes(k))[:k]).hexdigest()
  struct Case {
    const char* type;
    std::size_t size;
    const char* hash;
  } cases[] = {
      {platform::ALAssetTypePhoto, 0, "1681ffc6e046c7af98c9e6c232a3fe0a"},
      {platform::ALAssetTypePhoto, 1, "a93d2e077a5148e8816c103be5e7a3be"},
      {platform::ALAssetTypePhoto, 20, "f84d313372737f3b68a4c20c79084dc5"},
      {platform::ALAssetTypePhoto, 31, "f136d14964dd4f61d41aebf78e44bf93"},
      {platform::ALAssetTypePhoto, 32, "f349e0802dc12e964a05fcc2fb429180"},
      {platform::ALAssetTypePhoto, 1000, "e8600fb4ecef82f11a1acea8b0c17eb2"},
      {platform::ALAssetTypeVideo, 0, "905a0b9a5456ee962223033473666be3"},
      {platform::ALAssetTypeVideo, 1, "868eb680b1cc7ab0f5ebb442ee52dd17"},
      {platform::ALAssetTypeVideo, 399, "a37272785d88ef45c17a347b249cead5"},
      {platform::ALAssetTypeVideo, 400, "26c1c7f3824c52cc8c3c280332cc270f"},
      {platform::ALAssetTypeUnknown, 1000, "8fe4077437684b01a82ee2bc014e4d80"},
  };
  // The sizes sit on the edges of the read window. A photo reads 16 bytes at size / 2: size 31
  // reads bytes 15..30 and size 32 reads 16..31, both fitting exactly, while size 20 reads 10..25,
  // of which 20..25 lie past the end and count as zeros. Size 1 has one real byte and size 0 has
  // none. Videos read 200 bytes, which fit exactly at sizes 399 and 400. The unknown type takes
  // the 200-byte window.
  for (const auto& c : cases) {
    EXPECT_EQ(CommonUtil::getFileHashString(std::make_shared<MemoryAsset>(countingBytes(c.size), c.type)), c.hash)
        << c.type << " " << c.size;
  }
  // No asset gives empty text rather than the hash of an empty input.
  EXPECT_EQ(CommonUtil::getFileHashString(nullptr), "");
  // A failing read gives no hash rather than a hash of bytes that are not the asset's.
  for (std::size_t size : {20, 1000}) {
    auto failing = std::make_shared<MemoryAsset>(countingBytes(size), platform::ALAssetTypePhoto);
    // The failure offset lies two bytes into the slice read at size / 2 (12 for size 20, 502 for
    // size 1000). This covers one slice that runs past the end and one that fits.
    failing->failAt = static_cast<std::int64_t>(size / 2 + 2);
    EXPECT_EQ(CommonUtil::getFileHashString(failing), "") << size;
  }
}

TEST_F(CommonUtilTest, IdentityValues) {
  // The expected values are those of the default device restored in SetUp.
  EXPECT_EQ(CommonUtil::deviceId(), "6F1C2B0A-3D4E-4F50-8A9B-0C1D2E3F4A5B");
  EXPECT_EQ(CommonUtil::getChannelNum(), "30001");
  EXPECT_EQ(CommonUtil::deviceModel(), "Phone");
  EXPECT_EQ(CommonUtil::deviceOSVersion(), "PhoneOS 8.1");
  EXPECT_EQ(CommonUtil::getAppVersion(), "3.2.0");
  EXPECT_EQ(CommonUtil::getPlimboVersion(), "3200");
  // MD5 three times of "30001" + the device id, computed independently.
  EXPECT_EQ(CommonUtil::getVarifyString(), "dfb12271df778f21c8ed7be0773ee9d6");
  EXPECT_TRUE(CommonUtil::isIOS8());
  EXPECT_TRUE(CommonUtil::isIOS7());
  EXPECT_FALSE(CommonUtil::isIOS5());
  EXPECT_FLOAT_EQ(CommonUtil::getIOSVersion(), 8.1f);

  auto& device = platform::Device::current();
  // Without an identifier for vendor, the id falls back to empty text.
  device.setIdentifierForVendor(std::nullopt);
  EXPECT_EQ(CommonUtil::deviceId(), "");
  device.setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  EXPECT_EQ(CommonUtil::getChannelNum(), "30002");
  // Only the tablet idiom selects 30002; Unspecified gets 30001 like a phone.
  device.setUserInterfaceIdiom(platform::UserInterfaceIdiom::Unspecified);
  EXPECT_EQ(CommonUtil::getChannelNum(), "30001");
  // A changed system version is seen at once, so the version checks read the device on each call.
  device.setSystem("PhoneOS", "5.1.1");
  EXPECT_TRUE(CommonUtil::isIOS5());
  EXPECT_FALSE(CommonUtil::isIOS7());
}

TEST_F(CommonUtilTest, MenuViewSize) {
  auto& device = platform::Device::current();
  // The default phone gives 325 = width − 50, so its screen is 375 by 667.
  EXPECT_EQ(menuViewSize(), (MenuViewSize{325, 667}));
  device.setUserInterfaceIdiom(platform::UserInterfaceIdiom::Unspecified);
  // Unspecified is sized as a phone and does not get the zero size.
  EXPECT_EQ(menuViewSize(), (MenuViewSize{325, 667}));
  device.setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  device.setScreen(768, 1024, 2);
  // A tablet gets the fixed width 280 whatever its screen width, with its screen height.
  EXPECT_EQ(menuViewSize(), (MenuViewSize{280, 1024}));
  device.setUserInterfaceIdiom(static_cast<platform::UserInterfaceIdiom>(5));
  // An idiom value outside the ones above gets a zero size.
  EXPECT_EQ(menuViewSize(), (MenuViewSize{0, 0}));
}

TEST_F(CommonUtilTest, BatteryAndScreen) {
  auto& device = platform::Device::current();
  EXPECT_FALSE(CommonUtil::isBatteryLow());  // turns monitoring on, 0.8
  EXPECT_TRUE(device.isBatteryMonitoringEnabled());
  EXPECT_FALSE(CommonUtil::isBatteryCharging());
  // 0.2 is below the 0.3 bound, and the charging state alone decides isBatteryCharging.
  device.setBattery(platform::BatteryState::Charging, 0.2f);
  EXPECT_TRUE(CommonUtil::isBatteryLow());
  EXPECT_TRUE(CommonUtil::isBatteryCharging());
  device.setBattery(platform::BatteryState::Full, 1.0f);
  EXPECT_FALSE(CommonUtil::isBatteryCharging());
  EXPECT_FALSE(CommonUtil::isBatteryLow());
  // An unknown level of -1 is below 0.3, so it counts as low.
  device.setBattery(platform::BatteryState::Unknown, -1.0f);
  EXPECT_TRUE(CommonUtil::isBatteryLow());
  EXPECT_TRUE(CommonUtil::isRetinaPhone());
  // A 414-by-736 screen at scale 3 is expected not to count as a retina phone.
  device.setScreen(414, 736, 3);
  EXPECT_FALSE(CommonUtil::isRetinaPhone());
}

TEST(CommonUtilFormatting, DiskSize) {
  struct Case {
    std::int64_t bytes;
    std::string_view text;
  } cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.0 KB"},
      {1048575, "1023.0 KB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {1099511627775, "1024.0 GB"},
      {1099511627776, "1.0 TB"},
  };
  // Kilobytes show as whole numbers with ".0" (1536 → 1.0 KB, 1048575 → 1023.0 KB). MB and GB
  // round to one decimal (1572864 → 1.5 MB; 1073741823 is 1023.999… MB and shows as 1024.0 MB). A
  // value just under a unit boundary therefore reads 1024.0 of the smaller unit. Bytes below 1024,
  // negatives included, print as whole numbers.
  for (const auto& c : cases) EXPECT_EQ(CommonUtil::formativeDiskSize(c.bytes), c.text) << c.bytes;
}

TEST(CommonUtilFormatting, Speed) {
  struct Case {
    double rate;
    std::string_view text;
  } cases[] = {
      {0, "0.00 B/s"},
      {900, "900.00 B/s"},
      {901, "0.88 KB/s"},
      {1048576, "1.00 MB/s"},
      {1000.0 * 1024 * 1024 * 1024, "1000.00 GB/s"},
      {5000.0 * 1024 * 1024 * 1024, "5000.00 GB/s"},
  };
  // The unit changes once the value passes 900. So 900 B/s stays in bytes, and 901 becomes 901 /
  // 1024 ≈ 0.88 KB/s. 1048576 is 1024 KB/s, which is past 900, so it shows as 1.00 MB/s. GB/s is
  // the last unit, so 5000 GB/s is not scaled further.
  for (const auto& c : cases) EXPECT_EQ(CommonUtil::humanReadableSpeed(c.rate), c.text) << c.rate;
}

TEST(CommonUtilFormatting, VersionOrder) {
  struct Case {
    std::string_view a, b;
    bool older;
  } cases[] = {
      {"1.2", "1.2.1", true}, {"1.10", "1.9", false}, {"1.9", "1.10", true},  {"1.2", "1.2", false},
      {"1.2.0", "1.2", false}, {"1.2", "1.2.0", false}, {"2", "10", true},    {"3.2.0", "3.1.9", false},
      {"", "1", true},         {"1.0.1", "1.0.0", false},
  };
  // Components compare as numbers, not text: 1.10 is newer than 1.9, and 2 is older than 10. A
  // missing component equals 0, so neither of 1.2 and 1.2.0 is older than the other. The empty
  // text is older than 1.
  for (const auto& c : cases) EXPECT_EQ(CommonUtil::isVersion(c.a, c.b), c.older) << c.a << " vs " << c.b;
}

TEST(CommonUtilFormatting, Validation) {
  struct Case {
    std::string_view text;
    bool valid;
  } mobiles[] = {{"13812345678", true},  {"14012345678", true},   {"15912345678", true}, {"18000000000", true},
                 {"12812345678", false}, {"17012345678", false},  {"1381234567", false}, {"138123456789", false},
                 {"1381234567a", false}, {" 13812345678", false}, {"", false},
                 {"138\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668", false}};  // Arabic-Indic digits
  // Only eleven ASCII digits starting 13, 14, 15 or 18 pass. The prefixes 12 and 17 fail, and so
  // do lengths 10 and 12, a letter, a leading space and non-ASCII digits.
  for (const auto& c : mobiles) EXPECT_EQ(CommonUtil::validateMobileNum(c.text), c.valid) << c.text;
  Case emails[] = {{"a@b.com", true},         {"first.last+tag@example.co.uk", true},
                   {"A_B%c-d@Sub-Domain.ORG", true}, {"a@b.c", false},
                   {"a@b.museum", false},     {"ab.com", false},
                   {"a@b.com\n", false},      {"a b@c.com", false},
                   {"", false}};
  // The last label is bounded in length: one letter ("b.c") and six ("b.museum") fail, while two
  // ("uk") and three ("com", "ORG") pass. The trailing newline fails, so the match covers the
  // whole text.
  for (const auto& c : emails) EXPECT_EQ(CommonUtil::validateEmail(c.text), c.valid) << c.text;

  // Long input answers false without a crash; an address has at most 254 characters.
  EXPECT_FALSE(CommonUtil::validateEmail(std::string(26000, 'a') + "@b"));
  EXPECT_FALSE(CommonUtil::validateEmail(std::string(26000, 'a') + "@example.com"));
  // 242 characters plus the 12 of "@example.com" make 254, the bound, and one more character
  // fails.
  EXPECT_TRUE(CommonUtil::validateEmail(std::string(242, 'a') + "@example.com"));
  EXPECT_FALSE(CommonUtil::validateEmail(std::string(243, 'a') + "@example.com"));
  EXPECT_FALSE(CommonUtil::validateMobileNum("138" + std::string(26000, '1')));
}

TEST(CommonUtilPaths, SafePathComponents) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"12345", true},        {"abc-DEF_1.2", true},       {"...", true},       {"", false},
      {".", false},           {"..", false},               {"a/b", false},      {"../x", false},
      {"/abs", false},        {std::string("a\0b", 3), false}, {"a b", false},   {"\xC3\xA9", false},
      {std::string(255, 'a'), true}, {std::string(256, 'a'), false}, {"a\\b", false},
  };
  // "..." passes, because only "." and ".." are refused by name. The backslash and the UTF-8 "é"
  // fail because they are outside the allowed characters.
  for (const auto& c : cases) EXPECT_EQ(CommonUtil::isSafePathComponent(c.name), c.safe) << c.name;
}

TEST(CommonUtilPaths, SafeFileNames) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"report 2015.pdf", true}, {"\xE7\x85\xA7\xE7\x89\x87.jpg", true}, {"...", true}, {".hidden", true},
      {"", false},               {".", false},                                {"..", false}, {"a/b", false},
      {"/", false},              {std::string("a\0b", 3), false},             {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
  };
  // Spaces, UTF-8 letters and a leading dot pass here, though isSafePathComponent refuses spaces
  // and UTF-8.
  for (const auto& c : cases) EXPECT_EQ(CommonUtil::isSafeFileName(c.name), c.safe) << c.name;
}

TEST_F(CommonUtilTest, Folders) {
  // Every folder lies under the root set in SetUp.
  EXPECT_EQ(CommonUtil::documentsDirectory(), tmp.path() + "/Documents");
  EXPECT_EQ(CommonUtil::applicationSupportPath(), tmp.path() + "/Library/Application Support");
  EXPECT_EQ(CommonUtil::tempDirectory(), tmp.path() + "/tmp");
  // documentsURL is the URL of the folder path with a trailing "/".
  EXPECT_EQ(CommonUtil::documentsURL(), fileSchemeURL(tmp.path() + "/Documents/"));
  EXPECT_EQ(CommonUtil::LibraryCachesURL(), CommonUtil::documentsURL());

  const std::string folder = CommonUtil::getUserAccountFolder("123456");
  EXPECT_EQ(folder, tmp.path() + "/Documents/QMUserAccount/123456");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A second call finds the folder already there and returns the same path instead of failing.
  EXPECT_EQ(CommonUtil::getUserAccountFolder("123456"), folder);  // already there

  for (std::string_view bad : {"../../escape", "..", "a/b", ""}) {
    EXPECT_EQ(CommonUtil::getUserAccountFolder(bad), "") << bad;
  }
  // Refused names create nothing: no folder outside documents, and not the first component of
  // "a/b".
  EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/escape"));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/Documents/QMUserAccount/a"));
}

TEST_F(CommonUtilTest, TheCalendarIsTakenOnceAndKept) {
  // The first getCalendar call in the process fixes the zone, so this test expects no earlier test
  // to have called it.
  const platform::TimeZone previous = platform::TimeZone::device();
  platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
  const platform::Calendar& calendar = CommonUtil::getCalendar();
  // Switching the device zone after the first call must not change the kept calendar.
  platform::TimeZone::setDevice(platform::TimeZone::utc());
  EXPECT_EQ(&CommonUtil::getCalendar(), &calendar);
  EXPECT_EQ(calendar.timeZone().identifier(), "Asia/Shanghai");
  // 2014-03-05 14:13:20 in Shanghai (TZ=Asia/Shanghai date -d @1394000000), a Wednesday.
  EXPECT_EQ(calendar.components(platform::Date{1394000000}),
            (platform::DateComponents{2014, 3, 5, 14, 13, 20, 0, 4}));
  // EXPECT failures do not return early, so this restore runs even when a check fails.
  platform::TimeZone::setDevice(previous);
}

TEST_F(CommonUtilTest, FilesAndURLs) {
  const std::string file = tmp.path() + "/data.bin";
  // The temporary stream closes the file at the end of this statement, so all five bytes are on
  // disk before the size is read.
  std::ofstream(file) << "12345";
  EXPECT_EQ(CommonUtil::fileSizeFromPath(file), 5);
  // A missing file gives 0, the same as an empty file would.
  EXPECT_EQ(CommonUtil::fileSizeFromPath(tmp.path() + "/missing"), 0);

  EXPECT_EQ(fileSchemeURL("/tmp/a b"), "file:///tmp/a%20b");
  EXPECT_EQ(fileSchemeURL("file:///tmp/x"), "file:///tmp/x");
  EXPECT_EQ(fileSchemeURL("/\xC3\xA9"), "file:///%C3%A9");
  // "#", "?" and "%" are escaped, so they are not read as fragment, query or escape marks.
  EXPECT_EQ(fileSchemeURL("/a#b?c%"), "file:///a%23b%3Fc%25");
}

TEST_F(CommonUtilTest, FileNameFromAssetInTheDeviceTimeZone) {
  const platform::TimeZone previousZone = platform::TimeZone::device();
  const std::string previousLocale = platform::Locale::currentIdentifier();
  auto asset = std::make_shared<MemoryAsset>(Bytes(10, 0));
  // The half second is dropped, so the seconds show 20, not 21.
  asset->creationDate = platform::Date{1700000000.5};
  // TZ=UTC date -d @1700000000 +%Y%m%d_%H%M%S; TZ=Asia/Shanghai date -d @1700000000 +%Y%m%d_%H%M%S
  platform::TimeZone::setDevice(platform::TimeZone::utc());
  EXPECT_EQ(CommonUtil::fileNameFromAsset(asset), "20231114_221320_IMG_0001.JPG");
  platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
  // Moving 8 hours ahead turns 22:13:20 on the 14th into 06:13:20 on the 15th.
  EXPECT_EQ(CommonUtil::fileNameFromAsset(asset), "20231115_061320_IMG_0001.JPG");
  // A locale with other digits still names files with ASCII digits.
  platform::Locale::setCurrent("ar_EG");
  EXPECT_EQ(CommonUtil::fileNameFromAsset(asset), "20231115_061320_IMG_0001.JPG");
  platform::Locale::setCurrent(previousLocale);
  platform::TimeZone::setDevice(previousZone);
  asset->creationDate.reset();
  EXPECT_EQ(CommonUtil::fileNameFromAsset(asset), "");
  EXPECT_EQ(CommonUtil::fileNameFromAsset(nullptr), "");
}

TEST_F(CommonUtilTest, ConsoleLogRedirect) {
  // Text buffered earlier is flushed first, so it is not written into the log after the
  // redirection.
  std::fflush(stderr);
  // A copy of the real error descriptor is kept so that it can be put back afterwards.
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  const bool ok = CommonUtil::redirectConsoleLogToDocumentFolder();
  std::fputs("redirected line\n", stderr);
  // This flush makes the line reach the file before the descriptor is switched back.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // The result is asserted only after stderr is restored, so a failure does not leave later output
  // going to the log.
  ASSERT_TRUE(ok);
  std::ifstream in(tmp.path() + "/Library/Caches/console.log");
  std::stringstream text;
  text << in.rdbuf();
  // The log is new in this test's folder, so it holds exactly the one line.
  EXPECT_EQ(text.str(), "redirected line\n");
}

TEST(CommonUtilNetwork, ConnectionStateIsTheNetworkStatusSingletons) {
  // The status changes are delivered by running the main loop, which must first be bound to this
  // thread.
  platform::MainLoop::shared().bindToCurrentThread();
  struct Case {
    platform::NetworkStatus status;
    bool connected, wifi, wwan;
  } cases[] = {
      {platform::NetworkStatus::Unknown, false, false, false},
      {platform::NetworkStatus::NotReachable, false, false, false},
      {platform::NetworkStatus::ReachableViaWWAN, true, false, true},
      {platform::NetworkStatus::ReachableViaWiFi, true, true, false},
  };
  for (const auto& c : cases) {
    platform::NetworkMonitor::shared().setStatus(c.status);
    platform::MainLoop::shared().runUntilIdle();
    // The cast makes the status print as a number on failure.
    const auto s = static_cast<long>(c.status);
    // Unknown counts as not connected, like NotReachable.
    EXPECT_EQ(CommonUtil::isConnected(), c.connected) << s;
    EXPECT_EQ(CommonUtil::isConnectedViaWiFi(), c.wifi) << s;
    EXPECT_EQ(CommonUtil::isConnectedViaWWAN(), c.wwan) << s;
  }
}

TEST(CommonUtilNetwork, IPAddressForHost) {
  // Address literals only, so that the test never waits on the machine's
  // resolver: an IPv4 literal answers itself, an IPv6 literal has no IPv4
  // address (both without a lookup).
  EXPECT_EQ(CommonUtil::getIPAddressForHost("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(CommonUtil::getIPAddressForHost("127.0.0.1"), "127.0.0.1");
  EXPECT_FALSE(CommonUtil::getIPAddressForHost("::1").has_value());
}

TEST(CommonUtilMisc, DumpClassName) {
  MemoryAsset asset(Bytes{});
  const platform::ALAsset& base = asset;
  // typeid of a reference to a polymorphic base names the object's dynamic type. So the derived
  // class is reported, demangled with its namespace.
  EXPECT_EQ(CommonUtil::dumpClassName(base), "utils_test::MemoryAsset");
}

}  // namespace
