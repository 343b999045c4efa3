/*
 * Implements View: the tree of subviews and its callbacks, geometry setters that journal
 * animations and tell key-value observers, constraint and gesture-recogniser lists kept in lazily
 * made extras, and coordinate conversion and hit testing. Setters of layout and display state only
 * set flags and ask the process-wide UpdateCycle to post one block on the main loop. That block
 * lays out each window Window::windows() lists until no marks remain, then draws the queued views
 * into recording canvases. An observation holds only a weak reference to its view's registry plus
 * an id, so the view or the observation may be destroyed first.
 */
#include "platform/ui/view.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/image/graphics_context.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/window.h"

namespace platform {

// The per-view list of observers; the view holds it by shared_ptr and each KeyValueObservation by
// weak_ptr.
struct KeyValueObservation::Registry {
  struct Entry {
    std::uint64_t id;
    std::string key;
    // Kept behind a shared_ptr so announce can hold a callback even if its entry is erased while
    // callbacks run.
    std::shared_ptr<std::function<void(View&)>> onChange;
  };
  std::vector<Entry> entries;
  // Ids start at 1 (pre-increment in observe), so an id of 0 marks an observation that watches
  // nothing.
  std::uint64_t lastId = 0;
};

// Drops this object's own observation first, then takes over other's; zeroing other.id_ keeps
// other's destructor from erasing the entry it no longer owns.
KeyValueObservation& KeyValueObservation::operator=(KeyValueObservation&& other) noexcept {
  if (this != &other) {
    reset();
    registry_ = std::move(other.registry_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void KeyValueObservation::reset() {
  // When the view and its registry are already gone, the lock fails and there is nothing to erase.
  if (auto r = registry_.lock()) std::erase_if(r->entries, [this](const auto& e) { return e.id == id_; });
  registry_.reset();
  id_ = 0;
}

// State most views never use, allocated by extras() on first write so plain views stay small.
struct View::Extras {
  std::string accessibilityLabel;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints;
  std::shared_ptr<KeyValueObservation::Registry> observers;
  std::shared_ptr<GraphicsContext> lastDrawing;
};

namespace {
constexpr LogCategory kLog{"ui"};
// Empty defaults that the const getters return by reference while extras_ is null.
const std::string kEmpty;
const std::vector<std::shared_ptr<GestureRecognizer>> kNoRecognizers;
const std::vector<std::shared_ptr<LayoutConstraint>> kNoConstraints;
}  // namespace

// The end-of-turn pass: lays out the marked views of every visible window,
// then draws the views marked for display.
struct UpdateCycle {
  // A layoutSubviews that keeps marking views would otherwise loop forever; passes 0 through 100
  // may lay out, so at most 101 passes run before the warning.
  static constexpr int kMaxPasses = 100;

  static UpdateCycle& shared() {
    static UpdateCycle* cycle = new UpdateCycle();  // lives for the whole process
    return *cycle;
  }

  // At most one pass is queued; a pass dropped with the main loop's queue
  // (MainLoop::reset) is queued again on the next request.
  void schedule() {
    // The posted block holds the token, so while it waits or runs queued_ has not expired and
    // further requests post nothing; once the block is destroyed, run or dropped, the next request
    // posts again.
    if (!queued_.expired()) return;
    auto token = std::make_shared<int>(0);
    queued_ = token;
    MainLoop::shared().post([token] { shared().run(); });
  }

  // Only setNeedsDisplay and notifyDidMoveToWindow queue a view, each guarded by needsDisplay_, so
  // a view is normally queued once until it is drawn.
  void needsDisplay(View& view) {
    toDisplay_.push_back(view.weak_from_this());
    schedule();
  }

  void run() {
    // Repeats because layoutSubviews can mark views again; schedule() posts nothing while this
    // block runs, so the loop itself must pick those marks up.
    for (int pass = 0;; ++pass) {
      bool laidOut = false;
      for (const auto& window : Window::windows()) {
        if (window->needsLayout_ || window->subtreeNeedsLayout_) {
          window->layoutSubtreeIfNeeded();
          laidOut = true;
        }
      }
      if (!laidOut) break;
      if (pass == kMaxPasses) {
        logWarning(kLog, "layout did not settle after " + std::to_string(kMaxPasses) +
                             " passes; a layoutSubviews keeps asking for layout");
        break;
      }
    }
    // Taken out before drawing so views queued by a drawRect wait for a later pass; clear() is
    // needed because a moved-from vector is not guaranteed empty.
    auto views = std::move(toDisplay_);
    toDisplay_.clear();
    for (const auto& weak : views) {
      auto view = weak.lock();
      // Views destroyed, already drawn, or out of any window are skipped; one out of a window
      // keeps needsDisplay_ and is queued again by notifyDidMoveToWindow when it enters one.
      if (!view || !view->needsDisplay_ || !view->window()) continue;
      // Cleared before drawRect so a setNeedsDisplay called while drawing queues the view anew.
      view->needsDisplay_ = false;
      view->display();
    }
  }

 private:
  std::weak_ptr<int> queued_;
  std::vector<std::weak_ptr<View>> toDisplay_;
};

void View::display() {
  const Rect b = bounds();
  // A canvas of the bounds' size at scale 1; when make answers null (empty bounds), drawRect still
  // runs, with no context pushed.
  auto context = GraphicsContext::make(b.size, false, 1);
  if (!context) {
    drawRect(b);
    return;
  }
  // Maps bounds coordinates to canvas pixels: with bounds origin (0, 50), a point drawn at y = 50
  // lands on canvas row 0.
  if (b.origin.x != 0 || b.origin.y != 0) context->translate(-b.origin.x, -b.origin.y);
  pushContext(context);
  drawRect(b);
  popContext();
  // Replaces the previous drawing only when a canvas was made; the early return leaves it
  // unchanged.
  extras().lastDrawing = std::move(context);
}

std::shared_ptr<GraphicsContext> View::lastDrawing() const { return extras_ ? extras_->lastDrawing : nullptr; }

// The layer's back pointer lets the layer reach its view; the destructor clears it because others
// may still hold the layer.
View::View() : layer_(std::make_shared<Layer>()) { layer_->view_ = this; }

View::View(const Rect& frame) : View() { layer_->setFrame(frame); }

// Subviews, recognisers and the layer can outlive this view through other shared_ptrs, so their
// back pointers are cleared to never point at a destroyed view.
View::~View() {
  for (auto& s : subviews_) s->superview_ = nullptr;
  if (extras_) {
    for (auto& r : extras_->recognizers) r->view_ = nullptr;
  }
  layer_->view_ = nullptr;
}

View::Extras& View::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

// Depth-first pre-order, this view first; answers nullptr when no view in the subtree has the tag.
View* View::viewWithTag(std::int64_t tag) {
  if (tag_ == tag) return this;
  for (auto& s : subviews_) {
    if (View* v = s->viewWithTag(tag)) return v;
  }
  return nullptr;
}

const std::string& View::accessibilityLabel() const { return extras_ ? extras_->accessibilityLabel : kEmpty; }
void View::setAccessibilityLabel(std::string label) { extras().accessibilityLabel = std::move(label); }

std::string View::className() const { return classNameOf(typeid(*this)); }

std::string classNameOf(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // Falls back to the raw type name when demangling fails; std::free accepts the null pointer left
  // in that case.
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // Keeps the part after the last "::": "platform::View" gives "View".
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// Geometry and appearance.

void View::setFrame(const Rect& frame) {
  assertOnMain();
  // All three are read before the change because frame is derived from the layer's position,
  // bounds and transform.
  const Rect oldFrame = this->frame();
  const Point oldCenter = center();
  const Rect oldBounds = bounds();
  layer_->setFrame(frame);
  if (ViewAnimation::isInAnimationBlock()) {
    ui_internal::viewPropertyChanged(*this, "frame", oldFrame, this->frame(),
                                     {{"position", oldCenter, center()}, {"bounds", oldBounds, bounds()}});
  }
  // Announced on every call, even when the frame did not change; "center" and "bounds" are not
  // announced here.
  announce("frame");
}

// Journals only inside an animation block, but announces every time.
void View::changed(const char* key, const char* layerKey, AnimationValue from, AnimationValue to) {
  if (ViewAnimation::isInAnimationBlock())
    ui_internal::viewPropertyChanged(*this, key, from, to, {{layerKey, from, to}});
  announce(key);
}

void View::setBounds(const Rect& bounds) {
  assertOnMain();
  const Rect old = this->bounds();
  layer_->setBounds(bounds);
  changed("bounds", "bounds", old, bounds);
}

void View::setCenter(Point center) {
  assertOnMain();
  const Point old = this->center();
  layer_->setPosition(center);
  changed("center", "position", old, center);
}

void View::setTransform(const AffineTransform& transform) {
  assertOnMain();
  const AffineTransform old = this->transform();
  layer_->setAffineTransform(transform);
  changed("transform", "transform", old, transform);
}

// Hidden is not animatable, so it bypasses changed() and only announces.
void View::setHidden(bool hidden) {
  assertOnMain();
  layer_->setHidden(hidden);
  hiddenDidChange();
  announce("hidden");
}

void View::setAlpha(double alpha) {
  assertOnMain();
  const double old = this->alpha();
  layer_->setOpacity(alpha);
  changed("alpha", "opacity", old, alpha);
}

void View::setBackgroundColor(const Color& color) {
  assertOnMain();
  const Color old = backgroundColor();
  layer_->setBackgroundColor(color);
  changed("backgroundColor", "backgroundColor", old, color);
}

// The tree.

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  // Null when the top-most ancestor is not a Window, such as a tree not yet added to a window.
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

// Counts the view itself: v starts at this, so a view is a descendant of itself.
bool View::isDescendantOfView(const View* view) const {
  for (const View* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

// An index past the end; insertSubviewCore clamps it, placing the view in front (or bringing an
// existing subview to the front).
void View::addSubview(std::shared_ptr<View> view) { insertSubviewCore(std::move(view), subviews_.size() + 1); }

void View::insertSubviewAtIndex(std::shared_ptr<View> view, std::size_t index) {
  insertSubviewCore(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == sibling; });
  // Ignored when the sibling is not a subview or is the view being inserted.
  if (it == subviews_.end() || it->get() == view.get()) return;
  insertSubviewCore(std::move(view), static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == sibling; });
  if (it == subviews_.end() || it->get() == view.get()) return;
  insertSubviewCore(std::move(view), static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::bringSubviewToFront(const View* view) {
  for (auto& s : subviews_) {
    if (s.get() == view) {
      // s is passed by value, so insertSubviewCore gets its own reference before it erases and
      // reinserts the element; returning at once avoids using the loop's iterators after that
      // change.
      insertSubviewCore(s, subviews_.size());
      return;
    }
  }
}

void View::sendSubviewToBack(const View* view) {
  for (auto& s : subviews_) {
    if (s.get() == view) {
      insertSubviewCore(s, 0);
      return;
    }
  }
}

void View::insertSubviewCore(std::shared_ptr<View> view, std::size_t index) {
  assertOnMain();
  // Refuses this view and any ancestor of it, which would make a cycle in the tree.
  if (!view || isDescendantOfView(view.get())) return;
  View* old = view->superview_;
  // Reordering within the same superview: no callbacks, only a new index and layer position.
  if (old == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    const auto from = static_cast<std::size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // Accounts for the erased slot: with [A, B, C], moving A above B asks for index 2; after
    // erasing A the list is [B, C], index becomes 1, giving [B, A, C].
    if (from < index) --index;
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
    placeLayerOf(view.get());
    return;
  }
  // Both windows are read before the change so the window callbacks fire only when the window
  // really changes, and with the right target.
  Window* oldWindow = view->window();
  Window* newWindow = window();
  if (old) old->willRemoveSubview(view.get());
  view->willMoveToSuperview(this);
  if (oldWindow != newWindow) view->notifyWillMoveToWindow(newWindow);
  if (old) {
    old->detachSubview(view.get());
    old->uninstallConstraintsNaming(view.get());
    old->setNeedsLayout();
  }
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
  view->superview_ = this;
  placeLayerOf(view.get());
  if (oldWindow != newWindow) view->notifyDidMoveToWindow(newWindow);
  view->didMoveToSuperview();
  didAddSubview(view.get());
  // New views start with needsLayout_ set; marking this view's ancestors lets the end-of-turn pass
  // reach the arriving subtree.
  if (view->needsLayout_ || view->subtreeNeedsLayout_) view->markAncestorsForLayout();
  setNeedsLayout();
}

// Keeps sublayer order matching subview order: the layer goes just below the layer of the next
// subview; for the front-most subview it goes at an index past the current sublayers.
void View::placeLayerOf(const View* subview) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == subview; });
  if (it + 1 != subviews_.end()) {
    layer_->insertSublayer(
        subview->layer_,
        static_cast<std::size_t>(std::find(layer_->sublayers_.begin(), layer_->sublayers_.end(), (*(it + 1))->layer_) -
                                 layer_->sublayers_.begin()));
  } else {
    layer_->insertSublayer(subview->layer_, layer_->sublayers_.size() + 1);
  }
}

void View::detachSubview(const View* subview) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == subview; });
  if (it == subviews_.end()) return;
  // The local reference keeps the subview alive after the erase until its back pointer and layer
  // are cleared.
  auto keep = *it;
  subviews_.erase(it);
  keep->superview_ = nullptr;
  keep->layer_->detachFromSuperlayer();
}

void View::removeFromSuperview() {
  assertOnMain();
  View* old = superview_;
  if (!old) return;
  // detachSubview drops the superview's reference, which may be the last one; this keeps the view
  // alive to the end. Requires the view to be owned by a shared_ptr.
  auto keep = shared_from_this();
  Window* oldWindow = window();
  old->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  if (oldWindow) notifyWillMoveToWindow(nullptr);
  old->detachSubview(this);
  old->uninstallConstraintsNaming(this);
  // Only on removal; a move through insertSubviewCore leaves animations running.
  layer_->stopAnimationsInTree();
  if (oldWindow) notifyDidMoveToWindow(nullptr);
  didMoveToSuperview();
  old->setNeedsLayout();
}

void View::notifyWillMoveToWindow(Window* window) {
  // A first responder leaving its window must resign; if it refuses, it is dropped anyway.
  if (isFirstResponder() && !resignFirstResponder()) dropFirstResponder();
  willMoveToWindow(window);
  if (owner_) owner_->viewWillMoveToWindow(window);
  // Iterates over a copy because callbacks may add or remove subviews.
  for (const auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->notifyWillMoveToWindow(window);
}

void View::notifyDidMoveToWindow(Window* window) {
  didMoveToWindow();
  if (owner_) owner_->viewDidMoveToWindow(window);
  // Re-queues a view whose display mark was set while it had no window, since the end-of-turn pass
  // skipped it and setNeedsDisplay would not queue it again.
  if (window && needsDisplay_) UpdateCycle::shared().needsDisplay(*this);
  for (const auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->notifyDidMoveToWindow(window);
}

// Layout.

void View::markAncestorsForLayout() {
  // Stops at the first ancestor already marked: the ancestors above it are marked already, since
  // marks are always set from a view upward.
  for (View* v = superview_; v && !v->subtreeNeedsLayout_; v = v->superview_) v->subtreeNeedsLayout_ = true;
}

void View::setNeedsLayout() {
  assertOnMain();
  needsLayout_ = true;
  markAncestorsForLayout();
  UpdateCycle::shared().schedule();
}

void View::layoutIfNeeded() {
  assertOnMain();
  View* top = this;
  // Picks the top-most marked ancestor, not the nearest, so an ancestor's layout that may resize
  // this view runs first.
  for (View* v = superview_; v; v = v->superview_) {
    if (v->needsLayout_) top = v;
  }
  top->layoutSubtreeIfNeeded();
}

void View::layoutSubtreeIfNeeded() {
  if (needsLayout_) {
    // Cleared before layoutSubviews so a setNeedsLayout inside it stays set for a later pass.
    needsLayout_ = false;
    // The owner hooks or layoutSubviews may remove this view from its superview; this keeps it
    // alive.
    auto keep = shared_from_this();
    if (owner_) owner_->viewWillLayoutSubviews();
    layoutSubviews();
    if (owner_) owner_->viewDidLayoutSubviews();
  }
  // Loops because laying out one subview can mark a sibling or this subtree again.
  while (subtreeNeedsLayout_) {
    subtreeNeedsLayout_ = false;
    for (const auto& s : std::vector<std::shared_ptr<View>>(subviews_)) {
      // Skips subviews that an earlier sibling's layout removed from this view.
      if (s->superview_ == this && (s->needsLayout_ || s->subtreeNeedsLayout_)) s->layoutSubtreeIfNeeded();
    }
  }
}

void View::layoutSubviews() { LayoutEngine::layOutConstrainedSubviews(*this); }

void View::sizeToFit() {
  assertOnMain();
  Rect f = frame();
  f.size = sizeThatFits(bounds().size);
  setFrame(f);
}

void View::boundsSizeChanged(Size oldSize) {
  setNeedsLayout();
  // The view still needs layout when autoresizing is off; only the subviews' frames are left
  // alone.
  if (!autoresizesSubviews_) return;
  const Size newSize = bounds().size;
  for (const auto& s : std::vector<std::shared_ptr<View>>(subviews_)) {
    if (s->translatesAutoresizingMask_ && s->autoresizingMask_ != kViewAutoresizingNone)
      s->autoresize(oldSize, newSize);
  }
}

namespace {
// One axis of autoresizing: the superview's length goes from `from` to `to`;
// `pos` and `len` are the view's origin and length along the axis.
void resizeAxis(double from, double to, bool flexibleLead, bool flexibleLength, bool flexibleTrail, double& pos,
                double& len) {
  const double delta = to - from;
  // The number of flexible parts along the axis, used for the even split when their lengths sum to
  // 0.
  const int count = int(flexibleLead) + int(flexibleLength) + int(flexibleTrail);
  if (delta == 0 || count == 0) return;
  // The trailing margin is derived from the old superview length; it absorbs what lead and length
  // do not take, so it is never assigned.
  const double lead = pos, length = len, trail = from - pos - len;
  const double sum = (flexibleLead ? lead : 0) + (flexibleLength ? length : 0) + (flexibleTrail ? trail : 0);
  auto share = [&](bool flexible, double part) {
    if (!flexible) return 0.0;
    // Proportional split: from 100 to 200 with lead 10, length 30, trail 60 all flexible, lead
    // becomes 20, length 60 and trail 120; with only the width flexible, length becomes 130.
    return sum != 0 ? delta * part / sum : delta / count;
  };
  pos = lead + share(flexibleLead, lead);
  len = length + share(flexibleLength, length);
}
}  // namespace

void View::autoresize(Size oldSuperSize, Size newSuperSize) {
  const Rect old = frame();
  Rect r = old;
  const AutoresizingMask m = autoresizingMask_;
  resizeAxis(oldSuperSize.width, newSuperSize.width, m & kViewAutoresizingFlexibleLeftMargin,
             m & kViewAutoresizingFlexibleWidth, m & kViewAutoresizingFlexibleRightMargin, r.origin.x, r.size.width);
  resizeAxis(oldSuperSize.height, newSuperSize.height, m & kViewAutoresizingFlexibleTopMargin,
             m & kViewAutoresizingFlexibleHeight, m & kViewAutoresizingFlexibleBottomMargin, r.origin.y, r.size.height);
  // Avoids a setFrame, and with it an announce, when the mask leaves the frame unchanged.
  if (r != old) setFrame(r);
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool on) {
  assertOnMain();
  translatesAutoresizingMask_ = on;
  // The superview's layoutSubviews decides how this view is placed, so it is the one marked.
  if (superview_) superview_->setNeedsLayout();
}

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
  assertOnMain();
  if (!constraint || constraint->installedOn_ == this) return;
  // Runs before any state changes, so if it throws the constraint and both views stay as they
  // were.
  constraint->checkInstallableOn(*this);
  // A constraint lives on one view at a time; adding it elsewhere moves it.
  if (constraint->installedOn_) constraint->installedOn_->removeConstraint(constraint.get());
  constraint->installedOn_ = this;
  extras().constraints.push_back(std::move(constraint));
  setNeedsLayout();
  // Both this view and its superview may place views this constraint names.
  if (superview_) superview_->setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const LayoutConstraint* constraint) {
  assertOnMain();
  if (!extras_) return;
  auto& list = extras_->constraints;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == constraint; });
  if (it == list.end()) return;
  (*it)->installedOn_ = nullptr;
  list.erase(it);
  setNeedsLayout();
  if (superview_) superview_->setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) removeConstraint(c.get());
}

const std::vector<std::shared_ptr<LayoutConstraint>>& View::constraints() const {
  return extras_ ? extras_->constraints : kNoConstraints;
}

// Walks this view and each ancestor, since a constraint naming a view may be installed on any of
// them.
void View::uninstallConstraintsNaming(const View* view) {
  for (View* a = this; a; a = a->superview_) {
    if (!a->extras_) continue;
    // Iterates over a copy because removeConstraint erases from the list.
    for (const auto& c : std::vector<std::shared_ptr<LayoutConstraint>>(a->extras_->constraints)) {
      if (c->firstItem() == view || c->secondItem() == view) a->removeConstraint(c.get());
    }
  }
}

// Display.

void View::setNeedsDisplay() {
  assertOnMain();
  // The flag keeps a view from being queued twice before it is drawn.
  if (needsDisplay_) return;
  needsDisplay_ = true;
  UpdateCycle::shared().needsDisplay(*this);
}

// Coordinates and hit testing.

Point View::pointToRootSpace(Point p, const View** root) const {
  // Accumulates each layer's mapping upward and reports the top-most ancestor through root.
  const View* v = this;
  while (v->superview_) {
    p = v->layer_->pointToSuperlayer(p);
    v = v->superview_;
  }
  *root = v;
  return p;
}

Point View::pointFromRootSpace(Point p) const {
  if (!superview_) return p;
  return layer_->pointFromSuperlayer(superview_->pointFromRootSpace(p));
}

// Maps to the shared root space, then down into view; a null view answers the root space itself.
Point View::convertPointToView(Point point, const View* view) const {
  const View* root = nullptr;
  Point p = pointToRootSpace(point, &root);
  if (!view) return p;
  const View* otherRoot = view;
  while (otherRoot->superview_) otherRoot = otherRoot->superview_;
  // Views in different trees meet in the space that holds the roots: up out of this root's layer,
  // then into the other root's.
  if (otherRoot != root) {
    // Through the screen (the space that holds the windows).
    p = otherRoot->layer_->pointFromSuperlayer(root->layer_->pointToSuperlayer(p));
  }
  return view->pointFromRootSpace(p);
}

Point View::convertPointFromView(Point point, const View* view) const {
  // With a null view the point is taken as being in this view's root space.
  if (view) return view->convertPointToView(point, this);
  return pointFromRootSpace(point);
}

namespace {
template <typename Convert>
Rect convertCorners(const Rect& rect, Convert convert) {
  // A null rect is returned unchanged; otherwise the answer is the box around all four converted
  // corners, since a rotation can turn a corner outward.
  if (rect.isNull()) return rect;
  // Normalises negative widths or heights so minX/maxX name the real edges.
  const Rect r = rect.standardized();
  const Point corners[4] = {convert(Point{r.minX(), r.minY()}), convert(Point{r.maxX(), r.minY()}),
                            convert(Point{r.minX(), r.maxY()}), convert(Point{r.maxX(), r.maxY()})};
  Rect box = Rect::make(corners[0].x, corners[0].y, 0, 0);
  for (const Point& c : corners) box = box.unionWith(Rect::make(c.x, c.y, 0, 0));
  return box;
}
}  // namespace

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  return convertCorners(rect, [&](Point p) { return convertPointToView(p, view); });
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  return convertCorners(rect, [&](Point p) { return convertPointFromView(p, view); });
}

View* View::hitTest(Point point, const Event* event) {
  if (isHidden() || !userInteractionEnabled_ || alpha() <= 0.01) return nullptr;
  if (!pointInside(point, event)) return nullptr;
  // Reverse order visits the front-most subview first, so the top view under the point wins.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    View* s = it->get();
    // The point is moved into the subview's coordinates through its layer before testing it.
    if (View* hit = s->hitTest(s->layer_->pointFromSuperlayer(point), event)) return hit;
  }
  return this;
}

// Responder chain.

Responder* View::nextResponder() const {
  // The owner comes first, so a view controller sits between its main view and the superview.
  if (owner_) return owner_;
  return superview_;
}

bool View::endEditing(bool force) {
  assertOnMain();
  auto* first = dynamic_cast<View*>(Responder::firstResponder());
  // No first responder, or one outside this subtree: nothing to end.
  if (!first || !first->isDescendantOfView(this)) return true;
  if (first->resignFirstResponder()) return true;
  if (!force) return false;
  Responder::dropFirstResponder();
  return true;
}

// Gesture recognisers.

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  assertOnMain();
  if (!recognizer || recognizer->view_ == this) return;
  // A recogniser belongs to one view; adding it elsewhere detaches it from the previous one.
  if (recognizer->view_) recognizer->view_->removeGestureRecognizer(recognizer.get());
  recognizer->view_ = this;
  extras().recognizers.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  assertOnMain();
  if (!extras_) return;
  auto& list = extras_->recognizers;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == recognizer; });
  if (it == list.end()) return;
  (*it)->view_ = nullptr;
  list.erase(it);
}

const std::vector<std::shared_ptr<GestureRecognizer>>& View::gestureRecognizers() const {
  return extras_ ? extras_->recognizers : kNoRecognizers;
}

// Observation.

KeyValueObservation View::observe(std::string keyPath, std::function<void(View&)> onChange) {
  auto& registry = extras().observers;
  if (!registry) registry = std::make_shared<KeyValueObservation::Registry>();
  // Ids grow per registry and are never reused, so a stale observation cannot erase a newer entry.
  const std::uint64_t id = ++registry->lastId;
  registry->entries.push_back(
      {id, std::move(keyPath), std::make_shared<std::function<void(View&)>>(std::move(onChange))});
  return KeyValueObservation(registry, id);
}

void View::announce(const char* key) {
  if (!extras_ || !extras_->observers || extras_->observers->entries.empty()) return;
  // Callbacks are copied out first so one may add or cancel observations without breaking this
  // loop; a callback cancelled by an earlier one still runs in this announce.
  std::vector<std::shared_ptr<std::function<void(View&)>>> matching;
  for (const auto& e : extras_->observers->entries) {
    if (e.key == key) matching.push_back(e.onChange);
  }
  for (const auto& f : matching) (*f)(*this);
}

}  // namespace platform
