// PXShareSelectionView: the small sheet on which the person picks the page
// template of a photo share: "普通分享" (template 0) or "时光分享" (template
// 1), or cancels. Laid out by the nib "PXShareSelectionView" (registered by
// `QMRegisterShareInterface`): the sheet fills its parent (black at alpha
// 0.1) and holds, at its bottom, a white card with the title, the two
// choices with their labels and the cancel bar.
//
// Each button passes the sheet and itself to the delegate's matching method;
// a touch that ends on the sheet outside the buttons acts as cancel.
//
// Threads: main thread only. Ownership: made with std::make_shared (the
// nib); its superview owns it; the delegate is held weakly. Failure: none.
#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

inline constexpr const char* kPXShareSelectionViewNibName = "PXShareSelectionView";

class PXShareSelectionView;

class PXShareSelectionViewDelegate {
 public:
  virtual ~PXShareSelectionViewDelegate() = default;
  virtual void shareSelectionViewOnClickedNormalBtn(PXShareSelectionView& view, platform::Button& button) {}
  virtual void shareSelectionViewOnClickedMomentBtn(PXShareSelectionView& view, platform::Button& button) {}
  virtual void shareSelectionViewOnClickedCancelBtn(PXShareSelectionView& view, platform::Button* button) {}
};

class PXShareSelectionView : public platform::View {
 public:
  static std::shared_ptr<PXShareSelectionView> instanceWithDelegate(std::weak_ptr<PXShareSelectionViewDelegate> delegate);
  explicit PXShareSelectionView(const platform::Rect& frame);

  struct Outlets {
    std::shared_ptr<platform::Label> title, normalLabel, momentLabel;
    std::shared_ptr<platform::Button> normal, moment, cancel;
  };
  void setOutlets(const Outlets& outlets);
  std::shared_ptr<platform::Label> titleLabel() const { return titleLabel_.lock(); }
  std::shared_ptr<platform::Label> normalLabel() const { return normalLabel_.lock(); }
  std::shared_ptr<platform::Label> momentLabel() const { return momentLabel_.lock(); }
  std::shared_ptr<platform::Button> normalButton() const { return normalButton_.lock(); }
  std::shared_ptr<platform::Button> momentButton() const { return momentButton_.lock(); }
  std::shared_ptr<platform::Button> cancelButton() const { return cancelButton_.lock(); }

  std::shared_ptr<PXShareSelectionViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXShareSelectionViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadComponents();
  void onClickedNormalBtn();
  void onClickedMomentBtn();
  void onClickedCancelBtn();
  void touchesEnded(const platform::TouchList& touches, const platform::Event* event) override;

 private:
  std::weak_ptr<platform::Label> titleLabel_, normalLabel_, momentLabel_;
  std::weak_ptr<platform::Button> normalButton_, momentButton_, cancelButton_;
  std::weak_ptr<PXShareSelectionViewDelegate> delegate_;
};

void PXRegisterShareSelectionViewNib();
