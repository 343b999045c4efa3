/*
 * Builds the invitation cell in code and registers the builder as a nib under
 * kQMNotificationCellNibName, which createCell loads. The builder wires the labels, buttons and
 * separator images into the cell's fields. It also records the bottom line's starting x, so later
 * layout changes start from the original position. The list screen fills the text with
 * setShareAccount, attaches touch-down actions whose button tag is the row, and adjusts the
 * separators for first and last rows. updateTagIndex renumbers the buttons after rows move.
 */
#include "app/Message/QMNotificationCell.h"

#include "app/Categories/UIKitExtensions.h"
#include "platform/image/named_images.h"
#include "platform/ui/font.h"
#include "platform/ui/storyboard.h"

using namespace platform;

namespace {

std::shared_ptr<Label> makeLabel(const Rect& frame, double size, const char* colour) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(Font::systemFontOfSize(size));
  label->setTextColor(colorWithHexString(colour));
  return label;
}

std::shared_ptr<Button> makeButton(const Rect& frame, const char* title, const char* colour) {
  auto button = std::make_shared<Button>(frame);
  button->setTitle(std::string(title), kControlStateNormal);
  button->setTitleColor(colorWithHexString(colour), kControlStateNormal);
  return button;
}

// Sizes assume a 320-point-wide cell. Only the two horizontal lines stretch with the width.
std::vector<std::shared_ptr<Responder>> notificationCellNib(Responder*) {
  auto cell = std::make_shared<QMNotificationCell>();
  cell->setFrame(Rect::make(0, 0, 320, 60));
  View& content = cell->contentView();
  content.setFrame(cell->bounds());
  auto time = makeLabel(Rect::make(12, 10, 60, 20), 12, "#999999");
  auto account = makeLabel(Rect::make(82, 10, 130, 20), 14, "#333333");
  auto folder = makeLabel(Rect::make(12, 32, 200, 20), 14, "#666666");
  auto accept = makeButton(Rect::make(220, 0, 50, 60), "接受", "#009CFF");
  auto reject = makeButton(Rect::make(270, 0, 50, 60), "拒绝", "#999999");
  auto vertical = std::make_shared<ImageView>(Rect::make(270, 20, 1, 20));
  auto bottom = std::make_shared<ImageView>(Rect::make(12, 59, 308, 1));
  bottom->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  auto top = std::make_shared<ImageView>(Rect::make(0, 0, 320, 1));
  top->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{time, account, folder, accept, reject,
                                                                           vertical, bottom, top})
    content.addSubview(v);
  cell->shareTimeLabel_ = time;
  cell->shareAccountLabel_ = account;
  cell->shareFolderLabel_ = folder;
  cell->acceptButton_ = accept;
  cell->rejectButton_ = reject;
  cell->verticalLine_ = vertical;
  cell->horizonLine_ = bottom;
  cell->horizonLineTop_ = top;
  // 12 at build time. setUpSeperators always offsets from this value, so repeated calls do not
  // accumulate.
  cell->horizonLineX_ = bottom->frame().origin.x;
  return {cell};
}

}  // namespace

void QMRegisterNotificationCellNib() { Nib::registerNib(kQMNotificationCellNibName, notificationCellNib); }

QMNotificationCell::QMNotificationCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

std::shared_ptr<QMNotificationCell> QMNotificationCell::createCell() {
  auto objects = Nib::loadNibNamed(kQMNotificationCellNibName, nullptr);
  // Returns nullptr if the nib yields nothing, or if its first object is not a QMNotificationCell.
  return objects.empty() ? nullptr : std::dynamic_pointer_cast<QMNotificationCell>(objects.front());
}

void QMNotificationCell::setShareAccount(const std::string& account, const std::string& folder,
                                         const std::string& time) {
  Label* accountLabel = shareAccountLabel();
  Label* timeLabel = shareTimeLabel();
  if (accountLabel) accountLabel->setText(account);
  if (Label* folderLabel = shareFolderLabel()) folderLabel->setText(folder);
  if (timeLabel) timeLabel->setText(time);
  // The layout needs both labels. When one is missing, the texts are still set but nothing is
  // moved.
  if (!accountLabel || !timeLabel) return;
  accountLabel->sizeToFit();
  timeLabel->sizeToFit();
  Rect frame = accountLabel->frame();
  // The account label follows the fitted time label with a 10-point gap. For example, a time label
  // 40 wide at x 12 places the account at 12 + 40 + 10 = 62.
  frame.origin.x = timeLabel->frame().origin.x + timeLabel->frame().size.width + 10;
  accountLabel->setFrame(frame);
}

void QMNotificationCell::setTarget(Button* button, const char* name, Action action, std::int64_t index) {
  if (!button) return;
  button->setTag(index);
  // A reused cell gets a new action each time it is filled. The old target of the same name is
  // removed first, so a tap does not also run the previous row's action.
  button->removeTarget(name, kControlEventTouchDown);
  std::weak_ptr<View> weak = button->weak_from_this();
  button->addTarget(ControlAction{name,
                                  [weak, action = std::move(action)] {
                                    auto sender = std::static_pointer_cast<Button>(weak.lock());
                                    if (sender && action) action(*sender);
                                  }},
                    kControlEventTouchDown);
}

void QMNotificationCell::setAcceptTarget(Action action, std::int64_t index) {
  setTarget(acceptButton(), "AcceptShareAtIndex:", std::move(action), index);
}

void QMNotificationCell::setRejectTarget(Action action, std::int64_t index) {
  setTarget(rejectButton(), "RejectShareAtIndex:", std::move(action), index);
}

void QMNotificationCell::updateTagIndex(std::int64_t index) {
  if (Button* b = acceptButton()) b->setTag(index);
  if (Button* b = rejectButton()) b->setTag(index);
}

// The last row's bottom line starts 12 points further left, at 0, reaching the cell's edge. Other
// rows keep the inset of 12. Only the first row shows the top line.
void QMNotificationCell::setUpSeperators(bool isLast, bool isFirst) {
  if (ImageView* bottom = horizonLine()) {
    if (auto image = imageNamed("line_list_02")) bottom->setImage(image->stretchableImage(1, 1));
    Rect frame = bottom->frame();
    frame.origin.x = isLast ? horizonLineX_ - 12 : horizonLineX_;
    bottom->setFrame(frame);
  }
  if (ImageView* top = horizonLineTop()) {
    top->setHidden(!isFirst);
    if (isFirst)
      if (auto image = imageNamed("line_list_01")) top->setImage(image->stretchableImage(1, 1));
  }
  if (ImageView* vertical = verticalLine()) vertical->setImage(imageNamed("line_vertical_02"));
}
