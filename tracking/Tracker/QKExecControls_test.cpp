// Automatic clicks and web (H5) pages end to end: the usage tracker started
// through its public interface against the local usage-tracking service,
// controls tapped in the headless UI model, web-page reports queued through
// the exec proxy, and the events as the service took them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/ui/button.h"
#include "platform/ui/table_view.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTraceStack.h"
#include "tracking/Tracker/screen_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::Dict;
using qktest::SentLine;

// An empty view controller whose class name, cut at "Controller", is "WebHostView". The
// configuration flags that page with "ish5":"y", so pushing this controller enters a web
// container.
class WebHostViewController : public platform::ViewController {};

// Uses the tracker's own hash, so expected "_xp" values and position codes are computed from paths
// instead of being written out.
std::string hashOf(const std::string& text) { return QKHashUtils::QKStrHash(text); }

// A control item of the trace configuration.
std::string control(const std::string& path, const std::string& more) {
  // The item's "x" is the hash of the path, and `more` is spliced in right after it, so `more`
  // must begin with a comma. For example, control("A/b", R"(,"em":"B")") yields {"x":"<hash of
  // A/b>","em":"B"}.
  return R"({"x":")" + hashOf(path) + R"(")" + more + "}";
}

// "HomeView" with its controls, and the web container "WebHostView".
std::string configuration() {
  // The tests below rely on each of the seven HomeView controls. "HomeView/save/" with its
  // trailing slash is the entry an empty tag would reach, "hidden" carries "ic":"n" and is treated
  // as not collected, and "share" carries value templates.
  return R"([{"x":")" + hashOf("HomeView") + R"(","cts":[)" + control("HomeView/save", R"(,"em":"SaveButton")") +
         "," + control("HomeView/save/", R"(,"em":"EmptyTag")") + "," +
         control("HomeView/save/OK", R"(,"em":"SaveOK")") + "," + control("HomeView/hidden", R"(,"ic":"n")") + "," +
         control("HomeView/share", R"(,"em":"Share","kvs":{"_spm":"${PAGE}.${Ctrl}","tab":"${qk|tab}"})") + "," +
         control("HomeView/saveTapped/Save", R"(,"em":"SaveTap")") + "," +
         control("HomeView/TableViewCell/Photos", R"(,"em":"PhotosRow")") + R"(]},{"x":")" + hashOf("WebHostView") +
         R"(","ish5":"y","cts":[)" + control("WebHostView/tap", R"(,"em":"HostTap")") + "]}]";
}

// The lines in the order of one of their fields (the service's order is not
// the order of the events).
std::vector<SentLine> sortedBy(std::vector<SentLine> lines, std::string SentLine::*field) {
  // std::sort is not stable, so lines that tie on the field get no defined order; callers only
  // sort on fields whose values differ.
  std::sort(lines.begin(), lines.end(), [&](const SentLine& a, const SentLine& b) { return a.*field < b.*field; });
  return lines;
}

// "<event> <page> <arg1> <arg2>" of each line.
std::vector<std::string> shown(const std::vector<SentLine>& lines) {
  std::vector<std::string> out;
  // Empty fields still get their separator, so a missing argument shows as two spaces. A line with
  // no previous control shows "-" in arg2, as the expectations below spell out.
  for (const SentLine& l : lines) out.push_back(l.eventId + " " + l.page + " " + l.arg1 + " " + l.arg2);
  return out;
}

class QKExecControlsTest : public qktest::ScreenFixture {
 protected:
  // The fixture starts the tracker with the configuration above, and fresh() drains the lines the
  // start produced, so each test sees only its own events.
  void SetUp() override {
    ScreenFixture::SetUp();
    start(configuration());
    fresh();  // the start's own lines
  }
  std::shared_ptr<QKSession> session() const { return runtime()->mSession(); }
  // An automatic click as the hooks report it, on the exec proxy's queue.
  void click(const std::string& page, const std::string& action, Dict args = {}) {
    // The page is the raw view-controller name. args carries the hooks' extra keys, such as
    // "vtag", the hash key or the explicit-click flag.
    QK::getExecProxy()->easyTraceSendCtrlEvent(page, action, platform::Value(), args, false);
  }
  // Returns only 2101 and 6688 lines, and each call drains what it returns, so consecutive calls
  // see only newer events.
  std::vector<SentLine> clicks() { return fresh({"2101", "6688"}); }
};

// The rows run in order against one session, so the previous control and the position code carry
// over from row to row. The two rows without an action name expect the code the row before them
// left: home-0-<hash of HomeView/save>.
TEST_F(QKExecControlsTest, ControlEventsByConfigurationTagExplicitClickAndRealTimeDebug) {
  const std::string home = hashOf("HomeView");
  struct Row {
    const char* what;
    const char* action;
    // nullopt leaves "vtag" out of the arguments, while "" sends it present but empty.
    std::optional<std::string> vtag;
    bool explicitClick;
    bool realTime;
    std::vector<std::string> lines;  // "<event> <page> <arg1>", arg2 checked below
    // The position code exec()->spm() must hold after the click; it is checked even when the click
    // sends nothing.
    std::string spm;
  };
  const std::string xpSave = hashOf("HomeView/save");
  const Row rows[] = {
      {"an empty tag looks up only the two-part path", "save", "", false, false, {"2101 HomeView SaveButton"},
       home + "-0-" + xpSave},
      {"a tag looks up the three-part path first", "save", "OK", false, false, {"2101 HomeView SaveOK"},
       home + "-0-" + hashOf("HomeView/save/OK")},
      {"a tag without its own entry falls back to the two-part path", "save", "Cancel", false, false,
       {"2101 HomeView SaveButton"}, home + "-0-" + xpSave},
      {"an explicit click without configuration is named by its path's hash", "ghost", std::nullopt, true, false,
       {"2101 HomeView " + hashOf("HomeView/ghost")}, home + "-0-" + hashOf("HomeView/ghost")},
      {"a click without configuration is dropped and still moves the code", "lost", std::nullopt, false, false, {},
       home + "-0-" + hashOf("HomeView/lost")},
      {"a control not collected is dropped", "hidden", std::nullopt, false, false, {},
       home + "-0-" + hashOf("HomeView/hidden")},
      {"in real-time debug a control not collected gives only 6688", "hidden", std::nullopt, false, true,
       {"6688 HomeView " + hashOf("HomeView/hidden")}, home + "-0-" + hashOf("HomeView/hidden")},
      {"in real-time debug a collected control gives 6688 then 2101", "save", std::nullopt, false, true,
       {"6688 HomeView SaveButton", "2101 HomeView SaveButton"}, home + "-0-" + xpSave},
      {"a view without an action name is dropped", "_easy_trace_invalid_control_name", std::nullopt, false, false,
       {}, home + "-0-" + xpSave},
      {"a view without an action name reaches 6688 in real-time debug", "_easy_trace_invalid_control_name",
       std::nullopt, false, true,
       {"6688 HomeView 当前UIView的控件未设置 qkActionName，请配置，否则当前控件不会被自动捕获。***点击空白区域除外***"},
       home + "-0-" + xpSave},
      {"a \"_spm\" template in mixed case is filled", "share", std::nullopt, false, false, {"2101 HomeView Share"},
       home + "." + hashOf("HomeView/share")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Real-time debug is a runtime variable that outlives the row, so it is set on every row.
    runtime()->mVariables()->setMRealTimeDebug(row.realTime);
    // Read before the click because the click may change it. Each line of the click must carry
    // this value, or "-", in arg2.
    const auto before = session()->mEasyTraceCurrentControlName();
    Dict args{{"_easy_trace_vc_object_hash_value", "7"}};
    if (row.vtag) args["vtag"] = *row.vtag;
    // Without this flag an unconfigured action is dropped; with it, the click is sent and named by
    // the hash of its path.
    if (row.explicitClick) args["_easy_trace_flag_sg_interface"] = "yes";
    click("HomeViewController", row.action, args);
    const auto lines = clicks();
    std::vector<std::string> got;
    for (const SentLine& l : lines) {
      got.push_back(l.eventId + " " + l.page + " " + l.arg1);
      if (l.arg1.starts_with("当前")) continue;  // the hint carries no previous control
      EXPECT_EQ(l.arg2, before.value_or("-")) << "the control current before the click";
      // The tag selects the configuration entry but is not forwarded as an argument.
      EXPECT_EQ(l.arg("vtag"), "<none>");
    }
    // 6688 and 2101 travel in streams of their own: their order shows in the cache (below).
    std::vector<std::string> expected = row.lines;
    // 6688 and 2101 lines may arrive in either order, so both lists are sorted before they are
    // compared.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(exec()->spm(), row.spm);
    // The page name is "HomeViewController" cut before "Controller".
    EXPECT_EQ(session()->mEasyTraceCurrentPageName(), "HomeView");
  }
}

TEST_F(QKExecControlsTest, RealTimeKeysTravelWith6688OnlyAndTemplatesReadThePageProperties) {
  runtime()->mVariables()->setMRealTimeDebug(true);
  click("HomeViewController", "save", {{"vtag", "Cancel"}});
  settle();
  std::vector<std::string> order;
  // Only the cache, not the service, shows the send order; 6688 must be queued first.
  for (const std::string& id : cachedEventIds())
    if (id == "6688" || id == "2101") order.push_back(id);
  EXPECT_THAT(order, ElementsAre("6688", "2101"));
  auto lines = clicks();
  ASSERT_EQ(lines.size(), 2u);
  // Puts the 6688 line first, whatever order the service returned.
  if (lines[0].eventId != "6688") std::swap(lines[0], lines[1]);
  // The debug keys name the page, the action and the two-part path that the unknown tag "Cancel"
  // fell back to.
  EXPECT_EQ(lines[0].arg("_page"), "HomeView");
  EXPECT_EQ(lines[0].arg("_actionName"), "save");
  EXPECT_EQ(lines[0].arg("_isMethodName"), "0");
  EXPECT_EQ(lines[0].arg("_xPath"), "HomeView/save");
  // The 2101 line carries none of the debug keys, only the hashed path in "_xp".
  for (const char* key : {"_page", "_actionName", "_isMethodName", "_xPath"}) EXPECT_EQ(lines[1].arg(key), "<none>");
  EXPECT_EQ(lines[1].arg("_xp"), hashOf("HomeView/save"));
  EXPECT_EQ(lines[1].arg2, lines[0].arg2) << "6688 does not become 2101's previous control";

  runtime()->mVariables()->setMRealTimeDebug(false);
  // The properties object supplies "tab", which the share control's "${qk|tab}" template reads.
  click("HomeViewController", "share", {{"_easy_trace_update_properties_obj", Dict{{"tab", "albums"}}}});
  lines = clicks();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].arg("tab"), "albums");
  EXPECT_EQ(lines[0].arg("_spm"), "<none>") << "the position template does not travel";
  // The previous control is SaveButton, the English name set by the earlier save click.
  EXPECT_EQ(lines[0].arg2, "SaveButton");
  const auto trail = QKTraceStack::defaultInstance().getTraceStack();
  ASSERT_FALSE(trail.empty());
  // Each sent click leaves "C2:" plus its English name at the end of the trace stack.
  EXPECT_EQ(trail.back(), "C2:Share");
}

TEST_F(QKExecControlsTest, ADrivenButtonTapAndCellSelectionAreClicksOfTheirConfiguredNames) {
  auto button = std::make_shared<platform::Button>(platform::Rect::make(20, 100, 200, 44));
  button->setTitle("Save", platform::kControlStateNormal);
  // The action name has a colon, yet the configured path is "HomeView/saveTapped/Save": the
  // selector without its colon, followed by the button's title.
  button->addTarget(platform::ControlAction{"saveTapped:", [] {}}, platform::kControlEventTouchUpInside);
  home->view()->addSubview(button);
  ui->settle();
  ui->tap(*button);
  auto lines = clicks();
  ASSERT_EQ(lines.size(), 1u);
  // No click came before in this test, so arg2 is "-".
  EXPECT_EQ(shown(lines)[0], "2101 HomeView SaveTap -");
  EXPECT_EQ(lines[0].arg("_xp"), hashOf("HomeView/saveTapped/Save"));

  // Both rows show the same text, "Photos", so either row matches the same configured path.
  class Rows : public platform::TableViewDataSource {
   public:
    std::int64_t tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) override { return 2; }
    std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath) override {
      auto cell = table.dequeueReusableCellWithIdentifier("row");
      // Reuses a cell if the table has one for "row"; otherwise makes one.
      if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "row");
      cell->textLabel().setText("Photos");
      return cell;
    }
  };
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<platform::TableView>(platform::Rect::make(0, 200, 375, 300));
  table->setDataSource(rows);
  home->view()->addSubview(table);
  ui->settle();
  ui->advance(0.2);
  // Taps section 0, row 1. The path uses the cell's text, not the row's index.
  ui->tapRow(*table, platform::IndexPath{0, 1});
  lines = clicks();
  ASSERT_EQ(lines.size(), 1u) << "the cell is matched with its visible text";
  // The previous control is SaveTap, from the button tap above.
  EXPECT_EQ(shown(lines)[0], "2101 HomeView PhotosRow SaveTap");
  EXPECT_EQ(lines[0].arg("_xp"), hashOf("HomeView/TableViewCell/Photos"));
}

TEST_F(QKExecControlsTest, AWebPageReportedInsideItsContainerTakesItsClicks) {
  // Sets the page the container covers, so it becomes the first web view's previous page.
  session()->setMEasyTraceCurrentPageName("Files");
  push(std::make_shared<WebHostViewController>());
  settle();
  auto proxy = QK::getExecProxy();
  // A single-page application's first view, then its second one.
  proxy->h5PageEnter(Dict{{"urlpagename", "cart"}, {"isonepage", "1"}, {"url", "https://m.example/cart?spm=a.b.c.d"},
                          {"spmcnt", "c.1"}},
                     "WebHostViewController");
  // The first enter carried isonepage "1", so this second view names its previous view "_o_p_"
  // plus that page name.
  proxy->h5PageEnter(Dict{{"urlpagename", "pay"}}, "WebHostViewController");
  std::vector<SentLine> pages;
  for (const SentLine& l : fresh({"2001"}))
    if (l.page != "HomeView") pages.push_back(l);  // the native page the container covered
  // Sorting by page puts "cart" before "pay".
  pages = sortedBy(pages, &SentLine::page);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(shown(pages)[0], "2001 cart Files -") << "the page before the container";
  EXPECT_EQ(pages[0].arg3, "0");
  EXPECT_EQ(pages[0].arg("spm"), "a.b.c.d");
  EXPECT_EQ(pages[0].arg("_spmcnt"), "c.1");
  EXPECT_EQ(pages[0].arg("_ish5"), "1");
  EXPECT_EQ(pages[0].arg("_xp"), hashOf("cart"));
  // The first view gets "0-0-0"; the second gets the code the first one set, hash(cart)-0-0.
  EXPECT_EQ(pages[0].arg("_spm"), "0-0-0");
  EXPECT_EQ(shown(pages)[1], "2001 pay _o_p_cart -");
  EXPECT_EQ(pages[1].arg("_spm"), hashOf("cart") + "-0-0") << "the code the first view set";
  EXPECT_EQ(pages[1].arg("spm"), "0.0.0.0");
  EXPECT_EQ(session()->mEasyTraceCurrentPageName(), "pay");
  EXPECT_EQ(exec()->spm(), hashOf("pay") + "-0-0");

  // The first view's name kept as a single-page one: native clicks on the
  // container are the web page's to report.
  proxy->h5PageEnter(Dict{{"urlpagename", "cart"}, {"isonepage", "1"}}, "WebHostViewController");
  // Drops the 2001 lines that the re-entry of "cart" produced.
  fresh();
  // Re-entering "cart" as single-page makes the session page "_o_p_cart". That name counts as a
  // web page, so the native tap on the container below sends nothing.
  EXPECT_EQ(session()->mEasyTraceCurrentPageName(), "_o_p_cart");
  click("WebHostViewController", "tap");
  EXPECT_THAT(clicks(), IsEmpty());

  // Web clicks: the log key is the control, and the next click's previous one.
  proxy->h5CtrlClicked(Dict{{"urlpagename", "cart"}, {"isonepage", "1"}, {"logkey", "buy"}, {"logkeyargs", "n=1"}});
  // The first click is named by its single-page name and the second by its URL without the query.
  // Each log key becomes that click's arg1 and the next click's previous control.
  proxy->h5CtrlClicked(Dict{{"url", "https://m.example/cart?x=1"}, {"logkey", "pay"}});
  proxy->h5CtrlClicked(Dict{{"urlpagename", "cart"}});  // no log key: dropped
  // Sorting by arg1 puts "buy" before "pay".
  const auto webClicks = sortedBy(clicks(), &SentLine::arg1);
  EXPECT_THAT(shown(webClicks), ElementsAre("2101 _o_p_cart buy -", "2101 https://m.example/cart pay buy"));
  ASSERT_EQ(webClicks.size(), 2u);
  // "logkeyargs" travels as "_lka".
  EXPECT_EQ(webClicks[0].arg("_lka"), "n=1");
  EXPECT_EQ(webClicks[0].arg("_xp"), hashOf("buy"));
  EXPECT_EQ(webClicks[1].arg("_ish5"), "1");
}

TEST_F(QKExecControlsTest, AWebPageOutsideAContainerIsNamedByItsUrlAndCommits2006) {
  // Captures the log and switches debug logging on, so the two messages checked at the end get
  // written.
  platform::LogCapture log;
  QKLogger::setDebug(true);
  session()->setMEasyTraceCurrentPageName("Files");
  auto proxy = QK::getExecProxy();
  // The configuration does not make HomeViewController a web container, so this page is sent as
  // 2006, named by its URL without the query.
  proxy->h5PageEnter(Dict{{"url", "https://m.example/list?from=a&scm=s.1"}, {"cna", "v"}}, "HomeViewController");
  proxy->h5PageEnter(Dict{{"cna", "v"}}, "HomeViewController");  // no name: dropped
  proxy->setH5Url("https://m.example/next?spm=1.2.3.4");
  settle();
  QKLogger::setDebug(false);
  // Both loggers are switched back off before the lines are read.
  QKMCLogger::setDebug(false);
  const auto pages = fresh({"2001", "2006"});
  ASSERT_EQ(pages.size(), 1u);
  // arg1 is "Files", the page that was current before the enter.
  EXPECT_EQ(shown(pages)[0], "2006 https://m.example/list Files -");
  EXPECT_EQ(pages[0].arg("spm"), "0.0.0.0");
  EXPECT_EQ(pages[0].arg("scm"), "s.1");
  EXPECT_EQ(pages[0].arg("_h5url"), "https://m.example/list?from=a&scm=s.1");
  EXPECT_EQ(pages[0].arg("_cna"), "v");
  // The session page becomes the view controller's name as passed, not cut before "Controller".
  EXPECT_EQ(session()->mEasyTraceCurrentPageName(), "HomeViewController");
  EXPECT_TRUE(log.contains("this h5(in viewcontroller HomeViewController) is not collected as 2001 but 2006"));
  EXPECT_TRUE(log.contains("url and urlpagename is null, return"));
  // setH5Url only stores the URL on the session; it produces no line.
  EXPECT_EQ(session()->mH5Url(), "https://m.example/next?spm=1.2.3.4");
}

}  // namespace
