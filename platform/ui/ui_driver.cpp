/*
 * Drives the UI model the way a person would, for tests. Construction resets every shared model,
 * switches to virtual time and shows one key window. Each gesture first checks through
 * `reachablePoint` that a real finger could touch the target, then injects touches and calls
 * `settle`, which drains the main loop until no work is left. Queries and dumps walk all windows.
 * Scrolling, row, keyboard and modal helpers build on tap and pan, and most steps end with a
 * settle, so a test sees the state after everything the step set off has run.
 */
#include "platform/ui/ui_driver.h"

#include <algorithm>
#include <cmath>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/location_manager.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/appearance.h"
#include "platform/ui/attributed_label.h"
#include "platform/ui/bars.h"
#include "platform/ui/application.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/control.h"
#include "platform/ui/driver_support.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/hook_points.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/network_activity_indicator_manager.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/status_bar_message.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_animation.h"
#include "platform/ui/view_controller.h"

namespace platform {

namespace {

// The cap on settle rounds. Work that keeps scheduling more work fails after this many rounds
// instead of hanging.
constexpr int kSettleRounds = 1000;

// Puts every shared singleton back to its starting state, so one driver's test leaves nothing
// behind for the next.
void resetModel() {
  MainLoop::shared().reset();
  ViewAnimation::reset();
  GestureEnvironment::shared().reset();
  Keyboard::shared().reset();
  Responder::dropFirstResponder();
  StatusBar::shared().reset();
  NetworkActivityIndicatorManager::shared().setEnabled(false);
  StatusBarMessage::shared().reset();
  Application::shared().reset();
  AlertView::resetRegistry();
  resetAppearanceDefaults();
  HookPoints::shared().reset();
  ObjectAttributes::clearAll();
  ComposeRecorder::reset();
  LocationSimulator::reset();
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A dump line stays one line.
std::string oneLine(std::string s) {
  // The search resumes two characters on, past the inserted backslash and `n`. For example, "a\nb"
  // becomes `a\nb` with a literal backslash-n.
  for (std::size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 2)) s.replace(at, 1, "\\n");
  return s;
}

// Writes one line for the view, then its unfinished animations and its drawn sublayers, then
// recurses into subviews. Each level indents two more spaces. A hidden view is skipped along with
// its whole subtree.
void dumpTree(const View& view, int depth, std::string& out) {
  if (view.isHidden()) return;
  std::string line(static_cast<std::size_t>(depth) * 2, ' ');
  line += view.className();
  if (view.tag() != 0) line += " tag=" + std::to_string(view.tag());
  if (!view.accessibilityLabel().empty()) line += " label=" + quoted(view.accessibilityLabel());
  if (const std::string text = view.displayedText(); !text.empty()) line += " text=" + quoted(text);
  line += " " + toString(view.frame());
  if (auto* w = dynamic_cast<const Window*>(&view)) {
    if (w->isKeyWindow()) line += " key";
    if (w->windowLevel() != kWindowLevelNormal) line += " level=" + formatNumber(w->windowLevel());
  }
  if (view.alpha() != 1) line += " alpha=" + formatNumber(view.alpha());
  if (view.clipsToBounds()) line += " clips";
  if (auto* owner = dynamic_cast<const ViewController*>(view.owner());
      owner && owner->presentingViewController() &&
      owner->modalTransitionStyle() == ModalTransitionStyle::FlipHorizontal)
    line += " flip-horizontal";
  std::vector<std::string> facts;
  view.dumpFacts(facts);
  for (const std::string& f : facts) line += " " + f;
  out += oneLine(line) + "\n";
  const double now = Clock::monotonic();
  for (const auto& a : view.layer().attachedAnimations()) {
    if (a.finished) continue;
    out += std::string(static_cast<std::size_t>(depth) * 2 + 2, ' ') + "~ " + a.animation->describe();
    auto* property = dynamic_cast<const PropertyAnimation*>(a.animation.get());
    // The key is printed only when it says something: it is non-empty and is not simply the key
    // path of a property animation.
    if (!a.key.empty() && (!property || property->keyPath != a.key)) out += " key=" + quoted(a.key);
    // The time left is measured from the virtual clock and clamped at zero. An animation with an
    // infinite end time shows "(forever)".
    out += std::isfinite(a.endsAt) ? " (" + formatNumber(std::max(a.endsAt - now, 0.0)) + "s left)" : " (forever)";
    out += "\n";
  }
  for (const auto& sublayer : view.layer().sublayers()) {
    // Sublayers that back a subview are dumped with that subview, and hidden ones are not shown,
    // so both are skipped here.
    if (sublayer->view() || sublayer->isHidden()) continue;
    if (const std::string d = sublayer->dumpDescription(); !d.empty()) {
      out += oneLine(std::string(static_cast<std::size_t>(depth) * 2 + 2, ' ') + d + " " + toString(sublayer->frame())) +
             "\n";
    }
  }
  for (const auto& s : view.subviews()) dumpTree(*s, depth + 1, out);
}

}  // namespace

UiDriver::UiDriver(const ScreenProfile& profile) {
  // Virtual time must be on before anything schedules, so every time stamp and timer in a test
  // follows the driver's clock.
  Clock::useVirtualTime();
  MainLoop::shared().bindToCurrentThread();
  resetModel();
  Screen::main().setInterfaceOrientation(InterfaceOrientation::Portrait);
  Screen::main().useProfile(profile);
  window_ = std::make_shared<Window>();
  window_->makeKeyAndVisible();
  settle();
}

UiDriver::~UiDriver() {
  // The window goes before the reset, so it is not left holding state that the reset clears.
  window_.reset();
  resetModel();
  Screen::main().reset();
  Clock::useRealTime();
}

// Each round drains the loop, lets the clock pass zero seconds while draining again, and drains
// once more. The work counted in all three parts decides the outcome: a round that ran nothing
// ends the settle, and 1000 busy rounds throw.
void UiDriver::settle() {
  MainLoop& loop = MainLoop::shared();
  for (int round = 0; round < kSettleRounds; ++round) {
    std::size_t ran = loop.runUntilIdle();
    Clock::advance(0, [&] { ran += loop.runUntilIdle(); });
    ran += loop.runUntilIdle();
    if (ran == 0) return;
  }
  throw UiDriverError("the main loop does not settle: work keeps coming after " + std::to_string(kSettleRounds) +
                      " rounds");
}

void UiDriver::advance(double seconds) {
  MainLoop::shared().advanceTime(seconds);
  settle();
}

// Reaching a view.

std::string UiDriver::describe(const View& view) {
  std::string s = view.className();
  if (view.tag() != 0) s += " tag=" + std::to_string(view.tag());
  if (!view.accessibilityLabel().empty()) s += " label=" + quoted(view.accessibilityLabel());
  if (const std::string text = view.displayedText(); !text.empty()) s += " text=" + quoted(text);
  // The frame is given in window coordinates, so views that sit in different superviews can be
  // compared.
  return s + " " + toString(view.convertRectToView(view.bounds(), nullptr));
}

Point driver_support::reachablePoint(const View& view, std::optional<Point> pointInView) {
  // Described only for an error: a reachable view costs no text.
  auto who = [&view] { return UiDriver::describe(view); };
  // Checks go from cheapest to most exact. First the window, then every ancestor's hidden,
  // enabled, alpha and interaction state, then that the point lies inside each ancestor. Last, a
  // screen hit test must land in this view.
  Window* window = view.window();
  if (!window) throw UiDriverError("cannot reach " + who() + ": it is not in a window");
  if (window->isHidden()) throw UiDriverError("cannot reach " + who() + ": its window is hidden");
  for (const View* v = &view; v; v = v->superview()) {
    auto which = [&] { return v == &view ? std::string("it") : UiDriver::describe(*v); };
    if (v->isHidden()) throw UiDriverError("cannot reach " + who() + ": hidden (" + which() + ")");
    if (auto* control = dynamic_cast<const Control*>(v); control && !control->isEnabled()) {
      throw UiDriverError("cannot reach " + who() + ": a disabled control (" + which() + ")");
    }
    // A view at alpha 0.01 or below counts as transparent, just as for a finger.
    if (v->alpha() <= 0.01) throw UiDriverError("cannot reach " + who() + ": transparent (" + which() + ")");
    if (!v->isUserInteractionEnabled()) {
      throw UiDriverError("cannot reach " + who() + ": disabled, no user interaction (" + which() + ")");
    }
  }
  const Point local = pointInView.value_or(Point{view.bounds().midX(), view.bounds().midY()});
  const Point inWindow = view.convertPointToView(local, nullptr);
  auto at = [&] { return " at " + toString(inWindow); };
  // The loop stops below the window, which is checked separately so its error can say "outside the
  // window".
  for (const View* v = &view; v && v != window; v = v->superview()) {
    if (!v->pointInside(view.convertPointToView(local, v), nullptr)) {
      throw UiDriverError("cannot reach " + who() + at() + ": outside " +
                          (v == &view ? std::string("its own bounds") : UiDriver::describe(*v)));
    }
  }
  if (!window->bounds().contains(inWindow)) throw UiDriverError("cannot reach " + who() + at() + ": outside the window");
  const Point onScreen = window->layer().pointToSuperlayer(inWindow);
  const auto windows = Window::windows();
  // The first window, from the front, whose hit test answers decides the result. A hit outside
  // this view means something covers it, so windows further back are never tried.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    View* hit = (*it)->hitTest((*it)->layer().pointFromSuperlayer(onScreen), nullptr);
    if (!hit) continue;
    if (hit->isDescendantOfView(&view)) return onScreen;
    throw UiDriverError("cannot reach " + who() + at() + ": covered by " + UiDriver::describe(*hit));
  }
  throw UiDriverError("cannot reach " + who() + at() + ": nothing takes the touch there");
}

Point UiDriver::reachablePoint(const View& view, std::optional<Point> pointInView) const {
  return driver_support::reachablePoint(view, pointInView);
}

std::string driver_support::describe(const View& view) { return UiDriver::describe(view); }

void UiDriver::tap(const View& view) { tap(view, Point{view.bounds().midX(), view.bounds().midY()}); }

void UiDriver::tap(const View& view, Point pointInView) {
  const Point p = reachablePoint(view, pointInView);
  // Down and up with no time between them, so the press stays short and the view sees a tap.
  const int finger = touches_.touchDown(p);
  touches_.touchUp(finger);
  settle();
}

void UiDriver::tapBarItem(const BarButtonItem& item) {
  for (auto* view : find<BarButtonItemView>())
    if (view->item().get() == &item) {
      tap(*view);
      settle();
      return;
    }
  throw UiDriverError("no view shows the bar button item \"" + item.title() + "\"");
}

void UiDriver::tapLink(const AttributedLabel& label, const std::string& textOrURL) {
  for (const TextLink& link : label.links()) {
    // A link matches either by its shown text or by its URL string.
    if (substring(label.text(), link.range) != textOrURL && link.url.absoluteString() != textOrURL) continue;
    auto rect = label.firstLineRectOfLink(link);
    if (!rect) throw UiDriverError("the link " + quoted(textOrURL) + " does not show in " + describe(label));
    // Taps the centre of the link's first line, in the label's own coordinates.
    tap(label, Point{rect->origin.x + rect->size.width / 2, rect->origin.y + rect->size.height / 2});
    return;
  }
  throw UiDriverError("no link " + quoted(textOrURL) + " in " + describe(label));
}

void UiDriver::longPress(const View& view, double seconds) {
  driver_support::longPress(
      touches_, view, seconds, [this](double s) { advance(s); }, [this] { settle(); });
}

void driver_support::longPress(TouchInjector& touches, const View& view, double seconds,
                               const std::function<void(double)>& advance, const std::function<void()>& settle) {
  const Point p = reachablePoint(view, std::nullopt);
  const int finger = touches.touchDown(p);
  // The finger stays down while virtual time passes (advance also settles), so timers such as a
  // long-press recogniser's can fire before the up.
  advance(seconds);
  touches.touchUp(finger);
  settle();
}

void UiDriver::pan(const View& view, const std::vector<PanSample>& samples, std::optional<Point> startInView) {
  const Point start = reachablePoint(view, startInView);
  const int finger = touches_.touchDown(start);
  for (const PanSample& s : samples) {
    advance(s.dt);
    // Offsets are cumulative from the start point in screen coordinates, not steps from the
    // previous sample.
    touches_.touchMove(finger, {start.x + s.offset.x, start.y + s.offset.y});
  }
  touches_.touchUp(finger);
  settle();
}

// Scrolling.

// The samples of a finger that moves by `delta` and lifts at `velocity`.
std::vector<PanSample> driver_support::dragSamples(Point delta, Point velocity) {
  // The last sample covers exactly `velocity` times one frame interval, so the finger lifts at
  // that velocity. The rest of the distance is split into equal steps no longer than
  // `kDriverDragStep`. For example, if rest were 300 points vertically and the step 100, the
  // samples would be at 100, 200 and 300, and then one final sample at `delta`. A zero rest gives
  // only the final sample.
  const Point last{velocity.x * kScrollFrameInterval, velocity.y * kScrollFrameInterval};
  const Point rest{delta.x - last.x, delta.y - last.y};
  const auto steps =
      static_cast<int>(std::ceil(std::max(std::fabs(rest.x), std::fabs(rest.y)) / kDriverDragStep));
  std::vector<PanSample> samples;
  for (int k = 1; k <= steps; ++k) {
    samples.push_back({k == steps ? rest : Point{rest.x * k / steps, rest.y * k / steps}, kScrollFrameInterval});
  }
  samples.push_back({delta, kScrollFrameInterval});
  return samples;
}

// A vector of `view`'s coordinates on the screen.
Point driver_support::screenVector(const View& view, Point v) {
  // Converting both ends and subtracting cancels the position, leaving only what the window's
  // transform does to direction and length.
  const Point a = view.convertPointToView({0, 0}, nullptr);
  const Point b = view.convertPointToView(v, nullptr);
  if (Window* w = view.window()) {
    const Point sa = w->layer().pointToSuperlayer(a), sb = w->layer().pointToSuperlayer(b);
    return {sb.x - sa.x, sb.y - sa.y};
  }
  return {b.x - a.x, b.y - a.y};
}

using driver_support::dragSamples;
using driver_support::screenVector;

void UiDriver::drag(const ScrollView& scrollView, Point delta, Point velocity) {
  // Starts the pan at the scroll view's centre, since no start point is given.
  pan(scrollView, driver_support::dragSamples(delta, velocity));
}

void UiDriver::scrollTo(const ScrollView& scrollView, Point offset) {
  const Point now = scrollView.contentOffset();
  // The finger moves opposite to the offset change. For example, going from offset y 0 to y 200
  // drags the content up by 200.
  drag(scrollView, driver_support::screenVector(scrollView, {now.x - offset.x, now.y - offset.y}));
  // A drag that lifts with speed keeps scrolling, so the driver waits out the deceleration before
  // returning.
  if (scrollView.isDecelerating()) advance(kScrollDecelerationDuration);
}

// Brings the row into view as a person would, and answers its cell.
TableViewCell& driver_support::rowShown(TableView& table, IndexPath indexPath,
                                        const std::function<void(const ScrollView&, Point)>& scrollTo,
                                        const std::function<void()>& settle) {
  if (indexPath.section < 0 || indexPath.section >= table.numberOfSections() || indexPath.row < 0 ||
      indexPath.row >= table.numberOfRowsInSection(indexPath.section)) {
    throw UiDriverError("no row " + std::to_string(indexPath.row) + " in section " + std::to_string(indexPath.section) +
                        " of " + UiDriver::describe(table));
  }
  // With the position None the offset changes only if the row is not already fully shown, so a
  // visible row causes no scrolling.
  const Point target = table.offsetShowingRow(indexPath, TableViewScrollPosition::None);
  if (target != table.contentOffset()) scrollTo(table, target);
  settle();
  // The cell is looked up only after settling, because scrolling may have created or reused it.
  TableViewCell* cell = table.cellForRowAtIndexPath(indexPath);
  if (!cell) {
    throw UiDriverError("row " + std::to_string(indexPath.row) + " in section " + std::to_string(indexPath.section) +
                        " has no cell after scrolling " + UiDriver::describe(table));
  }
  return *cell;
}

namespace {

// Wraps the shared helper with this driver's own scrolling and settling.
TableViewCell& rowShown(UiDriver& ui, TableView& table, IndexPath indexPath) {
  return driver_support::rowShown(
      table, indexPath, [&](const ScrollView& s, Point offset) { ui.scrollTo(s, offset); }, [&] { ui.settle(); });
}

}  // namespace

void UiDriver::tapRow(TableView& table, IndexPath indexPath) { tap(rowShown(*this, table, indexPath)); }

void UiDriver::swipeToDelete(TableView& table, IndexPath indexPath) {
  TableViewCell& cell = rowShown(*this, table, indexPath);
  const double width = cell.bounds().size.width;
  // Starts three quarters across the cell and moves left half its width in three samples. For a
  // 320-point cell that is x 240 to x 80.
  const Point start{width * 3 / 4, cell.bounds().size.height / 2};
  const Point across = driver_support::screenVector(cell, {-width / 2, 0});
  pan(cell, {{{across.x / 3, across.y / 3}}, {{across.x * 2 / 3, across.y * 2 / 3}}, {across}}, start);
}

void UiDriver::moveRow(TableView& table, IndexPath from, IndexPath to) {
  auto place = [](IndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); };
  const std::string what = "cannot move row " + place(from) + " to " + place(to) + " of " + describe(table);
  TableViewCell* cell = &rowShown(*this, table, from);
  const auto centre = table.rowCentreProposing(from, to);
  if (!centre) throw UiDriverError(what + ": no such place for the row");
  if (!cell->reorderControl()) throw UiDriverError(what + ": the row shows no reorder control " + describe(*cell));
  const EdgeInsets& inset = table.contentInset();
  const Rect shown = table.bounds();
  // The destination centre must lie in the part of the content not covered by insets. If it is
  // outside, the table scrolls just enough: to the top edge when it is above, or so the centre
  // sits on the last visible point when it is below. For example, with a height of 400, no insets
  // and a centre at 900, the offset becomes 501 and the view shows 501 to 901.
  if (*centre < shown.minY() + inset.top || *centre >= shown.maxY() - inset.bottom) {
    const double y = *centre < shown.minY() ? *centre - inset.top : *centre - shown.height() + inset.bottom + 1;
    scrollTo(table, {table.contentOffset().x,
                     std::clamp(y, table.minimumContentOffset().y, table.maximumContentOffset().y)});
    settle();
    cell = table.cellForRowAtIndexPath(from);
    // The moving row must still be fully shown after the scroll, or its control cannot be grabbed
    // while the destination is visible.
    if (!cell || table.offsetShowingRow(from, TableViewScrollPosition::None) != table.contentOffset()) {
      throw UiDriverError(what + ": the row and its destination do not show at once");
    }
  }
  const double dy = *centre - table.rectForRowAtIndexPath(from).midY();
  // Zero lift velocity, so the row drops where it was dragged instead of flinging on.
  pan(*cell->reorderControl(), driver_support::dragSamples(driver_support::screenVector(table, {0, dy}), {}));
}

// Composers and pickers.

namespace {

driver_support::Hands handsOf(UiDriver& driver) {
  // These callbacks hold the driver by reference, so the hands must not outlive it.
  return {[&driver](const View& v) { driver.tap(v); },
          [&driver](TableView& t, IndexPath ip) { driver.tapRow(t, ip); },
          [&driver](double seconds) { driver.advance(seconds); }, [&driver] { driver.settle(); }};
}

}  // namespace

ComposerViewController& UiDriver::composer() const { return driver_support::topComposer(); }

void UiDriver::finishComposer(long result, OptionalError error) {
  driver_support::finishComposer(result, std::move(error), handsOf(*this));
}

void UiDriver::pickPerson(ABRecordID recordId) { driver_support::pickPerson(recordId, std::nullopt, handsOf(*this)); }

void UiDriver::pickPerson(ABRecordID recordId, ABPropertyID property, std::size_t index) {
  driver_support::pickPerson(recordId, std::make_pair(property, index), handsOf(*this));
}

void UiDriver::cancelPicker() { driver_support::cancelPicker(handsOf(*this)); }

void UiDriver::pickAsset(const std::string& url) { driver_support::pickAsset(url, handsOf(*this)); }

// Queries.

void driver_support::visitWindows(const std::function<void(View&)>& f) {
  std::function<void(View&)> walk = [&](View& v) {
    f(v);
    // Iterates over a copy of the subview list, so `f` may add or remove subviews during the walk.
    // The copy's shared pointers also keep the children alive.
    for (const auto& s : std::vector<std::shared_ptr<View>>(v.subviews())) walk(*s);
  };
  for (Window* w : Window::windows()) walk(*w);
}

void UiDriver::visit(const std::function<void(View&)>& f) const { driver_support::visitWindows(f); }

std::vector<View*> UiDriver::withTag(std::int64_t tag) const {
  std::vector<View*> out;
  visit([&](View& v) {
    if (v.tag() == tag) out.push_back(&v);
  });
  return out;
}

std::vector<View*> UiDriver::withLabel(const std::string& label) const {
  std::vector<View*> out;
  visit([&](View& v) {
    if (v.accessibilityLabel() == label) out.push_back(&v);
  });
  return out;
}

std::vector<View*> UiDriver::withText(const std::string& text) const { return driver_support::viewsWithText(text); }

std::vector<View*> driver_support::viewsWithText(const std::string& text) {
  std::vector<View*> out;
  visitWindows([&](View& v) {
    if (v.displayedText() != text) return;
    // A part that shows its superview's text (a button's title label) is the superview's.
    if (v.superview() && v.superview()->displayedText() == text) return;
    out.push_back(&v);
  });
  return out;
}

void UiDriver::failCount(std::size_t count, const std::string& what) const {
  // The error includes the whole screen dump, so a failed lookup shows what was there.
  throw UiDriverError((count == 0 ? "no view " : std::to_string(count) + " views ") + what +
                      (count == 0 ? "" : " (one expected)") + " in:\n" + dump());
}

View& UiDriver::single(const std::vector<View*>& views, const std::string& what) const {
  // Throws unless there is exactly one match, which makes the `front()` that follows safe.
  if (views.size() != 1) failCount(views.size(), what);
  return *views.front();
}

View& UiDriver::oneWithTag(std::int64_t tag) const { return single(withTag(tag), "with tag " + std::to_string(tag)); }
View& UiDriver::oneWithLabel(const std::string& label) const {
  return single(withLabel(label), "with label " + quoted(label));
}
View& UiDriver::oneWithText(const std::string& text) const {
  return single(withText(text), "with text " + quoted(text));
}

// Dumps.

std::string UiDriver::dump(const View& root) { return driver_support::dumpTree(root); }

std::string driver_support::dumpTree(const View& root) {
  std::string out;
  platform::dumpTree(root, 0, out);
  return out;
}

std::string UiDriver::dump() const { return driver_support::dumpScreen(); }

std::string driver_support::dumpScreen() {
  std::string out;
  for (Window* w : Window::windows()) platform::dumpTree(*w, 0, out);
  // After the windows come one line for each modal registry item and, while it shows, a keyboard
  // line naming its first responder.
  for (const auto& item : ModalRegistry::items()) {
    out += oneLine("alerts: " + item->modalKind() + " " + item->modalDescription()) + "\n";
  }
  if (Keyboard::shared().isVisible()) {
    std::string line = "keyboard: " + toString(Keyboard::shared().frame());
    if (auto* view = dynamic_cast<const View*>(Responder::firstResponder())) line += " for " + describe(*view);
    out += oneLine(line) + "\n";
  }
  return out;
}

// The keyboard.

namespace {

// Returns an empty string when nothing is first responder, so error messages just end there.
std::string firstResponderName() {
  if (auto* view = dynamic_cast<const View*>(Responder::firstResponder())) {
    return "; the first responder is " + UiDriver::describe(*view);
  }
  return Responder::firstResponder() ? "; the first responder is not a view" : "";
}

// The first responder, when it takes text from the keyboard.
KeyInput& typingResponder(const char* what) {
  Responder* first = Responder::firstResponder();
  auto* input = dynamic_cast<KeyInput*>(first);
  // The responder must also want the keyboard, so a text view that is only selectable is refused
  // here.
  if (!input || !first->requiresKeyboard()) {
    throw UiDriverError(std::string("cannot ") + what + ": no first responder takes text" + firstResponderName());
  }
  return *input;
}

EditableText& editingResponder(const char* what) {
  auto* text = dynamic_cast<EditableText*>(&typingResponder(what));
  if (!text) throw UiDriverError(std::string("cannot ") + what + ": the first responder edits no text" + firstResponderName());
  return *text;
}

}  // namespace

void driver_support::typeKeys(const std::string& text, const std::function<void()>& settle) {
  // The responder is looked up again for each composed character, because settling after a
  // keystroke can move the focus. A return key may end editing partway through the text.
  for (const Range& r : composedCharacterRanges(text)) {
    typingResponder("type").insertText(substring(text, r).value_or(std::string()));
    settle();
  }
}

void driver_support::deleteKeys(std::size_t times, const std::function<void()>& settle) {
  for (std::size_t i = 0; i < times; ++i) {
    typingResponder("press backspace").deleteBackward();
    settle();
  }
}

void driver_support::returnKey(const std::function<void()>& settle) {
  typingResponder("press return").insertText("\n");
  settle();
}

void UiDriver::type(const std::string& text) {
  driver_support::typeKeys(text, [this] { settle(); });
}

void UiDriver::backspace(std::size_t times) {
  driver_support::deleteKeys(times, [this] { settle(); });
}

void UiDriver::pressReturn() {
  driver_support::returnKey([this] { settle(); });
}

void UiDriver::paste(const std::string& text) {
  EditableText& editing = editingResponder("paste");
  // Asks the responder's own rule, so a text view that is not editing refuses the paste.
  if (!Responder::firstResponder()->canPerformAction("paste:", nullptr)) {
    throw UiDriverError("cannot paste: the first responder refuses paste:" + firstResponderName());
  }
  editing.paste(text);
  settle();
}

void driver_support::selectText(Range range, const std::function<void()>& settle) {
  EditableText& editing = editingResponder("select");
  // `selectByUser` refuses a range outside the text. The error gives the length in UTF-16 units,
  // the unit the range uses.
  if (!editing.selectByUser(range)) {
    throw UiDriverError("cannot select {" + std::to_string(range.location) + ", " + std::to_string(range.length) +
                        "}: the text has " + std::to_string(utf16Length(editing.text())) + " units");
  }
  settle();
}

void UiDriver::select(Range range) {
  driver_support::selectText(range, [this] { settle(); });
}

void UiDriver::clearField() {
  auto* field = dynamic_cast<TextField*>(Responder::firstResponder());
  if (!field) throw UiDriverError("cannot clear: the first responder is no text field" + firstResponderName());
  // Clearing goes through the clear button, so it fails when a person could not see the button.
  if (!field->isClearButtonShown()) throw UiDriverError("cannot clear " + describe(*field) + ": no clear button shows");
  field->clearButtonTapped();
  settle();
}

// The modal registry's front item.

DriverModal UiDriver::alert() const {
  auto front = ModalRegistry::front();
  if (!front) throw UiDriverError("no alert, sheet or popover on screen in:\n" + dump());
  // The const_cast is there because the modal's actions settle the driver.
  return DriverModal(const_cast<UiDriver&>(*this), std::move(front));
}

std::string DriverModal::name() const { return item_->modalKind() + " " + oneLine(item_->modalDescription()); }

std::string DriverModal::title() const { return item_->modalTitle(); }
std::string DriverModal::message() const { return item_->modalMessage(); }
std::vector<std::string> DriverModal::buttons() const { return item_->modalButtons(); }
long DriverModal::tag() const { return item_->modalTag(); }

TextField& DriverModal::field(long index) const {
  TextField* field = item_->modalField(index);
  if (!field) throw UiDriverError("no text field " + std::to_string(index) + " on " + name());
  return *field;
}

void DriverModal::tap(long index) {
  const auto count = static_cast<long>(item_->modalButtons().size());
  // The index is checked against the button list first, then the item is asked whether a person
  // could tap it.
  if (index < 0 || index >= count) {
    throw UiDriverError("cannot tap button " + std::to_string(index) + ": no such button on " + name());
  }
  if (!item_->modalButtonTappable(index)) {
    throw UiDriverError("cannot tap button " + std::to_string(index) + ": not shown or disabled on " + name());
  }
  item_->modalTap(index);
  driver_.settle();
}

void DriverModal::tap(const std::string& title) {
  const auto all = item_->modalButtons();
  // The title must name exactly one button, so a repeated title is an error rather than the first
  // match.
  const auto n = std::count(all.begin(), all.end(), title);
  if (n != 1) {
    throw UiDriverError((n == 0 ? "no button " : "several buttons ") + quoted(title) + " on " + name());
  }
  tap(static_cast<long>(std::find(all.begin(), all.end(), title) - all.begin()));
}

void DriverModal::type(const std::string& text) {
  TextField& first = field(0);
  // Focuses the first field unless it is already first. A field that refuses the focus cannot take
  // typing.
  if (!first.isFirstResponder() && !first.becomeFirstResponder()) {
    throw UiDriverError("cannot type into " + UiDriver::describe(first) + ": it does not take the focus");
  }
  driver_.type(text);
}

void DriverModal::tapOutside() {
  if (!item_->modalTapOutside()) throw UiDriverError("cannot tap outside " + name() + ": it takes no such tap");
  driver_.settle();
}

}  // namespace platform
