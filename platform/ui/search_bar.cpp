/*
 * Builds a search bar from an inner text field, an optional prompt label and a cancel button, and
 * passes the field's editing steps first to the bar's delegate and then to any search display
 * controller linked to the bar. A private FieldDelegate is the field's delegate and the target of
 * the field's change events and the cancel button's taps, and it calls back into the bar. The
 * prompt, the cancel button's visibility and the custom images are bar state that layoutSubviews,
 * sizeThatFits and dumpFacts read.
 */
#include "platform/ui/search_bar.h"

#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/search_display_controller.h"
#include "platform/ui/text_field.h"

namespace platform {

// The field's delegate: its questions and steps become the bar's.
class SearchBar::FieldDelegate : public TextFieldDelegate {
 public:
  // Holds the bar by plain reference, so it is valid only while the bar lives; the bar's
  // destructor detaches it from the field.
  explicit FieldDelegate(SearchBar& bar) : bar_(bar) {}

  bool textFieldShouldBeginEditing(TextField&) override {
    auto d = bar_.delegate();
    // With no delegate the answer is yes; otherwise the delegate decides.
    return !d || d->searchBarShouldBeginEditing(bar_);
  }
  void textFieldDidBeginEditing(TextField&) override {
    if (auto d = bar_.delegate()) d->searchBarTextDidBeginEditing(bar_);
    // The display controller responds by activating the search with setActive(true, true).
    if (auto display = bar_.display_.lock()) display->searchBarDidBeginEditing();
  }
  void textFieldDidEndEditing(TextField&) override {
    if (auto d = bar_.delegate()) d->searchBarTextDidEndEditing(bar_);
  }
  bool shouldChangeCharactersInRange(TextField&, Range range, const std::string& replacement) override {
    auto d = bar_.delegate();
    return !d || d->searchBarShouldChangeTextInRange(bar_, range, replacement);
  }
  // The return key reports the keyboard's search button and always answers true, whatever the
  // delegate does.
  bool textFieldShouldReturn(TextField&) override {
    if (auto d = bar_.delegate()) d->searchBarSearchButtonClicked(bar_);
    return true;
  }
  // These are the targets of the editing-changed and touch-up actions that the constructor
  // registers.
  void textChanged() { bar_.textChanged(); }
  void cancelTapped() { bar_.cancelTapped(); }

 private:
  SearchBar& bar_;
};

// The default frame is 320 wide and kSearchBarHeight (44) high.
SearchBar::SearchBar() : SearchBar(Rect::make(0, 0, 320, kSearchBarHeight)) {}

SearchBar::SearchBar(const Rect& frame) : View(frame) {
  // The field delegate is created first because the field and the cancel button both bind their
  // actions to it.
  fieldDelegate_ = std::make_shared<FieldDelegate>(*this);
  field_ = std::make_shared<TextField>();
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setReturnKeyType(ReturnKeyType::Search);
  field_->setDelegate(fieldDelegate_);
  // The action holds only a weak pointer to the field delegate, so the field does not keep it
  // alive through this action.
  field_->addTarget(ControlAction{"searchFieldDidChange:", bindWeak(std::weak_ptr<FieldDelegate>(fieldDelegate_),
                                                                     &FieldDelegate::textChanged)},
                    kControlEventEditingChanged);
  addSubview(field_);
  cancel_ = std::make_shared<Button>();
  cancel_->setTitle(std::string(kSearchBarCancelTitle), kControlStateNormal);
  cancel_->addTarget(ControlAction{"cancelButtonTapped:", bindWeak(std::weak_ptr<FieldDelegate>(fieldDelegate_),
                                                                    &FieldDelegate::cancelTapped)},
                     kControlEventTouchUpInside);
  // The button is hidden until setShowsCancelButton(true), but layout still gives it a frame.
  cancel_->setHidden(true);
  addSubview(cancel_);
  setNeedsLayout();
}

// Clears the field's delegate so the field no longer calls a FieldDelegate whose bar reference
// points to a destroyed bar.
SearchBar::~SearchBar() { field_->setDelegate({}); }

const std::string& SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string text) { field_->setText(std::move(text)); }
const std::string& SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }

// An empty prompt removes and drops the label; a non-empty one creates the label once and reuses
// it. Either way layout must rerun, because the field's top moves by kSearchBarPromptHeight.
void SearchBar::setPrompt(std::string prompt) {
  assertOnMain();
  prompt_ = std::move(prompt);
  if (prompt_.empty()) {
    if (promptLabel_) promptLabel_->removeFromSuperview();
    promptLabel_.reset();
  } else {
    if (!promptLabel_) {
      promptLabel_ = std::make_shared<Label>();
      addSubview(promptLabel_);
    }
    promptLabel_->setText(prompt_);
  }
  setNeedsLayout();
}

// The animated flag is ignored, and the change takes effect at once.
void SearchBar::setShowsCancelButton(bool shows, bool) {
  assertOnMain();
  showsCancel_ = shows;
  cancel_->setHidden(!shows);
  setNeedsLayout();
}

// For example, at width 320 with a prompt and the cancel button shown, top is 30, the field is at
// (8, 38) with width 244 and height 28, and the cancel button is at (260, 30, 60, 44).
void SearchBar::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  const double top = prompt_.empty() ? 0 : kSearchBarPromptHeight;
  if (promptLabel_) promptLabel_->setFrame(Rect::make(0, 0, b.size.width, kSearchBarPromptHeight));
  const double cancelWidth = showsCancel_ ? kSearchBarCancelWidth : 0;
  // The width is clamped at 0, so a bar narrower than the margins and the cancel button never
  // produces a negative field width.
  field_->setFrame(Rect::make(kSearchBarMargin, top + kSearchBarMargin,
                              std::max(0.0, b.size.width - 2 * kSearchBarMargin - cancelWidth),
                              kSearchBarHeight - 2 * kSearchBarMargin));
  cancel_->setFrame(Rect::make(b.size.width - kSearchBarCancelWidth, top, kSearchBarCancelWidth, kSearchBarHeight));
}

Size SearchBar::sizeThatFits(Size size) const {
  // The width passes through unchanged, and the height is 44, or 74 with a prompt.
  return Size{size.width, kSearchBarHeight + (prompt_.empty() ? 0 : kSearchBarPromptHeight)};
}

void SearchBar::textChanged() {
  // The strong self-reference keeps the bar alive if a callback drops it; shared_from_this needs
  // the bar to be owned by a shared_ptr.
  auto keep = shared_from_this();
  if (auto d = delegate()) d->searchBarTextDidChange(*this, text());
  if (auto display = display_.lock()) display->searchTextDidChange();
}

void SearchBar::cancelTapped() {
  auto keep = shared_from_this();
  if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
  // Deactivating the controller also clears the text, hides the cancel button and resigns the
  // field.
  if (auto display = display_.lock()) display->setActive(false, true);
}

}  // namespace platform

namespace platform {

void SearchBar::setImageForSearchBarIcon(ImagePtr image, SearchBarIcon icon, ControlState state) {
  assertOnMain();
  // A null image erases the entry, so imageForSearchBarIcon returns nullptr again for that icon
  // and state.
  if (image)
    iconImages_[{icon, state}] = std::move(image);
  else
    iconImages_.erase({icon, state});
  setNeedsDisplay();
}

ImagePtr SearchBar::imageForSearchBarIcon(SearchBarIcon icon, ControlState state) const {
  auto it = iconImages_.find({icon, state});
  return it == iconImages_.end() ? nullptr : it->second;
}

void SearchBar::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  if (backgroundImage_) facts.push_back("background=" + imageDumpText(*backgroundImage_));
  if (fieldBackgroundImage_) facts.push_back("field-background=" + imageDumpText(*fieldBackgroundImage_));
  // The names are indexed by the enum's value, so their order must match SearchBarIcon (0 to 3).
  static const char* const kIconNames[] = {"search", "clear", "bookmark", "results-list"};
  // The map is ordered by icon and then by state, so the facts come out in that order. For
  // example, Clear in state 1 gives "clear-icon@1=<name>".
  for (const auto& [key, image] : iconImages_) {
    std::string fact = std::string(kIconNames[static_cast<int>(key.first)]) + "-icon";
    if (key.second != kControlStateNormal) fact += "@" + std::to_string(key.second);
    facts.push_back(fact + "=" + imageDumpText(*image));
  }
}

}  // namespace platform
