/*
 * Carries out the shared editing rules for text fields and text views on one attributed string and
 * one selection in UTF-16 units. Setters called from code replace the storage or styling and only
 * ask the owner to redraw, while typing, backspace and paste all go through edit, which checks the
 * range, asks the owner, replaces the characters, moves the caret and then reports display,
 * selection and text changes in that order.
 */
#include "platform/ui/key_input.h"

#include "platform/core/check.h"

namespace platform {

void EditableText::setText(std::string text) {
  assertOnMain();
  replaceAllSilently(text);
}

void EditableText::replaceAllSilently(const std::string& text) {
  storage_ = AttributedString(text);
  // The caret goes to the end with nothing selected.
  selection_ = Range{storage_.length(), 0};
  editingDisplayChanged();
}

AttributedString EditableText::attributedText() const {
  AttributedString out = storage_;
  ParagraphStyle paragraph;
  paragraph.alignment = alignment_;
  TextAttributes defaults;
  defaults.font = font_;
  defaults.foregroundColor = textColor_;
  defaults.paragraphStyle = paragraph;
  // Every run's range gets the defaults merged with that run's own attributes, so a font or colour
  // the run sets stands and only unset ones take the defaults.
  for (const AttributedString::Run& r : storage_.runs()) out.setAttributes(defaults.mergedWith(r.attributes), r.range);
  return out;
}

void EditableText::setAttributedText(AttributedString text) {
  assertOnMain();
  storage_ = std::move(text);
  selection_ = Range{storage_.length(), 0};
  editingDisplayChanged();
}

void EditableText::setFont(Font font) {
  font_ = std::move(font);
  editingDisplayChanged();
}

void EditableText::setTextColor(Color color) {
  textColor_ = color;
  editingDisplayChanged();
}

void EditableText::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  editingDisplayChanged();
}

bool EditableText::setSelectedRange(Range range) {
  assertOnMain();
  // Compares the length with what remains after the location, so the two are never added: with a
  // text of 5 units, {3, 2} is accepted and {3, 3} refused.
  if (range.location > storage_.length() || range.length > storage_.length() - range.location) return false;
  selection_ = range;
  editingDisplayChanged();
  return true;
}

bool EditableText::selectByUser(Range range) {
  if (!setSelectedRange(range)) return false;
  selectionDidChange();
  return true;
}

std::string EditableText::selectionDescription() const {
  if (selection_.length == 0) return "caret=" + std::to_string(selection_.location);
  return "selected={" + std::to_string(selection_.location) + ", " + std::to_string(selection_.length) + "}";
}

bool EditableText::edit(Range range, const std::string& replacement) {
  assertOnMain();
  // A range that does not map onto the text is refused before the owner is asked.
  if (!byteRange(storage_.string(), range)) return false;
  if (!shouldChangeText(range, replacement)) return false;
  // The question may have changed the text; the range must still hold.
  if (!storage_.replaceCharacters(range, replacement)) return false;
  // The caret lands after the inserted text: replacing {2, 3} with "ab" puts it at 4.
  selection_ = Range{range.location + utf16Length(replacement), 0};
  editingDisplayChanged();
  selectionDidChange();
  textDidChange();
  return true;
}

void EditableText::insertText(const std::string& text) {
  if (!takesTyping()) return;
  // A typed return is offered to the owner first; only if it declines does it go in as text.
  if (text == "\n" && handleReturn()) return;
  edit(selection_, text);
}

void EditableText::deleteBackward() {
  if (!takesTyping()) return;
  Range range = selection_;
  if (range.length == 0) {
    if (range.location == 0) return;
    // The unit before the caret may be the second half of a surrogate pair or part of a joined
    // sequence, so the whole composed character is removed: caret 5 after a pair at units 3 and 4
    // deletes {3, 2}.
    auto character = composedCharacterRange(storage_.string(), range.location - 1);
    if (!character) return;
    range = Range{character->location, range.location - character->location};
  }
  edit(range, "");
}

void EditableText::paste(const std::string& text) {
  if (!takesTyping()) return;
  edit(selection_, text);
}

}  // namespace platform
