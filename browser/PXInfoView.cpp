/*
 * Builds the photo info panel. PXPhotoInfoView stacks a device strip, a fixed list of EXIF rows, a
 * place section with a map that is hidden until GPS data exists, and the shot time. setExifInfo
 * fills in the texts and chooses between the place and no-place layouts, and layoutSubviews places
 * every frame from fixed sizes plus dateTop_. PXInfoView puts it in a scroll view whose height
 * depends on GPS, and PXInfoViewController fetches the photo's EXIF and passes it to that panel.
 * PXPhotoLocationView is a separate strip with date and place labels that a tap swaps for a moment
 * button.
 */
#include "browser/PXInfoView.h"

#include "album/model/Cache/PXAssetCacheManager.h"
#include "app/Categories/UIKitExtensions.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/string_cache.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"viewer"};
constexpr double kDeviceHeight = 60;
constexpr double kRowHeight = 40;
// The rows begin directly below the device strip.
constexpr double kRowsTop = kDeviceHeight;
constexpr double kPlaceHeight = 270;
constexpr double kDateHeight = 40;
// dateTop_ when there is no place: the date strip starts 45 below the bottom of the rows.
constexpr double kDateBelowRows = 45;  // without a place

// The titles follow row index order, and setExifInfo fills its values in the same order, so the
// two lists must stay aligned.
const char* const kRowTitles[PXPhotoInfoView::RowCount] = {"焦距",   "光圈",   "曝光时间", "ISO",
                                                            "白平衡", "分辨率", "曝光程序", "照片尺寸"};

// A clear background lets the panel's own color show through behind each label.
std::shared_ptr<Label> makeLabel(double size, Color color) {
  auto label = std::make_shared<Label>();
  label->setFont(Font::systemFontOfSize(size));
  label->setTextColor(color);
  label->setBackgroundColor(Color::clearColor());
  return label;
}

}  // namespace

// --- content ---

std::shared_ptr<PXPhotoInfoView> PXPhotoInfoView::photoInfoView() { return std::make_shared<PXPhotoInfoView>(); }

// The whole view tree is built once here and filled later by setExifInfo; frames are only set in
// layoutSubviews. The place section starts hidden and dateTop_ starts with the no-place value.
PXPhotoInfoView::PXPhotoInfoView() {
  deviceBgView_ = std::make_shared<View>();
  deviceImageView_ = std::make_shared<ImageView>();
  deviceLabel_ = makeLabel(15, colorWithHexValue(0x666666));
  deviceBgView_->addSubview(deviceImageView_);
  deviceBgView_->addSubview(deviceLabel_);
  addSubview(deviceBgView_);

  infosBgView_ = std::make_shared<View>();
  // In each row, bgView holds the icon and textBgView, and textBgView holds the title and value
  // labels.
  for (int i = 0; i < RowCount; ++i) {
    auto& row = rows_[i];
    row.bgView = std::make_shared<View>();
    row.imageView = std::make_shared<ImageView>();
    row.textBgView = std::make_shared<View>();
    row.titleLabel = makeLabel(14, colorWithHexValue(0x666666));
    row.titleLabel->setText(kRowTitles[i]);
    row.infoLabel = makeLabel(14, colorWithHexValue(0xAFAFAE));
    row.textBgView->addSubview(row.titleLabel);
    row.textBgView->addSubview(row.infoLabel);
    row.bgView->addSubview(row.imageView);
    row.bgView->addSubview(row.textBgView);
    infosBgView_->addSubview(row.bgView);
  }
  addSubview(infosBgView_);

  venueBgView_ = std::make_shared<View>();
  topGrayLine_ = std::make_shared<View>();
  bottomGrayLine_ = std::make_shared<View>();
  venueTitleLabel_ = makeLabel(14, colorWithHexValue(0x666666));
  venueTitleLabel_->setText("拍摄地点");
  mapBgView_ = std::make_shared<View>();
  mapView_ = std::make_shared<MapView>();
  venueLabel_ = makeLabel(14, colorWithHexValue(0x009CFF));
  mapBgView_->addSubview(mapView_);
  for (const auto& view : std::initializer_list<std::shared_ptr<View>>{topGrayLine_, venueTitleLabel_, mapBgView_,
                                                                        venueLabel_, bottomGrayLine_})
    venueBgView_->addSubview(view);
  venueBgView_->setHidden(true);
  addSubview(venueBgView_);

  dateTimeBgView_ = std::make_shared<View>();
  dateTimeTitleLabel_ = makeLabel(14, colorWithHexValue(0x666666));
  dateTimeTitleLabel_->setText("拍摄时间");
  dateTimeInfoLabel_ = makeLabel(14, colorWithHexValue(0xAFAFAE));
  dateTimeBgView_->addSubview(dateTimeTitleLabel_);
  dateTimeBgView_->addSubview(dateTimeInfoLabel_);
  addSubview(dateTimeBgView_);
  dateTop_ = kDateBelowRows;
  setupUIElements();
}

void PXPhotoInfoView::setupUIElements() {
  setBackgroundColor(colorWithHexValue(0xF2EFEC));
  topGrayLine_->setBackgroundColor(colorWithHexValue(0xDBDBDB));
  bottomGrayLine_->setBackgroundColor(colorWithHexValue(0xDBDBDB));
  // These are the labels that can get long text (device name, photo size, place name); they shrink
  // down to half the font size instead of being cut off.
  for (const auto& label : {deviceLabel_, rows_[PhotoSize].infoLabel, venueLabel_}) {
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
  }
}

// When info is null or has no device, the phone icon and the unknown-device text are shown, and
// every row and the date get actualText of an empty optional.
void PXPhotoInfoView::setExifInfo(std::shared_ptr<PXExifInfo> info) {
  exifInfo_ = std::move(info);
  const PXExifInfo* e = exifInfo_.get();
  if (e && e->device()) {
    // A device name starting with "iP" gets the phone icon; any other name gets the camera icon.
    deviceImageView_->setImage(imageNamed(hasPrefix(*e->device(), "iP") ? kPXInfoPhoneIcon : kPXInfoCameraIcon));
    deviceLabel_->setText(stringWithFormat("设备信息 %@", *e->device()));
  } else {
    deviceImageView_->setImage(imageNamed(kPXInfoPhoneIcon));
    deviceLabel_->setText(kPXInfoUnknownDevice);
  }
  const std::optional<std::string> none;
  // Taking the address of an accessor's result requires it to be an lvalue, so these point into
  // the info held by exifInfo_, which stays alive for the whole loop. none stands in for every row
  // when there is no info.
  const std::optional<std::string>* values[RowCount] = {
      e ? &e->focus() : &none,        e ? &e->aperture() : &none,   e ? &e->exposure() : &none,
      e ? &e->ISO() : &none,          e ? &e->whiteBalance() : &none, e ? &e->resolution() : &none,
      e ? &e->shootModel() : &none,   e ? &e->photoSize() : &none};
  for (int i = 0; i < RowCount; ++i) rows_[i].infoLabel->setText(actualText(*values[i]));
  dateTimeInfoLabel_->setText(actualText(e ? e->dateTimeOriginal() : none));

  if (e && e->hasValidGPSInfo()) {
    const auto coordinate = e->location()->coordinate();
    mapView_->setRegion(MKCoordinateRegionMake(coordinate, MKCoordinateSpanMake(kPXInfoMapSpan, kPXInfoMapSpan)),
                        false);
    const std::string key = e->uniqueCacheKey();
    auto cached = StringCache::shared().stringForKey(key);
    // An empty cached name counts as missing, so the place is looked up again.
    if (cached && !cached->empty()) {
      venueLabel_->setText(*cached);
    } else {
      // The location and the key are copied into the closure, so the work does not depend on the
      // info object.
      const CLLocation location = *e->location();
      // The closures hold the view weakly: a panel closed before the lookup returns is not kept
      // alive, and the label is only set if the view still exists.
      std::weak_ptr<PXPhotoInfoView> weak = std::static_pointer_cast<PXPhotoInfoView>(shared_from_this());
      DispatchQueue::global().async([weak, location, key] {
        CLGeocoder().reverseGeocodeLocation(
            location, [weak, key](std::vector<std::shared_ptr<CLPlacemark>> placemarks, OptionalError error) {
              // An error, no placemark, or a name that is not text leaves the label as it is and
              // caches nothing.
              if (error || placemarks.empty() || !placemarks.front()) return;
              const Value& name = placemarks.front()->addressDictionary()[kPXInfoPlaceNameKey];
              if (!name.isText()) return;
              logInfo(kLog, "place of the photo: " + name.stringValue());
              // The name is cached before the switch to the main queue, so the next panel for the
              // same photo reads it from the cache without a new lookup.
              StringCache::shared().setString(key, name.stringValue());
              DispatchQueue::main().async([weak, text = name.stringValue()] {
                if (auto view = weak.lock()) view->showPlaceName(text);
              });
            });
      });
    }
    // With a place, the date moves below the place section and the separator used by the no-place
    // layout goes away.
    dateTop_ = kPXInfoDateBelowPlace;
    venueBgView_->setHidden(false);
    if (separator_) {
      separator_->removeFromSuperview();
      separator_.reset();
    }
  } else if (!separator_) {
    // The !separator_ check makes sure repeated calls without GPS add only one separator.
    separator_ = std::make_shared<View>();
    separator_->setBackgroundColor(colorWithHexValue(0xDBDBDB));
    addSubview(separator_);
  }
  // Layout reads dateTop_ and separator_, so frames are worked out again after they change.
  setNeedsLayout();
}

void PXPhotoInfoView::showPlaceName(const std::string& name) { venueLabel_->setText(name); }

// Widths are clamped at 0 so narrow bounds never produce negative sizes. Rows sit at y = 40·i
// inside a block starting at 60; with eight rows its bottom is at 380, the place section starts at
// 390, and without a place the separator sits at 414 and the date at 425.
void PXPhotoInfoView::layoutSubviews() {
  View::layoutSubviews();
  const double w = bounds().size.width;
  deviceBgView_->setFrame(Rect::make(0, 0, w, kDeviceHeight));
  deviceImageView_->setFrame(Rect::make(20, 15, 30, 30));
  deviceLabel_->setFrame(Rect::make(60, 20, std::max(0.0, w - 80), 20));
  infosBgView_->setFrame(Rect::make(0, kRowsTop, w, kRowHeight * static_cast<int>(RowCount)));
  for (int i = 0; i < RowCount; ++i) {
    auto& row = rows_[i];
    row.bgView->setFrame(Rect::make(0, kRowHeight * i, w, kRowHeight));
    row.imageView->setFrame(Rect::make(20, 10, 20, 20));
    row.textBgView->setFrame(Rect::make(50, 0, std::max(0.0, w - 50), kRowHeight));
    row.titleLabel->setFrame(Rect::make(0, 10, 80, 20));
    row.infoLabel->setFrame(Rect::make(80, 10, std::max(0.0, w - 150), 20));
  }
  const double rowsBottom = infosBgView_->frame().maxY();
  venueBgView_->setFrame(Rect::make(0, rowsBottom + 10, w, kPlaceHeight));
  topGrayLine_->setFrame(Rect::make(0, 0, w, 1));
  venueTitleLabel_->setFrame(Rect::make(20, 5, 100, 20));
  mapBgView_->setFrame(Rect::make(20, 30, std::max(0.0, w - 40), 200));
  mapView_->setFrame(mapBgView_->bounds());
  venueLabel_->setFrame(Rect::make(20, 235, std::max(0.0, w - 40), 20));
  bottomGrayLine_->setFrame(Rect::make(0, kPlaceHeight - 1, w, 1));
  // The separator's width comes from the screen rather than the view, leaving 20 on each side.
  if (separator_) separator_->setFrame(Rect::make(20, rowsBottom + 34, Screen::main().bounds().size.width - 40, 1));
  dateTimeBgView_->setFrame(Rect::make(0, rowsBottom + dateTop_, w, kDateHeight));
  dateTimeTitleLabel_->setFrame(Rect::make(70, 10, 80, 20));
  dateTimeInfoLabel_->setFrame(Rect::make(150, 10, std::max(0.0, w - 170), 20));
}

// --- panel ---

std::shared_ptr<PXInfoView> PXInfoView::infoView() { return std::make_shared<PXInfoView>(); }

PXInfoView::PXInfoView() {
  setBackgroundColor(colorWithHexValue(0xF2EFEC));
  scrollView_ = std::make_shared<ScrollView>();
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  photoInfoView_ = PXPhotoInfoView::photoInfoView();
  scrollView_->addSubview(photoInfoView_);
  addSubview(scrollView_);
}

void PXInfoView::setExifInfo(std::shared_ptr<PXExifInfo> info) {
  // layoutSubviews picks the panel height from this flag, so it is set from the same info that is
  // passed on.
  hasValidGPS_ = info && info->hasValidGPSInfo();
  photoInfoView_->setExifInfo(std::move(info));
  setNeedsLayout();
}

void PXInfoView::layoutSubviews() {
  View::layoutSubviews();
  scrollView_->setFrame(bounds());
  const double height = hasValidGPS_ ? kPXInfoHeightWithPlace : kPXInfoHeightWithoutPlace;
  photoInfoView_->setFrame(Rect::make(0, 0, scrollView_->bounds().size.width, height));
  // The content size equals the info view's size, so the panel scrolls whenever it is shorter than
  // its content.
  scrollView_->setContentSize(photoInfoView_->frame().size);
}

// --- popover content ---

std::shared_ptr<PXInfoViewController> PXInfoViewController::initWithPhoto(std::shared_ptr<PXPhoto> photo) {
  // Only stores the photo; the EXIF fetch starts in viewDidLoad.
  auto controller = std::make_shared<PXInfoViewController>();
  controller->photo_ = std::move(photo);
  return controller;
}

void PXInfoViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto panel = PXInfoView::infoView();
  panel->setFrame(view()->bounds());
  view()->addSubview(panel);
  infoView_ = panel;
  // Without a photo, the panel keeps the texts it had at construction.
  if (!photo_) return;
  std::weak_ptr<PXInfoView> weak = panel;
  auto photo = photo_;
  PXAssetCacheManager::sharedInstance().fetchExifInfoWithPhoto(
      *photo, [weak, photo](std::shared_ptr<PXExifInfo> info, OptionalError) {
        auto shown = weak.lock();
        if (!shown) return;
        // When the photo has a positive time, its own date string replaces the date from the EXIF.
        if (info && photo->time > 0) info->setDateTimeFromPhoto(photo->dateTimeString());
        shown->setExifInfo(info);
      });
}

void PXInfoViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // infoView_ is weak, so resizing only happens while the panel exists; the panel follows the
  // controller's view size.
  if (auto panel = infoView_.lock()) panel->setFrame(view()->bounds());
}

// --- location strip ---

PXPhotoLocationView::PXPhotoLocationView(const Rect& frame) : View(frame) {
  // The strip starts with the date and place labels showing and the moment button hidden.
  dateLabel_ = makeLabel(12, colorWithHexValue(0x666666));
  placeLabel_ = makeLabel(12, colorWithHexValue(0x009CFF));
  momentButton_ = std::make_shared<Button>(ButtonType::Custom);
  momentButton_->setTitle(std::string(kPXInfoViewMomentTitle), kControlStateNormal);
  momentButton_->setHidden(true);
  // The action captures this directly and calls the delegate only while the weak delegate still
  // exists.
  momentButton_->addTarget(ControlAction{"onViewMoment:", [this] {
                             if (auto delegate = delegate_.lock()) delegate->shouldViewMoment();
                           }},
                           kControlEventTouchUpInside);
  addSubview(dateLabel_);
  addSubview(placeLabel_);
  addSubview(momentButton_);
  // A tap anywhere on the strip swaps the labels for the moment button; reset() swaps them back.
  addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) { tapped(); }));
}

void PXPhotoLocationView::tapped() {
  dateLabel_->setHidden(true);
  placeLabel_->setHidden(true);
  momentButton_->setHidden(false);
}

void PXPhotoLocationView::reset() {
  dateLabel_->setHidden(false);
  placeLabel_->setHidden(false);
  momentButton_->setHidden(true);
}

// The date takes the left half and the place the right half, each leaving 10 at the outer edge;
// the button covers the whole strip.
void PXPhotoLocationView::layoutSubviews() {
  View::layoutSubviews();
  const Size size = bounds().size;
  dateLabel_->setFrame(Rect::make(10, 0, size.width / 2 - 10, size.height));
  placeLabel_->setFrame(Rect::make(size.width / 2, 0, size.width / 2 - 10, size.height));
  momentButton_->setFrame(bounds());
}
