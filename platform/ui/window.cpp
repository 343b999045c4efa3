/*
 * Keeps a process-wide registry of windows (every window, the key one, and a counter stamped on
 * each showing) and implements showing, hiding, key status, stacking order, root view controller
 * swaps and touch delivery. Construction registers a hidden window, and destruction unregisters it
 * and drops key status. hiddenDidChange stamps the show order that windows() sorts by within a
 * level, and runs the appearance transitions of the controllers in the window. The first
 * setRootViewController installs a RootAppearance source, so status bar questions walk down from
 * the controller filling the window. sendEvent hit-tests beginning touches, lets the gesture
 * environment see the event first, then routes each touch to its view, holding it back or
 * cancelling it as gestures decide.
 */
#include "platform/ui/window.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"

namespace platform {

namespace {
// Shared state for all windows: all in order of construction, key (the key window or null), and
// lastShown, a counter bumped each time any window becomes visible so that later showings sort in
// front.
struct Registry {
  std::vector<Window*> all;
  Window* key = nullptr;
  std::uint64_t lastShown = 0;
};

Registry& registry() {
  // Never deleted, so a Window destructor that runs late in process exit still finds a live
  // registry.
  static Registry* r = new Registry();  // lives for the whole process
  return *r;
}

// The status bar's questions, answered by the controller that fills the
// window and the children it names.
class RootAppearance : public StatusBarAppearanceSource {
 public:
  explicit RootAppearance(const Window& window) : window_(window) {}

  // Follows childViewControllerForStatusBarStyle from the filling controller until a controller
  // names no child, then asks that last one; with no filling controller the style is Default.
  StatusBarStyle preferredStatusBarStyle() const override {
    const ViewController* c = ui_internal::controllerFillingWindow(window_);
    if (!c) return StatusBarStyle::Default;
    while (const ViewController* child = c->childViewControllerForStatusBarStyle()) c = child;
    return c->preferredStatusBarStyle();
  }
  bool prefersStatusBarHidden() const override {
    const ViewController* c = hiding();
    return c && c->prefersStatusBarHidden();
  }
  StatusBarAnimation preferredStatusBarUpdateAnimation() const override {
    const ViewController* c = hiding();
    return c ? c->preferredStatusBarUpdateAnimation() : StatusBarAnimation::Fade;
  }

 private:
  // Same walk as for the style, but along childViewControllerForStatusBarHidden; used for both the
  // hidden flag and the animation, which fall back to not hidden and Fade when no controller fills
  // the window.
  const ViewController* hiding() const {
    const ViewController* c = ui_internal::controllerFillingWindow(window_);
    if (!c) return nullptr;
    while (const ViewController* child = c->childViewControllerForStatusBarHidden()) c = child;
    return c;
  }

  // A reference, so this source must not outlive the window; the window keeps it through
  // rootAppearance_.
  const Window& window_;
};
}  // namespace

Window::Window() : Window(Screen::main().bounds()) {}

// Every window starts with a hidden layer and is appended to the registry, so allWindows lists it
// at once while windows() does not until it is shown.
Window::Window(const Rect& frame) : View(frame) {
  layer().setHidden(true);
  registry().all.push_back(this);
}

// Erases every entry for this window and clears key status, leaving keyWindow null instead of
// handing key status to another window.
Window::~Window() {
  Registry& r = registry();
  std::erase(r.all, this);
  if (r.key == this) r.key = nullptr;
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

// Returns early when already key, so the status bar is not asked to update twice for the same
// window.
void Window::makeKeyWindow() {
  assertOnMain();
  if (registry().key == this) return;
  registry().key = this;
  StatusBar::shared().setNeedsAppearanceUpdate();
}

// On show, stamps shownOrder_ with the next counter value (the first window shown gets 1, the next
// 2) and starts appearing transitions, finishing them only after layout. On hide, drops key status
// and runs disappear transitions at once, in the reverse of the list order.
void Window::hiddenDidChange() {
  auto controllers = ui_internal::controllersInWindow(*this);
  if (!isHidden()) {
    shownOrder_ = ++registry().lastShown;
    setNeedsLayout();
    for (ViewController* c : controllers) c->beginAppearanceTransition(true, false);
    ui_internal::endAppearingAfterLayout(controllers);
    return;
  }
  if (registry().key == this) registry().key = nullptr;
  for (auto it = controllers.rbegin(); it != controllers.rend(); ++it) {
    (*it)->beginAppearanceTransition(false, false);
    (*it)->endAppearanceTransition();
  }
}

// Steps keep the appearance order: the new view loads before any callback, will-disappear and
// will-appear, the old view leaves, did-disappear, the new view goes in at index 0 beneath all
// other subviews, and did-appear waits for layout.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  assertOnMain();
  if (controller == root_) return;
  // Keeps the window alive while controller callbacks run; shared_from_this requires the window to
  // be owned by a shared_ptr.
  auto keep = shared_from_this();
  auto old = std::move(root_);
  root_ = controller;
  // Visibility is read once, so every appearance call in this swap uses the same answer.
  const bool visible = !isHidden();
  if (controller) controller->view();
  if (old && visible) old->beginAppearanceTransition(false, false);
  if (controller && visible) controller->beginAppearanceTransition(true, false);
  // The old view is removed only if it was loaded and still sits in this window, so a view already
  // moved elsewhere is left where it is.
  if (old && old->isViewLoaded() && old->view()->superview() == this) old->view()->removeFromSuperview();
  if (old && visible) old->endAppearanceTransition();
  if (!controller) return;
  View& view = *controller->view();
  view.setFrame(bounds());
  view.setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  insertSubviewAtIndex(controller->view(), 0);
  if (visible) ui_internal::endAppearingAfterLayout({controller.get()});
  // The first root installs RootAppearance, whose setter refreshes the status bar when key;
  // setStatusBarAppearanceSource keeps only a weak_ptr, so rootAppearance_ is what keeps it alive.
  // Later roots reuse it and only request a refresh on the key window.
  if (!rootAppearance_) {
    rootAppearance_ = std::make_shared<RootAppearance>(*this);
    setStatusBarAppearanceSource(rootAppearance_);
  } else if (isKeyWindow()) {
    StatusBar::shared().setNeedsAppearanceUpdate();
  }
}

Responder* Window::nextResponder() const { return &Application::shared(); }

void Window::setStatusBarAppearanceSource(std::weak_ptr<StatusBarAppearanceSource> source) {
  assertOnMain();
  appearance_ = std::move(source);
  if (isKeyWindow()) StatusBar::shared().setNeedsAppearanceUpdate();
}

Window* Window::keyWindow() { return registry().key; }

std::vector<Window*> Window::allWindows() { return registry().all; }

// Drops hidden windows, then sorts by level and, for equal levels, by show stamp: a normal window
// shown with stamp 3 still sorts behind an alert window shown with stamp 2.
std::vector<Window*> Window::windows() {
  std::vector<Window*> shown;
  for (Window* w : registry().all) {
    if (!w->isHidden()) shown.push_back(w);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const Window* a, const Window* b) {
    return a->level_ != b->level_ ? a->level_ < b->level_ : a->shownOrder_ < b->shownOrder_;
  });
  return shown;
}

// Three passes: each touch of this window that just began is hit-tested in window coordinates,
// keeps the hit view weakly and is attached to gestures; then gestures get the whole event; then
// each touch bound to a live view is delivered on its own.
void Window::sendEvent(const Event& event) {
  assertOnMain();
  auto keep = shared_from_this();
  GestureEnvironment& gestures = GestureEnvironment::shared();
  for (const auto& touch : event.allTouches()) {
    if (touch->window() != this || touch->phase() != TouchPhase::Began) continue;
    View* hit = hitTest(touch->locationInView(nullptr), &event);
    if (hit) touch->view_ = hit->weak_from_this();
    gestures.attach(touch, hit);
  }
  gestures.deliver(event);
  for (const auto& touch : event.allTouches()) {
    // Once cancelled for its view, a touch is skipped here for the rest of its life.
    if (touch->window() != this || touch->cancelledForView_) continue;
    auto view = touch->view_.lock();
    if (!view) continue;
    const TouchList one{touch};
    // A cancel request sends touchesCancelled once, unless the touch was withheld, in which case
    // the view never saw it begin.
    if (touch->cancelForView_) {
      touch->cancelledForView_ = true;
      if (!touch->withheld_) view->touchesCancelled(one, &event);
      touch->withheld_ = false;
      continue;
    }
    // A beginning touch that gestures hold back is withheld, and the view gets no touchesBegan
    // yet; withheld Moved touches are not delivered either.
    if (touch->phase() == TouchPhase::Began && gestures.holdsBack(*touch)) {
      touch->withheld_ = true;
      continue;
    }
    if (touch->withheld_) {
      if (touch->phase() == TouchPhase::Cancelled) {
        touch->withheld_ = false;  // it never began in its view
      } else if (touch->phase() == TouchPhase::Ended || !gestures.holdsBack(*touch)) {
        touch->withheld_ = false;
        view->touchesBegan(one, &event);
        if (touch->phase() == TouchPhase::Ended && !touch->cancelledForView_) view->touchesEnded(one, &event);
      }
      continue;
    }
    switch (touch->phase()) {
      case TouchPhase::Began: view->touchesBegan(one, &event); break;
      case TouchPhase::Moved: view->touchesMoved(one, &event); break;
      case TouchPhase::Ended: view->touchesEnded(one, &event); break;
      case TouchPhase::Cancelled: view->touchesCancelled(one, &event); break;
      case TouchPhase::Stationary: break;
    }
  }
  gestures.cleanup();
}

}  // namespace platform
