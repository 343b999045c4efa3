// The backup guides besides the after-login panel (QMAfterLoginGuideView.h):
//
//   - QMPhotoWallView: an image view that scrolls one wide picture
//     (`animationImageName`, a file of the bundle) sideways without end, as
//     a living background. Two carriers (`firstImageView`,
//     `secondImageView`, made on first use with the wall's bounds, the
//     picture at its own size at the origin) stay behind every other
//     subview. `startAnimating` places them side by side and slides both
//     left by the picture's width w over `animationDuration` (linear), then
//     again, endlessly; with frame-animation images it is the plain image
//     view's animation. `stopAnimating` ends the wall's own layer
//     animations and the carriers' slide. The same name given again changes
//     nothing; a new name shows the new picture in the carriers.
//   - QMBackupGuideView: a panel with an image, a title, two intro blocks
//     and a button turning backup on. Its layout gives the button the
//     stretchable "btn_02_blue_normal" / "btn_02_blue_pressed" backgrounds
//     (1-point caps), centres the image on the screen's width at half of
//     (height - 122), and on a tablet raises the title, both intro blocks and
//     the button by 200 points from where the interface file put them: once,
//     whatever the number of layout passes.
//   - QMReadPhotoErrorView: the notice that the photo library (or, with
//     `needLocation`, the location) may not be read: with W x H its size and
//     a bottom margin m of 12 points (252 on a tablet), the location notice
//     reads "云舟需要启用您的定位权限" with "photos_img_ios5" (296 x 135)
//     centred at (W/2, H - m - 67) and c = -135; the photo notice reads
//     "云舟需要启用您的照片权限" with "photos_img_ios7" at the interface
//     file's size, centred at (W/2, H - m - 90), c = -180; the label is
//     centred at (W/2, H - m + c - 17) and the photo at
//     (W/2, (H - m + c - 25) / 2).
//   - QMTakePhotoGuideView: a plain panel; its content is its interface
//     file's.
//
// The last three are made by the interface files that name them: the nibs
// "QMBackupGuideView", "QMReadPhotoErrorView" and "QMTakePhotoGuideView"
// (QMRegisterGuideNibs).
//
// Threads: main thread only. Ownership: each view owns its subviews; the
// wall's slide holds the wall weakly. Failure: a missing picture leaves its
// image view empty (the wall then does not slide).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

inline constexpr double kQMBackupGuidePadRaise = 200;

class QMPhotoWallView : public platform::ImageView {
 public:
  explicit QMPhotoWallView(const platform::Rect& frame = {});

  const std::string& animationImageName() const { return animationImageName_; }
  void setAnimationImageName(const std::string& name);
  // The picture of the name, or the plain image view's image without one.
  platform::ImagePtr wallImage() const;
  const std::shared_ptr<platform::ImageView>& firstImageView();
  const std::shared_ptr<platform::ImageView>& secondImageView();

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const;

 private:
  std::shared_ptr<platform::ImageView> makeCarrier() const;
  void slide();
  void slideEnded();

  std::string animationImageName_;
  std::shared_ptr<platform::ImageView> first_;
  std::shared_ptr<platform::ImageView> second_;
  bool animating_ = false;
};

class QMBackupGuideView : public platform::View {
 public:
  using View::View;
  struct Outlets {
    std::shared_ptr<platform::Button> btnOpenAutoBackup;
    std::shared_ptr<platform::ImageView> imageview;
    std::shared_ptr<platform::Label> title;
    std::shared_ptr<platform::View> introView1;
    std::shared_ptr<platform::View> introView2;
  };
  void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }
  const Outlets& outlets() const { return outlets_; }

  void layoutSubviews() override;

 private:
  Outlets outlets_;
  bool buttonStyled_ = false;
  bool raised_ = false;
};

class QMReadPhotoErrorView : public platform::View {
 public:
  using View::View;
  bool needLocation() const { return needLocation_; }
  void setNeedLocation(bool need);
  void setOutlets(std::shared_ptr<platform::ImageView> photo, std::shared_ptr<platform::Label> indicator,
                  std::shared_ptr<platform::ImageView> indicatorImage);
  const std::shared_ptr<platform::ImageView>& photoImageView() const { return photo_; }
  const std::shared_ptr<platform::Label>& permissionIndicator() const { return indicator_; }
  const std::shared_ptr<platform::ImageView>& permissionIndicatorImageView() const { return indicatorImage_; }

  void layoutSubviews() override;

 private:
  bool needLocation_ = false;
  std::shared_ptr<platform::ImageView> photo_;
  std::shared_ptr<platform::Label> indicator_;
  std::shared_ptr<platform::ImageView> indicatorImage_;
  std::optional<platform::Size> fileIndicatorSize_;  // the interface file's size of the photo picture
};

class QMTakePhotoGuideView : public platform::View {
 public:
  using View::View;
};

inline constexpr const char* kQMBackupGuideViewNibName = "QMBackupGuideView";
inline constexpr const char* kQMReadPhotoErrorViewNibName = "QMReadPhotoErrorView";
inline constexpr const char* kQMTakePhotoGuideViewNibName = "QMTakePhotoGuideView";
