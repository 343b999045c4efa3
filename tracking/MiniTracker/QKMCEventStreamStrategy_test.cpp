// The stream strategy: parsing with malformed parts skipped, patterns,
// sampling through a scripted random source, and the choice of streams.
#include "tracking/MiniTracker/QKMCEventStreamStrategy.h"

#include <gtest/gtest.h>

#include "platform/core/random.h"
#include "platform/foundation/json.h"

namespace {

using platform::Dict;
using platform::Value;
using Streams = std::optional<std::vector<std::string>>;

// The "cec" flag is always false here; a parse failure marks the test failed and builds from an
// empty value instead.
std::shared_ptr<const QKMCEventStreamStrategy> strategyOf(const std::string& stms) {
  const std::optional<Value> streams = platform::JSONSerialization::JSONObjectWithString(stms);
  EXPECT_TRUE(streams) << stms;
  return QKMCEventStreamStrategy::initWithConf(streams.value_or(Value()), false);
}

struct Case {
  const char* name;
  std::string stms;
  std::string eventId;
  std::string page;
  std::vector<std::uint32_t> randoms;  // scripted draws; none: the kernel's
  Streams expected;
};

using List = std::vector<std::string>;

// Each case builds a fresh strategy from its "stms" text and matches a record holding only EVENTID
// and PAGE, so argument patterns never apply.
TEST(QKMCEventStreamStrategy, ChoosesTheStreamsOfARecord) {
  const std::string s1_2101 = R"([{"stm":"s1","rs":[{"ers":[{"e":2101,"cp":100}]}]}])";
  const std::string s1_2100 = R"([{"stm":"s1","rs":[{"ers":[{"e":2100,"cp":100}]}]}])";
  const std::string groups = R"([{"stm":"s1","rs":[{"ers":[{"e":-2,"cp":100},{"e":-3,"cp":0}]}]}])";
  const std::string only2 = R"([{"stm":"s1","rs":[{"ers":[{"e":-2}]}]}])";
  const std::string rate0 = R"([{"stm":"s1","rs":[{"ers":[{"e":2101,"cp":0}]}]}])";
  const std::string rate30 = R"([{"stm":"s1","rs":[{"ers":[{"e":2101,"cp":30}]}]}])";
  const std::string like = R"([{"stm":"s1","rs":[{"p":["%Detail%"]}]}])";
  const std::string equal = R"([{"stm":"s1","rs":[{"p":["Detail"]}]}])";
  const std::string dropLogin = R"([{"stm":"drop","rs":[{"p":["Login"]}]},{"stm":"s1","rs":[{"p":["Login","Home"]}]}])";
  const std::string delayHome = R"([{"stm":"delay","rs":[{"p":["Home"]}]},{"stm":"s1","rs":[{"p":["Home"]}]}])";
  const std::string kiStmD = R"([{"stm":"s1","rs":[{"p":["Home"]}]},{"stm":"ki_stm_d","rs":[{"p":["Home"]}]}])";
  const std::string stmDOther = R"([{"stm":"stm_d","rs":[{"p":["Other"]}]}])";
  const std::string stmDHome = R"([{"stm":"stm_d","rs":[{"p":["Home"]}]}])";
  const std::string percent = R"([{"stm":"s1","rs":[{"p":["%"]}]},{"stm":"s2","rs":[{"p":["%%"]}]}])";
  const std::string rulesInOrder =
      R"([{"stm":"s1","rs":[{"p":["Home"],"ers":[{"e":2101,"cp":0}]},{"ers":[{"e":2101}]}]}])";
  // Traces: "2199" is cut to "2100" and matches, while "2200" is cut to "2200" and "2000" and
  // falls back. "10000" is below the "-2" threshold. For "20001" the "-3" rate of 0 comes first
  // and gives drop. The rate-30 draws are checked modulo 100.
  const Case cases[] = {
      {"s1 serves its event", s1_2101, "2101", "Home", {}, List{"s1"}},
      {"another event falls back", s1_2101, "2102", "Home", {}, List{"stm_d"}},
      {"an entry of a hundred serves its range", s1_2100, "2199", "Home", {}, List{"s1"}},
      {"but not the next hundred", s1_2100, "2200", "Home", {}, List{"stm_d"}},
      {"-2 serves from 10001", groups, "10001", "Home", {}, List{"s1"}},
      {"-2 serves nothing below", groups, "10000", "Home", {}, List{"stm_d"}},
      {"-3 is closer from 20001", groups, "20001", "Home", {}, List{"drop"}},
      {"-2 serves 20001 without -3", only2, "20001", "Home", {}, List{"s1"}},
      {"rate 0 samples out into drop", rate0, "2101", "Home", {}, List{"drop"}},
      {"rate 30, draw 29", rate30, "2101", "Home", {29}, List{"s1"}},
      {"rate 30, draw 130", rate30, "2101", "Home", {130}, List{"drop"}},
      {"rate 30, draw 2^32-1 (95)", rate30, "2101", "Home", {0xFFFFFFFFu}, List{"drop"}},
      {"rate 30, draw 4229 (29)", rate30, "2101", "Home", {4229}, List{"s1"}},
      {"%Detail% occurs", like, "2001", "ItemDetailView", {}, List{"s1"}},
      {"Detail must equal", equal, "2001", "ItemDetailView", {}, List{"stm_d"}},
      {"Detail equal", equal, "2001", "Detail", {}, List{"s1"}},
      {"drop by page", dropLogin, "2001", "Login", {}, List{"drop"}},
      {"drop leaves other pages", dropLogin, "2001", "Home", {}, List{"s1"}},
      {"delay holds back", delayHome, "2001", "Home", {}, List{"delay"}},
      {"ki_stm_d adds stm_d", kiStmD, "2001", "Home", {}, List{"s1", "stm_d"}},
      {"stm_d that does not match: no stream", stmDOther, "2001", "Home", {}, std::nullopt},
      {"stm_d that matches", stmDHome, "2001", "Home", {}, List{"stm_d"}},
      {"a lone % equals only %", percent, "2001", "%", {}, List{"s1", "s2"}},
      {"%% matches every page", percent, "2001", "Home", {}, List{"s2"}},
      {"the first rule that answers decides", rulesInOrder, "2101", "Home", {}, List{"drop"}},
      {"a later rule serves what the first does not", rulesInOrder, "2101", "Away", {}, List{"s1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto strategy = strategyOf(c.stms);
    ASSERT_TRUE(strategy);
    // The script lives only for one iteration, so scripted draws never carry over into the next
    // case.
    std::optional<platform::ScopedRandomScript> script;
    if (!c.randoms.empty()) script.emplace(c.randoms);
    EXPECT_EQ(strategy->matchWhichStream({{"EVENTID", c.eventId}, {"PAGE", c.page}}), c.expected);
  }
}

// Each argument field has its own pattern, including the containment forms "%y%" and "%k=v%".
TEST(QKMCEventStreamStrategy, ArgumentPatternsAndMissingValues) {
  auto strategy = strategyOf(
      R"([{"stm":"s1","rs":[{"a1":["x"],"a2":["%y%"],"a3":["z"],"as":["%k=v%"]}]}])");
  const Dict all{{"EVENTID", "1"}, {"ARG1", "x"}, {"ARG2", "ayb"}, {"ARG3", "z"}, {"ARGS", "a=b,k=v"}};
  EXPECT_EQ(strategy->matchWhichStream(all), List{"s1"});
  for (const char* field : {"ARG1", "ARG2", "ARG3", "ARGS"}) {
    Dict missing = all;
    // A missing field reads as empty, fails its pattern, and the record falls back to "stm_d".
    missing.erase(missing.find(field));
    EXPECT_EQ(strategy->matchWhichStream(missing), List{"stm_d"}) << field;
  }
  // No list and an empty list both pass an empty value, but a non-empty list fails it, even "%%",
  // which matches any non-empty text.
  EXPECT_EQ(QKMCSingleStreamRuleConf::isEqualOrLike("", std::nullopt), 0);
  EXPECT_EQ(QKMCSingleStreamRuleConf::isEqualOrLike("", std::vector<std::string>{}), 0);
  EXPECT_EQ(QKMCSingleStreamRuleConf::isEqualOrLike("", std::vector<std::string>{"%%"}), 1);
  QKMCEventsSampleConf rates;
  rates.addEventId("2001", 100);
  // An empty id never samples, "2001" with rate 100 is sampled in (2), and "3001" finds no rate
  // under any of its keys.
  EXPECT_EQ(rates.isEventIdOK(""), 1);
  EXPECT_EQ(rates.isEventIdOK("2001"), 2);
  EXPECT_EQ(rates.isEventIdOK("3001"), 1);
}

// Skipped in turn: the number 1 (not an object), a stream without "stm", a stream whose "stm" is a
// number, the rule 7, the entry with "e" "x" and the entry without "e". "p" is a text and gives no
// page list. In "a1" the entry 3 is dropped.
TEST(QKMCEventStreamStrategy, MalformedPartsAreSkipped) {
  auto strategy = strategyOf(R"([1, {"rs":[]}, {"stm":7},
      {"stm":"s1","rs":[7, {"ers":[{"e":"x"},{"e":2101,"cp":"a"},{"e":2102,"cp":250},{"e":2103,"cp":-5},{"cp":3}],
                            "p":"notalist","a1":["ok",3]}]},
      {"stm":"drop","rs":[]}])");
  ASSERT_TRUE(strategy->mNormalStreamConfDict());
  ASSERT_EQ(strategy->mNormalStreamConfDict()->size(), 1u);
  const QKMCSingleStreamConf& s1 = strategy->mNormalStreamConfDict()->at("s1");
  ASSERT_EQ(s1.mRules.size(), 1u);
  const QKMCSingleStreamRuleConf& rule = s1.mRules[0];
  EXPECT_EQ(rule.mStreamName, "s1");
  ASSERT_TRUE(rule.mEventsConf);
  EXPECT_EQ(rule.mEventsConf->mEventsSampleConfDict(),
            (std::map<std::string, int>{{"2101", 100}, {"2102", 100}, {"2103", 0}}));
  EXPECT_FALSE(rule.mPagesConf);
  EXPECT_EQ(rule.mArg1Conf, std::vector<std::string>{"ok"});
  ASSERT_TRUE(strategy->mSpecStreamConfDict());
  EXPECT_TRUE(strategy->mSpecStreamConfDict()->at("drop").mRules.empty());
  // "drop" has no rules and never matches. The "2103" rate of 0 samples the record out of s1, so
  // the answer is drop through the sampled-out path.
  EXPECT_EQ(strategy->matchWhichStream({{"EVENTID", "2103"}, {"ARG1", "ok"}}), List{"drop"});

  // An empty list leaves both maps unset, and every record goes to the unconditional fallback
  // "stm_d".
  auto empty = strategyOf("[]");
  EXPECT_FALSE(empty->mNormalStreamConfDict());
  EXPECT_FALSE(empty->mSpecStreamConfDict());
  EXPECT_EQ(empty->matchWhichStream({{"EVENTID", "1"}}), List{"stm_d"});
  EXPECT_FALSE(QKMCEventStreamStrategy::initWithConf(Value("not a list"), false)->mNormalStreamConfDict());
}

TEST(QKMCEventStreamStrategy, WholeConfigurationAndItsFlag) {
  const std::string stms = R"("stms":[{"stm":"s1","rs":[{"p":["Home"]}]}])";
  auto strategy = QKMCEventStreamStrategy::initWithJson(R"({"B01N17":{"content":{"cec":1,)" + stms + "}}}");
  ASSERT_TRUE(strategy);
  EXPECT_TRUE(strategy->mCEC());
  EXPECT_EQ(strategy->matchWhichStream({{"EVENTID", "1"}, {"PAGE", "Home"}}), List{"s1"});
  // Each value of "cec" that is not the number 1 still yields a strategy, but with the flag
  // cleared.
  for (const char* cec : {R"("1")", "2", "true", "null"}) {
    auto other = QKMCEventStreamStrategy::initWithJson(std::string(R"({"B01N17":{"content":{"cec":)") + cec + "," +
                                                       stms + "}}}");
    ASSERT_TRUE(other) << cec;
    EXPECT_FALSE(other->mCEC()) << cec;
  }
  // Empty text, non-JSON text, a top-level list, a missing "content" and a "content" that is a
  // list each give no strategy.
  for (const char* bad : {"", "not json", "[]", R"({"B01N17":{}})", R"({"B01N17":{"content":[]}})"}) {
    EXPECT_FALSE(QKMCEventStreamStrategy::initWithJson(bad)) << bad;
  }
  EXPECT_TRUE(QKMCEventStreamStrategy::isSpecStreamName("ki_stm_d"));
  EXPECT_FALSE(QKMCEventStreamStrategy::isSpecStreamName(""));
  EXPECT_FALSE(QKMCEventStreamStrategy::isSpecStreamName("s1"));
}

}  // namespace
