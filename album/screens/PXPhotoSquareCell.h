// PXPhotoSquareCell: the square photo cell of the moments timeline (and of
// the print list). It shows one display photo, marks a photo that is only on
// the phone, shows a check box in selection mode, covers the last square of
// a collapsed moment with the expand control (PXCoverButton) and reports a
// long press to its delegate.
//
//   - `widthForCellSize(kind)`: the grid unit. S is the main screen's bounds
//     width, except with the device held landscape (3 or 4) on a system
//     version from "7.0" up to but not including "8.0" (numeric comparison),
//     where it is the bounds height − 20. Kind 0 (W0) floor((S − 20) / 3),
//     kind 1 (W1) floor((S − 18) / 2), kind 2 (W2) 3 W0 + 4; others W0.
//   - `setPhoto` of another photo object: "img_default.png" at once, the
//     upload mark following the new photo's `remoteID` and `isUploading` (the
//     cell holds the tokens, so the old photo is no longer followed), then the
//     image through the asset cache (`setImageWithPhoto`) at the size code of
//     `sizeFromFrame` (0 below W1 wide, else 500). A photo whose image cannot
//     be had keeps the placeholder. The same photo again does nothing.
//   - The upload mark ("icon_photoSaving", bottom right): hidden with a remote
//     id; else shown, and while uploading turning on "transform.rotation.z"
//     once every 5 s without end (`qm_rotate`); every change starts afresh.
//   - The select button (a PXCheckButton, hidden, not interactive) follows
//     the cell's "selected" state; `switchToMultiSelectMode` shows or hides
//     it (leaving unchecks it).
//   - `toggleExpandModeWithIndex(path, threshold)`: shows the cover on item
//     threshold − 1 of a moment of more photos than the threshold (black at
//     40 %, the count of hidden photos, count − 9, as "%u", and
//     "icon_expanding_arrow" under it); else hides it. A tap on the cover,
//     like `performExpandActionWithCompletion`, expands the cell's section
//     through its PXExpandableCollectionView and hides the cover.
//   - A long press, outside selection mode, tells the delegate.
//   - `prepareForReuse` hides the cover and leaves selection mode.
//
// Threads: main thread only (the moments cache sets the photo's observable
// fields there). Ownership: the cell holds its photo, its moment and the
// observation tokens; the delegate weakly. Failure: none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "album/model/Models/PXMomentWrapper.h"
#include "album/model/Models/PXPhoto.h"
#include "app/View/PXCheckButton.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"

class PXExpandableCollectionView;
class PXPhotoSquareCell;

class PXSelectable {
 public:
  virtual ~PXSelectable() = default;
  virtual void switchToMultiSelectMode(bool on) = 0;
  virtual bool isSelected() const = 0;
  virtual void setSelected(bool selected) = 0;
};

class PXPhotoSquareCellDelegate {
 public:
  virtual ~PXPhotoSquareCellDelegate() = default;
  virtual void photoSquareCellDidLongPressed(PXPhotoSquareCell& cell) = 0;
};

// The expand control: the number in the middle, the arrow under it.
class PXCoverButton : public platform::Button {
 public:
  explicit PXCoverButton(const platform::Rect& frame = {});
  platform::Rect titleRectForContentRect(const platform::Rect& contentRect) const override;
  platform::Rect imageRectForContentRect(const platform::Rect& contentRect) const override;
};

class PXPhotoSquareCell : public platform::CollectionViewCell,
                         public PXSelectable,
                         public PXCheckButtonDelegate {
 public:
  using ExpandCompletion = std::function<void(bool finished)>;

  static double widthForCellSize(std::int64_t kind);
  static int sizeFromFrame(const platform::Rect& frame);

  explicit PXPhotoSquareCell(const platform::Rect& frame = {});

  const std::shared_ptr<PXPhoto>& photo() const { return photo_; }
  void setPhoto(std::shared_ptr<PXPhoto> photo);
  const std::shared_ptr<PXMomentWrapper>& moment() const { return moment_; }
  void setMoment(std::shared_ptr<PXMomentWrapper> moment) { moment_ = std::move(moment); }
  std::optional<platform::IndexPath> indexPath() const { return indexPath_; }
  void setIndexPath(platform::IndexPath indexPath) { indexPath_ = indexPath; }
  std::shared_ptr<PXPhotoSquareCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXPhotoSquareCellDelegate> delegate) { delegate_ = std::move(delegate); }

  platform::ImageView& imageView() const { return *imageView_; }
  platform::ImageView& uploadingIconView() const { return *uploadingIconView_; }
  PXCheckButton& selectButton() const { return *selectButton_; }
  // The cover, once made.
  PXCoverButton* expandActionButton() const { return expandActionButton_.get(); }
  platform::LongPressGestureRecognizer& longPressGesture() const { return *longPressGesture_; }
  bool inExpandMode() const { return expandActionButton_ && !expandActionButton_->isHidden(); }

  void switchToMultiSelectMode(bool on) override;
  bool isSelected() const override { return CollectionViewCell::isSelected(); }
  void setSelected(bool selected) override { CollectionViewCell::setSelected(selected); }
  void toggleExpandModeWithIndex(platform::IndexPath indexPath, std::int64_t collapseThreshold);
  void performExpandActionWithCompletion(ExpandCompletion completion);
  PXExpandableCollectionView* parentCollectionView() const;

  void checkButtonValueChanged(PXCheckButton& button) override {}
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  void loadComponents();
  void refreshUploadState();
  void showExpandActionButton(bool show);
  void onLongPressedPhoto(platform::GestureRecognizer& recognizer);

  std::shared_ptr<PXPhoto> photo_;
  std::shared_ptr<PXMomentWrapper> moment_;
  std::optional<platform::IndexPath> indexPath_;
  std::weak_ptr<PXPhotoSquareCellDelegate> delegate_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::ImageView> uploadingIconView_;
  std::shared_ptr<PXCheckButton> selectButton_;
  std::shared_ptr<PXCoverButton> expandActionButton_;
  std::shared_ptr<platform::LongPressGestureRecognizer> longPressGesture_;
  platform::KeyValueObservation selectedObservation_;
  platform::Observable<std::optional<std::string>>::Token remoteIDToken_;
  platform::Observable<bool>::Token uploadingToken_;
};
