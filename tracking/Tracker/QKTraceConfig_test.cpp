// The trace configuration: the merge of fresh answers with the cached list
// and the version reset over real HTTP against the local service's
// "/rest/tgc", the parse into the cache, and the opening of the event
// dispatch (seen at the recording executor, which gets the buffered events
// once the dispatch is on).
#include "tracking/Tracker/QKTraceConfig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKMethods.h"
#include "tracking/Tracker/QKOnlineConf.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/wire_test_support.h"

namespace {

// Every request in this file goes to the trace configuration path; the merge test checks that the
// online configuration's own path stays unused.
constexpr const char* kTgc = localsvc::UsageService::kTraceConfPath;

// Fragments are allowed, so a bare JSON text such as "gc_304" parses to a text value; a parse
// failure gives a null value.
platform::Value json(const std::string& text) {
  return platform::JSONSerialization::JSONObjectWithString(text, platform::kJSONReadingFragmentsAllowed)
      .value_or(platform::Value());
}

// A failed serialisation gives "?", which matches no expected text, so the failure shows up in the
// comparison.
std::string text(const platform::Value& value) {
  return platform::JSONSerialization::stringWithJSONObject(value, platform::kJSONWritingFragmentsAllowed)
      .value_or("?");
}

// Saving an empty set through a fresh manager removes any stored entry, so the next launch
// pre-loads nothing and the request body is "{}".
void forgetCachedTraceConfiguration() { std::make_shared<QKOnlineTraceConfManager>()->saveOnlineConf({}); }

class QKTraceConfigTest : public qktest::ConfWireTest {
 protected:
  // A launch: a runtime pre-initialised with app version `version` (every
  // module pre-started, the cached configuration pre-loaded), one event
  // waiting in the exec proxy, nothing started.
  void launch(const std::string& version = "1.0") {
    runtime = newRuntime();
    runtime->mSoftConfig()->setMAppKey("key");
    runtime->mSoftConfig()->setMAppVersion(version);
    // Pre-initialising runs the version reset and the pre-load, so a cached list is parsed here.
    ASSERT_TRUE(runtime->preInit());
    // Event 19999 stays buffered in the proxy until the dispatch opens.
    runtime->mExecProxy()->commitEvent("Page_T", 19999, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  void fetch() {
    runtime->onlineTraceConfManager()->syncOnlineconf();
    // The wait lets the answer's merge and its arrival at the consumer finish before the test
    // checks.
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
  }
  // The queued event reached the executor (once the proxy's queue ran).
  bool dispatchOpen() const {
    qktest::drainDispatch(*runtime);
    // The dispatch counts as open only when the executor got exactly the one buffered event.
    return exec->eventIds() == std::vector<std::int32_t>{19999};
  }
  std::shared_ptr<QKTraceConfigCache> cache() const { return runtime->mVariables()->mTraceConfigCache(); }
};

TEST_F(QKTraceConfigTest, FreshAnswersMergeWithTheCachedList) {
  struct Row {
    const char* what;
    const char* cached;  // nullptr: no cached entry
    const char* answered;
    const char* merged;
    std::int64_t stamp;
  };
  // Each cached entry is stored with stamp 1 and each answer has stamp 2. An increment keeps fresh
  // items first, so [A,B] with A deleted and C added gives [C,B]. D with "del" "n" survives, while
  // 3, {"y":1}, "junk" and {"x":5} are dropped. An unmerged text keeps stamp 2, and only "clear"
  // and "disable" fall to 0.
  const Row rows[] = {
      {"an increment", R"([{"x":"A"},{"x":"B"}])", R"([{"x":"A","del":"y"},{"x":"C"}])", R"([{"x":"C"},{"x":"B"}])",
       2},
      {"items without a text x go", R"([{"x":"E"},"junk",{"x":5}])", R"([{"y":1},3,{"x":"D","del":"n"}])",
       R"([{"del":"n","x":"D"},{"x":"E"}])", 2},
      {"a fresh item replaces a cached one", R"([{"x":"A","ic":"n"}])", R"([{"x":"A"}])", R"([{"x":"A"}])", 2},
      {"unchanged without a cached entry", nullptr, R"("gc_304")", R"("gc_304")", 2},
      {"clear asks for a full answer next", R"([{"x":"A"}])", R"("clear")", R"("clear")", 0},
      {"disable asks for a full answer next", R"([{"x":"A"}])", R"("disable")", R"("disable")", 0},
      {"another text", R"([{"x":"A"}])", R"("later")", R"("later")", 2},
  };
  for (const Row& row : rows) {
    auto manager = std::make_shared<QKOnlineTraceConfManager>();
    manager->setMRuntime(runtime);
    // Each row starts from an empty stored configuration, so earlier rows leave nothing behind.
    manager->saveOnlineConf({});
    if (row.cached) manager->updateConfEntryToCache("B01N10", QKConfEntry{json(row.cached), 1});
    manager->saveAllConfigEntry();
    usage_->setEntry("B01N10", row.answered, 2, kTgc);
    manager->syncOnlineconf();
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    // The request carries the cached stamp, or an empty object when nothing is cached.
    EXPECT_EQ(usage_->confRequests(kTgc).back(), row.cached ? R"({"B01N10":{"t":1}})" : "{}") << row.what;
    const auto entry = manager->localConfCacheForKey("B01N10");
    ASSERT_TRUE(entry) << row.what;
    EXPECT_EQ(text(entry->mContent), row.merged) << row.what;
    EXPECT_EQ(entry->mT, row.stamp) << row.what;
  }
  EXPECT_TRUE(usage_->confRequests().empty()) << "nothing asked of the online configuration's path";
}

TEST_F(QKTraceConfigTest, ListsParseIntoOneCacheOfPagesAndControls) {
  QKTraceConfigBusiness business;
  business.setMRuntime(runtime);
  // The prefix is removed before hashing, so the page item's key must be the hash of "Home".
  const std::string home = QKTraceConfigCache::lookupKey("_o_p_Home");
  EXPECT_EQ(home, QKHashUtils::QKStrHash("Home"));
  // Of the three controls, only the one without "x" is skipped. The control "P2" is later replaced
  // in the cache by the page item "P2", and the two "dup" items leave the second. The item without
  // "x" and the plain text are skipped, which leaves seven keys.
  business.onArrived("B01N10", json(R"([
      {"x":")" + home + R"(","ish5":"y","em":"Start","kvs":{"k":"${v}"},
       "cts":[{"x":"c1","ic":"n","em":"Go"},{"y":"no key"},{"x":"P2","ic":"y"}]},
      {"x":"P1","ic":"y"},{"x":"P2","ic":"N"},{"x":"P3"},{"x":"P4","ic":"n"},
      {"x":"dup","em":"first"},{"x":"dup","em":"second"},
      {"ic":"n"},"not an item"])"));

  auto c = cache();
  std::vector<std::string> keys{"P1", "P2", "P3", "P4", "c1", "dup", home};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(c->allKeys(), keys);
  const auto page = c->getTraceConfig(home);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mTypePage, "page");
  EXPECT_TRUE(page->mIsH5);
  EXPECT_EQ(page->mEM, "Start");
  EXPECT_EQ(text(platform::Value(*page->mConfigKVS)), R"({"k":"${v}"})");
  // The two children are "c1" and the "P2" control, because the page keeps its children even after
  // the cache replaced one of them.
  ASSERT_EQ(page->mChildren.size(), 2u);
  EXPECT_EQ(page->mChildren[0]->mTypePage, "ctrl");
  EXPECT_FALSE(page->mChildren[0]->mIsCollect);
  EXPECT_EQ(page->mChildren[0]->mEM, "Go");

  struct Collect {
    const char* key;
    bool collected;
  };
  // Only "ic" exactly "n" turns collection off; "y" and "N" stay collected.
  for (const Collect& row : {Collect{"P1", true}, Collect{"P2", true}, Collect{"P3", true}, Collect{"P4", false}}) {
    EXPECT_EQ(c->getTraceConfig(row.key)->mIsCollect, row.collected) << row.key;
  }
  EXPECT_EQ(c->getTraceConfig("P2")->mTypePage, "page") << "the later page item replaced the control";
  EXPECT_EQ(c->getTraceConfig("dup")->mEM, "second");
  EXPECT_FALSE(c->getTraceConfig("x-none"));

  // Texts: "disable" keeps the entries, another text changes nothing,
  // "clear" empties the cache, a list clears the flag.
  business.onArrived("B01N10", platform::Value("disable"));
  EXPECT_TRUE(c->mIsDisableTraceConfig());
  // "disable" sets the flag but keeps all seven configs.
  EXPECT_EQ(c->allKeys().size(), 7u);
  business.onArrived("B01N10", platform::Value("something else"));
  EXPECT_TRUE(c->mIsDisableTraceConfig());
  business.onArrived("B01N10", json(R"([{"x":"P5"}])"));
  EXPECT_FALSE(c->mIsDisableTraceConfig());
  // The list clears the flag and adds P5, giving eight keys.
  EXPECT_EQ(c->allKeys().size(), 8u) << "a list removes nothing";
  business.onArrived("B01N10", platform::Value("disable"));
  business.onArrived("B01N10", platform::Value("clear"));
  // "clear" clears the flag even when "disable" set it just before.
  EXPECT_FALSE(c->mIsDisableTraceConfig());
  EXPECT_TRUE(c->allKeys().empty());
}

TEST_F(QKTraceConfigTest, TheDispatchOpensOnAListAFailureOrAnAbsentEntryOnceTheSessionExists) {
  struct Row {
    const char* what;
    std::vector<const char*> answers;  // one fetch each; nullptr: no entry; "fail": a failed fetch
    bool sessionFirst;
    bool open;
  };
  // The dispatch opens only after a list, a failed fetch or a missing entry, and only once the
  // session has started. Texts, including "gc_304" with nothing cached, leave it closed, and an
  // empty list after "clear" opens it.
  const Row rows[] = {
      {"a list", {R"([{"x":"A"}])"}, true, true},
      {"a list before the session", {R"([{"x":"A"}])"}, false, false},
      {"a failed fetch", {"fail"}, true, true},
      {"no entry in the answer", {nullptr}, true, true},
      {"disable", {R"("disable")"}, true, false},
      {"clear", {R"("clear")"}, true, false},
      {"unchanged without a cached entry", {R"("gc_304")"}, true, false},
      {"clear, then an empty list", {R"("clear")", "[]"}, true, true},
  };
  for (const Row& row : rows) {
    // With nothing cached, nothing is pre-loaded, so only the fetches in the row can open the
    // dispatch.
    forgetCachedTraceConfiguration();
    launch();
    if (row.sessionFirst) runtime->mSession()->start();
    for (const char* answer : row.answers) {
      service_.clearScripts();
      // The answer is reset before each fetch, so a nullptr answer leaves the service with no
      // entry.
      usage_->removeEntry("B01N10", kTgc);
      if (answer && std::string(answer) == "fail") {
        service_.script("POST", kTgc, {.status = 503, .body = R"({"success":"fail"})"});
      } else if (answer) {
        usage_->setEntry("B01N10", answer, 3, kTgc);
      }
      fetch();
    }
    EXPECT_EQ(dispatchOpen(), row.open) << row.what;
  }
  // The last row ran "clear" and then "[]", so this checks that an empty list adds nothing after
  // clearing.
  EXPECT_TRUE(cache()->allKeys().empty()) << "clear, then an empty list";

  // A list pre-loaded at the next launch parses before any fetch; the
  // dispatch waits for the session.
  usage_->setEntry("B01N10", R"([{"x":"A"}])", 4, kTgc);
  // The fetch under the last row's runtime stores the list with stamp 4 for the next launch.
  fetch();
  launch();
  EXPECT_TRUE(cache()->getTraceConfig("A"));
  // Pre-load parsed the list but the session has not started, so the event stays buffered.
  EXPECT_FALSE(dispatchOpen());
  runtime->mSession()->start();
  // The dispatch is opened again after the session starts, because the call made during pre-load,
  // before the session, did not open it.
  runtime->mMethods()->turnOnHashQueue();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_TRUE(dispatchOpen());
}

TEST_F(QKTraceConfigTest, AfterAnAppUpdateTheFirstStartAsksForTheFullConfiguration) {
  // The answer's stamp is 5 throughout, so the stamps in later requests show whether the cache was
  // kept.
  usage_->setEntry("B01N10", R"([{"x":"A"}])", 5, kTgc);
  launch("1.0");
  fetch();
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("appver"), "1.0");

  launch("1.0");
  EXPECT_TRUE(cache()->getTraceConfig("A")) << "pre-loaded";
  fetch();
  // At the same version the cached entry survives, so the request sends its stamp 5.
  EXPECT_EQ(usage_->confRequests(kTgc).back(), R"({"B01N10":{"t":5}})");

  launch("1.1");
  // At a new version, pre-start emptied the cached entry before pre-load, so nothing was parsed.
  EXPECT_FALSE(cache()->getTraceConfig("A")) << "the cached configuration is ignored";
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("appver"), "1.1");
  fetch();
  // Stamp 0 asks for the full configuration, which is stored again with stamp 5.
  EXPECT_EQ(usage_->confRequests(kTgc).back(), R"({"B01N10":{"t":0}})");
  EXPECT_TRUE(cache()->getTraceConfig("A")) << "the full answer";
  EXPECT_EQ(runtime->onlineTraceConfManager()->localConfCacheForKey("B01N10")->mT, 5);
}

}  // namespace
