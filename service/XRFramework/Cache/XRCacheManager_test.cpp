/*
 * Exercises XRCacheManager against a local HTTP service under a temporary root. Each test takes a
 * cache named after itself, because registered caches live until the process ends and would
 * otherwise share files between tests. Helpers spin the main loop until work the cache finishes on
 * its queues shows up, such as a write appearing in the meta list, and they collect every
 * completion into a list of deliveries that is compared as a whole. A second fixture adds a
 * virtual clock so entries can be aged past a day, and two subclasses check how the registry
 * treats a name already taken by another class.
 */
#include "service/XRFramework/Cache/XRCacheManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"
#include "testing/local_service.h"

namespace {

namespace fs = std::filesystem;

// Two distinct byte values that the image cache keeps as they are; /a.png serves the first and
// /b.png the second, so a delivery shows which download answered.
const platform::Bytes kPNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
const platform::Bytes kOtherPNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 9, 9};

// One call of a completion; equality compares all three parts, so an expected list also pins the
// count, the order and the from-cache flag of the deliveries.
struct Delivery {
  platform::Value data;
  bool fromCache = false;
  platform::Value userInfo;
  friend bool operator==(const Delivery&, const Delivery&) = default;
};

class XRCacheManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Main-queue completions and download answers run only while the test spins this loop, which
    // is what eventually and runUntilIdle do.
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    auto body = [](const platform::Bytes& b) { return std::string(b.begin(), b.end()); };
    service_.route("GET", "/a.png", [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(body(kPNG), "image/png");
    });
    service_.route("GET", "/b.png", [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(body(kOtherPNG), "image/png");
    });
    ASSERT_TRUE(service_.start());
  }
  void TearDown() override {
    // A request still held by a stall is answered before the loop drains, so no download stays
    // pending into the next test.
    service_.releaseStalls();
    platform::MainLoop::shared().runUntilIdle();
  }

  // A cache of its own for each test.
  std::shared_ptr<XRCacheManager> cache(const std::string& suffix = "") {
    // A name taken from the running test keeps each test's keys and files apart; the suffix lets
    // one test have several caches.
    return XRCacheManager::cacheWithName(
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix);
  }
  static bool eventually(const std::function<bool()>& pred) { return platform::MainLoop::shared().runUntil(pred); }
  // Stores a value and waits until its write is recorded in the meta list.
  static void store(XRCacheManager& c, const platform::Value& value, const std::string& key,
                    const platform::Value& meta = {}) {
    c.cacheData(value, meta, key);
    // Writes run on a concurrent write queue and record file_size only when finished, so a read
    // straight after cacheData could miss the value without this wait.
    ASSERT_TRUE(eventually([&] { return !c.metaDataWithName("file_size", key).isNull(); }));
  }
  static XRCacheManager::Completion record(std::vector<Delivery>& into) {
    return [&into](const platform::Value& d, bool fromCache, const platform::Value& info) {
      into.push_back({d, fromCache, info});
    };
  }
  std::string url(const std::string& path) const { return service_.baseURL() + path; }

  // The cache folders the tests inspect are found under this root, next to user-defaults plist
  // files.
  platform::TemporaryRoot root_;
  localsvc::LocalService service_;
};

TEST_F(XRCacheManagerTest, ValuesAreArchivedFilesAndReadsCountHits) {
  auto c = cache();
  const platform::Value value{{"name", "x"}, {"size", 3}};
  store(*c, value, "k", platform::Value{{"tag", "mine"}});
  EXPECT_TRUE(fs::exists(c->filePathForCacheKey("k")));
  EXPECT_EQ(fs::path(c->filePathForCacheKey("k")).parent_path(), fs::path(c->cacheStorageFolder()));
  EXPECT_EQ(c->metaDataWithName("tag", "k"), platform::Value("mine"));
  // file_size is the byte size of the archived file on disk, not of the value itself.
  EXPECT_EQ(c->metaDataWithName("file_size", "k").intValue(),
            static_cast<std::int64_t>(fs::file_size(c->filePathForCacheKey("k"))));
  EXPECT_TRUE(c->metaDataWithName("last_updated", "k").isDate());
  EXPECT_TRUE(c->cacheExistsForKey("k"));

  EXPECT_EQ(c->dataForKey("k"), value);
  EXPECT_EQ(c->dataForKey("k"), value);
  // Each of the two reads above adds one, but the count is raised on the serial queue, so it is
  // waited for.
  ASSERT_TRUE(eventually([&] { return c->metaDataWithName("hit_count", "k").intValue() == 2; }));

  platform::Value asyncRead;
  bool onMain = false;
  c->dataForKey("k", [&](const platform::Value& v, bool fromCache, const platform::Value&) {
    asyncRead = v;
    // The asynchronous form must answer on the main queue with fromCache true; both conditions are
    // folded into one flag.
    onMain = platform::isMainThread() && fromCache;
  });
  ASSERT_TRUE(eventually([&] { return !asyncRead.isNull(); }));
  EXPECT_EQ(asyncRead, value);
  EXPECT_TRUE(onMain);

  c->removeCacheForKey("k");
  EXPECT_FALSE(c->cacheExistsForKey("k"));
  EXPECT_FALSE(fs::exists(c->filePathForCacheKey("k")));
  EXPECT_TRUE(c->dataForKey("k").isNull());
}

// File names are digests of the keys: no key reaches outside the cache's
// folder or onto another file of the cache.
TEST_F(XRCacheManagerTest, KeysNeverLeaveTheCacheFolder) {
  auto c = cache();
  // Parent paths, absolute paths, a nested path, the meta list's own name, the empty string, a
  // 300-character key and non-ASCII text; each key gets the number of its position, 1 to 8.
  const std::string keys[] = {"../x", "../../../../tmp/evil", "/etc/passwd", "a/b", "metas", "", std::string(300, 'k'),
                              "名字"};
  int n = 0;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(fs::path(c->filePathForCacheKey(key)).parent_path(), fs::path(c->cacheStorageFolder()));
    store(*c, platform::Value(++n), key);
  }
  c->saveCachedItemsMeta();
  n = 0;
  // Each key reads back its own number, so no two keys share a file and the key "metas" has not
  // overwritten the meta list.
  for (const std::string& key : keys) EXPECT_EQ(c->dataForKey(key), platform::Value(++n)) << key;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    // User-defaults plist files also sit under the root and are not cache files.
    if (!entry.is_regular_file() || entry.path().filename() == "plimbo.plist" ||
        entry.path().extension() == ".plist")
      continue;
    EXPECT_EQ(entry.path().parent_path(), fs::path(c->cacheStorageFolder())) << entry.path();
    ++files;
  }
  // 8 value files plus the meta list saved above make 9.
  EXPECT_EQ(files, std::size(keys) + 1);  // and the meta list
  EXPECT_EQ(c->cachedItemsMeta().size(), std::size(keys));
}

TEST_F(XRCacheManagerTest, ReadOfAMissingFileDropsTheMetaItem) {
  auto c = cache();
  store(*c, platform::Value("v"), "k");
  fs::remove(c->filePathForCacheKey("k"));
  // cacheExistsForKey looks only at the meta list, so the item outlives the deleted file until a
  // read finds nothing.
  EXPECT_TRUE(c->cacheExistsForKey("k"));
  EXPECT_TRUE(c->dataForKey("k").isNull());
  // The item is dropped on the serial queue after the read returns, hence the wait.
  EXPECT_TRUE(eventually([&] { return !c->cacheExistsForKey("k"); }));
}

// Counting from creation, the 201st update saves the list; a cache of that
// folder reads it back in order.
TEST_F(XRCacheManagerTest, MetaListIsSavedEvery201stUpdateAndReadAtSetUp) {
  auto c = cache();
  const fs::path metas = fs::path(c->cacheStorageFolder()) / "metas";
  // i % 3 spreads 200 updates over k0, k1 and k2; the last update of k2 is i = 197, because 198
  // and 199 go to k0 and k1.
  for (int i = 0; i < 200; ++i) c->updateMeta(platform::Value{{"i", i}}, "k" + std::to_string(i % 3));
  EXPECT_EQ(c->updateMetaCount(), 200);  // not reset: no save queued

  // The 201st update, on a fourth key, queues the save and resets the count to zero.
  c->updateMeta(platform::Value{{"last", true}}, "k3");
  EXPECT_EQ(c->updateMetaCount(), 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(metas); }));

  // A new cache on a copy of the folder reads the saved list at set-up, and the order k0, k1, k2,
  // k3 is kept.
  fs::copy(c->cacheStorageFolder(), fs::path(c->cacheStorageFolder()).string() + "Copy");
  auto copy = cache("Copy");
  ASSERT_EQ(copy->cachedItemsMeta(), c->cachedItemsMeta());
  EXPECT_EQ(copy->cachedItemsMeta()[0]["key"], platform::Value("k0"));
  EXPECT_EQ(copy->metaDataWithName("i", "k2"), platform::Value(197));
}

TEST_F(XRCacheManagerTest, MemoryCacheAnswersUntilResignActiveOrAMemoryWarning) {
  auto c = cache();
  c->setUseMemorySecondaryCache(true);
  for (const char* notification :
       {platform::kApplicationWillResignActiveNotification, platform::kApplicationDidReceiveMemoryWarningNotification}) {
    SCOPED_TRACE(notification);
    const std::string key = notification;
    store(*c, platform::Value("v"), key);
    // With the file gone, only the memory cache can still answer the read below.
    fs::remove(c->filePathForCacheKey(key));
    EXPECT_EQ(c->dataForKey(key), platform::Value("v"));  // from memory
    platform::NotificationCenter::defaultCenter().post(notification);
    // Either notification empties the memory cache; because the file is gone, the read turns null
    // once the observer has run.
    ASSERT_TRUE(eventually([&] { return c->dataForKey(key).isNull(); }));
  }
  EXPECT_TRUE(fs::exists(fs::path(c->cacheStorageFolder()) / "metas"));  // saved on resign active
}

TEST_F(XRCacheManagerTest, AnotherLayoutVersionWipesEveryCache) {
  auto c = cache();
  store(*c, platform::Value("v"), "k");
  auto& defaults = platform::UserDefaults::standard();

  // The stored version matches, so nothing is wiped.
  defaults.setString(XRCacheManager::kVersionKey, "4.2");
  XRCacheManager::clearCachesOfAnotherVersion();
  EXPECT_TRUE(fs::exists(c->filePathForCacheKey("k")));

  defaults.setString(XRCacheManager::kVersionKey, "4.1");
  // A different stored version deletes the whole container and stores "4.2" again.
  XRCacheManager::clearCachesOfAnotherVersion();
  EXPECT_FALSE(fs::exists(XRCacheManager::cachesContainerPath()));
  EXPECT_EQ(defaults.stringForKey(XRCacheManager::kVersionKey), "4.2");

  // A cache whose folder went writes it again.
  store(*c, platform::Value("w"), "k2");
  EXPECT_EQ(c->dataForKey("k2"), platform::Value("w"));
  // clearCache removes the cache's folder itself, not only the files in it.
  c->clearCache();
  EXPECT_FALSE(fs::exists(c->cacheStorageFolder()));
}

TEST_F(XRCacheManagerTest, ReadThenRefreshWithAnUpdateBlock) {
  const platform::Value old("old"), fresh("fresh"), fallback("default"), info{{"from", "update"}};
  struct Case {
    const char* name;
    bool cached;
    bool force;
    platform::Value defaultData;
    bool refreshBringsData;
    std::vector<Delivery> expected;
    platform::Value storedAfter;
  };
  // Fields in order: name, cached, force, default, refresh brings data, expected deliveries,
  // stored value afterwards. With nothing cached and no default, the fresh value is the only
  // delivery. With nothing cached, a default and an empty refresh, the default comes twice, the
  // second time with the update's user info and still marked from cache. A forced refresh that
  // brings nothing leaves only the cached delivery and keeps old.
  const Case cases[] = {
      {"nothing cached", false, false, {}, true, {{fresh, false, info}}, fresh},
      {"cached, no force", true, false, fallback, true, {{old, true, {}}}, old},
      {"cached, force", true, true, {}, true, {{old, true, {}}, {fresh, false, info}}, fresh},
      {"nothing cached, refresh empty", false, false, fallback, false, {{fallback, true, {}}, {fallback, true, info}},
       {}},
      {"cached, force, refresh empty", true, true, fallback, false, {{old, true, {}}}, old},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = cache(std::to_string(++n));
    if (c.cached) store(*target, old, "k");
    int updates = 0;
    std::vector<Delivery> got;
    target->getCachedDataForKey(
        "k",
        [&](XRCacheManager::UpdateFinished finished) {
          ++updates;
          std::move(finished)(c.refreshBringsData ? fresh : platform::Value(), info);
        },
        c.force, c.defaultData, record(got));
    // Deliveries are compared right after the call returns, since this update block finishes
    // before returning and the read here is synchronous.
    EXPECT_EQ(got, c.expected);
    // The update block runs unless a value was cached and no refresh was forced.
    EXPECT_EQ(updates, c.cached && !c.force ? 0 : 1);
    // A fresh value is stored through the write queue, so the check waits for it.
    if (!c.storedAfter.isNull())
      ASSERT_TRUE(eventually([&] { return target->dataForKey("k") == c.storedAfter; }));
    else
      EXPECT_TRUE(target->dataForKey("k").isNull());
  }
}

// The image cache keeps image data only: anything else refreshes nothing and
// never replaces what is stored.
TEST_F(XRCacheManagerTest, ImageCacheStoresImageDataOnly) {
  auto images = XRCacheManager::sharedImageCacheManager();
  EXPECT_EQ(images->castCacheDataClass(), XRCacheManager::DataClass::Image);
  EXPECT_EQ(images, XRCacheManager::cacheWithName("shared_images"));
  // Text is not image data, so converting it gives null.
  EXPECT_EQ(images->convertDataToCacheDataClass(platform::Value("text")), platform::Value());

  store(*images, platform::Value(kPNG), "pic");
  std::vector<Delivery> got;
  images->getCachedDataForKey(
      "pic",
      [](XRCacheManager::UpdateFinished finished) {
        // Bytes that are not image data: the forced refresh converts them to nothing.
        std::move(finished)(platform::Value(platform::Bytes{'<', 'h', 't', 'm', 'l', '>'}), platform::Value());
      },
      true, record(got));
  // Only the cached delivery arrives: a refresh that converts to nothing delivers nothing more
  // when a value was cached, and the stored bytes stay.
  EXPECT_EQ(got, (std::vector<Delivery>{{platform::Value(kPNG), true, {}}}));
  EXPECT_EQ(images->dataForKey("pic"), platform::Value(kPNG));
  // The shared image cache outlives this test, so its key is removed.
  images->removeCacheForKey("pic");
}

TEST_F(XRCacheManagerTest, CallersOfOneKeyAndUrlShareOneDownload) {
  auto c = cache();
  // The first request for /a.png is held until stalls are released, so the second caller arrives
  // while the download is still running.
  service_.script("GET", "/a.png", {.body = std::string(kPNG.begin(), kPNG.end()), .contentType = "image/png",
                                    .fault = localsvc::Fault::Stall, .times = 1});
  std::vector<Delivery> first, second;
  c->getCachedDataForKey("pic", url("/a.png"), record(first));
  // Same key and URL, forced: this caller joins the running download's waiting list instead of
  // starting another request.
  c->getCachedDataForKey("pic", url("/a.png"), true, record(second));
  ASSERT_TRUE(service_.waitForRequests(1));
  service_.releaseStalls();
  ASSERT_TRUE(eventually([&] { return first.size() == 1 && second.size() == 1; }));
  // Each caller gets one fresh delivery and no cached one, since nothing was cached and no default
  // was given.
  for (const auto* got : {&first, &second}) EXPECT_EQ(*got, (std::vector<Delivery>{{platform::Value(kPNG), false, {}}}));
  EXPECT_EQ(service_.requestCount(), 1u);
  ASSERT_TRUE(eventually([&] { return c->dataForKey("pic") == platform::Value(kPNG); }));

  // Cached now: no force, no download.
  std::vector<Delivery> third;
  c->getCachedDataForKey("pic", url("/a.png"), record(third));
  EXPECT_EQ(third, (std::vector<Delivery>{{platform::Value(kPNG), true, {}}}));
  EXPECT_EQ(service_.requestCount(), 1u);
}

TEST_F(XRCacheManagerTest, DownloadOfAnotherUrlReplacesTheRunningOne) {
  auto c = cache();
  // Only the first /a.png request stalls; /b.png answers at once.
  service_.script("GET", "/a.png", {.fault = localsvc::Fault::Stall, .times = 1});
  std::vector<Delivery> first, second;
  c->getCachedDataForKey("pic", url("/a.png"), record(first));
  ASSERT_TRUE(service_.waitForRequests(1));
  // Another URL for the same key cancels the stalled download, and both callers now wait on
  // /b.png.
  c->getCachedDataForKey("pic", url("/b.png"), record(second));
  ASSERT_TRUE(eventually([&] { return first.size() == 1 && second.size() == 1; }));
  for (const auto* got : {&first, &second})
    EXPECT_EQ(*got, (std::vector<Delivery>{{platform::Value(kOtherPNG), false, {}}}));
  service_.releaseStalls();
  // Releasing the stall lets the cancelled request end; the loop is drained to show that it
  // delivers nothing.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(first.size(), 1u);  // the cancelled download answers no one
}

TEST_F(XRCacheManagerTest, FailedDownloadDeliversTheDefaultTwice) {
  auto c = cache();
  std::vector<Delivery> got;
  const platform::Value fallback("default");
  // /missing.png has no route, so the download fails: the default is delivered once because
  // nothing was cached, and once more when the refresh brings nothing.
  c->getCachedDataForKey("pic", url("/missing.png"), false, fallback, record(got));
  ASSERT_TRUE(eventually([&] { return got.size() == 2; }));
  EXPECT_EQ(got, (std::vector<Delivery>{{fallback, true, {}}, {fallback, true, {}}}));

  // No URL: the default once, nothing asked.
  std::vector<Delivery> noUrl;
  // An empty URL with an asynchronous read: the default comes once, on the main queue, and no
  // request is made.
  c->getCachedDataForKey("pic", std::string(), false, fallback, true, record(noUrl));
  ASSERT_TRUE(eventually([&] { return noUrl.size() == 1; }));
  // The one request counted is the failed /missing.png download.
  EXPECT_EQ(service_.requestCount(), 1u);
}

TEST_F(XRCacheManagerTest, EachClientClassHasItsCache) {
  auto client = XRAPIClient::create<XRAPIClient>();
  // The cache is named after the client's class, so two clients of one class share one cache.
  auto c = cacheManager(*client);
  EXPECT_EQ(c->cacheName(), "XRAPIClient");
  EXPECT_EQ(cacheManager(*XRAPIClient::create<XRAPIClient>()), c);
  EXPECT_EQ(XRCacheManager::sharedCacheManager()->cacheName(), "shared");
  EXPECT_EQ(fs::path(c->cacheStorageFolder()).parent_path(), fs::path(XRCacheManager::cachesContainerPath()));
}

// A cache whose entries expire a day after their last write, and whose
// tidying drops items that no write ever finished (meta only).
class DayCache : public XRCacheManager {
 public:
  explicit DayCache(std::string name) : XRCacheManager(std::move(name)) {}
  void clearExpiredCaches() override {
    const double now = platform::Clock::now();
    // A key has expired when its last_updated date lies more than 86400 seconds, one day, before
    // now; items without that date never match.
    expired = removeCachesMatching([now](const std::string&, const platform::Value& meta) {
      const platform::Value* updated = meta.find("last_updated");
      return updated && updated->isDate() && now - updated->date().seconds > 86400;
    });
  }
  void tidyCacheContents() override {
    // Matches items that updateMeta made but that no finished write ever stamped with
    // last_updated.
    tidied = removeCachesMatching(
        [](const std::string&, const platform::Value& meta) { return !meta.find("last_updated"); });
  }
  std::vector<std::string> expired, tidied;
};

class OtherCache : public XRCacheManager {
 public:
  explicit OtherCache(std::string name) : XRCacheManager(std::move(name)) {}
};

class XRCacheManagerHooksTest : public XRCacheManagerTest {
 protected:
  void SetUp() override {
    XRCacheManagerTest::SetUp();
    // Virtual time lets the tests age entries by whole days without waiting.
    platform::Clock::useVirtualTime(1'700'000'000);
  }
  void TearDown() override {
    // Queued disk and meta work finishes before real time is restored, so none of it runs under
    // the other clock.
    platform::waitUntilWorkersIdle();
    platform::Clock::useRealTime();
    XRCacheManagerTest::TearDown();
  }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  // Every key with an item, in the list's order.
  static std::vector<std::string> keys(const XRCacheManager& c) {
    std::vector<std::string> out;
    for (const auto& item : c.cachedItemsMeta()) out.push_back(item["key"].text());
    return out;
  }
};

// The hooks do nothing in the framework's own cache: nothing expires there.
TEST_F(XRCacheManagerHooksTest, HooksOfThePlainCacheKeepEverything) {
  auto c = cache();
  store(*c, platform::Value("v"), "old");
  // After thirty days the plain cache's hooks still remove nothing, neither the value nor the
  // meta-only item.
  platform::MainLoop::shared().advanceTime(30 * 86400);
  c->updateMeta(platform::Value{{"tag", "x"}}, "meta-only");
  c->clearExpiredCaches();
  c->tidyCacheContents();
  EXPECT_EQ(keys(*c), (std::vector<std::string>{"old", "meta-only"}));
  EXPECT_EQ(c->dataForKey("old"), platform::Value("v"));
}

// A subclass's hooks remove the files, the memory entries and the items of
// what they judge stale; the rest stays, and the saved list agrees.
TEST_F(XRCacheManagerHooksTest, SubclassHooksRemoveStaleEntriesWhole) {
  auto day = XRCacheManager::cacheWithName<DayCache>(name());
  ASSERT_TRUE(day);
  EXPECT_EQ(XRCacheManager::cacheWithName<DayCache>(name()), day);
  // The untyped lookup returns the same object, because the registry is keyed by name alone.
  EXPECT_EQ(XRCacheManager::cacheWithName(name()), day);
  EXPECT_FALSE(XRCacheManager::cacheWithName<OtherCache>(name()));  // the name is taken by another class

  // The memory cache is on so that the removal is seen to reach memory entries as well.
  day->setUseMemorySecondaryCache(true);
  store(*day, platform::Value("a"), "old");
  // Two days pass between the writes: at the check old is 172800 seconds old, new is 0 seconds
  // old, and meta-only has no last_updated.
  platform::MainLoop::shared().advanceTime(2 * 86400);
  store(*day, platform::Value("b"), "new");
  day->updateMeta(platform::Value{{"tag", "x"}}, "meta-only");

  day->clearExpiredCaches();
  EXPECT_EQ(day->expired, std::vector<std::string>{"old"});
  EXPECT_EQ(keys(*day), (std::vector<std::string>{"new", "meta-only"}));
  EXPECT_FALSE(fs::exists(day->filePathForCacheKey("old")));
  EXPECT_TRUE(day->dataForKey("old").isNull());  // not even from the memory cache
  EXPECT_EQ(day->dataForKey("new"), platform::Value("b"));

  // Tidying then removes the meta-only item, leaving only new.
  day->tidyCacheContents();
  EXPECT_EQ(day->tidied, std::vector<std::string>{"meta-only"});
  day->saveCachedItemsMeta();
  // The saved list is read straight from the file to show that it agrees with the removals.
  auto saved = platform::KeyedUnarchiver::unarchiveObjectWithFile(
      platform::Paths::join(day->cacheStorageFolder(), "metas"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->list().size(), 1u);
  EXPECT_EQ(saved->list()[0]["key"], platform::Value("new"));
}

// A file that cannot be removed keeps its item, so that the next call
// removes it.
TEST_F(XRCacheManagerHooksTest, AFileThatStaysKeepsItsItem) {
  auto day = XRCacheManager::cacheWithName<DayCache>(name());
  store(*day, platform::Value("a"), "k1");
  store(*day, platform::Value("b"), "k2");
  platform::MainLoop::shared().advanceTime(2 * 86400);
  platform::LogCapture log;
  {
    platform::FaultInjectingFileSystem faults;
    // Removing k1's file fails once with no permission, matched by its file name; removing k2's
    // file succeeds.
    faults.inject(platform::FileOperation::Remove, platform::FileFault::NoPermission, 1,
                  fs::path(day->filePathForCacheKey("k1")).filename().string());
    platform::ScopedFileSystem use(faults);
    day->clearExpiredCaches();
  }
  EXPECT_EQ(day->expired, std::vector<std::string>{"k2"});
  // k1 keeps its item because its file stayed; k2's item went with its file.
  EXPECT_EQ(keys(*day), std::vector<std::string>{"k1"});
  EXPECT_TRUE(log.contains("cannot remove a value of"));
  // The fault was injected for one removal only, so this second pass removes k1.
  day->clearExpiredCaches();
  EXPECT_EQ(day->expired, std::vector<std::string>{"k1"});
  EXPECT_TRUE(keys(*day).empty());
  EXPECT_FALSE(fs::exists(day->filePathForCacheKey("k1")));
}

}  // namespace
