// The executor's value templates, TPK global parameters, "_tpkc" clearing,
// the ttid rule and the "_tpk" field, and an automatic page leave that uses
// them (the executor's commits recorded).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tracking/Tracker/QKEasyTraceParamCache.h"
#include "tracking/Tracker/QKExec.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKTraceConfig.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/test_support.h"

namespace {

using platform::Dict;
using platform::URL;
using platform::Value;
using Text = std::optional<std::string>;

// Each test gets a fresh engine, and the shared global parameter cache is emptied before and
// after, since values left in that singleton would carry into the next test.
class QKExecEasyTraceTest : public qktest::TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    engine = makeEngine();
    QKEasyTraceParamCache::sharedInstance().clearGlobalParamCache();
  }
  void TearDown() override {
    QKEasyTraceParamCache::sharedInstance().clearGlobalParamCache();
    engine.reset();
    TrackerTest::TearDown();
  }
  std::shared_ptr<QKVariables> variables() const { return engine->mRuntime()->mVariables(); }
  // Wraps each item as an object value and installs the list as the TPK cache; the tests write an
  // item as key, refresh kind and value template.
  void useTPKItems(std::initializer_list<QKTPKItem> items) {
    platform::List list;
    for (const QKTPKItem& item : items) list.push_back(Value::object(std::make_shared<QKTPKItem>(item)));
    variables()->setTPKCache(list);
  }
  static Dict globals() { return QKEasyTraceParamCache::sharedInstance().getGlobalParamCache(); }

  std::unique_ptr<QKEngine> engine;
};

// The url form reads only the query, the qk form only the properties, and the bare and remote
// forms try the URL first, so "${title}" gives "FromUrl" with the query and "Props" without it.
// Empty values count as absent, 3 comes back as "3", and unclosed templates give nothing.
TEST(QKExecTemplatesTest, TheFourFormsWithPropertiesAndURL) {
  const auto url = URL::parse("plimbo://page?from=home&x=1&title=FromUrl&empty=");
  const auto bare = URL::parse("plimbo://page");
  const Dict properties{{"title", "Props"}, {"from", "p"}, {"blank", ""}, {"count", 3}};
  struct Row {
    const char* value;
    const URL* url;
    Text expected;
  };
  const Row rows[] = {
      {"${url|from}", &*url, "home"},
      {"${url|from}", &*bare, std::nullopt},
      {"${url|from}", nullptr, std::nullopt},
      {"${qk|title}", &*url, "Props"},
      {"${qk|blank}", &*url, std::nullopt},
      {"${qk|count}", &*url, "3"},
      {"${title}", &*url, "FromUrl"},
      {"${title}", &*bare, "Props"},
      {"${remote|title}", &*url, "FromUrl"},
      {"${remote|from}", &*bare, "p"},
      {"${blank}", &*bare, std::nullopt},
      {"${none}", &*url, std::nullopt},
      {"${u", &*url, std::nullopt},
      {"${url|", &*url, std::nullopt},
      {"plain text", &*url, "plain text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(QKExec::parseKeyAndGetPageValueFromCache(row.value, properties, row.url), row.expected);
  }
  EXPECT_EQ(QKExec::parseKeyAndGetPageValueFromCache(std::nullopt, properties, &*url), std::nullopt);
}

// Here the url form reads only the web URL, so without one it gives nothing even though the
// navigation URL has "from". The bare form falls back from the web URL to the navigation URL, as
// "${title}" reaches "NavTitle".
TEST(QKExecTemplatesTest, TheFourFormsWithURLsOnly) {
  const auto nav = URL::parse("plimbo://nav?from=nav&x=1&title=NavTitle");
  struct Row {
    const char* value;
    Text h5Url;
    Text expected;
  };
  const Row rows[] = {
      {"${url|from}", "https://m.example/p?from=web", "web"},
      {"${url|x}", "https://m.example/p?from=web", "1"},
      {"${url|from}", std::nullopt, std::nullopt},
      {"${qk|title}", "https://m.example/p?title=Web", std::nullopt},
      {"${title}", "https://m.example/p", "NavTitle"},
      {"${remote|title}", "https://m.example/p?title=Web", "Web"},
      {"${none}", "https://m.example/p", std::nullopt},
      {"literal", std::nullopt, "literal"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(QKExec::parseKeyFromUrl(row.value, "Page", row.h5Url, &*nav), row.expected);
  }
}

// A candidate is taken only when it holds no at sign, plain or escaped. Otherwise the first "ttid"
// pair of the navigation URL with a clean value wins. Pairs split on "&" and ";", and the name
// must match whole, so "myttid=5" never counts.
TEST(QKExecTemplatesTest, TheTtidRule) {
  struct Row {
    const char* what;
    Text query;  // of the navigation URL; nothing: no URL
    Text candidate;
    Text expected;
  };
  const Row rows[] = {
      {"a clean candidate", std::nullopt, "t1", "t1"},
      {"an escaped at is skipped", "x=1&TTID=a%40b&ttid=201200", std::nullopt, "201200"},
      {"inside another name it does not count", "myttid=5", std::nullopt, std::nullopt},
      {"a candidate with an at falls to the URL", "myttid=5&ttid=7", "a@b", "7"},
      {"semicolons separate too", "ttid=1;ttid=2", std::nullopt, "1"},
      {"no URL", std::nullopt, "a%40b", std::nullopt},
      {"only unclean values", "ttid=a@b", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows without a query pass a null URL, which is how the no-URL case is reached.
    const auto url = row.query ? URL::parse("plimbo://nav?" + *row.query) : std::nullopt;
    EXPECT_EQ(QKExec::getOutSidettid(url ? &*url : nullptr, row.candidate), row.expected);
  }
}

// Trace: the first refresh stores a=1 and b=1. The second leaves a at 1, because a "far" item
// keeps its first value, while the "each" item b becomes 2. Once "a" alone is cleared by key, the
// next refresh stores a=2.
TEST_F(QKExecEasyTraceTest, AFarItemKeepsItsFirstValueUntilClearedAndOthersRefreshEveryTime) {
  useTPKItems({{"a", "far", "${url|a}"}, {"b", "each", "${url|b}"}});
  auto exec = engine->mRuntime()->mExecProxy()->mExec();
  const auto first = URL::parse("plimbo://p?a=1&b=1");
  const auto second = URL::parse("plimbo://p?a=2&b=2");
  exec->refreshTPK(std::nullopt, &*first);
  EXPECT_EQ(globals(), (Dict{{"a", "1"}, {"b", "1"}}));
  exec->refreshTPK(std::nullopt, &*second);
  EXPECT_EQ(globals(), (Dict{{"a", "1"}, {"b", "2"}}));
  QKEasyTraceParamCache::sharedInstance().clearGlobalParamCacheByKey("a");
  exec->refreshTPK(std::nullopt, &*second);
  EXPECT_EQ(globals(), (Dict{{"a", "2"}, {"b", "2"}}));
}

// "-1" clears everything, braces list keys joined by "&" to clear only those, and a bare key or no
// directive clears nothing.
TEST_F(QKExecEasyTraceTest, ClearingDirectives) {
  struct Row {
    Text directive;
    Dict left;
  };
  const Row rows[] = {
      {"-1", {}},
      {"{a&b}", {{"c", "3"}}},
      {"{c}", {{"a", "1"}, {"b", "2"}}},
      {"a", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {std::nullopt, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.directive.value_or("<none>"));
    // Each row starts from the same three values and ends with an empty cache, so no row depends
    // on another.
    QKEasyTraceParamCache::sharedInstance().updateGlobalParamCache(Dict{{"a", "1"}, {"b", "2"}, {"c", "3"}});
    QKExec::applyTPKClear(row.directive);
    EXPECT_EQ(globals(), row.left);
    QKEasyTraceParamCache::sharedInstance().clearGlobalParamCache();
  }
}

// The field is written "{key=value&ttid=...}" and is absent while there are no global parameters
// and no ttid.
TEST_F(QKExecEasyTraceTest, TheTpkFieldHoldsTheGlobalParametersAndTheTtid) {
  auto exec = engine->mRuntime()->mExecProxy()->mExec();
  EXPECT_EQ(exec->globalParamField(nullptr), std::nullopt);
  // The value comes before the key here, so this stores a=1.
  QKEasyTraceParamCache::sharedInstance().updateGlobalParamCacheByKV("1", "a");
  variables()->setMTPKttid("t1");
  EXPECT_EQ(exec->globalParamField(nullptr), "{a=1&ttid=t1}");
  // With the stored ttid gone, the navigation URL supplies "9", and the field both shows it and
  // keeps it for later calls.
  variables()->setMTPKttid(std::nullopt);
  const auto nav = URL::parse("plimbo://p?x=1&ttid=9");
  EXPECT_EQ(exec->globalParamField(&*nav), "{a=1&ttid=9}");
  EXPECT_EQ(variables()->mTPKttid(), "9") << "remembered";
}

// Each argument is evaluated on the web URL: literals stay, templates that resolve to nothing are
// dropped, and "_tpkc" is applied as a clearing directive and removed, so "old" leaves the
// globals. The TPK item reads "w1" from the web URL, and the navigation URL's escaped ttid adds
// nothing to "_tpk".
TEST_F(QKExecEasyTraceTest, AWebPagesArgumentsAreItsParametersEvaluatedOnItsURLs) {
  useTPKItems({{"ttid", "each", "${url|ttid}"}});
  auto exec = engine->mRuntime()->mExecProxy()->mExec();
  QKEasyTraceParamCache::sharedInstance().updateGlobalParamCache(Dict{{"old", "1"}});
  const auto nav = URL::parse("plimbo://p?ttid=a%40b");
  const Dict result = exec->pageArgsProcessedByTPK(
      "Web", Dict{{"from", "${url|from}"}, {"lit", "x"}, {"miss", "${nothing}"}, {"_tpkc", "{old}"}},
      "https://m.example/p?from=web&ttid=w1", &*nav);
  EXPECT_EQ(result, (Dict{{"from", "web"}, {"lit", "x"}, {"_tpk", "{ttid=w1}"}}));
}

// The configuration is stored under the key for "DetailView", the controller name with
// "Controller" cut, and the open page is kept under that name plus the hash value. The leave
// commits event 2001 under the configured page "Detail", with the enter time 1000 as timestamp and
// 4000 - 1000 = 3000 as arg3.
TEST_F(QKExecEasyTraceTest, ALeaveAssemblesTheConfiguredValuesAndTheTpkField) {
  auto runtime = engine->mRuntime();
  ASSERT_TRUE(runtime->preInit());
  auto config = std::make_shared<QKTraceConfig>(QKTraceConfig::kPage);
  config->mXPath = "x77";
  config->mEM = "Detail";
  config->mConfigKVS = Dict{{"from", "${url|from}"}, {"title", "${qk|title}"}, {"lit", "x"},
                            {"miss", "${url|nothing}"}, {"_tpkc", "{gone}"}};
  variables()->mTraceConfigCache()->putTraceConfig(QKTraceConfigCache::lookupKey("DetailView"), config);
  useTPKItems({{"a", "far", "${url|a}"}});
  QKEasyTraceParamCache::sharedInstance().updateGlobalParamCache(Dict{{"gone", "1"}});

  auto exec = runtime->mExecProxy()->mExec();
  exec->easyTracepageEnter("DetailViewController", Dict{{"_easy_trace_vc_object_hash_value", "5"}, {"k", "v"}}, 1000);
  ASSERT_TRUE(exec->easyTracePageItem("DetailView5"));
  exec->easyTracePageLeave(
      "DetailViewController",
      Dict{{"_easy_trace_vc_object_hash_value", "5"},
           {"_easy_trace_vc_object_navurl_value", Value::object(std::make_shared<const URL>(*URL::parse("p://x?from=home&a=1")))},
           {"_easy_trace_update_properties_obj", Dict{{"title", "T"}}}},
      4000);
  EXPECT_FALSE(exec->easyTracePageItem("DetailView5"));
  // The local exec hides the fixture's member of the same name, so this-> is needed to reach the
  // fixture's record of commits.
  const auto commits = this->exec->commits();
  ASSERT_EQ(commits.size(), 1u);
  const qktest::Commit& c = commits[0];
  EXPECT_EQ(c.page, "Detail");
  EXPECT_EQ(c.eventId, 2001);
  EXPECT_EQ(c.arg1, std::nullopt);
  EXPECT_EQ(c.arg3, "3000");
  EXPECT_EQ(c.timestamp, 1000);
  // "k" is kept from the enter. "from" comes from the navigation URL and "title" from the update
  // properties. The unresolved "miss" and the "_tpkc" directive are gone, "_tpk" holds the far
  // item read from the navigation URL, and "_xp" is the configured XPath.
  EXPECT_EQ(c.args, (Dict{{"k", "v"},
                          {"_spm", "0-0-0"},
                          {"from", "home"},
                          {"title", "T"},
                          {"lit", "x"},
                          {"_tpk", "{a=1}"},
                          {"_xp", "x77"},
                          {"_as", "IA"}}));
  EXPECT_EQ(globals(), (Dict{{"a", "1"}}));
}

// Known keys come out with their types: hash and alias as text, the navigation URL as the very
// same object, and update properties only when they are a dictionary.
// "_easy_trace_vc_has_appeared" is consumed, and every remaining key is bundled under
// "_easy_trace_parse_dict_old_obj".
TEST_F(QKExecEasyTraceTest, ArgumentsAreUnpackedWithTheirTypes) {
  const auto url = std::make_shared<const URL>(*URL::parse("p://x"));
  const Dict in{{"_easy_trace_vc_object_hash_value", "5"},
                {"_easy_trace_vc_object_navurl_value", Value::object(url)},
                {"_easy_trace_update_properties_obj", "not a dictionary"},
                {"_easy_trace_page_name_alias_value", "Alias"},
                {"_easy_trace_vc_has_appeared", "1"},
                {"vtag", "Save"}};
  const Dict out = QKExec::retrieveEasyTraceArgsFromDict(in);
  EXPECT_EQ(out.at("_easy_trace_vc_object_hash_value"), Value("5"));
  EXPECT_EQ(out.at("_easy_trace_page_name_alias_value"), Value("Alias"));
  EXPECT_EQ(out.at("_easy_trace_vc_object_navurl_value").object<const URL>(), url);
  EXPECT_FALSE(out.contains("_easy_trace_update_properties_obj"));
  EXPECT_EQ(out.at("_easy_trace_parse_dict_old_obj"), Value(Dict{{"vtag", "Save"}}));
  EXPECT_EQ(QKExec::retrieveEasyTraceArgsFromDict(std::nullopt),
            (Dict{{"_easy_trace_vc_object_hash_value", ""}, {"_easy_trace_page_name_alias_value", ""}}));
  EXPECT_EQ(QKExec::retrieveEasyTraceArgsFromDict(Dict{{"a", 1}}).at("_easy_trace_parse_dict_old_obj"),
            Value(Dict{{"a", 1}}));
  // Only a trailing "Controller" is cut; a leading one, or a name without it, is left as is.
  EXPECT_EQ(QKExec::easyTracePageName("HomeViewController"), "HomeView");
  EXPECT_EQ(QKExec::easyTracePageName("ControllerOfThings"), "ControllerOfThings");
  EXPECT_EQ(QKExec::easyTracePageName("Plain"), "Plain");
}

}  // namespace
