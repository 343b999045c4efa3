/*
 * Tests the cache's insertion-age eviction, removal, the shared caches' capacities, disk mode
 * across processes, recovery from unreadable archives, and saving on application resign and on
 * registry sweeps. Each test runs inside its own TemporaryRoot so that the caches folder is its
 * own. Disk mode is written in a child process and read back in the parent, so the parent gets the
 * cache from the archive rather than from its registry.
 */
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/application.h"
#include "scan/kit/FKMemoryCache.h"

namespace {

using platform::Value;

class MemoryCacheTest : public ::testing::Test {
 protected:
  platform::TemporaryRoot root_;
};

// Stores "v-" plus each key in the given order and answers the surviving keys in insertion order.
std::vector<std::string> keysAfter(std::uint64_t capacity, const std::vector<std::string>& stored) {
  auto cache = FKMemoryCache::init(capacity);
  for (const auto& key : stored) cache->cacheObject(Value("v-" + key), key);
  return cache->allKeys();
}

TEST_F(MemoryCacheTest, TheOldestInsertionIsEvictedAndAStoredKeyBecomesTheNewest) {
  struct Case {
    std::vector<std::string> stored;
    std::vector<std::string> kept;
  };
  // Traces with capacity 2: a, b, c loses a; a, b, a, c becomes b, a, c, then loses b; repeating a
  // keeps one a; two keys fit.
  for (const Case& c : std::vector<Case>{{{"a", "b", "c"}, {"b", "c"}},
                                         {{"a", "b", "a", "c"}, {"a", "c"}},
                                         {{"a", "a", "a"}, {"a"}},
                                         {{"a", "b"}, {"a", "b"}}}) {
    EXPECT_EQ(keysAfter(2, c.stored), c.kept) << ::testing::PrintToString(c.stored);
  }
  auto cache = FKMemoryCache::init(2);
  cache->cacheObject(Value("1"), "a");
  cache->cacheObject(Value("2"), "b");
  // Reading "a" does not refresh it, so storing "c" next still evicts "a".
  EXPECT_EQ(cache->objectForKey("a"), Value("1"));  // reading does not reorder
  cache->cacheObject(Value("3"), "c");
  EXPECT_TRUE(cache->objectForKey("a").isNull());
  EXPECT_EQ(cache->objectForKey("c"), Value("3"));
  cache->cacheObject(Value(), "d");  // no value: nothing
  EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"b", "c"}));
  // Shrinking from 2 to 1 evicts the older "b" at once.
  cache->setCapacity(1);
  EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"c"}));
  EXPECT_TRUE(cache->objectForKey("b").isNull());
  EXPECT_EQ(FKMemoryCache::sharedCache()->capacity(), 1001u);
  EXPECT_EQ(FKMemoryCache::sharedLargeImageCache()->capacity(), 10u);
  // The same accessor answers one instance each time, while the two shared caches are distinct
  // objects.
  EXPECT_EQ(FKMemoryCache::sharedCache(), FKMemoryCache::sharedCache());
  EXPECT_NE(FKMemoryCache::sharedCache(), FKMemoryCache::sharedImageCache());
}

TEST_F(MemoryCacheTest, ARemovedKeyIsGoneAndNoLongerCountsAgainstTheCapacity) {
  auto cache = FKMemoryCache::init(2);
  cache->cacheObject(Value("1"), "a");
  cache->cacheObject(Value("2"), "b");
  cache->removeObjectForKey("b");
  EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"a"}));
  // Two live values fit: "a" is not evicted for the removed "b".
  cache->cacheObject(Value("3"), "c");
  EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(cache->objectForKey("a"), Value("1"));
  cache->removeAllObjects();
  EXPECT_TRUE(cache->allKeys().empty());
  EXPECT_TRUE(cache->objectForKey("c").isNull());
}

TEST_F(MemoryCacheTest, DiskModeFindsAValueStoredByAnEarlierProcessUnderTheKeysUpperCaseMD5) {
  // The child names the cache, switches to disk mode before storing, and exits with the result of
  // `save`; the parent only checks that it succeeded.
  const auto statuses = platform::runInChildProcesses(1, [](int) {
    auto cache = FKMemoryCache::initWithName("scan history");
    cache->setDataSaveToDisk(true);
    cache->cacheObject(Value(platform::Dict{{"text", Value("6901234567892")}, {"type", Value(1)}}), "a");
    cache->cacheObject(Value("second"), "b");
    return cache->save();
  });
  ASSERT_TRUE(platform::exitedWithSuccess(statuses[0]));
  // The space in the name is percent-escaped in the archive path.
  const std::string archive = platform::Paths::caches() + "/Caches/scan%20history";
  EXPECT_EQ(FKMemoryCache::cacheFilePathForName("scan history"), archive);
  // The value file of "a": MD5("a") in upper-case hexadecimal digits.
  const std::string valueFile = archive + "_files/0CC175B9C0F1B6A831C399E269772661";
  EXPECT_EQ(FKMemoryCache::cacheDataFilePathForName("scan history", "a"), valueFile);
  ASSERT_TRUE(platform::fileSystem().exists(valueFile));
  EXPECT_EQ(FKMemoryCache::md5HashString(platform::Bytes{'a'}), "0CC175B9C0F1B6A831C399E269772661");

  // The archive keeps the five keys; in disk mode the map holds placeholders.
  auto root = platform::KeyedUnarchiver::unarchiveObjectWithFile(archive);
  ASSERT_TRUE(root);
  // The archive records the default capacity the cache was made with.
  EXPECT_EQ((*root)["cacheCapacity"], Value(1001));
  EXPECT_EQ((*root)["keys"], Value(platform::List{Value("a"), Value("b")}));
  // In disk mode the archived map holds empty-string placeholders, not values.
  EXPECT_EQ((*root)["maps"]["a"], Value(""));
  EXPECT_EQ((*root)["name"], Value("scan history"));
  EXPECT_EQ((*root)["dataSaveToDisk"], Value(true));

  // This process has not registered the name, so the cache comes from the child's archive, disk
  // mode included.
  auto cache = FKMemoryCache::initWithName("scan history");
  EXPECT_TRUE(cache->dataSaveToDisk());
  EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cache->objectForKey("a")["text"], Value("6901234567892"));
  EXPECT_EQ(cache->objectForKey("b"), Value("second"));
  // A second lookup answers the registered instance instead of rereading the archive.
  EXPECT_EQ(FKMemoryCache::cacheWithName("scan history"), cache);  // registered
  // Removing in disk mode also deletes that key's value file.
  cache->removeObjectForKey("b");
  EXPECT_FALSE(platform::fileSystem().exists(FKMemoryCache::cacheDataFilePathForName("scan history", "b")));
  // Clearing deletes the files; what is in memory stays.
  cache->clearAllMemoryCache();
  EXPECT_FALSE(platform::fileSystem().exists(archive));
  EXPECT_FALSE(platform::fileSystem().exists(valueFile));
  EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"a"}));
}

TEST_F(MemoryCacheTest, ADamagedOrTruncatedArchiveGivesANewEmptyCacheAndALogLine) {
  {
    // The cache is saved inside a block so that a real archive exists to cut down below.
    auto cache = FKMemoryCache::initWithName("kept");
    cache->cacheObject(Value("1"), "a");
    ASSERT_TRUE(cache->save());
  }
  const std::string kept = FKMemoryCache::cacheFilePathForName("kept");
  auto whole = platform::readFile(kept);
  ASSERT_TRUE(whole);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string wholeText(whole->begin(), whole->end());
  // The four cases are half of a valid archive, a few bytes that are not an archive, an empty
  // file, and a valid archive whose class is not the cache's.
  for (const Case& c : std::vector<Case>{{"truncated", wholeText.substr(0, wholeText.size() / 2)},
                                         {"damaged", std::string("PLKA\x01\x01garbage", 14)},
                                         {"empty", std::string()},
                                         {"another class", ""}}) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("cache ") + c.name;
    const std::string path = FKMemoryCache::cacheFilePathForName(name);
    // The bad files are written directly, so the Caches folder must exist first.
    platform::Paths::ensureFolder(platform::Paths::caches() + "/Caches");
    if (std::string(c.name) == "another class") {
      ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(platform::archivedObject("Other", {{"keys", Value(1)}}), path));
    } else {
      ASSERT_TRUE(platform::writeFileAtomically(path, c.bytes));
    }
    platform::LogCapture log;
    auto cache = FKMemoryCache::initWithName(name);
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->allKeys().empty());
    // The recovered cache is a new default one, so it has the default capacity, and `initWithName`
    // still gives it the requested name.
    EXPECT_EQ(cache->capacity(), 1001u);
    EXPECT_EQ(cache->name(), name);
    EXPECT_TRUE(log.contains("cannot be read")) << c.name;
    // It works and saves over the damaged file.
    cache->cacheObject(Value("x"), "k");
    // A working save over the bad file shows the recovered cache is fully usable.
    EXPECT_TRUE(cache->save());
  }
}

TEST_F(MemoryCacheTest, ANamedCacheSavesWhenTheApplicationResignsAndTheRegistryDropsUnheldCaches) {
  auto cache = FKMemoryCache::initWithName("resigning");
  cache->cacheObject(Value("1"), "a");
  const std::string path = FKMemoryCache::cacheFilePathForName("resigning");
  // Storing a value in memory mode writes nothing to disk.
  EXPECT_FALSE(platform::fileSystem().exists(path));
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillResignActiveNotification);
  // The main loop is run until idle before the check, so the observer's save has happened.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(platform::fileSystem().exists(path));
  EXPECT_FALSE(FKMemoryCache::init()->save());  // no name, nothing saved

  {
    // When the block ends, only the registry holds "passing".
    auto passing = FKMemoryCache::initWithName("passing");
    passing->cacheObject(Value("2"), "b");
  }
  auto names = FKMemoryCache::registeredNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "passing"), names.end());
  // Making any cache sweeps the registry; "passing" is dropped and destroyed, while "resigning"
  // stays because the test still holds it.
  auto another = FKMemoryCache::init();  // making a cache sweeps the registry
  names = FKMemoryCache::registeredNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), "passing"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "resigning"), names.end());
  // Saved when it went: the next one of that name reads it back.
  EXPECT_EQ(FKMemoryCache::initWithName("passing")->objectForKey("b"), Value("2"));
}

}  // namespace
