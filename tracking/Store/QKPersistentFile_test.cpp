/*
 * Tests QKPersistentFile's three option presets under a temporary root. They cover log-cache
 * trimming, whether dataDict hands out copies or the live dictionary, save, reload and clear round
 * trips, refused names, moving an unreadable file aside, and when the folder gets its backup
 * marker. The fixture's destructor resets the current device, because the backup test changes its
 * system version.
 */
#include "tracking/Store/QKPersistentFile.h"

#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/test_support.h"
#include "platform/text/format.h"
#include "tracking/MiniTracker/QKMCLogger.h"

using platform::Dict;
using platform::Value;

namespace {

class QKPersistentFileTest : public ::testing::Test {
 protected:
  ~QKPersistentFileTest() override { platform::Device::current().reset(); }
  std::string folder() const { return platform::Paths::documents() + "/.QKSystemConfig"; }
  platform::TemporaryRoot root_;
};

TEST_F(QKPersistentFileTest, TrimsAbove1005EntriesTo1000AndReportsTheKeysThatSortFirst) {
  // 1005 sits at the threshold and must stay; 1006 is one above it and loses 6 entries.
  for (std::size_t count : {1005u, 1006u}) {
    auto file = QKPersistentFile::createWithFile(".QKSystemConfig", "QKMCLog" + std::to_string(count),
                                                 QKPersistentFile::miniTrackerFile());
    // Keys as the log cache makes them: priority, seconds, random number.
    for (std::size_t i = 0; i < count; ++i) {
      // Even i gives "_1_" and odd i gives "_3_". All second counts have ten digits, so text order
      // follows the number. The six lowest keys are therefore the even i from 0 to 10.
      file->setObject(Value(platform::Bytes{1}), platform::stringWithFormat("_%d_%lld_%u", i % 2 ? 3 : 1,
                                                                            1'700'000'000LL + i, 7u));
    }
    // Dev output is on only around the trim, so the dev-level line is captured and other tests see
    // no change.
    QKMCLogger::setDev(true);
    platform::LogCapture log;
    const auto removed = file->clearExtraLogs();
    QKMCLogger::setDev(false);
    if (count == 1005) {
      EXPECT_FALSE(removed);
      EXPECT_EQ(file->size(), 1005u);
      // With no trimming due, nothing is logged.
      EXPECT_TRUE(log.lines().empty());
      continue;
    }
    ASSERT_TRUE(removed);
    // The six lowest: priority "1" first, oldest first within it.
    EXPECT_EQ(*removed, (std::vector<std::string>{"_1_1700000000_7", "_1_1700000002_7", "_1_1700000004_7",
                                                  "_1_1700000006_7", "_1_1700000008_7", "_1_1700000010_7"}));
    EXPECT_EQ(file->size(), 1000u);
    EXPECT_FALSE(file->objectForKey("_1_1700000000_7"));
    EXPECT_TRUE(log.contains("clearExtraLogs :: logcache number > 1000, so clear the extra logs"));
    // Trimming does not write the file.
    EXPECT_FALSE(platform::fileSystem().info(file->filePath()));
  }
  // The other twins never trim.
  auto tracker = QKPersistentFile::createWithFile(".QKSystemConfig", "QKPackage", QKPersistentFile::trackerFile());
  // The tracker preset has trimTo 0, so even 1010 entries answer nothing.
  for (int i = 0; i < 1010; ++i) tracker->setObject(i, std::to_string(i));
  EXPECT_FALSE(tracker->clearExtraLogs());
}

TEST_F(QKPersistentFileTest, CopiesOrTheLiveDictionary) {
  const struct {
    const char* name;
    QKPersistentFile::Options options;
    bool live;
  } twins[] = {
      {"device id", QKPersistentFile::deviceIdFile(), true},
      {"mini tracker", QKPersistentFile::miniTrackerFile(), false},
      {"tracker", QKPersistentFile::trackerFile(), true},
  };
  for (const auto& twin : twins) {
    SCOPED_TRACE(twin.name);
    auto file = QKPersistentFile::createWithFile(".QKSystemConfig", twin.name, twin.options);
    file->setObject("1", "a");
    std::shared_ptr<Dict> handed = file->dataDict();
    (*handed)["b"] = "2";
    EXPECT_EQ(file->objectForKey("b").has_value(), twin.live);
    // setDataDict takes a copy: later changes of the caller's dictionary stay
    // with the caller.
    Dict mine = {{"c", "3"}};
    file->setDataDict(mine);
    mine["d"] = "4";
    // Even for a live preset, the dictionary handed out after setDataDict is the new content,
    // holding only "c".
    EXPECT_EQ(*file->dataDict(), (Dict{{"c", "3"}}));
    EXPECT_EQ(file->allKeys(), (std::vector<std::string>{"c"}));
  }
}

TEST_F(QKPersistentFileTest, SavesReloadsAndClears) {
  auto file = QKPersistentFile::createWithFile(".QKSystemConfig", "QKConfCache", QKPersistentFile::trackerFile());
  file->setObject(Value(platform::Bytes{1, 2}), "B01N2");
  file->setObject("x", "gone");
  // A null value is ignored, and removeLogs skips absent keys, so only "B01N2" reaches the file.
  file->setObject(Value(), "null");
  file->removeObjectForKey("gone");
  file->removeLogs({"nothing", "here"});
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(platform::PropertyList::dictionaryWithContentsOfFile(file->filePath()),
            (Dict{{"B01N2", platform::Bytes{1, 2}}}));

  // The second object reads the file once at opening; it sees "later" only after reload, making 2
  // entries.
  auto second = QKPersistentFile::createWithFile(".QKSystemConfig", "QKConfCache", QKPersistentFile::trackerFile());
  EXPECT_EQ(second->objectForKey("B01N2"), Value(platform::Bytes{1, 2}));
  file->setObject(1, "later");
  file->save();
  second->reload();
  EXPECT_EQ(second->size(), 2u);
  EXPECT_EQ(second->readStored(), *file->dataDict());

  // Clear empties the content and writes an empty dictionary, not a missing file.
  ASSERT_TRUE(file->clear());
  EXPECT_EQ(platform::PropertyList::dictionaryWithContentsOfFile(file->filePath()), Dict{});

  // An empty name or one that is not a plain file name gives no object.
  for (auto [folderName, fileName] : {std::pair{"", "a"}, {".QKSystemConfig", ""}, {"a/b", "c"}, {"x", ".."}}) {
    EXPECT_FALSE(QKPersistentFile::createWithFile(folderName, fileName, QKPersistentFile::trackerFile()));
  }
}

TEST_F(QKPersistentFileTest, ADamagedFileIsMovedAsideAndTheContentStartsEmpty) {
  ASSERT_TRUE(platform::Paths::ensureFolder(folder()));
  // A truncated array, which is not a dictionary, so loading fails and moves the file aside.
  ASSERT_TRUE(platform::writeFileAtomically(folder() + "/QKMCLog", "<plist><array>"));
  platform::LogCapture log;
  auto file = QKPersistentFile::createWithFile(".QKSystemConfig", "QKMCLog", QKPersistentFile::miniTrackerFile());
  EXPECT_TRUE(file->readFailed());
  EXPECT_EQ(file->size(), 0u);
  EXPECT_TRUE(log.contains("moved to"));
  const auto names = platform::fileSystem().list(folder());
  ASSERT_TRUE(names);
  // The folder then holds just the moved-aside file, with the original bytes; the original path is
  // free.
  ASSERT_EQ(names->size(), 1u);
  EXPECT_EQ(*platform::readFile(folder() + "/" + names->front()), platform::Bytes(std::string_view("<plist><array>").begin(),
                                                                                  std::string_view("<plist><array>").end()));
  file->setObject(1, "k");
  // After the failure, a save writes a new file at the original path.
  EXPECT_TRUE(file->save());
}

TEST_F(QKPersistentFileTest, TheBackupMarkerGoesOnlyOnAFolderTheFileMakes) {
  const struct {
    const char* name;
    QKPersistentFile::Options options;
    std::string systemVersion;
    bool folderExisted;
    bool excluded;
  } cases[] = {
      {"new folder", QKPersistentFile::miniTrackerFile(), "8.1", false, true},
      {"exactly 5.0.1", QKPersistentFile::trackerFile(), "5.0.1", false, true},
      {"before 5.0.1", QKPersistentFile::trackerFile(), "5.0", false, false},
      {"existing folder", QKPersistentFile::miniTrackerFile(), "8.1", true, false},
      {"the device id's file", QKPersistentFile::deviceIdFile(), "8.1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is removed for every case, so it is made anew unless the row says it existed.
    platform::removeItem(folder());
    if (c.folderExisted) {
      ASSERT_TRUE(platform::Paths::ensureFolder(folder()));
    }
    platform::Device::current().setSystem("PhoneOS", c.systemVersion);
    auto file = QKPersistentFile::createWithFile(".QKSystemConfig", "f", c.options);
    EXPECT_TRUE(platform::fileSystem().info(folder()));
    // "exactly 5.0.1" compares equal and is marked; "5.0" is below; an existing folder returns
    // before marking; the device-id preset never asks for the marker.
    EXPECT_EQ(platform::isExcludedFromBackup(folder()), c.excluded);
  }
}

}  // namespace
