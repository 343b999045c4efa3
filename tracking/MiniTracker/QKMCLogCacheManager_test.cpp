// The log cache: acceptance, keys, trimming, the uploader's calls (a double
// that records them), saving and what a restart finds, and the upload
// trigger's rhythm on virtual time.
#include "tracking/MiniTracker/QKMCLogCacheManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/random.h"
#include "platform/foundation/json.h"

#include "tracking/MiniTracker/QKMCLogAssemble.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCTimeAndCountShouldUpload.h"
#include "tracking/MiniTracker/test_support.h"

namespace {

using platform::Dict;
using platform::Value;

class QKMCLogCacheManagerTest : public qkmc_test::MiniTrackerFixture {
 protected:
  // On a parse failure ASSERT_TRUE returns from this helper only, marking the test failed; the
  // strategy is installed with cec off.
  static void useStrategy(const std::string& stms) {
    auto streams = platform::JSONSerialization::JSONObjectWithString(stms);
    ASSERT_TRUE(streams);
    QKMCGlobalVariables::getInstance().mEventStreamStrategy.set(
        QKMCEventStreamStrategy::initWithConf(*streams, false));
  }
  // Keys come in the dictionary's iteration order, which the key test expects to be text order.
  static std::vector<std::string> keys(const Dict& cache) {
    std::vector<std::string> out;
    for (const auto& [key, value] : cache) out.push_back(key);
    return out;
  }
  // An undecodable value gives an empty dictionary, so a later at() on a field does not find it.
  static Dict fieldsOf(const Value& cached) {
    return QKMCLogAssemble::trans2WhiteLogDict(cached.bytes()).value_or(Dict{});
  }
};

TEST_F(QKMCLogCacheManagerTest, AcceptsRecordsWithAnEventIdAsTheStrategySays) {
  // Page Login falls in "drop", Home in "s1" and "stm_d", and a page such as Away in no stream.
  const std::string strategy = R"([{"stm":"drop","rs":[{"p":["Login"]}]},{"stm":"s1","rs":[{"p":["Home"]}]},
                                   {"stm":"stm_d","rs":[{"p":["Home","Other"]}]}])";
  const struct {
    const char* name;
    bool withStrategy;
    Dict record;
    bool accepted;
  } cases[] = {
      {"empty record", false, {}, false},
      {"no EVENTID", false, {{"PAGE", "Home"}, {"ARG1", "x"}}, false},
      {"empty EVENTID", false, {{"EVENTID", ""}, {"PAGE", "Home"}}, false},
      {"no strategy yet", false, {{"EVENTID", "2001"}, {"PAGE", "Login"}}, true},
      {"a stream", true, {{"EVENTID", "2001"}, {"PAGE", "Home"}}, true},
      {"a drop stream", true, {{"EVENTID", "2001"}, {"PAGE", "Login"}}, false},
      {"no stream at all", true, {{"EVENTID", "2001"}, {"PAGE", "Away"}}, false},
      {"no EVENTID with a strategy", true, {{"PAGE", "Home"}}, false},
  };
  auto cache = QKMCLogCacheManager::getInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets or clears the global strategy itself, because the manager reads it on every
    // call.
    if (c.withStrategy) useStrategy(strategy);
    else QKMCGlobalVariables::getInstance().mEventStreamStrategy.set(nullptr);
    EXPECT_EQ(cache->shouldCacheEvent(c.record), c.accepted);
    const std::size_t before = cache->size();
    cache->addLog(c.record);
    // Size grows by one exactly for accepted records, so addLog applies the same filter as
    // shouldCacheEvent.
    EXPECT_EQ(cache->size(), before + (c.accepted ? 1 : 0));
  }
}

TEST_F(QKMCLogCacheManagerTest, KeysCarryPriorityAndTimeAndControlKeysAreNotStored) {
  auto cache = QKMCLogCacheManager::getInstance();
  {
    // Every draw in this scope returns 4,000,000,000, above the signed 32-bit range, so the key
    // shows that %u prints it unsigned; with the clock still at kStart, the keys differ only by
    // priority.
    platform::ScopedRandomScript random({4'000'000'000u});
    cache->addLog({{"EVENTID", "2001"}, {"PAGE", "Home"}});
    cache->addLog({{"EVENTID", "2001"}, {"PAGE", "First"}, {kQKMCLogPriorityKey, "5"}});
    cache->addLog({{"EVENTID", "2001"}, {"PAGE", "AB"}, {kQKMCAbtestKey, "1"}});
  }
  const Dict stored = cache->getLogsCache();
  const std::string seconds = std::to_string(static_cast<long long>(qkmc_test::kStart));
  // Home and AB both get the "_3_" key, so AB replaces Home and two keys remain.
  ASSERT_EQ(keys(stored), (std::vector<std::string>{"_3_" + seconds + "_4000000000", "_5_" + seconds + "_4000000000"}))
      << "two records of one priority, second and random number share a key";
  const Dict first = fieldsOf(stored.at("_5_" + seconds + "_4000000000"));
  EXPECT_EQ(first.at("PAGE"), Value("First"));
  EXPECT_EQ(first.at("ARGS"), Value("-")) << "the priority key is no extra pair";
  EXPECT_EQ(fieldsOf(stored.at("_3_" + seconds + "_4000000000")).at("ARGS"), Value("-"))
      << "the AB-test key is no extra pair";
  EXPECT_EQ(uploader_->abtests, 2) << "the AB-test result asks for no draw";
  EXPECT_EQ(uploader_->uploads, 0);
}

// Worked count: 2 + 997 + 3 + 3 = 1,005 stay; the 1,006th drops the six first keys in text order:
// the four "_3_" keys and the two "_4_" keys of kStart, which sort before the three "_4_" keys a
// second later.
TEST_F(QKMCLogCacheManagerTest, The1006thRecordTrimsTheLowestPriorityAndOldestFirst) {
  auto cache = QKMCLogCacheManager::getInstance();
  auto add = [&](const char* priority, int count) {
    for (int i = 0; i < count; ++i) cache->addLog({{"EVENTID", "2001"}, {kQKMCLogPriorityKey, priority}});
  };
  add("4", 2);  // the oldest of priority 4
  add("5", 997);
  // Moving the clock one second gives the following keys a larger seconds part.
  advance(1);
  add("4", 3);
  add("3", 3);
  EXPECT_EQ(cache->size(), 1005u);
  // At 1,005 no trimming has happened yet.
  EXPECT_TRUE(uploader_->removed.get().empty());
  add("3", 1);
  EXPECT_EQ(cache->size(), 1000u);

  const std::string t0 = std::to_string(static_cast<long long>(qkmc_test::kStart));
  const std::vector<std::string> removed = uploader_->removed.get();
  ASSERT_EQ(removed.size(), 6u);
  auto count = [&](const std::string& prefix) {
    return std::count_if(removed.begin(), removed.end(), [&](const std::string& k) { return k.starts_with(prefix); });
  };
  EXPECT_EQ(count("_3_"), 4);
  EXPECT_EQ(count("_4_" + t0 + "_"), 2) << "the older ones of priority 4";
  const Dict stored = cache->getLogsCache();
  for (const std::string& key : removed) EXPECT_FALSE(stored.contains(key)) << key;
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const auto& e) { return e.first.starts_with("_4_"); }), 3);
}

TEST_F(QKMCLogCacheManagerTest, RealTimeDebugAsksForAnUploadPerAcceptedRecord) {
  auto cache = QKMCLogCacheManager::getInstance();
  cache->addLog({{"EVENTID", "2001"}});
  EXPECT_EQ(uploader_->uploads, 0);
  QKMCGlobalVariables::getInstance().mIsRealTimeDebug = true;
  for (int i = 0; i < 3; ++i) cache->addLog({{"EVENTID", "2001"}});
  // A refused record asks for no upload even in real-time debug.
  cache->addLog({{"PAGE", "refused"}});
  EXPECT_EQ(uploader_->uploads, 3);
}

TEST_F(QKMCLogCacheManagerTest, ARestartFindsWhatTheLastSaveWrote) {
  auto cache = QKMCLogCacheManager::getInstance();
  ASSERT_EQ(hook_->attached.size(), 1u);
  EXPECT_EQ(hook_->attached[0], cache);
  cache->addLog({{"EVENTID", "1"}, {"PAGE", "A"}});
  hook_->attached[0]->switchBackGround();  // saves, then the emergency upload
  EXPECT_EQ(uploader_->emergencyUploads, 1);
  cache->addLog({{"EVENTID", "1"}, {"PAGE", "B"}});  // never saved

  auto pages = [](const Dict& stored) {
    std::vector<std::string> out;
    for (const auto& [key, value] : stored) out.push_back(fieldsOf(value).at("PAGE").text());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Dropping the slot stands for a new process: the fresh manager finds A, saved by
  // switchBackGround, and not B.
  QKMCLogCacheManager::clearProcessCache();
  cache = QKMCLogCacheManager::getInstance();
  EXPECT_EQ(pages(cache->getLogsCache()), std::vector<std::string>{"A"});

  // The uploader's success and the crash notice save the same way.
  const std::string sent = keys(cache->getLogsCache()).front();
  cache->addLog({{"EVENTID", "1"}, {"PAGE", "C"}});
  // Removing the sent key and then saving is what a successful upload does; the file now holds C.
  cache->removeLogs({sent});
  cache->saveCache2File();
  cache->addLog({{"EVENTID", "1"}, {"PAGE", "D"}});
  // D is never saved and an empty removal list does nothing, so the next manager finds only C.
  cache->removeLogs({});
  QKMCLogCacheManager::clearProcessCache();
  EXPECT_EQ(pages(QKMCLogCacheManager::getInstance()->getLogsCache()), std::vector<std::string>{"C"});
}

// The trigger fires 5 s after creation and then every 30 s, even with an empty cache: 4.9 s is
// short of the first, and 29.9 s after the third is short of a fourth.
TEST_F(QKMCLogCacheManagerTest, TheTriggerAsksForUploadsAt5And35And65Seconds) {
  auto cache = QKMCLogCacheManager::getInstance();  // its trigger starts now, with an empty cache
  ASSERT_EQ(cache->size(), 0u);
  advance(4.9);
  EXPECT_EQ(uploader_->uploads, 0);
  for (int step = 0; step < 3; ++step) {
    // The steps end at 5, 35 and 65 s after kStart.
    advance(step == 0 ? 0.1 : 30);
    EXPECT_EQ(uploader_->uploads, step + 1);
  }
  advance(29.9);
  EXPECT_EQ(uploader_->uploads, 3);
  EXPECT_EQ(uploader_->uploadTimes.get(),
            (std::vector<double>{qkmc_test::kStart + 5, qkmc_test::kStart + 35, qkmc_test::kStart + 65}));
  EXPECT_EQ(uploader_->onUploadQueue.get(), (std::vector<bool>{true, true, true}));
}

TEST_F(QKMCLogCacheManagerTest, ADroppedTriggerFiresNoMore) {
  auto trigger = QKMCTimeAndCountShouldUpload::initWithTimer();
  advance(5);
  EXPECT_EQ(uploader_->uploads, 1);
  // Releasing the trigger stops its timer, so the upload at 5 s stays the only one.
  trigger.reset();
  advance(60);
  EXPECT_EQ(uploader_->uploads, 1);
}

// The count trigger: 45 records or more ask for an upload unless one runs.
TEST_F(QKMCLogCacheManagerTest, CountTriggerWantsAnUploadFromFortyFiveRecords) {
  // A separate trigger is queried directly; its answer compares the cache's record count with the
  // threshold of 45.
  auto cache = QKMCLogCacheManager::getInstance();
  auto trigger = QKMCTimeAndCountShouldUpload::initWithTimer();
  // Dev mode lets the trigger's decision lines print for the capture to check.
  QKMCLogger::setDev(true);
  platform::LogCapture log;
  for (int i = 0; i < 44; ++i) cache->addLog({{"EVENTID", "2001"}, {"PAGE", "P" + std::to_string(i)}});
  // 44 records are one short of the threshold.
  EXPECT_FALSE(trigger->shouldUpload());
  cache->addLog({{"EVENTID", "2001"}, {"PAGE", "P44"}});
  EXPECT_TRUE(trigger->shouldUpload());
  EXPECT_TRUE(log.contains("Upload occured by log number(45) threshold(45)"));

  // A busy uploader refuses a new upload even above the threshold.
  uploader_->busy = true;
  EXPECT_FALSE(trigger->shouldUpload());
  EXPECT_TRUE(log.contains("isUploading!!,so can not trigger another upload"));
  // With no uploader nothing can be running, so the count alone decides.
  QKMCUploaderProtocol::setShared(nullptr);  // no uploader: nothing runs
  EXPECT_TRUE(trigger->shouldUpload());
  QKMCLogger::setDev(false);
  EXPECT_EQ(uploader_->uploads, 0) << "the trigger only answers";
}

}  // namespace
