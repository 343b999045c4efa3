// The web-page bridge: its validations, the page names and "spm" taken from
// the page's URL, both argument styles, and the records it sends.
#include "tracking/MiniTracker/QKHybridHelper.h"

#include <gtest/gtest.h>

#include "tracking/MiniTracker/api_test_support.h"

namespace {

using platform::Dict;
using qkmc_api_test::errorLine;
using qkmc_api_test::messages;

// Every test starts with the submodule on and an authentication from the test app key, before any
// record goes through the default tracker.
class QKHybridHelperTest : public qkmc_api_test::ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    QKISubmoduleHelper::getInstance().turnOnSubmodule();
    QKAnalytics::getInstance().setRequestAuthentication(qkmc_api_test::authWithKey(qkmc_wire_test::kAppKey));
  }
  // The records the bridge sent, after its queue and the add-log queue ran.
  std::vector<Dict> sent() {
    // h5QK sends from the serial queue and the record then passes the add-log queue, so records
    // only show up once the workers are idle; failing to get there fails the test.
    EXPECT_TRUE(platform::waitUntilWorkersIdle());
    return cachedRecords();
  }
  static std::string field(const Dict& record, const char* name) { return QKMCLogFieldsSchema::fieldText(record, name); }
};

TEST_F(QKHybridHelperTest, RefusesBadInputWithItsLine) {
  const struct {
    const char* name;
    std::optional<Dict> input;
    std::string line;
  } cases[] = {
      {"no dictionary", std::nullopt, errorLine("h5QK", "dataDict is nil")},
      {"no functype", Dict{{"url", "u"}}, errorLine("h5QK", "There is no functype key in dataDict,return")},
      {"functype 2002", Dict{{"functype", "2002"}, {"url", "u"}}, errorLine("h5QK", "functype should be 2001 or 2101")},
      {"qkjstype 2", Dict{{"functype", "2001"}, {"qkjstype", "2"}, {"url", "u"}},
       errorLine("h5QK", "qkjstype should be 0 or 1 or nil")},
      {"a page without name or URL", Dict{{"functype", "2001"}, {"cna", "c"}},
       errorLine("h5PageEnter", "url and urlpagename is null, return")},
      {"a click without a page", Dict{{"functype", "2101"}, {"logkey", "k"}},
       errorLine("h5CtrlClicked", "pagename is null")},
      {"a click without logkey", Dict{{"functype", "2101"}, {"urlpagename", "P"}},
       errorLine("h5CtrlClicked", "logkey is null")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture capture;
    QKHybridHelper::getInstance().h5QK(c.input);
    // Every refusal, whether on the caller's thread or later on the queue, sends nothing.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(messages(capture), std::vector<std::string>{c.line});
  }
}

TEST_F(QKHybridHelperTest, PageViewsTakeTheirNameAndSpmFromTheUrl) {
  // The query puts spm and scm around an unrelated x, which the full style leaves out.
  const std::string url = "http://h.example/a/page.html?spm=a.b.c&x=1&scm=s1";
  const struct {
    const char* name;
    Dict input;
    Dict properties;
  } cases[] = {
      {"a URL with spm",
       {{"functype", "2001"}, {"url", url}, {"spmcnt", "n"}, {"cna", "c"}},
       {{"_h5url", url}, {"spm", "a.b.c"}, {"scm", "s1"}, {"_spmcnt", "n"}, {"_spmpre", ""}, {"_lzsid", ""},
        {"_cna", "c"}, {"_h5ea", ""}, {"_ish5", "1"}}},
      {"a URL without a query",
       {{"functype", "2001"}, {"qkjstype", "0"}, {"url", "http://h.example/a/page.html"}},
       {{"_h5url", "http://h.example/a/page.html"}, {"spm", "0.0.0.0"}, {"_spmcnt", ""}, {"_spmpre", ""},
        {"_lzsid", ""}, {"_cna", ""}, {"_h5ea", ""}, {"_ish5", "1"}}},
      {"the reduced style",
       {{"functype", "2001"}, {"qkjstype", "1"}, {"url", url}, {"extendargs", "e"}, {"cna", "c"}},
       {{"_h5url", url}, {"_h5ea", "e"}, {"_ish5", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dict data = c.input;
    // Mirrors h5QK, which removes functype before the parse functions see the dictionary; qkjstype
    // then chooses the style.
    data.erase("functype");
    const Dict properties = field(data, "qkjstype") == "1" ? QKHybridHelper::h5PageParseArgsWithReducedStyle(data)
                                                            : QKHybridHelper::h5PageParseArgsWithFullStyle(data);
    EXPECT_EQ(properties, c.properties);
  }
  // Only an empty input gives no reduced properties.
  EXPECT_EQ(QKHybridHelper::h5PageParseArgsWithReducedStyle({}), Dict{});
  EXPECT_EQ(QKHybridHelper::h5CtrlParseArgsWithReducedStyle({}), Dict{});

  // This native page name becomes ARG1, the referrer, of the web page view.
  QKIGlobalVar::getInstance().mCurrentPageName.set("Native");
  QKHybridHelper::getInstance().h5QK(cases[0].input);
  const auto records = sent();
  ASSERT_EQ(records.size(), 1u);
  // No urlpagename, so the page name is the URL up to "?".
  EXPECT_EQ(field(records[0], "PAGE"), "http://h.example/a/page.html");
  EXPECT_EQ(field(records[0], "EVENTID"), "2001");
  EXPECT_EQ(field(records[0], "ARG1"), "Native");
  // ARG3 is the page builder's preset, since no duration is given.
  EXPECT_EQ(field(records[0], "ARG3"), "0");
  // Properties reach the sent record inside ARGS as k=v pairs; only two of them are checked.
  EXPECT_NE(field(records[0], "ARGS").find("spm=a.b.c"), std::string::npos) << field(records[0], "ARGS");
  EXPECT_NE(field(records[0], "ARGS").find("_ish5=1"), std::string::npos);
  // After the send, the web page is the current page and the bridge counts as called.
  EXPECT_EQ(QKIGlobalVar::getInstance().mCurrentPageName.get(), "http://h.example/a/page.html");
  EXPECT_TRUE(QKIGlobalVar::getInstance().mIsH5MethodCalled);
}

TEST_F(QKHybridHelperTest, ClicksAndPageNames) {
  // urlpagename wins; otherwise the URL before "?" is used with or without the single-page flag,
  // and with neither there is no name.
  EXPECT_EQ(QKHybridHelper::getH5PageName("Named", "http://x/?a=1", false), "Named");
  EXPECT_EQ(QKHybridHelper::getH5PageName("", "http://x/p?a=1", true), "http://x/p");
  EXPECT_EQ(QKHybridHelper::getH5PageName("", "", true), std::nullopt);
  EXPECT_EQ(QKHybridHelper::getDomainFromUrl("http://x/p"), "http://x/p");

  QKIGlobalVar::getInstance().mCurrentPageName.set("Before");
  // A full-style click: logkey becomes ARG1, and logkeyargs goes under _lka.
  QKHybridHelper::getInstance().h5QK(
      Dict{{"functype", "2101"}, {"urlpagename", "Shop"}, {"logkey", "buy"}, {"logkeyargs", "n=1"}, {"cna", "c"}});
  const auto records = sent();
  ASSERT_EQ(records.size(), 1u);
  // ARGS joins the click properties in key order, so _lka comes last with its own "=" kept as is,
  // and the empty extendargs gives "_h5ea=".
  EXPECT_EQ((std::vector<std::string>{field(records[0], "PAGE"), field(records[0], "EVENTID"), field(records[0], "ARG1"),
                                      field(records[0], "ARGS")}),
            (std::vector<std::string>{"Shop", "2101", "buy", "_cna=c,_h5ea=,_ish5=1,_lka=n=1"}));
  EXPECT_EQ(QKIGlobalVar::getInstance().mCurrentPageName.get(), "Before") << "a click changes no page";

  // The empty URL is ignored, so only the second call sets mH5Url.
  QKHybridHelper::getInstance().setH5Url("");
  QKHybridHelper::getInstance().setH5Url("http://x/p");
  EXPECT_EQ(QKIGlobalVar::getInstance().mH5Url.get(), "http://x/p");
}

}  // namespace
