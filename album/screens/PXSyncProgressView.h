// The timeline's full-screen covers, made from the interface files that
// `QMRegisterAlbumCoverNibs` registers (the timeline's registering call runs
// it).
//
// PXSyncProgressView ("PXSyncProgressView"): shown while a user's first
// moment sync runs: a spinning image (an endless 5 s turn of the image
// view's layer), a title, a progress bar (white track, 0x00ACFF progress,
// scaled 1 × 2, corner radius 2 with masking) and the detail text
// "正在整理照片 %d%%" with the progress × 100 truncated; the labels are
// 0x666666. `setProgress` moves the bar (animated) and the text;
// `dismiss` fades the cover out in 0.2 s and removes it.
//
// PXAuthorityGuideView ("PXAuthorityGuideView", its last view): shown while
// the photo library is closed to the application: a title and three
// numbered steps (0x666666) on 0xF2EFEC.
//
// Both covers carry a menu button that opens the side menu (the
// application's root container, QMApplicationShell).
//
// Threads: main thread only. Ownership: the covers own their subviews; the
// outlets are the views' own references. Failure: an interface file without
// a view is a programming error (a failed check "views.count > 0"; nothing is
// answered).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/view.h"

inline constexpr const char* kPXSyncProgressViewNibName = "PXSyncProgressView";
inline constexpr const char* kPXAuthorityGuideViewNibName = "PXAuthorityGuideView";
inline constexpr double kPXCoverDismissDuration = 0.2;

void QMRegisterAlbumCoverNibs();

class PXSyncProgressView : public platform::View {
 public:
  explicit PXSyncProgressView(const platform::Rect& frame);
  static std::shared_ptr<PXSyncProgressView> instanceFromXib();

  float progress() const { return progress_; }
  void setProgress(float progress);
  void dismiss();
  void onClickedMenuButton();
  void awakeFromNib();

  std::shared_ptr<platform::ImageView> imageView;
  std::shared_ptr<platform::Label> textLabel;
  std::shared_ptr<platform::Label> detailTextLabel;
  std::shared_ptr<platform::ProgressView> progressView;
  std::shared_ptr<platform::Button> menuBtn;

 private:
  float progress_ = 0;
};

class PXAuthorityGuideView : public platform::View {
 public:
  explicit PXAuthorityGuideView(const platform::Rect& frame);
  static std::shared_ptr<PXAuthorityGuideView> authorityGuideView();

  void initialize();
  void onClickedMenuButton();

  std::shared_ptr<platform::Label> titleLabel;
  std::shared_ptr<platform::Label> firstStepLabel;
  std::shared_ptr<platform::Label> secondStepLabel;
  std::shared_ptr<platform::Label> thirdStepLabel;
};

// Opens the side menu of the application's root container, when there is one.
void PXOpenSideMenu();
