/*
 * Implements the touch model and the injector that turns finger downs, moves and ups into events.
 * `touchDown` picks the window once and gives the finger an id. Every later change goes through
 * `send`, which converts the screen point into that window's coordinates, updates the touch and
 * sends one event holding every finger down in the same window. An ended or cancelled finger is
 * removed only after its last event is sent.
 */
#include "platform/ui/touch.h"

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/window.h"

namespace platform {

Point Touch::locationInView(const View* view) const {
  // A touch stores window coordinates, so converting from its window gives the location in any
  // view of that window.
  return view ? view->convertPointFromView(location_, window()) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPointFromView(previous_, window()) : previous_;
}

View* Touch::view() const { return view_.lock().get(); }

Window* Touch::window() const { return window_.lock().get(); }

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  for (const auto& r : recognizers_) {
    if (auto strong = r.lock()) out.push_back(std::move(strong));
  }
  return out;
}

TouchList Event::touchesForView(const View* view) const {
  TouchList out;
  for (const auto& t : touches_) {
    if (t->view() == view) out.push_back(t);
  }
  return out;
}

int TouchInjector::touchDown(Point screenPoint) {
  assertOnMain();
  auto touch = std::make_shared<Touch>();
  const auto windows = Window::windows();
  // Walks from the end of the list, so a window later in the list is tried before one earlier. The
  // first window whose hit test answers a view owns the touch.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    Window* w = *it;
    if (w->hitTest(w->layer().pointFromSuperlayer(screenPoint), nullptr)) {
      touch->window_ = std::static_pointer_cast<Window>(w->shared_from_this());
      break;
    }
  }
  // Ids start at 1 and only grow, so a lifted finger's id is never handed out again by this
  // injector.
  const int finger = ++lastFinger_;
  fingers_[finger] = touch;
  send(touch, TouchPhase::Began, screenPoint);
  return finger;
}

void TouchInjector::touchMove(int finger, Point screenPoint) {
  if (auto t = touch(finger)) send(t, TouchPhase::Moved, screenPoint);
}

void TouchInjector::touchUp(int finger) {
  // The stored window location is turned back into a screen point, so `send` recovers the same
  // location and the up happens where the finger last was.
  if (auto t = touch(finger))
    send(t, TouchPhase::Ended, t->window() ? t->window()->layer().pointToSuperlayer(t->location_) : t->location_);
}

void TouchInjector::touchCancel(int finger) {
  if (auto t = touch(finger))
    send(t, TouchPhase::Cancelled, t->window() ? t->window()->layer().pointToSuperlayer(t->location_) : t->location_);
}

std::shared_ptr<Touch> TouchInjector::touch(int finger) const {
  auto it = fingers_.find(finger);
  return it == fingers_.end() ? nullptr : it->second;
}

void TouchInjector::send(const std::shared_ptr<Touch>& changed, TouchPhase phase, Point screenPoint) {
  assertOnMain();
  Window* window = changed->window();
  const Point location = window ? window->layer().pointFromSuperlayer(screenPoint) : screenPoint;
  // On a down the previous location equals the current one, so the first sample shows no movement.
  changed->previous_ = phase == TouchPhase::Began ? location : changed->location_;
  changed->location_ = location;
  changed->phase_ = phase;
  changed->timestamp_ = Clock::monotonic();
  if (window) {
    Event event;
    event.timestamp_ = changed->timestamp_;
    // The map orders fingers by id, so the event lists touches in the order the fingers went down.
    // Fingers in other windows are left out.
    for (auto& [finger, t] : fingers_) {
      if (t->window() != window) continue;
      if (t != changed) t->phase_ = TouchPhase::Stationary;
      event.touches_.push_back(t);
    }
    window->sendEvent(event);
  }
  // A finger that found no window still reaches this point and is removed here, even though no
  // event was sent for it.
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    std::erase_if(fingers_, [&](const auto& entry) { return entry.second == changed; });
  }
}

}  // namespace platform
