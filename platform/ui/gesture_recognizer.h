// Gesture recognisers: the base class with the platform's delivery and
// state rules, and the recognisers the screens use (tap, long press, pan and
// its screen-edge form, pinch, swipe).
//
// Delivery (Window::sendEvent): a touch that begins goes to the recognisers
// of its hit view and of every ancestor up to the window, in that order, that
// are enabled and whose delegate's `shouldReceiveTouch` agrees; they get each
// touch before the view does. The view gets the touch too unless a recogniser
// that took it has recognised with `cancelsTouchesInView` (the default): the
// view is then sent `touchesCancelled` once and nothing more of that touch.
//
// States: a recogniser starts possible. A discrete one (tap, swipe) goes to
// ended (recognised) or failed; a continuous one (long press, pan, pinch) to
// began, changed ..., then ended or cancelled, or fails before it began.
// Leaving possible for began or ended:
//   1. waits while a recogniser it requires to fail
//      (`requireGestureRecognizerToFail`) is still possible and taking part
//      in touches; it goes on once that one fails, and fails when that one
//      recognises;
//   2. fails when its view's or its delegate's `gestureRecognizerShouldBegin`
//      refuses (the view is asked first);
//   3. fails when another recogniser is already in began or changed and
//      neither delegate allows simultaneous recognition
//      (`shouldRecognizeSimultaneouslyWith`);
//   4. otherwise recognises, and every other recogniser still possible fails
//      unless simultaneous recognition is allowed for the pair.
// Actions run synchronously at began, changed, ended and cancelled. Once its
// touches have ended, a recogniser in an end state resets to possible.
//
// Held-back touches: while a recogniser with `delaysTouchesBegan` (off by
// default) is possible, the touches it receives do not begin in their view.
// Once every such recogniser of a touch has failed, the view gets
// `touchesBegan` at once (and the later phases as usual); when the touch ends
// first, the view gets `touchesBegan` and `touchesEnded` together; a touch
// that a recogniser takes meanwhile (recognised with `cancelsTouchesInView`)
// never reaches the view, not even as cancelled.
//
// The recognisers, with the platform's defaults:
//   - Tap: `numberOfTapsRequired` 1, `numberOfTouchesRequired` 1. Fails when a
//     finger moves more than kGestureAllowableMovement from where it went
//     down, when more fingers come down, or when the next tap does not begin
//     within kDoubleTapInterval of the last finger going up. Recognises when
//     the last required tap ends.
//   - Long press: `minimumPressDuration` kLongPressMinimumDuration,
//     `allowableMovement` kGestureAllowableMovement; begins when the finger
//     has stayed that long, changes as it moves, ends when it goes up; fails
//     if it moves too far or goes up first.
//   - Pan: begins once the fingers' centre has moved more than
//     kGestureAllowableMovement; `translationInView` is the centre's movement
//     since the fingers went down (or since `setTranslation`), in the view's
//     coordinates; `velocityInView` is taken from the last two samples (points
//     per second); ends when the fingers go up, fails if they go up first.
//     `minimumNumberOfTouches` 1, `maximumNumberOfTouches` unlimited.
//   - Screen-edge pan: a pan that fails unless its finger goes down within
//     kScreenEdgePanRegion points of one of its `edges` of the screen.
//   - Pinch: two fingers; begins once their distance has changed by more than
//     kGestureAllowableMovement; `scale` is the distance over the distance
//     when the second finger went down; `velocity` is the change of scale per
//     second over the last two samples; ends when a finger goes up.
//   - Swipe: `direction` right, `numberOfTouchesRequired` 1; recognises when
//     the finger has moved kSwipeMinimumDistance in the direction within
//     kSwipeMaximumDuration while moving less than half as far across it;
//     fails otherwise.
//
// Threads: main thread only. Ownership: a view owns its recognisers; a
// recogniser refers to its view, its delegate and the recognisers it requires
// to fail weakly. Failure: none; a recogniser without a view receives nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/ui/durations.h"
#include "platform/ui/geometry.h"
#include "platform/ui/object_attributes.h"
#include "platform/ui/touch.h"

namespace platform {

class GestureRecognizer;
class View;
class Window;

inline constexpr double kGestureAllowableMovement = 10;
inline constexpr double kScreenEdgePanRegion = 20;
inline constexpr double kSwipeMinimumDistance = 50;
inline constexpr double kSwipeMaximumDuration = 0.5;

enum class GestureRecognizerState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
  virtual bool shouldRecognizeSimultaneouslyWith(GestureRecognizer& recognizer, GestureRecognizer& other) {
    return false;
  }
  virtual bool shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer& recognizer)>;

  explicit GestureRecognizer(Action action = {});
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  void addTarget(Action action);
  GestureRecognizerState state() const { return state_; }
  View* view() const { return view_; }
  bool isEnabled() const { return enabled_; }
  // Turning a recogniser off cancels a gesture in progress.
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
  void setDelaysTouchesBegan(bool delays) { delaysTouchesBegan_ = delays; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // The centre of the touches, in `view`'s coordinates (nullptr: the window's).
  Point locationInView(const View* view) const;
  std::size_t numberOfTouches() const { return touches_.size(); }
  Point locationOfTouch(std::size_t index, const View* view) const;

  std::string className() const;
  // Attributes other subsystems attach to this recogniser (object_attributes.h).
  ObjectAttributes& attributes() { return attributes_; }
  const ObjectAttributes& attributes() const { return attributes_; }

 protected:
  // The touches of this recogniser that changed in the event, by phase.
  virtual void touchesBegan(const TouchList& touches, const Event& event) {}
  virtual void touchesMoved(const TouchList& touches, const Event& event) {}
  virtual void touchesEnded(const TouchList& touches, const Event& event) {}
  virtual void touchesCancelled(const TouchList& touches, const Event& event);
  // Back to possible: subclasses clear what they tracked.
  virtual void reset() {}
  // A touch still held back never begins in its view (nor hears of its end).
  static void keepFromView(Touch& touch) {
    if (!touch.withheld_) return;
    touch.withheld_ = false;
    touch.cancelledForView_ = true;
  }

  // Moves the state machine (see above).
  void setState(GestureRecognizerState state);
  // Every touch this recogniser tracks, including those ending in this event.
  const TouchList& touches() const { return touches_; }
  // Runs `block` on the main loop after `seconds` unless the recogniser resets
  // first; marks the recogniser as taking part meanwhile (a tap waiting for
  // its next tap).
  void runAfter(double seconds, std::function<void()> block);
  void cancelTimer();

 private:
  friend class View;
  friend class Window;
  friend struct GestureEnvironment;
  friend struct HookPoints;

  void transition(GestureRecognizerState state);
  void beginOrRecognize(GestureRecognizerState state);
  bool waitsForFailures() const;
  void resetToPossible();

  View* view_ = nullptr;
  std::vector<Action> actions_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
  TouchList touches_;
  Point lastLocation_;  // window coordinates, for after the touches ended
  std::weak_ptr<Window> lastWindow_;
  GestureRecognizerState state_ = GestureRecognizerState::Possible;
  GestureRecognizerState pending_ = GestureRecognizerState::Possible;  // waiting for failures when not possible
  Clock::TimerId timer_ = 0;
  std::uint64_t timerGeneration_ = 0;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool delaysTouchesBegan_ = false;
  bool active_ = false;
  ObjectAttributes attributes_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;

 protected:
  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void reset() override;

 private:
  int taps_ = 0;
  std::vector<Point> starts_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double minimumPressDuration = kLongPressMinimumDuration;
  double allowableMovement = kGestureAllowableMovement;
  int numberOfTouchesRequired = 1;

 protected:
  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void reset() override;

 private:
  Point start_;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  std::size_t minimumNumberOfTouches = 1;
  std::size_t maximumNumberOfTouches = SIZE_MAX;

  Point translationInView(const View* view) const;
  void setTranslation(Point translation, const View* view);
  Point velocityInView(const View* view) const;

 protected:
  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void reset() override;

 private:
  void sample(double timestamp);

  Point origin_;  // window coordinates: where translation is zero
  Point last_;    // the centre at the last sample
  double lastTime_ = 0;
  Point velocity_;  // window coordinates, points per second
  bool started_ = false;
};

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;
  enum Edge : unsigned { EdgeTop = 1u << 0, EdgeLeft = 1u << 1, EdgeBottom = 1u << 2, EdgeRight = 1u << 3 };
  unsigned edges = 0;

 protected:
  void touchesBegan(const TouchList& touches, const Event& event) override;
};

class PinchGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double scale() const { return scale_; }
  void setScale(double scale);
  double velocity() const { return velocity_; }

 protected:
  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void reset() override;

 private:
  double distance() const;

  double initialDistance_ = 0;
  double scaleBase_ = 1;  // the scale at the initial distance (after setScale)
  double scale_ = 1;
  double velocity_ = 0;
  double lastTime_ = 0;
};

// Internal: the recognisers taking part in the current touches (those that
// track a touch, wait for their next tap, or wait for another to fail), and
// the delivery of touch events to them (Window::sendEvent).
struct GestureEnvironment {
  static GestureEnvironment& shared();
  GestureEnvironment() = default;
  GestureEnvironment(const GestureEnvironment&) = delete;
  GestureEnvironment& operator=(const GestureEnvironment&) = delete;

  // A touch began on `hit`: hands it to the recognisers that take it.
  void attach(const std::shared_ptr<Touch>& touch, View* hit);
  void deliver(const Event& event);
  // Resets the recognisers whose gestures are over, retries the waiting ones
  // and lets held-back touches begin in their views.
  void cleanup();
  // Whether a recogniser still holds back the touch's beginning (see above).
  bool holdsBack(const Touch& touch) const;
  // Forgets every recogniser (between tests).
  void reset();

  std::vector<std::shared_ptr<GestureRecognizer>> activeRecognizers() const;
  bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) const;
  void activate(GestureRecognizer& recognizer);
  void failed(GestureRecognizer& recognizer);
  void recognized(GestureRecognizer& recognizer);

  std::vector<std::weak_ptr<GestureRecognizer>> active;
  int delivering = 0;
};

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  enum Direction : unsigned {
    DirectionRight = 1u << 0,
    DirectionLeft = 1u << 1,
    DirectionUp = 1u << 2,
    DirectionDown = 1u << 3
  };
  unsigned direction = DirectionRight;
  int numberOfTouchesRequired = 1;

 protected:
  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;

 private:
  Point start_;
  double startTime_ = 0;
};

}  // namespace platform
