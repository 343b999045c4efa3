// The photo information panel: what is known of one photo's shooting.
//
// `PXPhotoInfoView` is the content: the device block (icon and "设备信息 %@",
// or "未知设备" with the phone icon; "icon_info_phone" for a device text
// beginning with "iP", else "icon_info_camera"), eight parameter rows
// (focus, aperture, exposure, ISO, white balance, resolution, exposure
// program, photo size) and the date row, each value "/" when the model has
// none (`actualText`). With a usable position (`hasValidGPSInfo`: valid and
// neither degree exactly 0) the place block shows: a map centred on the
// position (span 0.005° each way, not animated) and the place name, taken
// from the shared string cache under the model's `uniqueCacheKey`, else
// reverse-geocoded (started from a global queue) and, when the geocoder
// finds a placemark, its address value "Name" cached and shown; the date
// block moves 280 points below the rows. Without one a grey separator line
// lies 34 points below the rows and the place block stays hidden.
//
// `PXInfoView` is the panel: a scroll view holding the content, which is
// 720 points high with a position and 475 without. `PXInfoViewController`
// is the tablet popover's content: it makes a panel over its view, fetches
// the photo's EXIF model from the photo asset cache and fills the panel
// (the photo's own date and time winning when its time is above 0).
// `PXPhotoLocationView` is a strip with a date label and a place label that
// a tap turns into the button "点击看看这段旅程" (which asks its delegate to
// show the moment); `reset` turns it back.
//
// Threads: main thread only. Ownership: a panel owns its content; the
// geocoder's and the EXIF fetch's answers hold the views weakly; the
// location strip's delegate is held weakly. Failure: no model fills the
// empty state ("未知设备", "/" everywhere, no place block); a failed or
// empty geocoding leaves the place label as it was and caches nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "album/model/Models/PXExifInfo.h"
#include "album/model/Models/PXPhoto.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/map_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

inline constexpr const char* kPXInfoDeviceFormat = "设备信息 %@";
inline constexpr const char* kPXInfoUnknownDevice = "未知设备";
inline constexpr const char* kPXInfoNoValue = "/";
inline constexpr const char* kPXInfoPhoneIcon = "icon_info_phone";
inline constexpr const char* kPXInfoCameraIcon = "icon_info_camera";
inline constexpr const char* kPXInfoViewMomentTitle = "点击看看这段旅程";
inline constexpr const char* kPXInfoPlaceNameKey = "Name";
inline constexpr double kPXInfoHeightWithPlace = 720;
inline constexpr double kPXInfoHeightWithoutPlace = 475;
inline constexpr double kPXInfoMapSpan = 0.005;
inline constexpr double kPXInfoDateBelowPlace = 280;

// One parameter row: its background, icon, text background, title and value.
struct PXPhotoInfoRow {
  std::shared_ptr<platform::View> bgView;
  std::shared_ptr<platform::ImageView> imageView;
  std::shared_ptr<platform::View> textBgView;
  std::shared_ptr<platform::Label> titleLabel;
  std::shared_ptr<platform::Label> infoLabel;
};

class PXPhotoInfoView : public platform::View {
 public:
  enum Row { Focus, Aperture, Exposure, ISO, WhiteBalance, Resolution, ShootModel, PhotoSize, RowCount };

  static std::shared_ptr<PXPhotoInfoView> photoInfoView();
  PXPhotoInfoView();

  const std::shared_ptr<PXExifInfo>& exifInfo() const { return exifInfo_; }
  void setExifInfo(std::shared_ptr<PXExifInfo> info);
  static std::string actualText(const std::optional<std::string>& text) { return text ? *text : kPXInfoNoValue; }

  platform::ImageView& deviceImageView() const { return *deviceImageView_; }
  platform::Label& deviceLabel() const { return *deviceLabel_; }
  const PXPhotoInfoRow& row(Row row) const { return rows_[row]; }
  platform::View& infosBgView() const { return *infosBgView_; }
  platform::View& venueBgView() const { return *venueBgView_; }
  platform::MapView& mapView() const { return *mapView_; }
  platform::Label& venueLabel() const { return *venueLabel_; }
  platform::Label& dateTimeInfoLabel() const { return *dateTimeInfoLabel_; }
  platform::View& dateTimeBgView() const { return *dateTimeBgView_; }
  // The separator drawn without a position, or nullptr.
  platform::View* separatorLine() const { return separator_.get(); }
  double dateTimeBgViewTopConstraint() const { return dateTop_; }

  void layoutSubviews() override;

 private:
  void setupUIElements();
  void showPlaceName(const std::string& name);

  std::shared_ptr<PXExifInfo> exifInfo_;
  std::shared_ptr<platform::View> deviceBgView_;
  std::shared_ptr<platform::ImageView> deviceImageView_;
  std::shared_ptr<platform::Label> deviceLabel_;
  std::shared_ptr<platform::View> infosBgView_;
  PXPhotoInfoRow rows_[RowCount];
  std::shared_ptr<platform::View> venueBgView_;
  std::shared_ptr<platform::View> topGrayLine_;
  std::shared_ptr<platform::View> bottomGrayLine_;
  std::shared_ptr<platform::Label> venueTitleLabel_;
  std::shared_ptr<platform::View> mapBgView_;
  std::shared_ptr<platform::MapView> mapView_;
  std::shared_ptr<platform::Label> venueLabel_;
  std::shared_ptr<platform::View> dateTimeBgView_;
  std::shared_ptr<platform::Label> dateTimeTitleLabel_;
  std::shared_ptr<platform::Label> dateTimeInfoLabel_;
  std::shared_ptr<platform::View> separator_;
  double dateTop_ = 0;
};

class PXInfoView : public platform::View {
 public:
  static std::shared_ptr<PXInfoView> infoView();
  PXInfoView();

  platform::ScrollView& scrollView() const { return *scrollView_; }
  PXPhotoInfoView& photoInfoView() const { return *photoInfoView_; }
  bool hasValidGPS() const { return hasValidGPS_; }
  void setExifInfo(std::shared_ptr<PXExifInfo> info);
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<PXPhotoInfoView> photoInfoView_;
  bool hasValidGPS_ = false;
};

class PXInfoViewController : public platform::ViewController {
 public:
  static std::shared_ptr<PXInfoViewController> initWithPhoto(std::shared_ptr<PXPhoto> photo);

  const std::shared_ptr<PXPhoto>& photo() const { return photo_; }
  PXInfoView* infoView() const { return infoView_.lock().get(); }
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  std::shared_ptr<PXPhoto> photo_;
  std::weak_ptr<PXInfoView> infoView_;
};

class PXPhotoLocationViewDelegate {
 public:
  virtual ~PXPhotoLocationViewDelegate() = default;
  virtual void shouldViewMoment() = 0;
};

class PXPhotoLocationView : public platform::View {
 public:
  explicit PXPhotoLocationView(const platform::Rect& frame);
  void setDelegate(std::weak_ptr<PXPhotoLocationViewDelegate> delegate) { delegate_ = std::move(delegate); }
  platform::Label& dateLabel() const { return *dateLabel_; }
  platform::Label& placeLabel() const { return *placeLabel_; }
  platform::Button& momentButton() const { return *momentButton_; }
  void reset();
  void layoutSubviews() override;

 private:
  void tapped();
  std::weak_ptr<PXPhotoLocationViewDelegate> delegate_;
  std::shared_ptr<platform::Label> dateLabel_;
  std::shared_ptr<platform::Label> placeLabel_;
  std::shared_ptr<platform::Button> momentButton_;
};
