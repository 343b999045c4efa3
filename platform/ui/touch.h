// Touches and touch events of the UI model, and the injector that
// synthesises them (tests, through the UI driver, and simulations).
//
// A finger that goes down becomes a Touch; every change of any finger sends
// one Event to the touch's window (window.h), holding every finger down in
// that window: the one that changed with its phase, the others stationary.
// Time stamps are the platform clock's monotonic seconds (virtual in tests),
// so a test decides the time between samples by advancing the clock.
//
// The injector picks a touch's window when the finger goes down: the front-
// most visible window whose hit test at the point answers a view. A finger
// that finds no window is ignored until it goes up.
//
// Threads: main thread only. Ownership: touches are shared by the injector,
// the events and the gesture recognisers that track them; a touch refers to
// its view and window weakly. Failure: moving or lifting an unknown finger is
// ignored.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/responder.h"

namespace platform {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch {
 public:
  TouchPhase phase() const { return phase_; }
  double timestamp() const { return timestamp_; }
  // The location in `view`'s coordinates; nullptr: the window's.
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;
  // The view that the touch hit when it began (nullptr once it is gone).
  View* view() const;
  Window* window() const;
  // The recognisers that receive this touch.
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

 private:
  friend class Window;
  friend class TouchInjector;
  friend class GestureRecognizer;
  friend struct GestureEnvironment;

  TouchPhase phase_ = TouchPhase::Began;
  double timestamp_ = 0;
  Point location_;  // window coordinates
  Point previous_;
  std::weak_ptr<View> view_;
  std::weak_ptr<Window> window_;
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
  bool cancelledForView_ = false;  // the view was sent touchesCancelled
  bool cancelForView_ = false;     // a recogniser took the touch; cancel it for the view
  bool withheld_ = false;          // held back: the view has not been sent touchesBegan yet
};

class Event {
 public:
  double timestamp() const { return timestamp_; }
  const TouchList& allTouches() const { return touches_; }
  TouchList touchesForView(const View* view) const;

 private:
  friend class TouchInjector;
  double timestamp_ = 0;
  TouchList touches_;
};

class TouchInjector {
 public:
  // A finger goes down at a point of the screen; answers the finger's id.
  int touchDown(Point screenPoint);
  void touchMove(int finger, Point screenPoint);
  void touchUp(int finger);
  void touchCancel(int finger);
  // The finger's touch while it is down, else nullptr.
  std::shared_ptr<Touch> touch(int finger) const;

 private:
  void send(const std::shared_ptr<Touch>& changed, TouchPhase phase, Point screenPoint);

  std::map<int, std::shared_ptr<Touch>> fingers_;
  int lastFinger_ = 0;
};

}  // namespace platform
