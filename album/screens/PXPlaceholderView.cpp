/*
 * Builds the placeholder panel. The three-argument constructor makes a custom button, centres it
 * in the view and styles it, and wires its touch-up action to doPressButton. It then lays the
 * button out, measures its image and title, and shifts both with edge insets so they stack around
 * the button's mid-line. The other two constructors leave the view bare with no button.
 * doPressButton forwards to the stored block only when one is set.
 */
#include "album/screens/PXPlaceholderView.h"

#include "album/screens/PXAlbumKitResources.h"
#include "app/Utilities/UIHelper.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"

using namespace platform;

PXPlaceholderView::PXPlaceholderView(const Rect& frame) : View(frame) {}

// The block argument is accepted but never stored, so doPressButton on this view calls nothing.
PXPlaceholderView::PXPlaceholderView(const Rect& frame, PressBlock) : View(frame) {}

PXPlaceholderView::PXPlaceholderView(const Rect& frame, const std::string& text, PressBlock pressBlock)
    : View(frame), pressBlock_(std::move(pressBlock)) {
  // Called before the PXImage lookups below, which read the album-screen images.
  registerAlbumScreensResources();
  setBackgroundColor(Color::whiteColor());
  button_ = std::make_shared<Button>(ButtonType::Custom);
  button_->setBounds(Rect::make(0, 0, kPXPlaceholderButtonWidth, kPXPlaceholderButtonHeight));
  const Rect b = bounds();
  // Bounds, not frame, give the centre in this view's own coordinates. For a frame of (0, 64, 320,
  // 504) the centre is (160, 252), so the 190 by 245 button lands at (65, 129.5).
  button_->setCenter(Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  button_->setImage(PXImage("icon_album_empty"), kControlStateNormal);
  button_->setBackgroundImage(PXImage("icon_dashline"), kControlStateNormal);
  button_->setTitleColor(Color::grayColor(), kControlStateNormal);
  button_->titleLabel().setFont(Font::systemFontOfSize(14));
  button_->titleLabel().setAdjustsFontSizeToFitWidth(true);
  button_->setTitle(text, kControlStateNormal);
  // The action belongs to the button, which the view owns.
  button_->addTarget(ControlAction{"doPressButton:", [this] { doPressButton(); }}, kControlEventTouchUpInside);

  // Stack the image over the mid-line and the title under it.
  button_->layoutIfNeeded();
  // The layoutIfNeeded call just above gives the image view and title label their real frames, so
  // the offsets below are taken from positions the button actually uses.
  const Rect bb = button_->bounds();
  const Point mid{bb.size.width / 2, bb.size.height / 2};
  const Rect image = button_->imageView().frame();
  const Rect title = button_->titleLabel().frame();
  const Point imageCentre{image.origin.x + image.size.width / 2, image.origin.y + image.size.height / 2};
  const Point titleCentre{title.origin.x + title.size.width / 2, title.origin.y + title.size.height / 2};
  // Each delta moves a centre to its target. The image centre goes to half its height above the
  // mid-line, so its bottom edge sits on the mid-line. The title centre goes to 10 plus half its
  // height below it, so its top edge sits 10 below.
  const double imageDx = mid.x - imageCentre.x, imageDy = (mid.y - image.size.height / 2) - imageCentre.y;
  const double titleDx = mid.x - titleCentre.x, titleDy = (mid.y + 10 + title.size.height / 2) - titleCentre.y;
  // Insets of {dy, dx, -dy, -dx} shift the content by (dx, dy) without changing its size.
  button_->setImageEdgeInsets(EdgeInsets{imageDy, imageDx, -imageDy, -imageDx});
  button_->setTitleEdgeInsets(EdgeInsets{titleDy, titleDx, -titleDy, -titleDx});
  addSubview(button_);
}

void PXPlaceholderView::doPressButton() {
  // An empty std::function, such as one built from nullptr, is skipped here rather than called.
  if (pressBlock_) pressBlock_();
}
