// Layer animations: the descriptions that a layer records with
// `Layer::addAnimation` (a basic animation from one value to another, a
// key-frame animation through a list of values, a group, and a transition),
// and the delegate that hears when one starts and stops.
//
// Nothing is drawn: an animation is a record of what the screen would show
// between its start and its end. Adding one never changes the layer's own
// (model) values; the caller sets the final value itself, as on the platform.
// The layer keeps a copy of the animation (later changes to the caller's
// object do not reach it), and the delegate receives that copy.
//
// Timing on the platform clock (virtual in tests): an animation starts when it
// is added and ends after `activeDuration()`: its duration (0 means
// kDefaultLayerAnimationDuration) times its repeat count (0 means once),
// doubled when it autoreverses. A repeat count of FLT_MAX or more (the
// platform's "largest float", HUGE_VALF) repeats without end. See layer.h for
// what happens at the end.
//
// Threads: descriptions are plain objects; layers use them on the main thread.
// Ownership: the delegate is held strongly, as the platform holds it.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace platform {

// A value that an animation moves through: a number (opacity, a rotation
// angle, a scale), a point, a size, a rectangle, a transform or a colour.
using AnimationValue = std::variant<std::monostate, double, Point, Size, Rect, AffineTransform, Color>;
std::string toString(const AnimationValue& v);

inline constexpr const char* kMediaTimingFunctionLinear = "linear";
inline constexpr const char* kMediaTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kMediaTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kMediaTimingFunctionDefault = "default";

inline constexpr const char* kFillModeRemoved = "removed";
inline constexpr const char* kFillModeForwards = "forwards";
inline constexpr const char* kFillModeBackwards = "backwards";
inline constexpr const char* kFillModeBoth = "both";

inline constexpr const char* kTransitionFade = "fade";
inline constexpr const char* kTransitionMoveIn = "moveIn";
inline constexpr const char* kTransitionPush = "push";
inline constexpr const char* kTransitionReveal = "reveal";

class Animation;

class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(const Animation& animation) {}
  // `finished` is false when the animation was removed before its end.
  virtual void animationDidStop(const Animation& animation, bool finished) {}
};

class Animation {
 public:
  virtual ~Animation() = default;

  double duration = 0;
  float repeatCount = 0;
  bool autoreverses = false;
  std::string timingFunction = kMediaTimingFunctionDefault;
  bool removedOnCompletion = true;
  std::string fillMode = kFillModeRemoved;
  std::shared_ptr<AnimationDelegate> delegate;

  bool repeatsForever() const;
  // Seconds from start to end; infinity when it repeats forever.
  double activeDuration() const;

  virtual std::shared_ptr<Animation> copy() const = 0;
  // One line for dumps and messages, such as "basic position {0, 0} -> {10, 0}".
  virtual std::string describe() const = 0;
};

class PropertyAnimation : public Animation {
 public:
  std::string keyPath;
  bool cumulative = false;
  bool additive = false;
};

class BasicAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath);

  AnimationValue fromValue;
  AnimationValue toValue;
  AnimationValue byValue;

  std::shared_ptr<Animation> copy() const override { return std::make_shared<BasicAnimation>(*this); }
  std::string describe() const override;
};

class KeyframeAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(std::string keyPath);

  std::vector<AnimationValue> values;
  std::vector<double> keyTimes;
  std::vector<std::string> timingFunctions;

  std::shared_ptr<Animation> copy() const override { return std::make_shared<KeyframeAnimation>(*this); }
  std::string describe() const override;
};

class AnimationGroup : public Animation {
 public:
  std::vector<std::shared_ptr<Animation>> animations;

  std::shared_ptr<Animation> copy() const override;
  std::string describe() const override;
};

class Transition : public Animation {
 public:
  std::string type = kTransitionFade;
  std::string subtype;

  std::shared_ptr<Animation> copy() const override { return std::make_shared<Transition>(*this); }
  std::string describe() const override;
};

}  // namespace platform
