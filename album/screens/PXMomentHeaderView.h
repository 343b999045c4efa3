// The moment card's top and bottom on the timeline.
//
// PXMomentHeaderView, a section header: at its bottom the card top
// (`bgView`, 45 points high, 5 in from each side) with the moment's time and
// place and a check box (`selectButton`, a PXCheckButton of the event type,
// 40 points wide at the right) that selects the whole moment; above it, 30
// points high, the day row (`topLabel`, the moment's `dateString`), which
// `setTopLabelHidden` hides for every moment but a day's first.
//   - `setMoment`: a moment known to the server (its record has a remote id)
//     shows `textLabel` (the time) over `detailTextLabel` (the record's
//     `attributeTitle`, the place line); a local one shows `midLabel` alone
//     (the time, grey, centred in the card top).
//   - A tap on the place line asks the delegate to edit the place
//     (`headerViewOnClickedEditBtn`); the tap is on only for a server moment
//     outside selection mode (`switchToMultiSelectMode`). A change of the
//     check box made by a person tells the delegate
//     (`headerViewOnClickedCheckBtn`); one made in code (`setSelected`) does
//     not. Leaving selection mode unchecks the box.
//   - Observations: "PXMomentHeaderViewShouldChangeSelectedState" (user info
//     {"momentID", "selected"}) sets the box when "momentID" is its moment's
//     id; "kVenueDidChangedNotificationKey" (user info {"moment": the changed
//     PXMomentWrapper as an object value}) refreshes the labels when that is
//     its own server moment (same id); a header that joins a collection view
//     follows its "allowsMultipleSelection" (switching on each change).
//     The platform's notification object is an address, so the posters put
//     what the header reads in the user info.
//
// PXMomentFooterView, a section footer: the card bottom filling it, 5 points
// in from each side.
//
// Threads: main thread only. Ownership: the header holds its moment and its
// observations (they end with it); the delegate weakly. Failure: none; a
// notification without the expected values is ignored.
#pragma once

#include <memory>

#include "album/model/Models/PXMomentWrapper.h"
#include "album/screens/PXPhotoSquareCell.h"
#include "app/Categories/QMObservers.h"
#include "app/View/PXCheckButton.h"
#include "platform/core/notification_center.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

inline constexpr const char* kPXMomentHeaderViewShouldChangeSelectedState =
    "PXMomentHeaderViewShouldChangeSelectedState";
inline constexpr const char* kVenueDidChangedNotificationKey = "kVenueDidChangedNotificationKey";
// The user-info key of the changed moment wrapper in the venue notification.
inline constexpr const char* kVenueDidChangedMomentKey = "moment";

class PXMomentHeaderView;

class PXMomentHeaderViewDelegate : public PXCheckButtonDelegate {
 public:
  virtual void headerViewOnClickedEditBtn(PXMomentHeaderView& header, platform::GestureRecognizer& sender) = 0;
  virtual void headerViewOnClickedCheckBtn(PXMomentHeaderView& header, PXCheckButton& sender) = 0;
  void checkButtonValueChanged(PXCheckButton&) override {}
};

class PXMomentHeaderView : public platform::CollectionReusableView,
                           public PXSelectable,
                           public PXCheckButtonDelegate,
                           public QMObservers {
 public:
  // Made with make_shared: the check box reaches the header weakly, wired
  // when the header enters a superview.
  explicit PXMomentHeaderView(const platform::Rect& frame = {});

  const std::shared_ptr<PXMomentWrapper>& moment() const { return moment_; }
  void setMoment(std::shared_ptr<PXMomentWrapper> moment);
  std::shared_ptr<PXMomentHeaderViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXMomentHeaderViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void setTopLabelHidden(bool hidden);
  bool isTopLabelHidden() const { return topLabel_->isHidden(); }
  bool isSelected() const override;
  void setSelected(bool selected) override;
  void switchToMultiSelectMode(bool on) override;

  platform::ImageView& bgView() const { return *bgView_; }
  platform::View& labelBgView() const { return *labelBgView_; }
  platform::Label& textLabel() const { return *textLabel_; }
  platform::Label& detailTextLabel() const { return *detailTextLabel_; }
  platform::Label& midLabel() const { return *midLabel_; }
  platform::Label& topLabel() const { return *topLabel_; }
  PXCheckButton& selectButton() const { return *selectButton_; }
  platform::TapGestureRecognizer& venueTapGesture() const { return *venueTapGesture_; }

  void checkButtonValueChanged(PXCheckButton& button) override;
  void prepareForReuse() override {}
  void didMoveToSuperview() override;
  void layoutSubviews() override;

 private:
  void commonInit();
  void onClikedEditBtn(platform::GestureRecognizer& recognizer);
  void selectStateChanged(const platform::Notification& notification);
  void venueDidChange(const platform::Notification& notification);

  std::shared_ptr<PXMomentWrapper> moment_;
  std::weak_ptr<PXMomentHeaderViewDelegate> delegate_;
  std::shared_ptr<platform::ImageView> bgView_;
  std::shared_ptr<platform::View> labelBgView_;
  std::shared_ptr<platform::Label> textLabel_;
  std::shared_ptr<platform::Label> detailTextLabel_;
  std::shared_ptr<platform::Label> midLabel_;
  std::shared_ptr<platform::Label> topLabel_;
  std::shared_ptr<PXCheckButton> selectButton_;
  std::shared_ptr<platform::TapGestureRecognizer> venueTapGesture_;
  platform::Observation selectionObservation_;
  platform::KeyValueObservation multipleSelectionObservation_;
};

class PXMomentFooterView : public platform::CollectionReusableView {
 public:
  explicit PXMomentFooterView(const platform::Rect& frame = {});
  platform::ImageView& bgView() const { return *bgView_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ImageView> bgView_;
};
