// HookPoints: the places where the UI model dispatches and where another
// subsystem (a tracker tracing screens and taps) may run code of its own
// around the platform behaviour, without the platform knowing who listens.
//
// Each point is a chain of implementations. `exchange(replacement)` installs
// the replacement and answers the implementation it replaced; the
// replacement calls that one to reach the platform behaviour (exactly once,
// before or after its own work). `installAround(around)` does the same in one
// step: `around` gets the previous implementation as its first argument.
// Chains compose in install order: the last installed runs outermost. The
// innermost implementation is the platform's own, and `reset()` (called by
// the UI test driver between tests) puts every point back to it.
//
// The points, and where the model passes through them:
//   - `viewDidAppear`, `viewDidDisappear` (controller, animated):
//     `ViewController::endAppearanceTransition`, where every controller's
//     did-call is sent, in the orders of the life-cycle table
//     (docs/ARCHITECTURE.md); innermost: the controller's own virtual call.
//   - `sendAction` (control, action, event): the base `Control::sendAction`,
//     which every action of a control reaches; the action carries the
//     selector text (`ControlAction::name`, "buttonTapped:") and its target
//     inside its code. Innermost: `Application::sendAction`. Bar button items
//     are no controls and pass no point.
//   - `viewTouchesEnded` (receiving view, touches, event): the base
//     `View::touchesEnded`; innermost: `Responder::touchesEnded` (on to the
//     next responder, so an ancestor of the touched view passes the point
//     too, as the receiver). A subclass that overrides `touchesEnded` without
//     calling `View::touchesEnded` does not pass it.
//   - `tapTouchesEnded` (recogniser, touches, event): where the delivery of
//     touches hands ended touches to a tap recogniser; innermost: the
//     recogniser's `touchesEnded`.
//   - `cellSetSelected` (cell, selected, animated): the base
//     `TableViewCell::setSelected`; innermost: the cell's own selection.
//   - navigation observers: hear every navigation controller's will-show and
//     did-show before its real delegate, whatever delegate the application
//     set (held weakly, each once, told in the order added);
//     `NavigationController::delegate()` still answers the real delegate.
//
// Threads: main thread only (the UI model's thread). Ownership: the points
// own their implementations; the observers are held weakly.
// Failure: an empty replacement is a programming mistake and raises
// platform::Exception; the chain stays as it was.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/responder.h"

namespace platform {

class Control;
class Event;
class NavigationController;
class NavigationControllerDelegate;
class TableViewCell;
class TapGestureRecognizer;
class View;
class ViewController;
struct ControlAction;

namespace ui_internal {
[[noreturn]] void refuseEmptyReplacement();
}  // namespace ui_internal

template <typename Signature>
class HookPoint;

template <typename... Args>
class HookPoint<void(Args...)> {
 public:
  using Implementation = std::function<void(Args...)>;
  using Around = std::function<void(const Implementation& previous, Args...)>;

  explicit HookPoint(Implementation platform) : platform_(platform), current_(std::move(platform)) {}
  HookPoint(const HookPoint&) = delete;
  HookPoint& operator=(const HookPoint&) = delete;

  Implementation exchange(Implementation replacement) {
    if (!replacement) ui_internal::refuseEmptyReplacement();
    return std::exchange(current_, std::move(replacement));
  }
  void installAround(Around around) {
    if (!around) ui_internal::refuseEmptyReplacement();
    current_ = [previous = current_, around = std::move(around)](Args... args) { around(previous, args...); };
  }
  void reset() { current_ = platform_; }

  // Runs the chain (the model's dispatch).
  void operator()(Args... args) const {
    const Implementation chain = current_;  // a replacement may exchange while it runs
    chain(args...);
  }

 private:
  Implementation platform_;
  Implementation current_;
};

class NavigationObservers {
 public:
  void add(const std::shared_ptr<NavigationControllerDelegate>& observer);
  void remove(const NavigationControllerDelegate* observer);
  void reset() { observers_.clear(); }

  // Tells the observers, then the navigation controller's delegate.
  void willShow(NavigationController& navigationController, ViewController& viewController, bool animated);
  void didShow(NavigationController& navigationController, ViewController& viewController, bool animated);

 private:
  std::vector<std::shared_ptr<NavigationControllerDelegate>> live();
  std::vector<std::weak_ptr<NavigationControllerDelegate>> observers_;
};

struct HookPoints {
  static HookPoints& shared();

  HookPoint<void(ViewController& controller, bool animated)> viewDidAppear;
  HookPoint<void(ViewController& controller, bool animated)> viewDidDisappear;
  HookPoint<void(Control& control, const ControlAction& action, const Event* event)> sendAction;
  HookPoint<void(View& view, const TouchList& touches, const Event* event)> viewTouchesEnded;
  HookPoint<void(TapGestureRecognizer& recognizer, const TouchList& touches, const Event& event)> tapTouchesEnded;
  HookPoint<void(TableViewCell& cell, bool selected, bool animated)> cellSetSelected;
  NavigationObservers navigationObservers;

  // Every point back to the platform's implementation, no observers.
  void reset();

 private:
  HookPoints();
};

}  // namespace platform
