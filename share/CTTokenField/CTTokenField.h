// CTTokenField: a view for entering a list of short texts as tokens. Rounded
// bubbles (`CTTokenView`) flow in rows of one height after a leading label
// and before a text field (`CTTokenTextField`) in which the next one is
// typed. The field keeps only views: the texts live in its data source,
// which it asks for every token view and tells of every addition, removal
// and move.
//
// Rows (field coordinates): row 1 starts 10 points after the label's right
// edge (the label sits at x = 5, centred in row 1), rows 2 and below at
// x = 10; each is the field's width less its x wide and `rowHeight` high.
// Tokens flow in order: width = min(text width + 30, row width − 5), 5-point
// gaps, a token that does not fit the rest of its row opens the next one.
// The text field takes the rest of the last row after its last token + 5
// (less the add button and 5) when that is 50 points or more, else the next
// row; `rowNumber` follows its bottom edge. The field then resizes to
// `rowNumber` × `rowHeight` (0.2 s ease-out when animated), telling its
// delegate the frame-change information before (the frame under
// "CTTokenFieldFrame", and when animated the options and duration) and
// after (the frame alone); a resize to the height it has tells nothing.
//
// Editing: Return adds the trimmed text as a token when the data source
// agrees (and leaves search mode; the placeholder goes for good), or, on
// blank text, ends editing. Backspace in the empty text field selects the
// last token; on a selected token backspace removes it, a tab moves to the
// next token or the text field, any other text replaces the token and starts
// the text field's text. A tap selects the token under it (or focuses the
// text field elsewhere); a long press lifts the token under it and a pan
// drags it to a new index. Search mode (`becomeSearchModeWithText`) shrinks
// the field to its last row; "isSearchMode" is announced to `View::observe`.
//
// Threads: main thread only. Reload and adding a token hold a re-entrant
// lock of the field while they change the token views and talk to the data
// source. Ownership: the field owns its token views, label, text field and
// add button; the data source and the delegate are held weakly; a token view
// refers to its field weakly. Failure: indexes out of range answer nothing
// (no token view, `kNotFound`) and change nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/text/utf16.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/font.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/key_input.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

inline constexpr const char* CTTokenFieldChangeFrameKey = "CTTokenFieldFrame";
inline constexpr const char* CTTokenFieldChangeFrameAnimationOptionKey = "CTTokenFieldChangeFrameAnimationOptionKey";
inline constexpr const char* CTTokenFieldChangeFrameAnimationDurationKey =
    "CTTokenFieldChangeFrameAnimationDurationKey";
inline constexpr const char* kCTTokenFieldPlaceholder = "请输入邮箱、手机号";
inline constexpr double kCTTokenFieldDefaultRowHeight = 40;
inline constexpr double kCTTokenFieldAnimationDuration = 0.2;
inline constexpr double kCTTokenViewHeight = 28;
// The least width the text field takes after the last token of a row.
inline constexpr double kCTTokenFieldMinimumTextWidth = 50;

class CTTokenField;

// A token: a rounded bubble with its text, selectable and draggable. While
// selected it is the first responder and takes the keyboard's keys.
class CTTokenView : public platform::View, public platform::KeyInput {
 public:
  explicit CTTokenView(const platform::Rect& frame = {});

  platform::Label& textLabel() const { return *textLabel_; }
  // Sets the label's text; the token sizes itself to fit and lays out again.
  void setText(std::string text);
  const std::string& text() const { return textLabel_->text(); }

  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  bool isFloating() const { return floating_; }
  void setFloating(bool floating);
  std::shared_ptr<CTTokenField> tokenField() const { return tokenField_.lock(); }
  void setTokenField(std::weak_ptr<CTTokenField> field) { tokenField_ = std::move(field); }

  // width = min(text width + 30, the field's maxTokenViewWidth); height 28.
  platform::Size sizeThatFits(platform::Size size) const override;
  void layoutSubviews() override;
  void drawRect(const platform::Rect& rect) override;
  std::string displayedText() const override { return text(); }
  void dumpFacts(std::vector<std::string>& facts) const override;

  bool canBecomeFirstResponder() const override { return true; }
  bool requiresKeyboard() const override { return true; }
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  bool hasText() const override { return false; }

 private:
  class ZoomDownDelegate;
  // The text's width in the label's font, kept while both stay the same.
  double textWidth() const;

  std::shared_ptr<platform::Label> textLabel_;
  mutable bool measured_ = false;
  mutable std::string measuredText_;
  mutable platform::Font measuredFont_ = platform::Font::systemFontOfSize(14);
  mutable double measuredWidth_ = 0;
  std::weak_ptr<CTTokenField> tokenField_;
  bool highlighted_ = false;
  bool floating_ = false;
};

// The trailing text field: backspace in its empty text selects the last token.
class CTTokenTextField : public platform::TextField {
 public:
  using platform::TextField::TextField;
  void setTokenField(std::weak_ptr<CTTokenField> field) { tokenField_ = std::move(field); }
  void deleteBackward() override;

 private:
  std::weak_ptr<CTTokenField> tokenField_;
};

class CTTokenFieldDataSource {
 public:
  virtual ~CTTokenFieldDataSource() = default;
  virtual std::size_t numberOfTokensInTokenField(CTTokenField& field) = 0;
  virtual std::shared_ptr<CTTokenView> tokenViewAtIndex(CTTokenField& field, std::size_t index) = 0;
  virtual bool shouldAddTokenViewWithText(CTTokenField& field, const std::string& text) = 0;
  virtual void willAddTokenViewWithText(CTTokenField& field, const std::string& text, std::size_t index) = 0;
  virtual void willRemoveTokenViewAtIndex(CTTokenField& field, std::size_t index) = 0;
  virtual void willMoveTokenViewFromIndex(CTTokenField& field, std::size_t from, std::size_t to) = 0;
  virtual void didAddTokenViewWithText(CTTokenField& field, const std::string& text, std::size_t index) {}
  virtual void didRemoveTokenViewAtIndex(CTTokenField& field, std::size_t index) {}
  virtual void didMoveTokenViewFromIndex(CTTokenField& field, std::size_t from, std::size_t to) {}
};

// Every operation is optional: the defaults stand for "not implemented".
class CTTokenFieldDelegate {
 public:
  virtual ~CTTokenFieldDelegate() = default;
  virtual std::optional<double> heightForRowInTokenField(CTTokenField& field) { return std::nullopt; }
  virtual std::optional<std::string> labelTextInTokenField(CTTokenField& field) { return std::nullopt; }
  virtual void willSelectTokenAtIndex(CTTokenField& field, std::size_t index) {}
  virtual void didSelectTokenAtIndex(CTTokenField& field, std::size_t index) {}
  virtual void willDeselectTokenAtIndex(CTTokenField& field, std::size_t index) {}
  virtual void didDeselectTokenAtIndex(CTTokenField& field, std::size_t index) {}
  // nullopt: not implemented (the field makes a system add button); a null
  // button: no button this time (asked again at the next use).
  virtual std::optional<std::shared_ptr<platform::Button>> addButtonInTokenField(CTTokenField& field) {
    return std::nullopt;
  }
  virtual void addButtonDidTappedInTokenField(CTTokenField& field) {}
  virtual void willChangeFrameWithInfo(CTTokenField& field, const platform::Dict& info) {}
  virtual void didChangeFrameWithInfo(CTTokenField& field, const platform::Dict& info) {}
  virtual void textFieldWillChangeWithText(CTTokenField& field, const std::string& text) {}
  virtual void textFieldDidResignFirstResponderInTokenField(CTTokenField& field) {}
  virtual std::optional<bool> shouldBecomeSearchModeWithText(CTTokenField& field, const std::string& text) {
    return std::nullopt;
  }
  virtual void didBecomeSearchModeWithText(CTTokenField& field, const std::string& text) {}
  virtual void tokenFieldWillResignSearchMode(CTTokenField& field) {}
};

class CTTokenField : public platform::View,
                     public platform::TextFieldDelegate,
                     public platform::GestureRecognizerDelegate {
 public:
  // Views are made with std::make_shared; `setUp` runs once the field is shared.
  static std::shared_ptr<CTTokenField> make(const platform::Rect& frame = {});
  explicit CTTokenField(const platform::Rect& frame);
  ~CTTokenField() override;

  std::shared_ptr<CTTokenFieldDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<CTTokenFieldDataSource> source) { dataSource_ = std::move(source); }
  std::shared_ptr<CTTokenFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CTTokenFieldDelegate> delegate) { delegate_ = std::move(delegate); }

  // The first read asks the delegate (else 40) and keeps the answer.
  double rowHeight();
  void setRowHeight(double height) { rowHeight_ = height; }
  std::size_t rowNumber() const { return rowNumber_; }
  const std::vector<std::shared_ptr<CTTokenView>>& tokenViews() const { return tokenViews_; }
  platform::View& containerView() const { return *containerView_; }
  platform::Label& label() const { return *label_; }
  CTTokenTextField& textField() const { return *textField_; }
  const std::shared_ptr<platform::Button>& addButton() const { return addButton_; }
  bool isSearchMode() const { return searchMode_; }

  std::size_t numberOfTokenViews() const { return tokenViews_.size(); }
  // The first highlighted token's index, else kNotFound.
  std::size_t selectedTokenViewIndex() const;
  std::size_t indexForSelectedTokenView() const { return selectedTokenViewIndex(); }
  std::shared_ptr<CTTokenView> selectedTokenView() const;
  std::shared_ptr<CTTokenView> floatingTokenView() const;
  // The field's width less 10, and less the label's width while fewer than two tokens.
  double maxTokenViewWidth() const;
  // The frame of row n (1-based), in the field's coordinates.
  platform::Rect rowFrame(std::size_t row);

  void reloadData();
  void addTokenViewWithText(const std::string& text);
  void removeTokenView(const CTTokenView& token);
  void insertText(const std::string& text);
  std::size_t indexForTokenView(const CTTokenView* token) const;
  std::shared_ptr<CTTokenView> tokenViewAtIndex(std::size_t index) const;
  std::shared_ptr<CTTokenView> tokenViewAtLocation(platform::Point point) const;
  void selectTokenViewAtIndex(std::size_t index);
  void deselectTokenViewAtIndex(std::size_t index);
  void moveTokenViewFromIndex(std::size_t from, std::size_t to);
  void becomeSearchModeWithText(const std::string& text);
  void resignSearchMode();

  void layoutTokenViewsAnimated(bool animated);
  void layoutTextField();
  void layoutAddButton();
  // Runs `completion` only when the height changes (and after the animation when animated).
  void resizeIfNeeded(bool animated, std::function<void()> completion = {});

  platform::Size sizeThatFits(platform::Size size) const override;
  void layoutSubviews() override;
  void drawRect(const platform::Rect& rect) override;

  // The text field's delegate.
  bool shouldChangeCharactersInRange(platform::TextField& field, platform::Range range,
                                     const std::string& replacement) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  // The pan's delegate: together with a long press only.
  bool shouldRecognizeSimultaneouslyWith(platform::GestureRecognizer& recognizer,
                                         platform::GestureRecognizer& other) override;

 private:
  void setUp();
  void handleTap(platform::GestureRecognizer& recognizer);
  void handleLongPress(platform::GestureRecognizer& recognizer);
  void handlePan(platform::GestureRecognizer& recognizer);
  // Adds the typed text as a token without asking, clears it and leaves search mode.
  void commitSearchText();
  void setSearchMode(bool on);
  void addButtonTapped();
  void layoutAll(bool animated);

  std::weak_ptr<CTTokenFieldDataSource> dataSource_;
  std::weak_ptr<CTTokenFieldDelegate> delegate_;
  double rowHeight_ = 0;
  std::size_t rowNumber_ = 1;
  std::vector<std::shared_ptr<CTTokenView>> tokenViews_;
  std::shared_ptr<platform::View> containerView_;
  std::shared_ptr<platform::Label> label_;
  std::shared_ptr<CTTokenTextField> textField_;
  std::shared_ptr<platform::Button> addButton_;
  bool searchMode_ = false;
  std::shared_ptr<platform::TapGestureRecognizer> tap_;
  std::shared_ptr<platform::LongPressGestureRecognizer> longPress_;
  std::shared_ptr<platform::PanGestureRecognizer> pan_;
  std::recursive_mutex lock_;
};
