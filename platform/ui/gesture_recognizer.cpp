/*
 * Routes touches to gesture recognisers and runs the state machine shared by all of them.
 * GestureEnvironment keeps weak references to the recognisers taking part in the current touches.
 * attach hands a new touch to recognisers, deliver sorts each event's touches by phase into their
 * handlers, and cleanup retries waiting recognisers, releases held-back touches and resets
 * finished ones. A recogniser's setState goes through beginOrRecognize and transition, which
 * consult the environment to fail competitors, dependants and waiters. The tap, long-press, pan,
 * screen-edge pan, pinch and swipe subclasses turn touch geometry and timing into setState calls.
 */
#include "platform/ui/gesture_recognizer.h"

#include <cmath>

#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/hook_points.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

using State = GestureRecognizerState;

bool isEnd(State s) { return s == State::Ended || s == State::Cancelled || s == State::Failed; }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Mean of the touches' window positions, e.g. (0,0) and (10,20) give (5,10). An empty list returns
// a default-constructed Point.
Point centroid(const TouchList& touches) {
  Point c;
  for (const auto& t : touches) {
    const Point p = t->locationInView(nullptr);
    c.x += p.x / static_cast<double>(touches.size());
    c.y += p.y / static_cast<double>(touches.size());
  }
  return c;
}

bool contains(const TouchList& list, const std::shared_ptr<Touch>& touch) {
  return std::find(list.begin(), list.end(), touch) != list.end();
}

// A vector of window coordinates in `view`'s coordinates, and back.
Point vectorInView(Point v, const View* view) {
  if (!view) return v;
  const Point a = view->convertPointFromView({0, 0}, nullptr);
  const Point b = view->convertPointFromView(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}

Point vectorFromView(Point v, const View* view) {
  if (!view) return v;
  const Point a = view->convertPointToView({0, 0}, nullptr);
  const Point b = view->convertPointToView(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}

}  // namespace

// The environment.

GestureEnvironment& GestureEnvironment::shared() {
  static GestureEnvironment* environment = new GestureEnvironment();  // lives for the whole process
  return *environment;
}

// Returns a snapshot of strong references, skipping expired ones. Callers can then transition
// recognisers, which may push onto `active`, without invalidating their loop.
std::vector<std::shared_ptr<GestureRecognizer>> GestureEnvironment::activeRecognizers() const {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  out.reserve(active.size());
  for (const auto& weak : active) {
    if (auto r = weak.lock()) out.push_back(std::move(r));
  }
  return out;
}

void GestureEnvironment::activate(GestureRecognizer& recognizer) {
  // The flag keeps each recogniser in `active` at most once until cleanup or reset clears it.
  if (recognizer.active_) return;
  recognizer.active_ = true;
  active.push_back(recognizer.weak_from_this());
}

void GestureEnvironment::attach(const std::shared_ptr<Touch>& touch, View* hit) {
  // Walks from the hit view up through its ancestors, so the hit view's recognisers receive the
  // touch first.
  for (View* v = hit; v; v = v->superview()) {
    // Iterates a copy, so a delegate call that changes the view's recognisers does not invalidate
    // the loop.
    for (const auto& r : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
      // Skips a gesture that is over but still tracks touches and has not yet been reset.
      if (!r->enabled_ || (isEnd(r->state_) && !r->touches_.empty())) continue;
      if (auto d = r->delegate(); d && !d->shouldReceiveTouch(*r, *touch)) continue;
      r->touches_.push_back(touch);
      touch->recognizers_.push_back(r);
      activate(*r);
    }
  }
}

void GestureEnvironment::deliver(const Event& event) {
  // While this is non-zero, beginOrRecognize only marks touches for cancellation instead of
  // calling into views mid-delivery.
  ++delivering;
  for (const auto& r : activeRecognizers()) {
    TouchList began, moved, ended, cancelled;
    for (const auto& t : r->touches_) {
      if (!contains(event.allTouches(), t)) continue;
      switch (t->phase()) {
        case TouchPhase::Began: began.push_back(t); break;
        case TouchPhase::Moved: moved.push_back(t); break;
        case TouchPhase::Ended: ended.push_back(t); break;
        case TouchPhase::Cancelled: cancelled.push_back(t); break;
        case TouchPhase::Stationary: break;
      }
    }
    // Records the centre and window before the handlers run and while ending touches are still
    // tracked, so locationInView still answers after the touches are removed.
    if (!r->touches_.empty()) {
      r->lastLocation_ = centroid(r->touches_);
      if (Window* w = r->touches_.front()->window())
        r->lastWindow_ = std::static_pointer_cast<Window>(w->shared_from_this());
    }
    // Each phase is re-checked against the state, so a recogniser that fails or ends in an earlier
    // phase hears nothing more from this event.
    if (r->enabled_) {
      if (!began.empty() && !isEnd(r->state_)) r->touchesBegan(began, event);
      if (!moved.empty() && !isEnd(r->state_)) r->touchesMoved(moved, event);
      if (!ended.empty() && !isEnd(r->state_)) {
        if (auto* tap = dynamic_cast<TapGestureRecognizer*>(r.get())) {
          HookPoints::shared().tapTouchesEnded(*tap, ended, event);
        } else {
          r->touchesEnded(ended, event);
        }
      }
      if (!cancelled.empty() && !isEnd(r->state_)) r->touchesCancelled(cancelled, event);
    }
    // Removed only after the handlers, so touches() still includes touches ending in this event.
    std::erase_if(r->touches_, [&](const auto& t) { return contains(ended, t) || contains(cancelled, t); });
  }
  --delivering;
}

// A touch stays held back while any of its recognisers that delays touches is enabled and still
// possible.
bool GestureEnvironment::holdsBack(const Touch& touch) const {
  for (const auto& weak : touch.recognizers_) {
    auto r = weak.lock();
    if (r && r->delaysTouchesBegan_ && r->enabled_ && r->state_ == State::Possible) return true;
  }
  return false;
}

void GestureEnvironment::cleanup() {
  // Repeats because one recogniser proceeding can fail or unblock another that waits on it.
  for (bool again = true; again;) {
    again = false;
    for (const auto& r : activeRecognizers()) {
      if (r->pending_ != State::Possible && !r->waitsForFailures()) {
        r->beginOrRecognize(r->pending_);
        again = true;
      }
    }
  }
  // Touches held back by recognisers that have failed since begin in their views now.
  for (const auto& r : activeRecognizers()) {
    if (!r->delaysTouchesBegan_) continue;
    // Iterates a copy because the view's touchesBegan may run code that changes this recogniser's
    // touches.
    for (const auto& t : TouchList(r->touches_)) {
      if (!t->withheld_ || holdsBack(*t)) continue;
      t->withheld_ = false;
      // A touch already taken for cancellation is released without ever beginning in its view.
      if (t->cancelForView_ || t->cancelledForView_) continue;
      if (auto v = t->view_.lock()) v->touchesBegan({t}, nullptr);
    }
  }
  for (const auto& r : activeRecognizers()) {
    if (!r->touches_.empty()) continue;
    // A tap waiting for its next tap (timer) or a recogniser waiting on another's failure stays
    // active with no touches.
    const bool waiting = r->timer_ != 0 || r->pending_ != State::Possible;
    if (isEnd(r->state_) || (r->state_ == State::Possible && !waiting)) {
      r->resetToPossible();
      r->active_ = false;
    }
  }
  std::erase_if(active, [](const auto& weak) {
    auto r = weak.lock();
    return !r || !r->active_;
  });
}

void GestureEnvironment::reset() {
  for (const auto& r : activeRecognizers()) {
    r->resetToPossible();
    r->touches_.clear();
    r->active_ = false;
  }
  active.clear();
  delivering = 0;
}

// Either delegate allowing the pair is enough; each delegate is asked with its own recogniser
// first.
bool GestureEnvironment::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const {
  if (auto d = a.delegate(); d && d->shouldRecognizeSimultaneouslyWith(a, b)) return true;
  if (auto d = b.delegate(); d && d->shouldRecognizeSimultaneouslyWith(b, a)) return true;
  return false;
}

void GestureEnvironment::failed(GestureRecognizer& recognizer) {
  for (const auto& r : activeRecognizers()) {
    // A failure may be the last thing a pending recogniser waited for, so each pending one is
    // retried. waitsForFailures no longer counts the failed one because it has left Possible.
    if (r.get() != &recognizer && r->pending_ != State::Possible && !r->waitsForFailures()) {
      r->beginOrRecognize(r->pending_);
    }
  }
}

void GestureEnvironment::recognized(GestureRecognizer& recognizer) {
  for (const auto& r : activeRecognizers()) {
    // A possible recogniser that requires this one to fail now fails. Clearing pending_ first
    // keeps it from being retried later.
    if (r.get() == &recognizer || r->state_ != State::Possible) continue;
    for (const auto& weak : r->failureRequirements_) {
      if (weak.lock().get() == &recognizer) {
        r->pending_ = State::Possible;
        r->transition(State::Failed);
        break;
      }
    }
  }
}

// The base recogniser.

GestureRecognizer::GestureRecognizer(Action action) {
  if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() { Clock::cancel(timer_); }

void GestureRecognizer::addTarget(Action action) {
  assertOnMain();
  if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
  assertOnMain();
  // Re-enabling only sets the flag. Disabling ends what is in progress, drops the touches, and
  // lets cleanup reset it, release its held-back touches and retry waiters.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (enabled) return;
  if (state_ == State::Began || state_ == State::Changed) {
    transition(State::Cancelled);
  } else if (state_ == State::Possible && active_) {
    pending_ = State::Possible;
    transition(State::Failed);
  }
  touches_.clear();
  GestureEnvironment::shared().cleanup();
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
  assertOnMain();
  // Null and self are ignored, duplicates are kept, and the requirement is held weakly.
  if (other && other.get() != this) failureRequirements_.push_back(other);
}

Point GestureRecognizer::locationInView(const View* view) const {
  // With no touches left, it falls back to the centre and window recorded by deliver. A null view
  // gives window coordinates.
  const Point c = touches_.empty() ? lastLocation_ : centroid(touches_);
  Window* window = touches_.empty() ? lastWindow_.lock().get() : touches_.front()->window();
  return view ? view->convertPointFromView(c, window) : c;
}

Point GestureRecognizer::locationOfTouch(std::size_t index, const View* view) const {
  if (index >= touches_.size()) return {};
  return touches_[index]->locationInView(view);
}

std::string GestureRecognizer::className() const { return classNameOf(typeid(*this)); }

void GestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
  // A continuous gesture already under way is cancelled; anything still possible fails.
  setState(state_ == State::Began || state_ == State::Changed ? State::Cancelled : State::Failed);
}

void GestureRecognizer::setState(State state) {
  // From Possible, Began and Ended go through the gate in beginOrRecognize, both Failed and
  // Cancelled become Failed, and Changed is ignored.
  if (state_ == State::Possible) {
    switch (state) {
      case State::Began:
      case State::Ended: beginOrRecognize(state); return;
      case State::Failed:
      case State::Cancelled:
        pending_ = State::Possible;
        transition(State::Failed);
        return;
      default: return;  // still possible (a continuous gesture waiting to begin)
    }
  }
  // Once under way, end states are final and Possible is ignored, so Began goes to Changed, Ended
  // or Cancelled directly.
  if (isEnd(state_) || state == State::Possible) return;
  transition(state);
}

bool GestureRecognizer::waitsForFailures() const {
  for (const auto& weak : failureRequirements_) {
    auto r = weak.lock();
    // Only a requirement that is still possible and taking part in touches blocks; one that never
    // received a touch does not.
    if (r && r->state_ == State::Possible && r->active_) return true;
  }
  return false;
}

void GestureRecognizer::beginOrRecognize(State state) {
  // The wanted state is parked in pending_ and retried by failed() or cleanup.
  if (waitsForFailures()) {
    pending_ = state;
    return;
  }
  pending_ = State::Possible;
  GestureEnvironment& env = GestureEnvironment::shared();
  if (view_ && !view_->gestureRecognizerShouldBegin(*this)) {
    transition(State::Failed);
    return;
  }
  if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
    transition(State::Failed);
    return;
  }
  for (const auto& other : env.activeRecognizers()) {
    if (other.get() != this && (other->state_ == State::Began || other->state_ == State::Changed) &&
        !env.simultaneous(*this, *other)) {
      transition(State::Failed);
      return;
    }
  }
  // Failing the others runs their actions, which could drop the last owner of this recogniser;
  // this reference keeps it alive.
  auto keep = shared_from_this();
  for (const auto& other : env.activeRecognizers()) {
    if (other.get() != this && other->state_ == State::Possible && !env.simultaneous(*this, *other)) {
      other->pending_ = State::Possible;
      other->cancelTimer();
      other->transition(State::Failed);
    }
  }
  if (cancelsTouchesInView_) {
    for (const auto& t : touches_) {
      if (t->cancelledForView_ || t->cancelForView_) continue;
      // During delivery it only marks the touch. A withheld touch never began, so it is kept from
      // the view silently. Otherwise the view is cancelled now, once, because both flags are
      // checked first.
      if (env.delivering > 0) {
        t->cancelForView_ = true;
      } else if (t->withheld_) {
        t->withheld_ = false;  // it never began in its view
        t->cancelledForView_ = true;
      } else if (auto v = t->view_.lock()) {
        t->cancelledForView_ = true;
        v->touchesCancelled({t}, nullptr);
      }
    }
  }
  transition(state);
}

void GestureRecognizer::transition(State state) {
  // Keeps the recogniser alive while environment callbacks and actions run.
  auto keep = shared_from_this();
  state_ = state;
  if (state == State::Failed) {
    cancelTimer();
    // Failing runs no actions; it only lets waiters retry.
    GestureEnvironment::shared().failed(*this);
    return;
  }
  // Dependants fail before this recogniser's actions run.
  if (state == State::Began || state == State::Ended) GestureEnvironment::shared().recognized(*this);
  if (state == State::Ended || state == State::Cancelled) cancelTimer();
  // Runs a copy, so an action that calls addTarget does not invalidate the loop.
  for (const auto& action : std::vector<Action>(actions_)) action(*this);
}

void GestureRecognizer::runAfter(double seconds, std::function<void()> block) {
  cancelTimer();
  // The generation captured here lets a callback that was already posted return early if
  // cancelTimer runs meanwhile.
  const std::uint64_t generation = timerGeneration_;
  timer_ = ui_internal::runOnMainAfter(
      seconds, bindWeak(weakFrom(this), [generation, block = std::move(block)](GestureRecognizer& r) {
        if (r.timerGeneration_ != generation) return;  // cancelled after it was posted
        r.timer_ = 0;
        block();
        // The block may have failed or ended the recogniser, so cleanup resets it and retries
        // waiters.
        GestureEnvironment::shared().cleanup();
      }));
}

void GestureRecognizer::cancelTimer() {
  Clock::cancel(timer_);
  timer_ = 0;
  ++timerGeneration_;
}

void GestureRecognizer::resetToPossible() {
  cancelTimer();
  state_ = State::Possible;
  pending_ = State::Possible;
  // Subclass reset runs last, after the base state is back to Possible.
  reset();
}

// Tap.

void TapGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  // numberOfTouches already includes the new touches: with one touch required, a second finger
  // gives 2 > 1 and fails.
  if (static_cast<int>(numberOfTouches()) > numberOfTouchesRequired) {
    setState(State::Failed);
    return;
  }
  // When every tracked touch is new, a new tap starts; this also stops the timer that would fail a
  // multi-tap.
  if (numberOfTouches() == touches.size()) {
    starts_.clear();
    cancelTimer();  // the next tap came in time
  }
  for (const auto& t : touches) starts_.push_back(t->locationInView(nullptr));
}

void TapGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
  for (std::size_t i = 0; i < this->touches().size() && i < starts_.size(); ++i) {
    // Touch i is compared with start i by index; moving more than kGestureAllowableMovement fails.
    if (distance(this->touches()[i]->locationInView(nullptr), starts_[i]) > kGestureAllowableMovement) {
      setState(State::Failed);
      return;
    }
  }
}

void TapGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  // Waits until the event lifts every tracked finger.
  if (numberOfTouches() > touches.size()) return;  // fingers still down
  // Fewer fingers than required went down in this tap, e.g. a two-finger tap done with one.
  if (static_cast<int>(starts_.size()) < numberOfTouchesRequired) {
    setState(State::Failed);
    return;
  }
  if (++taps_ >= numberOfTapsRequired) {
    setState(State::Ended);
    return;
  }
  // taps_ is kept across taps: with two required, the first tap leaves taps_ at 1 and this timer
  // fails the gesture unless the next tap begins in time.
  runAfter(kDoubleTapInterval, [this] { setState(State::Failed); });
}

void TapGestureRecognizer::reset() {
  taps_ = 0;
  starts_.clear();
}

// Long press.

void LongPressGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  if (static_cast<int>(numberOfTouches()) > numberOfTouchesRequired) {
    setState(State::Failed);
    return;
  }
  // Waits for the required count; only then are the start centre and timer set. Setting Began
  // through setState still passes the gate.
  if (static_cast<int>(numberOfTouches()) < numberOfTouchesRequired) return;
  start_ = centroid(this->touches());
  runAfter(minimumPressDuration, [this] { setState(State::Began); });
}

void LongPressGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
  if (state() == State::Possible) {
    // Before beginning, drifting more than allowableMovement fails. After that, every move reports
    // Changed.
    if (distance(centroid(this->touches()), start_) > allowableMovement) setState(State::Failed);
    return;
  }
  setState(State::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  // Any finger lifting ends a press that has begun and fails one that has not.
  setState(state() == State::Began || state() == State::Changed ? State::Ended : State::Failed);
}

void LongPressGestureRecognizer::reset() { start_ = {}; }

// Pan.

void PanGestureRecognizer::sample(double timestamp) {
  const Point c = centroid(touches());
  // Velocity uses only the last sample: 5 points in 0.01 s gives 500. An equal timestamp keeps the
  // previous velocity and avoids dividing by zero.
  if (timestamp > lastTime_) {
    velocity_ = {(c.x - last_.x) / (timestamp - lastTime_), (c.y - last_.y) / (timestamp - lastTime_)};
  }
  last_ = c;
  lastTime_ = timestamp;
}

void PanGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  if (numberOfTouches() > maximumNumberOfTouches) {
    // Too many fingers fail a pan not yet begun and end one under way.
    setState(state() == State::Possible ? State::Failed : State::Ended);
    return;
  }
  const Point c = centroid(this->touches());
  if (numberOfTouches() == touches.size()) {
    origin_ = c;
  } else {
    // E.g. last (100,100) and origin (80,100) give translation 20; a new finger moving the centre
    // to (150,100) shifts the origin to (130,100), so the translation stays 20.
    origin_ = {origin_.x + c.x - last_.x, origin_.y + c.y - last_.y};  // more fingers: no jump
  }
  last_ = c;
  lastTime_ = event.timestamp();
}

void PanGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
  sample(event.timestamp());
  // Below the minimum finger count it keeps sampling but changes no state.
  if (numberOfTouches() < minimumNumberOfTouches) return;
  if (state() == State::Possible) {
    if (distance(last_, origin_) > kGestureAllowableMovement) setState(State::Began);
    return;
  }
  setState(State::Changed);
}

void PanGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  // Ends only when every finger lifts, so a finger lifting early does not end a multi-finger pan.
  if (numberOfTouches() > touches.size()) return;  // fingers still down
  setState(state() == State::Began || state() == State::Changed ? State::Ended : State::Failed);
}

Point PanGestureRecognizer::translationInView(const View* view) const {
  return vectorInView({last_.x - origin_.x, last_.y - origin_.y}, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
  assertOnMain();
  const Point v = vectorFromView(translation, view);
  // Moves the origin so the current translation equals the given one, e.g. zero puts the origin at
  // last_.
  origin_ = {last_.x - v.x, last_.y - v.y};
}

Point PanGestureRecognizer::velocityInView(const View* view) const { return vectorInView(velocity_, view); }

void PanGestureRecognizer::reset() {
  origin_ = last_ = velocity_ = {};
  lastTime_ = 0;
}

void ScreenEdgePanGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  // Only a fresh gesture's first touch is checked against the edges; later fingers go straight to
  // the pan logic.
  if (numberOfTouches() == touches.size()) {
    const auto& t = touches.front();
    Window* w = t->window();
    // The window point is converted through the window's layer to its superlayer before comparing
    // with the screen bounds. With the left edge, x 15 points from minX is within 20 and counts as
    // near.
    const Point p = w ? w->layer().pointToSuperlayer(t->locationInView(nullptr)) : t->locationInView(nullptr);
    const Rect screen = Screen::main().bounds();
    const bool near = ((edges & EdgeLeft) && p.x - screen.minX() <= kScreenEdgePanRegion) ||
                      ((edges & EdgeRight) && screen.maxX() - p.x <= kScreenEdgePanRegion) ||
                      ((edges & EdgeTop) && p.y - screen.minY() <= kScreenEdgePanRegion) ||
                      ((edges & EdgeBottom) && screen.maxY() - p.y <= kScreenEdgePanRegion);
    if (!near) {
      setState(State::Failed);
      return;
    }
  }
  PanGestureRecognizer::touchesBegan(touches, event);
}

// Pinch.

double PinchGestureRecognizer::distance() const {
  // Uses the first two tracked touches; with fewer, returns 0.
  if (numberOfTouches() < 2) return 0;
  return platform::distance(touches()[0]->locationInView(nullptr), touches()[1]->locationInView(nullptr));
}

void PinchGestureRecognizer::setScale(double scale) {
  assertOnMain();
  scaleBase_ = scale;
  // Rebases on the current distance, so the scale continues from the given value.
  initialDistance_ = distance();
  scale_ = scale;
}

void PinchGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  if (numberOfTouches() > 2) {
    setState(state() == State::Possible ? State::Failed : State::Ended);
    return;
  }
  // When the second finger lands, the distance is recorded and the current scale becomes the base,
  // so a renewed pinch continues from it.
  if (numberOfTouches() == 2) {
    initialDistance_ = distance();
    scaleBase_ = scale_;
    lastTime_ = event.timestamp();
  }
}

void PinchGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
  // initialDistance_ is 0 before a second finger has landed, which also avoids dividing by zero.
  if (numberOfTouches() < 2 || initialDistance_ <= 0) return;
  const double d = distance();
  // Base 1, initial distance 100, now 150 gives 1.5. Beginning needs the distance to change by
  // more than kGestureAllowableMovement, e.g. to 111.
  const double scale = scaleBase_ * d / initialDistance_;
  if (event.timestamp() > lastTime_) velocity_ = (scale - scale_) / (event.timestamp() - lastTime_);
  lastTime_ = event.timestamp();
  scale_ = scale;
  if (state() == State::Possible) {
    if (std::fabs(d - initialDistance_) > kGestureAllowableMovement) setState(State::Began);
    return;
  }
  setState(State::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  // Any finger lifting ends a pinch under way and fails one still possible.
  setState(state() == State::Began || state() == State::Changed ? State::Ended : State::Failed);
}

void PinchGestureRecognizer::reset() {
  initialDistance_ = 0;
  scaleBase_ = scale_ = 1;
  velocity_ = 0;
  lastTime_ = 0;
}

// Swipe.

void SwipeGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  if (static_cast<int>(numberOfTouches()) > numberOfTouchesRequired) {
    setState(State::Failed);
    return;
  }
  // Restarts the measurement from the current centre and time on every new finger.
  start_ = centroid(this->touches());
  startTime_ = event.timestamp();
}

void SwipeGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
  if (static_cast<int>(numberOfTouches()) < numberOfTouchesRequired) return;
  const Point c = centroid(this->touches());
  const double dx = c.x - start_.x, dy = c.y - start_.y;
  double along = 0, across = 0;
  // Keeps the largest movement among the allowed directions, with the perpendicular movement as
  // across. For right only, dx 60 and dy 20 give along 60 ≥ 50 and across 20 < 30, which
  // recognises.
  if (direction & DirectionRight) along = std::max(along, dx), across = std::fabs(dy);
  if (direction & DirectionLeft && -dx > along) along = -dx, across = std::fabs(dy);
  if (direction & DirectionDown && dy > along) along = dy, across = std::fabs(dx);
  if (direction & DirectionUp && -dy > along) along = -dy, across = std::fabs(dx);
  if (event.timestamp() - startTime_ > kSwipeMaximumDuration) {
    setState(State::Failed);
  } else if (along >= kSwipeMinimumDistance && across < along / 2) {
    setState(State::Ended);
  } else if (along <= 0 && std::hypot(dx, dy) > kGestureAllowableMovement) {
    setState(State::Failed);  // moving the wrong way
  }
}

// deliver skips ended gestures, so this only fails a swipe that lifts before it is recognised.
void SwipeGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) { setState(State::Failed); }

}  // namespace platform
