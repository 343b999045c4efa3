/*
 * Provides the platform's own innermost implementation for each hook point, plus the list of
 * navigation observers. The HookPoints singleton is built once with lambdas that call straight
 * into platform behaviour, and reset() puts every point and the observer list back to that state.
 * Observers are weak pointers that are pruned when observers are added or removed. Each
 * notification first makes strong copies of the live observers, then tells them before the
 * navigation controller's own delegate.
 */
#include "platform/ui/hook_points.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/exception.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform {

// HookPoint calls this before it touches its chain, so a refused replacement leaves the current
// implementation in place.
void ui_internal::refuseEmptyReplacement() {
  throw Exception(kInvalidArgumentException, "a hook point's replacement must not be empty");
}

HookPoints::HookPoints()
    : viewDidAppear([](ViewController& c, bool animated) { c.viewDidAppear(animated); }),
      viewDidDisappear([](ViewController& c, bool animated) { c.viewDidDisappear(animated); }),
      sendAction([](Control& control, const ControlAction& action, const Event*) {
        // The control is passed as the sender of the action.
        Application::shared().sendAction(action, &control);
      }),
      viewTouchesEnded([](View& view, const TouchList& touches, const Event* event) {
        // The qualified call skips virtual dispatch; calling `view.touchesEnded` would run View's
        // or a subclass's override, which passes back through this point.
        view.Responder::touchesEnded(touches, event);
      }),
      tapTouchesEnded([](TapGestureRecognizer& recognizer, const TouchList& touches, const Event& event) {
        static_cast<GestureRecognizer&>(recognizer).touchesEnded(touches, event);
      }),
      cellSetSelected([](TableViewCell& cell, bool selected, bool animated) { cell.applySelected(selected); }) {}

HookPoints& HookPoints::shared() {
  static HookPoints* points = new HookPoints;  // used until the process ends
  return *points;
}

void HookPoints::reset() {
  viewDidAppear.reset();
  viewDidDisappear.reset();
  sendAction.reset();
  viewTouchesEnded.reset();
  tapTouchesEnded.reset();
  cellSetSelected.reset();
  navigationObservers.reset();
}

// Navigation observers.

void NavigationObservers::add(const std::shared_ptr<NavigationControllerDelegate>& observer) {
  assertOnMain();
  if (!observer) return;
  // Expired entries are dropped first, so the duplicate check only compares live observers and the
  // list does not grow with dead ones.
  std::erase_if(observers_, [](const auto& w) { return w.expired(); });
  for (const auto& w : observers_) {
    // Pointer identity, so adding the same observer twice keeps a single entry.
    if (w.lock() == observer) return;
  }
  observers_.push_back(observer);
}

void NavigationObservers::remove(const NavigationControllerDelegate* observer) {
  assertOnMain();
  std::erase_if(observers_, [&](const auto& w) {
    auto o = w.lock();
    // Removes the named observer and any expired entry; a pointer that matches nothing still
    // prunes the dead ones.
    return !o || o.get() == observer;
  });
}

std::vector<std::shared_ptr<NavigationControllerDelegate>> NavigationObservers::live() {
  // Strong copies keep each observer alive while it is told, and let a callback add or remove
  // observers without disturbing the loop.
  std::vector<std::shared_ptr<NavigationControllerDelegate>> out;
  for (const auto& w : observers_) {
    if (auto o = w.lock()) out.push_back(std::move(o));
  }
  return out;
}

void NavigationObservers::willShow(NavigationController& nav, ViewController& controller, bool animated) {
  for (const auto& o : live()) o->willShowViewController(nav, controller, animated);
  // The delegate is told last, whether or not there are observers; without a delegate only the
  // observers hear.
  if (auto d = nav.delegate()) d->willShowViewController(nav, controller, animated);
}

void NavigationObservers::didShow(NavigationController& nav, ViewController& controller, bool animated) {
  for (const auto& o : live()) o->didShowViewController(nav, controller, animated);
  if (auto d = nav.delegate()) d->didShowViewController(nav, controller, animated);
}

}  // namespace platform
