/*
 * Builds one row of the album list. The reuse identifier picks the cover card or the compact view
 * once, at construction. The swipeable base cell's right utility area is then filled with a share
 * button and a more button. initialize sets the colours and the content view, then
 * setupRightButtons reserves the swipe strip and lays a tagged container over it. layoutSubviews
 * places that container just past the cell's right edge and splits it between the two buttons by
 * tag. A tap walks up the view tree to the owning cell and forwards to the weakly held tap
 * delegate.
 */
#include "album/screens/PXAlbumListCell.h"

#include "album/screens/PXAlbumKitResources.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/UIHelper.h"

using namespace platform;

std::shared_ptr<PXAlbumListCell> PXAlbumListCell::cellWithReuseId(const std::string& reuseIdentifier) {
  return std::make_shared<PXAlbumListCell>(TableViewCellStyle::Default, reuseIdentifier);
}

PXAlbumListCell::PXAlbumListCell(TableViewCellStyle style, std::string reuseIdentifier)
    : SwipeableTableViewCell(style, std::move(reuseIdentifier)) {
  initialize();
}

// The style depends only on an exact match with the cover identifier, so any other identifier,
// including an empty one, gives the compact row.
bool PXAlbumListCell::isCoverStyle() const { return reuseIdentifier() == kPXAlbumCoverCellIdentifier; }

void PXAlbumListCell::initialize() {
  registerAlbumScreensResources();
  setBackgroundColor(qm_backgroundGrayColor());
  contentView().setBackgroundColor(qm_backgroundGrayColor());
  setSelectionStyle(TableViewCellSelectionStyle::None);
  // albumView_ is set only here; setAlbum and layoutSubviews dereference it unchecked, so it must
  // exist before either runs.
  if (isCoverStyle())
    albumView_ = PXAlbumCoverView::albumCoverView();
  else
    albumView_ = PXAlbumListView::albumListView();
  contentView().addSubview(albumView_);
  setupRightButtons();
}

std::shared_ptr<Button> PXAlbumListCell::buttonWithImage(const std::string& image, std::int64_t tag) {
  auto button = std::make_shared<Button>();
  button->setImage(PXImage(image), kControlStateNormal);
  button->setTag(tag);
  // The cell is found from the button at tap time: the button is made
  // before the cell is shared, and never outlives its place in the cell.
  const bool share = tag == kPXAlbumCellShareTag;
  button->addTarget(ControlAction{share ? "doTapShareButton:" : "doTapMoreButton:",
                                  [raw = button.get(), share] {
                                    PXAlbumListCell* cell = nullptr;
                                    // The closure finds the cell through the button's ancestors
                                    // rather than holding a cell pointer; a button that is not
                                    // inside a PXAlbumListCell makes the tap do nothing.
                                    for (View* v = raw->superview(); v && !cell; v = v->superview())
                                      cell = dynamic_cast<PXAlbumListCell*>(v);
                                    if (!cell) return;
                                    // Holds a strong reference to the cell for as long as the
                                    // delegate call runs.
                                    auto keep = cell->shared_from_this();
                                    if (share) cell->doTapShareButton(*raw);
                                    else cell->doTapMoreButton(*raw);
                                  }},
                    kControlEventTouchUpInside);
  return button;
}

void PXAlbumListCell::setupRightButtons() {
  // One clear button reserves the strip the swipe reveals; the real buttons
  // lie over it in their own container.
  auto strip = std::make_shared<Button>();
  strip->setBackgroundColor(Color::clearColor());
  strip->setTitle("", kControlStateNormal);
  setRightUtilityButtons({strip}, rightUtilityButtonsWidth());

  rightButtonsView_ = std::make_shared<View>();
  rightButtonsView_->setBackgroundColor(qm_backgroundGrayColor());
  rightButtonsView_->addSubview(buttonWithImage("icon_album_share", kPXAlbumCellShareTag));
  rightButtonsView_->addSubview(buttonWithImage("icon_album_more", kPXAlbumCellMoreTag));
  cellScrollView().addSubview(rightButtonsView_);
  setNeedsLayout();
}

Button* PXAlbumListCell::shareButton() const {
  return dynamic_cast<Button*>(rightButtonsView_->viewWithTag(kPXAlbumCellShareTag));
}

Button* PXAlbumListCell::moreButton() const {
  return dynamic_cast<Button*>(rightButtonsView_->viewWithTag(kPXAlbumCellMoreTag));
}

void PXAlbumListCell::setAlbum(std::shared_ptr<QMAlbum> album) {
  album_ = std::move(album);
  albumView_->setAlbum(album_);
}

void PXAlbumListCell::layoutSubviews() {
  SwipeableTableViewCell::layoutSubviews();
  const Rect b = bounds();
  // x = b.width() puts the container just outside the visible cell, inside the scroll view, so it
  // comes into view as the swipe slides the content left.
  rightButtonsView_->setFrame(Rect::make(b.width(), 0, rightUtilityButtonsWidth(), b.height()));
  albumView_->setFrame(contentView().bounds());
  const Rect box = rightButtonsView_->bounds();
  for (std::int64_t tag : {kPXAlbumCellShareTag, kPXAlbumCellMoreTag}) {
    View* button = rightButtonsView_->viewWithTag(tag);
    if (!button) continue;
    // i is 0 for share and 1 for more, which selects the first or the second slot.
    const double i = static_cast<double>(tag - kPXAlbumCellShareTag);
    if (isCoverStyle()) {
      // Cover style stacks the buttons with 30-point margins at top and bottom; a 500-high box
      // gives h = 220, so share spans y 30 to 250 and more spans 250 to 470.
      const double h = (box.height() - 60) / 2;
      button->setFrame(Rect::make(0, 30 + h * i, box.width(), h));
    } else {
      // List style splits the box side by side with 5-point margins; a width of 100 gives w = 45,
      // so share sits at x 5 and more at x 50.
      const double w = (box.width() - 10) / 2;
      button->setFrame(Rect::make(5 + w * i, 0, w, box.height()));
    }
  }
}

void PXAlbumListCell::setSelected(bool selected, bool animated) {
  SwipeableTableViewCell::setSelected(selected, animated);
  // Only deselection closes the revealed buttons; selecting the cell leaves them as they are.
  if (!selected) hideUtilityButtonsAnimated(true);
}

void PXAlbumListCell::doTapShareButton(Button& sender) {
  // If the delegate has already been destroyed, the tap does nothing.
  if (auto delegate = tapDelegate()) delegate->onClickedShareButton(*this, sender);
}

void PXAlbumListCell::doTapMoreButton(Button& sender) {
  if (auto delegate = tapDelegate()) delegate->onClickedMoreButton(*this, sender);
}
