// Responder: an object in the responder chain (views, windows, and later the
// view controllers and the application): it may become the first responder,
// and touches it does not handle go on to its next responder.
//
// There is one first responder at a time. `becomeFirstResponder` succeeds
// when `canBecomeFirstResponder` answers true and the current first responder
// (if another) resigns; a view must also be in a window. A first responder
// whose `requiresKeyboard` answers true brings the keyboard up, and the
// keyboard goes down when no such responder is first (see keyboard.h); the
// first responder's `inputAccessoryView` rides on top of the keyboard. A
// responder that is destroyed, or a view that leaves its window, stops being
// the first responder.
//
// A responder hears the change itself: `didBecomeFirstResponder` once it is
// first, and `didResignFirstResponder` once it is no longer, whatever ended it
// (it resigned, another responder became first, editing was ended by force,
// its view left the window). Both come before the keyboard moves. When one
// responder takes over from another, the old one hears first.
//
// `canPerformAction` answers whether the responder takes one of the
// platform's edit actions now ("paste:", "copy:", "cut:"); none by default.
//
// The touch handlers of this class pass the touches to the next responder;
// a subclass that handles touches overrides them.
//
// Threads: main thread only. Ownership: the first responder is a plain
// pointer, cleared when that responder is destroyed.
// Failure: a refused `becomeFirstResponder` answers false and changes nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class Event;
class Touch;
class View;
using TouchList = std::vector<std::shared_ptr<Touch>>;

class Responder {
 public:
  Responder() = default;
  virtual ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  virtual Responder* nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Whether this responder takes text from the keyboard while it is first.
  virtual bool requiresKeyboard() const { return false; }
  // The view shown on top of the keyboard while this responder is first.
  virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
  virtual bool canPerformAction(const std::string& action, const void* sender) const { return false; }

  static Responder* firstResponder();

  virtual void touchesBegan(const TouchList& touches, const Event* event);
  virtual void touchesMoved(const TouchList& touches, const Event* event);
  virtual void touchesEnded(const TouchList& touches, const Event* event);
  virtual void touchesCancelled(const TouchList& touches, const Event* event);

  // Makes no responder first without asking the current one (a forced end
  // of editing, and between tests).
  static void dropFirstResponder();

 protected:
  // May this responder be first right now (views: only inside a window)?
  virtual bool isReadyToBecomeFirstResponder() const { return true; }
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}

 private:
  // Makes `responder` (or none) the first responder and tells the old one,
  // the new one and the keyboard.
  static void setFirst(Responder* responder);
};

}  // namespace platform
