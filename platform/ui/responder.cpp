/*
 * Keeps the single first responder in a file-scope pointer. `setFirst` is the common path that
 * tells the old responder, the new one and then the keyboard. `becomeFirstResponder` empties the
 * pointer before the old responder resigns, so the keyboard only learns the final state.
 */
#include "platform/ui/responder.h"

#include "platform/core/check.h"
#include "platform/ui/keyboard.h"

namespace platform {

namespace {
Responder* gFirstResponder = nullptr;
}  // namespace

void Responder::setFirst(Responder* r) {
  Responder* old = gFirstResponder;
  gFirstResponder = r;
  // Skipped when the same responder is set again, so it hears nothing.
  if (old && old != r) old->didResignFirstResponder();
  // The old responder's `didResignFirstResponder` may itself change the first responder. The new
  // one is told only if it is still first after that.
  if (r && r != old && gFirstResponder == r) r->didBecomeFirstResponder();
  // The keyboard is told last, with whatever is first by then.
  Keyboard::shared().firstResponderChanged(gFirstResponder);
}

// A destructor cannot reach the subclass's overrides, so the hooks are not called; only the
// pointer and the keyboard are updated.
Responder::~Responder() {
  if (gFirstResponder == this) {
    // Too late to hear it: only the keyboard learns.
    gFirstResponder = nullptr;
    Keyboard::shared().firstResponderChanged(nullptr);
  }
}

Responder* Responder::firstResponder() { return gFirstResponder; }

bool Responder::isFirstResponder() const { return gFirstResponder == this; }

bool Responder::becomeFirstResponder() {
  assertOnMain();
  if (gFirstResponder == this) return true;
  // Refused here before the current first responder is touched, so a refusal changes nothing.
  if (!canBecomeFirstResponder() || !isReadyToBecomeFirstResponder()) return false;
  if (Responder* old = gFirstResponder) {
    // The old responder resigns without the keyboard going down in between.
    if (!old->canResignFirstResponder()) return false;
    // Emptied before the old responder hears. Its `resignFirstResponder` then finds it is not
    // first and returns true without calling `setFirst(nullptr)`, which would tell the keyboard
    // that no responder is first.
    gFirstResponder = nullptr;
    old->didResignFirstResponder();
    old->resignFirstResponder();
  }
  // `old` inside `setFirst` is now null, so the old responder is not told a second time.
  setFirst(this);
  return true;
}

bool Responder::resignFirstResponder() {
  assertOnMain();
  if (gFirstResponder != this) return true;
  if (!canResignFirstResponder()) return false;
  setFirst(nullptr);
  return true;
}

void Responder::dropFirstResponder() {
  // Skipped when nothing is first, so the keyboard is not told.
  if (gFirstResponder) setFirst(nullptr);
}

void Responder::touchesBegan(const TouchList& touches, const Event* event) {
  // With no next responder, the touches are dropped.
  if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchList& touches, const Event* event) {
  if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchList& touches, const Event* event) {
  if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchList& touches, const Event* event) {
  if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

}  // namespace platform
