// The automatic tracing hooks on the headless UI model (driven by
// platform::UiDriver on the virtual clock): what each hook reports through
// the public interface, as the executor receives it, and that the platform
// behaviour stays the same; the navigation module and the life-cycle module.
#include "tracking/Tracker/QKTrackHook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/identity.h"
#include "platform/core/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/durations.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/QKNavigationDelegateHelper.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKSystemHooks.h"
#include "tracking/Tracker/test_support.h"

namespace {

using platform::Dict;
using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One automatic call as the executor received it.
struct Call {
  // Set by the HookExec override that recorded the call. take filters on it.
  std::string op;  // "enter", "leave", "click", "manual enter", "foreground", "background"
  std::string page;
  // The arguments the executor received; an empty Dict when none came.
  Dict args;
  // action and isMethodName are filled only for "click" and stay empty for every other op.
  std::string action;
  // The tests expect "1" when the name comes from the code (a selector, "function_name" or a cell
  // class) and "0" when it comes from a set action name or the invalid-control placeholder.
  std::string isMethodName;
};

// Takes the executor's place and records each automatic call as a Call. Every access to the record
// holds the mutex, so recording and the test's reads cannot race even when they run on different
// threads.
class HookExec : public qktest::RecordingExec {
 public:
  // The timestamp arguments are ignored, so no expectation depends on the virtual clock.
  void easyTracepageEnter(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t) override {
    add({"enter", page.value_or(""), args.value_or(Dict{})});
  }
  void easyTracePageLeave(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t) override {
    add({"leave", page.value_or(""), args.value_or(Dict{})});
  }
  // The unnamed Value argument is dropped. Only page, action, args and isMethodName are kept.
  void easyTraceSendCtrlEvent(const QKOptionalText& page, const QKOptionalText& action, const Value&,
                              const QKOptionalArgs& args, const QKOptionalText& isMethodName,
                              std::int64_t) override {
    add({"click", page.value_or(""), args.value_or(Dict{}), action.value_or(""), isMethodName.value_or("")});
  }
  // Recorded as "manual enter" so the navigation tests can tell its entries apart from the hooks'
  // "enter".
  void pageEnter(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t) override {
    add({"manual enter", page.value_or(""), args.value_or(Dict{})});
  }
  void enterForeground() override { add({"foreground"}); }
  void enterBackground() override { add({"background"}); }

  // Returns a copy of the record and leaves it in place.
  std::vector<Call> calls() const {
    std::lock_guard hold(mu_);
    return calls_;
  }
  // Clears the whole record, including the calls that did not match op. So take("click") also
  // throws away any enters and leaves recorded alongside the clicks.
  std::vector<Call> take(const std::string& op = {}) {
    std::lock_guard hold(mu_);
    std::vector<Call> out;
    for (const Call& c : calls_)
      if (op.empty() || c.op == op) out.push_back(c);
    calls_.clear();
    return out;
  }

 private:
  void add(Call c) {
    std::lock_guard hold(mu_);
    calls_.push_back(std::move(c));
  }
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

// A screen: a controller whose root view holds what a test adds.
class ScreenController : public platform::ViewController {};
class OtherController : public platform::ViewController {};
class ExcludedController : public platform::ViewController {};

std::string text(const Dict& d, const char* key) {
  const auto found = d.find(key);
  return found == d.end() ? "<none>" : found->second.stringValue();
}

class QKTrackHookTest : public qktest::TrackerTest {
 protected:
  // The order matters. The driver is rebuilt first, and the process cache is cleared so that
  // registration runs again. The executor factory is set before preInit, which builds the runtime.
  // The root screen is then shown, drained, and its first enter discarded, so each test starts
  // with an empty record.
  void SetUp() override {
    TrackerTest::SetUp();
    ui.emplace();  // puts the hook points back to the plain platform
    QKEasyTraceHookRegister::clearProcessCache();
    QKRuntimeOptions o;
    // The factory keeps the executor it hands out, so `exec` is whichever executor the runtime
    // made last.
    o.makeExec = [this] {
      exec = std::make_shared<HookExec>();
      return exec;
    };
    QK::setEngineOptions(o);
    QK::preInit();  // the runtime installs the hooks
    QK::getExecProxy()->turnOnExecDispatch();
    screen = std::make_shared<ScreenController>();
    ui->window().setRootViewController(screen);
    ui->settle();
    // Draining before take() ensures the root screen's queued enter is recorded first and then
    // discarded.
    drain();
    exec->take();
  }
  // Undoes SetUp in reverse order. The navigation helper is stopped, the engine options are reset,
  // and the screen is released before the driver. The cache is then cleared, so the next test's
  // preInit installs the hooks afresh.
  void TearDown() override {
    QKNavigationDelegateHelper::sharedHelper()->stop();
    QK::onCrashOccur();
    QK::setEngineOptions({});
    screen.reset();
    ui.reset();
    QKEasyTraceHookRegister::clearProcessCache();
    TrackerTest::TearDown();
  }

  static void drain() {
    // Does nothing when no engine exists. Otherwise it runs the runtime's pending dispatch, so
    // that calls still queued reach the executor.
    if (auto engine = QK::engine()) qktest::drainDispatch(*engine->mRuntime());
  }
  // Drains first, so a check never misses calls that are still queued.
  std::vector<Call> take(const std::string& op = {}) {
    drain();
    return exec->take(op);
  }
  // A button on the screen's root view with one action.
  std::shared_ptr<platform::Button> addButton(const std::string& selector, std::optional<std::string> title,
                                              int* fired = nullptr) {
    // The frame lies inside the root view, so ui->tap reaches the button.
    auto button = std::make_shared<platform::Button>(platform::Rect::make(20, 100, 200, 44));
    if (title) button->setTitle(*title, platform::kControlStateNormal);
    // The counter counts the platform action itself. Tests use it to show the hook leaves the
    // button's behaviour unchanged.
    button->addTarget(platform::ControlAction{selector, [fired] {
                        if (fired) ++*fired;
                      }},
                      platform::kControlEventTouchUpInside);
    screen->view()->addSubview(button);
    ui->settle();
    return button;
  }
  // Past the rate limit of the previous interaction.
  void later() { ui->advance(0.2); }
  // Formatted the same way as the value the tests expect under "_easy_trace_vc_object_hash_value".
  std::string screenHash() const { return std::to_string(platform::identityHash(*screen)); }

  // Optional, so that each test gets a fresh driver in SetUp and the driver is destroyed in
  // TearDown.
  std::optional<platform::UiDriver> ui;
  std::shared_ptr<HookExec> exec;
  std::shared_ptr<ScreenController> screen;
};

// The hooks are registered a second time and two more runtimes are created. The test still expects
// exactly one click and one leave/enter pair, which would double if the hooks were installed
// twice.
TEST_F(QKTrackHookTest, TheHooksAreInstalledOnceHoweverOftenTheRuntimeIsMade) {
  EXPECT_TRUE(QKEasyTraceHookRegister::isRegistered());
  QKEasyTraceHookRegister::hookRegister();
  for (int i = 0; i < 2; ++i) std::make_shared<QKRuntime>()->create();
  auto button = addButton("buttonTapped:", "Save");
  ui->tap(*button);
  const auto clicks = take("click");
  ASSERT_EQ(clicks.size(), 1u);

  auto next = std::make_shared<OtherController>();
  ui->window().setRootViewController(next);
  ui->settle();
  const auto calls = take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "leave");
  EXPECT_EQ(calls[1].op, "enter");
  EXPECT_EQ(calls[1].page, "OtherController");
}

TEST_F(QKTrackHookTest, AControlActionIsNamedBySelectorOrActionNameWithItsVisibleText) {
  struct Row {
    const char* selector;
    std::optional<std::string> actionName;
    std::optional<std::string> title;
    const char* name;
    const char* derived;
    const char* vtag;
  };
  // Expected values: the title "Save (3)" gives vtag "Save " (the "(3)" dropped, the space kept);
  // selector "a:b:" gives "ab:", with no vtag when there is no title. A non-empty action name wins
  // with "0", while an empty one falls back to the selector with "1".
  const Row rows[] = {
      {"buttonTapped:", std::nullopt, "Save (3)", "buttonTapped", "1", "Save "},
      {"a:b:", std::nullopt, std::nullopt, "ab:", "1", "<none>"},
      {"buttonTapped:", "saveButton", "OK", "saveButton", "0", "OK"},
      {"buttonTapped:", "", "OK", "buttonTapped", "1", "OK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int fired = 0;
    auto button = addButton(row.selector, row.title, &fired);
    // Set only when the row has a name, so the "" row does set an empty action name.
    if (row.actionName) setQkActionName(*button, row.actionName);
    // Moves each row's tap past the previous row's 100 ms window.
    later();
    ui->tap(*button);
    EXPECT_EQ(fired, 1);
    const auto clicks = take("click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].page, "ScreenController");
    EXPECT_EQ(clicks[0].action, row.name);
    EXPECT_EQ(clicks[0].isMethodName, row.derived);
    EXPECT_EQ(text(clicks[0].args, "vtag"), row.vtag);
    EXPECT_EQ(text(clicks[0].args, "_easy_trace_vc_object_hash_value"), screenHash());
    // Removed so that the next row's button is the only one under the tap point.
    button->removeFromSuperview();
  }
}

TEST_F(QKTrackHookTest, ATextFieldsActionCarriesItsText) {
  auto field = std::make_shared<platform::TextField>(platform::Rect::make(20, 100, 200, 31));
  field->setText("hell");
  field->addTarget(platform::ControlAction{"textChanged:", [] {}}, platform::kControlEventEditingChanged);
  screen->view()->addSubview(field);
  ui->settle();
  ASSERT_TRUE(field->becomeFirstResponder());
  later();
  ui->type("o");
  const auto clicks = take("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].action, "textChanged");
  // The text "hell" plus the typed "o" gives vtag "hello", which is the text after the edit.
  EXPECT_EQ(text(clicks[0].args, "vtag"), "hello");
}

// Timeline: the tap at 0 ms is recorded. The tap at 50 ms is dropped. The tap at 110 ms is also
// dropped, because the window runs from the dropped tap at 50 ms, only 60 ms earlier. fired is 3,
// so the actions ran every time.
TEST_F(QKTrackHookTest, InteractionsWithin100MsOfThePreviousOneAreDroppedAndStillMoveTheWindow) {
  int fired = 0;
  auto button = addButton("buttonTapped:", "Save", &fired);
  ui->tap(*button);
  ui->advance(0.05);
  ui->tap(*button);
  ui->advance(0.06);  // 110 ms after the first, 60 ms after the second
  ui->tap(*button);
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(take("click").size(), 1u);
  later();
  ui->tap(*button);
  EXPECT_EQ(take("click").size(), 1u);
}

TEST_F(QKTrackHookTest, APageIsTheFirstAncestorWhoseNextResponderIsAController) {
  auto inner = std::make_shared<platform::View>(platform::Rect::make(0, 0, 50, 50));
  screen->view()->addSubview(inner);
  auto child = std::make_shared<OtherController>();
  screen->addChildViewController(child);
  screen->view()->addSubview(child->view());
  child->didMoveToParentViewController(screen.get());
  auto loose = std::make_shared<platform::View>();
  ui->settle();

  struct Row {
    const char* what;
    const platform::View* view;
    const platform::ViewController* page;
  };
  // The expected pages fit a search that starts at the view's superview. The window's root view
  // has only the window above it, so it gives null. A child's root view sits under the screen's
  // root view, whose next responder is the screen.
  const Row rows[] = {
      {"a view under the root view", inner.get(), screen.get()},
      {"the window's root view", screen->view().get(), nullptr},
      {"a child's root view", child->view().get(), screen.get()},
      {"a view in no tree", loose.get(), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(QKTrackHookHelper::loadHookViewController(*row.view), row.page);
  }
}

// Answers the page of every view as the test sets it.
class Resolver : public QKEasyTraceDelegate {
 public:
  // Gives the same answer for every view, whichever the test set last.
  QKEasyTracePageObject queryParentUIViewControllerOrUIView(platform::View&) override { return answer; }
  QKEasyTracePageObject answer;
};

TEST_F(QKTrackHookTest, TheDelegateDecidesThePageAndATextAnswerStopsTheRecording) {
  auto resolver = std::make_shared<Resolver>();
  QKEasyTraceHelper::sharedHelper().setMEasyTraceDelegate(resolver);
  int fired = 0;
  auto button = addButton("buttonTapped:", "Save", &fired);
  auto banner = std::make_shared<platform::View>(platform::Rect::make(0, 0, 10, 10));
  setQkPageNameAlias(*banner, "Banner");

  struct Row {
    const char* what;
    QKEasyTracePageObject answer;
    std::vector<std::string> pages;
  };
  // A text answer suppresses the click entirely. An empty answer falls back to the controller. A
  // view answer makes its class name "View" the page.
  const std::vector<Row> rows = {
      {"a text answer", std::string("skip"), {}},
      {"no answer falls back", QKEasyTracePageObject{}, {"ScreenController"}},
      {"a view stands for the page", banner.get(), {"View"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    resolver->answer = row.answer;
    later();
    fired = 0;
    ui->tap(*button);
    EXPECT_EQ(fired, 1);
    std::vector<std::string> pages;
    for (const Call& c : take("click")) pages.push_back(c.page);
    EXPECT_EQ(pages, row.pages);
  }
  // Repeats the view answer to check that the alias and hash keys are taken from the banner, not
  // from the screen.
  resolver->answer = banner.get();
  later();
  ui->tap(*button);
  const auto clicks = take("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(text(clicks[0].args, "_easy_trace_page_name_alias_value"), "Banner");
  EXPECT_EQ(text(clicks[0].args, "_easy_trace_vc_object_hash_value"), std::to_string(platform::identityHash(*banner)));
}

TEST_F(QKTrackHookTest, ATouchedViewIsNamedByItsActionNameElseAsInvalid) {
  auto view = std::make_shared<platform::View>(platform::Rect::make(0, 100, 100, 100));
  screen->view()->addSubview(view);
  ui->settle();
  ui->tap(*view);
  auto clicks = take("click");
  // The tap reports only once even though the root view is also touched, because its turn falls
  // within the same 100 ms window.
  ASSERT_EQ(clicks.size(), 1u) << "the root view's turn comes within the same 100 ms";
  EXPECT_EQ(clicks[0].action, "_easy_trace_invalid_control_name");
  EXPECT_EQ(clicks[0].isMethodName, "0");
  EXPECT_EQ(clicks[0].page, "ScreenController");

  setQkActionName(*view, "banner");
  // The args are consumed by the next click. The check below shows they are cleared from the view
  // after it.
  setQkArgs(*view, Dict{{"slot", "top"}});
  later();
  ui->tap(*view);
  clicks = take("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].action, "banner");
  EXPECT_EQ(text(clicks[0].args, "slot"), "top");
  EXPECT_FALSE(qkArgs(*view)) << "sent once";
}

TEST_F(QKTrackHookTest, ATapRecognizerIsNamedFunctionNameUnlessItHasAName) {
  auto view = std::make_shared<platform::View>(platform::Rect::make(0, 100, 100, 100));
  int tapped = 0;
  // Counts only the Ended state, so the callback's count is one per completed tap.
  auto tap = std::make_shared<platform::TapGestureRecognizer>([&](platform::GestureRecognizer& r) {
    if (r.state() == platform::GestureRecognizerState::Ended) ++tapped;
  });
  view->addGestureRecognizer(tap);
  screen->view()->addSubview(view);
  ui->settle();
  ui->tap(*view);
  EXPECT_EQ(tapped, 1);
  auto clicks = take("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].action, "function_name");
  EXPECT_EQ(clicks[0].isMethodName, "1");
  EXPECT_EQ(clicks[0].page, "ScreenController");

  setQkActionName(*tap, "photoTap");
  later();
  ui->tap(*view);
  clicks = take("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].action, "photoTap");
  EXPECT_EQ(clicks[0].isMethodName, "0");
}

// A table with rows "Row 0 (n)" ...
class Rows : public platform::TableViewDataSource {
 public:
  // Three rows. Cells are reused by identifier, and each label reads "Row <n> (2)", so the
  // expected vtag drops the "(2)" just as the button title does.
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) override { return 3; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                        platform::IndexPath ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "row");
    cell->textLabel().setText("Row " + std::to_string(ip.row) + " (2)");
    return cell;
  }
};

TEST_F(QKTrackHookTest, ASelectedCellIsNamedByItsClassWithItsLabelAsVisibleText) {
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<platform::TableView>(platform::Rect::make(0, 0, 375, 400));
  table->setDataSource(rows);
  screen->view()->addSubview(table);
  ui->settle();
  // Section 0, row 1. Only the click named "TableViewCell" is kept, so any other click the tap
  // brings is ignored.
  ui->tapRow(*table, platform::IndexPath{0, 1});
  std::vector<Call> cells;
  for (const Call& c : take("click"))
    if (c.action == "TableViewCell") cells.push_back(c);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].isMethodName, "1");
  EXPECT_EQ(text(cells[0].args, "vtag"), "Row 1 ");
  EXPECT_EQ(cells[0].page, "ScreenController");
  // A deselection made by code must add no click.
  table->deselectRowAtIndexPath(platform::IndexPath{0, 1}, false);
  EXPECT_THAT(take("click"), IsEmpty()) << "a deselection is not reported";
}

TEST_F(QKTrackHookTest, AppearancesAreEntersAndLeavesWithHasAppearedFromTheSecondAndArgsEveryTime) {
  auto first = std::make_shared<OtherController>();
  setQkArgs(*first, Dict{{"from", "menu"}});
  auto nav = std::make_shared<platform::NavigationController>(first);
  ui->window().setRootViewController(nav);
  ui->settle();
  // Discards the enter for the navigation controller's first page.
  take();
  nav->pushViewController(std::make_shared<ScreenController>(), false);
  ui->settle();
  nav->popViewControllerAnimated(false);
  ui->settle();
  const auto calls = take();
  std::vector<std::string> seen;
  for (const Call& c : calls)
    seen.push_back(c.op + " " + c.page + " from=" + text(c.args, "from") +
                   " appeared=" + text(c.args, "_easy_trace_vc_has_appeared"));
  // Push and pop each give a leave and then an enter. The returning first controller carries
  // appeared=1 because it has appeared before. Its from=menu is present every time, so a
  // controller's args are not used up, unlike a control's.
  EXPECT_THAT(seen, ElementsAre("leave OtherController from=menu appeared=<none>",
                                "enter ScreenController from=<none> appeared=<none>",
                                "leave ScreenController from=<none> appeared=<none>",
                                "enter OtherController from=menu appeared=1"));
  for (const Call& c : calls) {
    EXPECT_EQ(text(c.args, "_easy_trace_flag"), "<none>") << "the public interface takes the mark off";
    EXPECT_NE(text(c.args, "_easy_trace_vc_object_hash_value"), "<none>");
  }
  EXPECT_EQ(qkArgs(*first), (Dict{{"from", "menu"}})) << "a controller keeps its arguments";
}

TEST_F(QKTrackHookTest, ALeaveCarriesTheWebPageFlagOnceAndThePageKeysWhenSet) {
  // Each page key is set on the screen before the leave, so the leave's args can be checked for
  // every one of them.
  setQkH5HasCalled(*screen, "1");
  setQkPageNameAlias(*screen, "Home");
  setQkProperties(*screen, Dict{{"tab", "2"}});
  setQkNavUrl(*screen, platform::URL::parse("plimbo://photos?spm=1.2"));
  ui->window().setRootViewController(std::make_shared<OtherController>());
  ui->settle();
  auto calls = take("leave");
  ASSERT_EQ(calls.size(), 1u);
  const Dict& args = calls[0].args;
  EXPECT_EQ(text(args, "_easy_trace_vc_h5_has_called"), "1");
  EXPECT_EQ(text(args, "_easy_trace_page_name_alias_value"), "Home");
  EXPECT_EQ(args.at("_easy_trace_update_properties_obj"), Value(Dict{{"tab", "2"}}));
  // The navigation URL travels as an object value rather than as text, so it is read back as a
  // URL.
  auto url = args.at("_easy_trace_vc_object_navurl_value").object<const platform::URL>();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "plimbo://photos?spm=1.2");
  EXPECT_FALSE(qkH5HasCalled(*screen)) << "forgotten at the leave";
}

TEST_F(QKTrackHookTest, AControlsArgsGoWithItsNextActionOnly) {
  auto button = addButton("buttonTapped:", "Save");
  setQkArgs(*button, Dict{{"k", "v"}});
  ui->tap(*button);
  // Leaves the 100 ms window so that both taps are recorded and the second can show the args are
  // gone.
  later();
  ui->tap(*button);
  const auto clicks = take("click");
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(text(clicks[0].args, "k"), "v");
  EXPECT_EQ(text(clicks[1].args, "k"), "<none>");
}

// With tracing off, every platform effect still happens (action, gesture, row selection, view
// load), yet the executor receives nothing and the appearance mark is never set.
TEST_F(QKTrackHookTest, WithTracingOffNothingIsRecordedAndThePlatformBehavesAsBefore) {
  QKEasyTraceHelper::sharedHelper().setMIsEasyTraceEnable(false);
  int fired = 0;
  auto button = addButton("buttonTapped:", "Save", &fired);
  auto view = std::make_shared<platform::View>(platform::Rect::make(0, 200, 100, 100));
  int tapped = 0;
  view->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([&](platform::GestureRecognizer& r) {
    if (r.state() == platform::GestureRecognizerState::Ended) ++tapped;
  }));
  screen->view()->addSubview(view);
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<platform::TableView>(platform::Rect::make(0, 320, 375, 300));
  table->setDataSource(rows);
  screen->view()->addSubview(table);
  ui->settle();

  ui->tap(*button);
  ui->tap(*view);
  ui->tapRow(*table, platform::IndexPath{0, 0});
  auto next = std::make_shared<OtherController>();
  ui->window().setRootViewController(next);
  ui->settle();

  EXPECT_EQ(fired, 1);
  EXPECT_EQ(tapped, 1);
  EXPECT_EQ(table->indexPathForSelectedRow(), (platform::IndexPath{0, 0}));
  EXPECT_TRUE(next->isViewLoaded());
  EXPECT_THAT(take(), IsEmpty());
  EXPECT_FALSE(qkHasAppeared(*next));
}

// Hears the navigation controller's calls as the application's own delegate.
struct AppDelegate : platform::NavigationControllerDelegate {
  // Records each shown controller's class, to prove the application's delegate still receives
  // every call.
  void didShowViewController(platform::NavigationController&, platform::ViewController& c, bool) override {
    shown.push_back(c.className());
  }
  std::vector<std::string> shown;
};

TEST_F(QKTrackHookTest, NavigationTrackingEntersPushedPagesAndLeavesTheRealDelegateInPlace) {
  auto nav = std::make_shared<platform::NavigationController>(std::make_shared<OtherController>());
  auto delegate = std::make_shared<AppDelegate>();
  nav->setDelegate(delegate);
  ui->window().setRootViewController(nav);
  ui->settle();
  // Cleared so that the first page's show is not counted.
  delegate->shown.clear();
  nav->pushViewController(std::make_shared<ScreenController>(), false);
  ui->settle();
  EXPECT_THAT(take("manual enter"), IsEmpty()) << "not before it is turned on";

  // The exclusion is by class name, so the ExcludedController push below is shown but not entered.
  QK::getExecProxy()->turnOnGlobalNavigationTrack({"ExcludedController"});
  EXPECT_TRUE(QKNavigationDelegateHelper::sharedHelper()->enabled());
  nav->pushViewController(std::make_shared<OtherController>(), false);
  ui->settle();
  nav->pushViewController(std::make_shared<ExcludedController>(), false);
  ui->settle();
  std::vector<std::string> entered;
  for (const Call& c : take("manual enter")) entered.push_back(c.page);
  EXPECT_THAT(entered, ElementsAre("OtherController"));
  EXPECT_EQ(nav->delegate(), delegate);
  // ScreenController was pushed before tracking was turned on, yet the delegate saw it too. The
  // delegate kept its place throughout.
  EXPECT_THAT(delegate->shown, ElementsAre("ScreenController", "OtherController", "ExcludedController"));

  // After stop, popping must give no manual enter.
  QKNavigationDelegateHelper::sharedHelper()->stop();
  nav->popViewControllerAnimated(false);
  ui->settle();
  EXPECT_THAT(take("manual enter"), IsEmpty()) << "stopped";
}

TEST_F(QKTrackHookTest, TheSystemHooksForwardActiveAndResignUntilTheirPreStop) {
  auto hooks = std::make_shared<QKSystemHooks>();
  hooks->setMRuntime(QK::engine()->mRuntime());
  auto& app = platform::Application::shared();
  app.setApplicationState(platform::ApplicationState::Active);
  ui->settle();
  // Hooks start only after the Active state has settled and the record is cleared, so only the
  // later changes are checked.
  take();
  hooks->start();
  app.setApplicationState(platform::ApplicationState::Background);
  ui->settle();
  app.setApplicationState(platform::ApplicationState::Active);
  ui->settle();
  std::vector<std::string> ops;
  for (const Call& c : take()) ops.push_back(c.op);
  EXPECT_THAT(ops, ElementsAre("background", "foreground"));

  hooks->preStop();
  // After preStop, Inactive and Active must forward nothing.
  app.setApplicationState(platform::ApplicationState::Inactive);
  ui->settle();
  app.setApplicationState(platform::ApplicationState::Active);
  ui->settle();
  EXPECT_THAT(take(), IsEmpty());
}

TEST(QKTrackHookHelperTest, SmallHelpers) {
  // The expected values fit dropping the last digit: 123 gives 120, and 7 gives 0.
  EXPECT_EQ(QKTrackHookHelper::formatResultNumber(123), 120);
  EXPECT_EQ(QKTrackHookHelper::formatResultNumber(7), 0);
  EXPECT_STREQ(QKTrackHookHelper::argsKey(), "qk_args");
  EXPECT_STREQ(QKTrackHookHelper::methodKey(), "qk_method");
  EXPECT_STREQ(QKTrackHookHelper::hookLogKey(), "qk_hook_log");
  EXPECT_THAT(QKTrackHookHelper::formatNSObjectPosition(nullptr), IsEmpty());
  auto tap = std::make_shared<platform::TapGestureRecognizer>();
  // The same recognizer must come back whether a selector text or a null Value is passed.
  EXPECT_EQ(&formatGestureAction(*tap, Value("tapped:")), tap.get());
  EXPECT_EQ(&formatGestureAction(*tap, Value()), tap.get());
}

}  // namespace
