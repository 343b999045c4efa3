// SearchBar: the platform's search bar as a model: an inner TextField among
// its subviews that takes the typing, an optional prompt above it, and a
// cancel button beside it while `showsCancelButton`.
//
// Screens reach the field by walking the bar's subviews (it is a direct
// subview, a TextField) or by `searchField()`; `text` and `placeholder` are
// the field's. The delegate hears the field's editing as the bar's:
//   - a tap on the field asks `searchBarShouldBeginEditing` (no: nothing
//     happens), then `searchBarTextDidBeginEditing`;
//   - each key asks `searchBarShouldChangeTextInRange` with the UTF-16 range
//     and the replacement (no: nothing changes), then, once changed,
//     `searchBarTextDidChange` with the new text;
//   - the return key (the keyboard's search button) sends
//     `searchBarSearchButtonClicked`; the field keeps the focus;
//   - the field giving up the focus sends `searchBarTextDidEndEditing`;
//   - a tap on the cancel button sends `searchBarCancelButtonClicked`.
// Setting the text in code asks and sends nothing (key_input.h). A search
// display controller of the bar (search_display_controller.h) hears the
// same steps after the delegate.
//
// Geometry (nothing is measured): the bar is kSearchBarHeight high, plus
// kSearchBarPromptHeight with a prompt (`sizeThatFits`); the field fills the
// bar's lower kSearchBarHeight less kSearchBarMargin on each side and the
// cancel button's kSearchBarCancelWidth when shown. Bar style and tint
// colour are kept for the screens that set them.
//
// The cancel button's title is kSearchBarCancelTitle until a screen sets
// another (`cancelButton()` is a Button). The bar's background image, the
// field's background image (normal state) and the icons' images by icon and
// control state (`setImageForSearchBarIcon`; none set: the platform's own)
// are kept for the screens that set them; a dump names them
// ("background=<name>", "field-background=<name>", "search-icon=<name>",
// "clear-icon=<name>" ..., a state other than normal after the icon's name:
// "clear-icon@1=<name>").
//
// Threads: main thread only. Ownership: the bar owns its field, prompt label
// and cancel button; the delegate is held weakly. Failure: none.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "platform/image/color.h"
#include "platform/image/image.h"
#include "platform/text/utf16.h"
#include "platform/ui/bars.h"
#include "platform/ui/view.h"

namespace platform {

class Button;
class Label;
class SearchBar;
class SearchDisplayController;
class TextField;

inline constexpr double kSearchBarHeight = 44;
inline constexpr double kSearchBarPromptHeight = 30;
inline constexpr double kSearchBarMargin = 8;
inline constexpr double kSearchBarCancelWidth = 60;
inline constexpr const char* kSearchBarCancelTitle = "Cancel";

enum class SearchBarIcon { Search = 0, Clear = 1, Bookmark = 2, ResultsList = 3 };

class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(SearchBar& bar) { return true; }
  virtual void searchBarTextDidBeginEditing(SearchBar& bar) {}
  virtual void searchBarTextDidEndEditing(SearchBar& bar) {}
  virtual void searchBarTextDidChange(SearchBar& bar, const std::string& text) {}
  virtual bool searchBarShouldChangeTextInRange(SearchBar& bar, Range range, const std::string& text) { return true; }
  virtual void searchBarSearchButtonClicked(SearchBar& bar) {}
  virtual void searchBarCancelButtonClicked(SearchBar& bar) {}
};

class SearchBar : public View {
 public:
  SearchBar();
  explicit SearchBar(const Rect& frame);
  ~SearchBar() override;

  std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::string& text() const;
  void setText(std::string text);
  const std::string& placeholder() const;
  void setPlaceholder(std::string placeholder);
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string prompt);
  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool shows, bool animated = false);
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style) { barStyle_ = style; }
  const std::optional<Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> color) { tint_ = std::move(color); }

  const ImagePtr& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(ImagePtr image) { backgroundImage_ = std::move(image); }
  const ImagePtr& searchFieldBackgroundImage() const { return fieldBackgroundImage_; }
  void setSearchFieldBackgroundImage(ImagePtr image) { fieldBackgroundImage_ = std::move(image); }
  // The image of `icon` in `state`; nullptr removes it (the platform's own
  // icon shows again).
  void setImageForSearchBarIcon(ImagePtr image, SearchBarIcon icon, ControlState state);
  ImagePtr imageForSearchBarIcon(SearchBarIcon icon, ControlState state) const;

  TextField& searchField() const { return *field_; }
  Button& cancelButton() const { return *cancel_; }

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  friend class SearchDisplayController;
  class FieldDelegate;

  void textChanged();
  void cancelTapped();

  std::weak_ptr<SearchBarDelegate> delegate_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  std::shared_ptr<Label> promptLabel_;
  std::string prompt_;
  bool showsCancel_ = false;
  BarStyle barStyle_ = BarStyle::Default;
  std::optional<Color> tint_;
  std::weak_ptr<SearchDisplayController> display_;
  ImagePtr backgroundImage_;
  ImagePtr fieldBackgroundImage_;
  std::map<std::pair<SearchBarIcon, ControlState>, ImagePtr> iconImages_;
};

}  // namespace platform
