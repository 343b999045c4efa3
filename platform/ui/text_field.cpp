/*
 * Implements the one-line text field on top of Control and EditableText. Setters store a value and
 * mark display or layout dirty. showsByMode turns a TextFieldViewMode plus the editing_ flag into
 * visibility, and both the clear button and the left view use it. becomeFirstResponder checks the
 * delegate and then hands off to Control; the did-become and did-resign hooks flip editing_, and
 * then tell the delegate, post a notification and send a control event, in that order. The
 * EditableText hooks send each edit, return and change through the delegate, the actions and the
 * notification center.
 */
#include "platform/ui/text_field.h"

#include "platform/core/check.h"
#include "platform/core/notification_center.h"

namespace platform {

namespace {
// Repeated once per composed character range when secure, so a 2-unit character and an 8-unit
// joined cluster each show as one dot.
constexpr const char* kSecureDot = "\u2022";
}

TextField::TextField() = default;

TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
  clearButtonMode_ = mode;
  setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> view) {
  assertOnMain();
  // Only detaches the old view while it is still this field's subview. The new view is not added
  // here; layoutSubviews adds it once its mode shows it.
  if (leftView_ && leftView_->superview() == this) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
  leftViewMode_ = mode;
  setNeedsLayout();
}

void TextField::setSecureTextEntry(bool secure) {
  secure_ = secure;
  setNeedsDisplay();
}

bool TextField::showsByMode(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    case TextFieldViewMode::Always: return true;
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

// Both conditions must hold: with mode Always and empty text the button still does not show.
bool TextField::isClearButtonShown() const { return hasText() && showsByMode(clearButtonMode_); }

bool TextField::clearButtonTapped() {
  assertOnMain();
  if (!isClearButtonShown()) return false;
  // Holds a strong reference for the rest of the call, so delegate code or the actions that run
  // cannot destroy the field midway.
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  // Clearing skips shouldChangeText, so the delegate's character check is not asked. textDidChange
  // then sends one editing-changed action and posts once.
  replaceAllSilently("");
  textDidChange();
  return true;
}

Rect TextField::leftViewRectForBounds(const Rect& bounds) const {
  if (!leftView_) return Rect::make(bounds.origin.x, bounds.origin.y, 0, 0);
  const Size size = leftView_->bounds().size;
  // Uses the left view's own bounds size. Example: bounds height 44 and a 10×20 view give y = 0 +
  // (44 − 20) / 2 = 12, so the rect is {0, 12, 10, 20}.
  return Rect::make(bounds.origin.x, bounds.origin.y + (bounds.size.height - size.height) / 2, size.width, size.height);
}

Rect TextField::textRectForBounds(const Rect& bounds) const {
  Rect r = bounds;
  // Shrinks only while the left view shows. Example: width 260 with a 10-wide view gives x 10 and
  // width 250; a wider view clamps the width to 0.
  if (leftView_ && showsByMode(leftViewMode_)) {
    const double w = leftViewRectForBounds(bounds).size.width;
    r.origin.x += w;
    r.size.width = std::max(0.0, r.size.width - w);
  }
  return r;
}

void TextField::layoutSubviews() {
  Control::layoutSubviews();
  if (!leftView_) return;
  if (showsByMode(leftViewMode_)) {
    // Adds the view only when it is not already attached, so repeated layout passes do not re-add
    // it; the frame is reset on each pass.
    if (leftView_->superview() != this) addSubview(leftView_);
    leftView_->setFrame(leftViewRectForBounds(bounds()));
  } else if (leftView_->superview() == this) {
    leftView_->removeFromSuperview();
  }
}

bool TextField::becomeFirstResponder() {
  assertOnMain();
  // Already first: succeeds without asking the delegate again.
  if (isFirstResponder()) return true;
  // A disabled field, or one outside a window, is refused before the delegate hears anything.
  if (!canBecomeFirstResponder() || !window()) return false;
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  return Control::becomeFirstResponder();
}

bool TextField::canResignFirstResponder() const {
  // The delegate is asked only while editing; with no delegate the answer is yes.
  if (!editing_) return true;
  auto d = delegate();
  return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didBecomeFirstResponder() {
  auto keep = shared_from_this();
  // Set before clearing and before the delegate call, so the callbacks see isEditing() true and
  // the next layout applies the editing modes.
  editing_ = true;
  if (clearsOnBeginEditing_) {
    replaceAllSilently("");
  } else {
    // Caret at the end in UTF-16 units: "Ann" gives {3, 0}.
    setSelectedRange(Range{utf16Length(text()), 0});
  }
  setNeedsLayout();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, this);
  sendActionsForControlEvents(kControlEventEditingDidBegin);
}

void TextField::didResignFirstResponder() {
  // Makes a second resign a no-op, so did end is heard once.
  if (!editing_) return;
  auto keep = shared_from_this();
  editing_ = false;
  setNeedsLayout();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
}

bool TextField::handleReturn() {
  // With the automatic return key and empty text, the press is swallowed before the delegate is
  // asked. Returning true keeps the return out of the text.
  if (enablesReturnKey_ && text().empty()) return true;  // the key is disabled
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return true;
  sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
  // Resigns only when some target listens for did-end-on-exit. The resign still goes through
  // canResignFirstResponder, so the delegate is asked "should end".
  if (!actionsForControlEvent(kControlEventEditingDidEndOnExit).empty()) resignFirstResponder();
  return true;
}

bool TextField::shouldChangeText(Range range, const std::string& replacement) {
  auto d = delegate();
  return !d || d->shouldChangeCharactersInRange(*this, range, replacement);
}

void TextField::textDidChange() {
  auto keep = shared_from_this();
  // The action goes before the notification; the tests' logs depend on this order.
  sendActionsForControlEvents(kControlEventEditingChanged);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

void TextField::editingDisplayChanged() { setNeedsDisplay(); }

bool TextField::canPerformAction(const std::string& action, const void* sender) const {
  if (!editing_) return false;
  if (action == "paste:") return true;
  // Paste is allowed even when secure; copy and cut need a non-empty selection on a field that is
  // not secure.
  if (action == "copy:" || action == "cut:") return selectedRange().length > 0 && !secure_;
  return false;
}

void TextField::endTrackingWithTouch(const Touch& touch, const Event* event) {
  if (isInsideWithSlop(touch.locationInView(this)) && !isFirstResponder()) becomeFirstResponder();
}

std::string TextField::displayedText() const {
  if (!secure_) return text();
  std::string dots;
  // Counts grapheme clusters, not units: "pa" plus one 2-unit character is 4 units but 3 dots.
  for (std::size_t i = composedCharacterRanges(text()).size(); i > 0; --i) dots += kSecureDot;
  return dots;
}

void TextField::dumpFacts(std::vector<std::string>& facts) const {
  Control::dumpFacts(facts);
  if (!hasText() && !placeholder_.empty()) facts.push_back("placeholder=\"" + placeholder_ + "\"");
  if (isClearButtonShown()) facts.push_back("clear-button");
  // The first-responder and selection facts appear only while editing.
  if (!editing_) return;
  facts.push_back("first-responder");
  facts.push_back(selectionDescription());
}

}  // namespace platform
