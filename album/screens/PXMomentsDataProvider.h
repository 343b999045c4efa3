// PXMomentsDataProvider: the data source and delegate of the moments
// timeline. It turns the moments cache (album/model/Cache/PXMomentsCache.h)
// into the timeline's sections (one per moment, newest first) and items (one
// per display photo), configures the photo squares and the moment headers,
// keeps the whole-moment selection of selection mode, feeds the time scroll
// bar and a floating copy of the moment header, and forwards the scroll
// events to the pull header. It presents nothing: every change of screen goes
// through its screen, the PXMomentsDataProviderDelegate below.
//
//   - Counts: sections = the cache's moments, items = a moment's photos.
//     Each section's key for the expandable collection view is its moment's
//     id, so an expanded moment stays expanded across reloads.
//   - Header heights: 130 for section 0 while the collection view holds the
//     header slot (a subview tagged kPXMomentsHeaderSlotTag); else 90 for a
//     section that starts a day (section 0, or another `dateString` than the
//     section before, in the device's zone of the moment: the cache's section
//     facts), else 52, which hides the header's day row.
//   - Many moments: the counts, the collapse threshold, the sections of
//     expanded moments and the flow layout's section metrics (the layout's
//     own inset, spacings and footer, and the header heights above) are also
//     answered for every section at once, from the cache's section facts
//     (made when the cache loads), so a reload does not ask each moment.
//   - Selection mode is the collection view's multiple selection. A tap
//     outside it deselects the item and hands the cell to the screen. In it,
//     selecting the last unselected photo of a moment marks the moment
//     (its id joins the selected-moment set) and posts
//     "PXMomentHeaderViewShouldChangeSelectedState" {"momentID", "selected":
//     true} (as the user info, synchronously); a deselection unmarks it and
//     posts false. A header's check box marks or unmarks its moment and
//     selects or deselects all its photos, expanding a collapsed moment
//     first (entering selection mode if needed). A long press enters
//     selection mode, selects the photo and marks a moment of one photo.
//     `switchSelectMode(false)` clears every selection and mark and reloads
//     the screen once.
//   - Scrolling: one hit test per scroll, at (the view's mid-x + 10, the
//     offset's y), sets the scroll bar's date (while the handle shows) and
//     shows the floating header over an expanded moment that is not the
//     first; a drag that ends faster than kPXScrollBarFlingVelocity points
//     per second, over content of at least kPXScrollBarMinimumContentHeight
//     and with a target below the top, grows the handle; the end of a
//     deceleration (bar not tracking) shrinks it.
//   - Month feed: the months of the cache's `monthlyStat`, newest first, as
//     "yyyy年MM月"; the index of the first visible cell's month (0 when none);
//     a chosen month scrolls its newest moment to the top.
//   - Cache upkeep, from notifications delivered on the main queue:
//     "kBackupManagerLocalPhotoUploadBegin" and
//     "kBackupManagerLocalPhotoUploaded" patch the cached photo (no reload);
//     "LocalAssetPhotoMissing" (posted on any thread, delivered here on the
//     main queue) schedules the missing-photo sweep kPXMissingPhotoSweepDelay
//     later, a new report replacing the pending one, so a burst gives one
//     sweep: the asset cache's missing URLs are taken, their PXLocalPhoto and
//     PXMomentMembership rows deleted in one transaction (one statement per
//     table), and, when camera-roll rows were there, their cached photos
//     leave the cache, followed by one reload of the screen;
//     "kPhotoDeletedNotification" takes each deleted photo's cached display
//     photo (by remote id, else asset URL) out of the cache and reloads.
//
// Threads: main thread only; the notifications are delivered there.
// Ownership: made with make_shared by the screen, which owns it; the screen
// is held weakly; the provider owns its scroll bar, its floating header, its
// cache and its pending sweep (a one-shot timer that holds it weakly); the
// collection view holds it weakly as data source and delegate.
// Failure: a section or a header whose moment is not in the cache does
// nothing (logged); rows that cannot be deleted are logged by the record
// layer and leave the timeline as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "album/model/Cache/PXMomentsCache.h"
#include "album/screens/PXExpandableCollectionView.h"
#include "album/screens/PXMomentHeaderView.h"
#include "album/screens/PXPhotoSquareCell.h"
#include "album/screens/scrollBar/PXVerticalScrollBar.h"
#include "app/Categories/QMObservers.h"
#include "browser/TavoRefreshTableHeaderView.h"
#include "platform/core/timer.h"
#include "platform/ui/view_controller.h"

class PXMomentsDataProvider;

inline constexpr std::int64_t kPXMomentsHeaderSlotTag = 2236962;
inline constexpr double kPXMomentHeaderHeightWithSlot = 130;
inline constexpr double kPXMomentHeaderHeightNewDay = 90;
inline constexpr double kPXMomentHeaderHeightSameDay = 52;
inline constexpr double kPXFloatingHeaderHeight = 44;
inline constexpr double kPXMissingPhotoSweepDelay = 0.2;
inline constexpr double kPXScrollBarFlingVelocity = 2200;  // points per second
inline constexpr double kPXScrollBarMinimumContentHeight = 1500;
inline constexpr const char* kPXMomentToVenueSegue = "SegueMomentToVenue";

// The timeline screen as the provider sees it.
class PXMomentsDataProviderDelegate {
 public:
  virtual ~PXMomentsDataProviderDelegate() = default;
  // After every change of the selection.
  virtual void momentsDataProviderSelectedPhotosChanged(PXMomentsDataProvider& provider) = 0;
  // A photo tapped outside selection mode.
  virtual void momentsDataProviderDidSelectPhotoCell(PXMomentsDataProvider& provider, PXPhotoSquareCell& cell) = 0;

  // The screen's own operations the provider relies on.
  virtual std::shared_ptr<PXExpandableCollectionView> tableView() = 0;
  // The screen as a view controller: its view, editing state, segues and
  // navigation controller.
  virtual platform::ViewController& momentsViewController() = 0;
  virtual void reloadTableView() = 0;
  virtual void toggleSelectingMode(bool on) = 0;
  virtual std::shared_ptr<TavoRefreshTableHeaderView> refreshHeaderView() = 0;
  virtual void pullToRefresh() = 0;
  virtual bool isRefreshing() = 0;
};

class PXMomentsDataProvider : public PXExpandableCollectionViewDataSource,
                              public PXExpandableCollectionViewDelegate,
                              public PXPhotoSquareCellDelegate,
                              public PXMomentHeaderViewDelegate,
                              public PXVerticalScrollBarDelegate,
                              public TavoRefreshTableHeaderDelegate,
                              public QMObservers,
                              public std::enable_shared_from_this<PXMomentsDataProvider> {
 public:
  // `initWithMainController:`: keeps the screen weakly and observes the
  // cache's notifications.
  explicit PXMomentsDataProvider(std::weak_ptr<PXMomentsDataProviderDelegate> mainController);
  ~PXMomentsDataProvider() override;

  void controllerDidLoad();
  void controllerDidUnLoad();
  void layoutVerticalScrollbar();
  void switchSelectMode(bool on);
  std::vector<std::shared_ptr<PXPhoto>> selectedPhotos();
  std::size_t selectedPhotosCount();
  bool haveSelectedPhoto() { return selectedPhotosCount() > 0; }
  void scrollMomentToVisible(const std::shared_ptr<PXMomentWrapper>& moment);

  std::shared_ptr<PXMomentsDataProviderDelegate> mainController() const { return mainController_.lock(); }
  const std::shared_ptr<PXMomentsCache>& momentCache() const { return momentCache_; }
  void setMomentCache(std::shared_ptr<PXMomentsCache> cache);
  const std::set<std::int32_t>& selectedMomentIDSet() const { return selectedMomentIDSet_; }
  const std::shared_ptr<PXVerticalScrollBar>& verticalScrollBar() const { return verticalScrollBar_; }
  const std::shared_ptr<PXMomentHeaderView>& sectionHeaderView() const { return sectionHeaderView_; }
  bool isSweepPending() const { return photoAssetMissingProcessBlock_ && photoAssetMissingProcessBlock_->isValid(); }

  // Data source.
  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView& collectionView) override;
  std::int64_t collectionViewNumberOfItemsInSection(platform::CollectionView& collectionView,
                                                   std::int64_t section) override;
  bool collectionViewNumberOfItemsInSections(platform::CollectionView& collectionView,
                                             std::vector<std::int64_t>& counts) override;
  bool collectionViewSectionsForKeys(platform::CollectionView& collectionView, const std::set<std::string>& keys,
                                     std::vector<std::int64_t>& sections) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      platform::CollectionView& collectionView, platform::IndexPath indexPath) override;
  std::shared_ptr<platform::CollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
      platform::CollectionView& collectionView, const std::string& kind, platform::IndexPath indexPath) override;
  std::optional<std::string> collectionViewKeyForSection(platform::CollectionView& collectionView,
                                                         std::int64_t section) override;

  // Delegate and flow layout.
  std::optional<platform::Size> collectionViewLayoutSizeForItemAtIndexPath(platform::CollectionView& collectionView,
                                                                          platform::CollectionViewLayout& layout,
                                                                          platform::IndexPath indexPath) override;
  std::optional<platform::Size> collectionViewLayoutReferenceSizeForHeaderInSection(
      platform::CollectionView& collectionView, platform::CollectionViewLayout& layout, std::int64_t section) override;
  bool collectionViewLayoutUniformSectionMetrics(platform::CollectionView& collectionView,
                                                 platform::CollectionViewLayout& layout,
                                                 platform::CollectionViewFlowSectionMetrics& metrics,
                                                 std::vector<double>& headerLengths) override;
  std::int64_t collectionViewCollapseThresholdForSection(platform::CollectionView& collectionView,
                                                         std::int64_t section) override;
  std::optional<std::int64_t> collectionViewCollapseThresholdForEverySection(
      platform::CollectionView& collectionView) override;
  void collectionViewDidSelectItemAtIndexPath(platform::CollectionView& collectionView,
                                              platform::IndexPath indexPath) override;
  void collectionViewDidDeselectItemAtIndexPath(platform::CollectionView& collectionView,
                                                platform::IndexPath indexPath) override;

  // Scrolling.
  void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  void scrollViewWillEndDragging(platform::ScrollView& scrollView, platform::Point velocity,
                                 platform::Point& targetContentOffset) override;
  void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

  // The views'.
  void photoSquareCellDidLongPressed(PXPhotoSquareCell& cell) override;
  void headerViewOnClickedEditBtn(PXMomentHeaderView& header, platform::GestureRecognizer& sender) override;
  void headerViewOnClickedCheckBtn(PXMomentHeaderView& header, PXCheckButton& sender) override;
  std::optional<std::vector<std::string>> verticalScrollBarDataArrayForExpandedTable() override;
  std::optional<std::int64_t> verticalScrollBarselectedIndexForExpandedTable() override;
  void verticalScrollBarDidSelectIndex(PXVerticalScrollBar& bar, std::int64_t index) override;
  void tavoRefreshTableHeaderDidTriggerRefresh(TavoRefreshTableHeaderView& view) override;
  bool tavoRefreshTableHeaderDataSourceIsLoading(TavoRefreshTableHeaderView& view) override;

  // The header height rule's day test.
  bool shouldDisplaySectionHeader(std::int64_t section);

 private:
  PXMomentWrapperArray* momentArray();
  std::shared_ptr<PXMomentWrapper> momentAt(std::int64_t section);
  std::shared_ptr<PXExpandableCollectionView> tableView() const;
  std::int64_t collapseThreshold() const;
  void postSelectedState(std::int32_t momentID, bool selected);
  void tellSelectionChanged();
  void didSelectItemInSelectMode(platform::CollectionView& collectionView, platform::IndexPath indexPath);
  void setSelectedStatusOfSection(std::int64_t section, bool selected);
  void setSelectedStatusAfterExpansion(std::int64_t section, bool selected, bool finished);
  void scheduleMissingPhotoSweep();
  void sweepMissingPhotos(platform::Timer& timer);
  void updateAfterPhotosDeleted(const PXPhotoArray& photos);
  void photosDeletedNotice(const platform::Notification& notification);

  std::weak_ptr<PXMomentsDataProviderDelegate> mainController_;
  std::shared_ptr<PXMomentsCache> momentCache_;
  std::set<std::int32_t> selectedMomentIDSet_;
  std::shared_ptr<PXVerticalScrollBar> verticalScrollBar_;
  std::shared_ptr<PXMomentHeaderView> sectionHeaderView_;
  platform::TimerPtr photoAssetMissingProcessBlock_;
  std::vector<std::string> expandedTableDataArray_;
};
