// QMAfterLoginGuideView: the panel shown once after sign-in that asks the
// user to turn automatic photo backup on (the root container shows it and
// answers its buttons).
//
// `instanceWithDelegate` loads the nib "QMAfterLoginGuideView" (the last
// top-level object), sets the delegate and runs `loadComponents`: the
// title, text and detail labels and the cancel button's normal title in
// 0x666666; on a phone whose screen is 480 points high the title's top
// constraint of the nib (`titleLabelTopConstraint`) is replaced by
// "V:|-20-[titleLabel]". The confirm and cancel buttons (`onClickedConfirmBtn`,
// `onClickedCancelBtn`) hand the tap to the delegate with the view and the
// button; a delegate that does not answer, or none, makes them do nothing.
// The view changes no setting itself.
//
// Threads: main thread only. Ownership: the delegate is weak; the buttons'
// actions hold the view weakly; the outlets are the view's subviews.
// Failure: a missing nib raises (storyboard.h), as any missing interface file.
#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/view.h"

inline constexpr const char* kQMAfterLoginGuideViewNibName = "QMAfterLoginGuideView";

class QMAfterLoginGuideView;

// Every operation optional.
class QMAfterLoginGuideViewDelegate {
 public:
  virtual ~QMAfterLoginGuideViewDelegate() = default;
  virtual void shareGuideViewOnClickedConfirmBtn(QMAfterLoginGuideView& view, platform::Button& button) {}
  virtual void shareGuideViewOnClickedCancelBtn(QMAfterLoginGuideView& view, platform::Button& button) {}
};

class QMAfterLoginGuideView : public platform::View {
 public:
  using View::View;

  static std::shared_ptr<QMAfterLoginGuideView> instanceWithDelegate(
      std::weak_ptr<QMAfterLoginGuideViewDelegate> delegate);
  void loadComponents();

  std::shared_ptr<QMAfterLoginGuideViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QMAfterLoginGuideViewDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<platform::Label>& textLabel() const { return textLabel_; }
  const std::shared_ptr<platform::Label>& detailTextLabel() const { return detailTextLabel_; }
  const std::shared_ptr<platform::Button>& confirmButton() const { return confirm_; }
  const std::shared_ptr<platform::Button>& cancelButton() const { return cancel_; }
  const std::shared_ptr<platform::LayoutConstraint>& titleLabelTopConstraint() const { return titleTop_; }

  // The nib's outlets.
  struct Outlets {
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::ImageView> imageView;
    std::shared_ptr<platform::Label> textLabel;
    std::shared_ptr<platform::Label> detailTextLabel;
    std::shared_ptr<platform::Button> confirmButton;
    std::shared_ptr<platform::Button> cancelButton;
    std::shared_ptr<platform::LayoutConstraint> titleLabelTopConstraint;
  };
  void setOutlets(Outlets outlets);

  void onClickedConfirmBtn();
  void onClickedCancelBtn();

 private:
  std::weak_ptr<QMAfterLoginGuideViewDelegate> delegate_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::Label> textLabel_;
  std::shared_ptr<platform::Label> detailTextLabel_;
  std::shared_ptr<platform::Button> confirm_;
  std::shared_ptr<platform::Button> cancel_;
  std::shared_ptr<platform::LayoutConstraint> titleTop_;
};

// The nibs of the backup guides ("QMAfterLoginGuideView",
// "QMBackupGuideView", "QMReadPhotoErrorView", "QMTakePhotoGuideView").
void QMRegisterGuideNibs();
