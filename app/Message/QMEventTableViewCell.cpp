/*
 * Builds and lays out the event card, and computes its height and time text without needing a cell
 * instance. The constructor sets up the panel, labels and clock icon once. setEvent fills them and
 * marks layout dirty, and layoutSubviews then places the picture, title, icon and time from fixed
 * offsets. titleNeedsHeightWithText serves both layoutSubviews and needsHeightWithText, so the row
 * height the table asks for and the title frame the cell draws come from the same measurement.
 */
#include "app/Message/QMEventTableViewCell.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/Categories/UIKitExtensions.h"
#include "app/Tundro/Event/QMEvent.h"
#include "platform/core/clock.h"
#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/text/date_format.h"
#include "platform/text/format.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"

using namespace platform;

namespace {

// Top of the title: 8-point margin, 175-point picture, 8-point gap (8 + 175 + 8 = 191).
constexpr double kTitleTop = 191;
// Space the row height adds below the title; the icon and time line sit inside it.
constexpr double kBelowTitle = 36;
// Cap on the title height: two 15-point lines need 30, so 34 leaves no room for a third.
constexpr double kTitleMaxHeight = 34;

}  // namespace

QMEventTableViewCell::QMEventTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {
  setBackgroundColor(Color::clearColor());
  // Inset 5 points on every side and inserted at index 0, so the picture, labels and icon added
  // later lie on top of the panel.
  panel_ = std::make_shared<View>(contentView().bounds().insetBy(5, 5));
  panel_->setBackgroundColor(Color::whiteColor());
  panel_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  panel_->layer().setCornerRadius(4);
  panel_->layer().setBorderWidth(1);
  panel_->layer().setBorderColor(Color::white(0, 0.1));
  contentView().insertSubviewAtIndex(panel_, 0);

  textLabel().setNumberOfLines(2);
  textLabel().setFont(Font::systemFontOfSize(14));
  textLabel().setTextColor(colorWithHexString("#444444"));
  textLabel().setBackgroundColor(Color::whiteColor());
  // Called for its side effect: it creates iconView_, which the next line adds directly and which
  // would otherwise still be null.
  iconView();
  contentView().addSubview(iconView_);
  if (Label* detail = detailTextLabel()) {
    detail->setFont(Font::systemFontOfSize(12));
    detail->setTextColor(colorWithHexString("#999999"));
    detail->setBackgroundColor(Color::whiteColor());
  }
}

// Creates the clock icon on the first call and returns that same view on every later call.
ImageView& QMEventTableViewCell::iconView() {
  if (!iconView_) {
    iconView_ = std::make_shared<ImageView>(imageNamed("event_time_icon"));
    iconView_->setBackgroundColor(Color::clearColor());
  }
  return *iconView_;
}

// Measures the text in the 12-point system font within restrictedWidth less 30 (15-point margins
// each side), using the older sizing call below system version 7 and the bounding-rect call
// otherwise, then caps the result at 34. At width 375, 28 wide characters give 15 and 29 wrap to
// 30.
double QMEventTableViewCell::titleNeedsHeightWithText(const std::string& text, double restrictedWidth) {
  const Font font = Font::systemFontOfSize(12);
  const double width = restrictedWidth - 30;
  double height = 0;
  // strtod reads only the leading number, so "7.0.2" counts as 7.
  if (std::strtod(Device::current().systemVersion().c_str(), nullptr) < 7.0) {
    height = sizeWithFont(text, font, Size{width, kTitleMaxHeight}, LineBreakMode::WordWrap).height;
  } else {
    TextAttributes attributes;
    attributes.font = font;
    height = boundingRectWithSize(text, Size{width, 100}, kStringDrawingUsesLineFragmentOrigin, attributes).size.height;
  }
  return std::min(height, kTitleMaxHeight);
}

double QMEventTableViewCell::needsHeightWithText(const std::string& text, double restrictedWidth) {
  // A 15-point title gives 15 + 191 + 36 = 242; the capped 34 gives 261.
  return titleNeedsHeightWithText(text, restrictedWidth) + kTitleTop + kBelowTitle;
}

// %.0f rounds: 59 s is 0.98 min and shows 1, and 86399 s is 23.9997 h and shows 24. From 86400 s
// on, or with no sent date, the creation time is shown instead. now is passed in so callers can
// pin it.
std::string QMEventTableViewCell::displayTimeOfEvent(const QMEvent& event, Date now) {
  if (event.sended_date) {
    const double d = now.seconds - event.sended_date->seconds;
    if (d < 3600) return stringWithFormat("%.0f分钟前", d / 60);
    if (d < 86400) return stringWithFormat("%.0f小时前", d / 3600);
  }
  if (!event.create_date) return {};
  return DateFormatter("yyyy-MM-dd HH:mm", std::nullopt, TimeZone::device()).stringFromDate(*event.create_date);
}

void QMEventTableViewCell::setEvent(const QMEvent& event) {
  imageView().setImageWithURL(event.imageURL, imageNamed("active_account_banner"));
  textLabel().setText(event.title);
  // The time text is computed once against the clock here and does not change while the cell stays
  // on screen.
  if (Label* detail = detailTextLabel()) detail->setText(displayTimeOfEvent(event, Date{Clock::now()}));
  setNeedsLayout();
}

void QMEventTableViewCell::layoutSubviews() {
  // The base layout runs first, so the frames set below replace those computed by the subtitle
  // style.
  TableViewCell::layoutSubviews();
  const double width = bounds().size.width;
  ImageView& picture = imageView();
  picture.setFrame(Rect::make(8, 8, width - 16, kQMEventCardPictureHeight));
  picture.setContentMode(ContentMode::ScaleAspectFill);
  picture.setClipsToBounds(true);
  // Rounded up so the frame covers partial lines; needsHeightWithText uses the unrounded value.
  const double titleHeight = std::ceil(titleNeedsHeightWithText(textLabel().text(), width));
  textLabel().setFrame(Rect::make(15, kTitleTop, width - 30, titleHeight));
  const double iconTop = kTitleTop + titleHeight + 8;
  iconView().setFrame(Rect::make(15, iconTop, 13, 13));
  if (Label* detail = detailTextLabel()) {
    detail->sizeToFit();
    const double height = detail->frame().size.height;
    // Centres the time on the 13-point icon (6.5 is half its height); x 35 is 7 points right of
    // the icon's edge at 28.
    detail->setFrame(Rect::make(35, iconTop + 6.5 - height / 2, width - 70, height));
  }
}
