/*
 * Builds the moment card's header and footer. `commonInit` creates the card-top image with a label
 * container, the check box and the day label, and subscribes to the selection and venue
 * notifications. `layoutSubviews` re-derives every frame from the bounds on each pass. `setMoment`
 * chooses between the two-line server layout and the single centred time. Notifications and the
 * collection's "allowsMultipleSelection" observation feed `setSelected`, `setMoment` and
 * `switchToMultiSelectMode`, and delegate calls go through a weak reference that may have expired.
 */
#include "album/screens/PXMomentHeaderView.h"

#include "album/screens/PXAlbumKitResources.h"
#include "app/Categories/UIKitExtensions.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/ui/font.h"

using namespace platform;

namespace {

// The card top is 45 high and the day row sits 30 high directly above it.
constexpr double kCardTopHeight = 45;
constexpr double kDayRowHeight = 30;

constexpr double kSideInset = 5;
constexpr double kCheckWidth = 40;

// Labels start with a clear background and a system font of the given size; callers set colour and
// alignment.
std::shared_ptr<Label> makeLabel(const Rect& frame, double fontSize) {
  auto label = std::make_shared<Label>(frame);
  label->setBackgroundColor(Color::clearColor());
  label->setFont(Font::systemFontOfSize(fontSize));
  return label;
}

}  // namespace

PXMomentHeaderView::PXMomentHeaderView(const Rect& frame) : CollectionReusableView(frame) { commonInit(); }

void PXMomentHeaderView::commonInit() {
  registerAlbumScreensResources();
  setBackgroundColor(qm_backgroundGrayColor());

  bgView_ = std::make_shared<ImageView>();
  // If the image is missing, bgView stays empty. The cap insets keep 40 at the top, 2 at the
  // bottom and 100 at each side fixed while the middle stretches to the card's width.
  if (ImagePtr top = imageNamed("icon_card_top")) {
    bgView_->setImage(top->resizableImageWithCapInsets(EdgeInsets{40, 100, 2, 100}, ImageResizingMode::Stretch));
  }
  bgView_->setUserInteractionEnabled(true);
  // Placed at each layout: 45 high at the bottom, 5 in from each side.
  addSubview(bgView_);

  // Inside the 31-high container, midLabel fills it all, textLabel takes y 0–13 and
  // detailTextLabel takes y 17–31.
  labelBgView_ = std::make_shared<View>(Rect::make(12, 7, 205, 31));
  labelBgView_->setBackgroundColor(Color::clearColor());
  bgView_->addSubview(labelBgView_);

  midLabel_ = makeLabel(labelBgView_->bounds(), 14);
  midLabel_->setTextColor(colorWithHexValue(0x888888));
  labelBgView_->addSubview(midLabel_);

  textLabel_ = makeLabel(Rect::make(0, 0, 205, 13), 12);
  textLabel_->setTextAlignment(TextAlignment::Left);
  textLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
  textLabel_->setTextColor(colorWithHexValue(0x888888));
  labelBgView_->addSubview(textLabel_);

  detailTextLabel_ = makeLabel(Rect::make(0, 17, 205, 14), 13);
  detailTextLabel_->setTextAlignment(TextAlignment::Left);
  detailTextLabel_->setUserInteractionEnabled(true);
  labelBgView_->addSubview(detailTextLabel_);

  // The recogniser belongs to the label, which the header owns.
  venueTapGesture_ =
      std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& recognizer) { onClikedEditBtn(recognizer); });
  detailTextLabel_->addGestureRecognizer(venueTapGesture_);

  selectButton_ = std::make_shared<PXCheckButton>();
  selectButton_->setType(0);
  // Placed at each layout: 40 wide at the card top's right, its full height.
  bgView_->addSubview(selectButton_);

  // The frame stays empty until `layoutSubviews` places it.
  topLabel_ = makeLabel({}, 15);
  topLabel_->setTextAlignment(TextAlignment::Center);
  topLabel_->setTextColor(Color::blackColor());
  addSubview(topLabel_);

  // Both observations are the header's own and end with it.
  selectionObservation_ = NotificationCenter::defaultCenter().addObserver(
      kPXMomentHeaderViewShouldChangeSelectedState, nullptr, nullptr,
      [this](const Notification& n) { selectStateChanged(n); });
  qm_observe(kVenueDidChangedNotificationKey, [this](const Notification& n) { venueDidChange(n); });
}

// A null moment is treated as local with an empty time. A missing title sets empty attributed
// text, so a reused header does not keep the previous place line.
void PXMomentHeaderView::setMoment(std::shared_ptr<PXMomentWrapper> moment) {
  moment_ = std::move(moment);
  const bool remote = moment_ && moment_->remoteID();
  const std::string time = moment_ ? moment_->timeString().value_or("") : "";
  textLabel_->setHidden(!remote);
  detailTextLabel_->setHidden(!remote);
  midLabel_->setHidden(remote);
  if (remote) {
    textLabel_->setText(time);
    auto title = moment_->dbMoment ? moment_->dbMoment->attributeTitle() : std::nullopt;
    detailTextLabel_->setAttributedText(title.value_or(AttributedString{}));
  } else {
    midLabel_->setText(time);
  }
  topLabel_->setText(moment_ ? moment_->dateString() : "");
}

void PXMomentHeaderView::setTopLabelHidden(bool hidden) { topLabel_->setHidden(hidden); }

bool PXMomentHeaderView::isSelected() const { return selectButton_->isSelected(); }

void PXMomentHeaderView::setSelected(bool selected) { selectButton_->setSelected(selected); }

// The place tap is on only outside selection mode and only for a server moment. Entering the mode
// leaves the box as it is; leaving it unchecks the box.
void PXMomentHeaderView::switchToMultiSelectMode(bool on) {
  venueTapGesture_->setEnabled(!on && moment_ && moment_->remoteID());
  if (!on) setSelected(false);
}

// Reached only through the check box's weak delegate, which is wired in `didMoveToSuperview`.
void PXMomentHeaderView::checkButtonValueChanged(PXCheckButton& button) {
  if (auto d = delegate_.lock()) d->headerViewOnClickedCheckBtn(*this, button);
}

void PXMomentHeaderView::onClikedEditBtn(GestureRecognizer& recognizer) {
  // Only a completed tap (Ended) reaches the delegate.
  if (recognizer.state() != GestureRecognizerState::Ended) return;
  if (auto d = delegate_.lock()) d->headerViewOnClickedEditBtn(*this, recognizer);
}

// A missing moment, user info that is not a dictionary, or a missing or different "momentID" is
// ignored.
void PXMomentHeaderView::selectStateChanged(const Notification& notification) {
  if (!moment_ || !notification.userInfo.isDict()) return;
  const Value& id = notification.userInfo["momentID"];
  if (id.isNull() || id.intValue() != moment_->ID()) return;
  setSelected(notification.userInfo["selected"].boolValue());
}

// Local moments ignore venue changes. A matching server moment is replaced by the changed wrapper,
// and `setMoment` redraws the labels.
void PXMomentHeaderView::venueDidChange(const Notification& notification) {
  if (!moment_ || !moment_->remoteID() || !notification.userInfo.isDict()) return;
  auto changed = notification.userInfo[kVenueDidChangedMomentKey].object<PXMomentWrapper>();
  if (!changed || changed->ID() != moment_->ID()) return;
  setMoment(changed);
}

void PXMomentHeaderView::didMoveToSuperview() {
  CollectionReusableView::didMoveToSuperview();
  selectButton_->setDelegate(weakFrom(this));
  // The old collection's observation is dropped first, so a header that moves stops following its
  // previous parent.
  multipleSelectionObservation_ = {};
  // Only a direct CollectionView superview is observed; any other leaves no observation.
  auto* collection = dynamic_cast<CollectionView*>(superview());
  if (!collection) return;
  // The observation is the header's own and ends with it.
  multipleSelectionObservation_ = collection->observe("allowsMultipleSelection", [this](View& view) {
    switchToMultiSelectMode(static_cast<CollectionView&>(view).allowsMultipleSelection());
  });
}

void PXMomentHeaderView::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  const Rect b = bounds();
  // For example, bounds of 320 × 100 give the card top (5, 55, 310, 45), the check box (270, 0,
  // 40, 45) inside it, and the day row (0, 25, 320, 30).
  bgView_->setFrame(Rect::make(kSideInset, b.size.height - kCardTopHeight, b.size.width - 2 * kSideInset, kCardTopHeight));
  selectButton_->setFrame(Rect::make(bgView_->bounds().size.width - kCheckWidth, 0, kCheckWidth, kCardTopHeight));
  topLabel_->setFrame(Rect::make(0, bgView_->frame().origin.y - kDayRowHeight, b.size.width, kDayRowHeight));
}

PXMomentFooterView::PXMomentFooterView(const Rect& frame) : CollectionReusableView(frame) {
  registerAlbumScreensResources();
  setBackgroundColor(qm_backgroundGrayColor());
  bgView_ = std::make_shared<ImageView>();
  if (ImagePtr bottom = imageNamed("icon_card_bottom")) {
    bgView_->setImage(bottom->resizableImageWithCapInsets(EdgeInsets{2, 100, 7, 100}, ImageResizingMode::Stretch));
  }
  addSubview(bgView_);
}

void PXMomentFooterView::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  const Rect b = bounds();
  // The card bottom takes the full height and is inset 5 from each side, matching the header's
  // card top.
  bgView_->setFrame(Rect::make(kSideInset, 0, b.size.width - 2 * kSideInset, b.size.height));
}
