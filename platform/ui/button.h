// Button: a control that shows a title and an image, over a background
// image, and sends its actions when tapped.
//
// Per-state values: a title, an attributed title, a title colour, an image
// and a background image can be set for each state (normal, highlighted, disabled, selected, or a
// combination); the current one is the value for `state()`, else for the
// state without highlighted (a selected button pressed shows its selected
// title), else for normal. The current title is the attributed title's text
// when there is one, else the title. Default title colours: white for a
// custom button, #007AFF for a system button, in the normal state.
//
// `titleLabel` is a Label subview (system font of 15 points, one line, tail
// truncation) that shows the current title in the current colour; it is
// placed by each layout pass and whenever the state or a title changes.
//
// Geometry: `backgroundRectForBounds` is the bounds; `contentRectForBounds`
// the bounds less `contentEdgeInsets`. In the content rectangle, the image
// and then the title are placed as one group by the content alignments:
// the image in the content rectangle less `imageEdgeInsets`, the title in
// the content rectangle less `titleEdgeInsets`, each at its place in the
// group (the image first, the title after it), centred vertically (or at
// the top, the bottom, or the full height). The title is as wide as its
// text (rounded up), no wider than its rectangle less the image; as high as
// one line of its font. The image takes its point size (zero without one).
// All four are overridable. `sizeThatFits` is the image and title side by
// side plus the content insets.
//
// Images: `imageView` (an ImageView subview, image_view.h, made on first
// use) shows the current image at `imageRectForContentRect`; a background
// image view, beneath it and the title, shows the current background image
// at `backgroundRectForBounds`; both follow every state change.
// `adjustsImageWhenHighlighted` and `adjustsImageWhenDisabled` (on by
// default) are kept for callers; nothing is drawn darker. Network loads per
// state: `setImageWithURL` (web_image.h).
//
// `displayedText` answers the current title.
//
// Hit outsets: a button may keep margins (all four or none) by which the
// area that answers touches reaches beyond its bounds; `pointInside` then
// answers by the bounds grown by them, else by the bounds.
//
// Threads: main thread only. Failure: none.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/attributed_string.h"
#include "platform/image/image.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace platform {

enum class ButtonType { Custom = 0, System = 1 };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
  static std::shared_ptr<Button> buttonWithType(ButtonType type);

  ButtonType buttonType() const { return type_; }

  void setTitle(std::optional<std::string> title, ControlState state);
  std::optional<std::string> titleForState(ControlState state) const;
  void setAttributedTitle(std::optional<AttributedString> title, ControlState state);
  std::optional<AttributedString> attributedTitleForState(ControlState state) const;
  void setTitleColor(std::optional<Color> color, ControlState state);
  std::optional<Color> titleColorForState(ControlState state) const;

  void setImage(ImagePtr image, ControlState state);
  ImagePtr imageForState(ControlState state) const;
  void setBackgroundImage(ImagePtr image, ControlState state);
  ImagePtr backgroundImageForState(ControlState state) const;
  ImagePtr currentImage() const { return imageForState(state()); }
  ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }
  ImageView& imageView();
  // Loads the image of `state` from the network (web_image.h); one load per
  // state, cancelled by the next for the state or `cancelCurrentImageLoad`.
  void setImageWithURL(const std::string& url, ControlState state, ImagePtr placeholder = nullptr,
                       WebImageCompletion completion = {});
  void cancelCurrentImageLoad();
  bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsWhenHighlighted_ = adjusts; }
  bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool adjusts) { adjustsWhenDisabled_ = adjusts; }

  std::optional<std::string> currentTitle() const;
  std::optional<AttributedString> currentAttributedTitle() const;
  Color currentTitleColor() const;
  Label& titleLabel() const { return *titleLabel_; }

  const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);
  const EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& insets);
  const EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& insets);

  virtual Rect backgroundRectForBounds(const Rect& bounds) const { return bounds; }
  virtual Rect contentRectForBounds(const Rect& bounds) const { return bounds.inset(contentInsets_); }
  virtual Rect titleRectForContentRect(const Rect& contentRect) const;
  virtual Rect imageRectForContentRect(const Rect& contentRect) const;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  std::string displayedText() const override;

  const std::optional<EdgeInsets>& hitOutsets() const { return hitOutsets_; }
  void setHitOutsets(std::optional<EdgeInsets> outsets) { hitOutsets_ = outsets; }
  bool pointInside(Point point, const Event* event) const override;

 protected:
  void stateDidChange() override;
  // The size the image takes: the current image's point size, else zero.
  virtual Size imageSize() const;

 private:
  template <typename T>
  static std::optional<T> forState(const std::map<ControlState, T>& values, ControlState state);
  // The title's natural size (rounded up), the label's text and colour updated.
  Size titleSize() const;
  void updateTitle();
  void updateImages();
  // The group's x in `rect` for a group of `width` by the horizontal alignment.
  double groupX(const Rect& rect, double width) const;
  double placeY(const Rect& rect, double height) const;

  ButtonType type_;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, AttributedString> attributedTitles_;
  std::map<ControlState, Color> titleColors_;
  std::shared_ptr<Label> titleLabel_;
  std::map<ControlState, ImagePtr> images_;
  std::map<ControlState, ImagePtr> backgroundImages_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<ImageView> backgroundImageView_;
  std::map<ControlState, std::shared_ptr<ImageLoad>> loads_;
  bool adjustsWhenHighlighted_ = true;
  bool adjustsWhenDisabled_ = true;
  EdgeInsets contentInsets_;
  EdgeInsets titleInsets_;
  EdgeInsets imageInsets_;
  std::optional<EdgeInsets> hitOutsets_;
};

}  // namespace platform
