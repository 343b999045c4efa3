/*
 * Implements a layer's geometry, sublayer tree and attached animations. Geometry is stored as
 * bounds, position, anchor point and transform; frame is derived from them, and setFrame inverts
 * that before going through setBounds, so a backing view hears of size changes. Sublayers are held
 * by shared pointers with a raw back pointer, and each insertion goes through insertSublayer. Each
 * animation is an Attached record found again by its serial: addAnimation arms a timer that calls
 * animationEnded, while removals go through removeAttached, which tells an owner at once and a
 * delegate on a later main-loop turn.
 */
#include "platform/ui/layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/view.h"

namespace platform {

struct Layer::Attached {
  // Unique to each attachment; the end timer carries it, so a fired timer finds its own record
  // even after others were erased or the key was reused.
  std::uint64_t serial = 0;
  std::string key;
  std::shared_ptr<Animation> animation;
  double startedAt = 0;
  double endsAt = 0;
  // 0 when no timer runs: owned animations, infinite durations, or after the timer fired.
  Clock::TimerId timer = 0;
  // Set when the active duration ended but removedOnCompletion kept the record.
  bool finished = false;
  std::weak_ptr<LayerAnimationOwner> owner;
  const LayerAnimationOwner* ownerAddress = nullptr;
};

namespace {
std::uint64_t nextSerial() {
  static std::uint64_t serial = 0;
  return ++serial;
}
}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
  for (auto& a : animations_) Clock::cancel(a.timer);
  // Sublayers may still be held elsewhere; clearing their back pointer keeps them from reaching a
  // destroyed parent.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

void Layer::setBounds(const Rect& bounds) {
  assertOnMain();
  const Rect old = bounds_;
  bounds_ = bounds;
  // Only a size change reaches the backing view, which receives the old size.
  if (view_ && old.size != bounds.size) view_->boundsSizeChanged(old.size);
}

void Layer::setPosition(Point position) {
  assertOnMain();
  position_ = position;
}
void Layer::setAnchorPoint(Point anchorPoint) {
  assertOnMain();
  anchorPoint_ = anchorPoint;
}
void Layer::setAffineTransform(const AffineTransform& transform) {
  assertOnMain();
  transform_ = transform;
}

Point Layer::pointToSuperlayer(Point p) const {
  const Point anchor{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
                     bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
  // Example: bounds 20 by 10 at origin 0, anchor (0.5, 0.5), identity transform and position (50,
  // 50) map the point (0, 0) to (40, 45).
  const Point t = transform_.apply(Point{p.x - anchor.x, p.y - anchor.y});
  return {position_.x + t.x, position_.y + t.y};
}

Point Layer::pointFromSuperlayer(Point p) const {
  const Point q = transform_.inverted().apply(Point{p.x - position_.x, p.y - position_.y});
  return {q.x + bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
          q.y + bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
}

Rect Layer::frame() const {
  if (transform_.isIdentity()) {
    return Rect::make(position_.x - anchorPoint_.x * bounds_.size.width,
                      position_.y - anchorPoint_.y * bounds_.size.height, bounds_.size.width, bounds_.size.height);
  }
  const Rect b = bounds_.standardized();
  const Point corners[4] = {pointToSuperlayer({b.minX(), b.minY()}), pointToSuperlayer({b.maxX(), b.minY()}),
                            pointToSuperlayer({b.minX(), b.maxY()}), pointToSuperlayer({b.maxX(), b.maxY()})};
  Rect box = Rect::make(corners[0].x, corners[0].y, 0, 0);
  for (const Point& c : corners) box = box.unionWith(Rect::make(c.x, c.y, 0, 0));
  return box;
}

void Layer::setFrame(const Rect& frame) {
  assertOnMain();
  const Rect f = frame.standardized();
  Size size = f.size;
  if (!transform_.isIdentity()) {
    // Solve |a| w + |c| h = W and |b| w + |d| h = H for the bounds' size.
    const double a = std::fabs(transform_.a), b = std::fabs(transform_.b);
    const double c = std::fabs(transform_.c), d = std::fabs(transform_.d);
    const double det = a * d - b * c;
    size = bounds_.size;
    // A 45-degree turn makes all four entries equal, so det is 0 and the size is left as it was.
    if (std::fabs(det) > 1e-12) {
      // Scale 2 makes a = d = 2 and det 4, so a 40 by 20 frame gives bounds of 20 by 10; a
      // right-angle turn makes b = c = 1 and det -1, swapping width and height.
      const double w = (f.size.width * d - f.size.height * c) / det;
      const double h = (f.size.height * a - f.size.width * b) / det;
      // A negative solution has no matching size, so the old one stays; tiny negatives from
      // rounding are clamped to 0.
      if (w >= -1e-9 && h >= -1e-9) size = {std::max(w, 0.0), std::max(h, 0.0)};
    }
  }
  const double tx = transform_.isIdentity() ? 0 : transform_.tx;
  const double ty = transform_.isIdentity() ? 0 : transform_.ty;
  position_ = {f.origin.x + anchorPoint_.x * f.size.width - tx, f.origin.y + anchorPoint_.y * f.size.height - ty};
  // Called last, so the view's bounds-size callback sees the new position; the bounds' origin is
  // kept.
  setBounds(Rect{bounds_.origin, size});
}

bool Layer::isAncestorOrSelf(const Layer* layer) const {
  // Walks the back pointers up to the root; insertSublayer uses it to refuse this layer or any of
  // its ancestors, which would make a cycle.
  for (const Layer* l = this; l; l = l->superlayer_) {
    if (l == layer) return true;
  }
  return false;
}

void Layer::detachFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  auto& list = parent->sublayers_;
  auto it = std::find_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; });
  // Cleared before the erase, since the erase can destroy this layer and nothing may touch it
  // afterwards.
  superlayer_ = nullptr;
  if (it != list.end()) list.erase(it);  // may release this layer's last owner
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
  if (!layer || isAncestorOrSelf(layer.get())) return;
  if (layer->superlayer_ == this) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
    const std::size_t from = static_cast<std::size_t>(it - sublayers_.begin());
    sublayers_.erase(it);
    // Erasing shifts later entries down by one: moving the first of A, B, C to index 2 inserts it
    // at 1, giving B, A, C, so it lands before C as asked.
    if (from < index) --index;
  } else {
    layer->detachFromSuperlayer();
  }
  index = std::min(index, sublayers_.size());
  layer->superlayer_ = this;
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
  assertOnMain();
  // size() + 1 is clamped to the end, also when the layer is already here and its erase lowers the
  // index.
  insertSublayer(std::move(layer), sublayers_.size() + 1);
}

void Layer::insertSublayerAtIndex(std::shared_ptr<Layer> layer, std::size_t index) {
  assertOnMain();
  insertSublayer(std::move(layer), index);
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
  assertOnMain();
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == sibling; });
  // Nothing happens when sibling is not a sublayer, or when it is the layer itself.
  if (it == sublayers_.end() || it->get() == layer.get()) return;
  insertSublayer(std::move(layer), static_cast<std::size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
  assertOnMain();
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == sibling; });
  if (it == sublayers_.end() || it->get() == layer.get()) return;
  insertSublayer(std::move(layer), static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
  assertOnMain();
  if (!superlayer_) return;
  // Keeps this layer alive across the detach, which may drop its last owner, until the animations
  // are stopped; the layer must be owned by a shared pointer.
  auto self = shared_from_this();
  detachFromSuperlayer();
  stopAnimationsInTree();
}

void Layer::stopAnimationsInTree() {
  removeAllAnimations();
  // Iterates over a copy, because stopping an animation calls its owner synchronously and the
  // owner may change the sublayers.
  for (const auto& s : std::vector<std::shared_ptr<Layer>>(sublayers_)) s->stopAnimationsInTree();
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
  assertOnMain();
  // Removing first makes the replaced animation stop with finished false; an empty key never
  // replaces another.
  if (!key.empty()) removeAnimationForKey(key);
  Attached a;
  a.serial = nextSerial();
  a.key = key;
  a.animation = animation.copy();
  a.startedAt = Clock::monotonic();
  const double active = a.animation->activeDuration();
  a.endsAt = a.startedAt + active;
  if (std::isfinite(active)) {
    // Only a finite duration gets a timer; the callback is bound weakly to this layer and carries
    // the serial, so it finds this record or nothing.
    a.timer = ui_internal::runOnMainAfter(active, bindWeak(weakFrom(this), &Layer::animationEnded, a.serial));
  }
  if (auto delegate = a.animation->delegate) {
    MainLoop::shared().post(
        [delegate, copy = std::shared_ptr<const Animation>(a.animation)] { delegate->animationDidStart(*copy); });
  }
  animations_.push_back(std::move(a));
}

void Layer::addOwnedAnimation(const Animation& animation, const std::string& key,
                              const std::shared_ptr<LayerAnimationOwner>& owner, double delay) {
  for (auto& a : animations_) {
    // With the same owner and key only the animation's values change; serial, start and end stay.
    if (a.key == key && a.ownerAddress == owner.get()) {
      a.animation = animation.copy();
      return;
    }
  }
  if (!key.empty()) removeAnimationForKey(key);
  Attached a;
  a.serial = nextSerial();
  a.key = key;
  a.animation = animation.copy();
  a.startedAt = Clock::monotonic() + delay;
  a.endsAt = a.startedAt + a.animation->activeDuration();
  a.owner = owner;
  a.ownerAddress = owner.get();
  animations_.push_back(std::move(a));
}

void Layer::removeAnimationsOwnedBy(const LayerAnimationOwner* owner) {
  std::erase_if(animations_, [owner](const Attached& a) { return a.ownerAddress == owner; });
}

void Layer::removeAttached(std::size_t index, bool tellDelegate) {
  // Moved out and erased before any callback, so an owner reacting synchronously sees the layer
  // without it.
  Attached a = std::move(animations_[index]);
  animations_.erase(animations_.begin() + static_cast<std::ptrdiff_t>(index));
  Clock::cancel(a.timer);
  // A finished record already had its stop call when its duration ended, so removing it tells
  // nobody again.
  if (a.finished) return;
  if (auto owner = a.owner.lock()) owner->layerAnimationRemoved();
  if (tellDelegate && a.animation->delegate) {
    MainLoop::shared().post([delegate = a.animation->delegate, copy = std::shared_ptr<const Animation>(a.animation)] {
      delegate->animationDidStop(*copy, false);
    });
  }
}

void Layer::removeAnimationForKey(const std::string& key) {
  assertOnMain();
  if (key.empty()) return;
  // Stops at the first match; addAnimation and addOwnedAnimation keep non-empty keys unique.
  for (std::size_t i = 0; i < animations_.size(); ++i) {
    if (animations_[i].key == key) {
      removeAttached(i, true);
      return;
    }
  }
}

void Layer::removeAllAnimations() {
  assertOnMain();
  while (!animations_.empty()) removeAttached(0, true);
}

void Layer::animationEnded(std::uint64_t serial) {
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Attached& a) { return a.serial == serial; });
  if (it == animations_.end() || it->finished) return;
  it->timer = 0;
  it->finished = true;
  auto delegate = it->animation->delegate;
  // Taken before a possible erase, which would destroy the record; the delegate is called
  // directly, since this runs from the timer after the call that attached the animation.
  std::shared_ptr<const Animation> copy = it->animation;
  if (it->animation->removedOnCompletion) animations_.erase(it);
  if (delegate) delegate->animationDidStop(*copy, true);
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
  if (key.empty()) return nullptr;
  for (const auto& a : animations_) {
    if (a.key == key) return a.animation;
  }
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& a : animations_) {
    if (!a.key.empty()) keys.push_back(a.key);
  }
  return keys;
}

std::vector<Layer::AttachedAnimation> Layer::attachedAnimations() const {
  std::vector<AttachedAnimation> out;
  out.reserve(animations_.size());
  for (const auto& a : animations_) out.push_back({a.key, a.animation, a.startedAt, a.endsAt, a.finished});
  return out;
}

}  // namespace platform
