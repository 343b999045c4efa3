// PXPlaceholderView: the white empty-list panel of the album list, the album
// grid and the album picker, with one dashed tappable frame.
//
//   - Made with a text and a press block: a custom button of 190 by 245
//     points centred in the view, image "icon_album_empty" over the
//     background "icon_dashline", the text in gray in the system font of 14
//     (shrinking to fit the width); the image's bottom edge sits on the
//     button's horizontal mid-line and the title's top edge 10 points below
//     it. A tap on the button calls the block (nothing without one).
//   - Made with a frame alone (or with a block but no text): a bare view.
//
// Threads: main thread only. Ownership: the view holds its button and its
// block. Failure: none.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/view.h"

inline constexpr double kPXPlaceholderButtonWidth = 190;
inline constexpr double kPXPlaceholderButtonHeight = 245;

class PXPlaceholderView : public platform::View {
 public:
  using PressBlock = std::function<void()>;

  explicit PXPlaceholderView(const platform::Rect& frame = {});
  // A bare view as well: it keeps no block and shows nothing.
  PXPlaceholderView(const platform::Rect& frame, PressBlock pressBlock);
  PXPlaceholderView(const platform::Rect& frame, const std::string& text, PressBlock pressBlock);

  // The dashed button, or nullptr for a bare view.
  platform::Button* button() const { return button_.get(); }
  void doPressButton();

 private:
  std::shared_ptr<platform::Button> button_;
  PressBlock pressBlock_;
};
