/*
 * Implements the text view's responder and editing rules on top of View and EditableText. Becoming
 * first responder asks the delegate first; the did-become and did-resign hooks then set `editing_`
 * and tell the delegate, so editing is on only while an editable view is first. Edits and
 * selection changes go to the delegate, and each text change also posts a notification. A tap that
 * ends inside an unfocused view asks for first responder, and the edit-menu actions depend on
 * focus, editing and selection.
 */
#include "platform/ui/text_view.h"

#include "platform/core/check.h"
#include "platform/core/notification_center.h"
#include "platform/ui/touch.h"

namespace platform {

namespace {
constexpr double kTextViewFontSize = 12;
}

TextView::TextView() { setFont(Font::systemFontOfSize(kTextViewFontSize)); }

TextView::TextView(const Rect& frame) : View(frame) { setFont(Font::systemFontOfSize(kTextViewFontSize)); }

void TextView::setEditable(bool editable) {
  assertOnMain();
  editable_ = editable;
  // Turning editing off while focused drops the focus. `didResignFirstResponder` then ends editing
  // and tells the delegate.
  if (!editable && isFirstResponder()) resignFirstResponder();
}

bool TextView::becomeFirstResponder() {
  assertOnMain();
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  // Keeps this view alive while the delegate runs, in case the delegate drops the last other
  // reference to it.
  auto keep = shared_from_this();
  if (editable_) {
    // Only an editable view asks the delegate. A selectable-only view becomes first without asking
    // and without editing.
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  }
  return View::becomeFirstResponder();
}

bool TextView::canResignFirstResponder() const {
  // A view that is not editing can always resign, so a selectable-only view never asks the
  // delegate.
  if (!editing_) return true;
  auto d = delegate();
  // The cast is needed only because the delegate takes a non-const reference. With no live
  // delegate the answer is yes.
  return !d || d->textViewShouldEndEditing(const_cast<TextView&>(*this));
}

void TextView::didBecomeFirstResponder() {
  // A selectable-only view becomes first but stays out of editing, so `takesTyping` and `paste:`
  // stay off.
  if (!editable_) return;
  auto keep = shared_from_this();
  editing_ = true;
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
  // Only a view that was editing reports an end, so the delegate gets exactly one end for each
  // begin.
  if (!editing_) return;
  auto keep = shared_from_this();
  editing_ = false;
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
}

bool TextView::shouldChangeText(Range range, const std::string& replacement) {
  auto d = delegate();
  return !d || d->shouldChangeTextInRange(*this, range, replacement);
}

void TextView::selectionDidChange() {
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

void TextView::textDidChange() {
  auto keep = shared_from_this();
  if (auto d = delegate()) d->textViewDidChange(*this);
  NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

bool TextView::canPerformAction(const std::string& action, const void* sender) const {
  // Paste needs editing, and cut needs editing plus a non-empty selection. Copy needs only a
  // selection, so a selectable-only view can copy.
  if (!isFirstResponder()) return false;
  if (action == "paste:") return editing_;
  if (action == "copy:") return selectedRange().length > 0;
  if (action == "cut:") return editing_ && selectedRange().length > 0;
  return false;
}

void TextView::touchesEnded(const TouchList& touches, const Event* event) {
  // Only the first touch is checked. It must lift inside the bounds, so a finger that slides off
  // before lifting does not focus the view.
  if (touches.empty() || isFirstResponder()) return;
  if (bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

void TextView::dumpFacts(std::vector<std::string>& facts) const {
  if (!editable_) facts.push_back("not editable");
  if (!isFirstResponder()) return;
  facts.push_back("first-responder");
  facts.push_back(selectionDescription());
}

}  // namespace platform
