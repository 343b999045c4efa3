/*
 * Tests the shared HookPoints by installing wrappers on each point and checking where, in what
 * order and how often the UI model passes through them. Appearance runs are compared with plain
 * runs of the same actions on a fresh driver. Every test makes its own UiDriver; once a driver is
 * destroyed the points are back to the platform's, and attributes of objects that outlive it are
 * emptied, so wrappers do not reach the next run. Further tests cover object attributes held
 * strongly or weakly, class names and identity hashes.
 */
#include "platform/ui/hook_points.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/durations.h"
#include "platform/ui/exception.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/recording_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/touch.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Log = std::vector<std::string>;

// A name for a view in the logs: its accessibility label, else its class.
std::string nameOf(const View* view) {
  // A null view shows as "nil" so a log line can still be written.
  if (!view) return "nil";
  return view->accessibilityLabel().empty() ? view->className() : view->accessibilityLabel();
}

// Wraps both appearance points: a RecordingController's did-call is written
// into the journal between "hook> <name> <call>" and "hook< <name> <call>".
void hookAppearance(const std::shared_ptr<LifeCycleJournal>& journal) {
  // Builds one around-function per call name; the journal pointer is captured by value, so the
  // wrappers keep it alive after this function returns.
  auto wrap = [journal](const char* call) {
    return [journal, call](const std::function<void(ViewController&, bool)>& previous, ViewController& c,
                           bool animated) {
      // Controllers that are not RecordingControllers still pass through `previous` but write no
      // hook lines.
      auto* r = dynamic_cast<RecordingController*>(&c);
      if (r) journal->write("hook> " + r->name() + " " + call);
      previous(c, animated);
      if (r) journal->write("hook< " + r->name() + " " + call);
    };
  };
  HookPoints::shared().viewDidAppear.installAround(wrap("viewDidAppear"));
  HookPoints::shared().viewDidDisappear.installAround(wrap("viewDidDisappear"));
}

// The journal of the plain platform with each did-call wrapped as hookAppearance wraps it.
Log wrappedAsHooked(const Log& plain) {
  // The first group captures the controller name and the second the did-call; `\b` keeps a longer
  // word that starts with a call name from matching.
  static const std::regex didCall("^(\\S+) (viewDidAppear|viewDidDisappear)\\b.*");
  Log out;
  for (const std::string& line : plain) {
    std::smatch m;
    const bool did = std::regex_match(line, m, didCall);
    // The hook lines surround the matched line just as hookAppearance writes them around
    // `previous`.
    if (did) out.push_back("hook> " + m[1].str() + " " + m[2].str());
    out.push_back(line);
    if (did) out.push_back("hook< " + m[1].str() + " " + m[2].str());
  }
  return out;
}

// A table with rows "Row 0" ... "Row n-1".
class Rows : public TableViewDataSource {
 public:
  explicit Rows(int count) : count_(count) {}
  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override { return count_; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath ip) override {
    // Cells are reused through the "row" identifier and a new one is made only when none is free.
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    cell->textLabel().setText("Row " + std::to_string(ip.row));
    return cell;
  }

 private:
  int count_;
};

struct RecordingNavigation : NavigationControllerDelegate {
  RecordingNavigation(std::string who, std::shared_ptr<LifeCycleJournal> journal)
      : who(std::move(who)), journal(std::move(journal)) {}
  // Uses the RecordingController's name when there is one, otherwise the class name.
  static std::string name(ViewController& c) {
    auto* r = dynamic_cast<RecordingController*>(&c);
    return r ? r->name() : c.className();
  }
  void willShowViewController(NavigationController&, ViewController& c, bool) override {
    journal->write(who + " willShow " + name(c));
  }
  void didShowViewController(NavigationController&, ViewController& c, bool) override {
    journal->write(who + " didShow " + name(c));
  }
  std::string who;
  std::shared_ptr<LifeCycleJournal> journal;
};

// The navigation lines of a journal.
Log shows(const Log& lines) {
  Log out;
  for (const auto& l : lines) {
    // Keeps only will-show and did-show lines, so other journal lines do not affect the navigation
    // checks.
    if (l.find("willShow") != std::string::npos || l.find("didShow") != std::string::npos) out.push_back(l);
  }
  return out;
}

}  // namespace

TEST(HookPointsTest, AppearanceHooksRunAroundEveryDidCallInTheLifeCycleOrder) {
  // Each action runs twice on a fresh model: plain, then with both appearance
  // points wrapped; the wrapped journal is the plain one with every did-call
  // inside its hook, so the order holds and each call is made exactly once.
  using Action = std::function<void(UiDriver&, const std::shared_ptr<LifeCycleJournal>&, bool animated)>;
  auto make = [](const std::string& name, const std::shared_ptr<LifeCycleJournal>& j) {
    return std::make_shared<RecordingController>(name, j);
  };
  struct Case {
    std::string name;
    Action action;
  };
  const std::vector<Case> cases = {
      {"window root set",
       [&](UiDriver& ui, const auto& j, bool) {
         ui.window().setRootViewController(make("A", j));
         ui.settle();
         ui.window().setRootViewController(make("B", j));
         ui.settle();
       }},
      {"push and pop",
       [&](UiDriver& ui, const auto& j, bool animated) {
         auto nav = std::make_shared<NavigationController>(make("A", j));
         ui.window().setRootViewController(nav);
         ui.settle();
         nav->pushViewController(make("B", j), animated);
         ui.advance(kPushTransitionDuration);
         nav->popViewControllerAnimated(animated);
         ui.advance(kPushTransitionDuration);
       }},
      {"present and dismiss",
       [&](UiDriver& ui, const auto& j, bool animated) {
         auto a = make("A", j);
         ui.window().setRootViewController(a);
         ui.settle();
         a->presentViewController(make("B", j), animated);
         ui.advance(kModalTransitionDuration);
         a->dismissViewControllerAnimated(animated);
         ui.advance(kModalTransitionDuration);
       }},
  };
  // Each case runs both unanimated and animated.
  for (const Case& c : cases) {
    for (bool animated : {false, true}) {
      SCOPED_TRACE(c.name + (animated ? ", animated" : ""));
      Log plain;
      {
        UiDriver ui;
        auto journal = std::make_shared<LifeCycleJournal>();
        c.action(ui, journal, animated);
        plain = journal->take();
      }
      UiDriver ui;
      auto journal = std::make_shared<LifeCycleJournal>();
      hookAppearance(journal);
      c.action(ui, journal, animated);
      // Equality shows that the life-cycle order is unchanged and that each did-call runs exactly
      // once inside its wrapper.
      EXPECT_EQ(journal->take(), wrappedAsHooked(plain));
      // Requires at least one viewDidAppear, so the comparison cannot pass on two empty journals.
      EXPECT_NE(std::count_if(plain.begin(), plain.end(),
                              [](const auto& l) { return l.find("viewDidAppear") != std::string::npos; }),
                0);
    }
  }
}

TEST(HookPointsTest, ControlActionsChainInInstallOrderAndAResetLeavesThePlainPlatform) {
  Log log;
  std::shared_ptr<Button> button;
  auto showButton = [&](UiDriver& ui) {
    button = std::make_shared<Button>(Rect::make(20, 100, 120, 44));
    button->setTitle("Save", kControlStateNormal);
    button->addTarget(ControlAction{"buttonTapped:", [&] { log.push_back("target buttonTapped:"); }},
                      kControlEventTouchUpInside);
    button->addTarget(ControlAction{"a:b:", [&] { log.push_back("target a:b:"); }}, kControlEventTouchUpInside);
    ui.window().addSubview(button);
    ui.settle();
  };
  {
    UiDriver ui;
    showButton(ui);
    using Impl = decltype(HookPoints::shared().sendAction)::Implementation;
    // The first replacement through `exchange`, the second around it.
    auto previous = std::make_shared<Impl>();
    *previous = HookPoints::shared().sendAction.exchange(
        [&log, previous](Control& control, const ControlAction& action, const Event* event) {
          auto* b = dynamic_cast<Button*>(&control);
          log.push_back("first> " + action.name + " from " + (b ? b->currentTitle().value_or("") : "?") +
                        (event ? " with event" : ""));
          (*previous)(control, action, event);
          log.push_back("first<");
        });
    HookPoints::shared().sendAction.installAround(
        [&log](const Impl& previous, Control& control, const ControlAction& action, const Event* event) {
          log.push_back("second> " + action.name);
          previous(control, action, event);
          log.push_back("second<");
        });
    ui.tap(*button);
    // The last installed wrapper runs outermost, and each target's action goes through the whole
    // chain on its own, in the order the targets were added.
    EXPECT_THAT(log, ElementsAre("second> buttonTapped:", "first> buttonTapped: from Save with event",
                                 "target buttonTapped:", "first<", "second<", "second> a:b:",
                                 "first> a:b: from Save with event", "target a:b:", "first<", "second<"));
    log.clear();

    // Both empty replacements throw, and the next tap still logs the same ten lines.
    EXPECT_THROW(HookPoints::shared().sendAction.exchange({}), Exception);
    EXPECT_THROW(HookPoints::shared().sendAction.installAround({}), Exception);
    ui.tap(*button);
    EXPECT_EQ(log.size(), 10u) << "a refused replacement leaves the chain as it was";
    log.clear();
  }
  // A new driver after the first one's end shows the plain platform: only the two targets log.
  UiDriver ui;
  showButton(ui);
  ui.tap(*button);
  EXPECT_THAT(log, ElementsAre("target buttonTapped:", "target a:b:"));
}

TEST(HookPointsTest, TouchEndsReachTheViewPointUpTheResponderChainUntilAViewKeepsThem) {
  // Logs, then forwards through the base so the touch keeps travelling up the responder chain.
  struct Controller : ViewController {
    Log* log = nullptr;
    void touchesEnded(const TouchList& touches, const Event* event) override {
      log->push_back("controller");
      ViewController::touchesEnded(touches, event);
    }
  };
  // Swallows ended touches without calling the base, which stops the chain at this view.
  struct Keeper : View {
    using View::View;
    void touchesEnded(const TouchList&, const Event*) override {}
  };
  UiDriver ui;
  Log log;
  auto controller = std::make_shared<Controller>();
  controller->log = &log;
  controller->view()->setAccessibilityLabel("root");
  auto container = std::make_shared<View>(Rect::make(0, 100, 300, 100));
  container->setAccessibilityLabel("container");
  auto label = std::make_shared<Label>(Rect::make(10, 10, 100, 40));
  label->setText("Hello");
  label->setAccessibilityLabel("label");
  label->setUserInteractionEnabled(true);
  container->addSubview(label);
  controller->view()->addSubview(container);
  auto keeper = std::make_shared<Keeper>(Rect::make(0, 300, 300, 100));
  keeper->setAccessibilityLabel("keeper");
  auto kept = std::make_shared<Label>(Rect::make(10, 10, 100, 40));
  kept->setAccessibilityLabel("kept");
  kept->setUserInteractionEnabled(true);
  keeper->addSubview(kept);
  controller->view()->addSubview(keeper);
  ui.window().setRootViewController(controller);
  ui.settle();

  // Logs the view that receives the ended touch and the view that was touched.
  HookPoints::shared().viewTouchesEnded.installAround(
      [&log](const auto& previous, View& view, const TouchList& touches, const Event* event) {
        log.push_back(nameOf(&view) + " touched " + nameOf(touches.front()->view()));
        previous(view, touches, event);
      });
  ui.tap(*label);
  // The touch moves label → container → root view → controller → window. The controller is not a
  // view, so it writes its own line and no point line.
  EXPECT_THAT(log, ElementsAre("label touched label", "container touched label", "root touched label",
                               "controller", "Window touched label"));
  // The root view's next responder is its controller, which is why "controller" appears between
  // root and Window.
  EXPECT_EQ(controller->view()->nextResponder(), controller.get());
  log.clear();

  ui.tap(*kept);
  // The touched label passes the point and forwards to the keeper, whose override ends the chain.
  EXPECT_THAT(log, ElementsAre("kept touched kept")) << "the keeper does not call the base";
}

TEST(HookPointsTest, ATapRecognizersTouchEndReachesItsPoint) {
  UiDriver ui;
  Log log;
  auto view = std::make_shared<View>(Rect::make(0, 100, 200, 200));
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
    if (r.state() == GestureRecognizerState::Ended) log.push_back("action");
  });
  view->addGestureRecognizer(tap);
  ui.window().addSubview(view);
  ui.settle();
  HookPoints::shared().tapTouchesEnded.installAround(
      [&](const auto& previous, TapGestureRecognizer& r, const TouchList& touches, const Event& event) {
        log.push_back("hook> " + r.className() + " on " + nameOf(r.view()) + " state " +
                      std::to_string(static_cast<int>(r.state())));
        previous(r, touches, event);
        log.push_back("hook< state " + std::to_string(static_cast<int>(r.state())));
      });
  ui.tap(*view);
  // The action runs inside `previous`, between the hook's two lines.
  EXPECT_THAT(log, ElementsAre("hook> TapGestureRecognizer on View state 0", "action", "hook< state 3"));
}

TEST(HookPointsTest, SelectingAndDeselectingARowReachTheCellPointWithTheFlag) {
  UiDriver ui;
  auto rows = std::make_shared<Rows>(3);
  auto table = std::make_shared<TableView>(Rect::make(0, 0, 375, 400));
  table->setDataSource(rows);
  ui.window().addSubview(table);
  ui.settle();
  Log log;
  HookPoints::shared().cellSetSelected.installAround(
      [&](const auto& previous, TableViewCell& cell, bool selected, bool animated) {
        log.push_back(cell.textLabel().text() + (selected ? " selected" : " deselected") +
                      (animated ? " animated" : ""));
        previous(cell, selected, animated);
      });
  // Section 0, row 1; the driver's tap selects the row without animation.
  ui.tapRow(*table, IndexPath{0, 1});
  EXPECT_THAT(log, ElementsAre("Row 1 selected"));
  TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath{0, 1});
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->isSelected());
  log.clear();
  // The animated flag passed here reaches the point unchanged.
  table->deselectRowAtIndexPath(IndexPath{0, 1}, true);
  EXPECT_THAT(log, ElementsAre("Row 1 deselected animated"));
  EXPECT_FALSE(cell->isSelected());
}

TEST(HookPointsTest, NavigationObserversHearWillAndDidShowBeforeTheRealDelegate) {
  UiDriver ui;
  auto journal = std::make_shared<LifeCycleJournal>();
  auto observer = std::make_shared<RecordingNavigation>("observer", journal);
  auto delegate = std::make_shared<RecordingNavigation>("delegate", journal);
  HookPoints::shared().navigationObservers.add(observer);
  // The second add is ignored, so each show produces one observer line.
  HookPoints::shared().navigationObservers.add(observer);  // once is enough

  auto nav = std::make_shared<NavigationController>(std::make_shared<RecordingController>("A", journal));
  nav->setDelegate(delegate);
  ui.window().setRootViewController(nav);
  ui.settle();
  // Discards the lines from the initial show so only push and pop are checked.
  journal->take();
  EXPECT_EQ(nav->delegate(), delegate);

  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "not animated");
    nav->pushViewController(std::make_shared<RecordingController>("B", journal), animated);
    ui.advance(kPushTransitionDuration);
    nav->popViewControllerAnimated(animated);
    ui.advance(kPushTransitionDuration);
    // For every show the observer hears before the delegate, and will-show comes before did-show.
    EXPECT_THAT(shows(journal->take()),
                ElementsAre("observer willShow B", "delegate willShow B", "observer didShow B", "delegate didShow B",
                            "observer willShow A", "delegate willShow A", "observer didShow A",
                            "delegate didShow A"));
  }

  // A controller with no delegate still notifies observers.
  auto alone = std::make_shared<NavigationController>(std::make_shared<RecordingController>("C", journal));
  ui.window().setRootViewController(alone);
  ui.settle();
  journal->take();
  alone->pushViewController(std::make_shared<RecordingController>("D", journal), false);
  ui.settle();
  EXPECT_EQ(alone->delegate(), nullptr);
  EXPECT_THAT(shows(journal->take()), ElementsAre("observer willShow D", "observer didShow D"));

  // After removal the pop produces no show lines.
  HookPoints::shared().navigationObservers.remove(observer.get());
  alone->popViewControllerAnimated(false);
  ui.settle();
  EXPECT_THAT(shows(journal->take()), IsEmpty());
  HookPoints::shared().navigationObservers.add(observer);
  // The list holds the observer weakly, so dropping the last strong reference silences it even
  // though it was added again.
  observer.reset();  // held weakly
  alone->pushViewController(std::make_shared<RecordingController>("E", journal), false);
  ui.settle();
  EXPECT_THAT(shows(journal->take()), IsEmpty());
}

TEST(HookPointsTest, AttributesHeldStronglyOrWeaklyGoWithTheirOwner) {
  struct Payload {};
  struct Owner {
    std::string kind;
    std::function<std::shared_ptr<void>(ObjectAttributes*&)> make;
  };
  const std::vector<Owner> owners = {
      {"view",
       [](ObjectAttributes*& a) {
         auto v = std::make_shared<Button>();
         a = &v->attributes();
         return std::shared_ptr<void>(v);
       }},
      {"view controller",
       [](ObjectAttributes*& a) {
         auto c = std::make_shared<ViewController>();
         a = &c->attributes();
         return std::shared_ptr<void>(c);
       }},
      {"gesture recognizer",
       [](ObjectAttributes*& a) {
         auto r = std::make_shared<TapGestureRecognizer>();
         a = &r->attributes();
         return std::shared_ptr<void>(r);
       }},
  };
  UiDriver ui;
  for (const Owner& o : owners) {
    SCOPED_TRACE(o.kind);
    ObjectAttributes* attributes = nullptr;
    auto owner = o.make(attributes);
    auto strong = std::make_shared<Payload>();
    auto weak = std::make_shared<Payload>();
    std::weak_ptr<Payload> strongSeen = strong, weakSeen = weak;
    // `set` holds the value strongly, while `setWeak` holds an object weakly.
    attributes->set("qkActionName", "save");
    attributes->set("qkArgs", Value::object(strong));
    attributes->setWeak("page", Value::object(weak));
    // Only the attribute still holds the strong payload, so it stays alive.
    strong.reset();
    EXPECT_EQ(attributes->get("qkActionName").text(), "save");
    EXPECT_EQ(attributes->get("qkArgs").object<Payload>(), strongSeen.lock()) << "held strongly";
    EXPECT_EQ(attributes->get("page").object<Payload>(), weak);
    EXPECT_TRUE(attributes->get("missing").isNull());

    weak.reset();
    EXPECT_TRUE(attributes->get("page").isNull()) << "held weakly";
    // A text value has no object to hold weakly, so it is stored as given.
    attributes->setWeak("qkActionName", "open");  // no object: copied
    EXPECT_EQ(attributes->get("qkActionName").text(), "open");
    attributes->remove("qkActionName");
    EXPECT_TRUE(attributes->get("qkActionName").isNull());

    // Destroying the owner releases the strongly held payload with it.
    owner.reset();
    EXPECT_TRUE(strongSeen.expired()) << "the strong hold went with the owner";
  }
}

TEST(HookPointsTest, TheDriversResetEmptiesAttributesOfObjectsThatOutliveIt) {
  auto controller = std::make_shared<ViewController>();
  auto payload = std::make_shared<int>(1);
  std::weak_ptr<int> seen = payload;
  {
    UiDriver ui;
    controller->attributes().set("qkHasAppeared", "1");
    controller->view()->attributes().set("qkArgs", Value::object(std::move(payload)));
  }
  // The driver's end emptied both attribute sets, releasing the payload even though the controller
  // is still alive.
  EXPECT_TRUE(controller->attributes().empty());
  EXPECT_TRUE(controller->view()->attributes().empty());
  EXPECT_TRUE(seen.expired());
}

TEST(HookPointsTest, ControllersNameTheirClassAndHaveStableDistinctIdentityHashes) {
  // A local class name is still reported by className, also through a base reference.
  struct QMPhotoViewController : ViewController {};
  UiDriver ui;
  auto a = std::make_shared<QMPhotoViewController>();
  auto b = std::make_shared<QMPhotoViewController>();
  EXPECT_EQ(a->className(), "QMPhotoViewController");
  EXPECT_EQ(static_cast<ViewController&>(*a).className(), "QMPhotoViewController");
  EXPECT_EQ(identityHash(*a), identityHash(*a));
  // The hash is the same whether it is taken through the base reference or the concrete type.
  EXPECT_EQ(identityHash(static_cast<Responder&>(*a)), identityHash(*a));
  EXPECT_NE(identityHash(*a), identityHash(*b));

  // A Value made from a base-typed pointer still reports the dynamic class and the same object.
  const Value asBase = Value::object(std::shared_ptr<ViewController>(a));
  const Value asOwn = Value::object(a);
  EXPECT_EQ(asBase.objectClassName(), "QMPhotoViewController");
  EXPECT_EQ(asOwn.objectClassName(), "QMPhotoViewController");
  EXPECT_EQ(asBase.object<ViewController>().get(), a.get());
}
