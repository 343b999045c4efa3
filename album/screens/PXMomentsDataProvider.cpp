/*
 * Serves the moments timeline as its collection view's data source and delegate, and runs a
 * floating section header, a vertical scroll bar and upkeep of the moment cache. Every count,
 * cell, header and size answer reads the moment cache set by setMomentCache: one section per
 * moment wrapper and one item per photo. The bulk answers use the cache's section facts (photo
 * counts, day starts, moment ids). controllerDidLoad hooks the view, registers the reusable views
 * and adds the scroll bar and floating header; controllerDidUnLoad removes the observers and
 * cancels the pending missing-photo timer. Selection lives both in the view's selected index paths
 * and in selectedMomentIDSet_, and headers learn of changes to the set through the selected-state
 * notification. The main controller is held weakly, so each call first checks that it still lives.
 */
#include "album/screens/PXMomentsDataProvider.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/screens/PXMomentLayout.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/db/sqlite_database.h"
#include "platform/text/format.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"
#include "session/QMAlbumModule.h"
#include "session/QMSessionService.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"album"};
constexpr const char* kCellIdentifier = "cell";
constexpr const char* kHeaderIdentifier = "header";
constexpr const char* kFooterIdentifier = "footer";

// The scroll bar's frame on the screen's view: below the bars, above the toolbar.
Rect scrollBarFrame(const View& view) {
  // The height is the screen height less 249 (64+45+90+50), e.g. 319 on a 568-high screen, with
  // the top at 135.
  return Rect::make(0, 135, view.frame().size.width, Screen::main().bounds().size.height - 64 - 45 - 90 - 50);
}

// Used only for the not-found log; absent optional fields print "(null)".
std::string describeMoment(const PXMomentWrapper& moment) {
  const auto& m = moment.dbMoment;
  if (!m) return "<PXMoment (none)>";
  return "<PXMoment id=" + std::to_string(m->id) + " remoteID=" + m->remoteID.value_or("(null)") +
         " dateString=" + m->dateString.value_or("(null)") + ">";
}

}  // namespace

PXMomentsDataProvider::PXMomentsDataProvider(std::weak_ptr<PXMomentsDataProviderDelegate> mainController)
    : mainController_(std::move(mainController)) {
  // The observers are the provider's own (QMObservers) and go with it; each
  // is delivered on the main queue, whatever thread posted.
  qm_observe(kBackupManagerLocalPhotoUploaded, [this](const Notification& n) {
    // Notices that arrive before a cache is set, or whose info is not a dictionary, are dropped.
    if (!momentCache_ || !n.userInfo.isDict()) return;
    const Value& url = n.userInfo["assetURL"];
    // The upload is passed on only when the asset URL is text.
    if (!url.isText()) return;
    momentCache_->assetUploaded(url.stringValue(), n.userInfo["remotePhoto"].object<QMPicture>());
  });
  qm_observe(kBackupManagerLocalPhotoUploadBegin, [this](const Notification& n) {
    if (!momentCache_ || !n.userInfo.isDict()) return;
    const Value& url = n.userInfo["assetURL"];
    if (url.isText()) momentCache_->assetBeginUpload(url.stringValue());
  });
  // Reported on whatever thread found the asset gone: the handle of the
  // pending sweep is only touched here, on the main queue.
  qm_observe(LocalAssetPhotoMissingNotification, [this](const Notification&) { scheduleMissingPhotoSweep(); });
  qm_observe(kPhotoDeletedNotification, [this](const Notification& n) { photosDeletedNotice(n); });
}

// Cancels a pending sweep so that the timer does not run after the provider is gone.
PXMomentsDataProvider::~PXMomentsDataProvider() {
  if (photoAssetMissingProcessBlock_) photoAssetMissingProcessBlock_->invalidate();
}

// Null once the screen is gone, so each caller checks it.
std::shared_ptr<PXExpandableCollectionView> PXMomentsDataProvider::tableView() const {
  auto screen = mainController_.lock();
  return screen ? screen->tableView() : nullptr;
}

// Points into the cache's own array; null when no cache is set.
PXMomentWrapperArray* PXMomentsDataProvider::momentArray() {
  return momentCache_ ? &momentCache_->moments() : nullptr;
}

// Null for a negative section, a section past the end, or a slot holding no wrapper.
std::shared_ptr<PXMomentWrapper> PXMomentsDataProvider::momentAt(std::int64_t section) {
  auto* moments = momentArray();
  if (!moments || section < 0 || static_cast<std::size_t>(section) >= moments->size()) return nullptr;
  return (*moments)[static_cast<std::size_t>(section)];
}

std::int64_t PXMomentsDataProvider::collapseThreshold() const { return PXMomentLayout::collapseThreshold(); }

void PXMomentsDataProvider::controllerDidLoad() {
  assertOnMain();
  auto screen = mainController_.lock();
  if (!screen) return;
  auto view = screen->tableView();
  const std::shared_ptr<View>& screenView = screen->momentsViewController().view();
  if (!view || !screenView) return;
  // Delegate and data source are handed over as weak references to this provider.
  view->setDelegate(weakFrom(this));
  view->setDataSource(weakFrom(this));
  view->registerClassForSupplementaryViewOfKind(CollectionView::reusableViewClass<PXMomentHeaderView>(),
                                                kCollectionElementKindSectionHeader, kHeaderIdentifier);
  view->registerClassForSupplementaryViewOfKind(CollectionView::reusableViewClass<PXMomentFooterView>(),
                                                kCollectionElementKindSectionFooter, kFooterIdentifier);

  // The bar lives on the screen's view rather than in the scrolling content, so it stays in place
  // while the list moves, and this provider feeds it.
  verticalScrollBar_ = PXVerticalScrollBar::make(scrollBarFrame(*screenView), view, weakFrom(this));
  screenView->addSubview(verticalScrollBar_);

  // The floating header is as wide as the screen and starts hidden; only scrolling into an
  // expanded section shows it. With this provider as its delegate, its check and place taps take
  // the same path as the in-list headers.
  sectionHeaderView_ = std::make_shared<PXMomentHeaderView>(
      Rect::make(0, 0, Screen::main().bounds().size.width, kPXFloatingHeaderHeight));
  sectionHeaderView_->setAlpha(0.9);
  sectionHeaderView_->setHidden(true);
  sectionHeaderView_->setDelegate(weakFrom(this));
  sectionHeaderView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  screenView->addSubview(sectionHeaderView_);
  const std::map<std::string, std::shared_ptr<View>> views{{"header", sectionHeaderView_}};
  // The constraints pin it to the left, right and top edges and fix its height at 44, which is why
  // autoresizing constraints were turned off above.
  screenView->addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:|-0-[header]-0-|", 0, {}, views));
  screenView->addConstraints(LayoutConstraint::constraintsWithVisualFormat("V:|-0-[header(==44)]", 0, {}, views));
}

void PXMomentsDataProvider::controllerDidUnLoad() {
  assertOnMain();
  // The observers go here already, not only with the provider.
  qm_removeAllObservers();
  if (photoAssetMissingProcessBlock_) photoAssetMissingProcessBlock_->invalidate();
  photoAssetMissingProcessBlock_.reset();
}

void PXMomentsDataProvider::layoutVerticalScrollbar() {
  auto screen = mainController_.lock();
  if (!screen || !verticalScrollBar_) return;
  if (const auto& view = screen->momentsViewController().view()) verticalScrollBar_->updateFrame(scrollBarFrame(*view));
}

// --- counts and views ---

std::int64_t PXMomentsDataProvider::numberOfSectionsInCollectionView(CollectionView&) {
  auto* moments = momentArray();
  return moments ? static_cast<std::int64_t>(moments->size()) : 0;
}

std::int64_t PXMomentsDataProvider::collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t section) {
  // Asked of every section at each reload: read in place.
  auto* moments = momentArray();
  if (!moments || section < 0 || static_cast<std::size_t>(section) >= moments->size()) return 0;
  const auto& moment = (*moments)[static_cast<std::size_t>(section)];
  // A null wrapper counts as an empty section.
  return moment ? static_cast<std::int64_t>(moment->photoCollection.size()) : 0;
}

std::optional<std::string> PXMomentsDataProvider::collectionViewKeyForSection(CollectionView&, std::int64_t section) {
  auto moment = momentAt(section);
  if (!moment) return std::nullopt;
  // The key is the moment id in decimal, and collectionViewSectionsForKeys parses it back.
  return std::to_string(moment->ID());
}

std::shared_ptr<CollectionViewCell> PXMomentsDataProvider::collectionViewCellForItemAtIndexPath(
    CollectionView& collectionView, IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<PXPhotoSquareCell>(
      collectionView.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
  // A dequeued cell that is not a photo square yields no cell.
  if (!cell) return nullptr;
  auto moment = momentAt(indexPath.section);
  const auto item = static_cast<std::size_t>(indexPath.item());
  // The photo is set only for an item in range, but the cell is configured either way.
  if (moment && item < moment->photoCollection.size()) cell->setPhoto(moment->photoCollection[item]);
  cell->setDelegate(weakFrom(this));
  cell->setMoment(moment);
  const bool multi = collectionView.allowsMultipleSelection();
  cell->switchToMultiSelectMode(multi);
  // In selection mode a cell shows as selected when its whole moment is checked or its own path is
  // selected.
  if (multi) {
    const auto selected = collectionView.indexPathsForSelectedItems();
    cell->setSelected((moment && selectedMomentIDSet_.count(moment->ID())) ||
                      std::find(selected.begin(), selected.end(), indexPath) != selected.end());
  } else {
    cell->setSelected(false);
  }
  auto* expandable = dynamic_cast<PXExpandableCollectionView*>(&collectionView);
  // A section that is not expanded gets the threshold of 9 along with the path.
  if (expandable && !expandable->isSectionExpanded(indexPath.section)) {
    cell->toggleExpandModeWithIndex(indexPath, collapseThreshold());
  }
  cell->setIndexPath(indexPath);
  return cell;
}

std::shared_ptr<CollectionReusableView> PXMomentsDataProvider::collectionViewViewForSupplementaryElementOfKind(
    CollectionView& collectionView, const std::string& kind, IndexPath indexPath) {
  if (kind == kCollectionElementKindSectionFooter) {
    // Footers are returned as dequeued, with no configuration.
    return collectionView.dequeueReusableSupplementaryViewOfKind(kind, kFooterIdentifier, indexPath);
  }
  if (kind != kCollectionElementKindSectionHeader) return nullptr;
  auto header = std::dynamic_pointer_cast<PXMomentHeaderView>(
      collectionView.dequeueReusableSupplementaryViewOfKind(kind, kHeaderIdentifier, indexPath));
  if (!header) return nullptr;
  auto moment = momentAt(indexPath.section);
  header->setMoment(moment);
  header->setDelegate(weakFrom(this));
  const bool multi = collectionView.allowsMultipleSelection();
  header->switchToMultiSelectMode(multi);
  // Checked only in selection mode and when the moment's id is in the set.
  header->setSelected(multi && moment && selectedMomentIDSet_.count(moment->ID()) > 0);
  // The day row shows only on a moment that starts a new day.
  header->setTopLabelHidden(!shouldDisplaySectionHeader(indexPath.section));
  return header;
}

void PXMomentsDataProvider::setMomentCache(std::shared_ptr<PXMomentsCache> cache) { momentCache_ = std::move(cache); }

bool PXMomentsDataProvider::shouldDisplaySectionHeader(std::int64_t section) {
  // Section 0, a missing cache and a section beyond the facts all show the day row.
  if (section == 0 || !momentCache_) return true;
  const auto& facts = momentCache_->sectionFacts();
  if (section < 0 || static_cast<std::size_t>(section) >= facts.size()) return true;
  return facts.startsDay[static_cast<std::size_t>(section)] != 0;
}

bool PXMomentsDataProvider::collectionViewNumberOfItemsInSections(CollectionView&, std::vector<std::int64_t>& counts) {
  if (!momentCache_) return true;  // no sections
  const auto& facts = momentCache_->sectionFacts();
  // Counts are copied in section order from the facts, so they match
  // collectionViewNumberOfItemsInSection section by section.
  counts.assign(facts.photoCounts.begin(), facts.photoCounts.end());
  return true;
}

bool PXMomentsDataProvider::collectionViewSectionsForKeys(CollectionView&, const std::set<std::string>& keys,
                                                          std::vector<std::int64_t>& sections) {
  if (!momentCache_ || keys.empty()) return true;
  // The keys are moment ids as `collectionViewKeyForSection` writes them.
  std::set<std::int32_t> wanted;
  for (const std::string& key : keys) {
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error == std::errc() && end == key.data() + key.size() && std::to_string(id) == key) wanted.insert(id);
  }
  if (wanted.empty()) return true;
  const auto& ids = momentCache_->sectionFacts().momentIDs;
  // A wanted id can match several sections; each matching section is reported.
  for (std::size_t s = 0; s < ids.size(); ++s) {
    // A missing wrapper (id 0 in the facts) has no key.
    if (wanted.count(ids[s]) && (ids[s] != 0 || momentAt(static_cast<std::int64_t>(s))))
      sections.push_back(static_cast<std::int64_t>(s));
  }
  return true;
}

std::optional<Size> PXMomentsDataProvider::collectionViewLayoutSizeForItemAtIndexPath(CollectionView& collectionView,
                                                                                     CollectionViewLayout& layout,
                                                                                     IndexPath indexPath) {
  // Any other layout gets no answer.
  if (auto* moments = dynamic_cast<PXMomentLayout*>(&layout)) return moments->sizeForItemAtIndexPath(indexPath);
  return std::nullopt;
}

std::optional<Size> PXMomentsDataProvider::collectionViewLayoutReferenceSizeForHeaderInSection(
    CollectionView& collectionView, CollectionViewLayout&, std::int64_t section) {
  // With a view tagged as the header slot, section 0 gets the slot height. The width is 0 because
  // a vertical flow uses only the height.
  if (section == 0 && collectionView.viewWithTag(kPXMomentsHeaderSlotTag)) return Size{0, kPXMomentHeaderHeightWithSlot};
  return Size{0, shouldDisplaySectionHeader(section) ? kPXMomentHeaderHeightNewDay : kPXMomentHeaderHeightSameDay};
}

bool PXMomentsDataProvider::collectionViewLayoutUniformSectionMetrics(CollectionView& collectionView,
                                                                      CollectionViewLayout& layout,
                                                                      CollectionViewFlowSectionMetrics& metrics,
                                                                      std::vector<double>& headerLengths) {
  // The per-section answers leave the inset, spacings and footer to the
  // layout, and give heights: a vertical flow layout's own values.
  auto* flow = dynamic_cast<CollectionViewFlowLayout*>(&layout);
  // A horizontal or non-flow layout gets no uniform metrics.
  if (!flow || flow->scrollDirection() != CollectionViewScrollDirection::Vertical) return false;
  metrics.inset = flow->sectionInset();
  metrics.minimumLineSpacing = flow->minimumLineSpacing();
  metrics.minimumInteritemSpacing = flow->minimumInteritemSpacing();
  metrics.footerReferenceSize = flow->footerReferenceSize();
  if (!momentCache_) return true;
  const auto& facts = momentCache_->sectionFacts();
  headerLengths.resize(facts.size());
  for (std::size_t s = 0; s < facts.size(); ++s)
    headerLengths[s] = facts.startsDay[s] ? kPXMomentHeaderHeightNewDay : kPXMomentHeaderHeightSameDay;
  if (!headerLengths.empty()) {
    // Section 0 always uses the new-day height, or the slot height when the slot view exists,
    // matching shouldDisplaySectionHeader's rule for it.
    headerLengths[0] = collectionView.viewWithTag(kPXMomentsHeaderSlotTag) ? kPXMomentHeaderHeightWithSlot
                                                                           : kPXMomentHeaderHeightNewDay;
  }
  return true;
}

std::int64_t PXMomentsDataProvider::collectionViewCollapseThresholdForSection(CollectionView&, std::int64_t) {
  // One threshold of 9 for every section.
  return collapseThreshold();
}

std::optional<std::int64_t> PXMomentsDataProvider::collectionViewCollapseThresholdForEverySection(CollectionView&) {
  return collapseThreshold();
}

// --- selection ---

void PXMomentsDataProvider::postSelectedState(std::int32_t momentID, bool selected) {
  // Every header that observes this compares momentID with its own moment's id.
  NotificationCenter::defaultCenter().post(kPXMomentHeaderViewShouldChangeSelectedState, nullptr,
                                           Value{{"momentID", static_cast<long long>(momentID)}, {"selected", selected}});
}

void PXMomentsDataProvider::tellSelectionChanged() {
  // Tells the screen that the set of selected photos changed.
  if (auto screen = mainController_.lock()) screen->momentsDataProviderSelectedPhotosChanged(*this);
}

void PXMomentsDataProvider::collectionViewDidSelectItemAtIndexPath(CollectionView& collectionView,
                                                                   IndexPath indexPath) {
  if (collectionView.allowsMultipleSelection()) {
    didSelectItemInSelectMode(collectionView, indexPath);
    return;
  }
  // Outside selection mode a tap is not kept; it is undone at once and passed on as opening the
  // cell, but only if the cell is on screen and the screen still lives.
  collectionView.deselectItemAtIndexPath(indexPath, false);
  auto* cell = dynamic_cast<PXPhotoSquareCell*>(collectionView.cellForItemAtIndexPath(indexPath));
  auto screen = mainController_.lock();
  if (cell && screen) screen->momentsDataProviderDidSelectPhotoCell(*this, *cell);
}

void PXMomentsDataProvider::didSelectItemInSelectMode(CollectionView& collectionView, IndexPath indexPath) {
  // The path is selected first, so that the check below sees it.
  collectionView.selectItemAtIndexPath(indexPath, true, CollectionViewScrollPosition::None);
  auto moment = momentAt(indexPath.section);
  if (!moment) {
    logWarning(kLog, stringWithFormat("WARNING _didSelectItemAtIndexPath self.momentArray[%d] is null",
                                      static_cast<int>(indexPath.section)));
    return;
  }
  const auto selected = collectionView.indexPathsForSelectedItems();
  const std::set<IndexPath> chosen(selected.begin(), selected.end());
  bool all = true;
  // E.g. a moment of 3 photos with items 0 and 1 selected stops at item 2, and its header stays
  // unchecked.
  for (std::size_t item = 0; item < moment->photoCollection.size(); ++item) {
    if (!chosen.count(IndexPath::forItem(static_cast<std::int64_t>(item), indexPath.section))) {
      all = false;
      break;
    }
  }
  // A partial selection neither checks nor unchecks the moment; unchecking happens on deselection.
  if (all) {
    selectedMomentIDSet_.insert(moment->ID());
    postSelectedState(moment->ID(), true);
  }
  tellSelectionChanged();
}

void PXMomentsDataProvider::collectionViewDidDeselectItemAtIndexPath(CollectionView& collectionView,
                                                                     IndexPath indexPath) {
  // Deselection outside selection mode is ignored.
  if (!collectionView.allowsMultipleSelection()) return;
  collectionView.deselectItemAtIndexPath(indexPath, true);
  if (auto moment = momentAt(indexPath.section)) {
    // Deselecting any photo unchecks its moment, and the headers are told.
    selectedMomentIDSet_.erase(moment->ID());
    postSelectedState(moment->ID(), false);
  }
  tellSelectionChanged();
}

void PXMomentsDataProvider::headerViewOnClickedCheckBtn(PXMomentHeaderView& header, PXCheckButton&) {
  auto screen = mainController_.lock();
  auto view = tableView();
  if (!screen || !view) return;
  ViewController& controller = screen->momentsViewController();
  // Checking a header enters editing without animation.
  if (!controller.isEditing()) controller.setEditing(true, false);
  auto* moments = momentArray();
  // The header's moment is found in the array by its identity; if it is absent, the error is
  // logged and nothing changes.
  const std::size_t index =
      header.moment() && moments ? PXIndexOfMomentInMomentArray(header.moment(), *moments) : kNotFound;
  if (index == kNotFound) {
    logError(kLog, "Error: " + (header.moment() ? describeMoment(*header.moment()) : std::string("(null)")) +
                       " not found");
    return;
  }
  const bool selected = header.isSelected();
  const std::int32_t id = header.moment()->ID();
  if (selected) {
    selectedMomentIDSet_.insert(id);
  } else {
    selectedMomentIDSet_.erase(id);
  }
  // When an in-list header of the moment the floating header shows is tapped, the floating header
  // is set to match. A tap on the floating header itself already carries the state.
  if (sectionHeaderView_ && &header != sectionHeaderView_.get() && sectionHeaderView_->moment() &&
      sectionHeaderView_->moment()->ID() == id) {
    sectionHeaderView_->setSelected(selected);
  }
  const auto section = static_cast<std::int64_t>(index);
  // A collapsed section is expanded first, and its items are selected in the completion, so the
  // photos that appear with the expansion are selected too.
  if (view->sectionShouldCollapse(section) && !view->isSectionExpanded(section)) {
    auto path = view->indexPathForExpandActionItemWithSection(section);
    if (path) {
      auto done = bindWeak(weakFrom(this), &PXMomentsDataProvider::setSelectedStatusAfterExpansion, section, selected);
      // An expand cell on screen runs its own expand action; otherwise the view expands the
      // section directly.
      if (auto* cell = dynamic_cast<PXPhotoSquareCell*>(view->cellForItemAtIndexPath(*path))) {
        cell->performExpandActionWithCompletion(std::move(done));
      } else {
        view->expandSectionWithItemIndexPath(*path, std::move(done));
      }
      return;
    }
  }
  setSelectedStatusOfSection(section, selected);
}

// The expansion's completion flag is ignored.
void PXMomentsDataProvider::setSelectedStatusAfterExpansion(std::int64_t section, bool selected, bool) {
  setSelectedStatusOfSection(section, selected);
}

void PXMomentsDataProvider::setSelectedStatusOfSection(std::int64_t section, bool selected) {
  auto view = tableView();
  // A section past the view's current count is ignored.
  if (!view || section >= view->numberOfSections()) return;
  const std::int64_t items = view->numberOfItemsInSection(section);
  // The view's count is used here, which after an expansion includes every photo.
  for (std::int64_t item = 0; item < items; ++item) {
    const IndexPath path = IndexPath::forItem(item, section);
    if (selected) {
      view->selectItemAtIndexPath(path, false, CollectionViewScrollPosition::None);
    } else {
      view->deselectItemAtIndexPath(path, false);
    }
  }
  // One notice for the whole section.
  tellSelectionChanged();
}

void PXMomentsDataProvider::photoSquareCellDidLongPressed(PXPhotoSquareCell& cell) {
  auto screen = mainController_.lock();
  auto view = tableView();
  if (!screen || !view) return;
  // A long press enters selection mode and selects the pressed cell. A moment of one photo is then
  // wholly selected, so its header is checked as well.
  screen->toggleSelectingMode(true);
  if (auto path = cell.indexPath()) view->selectItemAtIndexPath(*path, false, CollectionViewScrollPosition::None);
  if (cell.moment() && cell.moment()->photoCollection.size() == 1) {
    selectedMomentIDSet_.insert(cell.moment()->ID());
    postSelectedState(cell.moment()->ID(), true);
  }
  tellSelectionChanged();
}

void PXMomentsDataProvider::headerViewOnClickedEditBtn(PXMomentHeaderView& header, GestureRecognizer&) {
  if (auto screen = mainController_.lock()) {
    // The header's moment goes along as the segue's sender value.
    screen->momentsViewController().performSegueWithIdentifier(kPXMomentToVenueSegue, Value::object(header.moment()));
  }
}

void PXMomentsDataProvider::switchSelectMode(bool on) {
  assertOnMain();
  auto view = tableView();
  if (!view) return;
  // Turning selection off clears the view's selection, the id set and the floating header's
  // button, then reloads the table. Turning it on keeps what is selected.
  if (!on) {
    for (const IndexPath& path : view->indexPathsForSelectedItems()) view->deselectItemAtIndexPath(path, false);
    selectedMomentIDSet_.clear();
    if (sectionHeaderView_) sectionHeaderView_->selectButton().setSelected(false);
    if (auto screen = mainController_.lock()) screen->reloadTableView();
  }
  for (CollectionViewCell* cell : view->visibleCells()) {
    if (auto* square = dynamic_cast<PXPhotoSquareCell*>(cell)) {
      // Cells follow the view's current allowsMultipleSelection, not `on`.
      square->switchToMultiSelectMode(view->allowsMultipleSelection());
    }
  }
}

std::vector<std::shared_ptr<PXPhoto>> PXMomentsDataProvider::selectedPhotos() {
  std::vector<std::shared_ptr<PXPhoto>> photos;
  auto view = tableView();
  if (!view) return photos;
  // Photos come in the order of the view's selected paths; a path beyond its moment is skipped.
  for (const IndexPath& path : view->indexPathsForSelectedItems()) {
    auto moment = momentAt(path.section);
    const auto item = static_cast<std::size_t>(path.item());
    if (moment && item < moment->photoCollection.size()) photos.push_back(moment->photoCollection[item]);
  }
  return photos;
}

std::size_t PXMomentsDataProvider::selectedPhotosCount() {
  auto view = tableView();
  // Counts selected paths, whether or not each still maps to a photo.
  return view ? view->indexPathsForSelectedItems().size() : 0;
}

void PXMomentsDataProvider::scrollMomentToVisible(const std::shared_ptr<PXMomentWrapper>& moment) {
  auto* moments = momentArray();
  auto view = tableView();
  if (!moments || !view || !moment) return;
  // Found by pointer identity, not by id.
  auto it = std::find(moments->begin(), moments->end(), moment);
  if (it == moments->end()) return;
  const auto section = static_cast<std::int64_t>(it - moments->begin());
  // An empty section has no item 0 to scroll to.
  if (section >= view->numberOfSections() || view->numberOfItemsInSection(section) == 0) return;
  view->scrollToItemAtIndexPath(IndexPath::forItem(0, section), CollectionViewScrollPosition::Top, true);
}

// --- scrolling ---

void PXMomentsDataProvider::scrollViewWillBeginDragging(ScrollView& scrollView) {
  auto screen = mainController_.lock();
  if (auto header = screen ? screen->refreshHeaderView() : nullptr) header->tavoRefreshScrollViewWillBeginScroll(scrollView);
}

void PXMomentsDataProvider::scrollViewDidScroll(ScrollView& scrollView) {
  auto screen = mainController_.lock();
  if (auto header = screen ? screen->refreshHeaderView() : nullptr) header->tavoRefreshScrollViewDidScroll(scrollView);
  auto* view = dynamic_cast<PXExpandableCollectionView*>(&scrollView);
  if (!view || !sectionHeaderView_) return;
  // The probe is 10 points right of the view's horizontal middle, at the top of the visible
  // content.
  const Point probe{view->frame().midX() + 10, view->contentOffset().y};
  auto path = view->indexPathForItemAtPoint(probe);
  // With no cell under the probe, e.g. over a header or a gap, the floating header hides.
  if (!path) {
    sectionHeaderView_->setHidden(true);
    return;
  }
  auto moment = momentAt(path->section);
  if (!moment) return;
  // The bar's date follows the moment at the top only while the bar is visible.
  if (verticalScrollBar_ && verticalScrollBar_->visible() && moment->dbMoment) {
    verticalScrollBar_->setDate(Date{moment->dbMoment->startAt});
  }
  // Only expanded sections after the first show the floating header, and it is given a new moment
  // only when the moment changes.
  if (path->section != 0 && view->isSectionExpanded(path->section)) {
    if (sectionHeaderView_->moment() != moment) sectionHeaderView_->setMoment(moment);
    sectionHeaderView_->setHidden(false);
  } else {
    sectionHeaderView_->setHidden(true);
  }
}

void PXMomentsDataProvider::scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& target) {
  // A fling faster than the threshold, on content at least the minimum height and heading below
  // the top, grows the handle.
  if (std::fabs(velocity.y) > kPXScrollBarFlingVelocity &&
      scrollView.contentSize().height >= kPXScrollBarMinimumContentHeight && target.y > 0 && verticalScrollBar_) {
    verticalScrollBar_->growHandleIfNeeded();
  }
}

void PXMomentsDataProvider::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
  auto screen = mainController_.lock();
  if (auto header = screen ? screen->refreshHeaderView() : nullptr) header->tavoRefreshScrollViewDidEndDragging(scrollView);
}

void PXMomentsDataProvider::scrollViewDidEndDecelerating(ScrollView&) {
  // The handle shrinks when deceleration ends, unless the user is holding the bar.
  if (verticalScrollBar_ && !verticalScrollBar_->isTracking()) verticalScrollBar_->shrinkHandleIfNeeded();
}

// --- the scroll bar's month feed ---

std::optional<std::vector<std::string>> PXMomentsDataProvider::verticalScrollBarDataArrayForExpandedTable() {
  std::vector<std::shared_ptr<PXMomentWrapper>> months;
  if (momentCache_) {
    for (const auto& [key, moment] : momentCache_->monthlyStat()) {
      // One wrapper per month from monthlyStat; null entries are skipped.
      if (moment) months.push_back(moment);
    }
  }
  auto startOf = [](const std::shared_ptr<PXMomentWrapper>& m) { return m->dbMoment ? m->dbMoment->startAt : 0.0; };
  // Newest first by start time. The sort is stable, so equal starts keep the map's order, and a
  // wrapper without a database moment counts as time 0 and sorts last.
  std::stable_sort(months.begin(), months.end(), [&](const auto& a, const auto& b) { return startOf(a) > startOf(b); });
  // The stored list is what the index answers refer to, so it is rebuilt on every feed.
  expandedTableDataArray_.clear();
  for (const auto& moment : months) expandedTableDataArray_.push_back(moment->yearMonthString());
  return expandedTableDataArray_;
}

std::optional<std::int64_t> PXMomentsDataProvider::verticalScrollBarselectedIndexForExpandedTable() {
  auto view = tableView();
  if (!view) return 0;
  const auto cells = view->visibleCells();
  if (cells.empty()) return 0;
  // The month is taken from the first cell the view lists as visible; index 0 is returned when
  // anything is missing or the month is not in the list.
  auto* cell = dynamic_cast<PXPhotoSquareCell*>(cells.front());
  if (!cell || !cell->moment()) return 0;
  const std::string month = cell->moment()->yearMonthString();
  auto it = std::find(expandedTableDataArray_.begin(), expandedTableDataArray_.end(), month);
  return it == expandedTableDataArray_.end() ? 0 : static_cast<std::int64_t>(it - expandedTableDataArray_.begin());
}

void PXMomentsDataProvider::verticalScrollBarDidSelectIndex(PXVerticalScrollBar&, std::int64_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= expandedTableDataArray_.size()) return;
  const std::string month = expandedTableDataArray_[static_cast<std::size_t>(index)];
  auto* moments = momentArray();
  if (!moments) return;
  // The first moment of that month in array order is scrolled to the top.
  for (const auto& moment : *moments) {
    if (moment->yearMonthString() == month) {
      scrollMomentToVisible(moment);
      return;
    }
  }
}

void PXMomentsDataProvider::tavoRefreshTableHeaderDidTriggerRefresh(TavoRefreshTableHeaderView&) {
  if (auto screen = mainController_.lock()) screen->pullToRefresh();
}

bool PXMomentsDataProvider::tavoRefreshTableHeaderDataSourceIsLoading(TavoRefreshTableHeaderView&) {
  auto screen = mainController_.lock();
  return screen && screen->isRefreshing();
}

// --- cache upkeep ---

void PXMomentsDataProvider::scheduleMissingPhotoSweep() {
  assertOnMain();
  // Each notice restarts the timer, so a burst of missing-asset reports leads to a single sweep,
  // one delay after the last report.
  if (photoAssetMissingProcessBlock_) photoAssetMissingProcessBlock_->invalidate();
  photoAssetMissingProcessBlock_ = Timer::scheduled(kPXMissingPhotoSweepDelay, false,
                                                    bindWeak(weakFrom(this), &PXMomentsDataProvider::sweepMissingPhotos));
}

void PXMomentsDataProvider::sweepMissingPhotos(Timer&) {
  // The timer has fired, so its handle is released.
  photoAssetMissingProcessBlock_.reset();
  // The manager's set is emptied and returned; an empty set means there is nothing to delete.
  const std::set<std::string> urls = PXAssetCacheManager::sharedInstance().emptyMissingAssetURLsAndReturn();
  if (urls.empty()) return;
  List keys;
  keys.reserve(urls.size());
  // The URLs become statement parameters.
  for (const auto& url : urls) keys.emplace_back(url);
  // One statement per table and piece of URLs, in one transaction; the
  // record layer marks any record of those rows held in memory deleted.
  std::size_t removed = 0;
  PXLocalPhoto::inTransaction([&](SQLiteDatabase& db, bool&) {
    // Each piece [start, end) deletes its rows from both tables by photoID.
    qmForEachPiece(keys.size(), [&](std::size_t start, std::size_t end) {
      const List piece(keys.begin() + static_cast<std::ptrdiff_t>(start),
                       keys.begin() + static_cast<std::ptrdiff_t>(end));
      const std::string condition = inCondition("photoID", piece.size());
      if (PXLocalPhoto::executeUpdate("DELETE FROM $T WHERE " + condition, piece)) {
        // Only the photo table's deleted rows are counted.
        removed += static_cast<std::size_t>(db.changes());
      }
      PXMomentMembership::executeUpdate("DELETE FROM $T WHERE " + condition, piece);
    });
  });
  // Nothing is reloaded if no row was removed or no cache is set.
  if (removed == 0 || !momentCache_) return;
  // The cached photos of the camera-roll rows that were there.
  PXPhotoArray gone;
  for (const auto& photo : momentCache_->allPhotos()) {
    // Cached photos are matched by asset URL against the swept set.
    if (photo->assetURL && urls.count(*photo->assetURL)) gone.push_back(photo);
  }
  updateAfterPhotosDeleted(gone);
}

void PXMomentsDataProvider::updateAfterPhotosDeleted(const PXPhotoArray& photos) {
  assertOnMain();
  if (momentCache_) {
    PXIndexSet changed, deleted;
    momentCache_->photosDeleted(photos, &changed, &deleted);
  }
  // The table reloads even when no cache is set.
  if (auto screen = mainController_.lock()) screen->reloadTableView();
}

void PXMomentsDataProvider::photosDeletedNotice(const Notification& notification) {
  if (!notification.userInfo.isDict()) return;
  // The info's "photos" entry holds the deleted photos' descriptions.
  auto deleted = notification.userInfo["photos"].object<const std::vector<QMDeletedPhoto>>();
  if (!deleted) return;
  PXPhotoArray photos;
  if (momentCache_) {
    const PXPhotoArray all = momentCache_->allPhotos();
    for (const QMDeletedPhoto& gone : *deleted) {
      auto it = std::find_if(all.begin(), all.end(), [&](const std::shared_ptr<PXPhoto>& photo) {
        // A remote id decides the match when present; otherwise only a non-empty asset URL can
        // match. Each description adds at most its first matching photo.
        if (gone.remoteID) return photo->remoteID.get() == gone.remoteID;
        return !gone.assetURL.empty() && photo->assetURL == gone.assetURL;
      });
      if (it != all.end()) photos.push_back(*it);
    }
  }
  // Called even with an empty list, so every notice that gets this far reloads the table.
  updateAfterPhotosDeleted(photos);
}
