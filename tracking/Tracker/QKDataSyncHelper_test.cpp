/*
 * Checks QKDataSyncHelper against configuration files it writes under the documents folder: which
 * byte layouts give a result, which old files each layout removes and which it keeps, and when
 * syncDeviceInfo keeps or repeats its answer. The fixture forgets the kept result before and after
 * each test. configFile builds the file bytes from a header and two values, so each case can vary
 * one part.
 */
#include "tracking/Tracker/QKDataSyncHelper.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"

using platform::Bytes;

namespace {

// Least significant byte first, as the reader expects: 261 becomes 0x05, 0x01, 0x00, 0x00.
Bytes littleEndian(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

// An old configuration file: header, 4 skipped bytes, then each value with
// its little-endian length.
std::string configFile(std::string_view header, std::string_view deviceId, std::string_view qkdid) {
  // The header is copied unchecked, so cases can give a wrong, short or lower-case one. The next
  // four bytes are arbitrary, since the reader skips them.
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  // The device id comes before the qkdid. An empty value still writes its length of 0, which the
  // reader takes as absent.
  for (std::string_view value : {deviceId, qkdid}) {
    const Bytes length = littleEndian(static_cast<std::uint32_t>(value.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), value.begin(), value.end());
  }
  return std::string(out.begin(), out.end());
}

class QKDataSyncHelperTest : public ::testing::Test {
 protected:
  // The kept result lives for the whole process, so without forgetting it here a result found in
  // one test would answer the next.
  QKDataSyncHelperTest() { QKDataSyncHelper::forgetSyncedResult(); }
  ~QKDataSyncHelperTest() override { QKDataSyncHelper::forgetSyncedResult(); }

  std::string path(std::string_view relative) const { return platform::Paths::documents() + "/" + std::string(relative); }
  void put(std::string_view relative, std::string_view content) {
    const std::string p = path(relative);
    // The parent folder is made first, so nested names such as "Data/1.dat" can be written.
    ASSERT_TRUE(platform::Paths::ensureFolder(p.substr(0, p.rfind('/'))));
    ASSERT_TRUE(platform::writeFileAtomically(p, content));
  }
  // Any entry counts, a folder as well as a file, so the removal of "Data" and "Trace" shows up.
  bool exists(std::string_view relative) const { return platform::fileSystem().info(path(relative)).has_value(); }

  platform::TemporaryRoot root_;
};

TEST_F(QKDataSyncHelperTest, ReadsTheOldConfigurationFile) {
  // The file for "dev-4" and "qkdid" is 30 bytes; cut to 25, it keeps the second length of 5 but
  // none of that value's bytes. The 21 bytes kept for "dev-5" end right after the first value, so
  // even an empty second value needs its length.
  const struct {
    const char* name;
    std::string content;
    std::optional<QK_SYNC_1_2_3_RESULT> result;
  } cases[] = {
      {"both values", configFile("QKCONFIG", "dev-1", "qkdid-24"), QK_SYNC_1_2_3_RESULT{"dev-1", "qkdid-24"}},
      {"a lower-case header", configFile("qkconfig", "dev-2", ""), QK_SYNC_1_2_3_RESULT{"dev-2", std::nullopt}},
      {"lengths of 0", configFile("QkConfig", "", ""), QK_SYNC_1_2_3_RESULT{}},
      {"a longer value", configFile("QKCONFIG", std::string(300, 'x'), "q"),
       QK_SYNC_1_2_3_RESULT{std::string(300, 'x'), "q"}},
      {"another header", configFile("QKCONFIX", "dev-3", "q"), std::nullopt},
      {"a short header", "QKCONF", std::nullopt},
      {"a length beyond the end", configFile("QKCONFIG", "dev-4", "qkdid").substr(0, 25), std::nullopt},
      {"no second length", configFile("QKCONFIG", "dev-5", "").substr(0, 21), std::nullopt},
  };
  // Each pass writes the old files again, because the previous pass removed them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(".QKSystemConfig/QKConfig1.dat", c.content);
    put(".QKSystemConfig/QKConfig2.dat", "old");
    put(".QKSystemConfig/Index.dat", "old");
    put(".QKSystemConfig/Data/1.dat", "old");
    put(".QKSystemConfig/Zerph", "kept");
    // The layout is called directly rather than through syncDeviceInfo, whose kept result would
    // answer every case after the first.
    EXPECT_EQ(QKDataSyncHelper::sync_from_1_2_3_1(), c.result);
    // Read or not, the old files go, and only they.
    for (const char* old : {"QKConfig1.dat", "QKConfig2.dat", "Index.dat", "Data"}) {
      EXPECT_FALSE(exists(std::string(".QKSystemConfig/") + old)) << old;
    }
    EXPECT_TRUE(exists(".QKSystemConfig/Zerph"));
  }
  // A length is read little-endian: 0x00000105 is 261 bytes.
  EXPECT_EQ(QKDataSyncHelper::NSData2UInt32({0x05, 0x01, 0x00, 0x00, 0xFF}), 261u);
  EXPECT_FALSE(QKDataSyncHelper::NSData2UInt32({0x05, 0x01, 0x00}));
  // 0xC3 opens a two-byte UTF-8 sequence that never ends, so the bytes are not text.
  EXPECT_FALSE(QKDataSyncHelper::NSData2NSString({0xC3}));
}

TEST_F(QKDataSyncHelperTest, TheSecondLayoutRemovesOnlyItsNamedFiles) {
  put("Stepwatch/QKConfig.dat", configFile("QKCONFIG", "dev-9", "qkdid-9"));
  put("Stepwatch/TraceConfig.dat", "old");
  put("Stepwatch/Trace/a.dat", "old");
  put("Stepwatch/notes.txt", "the user's");
  put("Stepwatch/More/b.txt", "the user's");

  // Only the second layout has a configuration file, so it supplies the answer. The parentheses
  // keep the braces' comma out of the macro's arguments.
  EXPECT_EQ(QKDataSyncHelper::syncDeviceInfo(), (QK_SYNC_1_2_3_RESULT{"dev-9", "qkdid-9"}));
  EXPECT_FALSE(exists("Stepwatch/QKConfig.dat"));
  EXPECT_FALSE(exists("Stepwatch/TraceConfig.dat"));
  EXPECT_FALSE(exists("Stepwatch/Trace"));
  EXPECT_TRUE(exists("Stepwatch/notes.txt"));
  EXPECT_TRUE(exists("Stepwatch/More/b.txt"));

  // The result is kept: the files are gone, the answer stays.
  EXPECT_EQ(QKDataSyncHelper::syncDeviceInfo(), (QK_SYNC_1_2_3_RESULT{"dev-9", "qkdid-9"}));
}

TEST_F(QKDataSyncHelperTest, WithoutAConfigurationFileNothingIsFoundOrRemoved) {
  put("Stepwatch/TraceConfig.dat", "old");
  put(".QKSystemConfig/Index.dat", "old");
  EXPECT_FALSE(QKDataSyncHelper::syncDeviceInfo());
  EXPECT_TRUE(exists("Stepwatch/TraceConfig.dat"));
  EXPECT_TRUE(exists(".QKSystemConfig/Index.dat"));

  // Nothing found is not kept: a later call looks again, the first layout first.
  put(".QKSystemConfig/QKConfig1.dat", configFile("QKCONFIG", "first", ""));
  // Both layouts now hold a configuration file. The first layout's answer ends the search, so the
  // second's file is neither read nor removed.
  put("Stepwatch/QKConfig.dat", configFile("QKCONFIG", "second", ""));
  EXPECT_EQ(QKDataSyncHelper::syncDeviceInfo(), (QK_SYNC_1_2_3_RESULT{"first", std::nullopt}));
  EXPECT_TRUE(exists("Stepwatch/QKConfig.dat"));
}

}  // namespace
