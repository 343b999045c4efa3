// Control: a view that turns touches into actions (buttons, switches,
// segmented and page controls, text fields).
//
// State: enabled, highlighted and selected, combined in `state()` (normal 0,
// highlighted 1, disabled 2, selected 4); the content alignments place what
// a subclass shows inside its bounds.
//
// Actions: `addTarget(action, events)` registers a `ControlAction`
// (application.h: the platform's selector text and the code it runs, bound
// weakly to its target, so that an action whose target is gone runs
// nothing) for one or more events; `removeTarget(name, events)` removes the
// actions of that name (every action when the name is empty) from those
// events; `actionsForControlEvent` answers the names registered for an
// event. `sendActionsForControlEvents(events)` sends, in order of adding,
// every action registered for any of the events; each one goes through the
// overridable `sendAction(action, event)`, whose base passes the hook point
// `sendAction` (hook_points.h) and ends in `Application::sendAction` with the
// control as sender: the one place where every action of a control passes.
//
// Tracking: the control handles its own touches (it does not pass them on).
// When a finger lands: the control is highlighted, `beginTrackingWithTouch`
// decides whether it keeps tracking, and touch down is sent. While it moves:
// the touch is inside when it lies within the bounds grown by
// kControlTouchSlop (70 points) on every side; the highlight follows it, and
// `continueTrackingWithTouch` is asked while tracking. When it lifts: the
// highlight goes, `endTrackingWithTouch` is called while tracking, and touch
// up inside or touch up outside is sent by where it lifted. A touch that a
// gesture recogniser takes, or that the system cancels, ends with
// `cancelTrackingWithEvent` and touch cancel. Only the first finger is
// tracked. A disabled control tracks and sends nothing (the UI driver's
// `tap` on it fails, naming it disabled); disabling it while a finger is
// down ends the tracking without an event.
//
// A dump shows "disabled", "highlighted" and "selected" when so.
//
// Threads: main thread only. Ownership: a control keeps its actions; what an
// action refers to is the action's business (bound weakly). Failure: none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"

namespace platform {

using ControlEvents = unsigned;
inline constexpr ControlEvents kControlEventTouchDown = 1u << 0;
inline constexpr ControlEvents kControlEventTouchUpInside = 1u << 6;
inline constexpr ControlEvents kControlEventTouchUpOutside = 1u << 7;
inline constexpr ControlEvents kControlEventTouchCancel = 1u << 8;
inline constexpr ControlEvents kControlEventValueChanged = 1u << 12;
inline constexpr ControlEvents kControlEventEditingDidBegin = 1u << 16;
inline constexpr ControlEvents kControlEventEditingChanged = 1u << 17;
inline constexpr ControlEvents kControlEventEditingDidEnd = 1u << 18;
inline constexpr ControlEvents kControlEventEditingDidEndOnExit = 1u << 19;
inline constexpr ControlEvents kControlEventAllTouchEvents = 0x00000FFFu;
inline constexpr ControlEvents kControlEventAllEditingEvents = 0x000F0000u;
inline constexpr ControlEvents kControlEventAllEvents = 0xFFFFFFFFu;

using ControlState = unsigned;
inline constexpr ControlState kControlStateNormal = 0;
inline constexpr ControlState kControlStateHighlighted = 1u << 0;
inline constexpr ControlState kControlStateDisabled = 1u << 1;
inline constexpr ControlState kControlStateSelected = 1u << 2;

enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

// How far outside its bounds a finger still counts as inside a control.
inline constexpr double kControlTouchSlop = 70;

class Control : public View {
 public:
  Control();
  explicit Control(const Rect& frame);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  ControlState state() const;
  ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontal_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);
  ContentVerticalAlignment contentVerticalAlignment() const { return vertical_; }
  void setContentVerticalAlignment(ContentVerticalAlignment alignment);
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  void addTarget(ControlAction action, ControlEvents events);
  void removeTarget(const std::string& actionName, ControlEvents events);
  // The names of the actions registered for `event`, in order of adding.
  std::vector<std::string> actionsForControlEvent(ControlEvents event) const;
  ControlEvents allControlEvents() const;

  void sendActionsForControlEvents(ControlEvents events, const Event* event = nullptr);
  virtual void sendAction(const ControlAction& action, const Event* event);

  virtual bool beginTrackingWithTouch(const Touch& touch, const Event* event) { return true; }
  virtual bool continueTrackingWithTouch(const Touch& touch, const Event* event) { return true; }
  virtual void endTrackingWithTouch(const Touch& touch, const Event* event) {}
  virtual void cancelTrackingWithEvent(const Event* event) {}

  void touchesBegan(const TouchList& touches, const Event* event) override;
  void touchesMoved(const TouchList& touches, const Event* event) override;
  void touchesEnded(const TouchList& touches, const Event* event) override;
  void touchesCancelled(const TouchList& touches, const Event* event) override;

  void dumpFacts(std::vector<std::string>& facts) const override;

 protected:
  // Whether a point of this control's coordinates counts as inside for a touch.
  bool isInsideWithSlop(Point point) const;
  // Called after the state changed (enabled, highlighted, selected).
  virtual void stateDidChange() {}

 private:
  struct Target {
    ControlAction action;
    ControlEvents events = 0;
  };
  // The tracked finger's touch in `touches`, or nullptr.
  const Touch* tracked(const TouchList& touches) const;

  std::vector<Target> targets_;
  std::weak_ptr<Touch> trackedTouch_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  bool touchDown_ = false;  // a finger is down on the control
  ContentHorizontalAlignment horizontal_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vertical_ = ContentVerticalAlignment::Center;
};

}  // namespace platform
