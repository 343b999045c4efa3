// Key input: how typing reaches the view that takes it, and the traits of
// the keyboard a text input asks for.
//
// `KeyInput` is what a responder adopts to take typing while it is the
// first responder: `insertText` (one key, or a composed text; the return key
// is "\n"), `deleteBackward` (the backspace key) and `hasText`. The UI
// driver types through it (ui_driver.h).
//
// `EditableText` is the one rule set of editing that text fields and text
// views share (text_field.h, text_view.h); its owner adopts it beside its
// view class and answers the questions and hears the changes:
//   - every edit replaces a range of UTF-16 units: typing replaces the
//     selection with what was typed (the driver types one grapheme cluster
//     at a time); backspace removes the selection, or else the composed
//     character before the caret (composedCharacterRange: both units of a
//     surrogate pair, the whole of a joined emoji sequence), and nothing at
//     the start; a paste is one edit of the whole pasted text;
//   - the owner is asked first (`shouldChangeText`, the delegate's question
//     with the range and the replacement); on no nothing changes; on yes the
//     text changes, the caret moves after the inserted text, the owner hears
//     `selectionDidChange` and then `textDidChange` (the delegate, the
//     change notification, the editing-changed action);
//   - a selection the user makes (`selectByUser`, the driver's `select`) is
//     heard through `selectionDidChange`;
//   - setting the text, the attributed text or the selection in code asks
//     nothing and posts nothing; setting the text puts the caret at its end.
// The font, colour and alignment are the defaults of every unit that the
// attributed text leaves unset. Ranges past the end are refused (false).
//
// Threads: main thread only. Failure: a bad range changes nothing.
#pragma once

#include <string>

#include "platform/text/text_layout.h"
#include "platform/text/utf16.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"

namespace platform {

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual void insertText(const std::string& text) = 0;
  virtual void deleteBackward() = 0;
  virtual bool hasText() const = 0;
};

enum class KeyboardType {
  Default = 0,
  ASCIICapable = 1,
  NumbersAndPunctuation = 2,
  URL = 3,
  NumberPad = 4,
  PhonePad = 5,
  NamePhonePad = 6,
  EmailAddress = 7,
  DecimalPad = 8,
};

enum class ReturnKeyType {
  Default = 0,
  Go = 1,
  Google = 2,
  Join = 3,
  Next = 4,
  Route = 5,
  Search = 6,
  Send = 7,
  Yahoo = 8,
  Done = 9,
  EmergencyCall = 10,
};

enum class AutocorrectionType { Default = 0, No = 1, Yes = 2 };
enum class AutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };

class EditableText : public KeyInput {
 public:
  const std::string& text() const { return storage_.string(); }
  void setText(std::string text);
  // The text with the font, colour and alignment filled in where unset.
  AttributedString attributedText() const;
  void setAttributedText(AttributedString text);
  const Font& font() const { return font_; }
  void setFont(Font font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);

  // In UTF-16 units; the caret when its length is 0.
  Range selectedRange() const { return selection_; }
  bool setSelectedRange(Range range);
  // A selection the user makes: the owner hears it.
  bool selectByUser(Range range);
  // "caret=N", or "selected={N, M}", for dumps.
  std::string selectionDescription() const;

  void insertText(const std::string& text) override;
  void deleteBackward() override;
  bool hasText() const override { return !storage_.string().empty(); }
  // The edit action: the pasted text replaces the selection, as one edit.
  void paste(const std::string& text);

 protected:
  EditableText() = default;
  ~EditableText() override = default;

  // One edit through the rules above; false when refused or out of range.
  bool edit(Range range, const std::string& replacement);
  // Sets the text as the code does (no question, no notice).
  void replaceAllSilently(const std::string& text);

  // Typing is on only while the owner says so (editing, editable).
  virtual bool takesTyping() const = 0;
  // A return typed ("\n") that the owner handles itself (a one-line field);
  // false lets it be typed as text.
  virtual bool handleReturn() { return false; }
  virtual bool shouldChangeText(Range range, const std::string& replacement) = 0;
  virtual void textDidChange() = 0;
  virtual void selectionDidChange() {}
  // Something shown changed (the owner redraws).
  virtual void editingDisplayChanged() = 0;

 private:
  AttributedString storage_;
  Range selection_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Left;
};

}  // namespace platform
