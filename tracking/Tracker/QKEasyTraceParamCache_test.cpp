// Page and global parameters, the TPK items of "B01N16" (parsed as they
// arrive, and over real HTTP for the cached entry of an absent list), and
// the page trail with its lookup by class name.
#include "tracking/Tracker/QKEasyTraceParamCache.h"

#include <gtest/gtest.h>

#include "platform/core/optional_components.h"
#include "platform/foundation/json.h"
#include "tracking/Tracker/QKOnlineConf.h"
#include "tracking/Tracker/QKTraceStack.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/wire_test_support.h"

namespace {

// Text that cannot be parsed gives a default Value instead of failing the test.
platform::Value json(const std::string& text) {
  return platform::JSONSerialization::JSONObjectWithString(text).value_or(platform::Value());
}

// Maps an absent dictionary to "none" and one that cannot be serialised to "?", so each check
// compares a single string.
std::string text(const std::optional<platform::Dict>& dict) {
  if (!dict) return "none";
  return platform::JSONSerialization::stringWithJSONObject(platform::Value(*dict)).value_or("?");
}

TEST(QKEasyTraceParamCacheTest, PageNamesNormaliseToOneKey) {
  struct Row {
    std::optional<std::string> name;
    std::optional<std::string> key;
  };
  // The rows cover each branch: a suffix cut, a "Page_" strip, both, a name that starts with a
  // suffix and so is kept, an empty name that stays empty, and an absent name that stays absent.
  const Row rows[] = {
      {"SearchViewController", "Search"}, {"Page_HomeController", "Home"}, {"Page_Home", "Home"},
      {"HomeController", "Home"},         {"ControllerA", "ControllerA"},  {"Page_Controller", ""},
      {"ViewController", "View"},         {"", ""},
      {std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(QKEasyTraceParamCache::normalisedPageKey(row.name), row.key) << row.name.value_or("(none)");
  }
}

TEST(QKEasyTraceParamCacheTest, PageParametersMergeUnderTheKeyAndGoAtTheLeave) {
  auto& cache = QKEasyTraceParamCache::sharedInstance();
  // All three spellings fold to "Home". The null "a" keeps the stored 1, and the empty dictionary
  // and the nameless update change nothing.
  cache.updatePagePDictCache("Page_HomeController", platform::Dict{{"a", 1}});
  cache.updatePagePDictCache("Page_Home", platform::Dict{{"b", 2}, {"a", platform::Value()}});
  cache.updatePagePDictCache("Home", platform::Dict{});
  cache.updatePagePDictCache(std::nullopt, platform::Dict{{"c", 3}});
  // Read back under a fourth spelling of the same page.
  EXPECT_EQ(text(cache.getPageParamDict("HomeController")), R"({"a":1,"b":2})");
  EXPECT_EQ(cache.getPageParamValue("Home", "b"), "2");
  EXPECT_EQ(cache.getPageParamValue("Home", std::nullopt), std::nullopt);
  EXPECT_EQ(cache.getPageParamValue("Home", "z"), std::nullopt);
  // Clearing under yet another spelling removes the shared entry.
  cache.clearPagePDictCache("Page_HomeController");
  EXPECT_EQ(text(cache.getPageParamDict("Home")), "none");
  // With no name, the call only returns.
  cache.clearPagePDictCache(std::nullopt);
}

TEST(QKEasyTraceParamCacheTest, GlobalParametersAreSetMergedReadAndCleared) {
  auto& cache = QKEasyTraceParamCache::sharedInstance();
  // The singleton outlives each test, so the globals are cleared first to start from an empty map.
  cache.clearGlobalParamCache();
  // The arguments are value first, then key. The null value and the missing key are both dropped,
  // so "gone" is never stored.
  cache.updateGlobalParamCacheByKV("t1", "ttid");
  cache.updateGlobalParamCacheByKV(platform::Value(), "gone");
  cache.updateGlobalParamCacheByKV("v", std::nullopt);
  // The merge overwrites "ttid", turning "t1" into "t2".
  cache.updateGlobalParamCache(platform::Dict{{"n", 7}, {"ttid", "t2"}});
  EXPECT_EQ(text(cache.getGlobalParamCache()), R"({"n":7,"ttid":"t2"})");
  EXPECT_EQ(cache.getGlobalParamValue("n"), "7");
  EXPECT_EQ(cache.getGlobalParamValue("gone"), std::nullopt);
  cache.clearGlobalParamCacheByKey("n");
  EXPECT_EQ(text(cache.getGlobalParamCache()), R"({"ttid":"t2"})");
  cache.clearGlobalParamCache();
  EXPECT_TRUE(cache.getGlobalParamCache().empty());
}

class QKTPKBusinessTest : public qktest::ConfWireTest {};

TEST_F(QKTPKBusinessTest, ItemsOfANonEmptyListReplaceTheOldOnesAndAnAbsentListEmptiesTheCachedEntry) {
  auto manager = std::make_shared<QKOnlineConfManager>();
  manager->setMRuntime(runtime);
  auto tpk = std::make_shared<QKTPKBusiness>();
  manager->addConfBusiness(tpk);
  // Of the five elements, only the first two have a text "kn", which gives the two items checked
  // below.
  usage_->setEntry("B01N16", R"([{"kn":"ttid"},{"kn":"k2","ty":"near","v":"${url.a}"},{"ty":"far"},{"kn":3},7])", 4);
  manager->preStart();
  manager->start();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());

  const auto items = QKTPKItem::itemsOf(runtime->mVariables()->getTPKCache());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->mKeyName, "ttid");
  EXPECT_EQ(items[0]->mTypeName, "far");
  EXPECT_EQ(items[0]->mValue, "${ttid}");
  EXPECT_EQ(items[1]->mKeyName, "k2");
  EXPECT_EQ(items[1]->mTypeName, "near");
  EXPECT_EQ(items[1]->mValue, "${url.a}");

  // Each of these gives no item (no "kn", an empty list, not a list), so the earlier two items
  // remain.
  for (const char* kept : {R"([{"v":"x"}])", "[]", R"({"kn":"a"})"}) {
    tpk->onArrived("B01N16", json(kept));
    EXPECT_EQ(QKTPKItem::itemsOf(runtime->mVariables()->getTPKCache()).size(), 2u) << kept;
  }

  // No list in the answer: the cached entry is emptied (the cache rewrite
  // has already dropped it, so this finds nothing); the items stay.
  usage_->removeEntry("B01N16");
  manager->syncOnlineconf();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_FALSE(manager->localConfCacheForKey("B01N16"));
  // The entry is put back by hand so that onNoConfArrived has something to empty.
  manager->updateConfEntryToCache("B01N16", QKConfEntry{json(R"([{"kn":"a"}])"), 4});
  tpk->onNoConfArrived("B01N16");
  const auto emptied = manager->localConfCacheForKey("B01N16");
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->mContent.isNull());
  EXPECT_EQ(emptied->mT, 0);
  EXPECT_EQ(QKTPKItem::itemsOf(runtime->mVariables()->getTPKCache()).size(), 2u);
}

// Sixty additions, P:0 to P:59, leave 51 entries from P:9 to P:59, while capacity() answers 50.
TEST(QKTraceStackTest, KeepsTheLast51EntriesAndIsFoundByName) {
  auto& trail = QKTraceStack::defaultInstance();
  EXPECT_EQ(trail.capacity(), 50);
  const std::size_t before = trail.getTraceStack().size();
  // An empty trace is not added.
  trail.addTrace("");
  EXPECT_EQ(trail.getTraceStack().size(), before);
  for (int i = 0; i < 60; ++i) trail.addTrace("P:" + std::to_string(i));
  const auto entries = trail.getTraceStack();
  ASSERT_EQ(entries.size(), 51u);
  EXPECT_EQ(entries.front(), "P:9");
  EXPECT_EQ(entries.back(), "P:59");

  // The same trail is reached by class name through the optional-components lookup and must list
  // the same 51 entries.
  const auto found = platform::OptionalComponents::classNamed("QKTraceStack");
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->respondsTo("defaultInstance"));
  const auto instance = platform::componentIn(found->perform("defaultInstance"));
  ASSERT_TRUE(instance && instance->respondsTo("getTraceStack"));
  const platform::Value listed = instance->perform("getTraceStack");
  ASSERT_EQ(listed.size(), 51u);
  EXPECT_EQ(listed.at(50).text(), "P:59");
}

}  // namespace
