/*
 * Tests the record manager against its file on disk: the key format, saving and reading, cleaning
 * at pre-start and on the way to the background, batch choice by level and window, release, clear
 * with a failing file system, unusable values and delay mode. The helper `save` advances the
 * platform clock one second before each package, so keys of one level sort in save order.
 * `storedKeys` re-reads the file through a fresh handle to show what a later launch would find.
 */
#include "tracking/Tracker/QKRecordManager.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/random.h"
#include "platform/foundation/file_system.h"
#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/test_support.h"

namespace {

using platform::Bytes;

class QKRecordManagerTest : public qktest::TrackerTest {
 protected:
  // Saves a package of `size` bytes at `level` one second after the last.
  std::string save(QKRecordManager& store, int level, std::size_t size, bool delay = false) {
    platform::Clock::advance(1);
    // Each fill byte equals the level, so the expected bytes can be rebuilt from the level and the
    // size alone.
    auto key = store.saveRecordPackage(level, Bytes(size, static_cast<std::uint8_t>(level)), delay);
    EXPECT_TRUE(key);
    return key.value_or("");
  }

  // The keys the file holds, as the next launch reads them.
  static std::vector<std::string> storedKeys() {
    return QKPersistentFile::createWithFile(kQKSystemConfigFolder, kQKPackageFile, QKPersistentFile::trackerFile())
        ->allKeys();
  }
};

TEST_F(QKRecordManagerTest, KeysCarryLevelTimeAndARandomNumber) {
  // Three keys use two scripted values; the third key shows -2 again, so the script starts over
  // after its last value.
  platform::ScopedRandomScript random({0xFFFFFFFE, 7});
  EXPECT_EQ(QKRecordManager::generateKey(5, false), "Res_5_1700000000_-2");
  EXPECT_EQ(QKRecordManager::generateKey(12, true), "Res_9_1700000000_7_delay");
  EXPECT_EQ(QKRecordManager::generateKey(-1, false), "Res_0_1700000000_-2");
  EXPECT_TRUE(QKRecordManager::isPackageLevelEqual("Res_9_1700000000_7", "_9_"));
  EXPECT_FALSE(QKRecordManager::isPackageLevelEqual("Res_8_1700000000_7", "_9_"));

  QKRecordManager store;
  // Empty bytes give no key.
  EXPECT_FALSE(store.saveRecordPackage(5, {}, false));
  const std::string key = save(store, 5, 10);
  EXPECT_EQ(storedKeys(), std::vector<std::string>{key});
  ASSERT_TRUE(store.package(key));
  EXPECT_EQ(store.package(key)->mData(), Bytes(10, 5));
  EXPECT_EQ(store.package(key)->mHandles(), std::vector<std::string>{key});
  // A key that was never saved gives null.
  EXPECT_FALSE(store.package("Res_5_0_0"));
}

TEST_F(QKRecordManagerTest, PreStartCleansAStoreAboveTheLimit) {
  std::vector<std::string> level5;
  std::vector<std::string> level9;
  {
    QKRecordManager earlier;
    // Ten packages of 30,000 bytes make 300,000, which is over 262,144. The allowance is 10 × 0.25
    // = 2.5, so removals go 2.5 → 1.5 → 0.5 and stop after the two oldest level-5 keys.
    for (int i = 0; i < 8; ++i) level5.push_back(save(earlier, 5, 30000));
    for (int i = 0; i < 2; ++i) level9.push_back(save(earlier, 9, 30000));
  }
  // A fresh manager reads what `earlier` committed when it went out of scope.
  QKRecordManager store;
  store.preStart();
  EXPECT_EQ(store.mTotalPackageSize(), 300000);
  EXPECT_EQ(store.mPackageCount(), 10u);
  std::vector<std::string> kept(level5.begin() + 2, level5.end());
  kept.insert(kept.end(), level9.begin(), level9.end());
  EXPECT_EQ(storedKeys(), kept);  // the two oldest level-5 packages went

  // At or below the limit nothing goes.
  QKRecordManager next;
  next.preStart();
  // The eight packages left make 240,000, which is at or below 262,144, so the clean returns at
  // once.
  EXPECT_EQ(next.mTotalPackageSize(), 240000);
  EXPECT_EQ(storedKeys(), kept);
}

TEST_F(QKRecordManagerTest, AStoreOfOnlyUnremovableLevelsIsEmptied) {
  {
    QKRecordManager earlier;
    // There are 300,000 bytes, all of level 9. The allowance is 3 × 0.25 = 0.75, so the first key
    // is not removable, the walk stops, nothing is removed and the store is cleared.
    for (int i = 0; i < 3; ++i) save(earlier, 9, 100000);
  }
  QKRecordManager store;
  store.preStart();
  EXPECT_TRUE(storedKeys().empty());
}

TEST_F(QKRecordManagerTest, TheBackgroundCleansOnlyAfterACountAboveTheLimit) {
  QKRecordManager store;
  store.preStart();  // empty: counted 0
  for (int i = 0; i < 4; ++i) save(store, 5, 100000);
  store.switchBackground();  // the last count was 0: nothing happens
  EXPECT_EQ(storedKeys().size(), 4u);
  // The recount gives 400,000, so the next background switch cleans. The allowance is 4 × 0.25 =
  // 1, and after one removal it drops to 0.
  store.checkTotalPackageSize();
  store.switchBackground();  // 400,000 counted: one package of four goes
  EXPECT_EQ(storedKeys().size(), 3u);
}

TEST_F(QKRecordManagerTest, BatchesFollowLevelsAndTheWindow) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::size_t>> packages;  // level, size; saved in order
    std::int32_t window;
    std::vector<std::size_t> batch;  // indexes of the packages in the batch
  };
  // For "lower levels fill the window", the descending order is level 7 (index 1), then indexes 3
  // and 2. Adding index 0 would bring the total to 4000, which is at least 3500. For "a package
  // above the window", index 1 is newer, its 5000 bytes meet the window and it goes alone as
  // `first`.
  const Case cases[] = {
      {"one level-9 package of three", {{9, 10}, {9, 10}, {9, 10}}, 4000, {2}},
      {"at most six level-8 packages", {{8, 10}, {8, 10}, {8, 10}, {8, 10}, {8, 10}, {8, 10}, {8, 10}, {8, 10}},
       4000, {7, 6, 5, 4, 3, 2}},
      {"level 9 before level 8", {{8, 10}, {9, 10}}, 4000, {1}},
      {"level 8 stops at a lower level", {{5, 10}, {8, 10}, {8, 10}}, 4000, {2, 1}},
      {"lower levels fill the window", {{5, 1000}, {7, 1000}, {5, 1000}, {5, 1000}}, 3500, {1, 3, 2}},
      {"the window is never reached", {{5, 1000}, {5, 1000}, {5, 1000}}, 3000, {2, 1}},
      {"a package above the window goes alone", {{5, 10}, {5, 5000}}, 4000, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is emptied so each case starts from no packages.
    QKPersistentFile::createWithFile(kQKSystemConfigFolder, kQKPackageFile, QKPersistentFile::trackerFile())->clear();
    QKRecordManager store;
    std::vector<std::string> keys;
    for (const auto& [level, size] : c.packages) keys.push_back(save(store, level, size));
    auto batch = store.nextPackedPackage(c.window);
    ASSERT_TRUE(batch);
    std::vector<std::string> expected;
    Bytes bytes;
    for (std::size_t i : c.batch) {
      expected.push_back(keys[i]);
      bytes.insert(bytes.end(), c.packages[i].second, static_cast<std::uint8_t>(c.packages[i].first));
    }
    EXPECT_EQ(batch->mHandles(), expected);
    EXPECT_EQ(batch->mData(), bytes);
  }
}

TEST_F(QKRecordManagerTest, ReleaseRemovesTheBatchAndAnEmptyStoreGivesNone) {
  QKRecordManager store;
  // An empty store gives no batch.
  EXPECT_FALSE(store.nextPackedPackage(4000));
  save(store, 5, 10);
  save(store, 5, 10);
  auto batch = store.nextPackedPackage(4000);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->mHandles().size(), 2u);
  EXPECT_TRUE(store.releaseRecordPackage(batch));
  EXPECT_TRUE(storedKeys().empty());
  EXPECT_FALSE(store.nextPackedPackage(4000));
  EXPECT_FALSE(store.releaseRecordPackage(nullptr));
  // A batch without handles is refused.
  EXPECT_FALSE(store.releaseRecordPackage(std::make_shared<QKPackedPackageResult>()));
}

TEST_F(QKRecordManagerTest, ClearEmptiesTheStoreOnDisk) {
  QKRecordManager store;
  save(store, 5, 10);
  // The delayed level-9 package is cleared as well.
  save(store, 9, 10, true);
  EXPECT_TRUE(store.clear());
  EXPECT_TRUE(storedKeys().empty());
  EXPECT_FALSE(store.nextPackedPackage(4000));
  EXPECT_TRUE(store.clear()) << "an empty store clears too";
  const std::string later = save(store, 5, 10);  // the store goes on working
  EXPECT_EQ(storedKeys(), std::vector<std::string>{later});

  // A file that cannot be written: the store is empty in memory, the file
  // keeps what it held, and the answer says so.
  platform::FaultInjectingFileSystem faults;
  // With renames of the package file failing, clear cannot write, yet the in-memory store still
  // empties.
  faults.injectAlways(platform::FileOperation::Rename, platform::FileFault::NoPermission, "QKPackage");
  {
    platform::ScopedFileSystem use(faults);
    EXPECT_FALSE(store.clear());
  }
  EXPECT_FALSE(store.nextPackedPackage(4000));
  EXPECT_EQ(storedKeys(), std::vector<std::string>{later});
}

TEST_F(QKRecordManagerTest, ValuesThatAreNoPackagesAreSkipped) {
  auto file = QKPersistentFile::createWithFile(kQKSystemConfigFolder, kQKPackageFile, QKPersistentFile::trackerFile());
  // These values are a text value, empty bytes, and 300,000 bytes with an older time stamp.
  file->setObject(platform::Value("text"), "Res_5_1800000000_1");
  file->setObject(platform::Value(Bytes{}), "Res_5_1800000000_2");
  file->setObject(platform::Value(Bytes(300000, 1)), "Res_5_1600000000_3");
  ASSERT_TRUE(file->commit());
  QKRecordManager store;
  store.checkTotalPackageSize();
  EXPECT_EQ(store.mTotalPackageSize(), 300000);
  // All three keys count, but only real bytes add to the size.
  EXPECT_EQ(store.mPackageCount(), 3u);
  auto batch = store.nextPackedPackage(4000);
  ASSERT_TRUE(batch);
  // The two newer keys are skipped as unusable. The large package meets the 4000 window and goes
  // alone as the fallback.
  EXPECT_EQ(batch->mHandles(), std::vector<std::string>{"Res_5_1600000000_3"});
}

TEST_F(QKRecordManagerTest, DelayModeLeavesDelayedPackagesInTheStore) {
  auto engine = makeEngine();
  ASSERT_TRUE(engine->start());
  auto runtime = engine->mRuntime();
  auto store = runtime->mProtocol()->mRecordManager();
  const std::string plain = save(*store, 5, 10);
  const std::string delayed = save(*store, 5, 10, true);
  // Outside delay mode both packages come, the later delayed one first.
  EXPECT_EQ(store->nextPackedPackage(4000)->mHandles(), (std::vector<std::string>{delayed, plain}));
  runtime->mVariables()->setMIsDelay(true);
  EXPECT_EQ(store->nextPackedPackage(4000)->mHandles(), std::vector<std::string>{plain});
  engine->stop();
}

}  // namespace
