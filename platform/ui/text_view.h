// TextView: a view that shows, and when editable edits, text of many lines.
//
// Text, attributed text, font (system 12 points unless set), colour,
// alignment, selection and the edit rules come from EditableText
// (key_input.h): the delegate is asked about each edit
// (`shouldChangeTextInRange`); a change is heard by the delegate's
// `textViewDidChangeSelection` and `textViewDidChange`, and then posts
// "UITextViewTextDidChangeNotification" (object: the text view). A return
// types a line feed like any other text. A selection the user makes is
// heard by `textViewDidChangeSelection`; one set in code is not.
//
// An editable text view takes the keyboard while it is the first responder
// (a tap, or `becomeFirstResponder`): becoming first asks
// `textViewShouldBeginEditing` and then tells `textViewDidBeginEditing`;
// resigning asks `textViewShouldEndEditing` and `textViewDidEndEditing`
// follows when editing ends for any reason. A text view that is only
// selectable becomes first without the keyboard or editing; one that is
// neither does not become first. Its input accessory view rides on top of
// the keyboard (keyboard.h). Scrolling is not modelled.
//
// A dump shows "first-responder" with "caret=N" or "selected={N, M}" while
// it is first, and "not editable" when so.
//
// Threads: main thread only. Ownership: the delegate is held weakly (a gone
// delegate is not asked: every answer is yes). Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/key_input.h"
#include "platform/ui/view.h"

namespace platform {

inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

class TextView;

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView& view) { return true; }
  virtual void textViewDidBeginEditing(TextView& view) {}
  virtual bool textViewShouldEndEditing(TextView& view) { return true; }
  virtual void textViewDidEndEditing(TextView& view) {}
  virtual bool shouldChangeTextInRange(TextView& view, Range range, const std::string& replacement) { return true; }
  virtual void textViewDidChange(TextView& view) {}
  virtual void textViewDidChangeSelection(TextView& view) {}
};

class TextView : public View, public EditableText {
 public:
  TextView();
  explicit TextView(const Rect& frame);

  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  std::shared_ptr<View> inputAccessoryView() const override { return accessory_; }
  void setInputAccessoryView(std::shared_ptr<View> view) { accessory_ = std::move(view); }
  bool isEditing() const { return editing_; }

  bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool requiresKeyboard() const override { return editable_; }
  bool canPerformAction(const std::string& action, const void* sender) const override;

  void touchesBegan(const TouchList& touches, const Event* event) override {}
  void touchesEnded(const TouchList& touches, const Event* event) override;
  std::string displayedText() const override { return text(); }
  void dumpFacts(std::vector<std::string>& facts) const override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  bool takesTyping() const override { return editing_; }
  bool shouldChangeText(Range range, const std::string& replacement) override;
  void textDidChange() override;
  void selectionDidChange() override;
  void editingDisplayChanged() override { setNeedsDisplay(); }

 private:
  std::weak_ptr<TextViewDelegate> delegate_;
  bool editable_ = true;
  bool selectable_ = true;
  std::shared_ptr<View> accessory_;
  bool editing_ = false;
};

}  // namespace platform
