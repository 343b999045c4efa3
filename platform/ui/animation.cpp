/*
 * Implements the out-of-line parts of the layer animation descriptions: the text form of animation
 * values and of each animation kind, the rule for how long an animation runs, the factory
 * functions, and the deep copy of a group. Every `describe` result is built from the `toString` of
 * its values.
 */
#include "platform/ui/animation.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/ui/durations.h"

namespace platform {

// One visitor branch for each variant alternative. An unset value prints "nil", a number goes
// through formatNumber and a colour prints as its hex string.
std::string toString(const AnimationValue& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "nil"; }
    std::string operator()(double d) const { return formatNumber(d); }
    std::string operator()(Point p) const { return toString(p); }
    std::string operator()(Size s) const { return toString(s); }
    std::string operator()(const Rect& r) const { return toString(r); }
    std::string operator()(const AffineTransform& t) const { return toString(t); }
    std::string operator()(const Color& c) const { return c.hexString(); }
  };
  return std::visit(Visitor{}, v);
}

// `repeatCount` is a float, so FLT_MAX or anything above it (including infinity) counts as
// endless.
bool Animation::repeatsForever() const { return repeatCount >= FLT_MAX; }

// Example: duration 0, repeatCount 2 and autoreverses give default × 2 × 2, which is four default
// durations. A negative duration falls back to the default, and a negative repeat count counts as
// once.
double Animation::activeDuration() const {
  if (repeatsForever()) return std::numeric_limits<double>::infinity();
  const double once = duration > 0 ? duration : kDefaultLayerAnimationDuration;
  const double times = repeatCount > 0 ? repeatCount : 1;
  return once * times * (autoreverses ? 2 : 1);
}

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::make_shared<BasicAnimation>();
  a->keyPath = std::move(keyPath);
  return a;
}

// Only the values that are set appear. A spin with only toValue set prints "basic
// transform.rotation.z to 6.283185307".
std::string BasicAnimation::describe() const {
  std::string s = "basic " + keyPath;
  if (!std::holds_alternative<std::monostate>(fromValue)) s += " from " + toString(fromValue);
  if (!std::holds_alternative<std::monostate>(toValue)) s += " to " + toString(toValue);
  if (!std::holds_alternative<std::monostate>(byValue)) s += " by " + toString(byValue);
  return s;
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::make_shared<KeyframeAnimation>();
  a->keyPath = std::move(keyPath);
  return a;
}

std::string KeyframeAnimation::describe() const {
  std::string s = "keyframe " + keyPath + " [";
  for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + toString(values[i]);
  return s + "]";
}

// The copy constructor copies the child pointers, so the copy would share its children. The loop
// replaces each child with its own copy; a null child stays null.
std::shared_ptr<Animation> AnimationGroup::copy() const {
  auto g = std::make_shared<AnimationGroup>(*this);
  for (auto& a : g->animations) a = a ? a->copy() : nullptr;
  return g;
}

// Children are separated by "; ", and a null child prints "nil".
std::string AnimationGroup::describe() const {
  std::string s = "group (";
  for (std::size_t i = 0; i < animations.size(); ++i)
    s += (i ? "; " : "") + (animations[i] ? animations[i]->describe() : "nil");
  return s + ")";
}

// The subtype and its space are added only when the subtype is not empty.
std::string Transition::describe() const { return "transition " + type + (subtype.empty() ? "" : " " + subtype); }

}  // namespace platform
