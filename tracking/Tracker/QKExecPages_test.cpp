// Manual pages end to end: the usage tracker started through its public
// interface against the local usage-tracking service, page enters and
// leaves, clicks and item selections queued through the public interface
// and the exec proxy, and the events (2005, 2105, 2102) as the service took
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/ui/application.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTraceStack.h"
#include "tracking/Tracker/screen_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::Dict;
using platform::Value;
using qktest::SentLine;

// An empty controller type whose class name becomes the page name.
class FilesViewController : public platform::ViewController {};

// "<event> <page> <arg1> <arg2> <arg3>" of each line, sorted (the service's
// order is not the order of the events).
std::vector<std::string> shown(const std::vector<SentLine>& lines) {
  std::vector<std::string> out;
  for (const SentLine& l : lines) out.push_back(l.eventId + " " + l.page + " " + l.arg1 + " " + l.arg2 + " " + l.arg3);
  std::sort(out.begin(), out.end());
  return out;
}

// Every test starts the tracker and drops the start's lines, so it compares only its own events;
// debug logging a test turned on is switched off again.
class QKExecPagesTest : public qktest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    start();
    fresh();  // the start's own lines
  }
  void TearDown() override {
    QKLogger::setDebug(false);
    QKMCLogger::setDebug(false);
    ScreenFixture::TearDown();
  }
  std::shared_ptr<QKExecProxy> proxy() const { return QK::getExecProxy(); }
  // New lines of the three manual event ids, in sorted text form.
  std::vector<std::string> manual() { return shown(fresh({"2005", "2105", "2102"})); }
};

// Simple mode stays on once the first simple row switches it on, so all plain rows come first. The
// empty binding is ignored, and "C" is bound to a controller name that simple mode later cuts.
TEST_F(QKExecPagesTest, PageNamesAreBoundCutWhenSimpleAndPrefixed) {
  proxy()->bindPageName(Dict{{"A", "B"}, {"C", "DetailViewController"}, {"Empty", ""}});
  struct Row {
    bool simple;
    std::optional<std::string> name;
    std::string full;
  };
  const Row rows[] = {
      {false, "HomeViewController", "Page_HomeViewController"},
      {false, "page_settings", "page_settings"},
      {false, "Page_Files", "Page_Files"},
      {false, "A", "Page_B"},
      {false, "C", "Page_DetailViewController"},
      {false, "Empty", "Page_Empty"},
      {false, "", "Page_"},
      {false, std::nullopt, "-"},
      {true, "HomeViewController", "Page_HomeView"},
      {true, "page_SettingsViewController", "page_SettingsView"},
      {true, "ControllerList", "Page_ControllerList"},
      {true, "C", "Page_DetailView"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name.value_or("(none)"));
    if (row.simple) proxy()->useSimplePageName();
    EXPECT_EQ(exec()->normalisedPageName(row.name), row.full);
  }
  EXPECT_EQ(QKExec::simplePageName("Page_Files"), "Files");
  EXPECT_EQ(QKExec::simplePageName("page_files"), "files");
  EXPECT_EQ(QKExec::simplePageName("Files"), "Files");
  EXPECT_EQ(QKExec::simplePageName(std::nullopt), "-");

  // The names as pages reach the service.
  for (const char* name : {"HomeViewController", "page_SettingsViewController", "A"}) {
    QK::pageEnter(name, std::nullopt);
    QK::pageLeave(name, std::nullopt);
  }
  std::vector<std::string> pages;
  for (const SentLine& l : fresh({"2005"})) pages.push_back(l.page);
  std::sort(pages.begin(), pages.end());
  EXPECT_THAT(pages, ElementsAre("Page_B", "Page_HomeView", "page_SettingsView"));
  EXPECT_EQ(exec()->fullCurrentPageName(), "Page_B");
}

TEST_F(QKExecPagesTest, EntersLeavesClicksAndSelectionsOfOneOpenPage) {
  platform::LogCapture log;
  QKLogger::setDebug(true);
  struct Step {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> lines;  // sorted
    const char* logLine;
  };
  // The steps share one session, so their order matters; each clears the log and checks only the
  // lines it produced. The refused second leave logs the raw name "Y", since that refusal comes
  // before normalising.
  const Step steps[] = {
      {"X entered twice changes nothing, Y entered closes X at Y's enter time",
       [&] {
         // Entering X again is refused with a log line. Entering Y closes X after two one-second
         // advances, giving stay 2000 with no previous page.
         QK::pageEnter("X", std::nullopt);
         advance(1);
         QK::pageEnter("X", Dict{{"again", "1"}});
         advance(1);
         QK::pageEnter("Y", std::nullopt);
       },
       {"2005 Page_X - - 2000"},
       "PageEnter :: Page has entered.(Page_X)"},
      {"a click and an item selection at index 0 on the current page, then its leave",
       [&] {
         // The click has no previous control. The selection carries "Page_Y_ok" as arg2 and index
         // 0 as arg3, and the leave names X as the previous page.
         proxy()->ctrlClicked("ok", std::nullopt, std::nullopt);
         proxy()->itemSelected("row", 0, std::nullopt, std::nullopt);
         QK::pageLeave("Y", std::nullopt);
       },
       // Y stayed through one upload of the mini tracker (30 s).
       {"2005 Page_Y Page_X - 30000", "2102 Page_Y Page_Y_row Page_Y_ok 0", "2105 Page_Y Page_Y_ok - -"},
       nullptr},
      {"a second leave is refused", [&] { QK::pageLeave("Y", std::nullopt); }, {},
       "PageLeave :: Page had already left.(Y)"},
      {"after the leave a click without a page is dropped, with one committed",
       [&] {
         // The current control outlives the leave, so the named click's arg2 is "Page_Y_row"; the
         // late click and the page-less selection are dropped.
         proxy()->ctrlClicked("late", std::nullopt, std::nullopt);
         proxy()->ctrlClicked("named", std::nullopt, "Z");
         proxy()->itemSelected("cell", 2, std::nullopt, std::nullopt);
       },
       {"2105 Page_Z Page_Z_named Page_Y_row -"},
       nullptr},
      {"a leave of another page than the current one is refused",
       [&] {
         // Y has already left, so entering W commits nothing, and leaving V while W is open is
         // refused.
         QK::pageEnter("W", std::nullopt);
         QK::pageLeave("V", std::nullopt);
       },
       {},
       "PageLeave :: Page name is inconsistent(P:Page_V,C:Page_W)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    log.clear();
    step.call();
    EXPECT_EQ(manual(), step.lines);
    if (step.logLine) {
      EXPECT_TRUE(log.contains(step.logLine));
    }
  }
  // Only the two clicks reached the trace stack; selections are not pushed.
  const auto trail = QKTraceStack::defaultInstance().getTraceStack();
  ASSERT_GE(trail.size(), 2u);
  EXPECT_THAT(std::vector<std::string>(trail.end() - 2, trail.end()), ElementsAre("C:Page_Y_ok", "C:Page_Z_named"));
}

// The custom name is set before the enter and survives it. It replaces the page of the leave and
// of the click, and starts the click's control path; no time passes, so the stay is 0.
TEST_F(QKExecPagesTest, ACustomNameReplacesThePageOfItsLeaveAndClicks) {
  exec()->updatePageName(Value("Orders"), "MyOrders");
  QK::pageEnter("Orders", std::nullopt);
  proxy()->ctrlClicked("pay", std::nullopt, "Orders");
  QK::pageLeave("Orders", std::nullopt);
  EXPECT_EQ(manual(), (std::vector<std::string>{"2005 MyOrders - - 0", "2105 MyOrders MyOrders_pay - -"}));
}

// Both passes set properties before and after the enter under the controller's name, which is cut
// to match "SettingsView". "c" shows properties beat leave arguments, "b" shows leave arguments
// beat enter ones, and "_as" follows the application state.
TEST_F(QKExecPagesTest, LeaveArgsOverEnterArgsAndPropertiesOverBothWithTheApplicationState) {
  auto& app = platform::Application::shared();
  struct Row {
    platform::ApplicationState state;
    std::string as;
  };
  for (const Row& row : {Row{platform::ApplicationState::Inactive, "IA"}, Row{platform::ApplicationState::Active, "<none>"}}) {
    app.setApplicationState(row.state);
    ui->settle();
    exec()->updatePageProperties(Value("SettingsViewController"), Dict{{"c", "props"}, {"d", "props"}});
    QK::pageEnter("SettingsView", Dict{{"a", "enter"}, {"b", "enter"}, {"c", "enter"}});
    exec()->updatePageProperties(Value("SettingsViewController"), Dict{{"d", "later"}});
    QK::pageLeave("SettingsView", Dict{{"b", "leave"}, {"c", "leave"}});
    const auto lines = fresh({"2005"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].page, "Page_SettingsView");
    EXPECT_EQ(lines[0].arg("a"), "enter");
    EXPECT_EQ(lines[0].arg("b"), "leave");
    EXPECT_EQ(lines[0].arg("c"), "props");
    EXPECT_EQ(lines[0].arg("d"), "later");
    EXPECT_EQ(lines[0].arg("_as"), row.as);
  }
}

// The same controller, carried as its base type or as itself, commits under its class name. The
// first visit stays 1500, and the second, entered right after, names itself as previous page with
// stay 0.
TEST_F(QKExecPagesTest, AControllerAsPageCommitsUnderItsClassNameHoweverItIsCarried) {
  auto files = std::make_shared<FilesViewController>();
  const std::shared_ptr<platform::ViewController> asController = files;
  QK::pageEnter(Value::object(asController), std::nullopt);
  advance(1.5);
  QK::pageLeave(Value::object(files), std::nullopt);
  QK::pageEnter(Value::object(files), std::nullopt);
  QK::pageLeave(Value::object(asController), std::nullopt);
  EXPECT_EQ(manual(), (std::vector<std::string>{"2005 Page_FilesViewController - - 1500",
                                                "2005 Page_FilesViewController Page_FilesViewController - 0"}));
  EXPECT_EQ(runtime()->mSession()->mPageState(), 1) << "the leave closed it";
}

}  // namespace
