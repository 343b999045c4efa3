// View animations: `View::animateWithDuration` (with delay and options, and
// the spring form) and `View::transitionWithView`, as the model runs them,
// with a journal that tests read.
//
// The animations block runs at once, inside the call, and every property it
// sets takes its final value at once. Each change of a view's frame, bounds,
// centre, transform, alpha or background colour inside the block is
// journaled with the animation (the value before and after) and recorded on
// the view's layer as a basic animation under the platform's key: "position"
// and "bounds" for a frame, "position" for a centre, "bounds", "transform",
// "opacity" for alpha and "backgroundColor". A change to the value it already
// had is not journaled. Changes inside a nested block belong to the inner
// animation. `transitionWithView` records one transition on the view's layer
// under "transition" instead; the changes of its block are journaled but not
// recorded as property animations.
//
// The completion block runs on a later main-loop turn, once delay + duration
// (twice the duration with kViewAnimationOptionAutoreverse) has passed on the
// platform clock, with finished true. An animation ends early, with finished
// false on a later turn, when one of its layer animations goes: a later
// animation of the same property of the same view replaces it, or the layer
// loses it (`removeAnimationForKey`, `removeAllAnimations`, the view taken off
// its superview); the rest of its layer animations go with it. With
// kViewAnimationOptionRepeat an animation runs until it is ended that way. A
// duration of 0 or less records no layer animation; the completion still
// comes after the delay.
//
// Threads: main thread only. Ownership: blocks are released when the
// animation ends. The journal keeps the running animations and the last
// kViewAnimationJournalLength ended ones.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/ui/animation.h"

namespace platform {

class View;

using ViewAnimationOptions = unsigned;
inline constexpr ViewAnimationOptions kViewAnimationOptionLayoutSubviews = 1u << 0;
inline constexpr ViewAnimationOptions kViewAnimationOptionAllowUserInteraction = 1u << 1;
inline constexpr ViewAnimationOptions kViewAnimationOptionBeginFromCurrentState = 1u << 2;
inline constexpr ViewAnimationOptions kViewAnimationOptionRepeat = 1u << 3;
inline constexpr ViewAnimationOptions kViewAnimationOptionAutoreverse = 1u << 4;
inline constexpr ViewAnimationOptions kViewAnimationOptionOverrideInheritedDuration = 1u << 5;
inline constexpr ViewAnimationOptions kViewAnimationOptionOverrideInheritedCurve = 1u << 6;
inline constexpr ViewAnimationOptions kViewAnimationOptionAllowAnimatedContent = 1u << 7;
inline constexpr ViewAnimationOptions kViewAnimationOptionShowHideTransitionViews = 1u << 8;
inline constexpr ViewAnimationOptions kViewAnimationOptionOverrideInheritedOptions = 1u << 9;
inline constexpr ViewAnimationOptions kViewAnimationOptionCurveEaseInOut = 0u << 16;
inline constexpr ViewAnimationOptions kViewAnimationOptionCurveEaseIn = 1u << 16;
inline constexpr ViewAnimationOptions kViewAnimationOptionCurveEaseOut = 2u << 16;
inline constexpr ViewAnimationOptions kViewAnimationOptionCurveLinear = 3u << 16;
inline constexpr ViewAnimationOptions kViewAnimationOptionTransitionNone = 0u << 20;
inline constexpr ViewAnimationOptions kViewAnimationOptionTransitionFlipFromLeft = 1u << 20;
inline constexpr ViewAnimationOptions kViewAnimationOptionTransitionFlipFromRight = 2u << 20;
inline constexpr ViewAnimationOptions kViewAnimationOptionTransitionCurlUp = 3u << 20;
inline constexpr ViewAnimationOptions kViewAnimationOptionTransitionCurlDown = 4u << 20;
inline constexpr ViewAnimationOptions kViewAnimationOptionTransitionCrossDissolve = 5u << 20;
inline constexpr ViewAnimationOptions kViewAnimationOptionTransitionFlipFromTop = 6u << 20;
inline constexpr ViewAnimationOptions kViewAnimationOptionTransitionFlipFromBottom = 7u << 20;

inline constexpr std::size_t kViewAnimationJournalLength = 256;

// Answered exactly once, with finished true or false (see above).
using AnimationCompletion = OnceCallback<void(bool finished)>;

// One view animation as the journal keeps it.
struct ViewAnimationRecord {
  enum class Kind { Plain, Spring, Transition };
  enum class State { Running, Finished, Interrupted };
  struct Change {
    std::weak_ptr<View> view;
    std::string key;  // "frame", "bounds", "center", "transform", "alpha", "backgroundColor"
    AnimationValue from;
    AnimationValue to;
  };

  std::uint64_t id = 0;
  Kind kind = Kind::Plain;
  double duration = 0;
  double delay = 0;
  ViewAnimationOptions options = 0;
  double springDamping = 0;            // the spring form only
  double springVelocity = 0;           // the spring form only
  std::weak_ptr<View> transitionView;  // transitions only
  double startedAt = 0;                // platform clock (monotonic) seconds
  double endsAt = 0;                   // infinity with kViewAnimationOptionRepeat
  State state = State::Running;
  std::vector<Change> changes;

  // The last change of `view`'s `key` in this animation, or nullptr.
  const Change* changeOf(const View* view, const std::string& key) const;
  // One line for dumps: "spring 0.5s damping 0.8 velocity 1 frame ...".
  std::string describe() const;
};

// The journal of view animations. The animations themselves start with
// View::animateWithDuration and View::transitionWithView.
class ViewAnimation {
 public:
  // True while an animations block runs.
  static bool isInAnimationBlock();

  // The journal: running animations and the last ended ones, oldest first.
  static std::vector<std::shared_ptr<const ViewAnimationRecord>> journal();
  static std::vector<std::shared_ptr<const ViewAnimationRecord>> running();
  // The running animations that change `view`.
  static std::vector<std::shared_ptr<const ViewAnimationRecord>> runningFor(const View* view);
  // Forgets the ended animations (running ones stay).
  static void clearJournal();
  // Forgets everything without calling completions (between tests).
  static void reset();
};

namespace ui_internal {
// Called by View's animatable setters after the value changed: journals the
// change when inside an animations block and records the layer animations
// (`layerChanges` hold layer key, from and to).
struct LayerChange {
  const char* key;
  AnimationValue from;
  AnimationValue to;
};
void viewPropertyChanged(View& view, const char* key, AnimationValue from, AnimationValue to,
                         std::initializer_list<LayerChange> layerChanges);
}  // namespace ui_internal

}  // namespace platform
