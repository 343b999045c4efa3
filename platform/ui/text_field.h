// TextField: a control that edits one line of text.
//
// Text, attributed text, font, colour, alignment, selection and the edit
// rules come from EditableText (key_input.h): ranges count UTF-16 units, the
// delegate is asked about each edit (`shouldChangeCharactersInRange`) and a
// change posts "UITextFieldTextDidChangeNotification" (object: the field)
// after the editing-changed action.
//
// Editing is the field being the first responder (a tap on an enabled
// field, or `becomeFirstResponder`):
//   - becoming first asks `textFieldShouldBeginEditing` (no: it stays as it
//     is); then, with `clearsOnBeginEditing`, the text empties (nothing is
//     asked or posted), the caret goes to the end, the delegate hears
//     `textFieldDidBeginEditing`, "UITextFieldTextDidBeginEditingNotification"
//     is posted and the editing-did-begin action is sent;
//   - resigning asks `textFieldShouldEndEditing` (no: it stays first); when
//     editing ends for any reason the delegate hears `textFieldDidEndEditing`,
//     "UITextFieldTextDidEndEditingNotification" is posted and editing did end
//     is sent;
//   - the return key asks `textFieldShouldReturn`; on yes the field sends did
//     end on exit, and resigns when an action is registered for that event
//     (a refused return keeps the focus; a return never enters the text);
//     with `enablesReturnKeyAutomatically` the key is disabled while the
//     text is empty: pressing it then does nothing;
//   - the clear button (shown by `clearButtonMode` while the field has text:
//     while editing, unless editing, or always) asks `textFieldShouldClear`,
//     then empties the text with the change notification and the
//     editing-changed action (`clearButtonTapped`).
// A disabled field cannot become first. The field takes the keyboard while
// first; its input accessory view rides on top of it (keyboard.h).
//
// Secure entry: the field shows one "•" per grapheme cluster (its displayed
// text, for queries and dumps); `text` is the real text; copy and cut are
// refused. `canPerformAction` takes "paste:" while editing, and "copy:" and
// "cut:" while editing with a selection and not secure.
//
// The left view is a subview at the left edge, centred vertically, shown by
// its mode; the text rectangle is the bounds less the left view. Keyboard
// type, return key type, auto-correction, auto-capitalisation and the border
// style are kept for the screens that set them.
//
// A dump shows `placeholder="..."` while the text is empty, "clear-button"
// while it shows, and "first-responder" with "caret=N" or "selected={N, M}"
// while editing.
//
// Threads: main thread only. Ownership: the delegate is held weakly (a gone
// delegate is not asked: every answer is yes); the field keeps its left view
// and input accessory view. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/key_input.h"

namespace platform {

inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class TextField;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
  virtual void textFieldDidBeginEditing(TextField& field) {}
  virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
  virtual void textFieldDidEndEditing(TextField& field) {}
  virtual bool shouldChangeCharactersInRange(TextField& field, Range range, const std::string& replacement) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField& field) { return true; }
  virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

class TextField : public Control, public EditableText {
 public:
  TextField();
  explicit TextField(const Rect& frame);

  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style) { borderStyle_ = style; }
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode mode);
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> view);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode mode);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure);
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
  AutocorrectionType autocorrectionType() const { return autocorrection_; }
  void setAutocorrectionType(AutocorrectionType type) { autocorrection_ = type; }
  AutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(AutocapitalizationType type) { autocapitalization_ = type; }
  bool enablesReturnKeyAutomatically() const { return enablesReturnKey_; }
  void setEnablesReturnKeyAutomatically(bool enables) { enablesReturnKey_ = enables; }
  std::shared_ptr<View> inputAccessoryView() const override { return accessory_; }
  void setInputAccessoryView(std::shared_ptr<View> view) { accessory_ = std::move(view); }
  bool isEditing() const { return editing_; }

  bool isClearButtonShown() const;
  // What a tap on the shown clear button does (see above); false when the
  // button does not show or the delegate refused.
  bool clearButtonTapped();

  virtual Rect textRectForBounds(const Rect& bounds) const;
  virtual Rect leftViewRectForBounds(const Rect& bounds) const;

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool requiresKeyboard() const override { return true; }
  bool canPerformAction(const std::string& action, const void* sender) const override;

  void endTrackingWithTouch(const Touch& touch, const Event* event) override;
  void layoutSubviews() override;
  std::string displayedText() const override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  bool takesTyping() const override { return editing_; }
  bool handleReturn() override;
  bool shouldChangeText(Range range, const std::string& replacement) override;
  void textDidChange() override;
  void editingDisplayChanged() override;

 private:
  bool showsByMode(TextFieldViewMode mode) const;

  std::weak_ptr<TextFieldDelegate> delegate_;
  std::string placeholder_;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  bool clearsOnBeginEditing_ = false;
  std::shared_ptr<View> leftView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
  bool secure_ = false;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  AutocorrectionType autocorrection_ = AutocorrectionType::Default;
  AutocapitalizationType autocapitalization_ = AutocapitalizationType::Sentences;
  bool enablesReturnKey_ = false;
  std::shared_ptr<View> accessory_;
  bool editing_ = false;
};

}  // namespace platform
