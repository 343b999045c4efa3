// View: a rectangle of the screen in the UI model, and the tree of views.
//
// The model holds what screens set and read and runs the platform's rules
// they observe; what a view draws is recorded (see Display). Subclasses (labels, buttons, screens' own
// views) derive from View and override the virtual hooks below.
//
// Geometry lives in the view's layer (layer.h): `center` is the layer's
// position, `bounds` its bounds, `transform` its affine transform, and
// `frame` is derived (the layer's rule, including the one this model defines
// for a frame set under a non-identity transform). When the bounds' size
// changes, the view needs layout and, when `autoresizesSubviews` is on, each
// subview whose `translatesAutoresizingMaskIntoConstraints` is on moves and
// grows by its `autoresizingMask`: along each axis the change of the
// superview's size is shared among the flexible parts (left margin, width,
// right margin; top margin, height, bottom margin) in proportion to their
// current lengths (evenly when they are all 0); with no flexible part the
// view keeps its left (top) margin and its size.
//
// Tree: `addSubview` of a view that has another superview moves it; adding a
// view to its own superview again brings it to the front. The callbacks come
// in the platform's order. Adding: old superview's `willRemoveSubview`,
// `willMoveToSuperview`, `willMoveToWindow` (when the window changes, for the
// view and then its subviews in pre-order), the change, `didMoveToWindow`
// (same order), `didMoveToSuperview`, new superview's `didAddSubview`.
// Removing: superview's `willRemoveSubview`, `willMoveToSuperview(nullptr)`,
// `willMoveToWindow(nullptr)`, the change, `didMoveToWindow`,
// `didMoveToSuperview`. `removeFromSuperview` also stops every animation of
// the view's subtree (finished false), uninstalls the layout constraints of
// its old ancestors that name it, and makes a first responder inside it
// resign. A move between superviews keeps animations running.
//
// Layout: `setNeedsLayout` marks the view; the marked views of every window
// are laid out top-down at the end of the main-loop turn (a block the model
// posts once per turn), and `layoutIfNeeded` lays out at once from the
// top-most marked ancestor. Laying out a view calls its owner's
// `viewWillLayoutSubviews`, the view's `layoutSubviews`, then the owner's
// `viewDidLayoutSubviews`. The base `layoutSubviews` places the subviews that
// layout constraints place (layout_constraint.h); subclasses call it first.
// New views start marked, so each view is laid out once when it first comes
// into a window. `setNeedsDisplay` marks the view for `drawRect`, called once
// in the same end-of-turn pass while the view is in a window.
//
// Display: the pass runs `drawRect(bounds)` with a recording canvas
// (platform/image/graphics_context.h) of the bounds' size at scale 1 pushed
// as the current context, its user space the view's bounds (a bounds origin
// other than zero is a translation); the view keeps that canvas as
// `lastDrawing()` (nullptr until it has drawn) so tests read the operations.
// A view of empty bounds is drawn without a context.
//
// Observation: `observe(key, block)` announces "frame", "bounds", "center",
// "transform", "hidden", "alpha" and "backgroundColor" synchronously after
// the matching setter (also inside an animation block, and also when layout
// sets a frame), whether or not the value changed; setting the frame does not
// announce "center" or "bounds". Subclasses announce keys of their own (a
// scroll view's "contentOffset", a cell's "selected" and "highlighted").
//
// Animation (view_animation.h): inside an animation block, the setters of
// frame, bounds, center, transform, alpha and background colour change the
// value at once and journal the change with the running animation.
//
// Hit testing: `hitTest` answers nullptr for a view that is hidden, does not
// take user interaction, or has an alpha of 0.01 or less, and for a point
// that `pointInside` refuses (the bounds, half-open); otherwise the deepest
// subview, front to back, that takes the point, else the view itself. A
// subview outside its superview's bounds cannot be hit there, whether or not
// the superview clips. `convertPointToView` and friends map between any two
// views through their layers' geometry; a null view means the window (or, for
// a view in no window, the coordinate space of its top-most ancestor).
//
// Threads: main thread only (every mutating entry point checks it).
// Ownership: views are made with std::make_shared; a view owns its layer,
// its subviews, its gesture recognisers and the constraints installed on it;
// the superview and the owner (a view controller, see ViewOwner) are plain
// back pointers, cleared when they go.
// Failure: none at run time; adding a view into itself or its own subtree,
// or inserting relative to a view that is not a subview, is ignored. Layout
// constraint mistakes raise platform::Exception (layout_constraint.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layer.h"
#include "platform/ui/responder.h"
#include "platform/ui/view_animation.h"

namespace platform {

class Event;
class GestureRecognizer;
class GraphicsContext;
class LayoutConstraint;
class View;
class Window;

enum class ContentMode {
  ScaleToFill = 0,
  ScaleAspectFit = 1,
  ScaleAspectFill = 2,
  Redraw = 3,
  Center = 4,
  Top = 5,
  Bottom = 6,
  Left = 7,
  Right = 8,
  TopLeft = 9,
  TopRight = 10,
  BottomLeft = 11,
  BottomRight = 12,
};

using AutoresizingMask = unsigned;
inline constexpr AutoresizingMask kViewAutoresizingNone = 0;
inline constexpr AutoresizingMask kViewAutoresizingFlexibleLeftMargin = 1u << 0;
inline constexpr AutoresizingMask kViewAutoresizingFlexibleWidth = 1u << 1;
inline constexpr AutoresizingMask kViewAutoresizingFlexibleRightMargin = 1u << 2;
inline constexpr AutoresizingMask kViewAutoresizingFlexibleTopMargin = 1u << 3;
inline constexpr AutoresizingMask kViewAutoresizingFlexibleHeight = 1u << 4;
inline constexpr AutoresizingMask kViewAutoresizingFlexibleBottomMargin = 1u << 5;

// The object whose main view a view is: a view controller. It hears the
// layout of its view and the view's moves between windows (after the view's
// own callbacks), and is the view's next responder.
class ViewOwner : public Responder {
 public:
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void viewWillMoveToWindow(Window* window) {}
  virtual void viewDidMoveToWindow(Window* window) {}
};

// A key-value observation of a view; removed when destroyed or reset.
class KeyValueObservation {
 public:
  KeyValueObservation() = default;
  KeyValueObservation(KeyValueObservation&&) noexcept = default;
  KeyValueObservation& operator=(KeyValueObservation&& other) noexcept;
  ~KeyValueObservation() { reset(); }
  void reset();

 private:
  friend class View;
  struct Registry;
  KeyValueObservation(std::weak_ptr<Registry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
  std::weak_ptr<Registry> registry_;
  std::uint64_t id_ = 0;
};

// A class's name without namespaces ("View", "PXBadge"), for dumps.
std::string classNameOf(const std::type_info& type);

class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;

  Layer& layer() const { return *layer_; }

  // Identity.
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  // This view or the first view of its subtree (pre-order) with the tag.
  View* viewWithTag(std::int64_t tag);
  const std::string& accessibilityLabel() const;
  void setAccessibilityLabel(std::string label);
  // The class name without namespaces ("View", "PXBadge"), for dumps.
  std::string className() const;
  // The text this view shows (labels, buttons and fields answer theirs);
  // plain views show none. Used by test queries and screen dumps.
  virtual std::string displayedText() const { return {}; }
  // Adds the facts of this view's state that a screen dump shows after its
  // frame ("disabled", "on", "page=2 pages=5" ...); subclasses add theirs
  // after their base class's. Plain views add none.
  virtual void dumpFacts(std::vector<std::string>& facts) const {}

  // Geometry.
  Rect frame() const { return layer_->frame(); }
  void setFrame(const Rect& frame);
  const Rect& bounds() const { return layer_->bounds(); }
  void setBounds(const Rect& bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point center);
  const AffineTransform& transform() const { return layer_->affineTransform(); }
  void setTransform(const AffineTransform& transform);

  // Appearance.
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool hidden);
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double alpha);
  const Color& backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(const Color& color);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode) { contentMode_ = mode; }
  const EdgeInsets& layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(const EdgeInsets& margins) { layoutMargins_ = margins; }

  // The tree.
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  Window* window() const;
  bool isDescendantOfView(const View* view) const;
  void addSubview(std::shared_ptr<View> view);
  void insertSubviewAtIndex(std::shared_ptr<View> view, std::size_t index);
  void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
  void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();

  virtual void willMoveToSuperview(View* newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) {}
  virtual void willRemoveSubview(View* subview) {}

  // The owner (a view controller) of this view as its main view.
  ViewOwner* owner() const { return owner_; }
  void setOwner(ViewOwner* owner) { owner_ = owner; }

  // Layout.
  void setNeedsLayout();
  void layoutIfNeeded();
  bool needsLayout() const { return needsLayout_; }
  virtual void layoutSubviews();
  // The size that fits in `size`; a plain view answers its current size.
  virtual Size sizeThatFits(Size size) const { return bounds().size; }
  // Resizes to `sizeThatFits`, keeping the frame's origin.
  void sizeToFit();
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool on);
  void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  void removeConstraint(const LayoutConstraint* constraint);
  void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  // The constraints installed on this view.
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const;

  // Display.
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  virtual void drawRect(const Rect& rect) {}
  // The canvas of the last drawing (see Display), or nullptr.
  std::shared_ptr<GraphicsContext> lastDrawing() const;

  // Coordinates and hit testing.
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  Rect convertRectToView(const Rect& rect, const View* view) const;
  Rect convertRectFromView(const Rect& rect, const View* view) const;
  virtual View* hitTest(Point point, const Event* event);
  virtual bool pointInside(Point point, const Event* event) const { return bounds().contains(point); }

  // Responder chain: the owner, else the superview.
  Responder* nextResponder() const override;
  // Makes the first responder resign when it is this view or inside it
  // (with `force`, even when it refuses); true when none is left inside.
  bool endEditing(bool force);

  // Gesture recognisers (gesture_recognizer.h), in order of adding.
  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const;

  // Animations (view_animation.h).
  static void animateWithDuration(double duration, std::function<void()> animations,
                                  AnimationCompletion completion = {});
  static void animateWithDuration(double duration, double delay, ViewAnimationOptions options,
                                  std::function<void()> animations, AnimationCompletion completion = {});
  // The spring form: damping ratio and initial velocity as the platform takes them.
  static void animateWithDuration(double duration, double delay, double springDamping, double springVelocity,
                                  ViewAnimationOptions options, std::function<void()> animations,
                                  AnimationCompletion completion = {});
  static void transitionWithView(const std::shared_ptr<View>& view, double duration, ViewAnimationOptions options,
                                 std::function<void()> animations, AnimationCompletion completion = {});

  // Key-value observation (see above).
  [[nodiscard]] KeyValueObservation observe(std::string keyPath, std::function<void(View& view)> onChange);

  // Asked before a recogniser attached to this view begins or recognises
  // (gesture_recognizer.h); a refusal makes it fail. Yes by default.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }

 protected:
  bool isReadyToBecomeFirstResponder() const override { return window() != nullptr; }
  // Called after `setHidden` stored the flag.
  virtual void hiddenDidChange() {}
  // Tells the observers of `key` (subclasses announce keys of their own:
  // "contentOffset", "selected" ...).
  void announce(const char* key);

 private:
  friend class Layer;
  friend class Window;
  friend class LayoutConstraint;
  friend struct LayoutEngine;
  friend struct UpdateCycle;
  struct Extras;

  Extras& extras();
  // After an animatable setter: journals the change inside an animations
  // block (layerKey: the layer animation's key) and announces it.
  void changed(const char* key, const char* layerKey, AnimationValue from, AnimationValue to);
  // Draws through a recording canvas (see Display).
  void display();
  void insertSubviewCore(std::shared_ptr<View> view, std::size_t index);
  void placeLayerOf(const View* subview);
  void detachSubview(const View* subview);
  void notifyWillMoveToWindow(Window* window);
  void notifyDidMoveToWindow(Window* window);
  void markAncestorsForLayout();
  void layoutSubtreeIfNeeded();
  void boundsSizeChanged(Size oldSize);
  void autoresize(Size oldSuperSize, Size newSuperSize);
  void uninstallConstraintsNaming(const View* view);
  Point pointToRootSpace(Point p, const View** root) const;
  Point pointFromRootSpace(Point p) const;

  std::shared_ptr<Layer> layer_;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  ViewOwner* owner_ = nullptr;
  std::unique_ptr<Extras> extras_;
  std::int64_t tag_ = 0;
  EdgeInsets layoutMargins_{8, 8, 8, 8};
  AutoresizingMask autoresizingMask_ = kViewAutoresizingNone;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  bool autoresizesSubviews_ = true;
  bool translatesAutoresizingMask_ = true;
  bool needsLayout_ = true;
  bool subtreeNeedsLayout_ = false;
  bool needsDisplay_ = false;
};

}  // namespace platform
