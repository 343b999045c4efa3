/*
 * Links a search bar to a results table that is laid over a content controller's view. create
 * gives the bar a weak link back to the controller, so the bar's editing steps call setActive and
 * searchTextDidChange. Activating the search shows the cancel button and focuses the field. Text
 * changes then show or hide the table, which is created on first use, and reload it. Deactivating
 * hides the results, clears the text, hides the cancel button and gives up the focus. The
 * changing_ flag blocks re-entry while a transition runs.
 */
#include "platform/ui/search_display_controller.h"

#include "platform/core/check.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace platform {

std::shared_ptr<SearchDisplayController> SearchDisplayController::create(
    std::shared_ptr<SearchBar> searchBar, std::weak_ptr<ViewController> contentsController) {
  std::shared_ptr<SearchDisplayController> controller(new SearchDisplayController());
  controller->bar_ = std::move(searchBar);
  controller->contents_ = std::move(contentsController);
  // The bar holds the controller only weakly, so its owner must keep the returned pointer alive or
  // the bar stops reporting to it.
  controller->bar_->display_ = controller;
  return controller;
}

SearchDisplayController::~SearchDisplayController() {
  // Takes the table off the host view so it does not stay on screen after the controller is gone.
  if (table_ && table_->superview()) table_->removeFromSuperview();
}

void SearchDisplayController::setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  searchResultsTableView().setDataSource(std::move(dataSource));
}

void SearchDisplayController::setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  searchResultsTableView().setDelegate(std::move(delegate));
}

TableView& SearchDisplayController::searchResultsTableView() {
  assertOnMain();
  // The table is created lazily, so didLoadSearchResultsTableView fires once, on first access,
  // even when that access only sets a data source or delegate.
  if (!table_) {
    table_ = std::make_shared<TableView>();
    if (auto d = delegate()) d->didLoadSearchResultsTableView(*this, *table_);
  }
  return *table_;
}

bool SearchDisplayController::isShowingResults() const { return table_ && table_->superview() != nullptr; }

void SearchDisplayController::setActive(bool active, bool animated) {
  assertOnMain();
  // Focusing the field at the becomeFirstResponder call reaches searchBarDidBeginEditing and then
  // setActive(true) again; changing_ makes that nested call return here.
  if (active == active_ || changing_) return;
  auto keep = shared_from_this();
  changing_ = true;
  if (active) {
    if (auto d = delegate()) d->searchDisplayControllerWillBeginSearch(*this);
    bar_->setShowsCancelButton(true, animated);
    if (!bar_->searchField().isFirstResponder()) bar_->searchField().becomeFirstResponder();
    // active_ is set before the Did callback and the text check, because searchTextDidChange
    // returns early while the controller is inactive.
    active_ = true;
    changing_ = false;
    if (auto d = delegate()) d->searchDisplayControllerDidBeginSearch(*this);
    // Text already in the bar shows its results immediately.
    if (!bar_->text().empty()) searchTextDidChange();
  } else {
    if (auto d = delegate()) d->searchDisplayControllerWillEndSearch(*this);
    hideResults();
    bar_->setText("");
    bar_->setShowsCancelButton(false, animated);
    if (bar_->searchField().isFirstResponder()) bar_->searchField().resignFirstResponder();
    active_ = false;
    changing_ = false;
    if (auto d = delegate()) d->searchDisplayControllerDidEndSearch(*this);
  }
}

void SearchDisplayController::searchBarDidBeginEditing() { setActive(true, true); }

void SearchDisplayController::searchTextDidChange() {
  if (!active_) return;
  auto keep = shared_from_this();
  const std::string text = bar_->text();
  // Empty text hides the table; any other text shows the table and reloads it unless the delegate
  // declines.
  if (text.empty()) {
    hideResults();
    return;
  }
  showResults();
  auto d = delegate();
  if (!d || d->shouldReloadTableForSearchString(*this, text)) searchResultsTableView().reloadData();
}

void SearchDisplayController::showResults() {
  if (isShowingResults()) return;
  auto contents = contents_.lock();
  // With no content controller nothing is shown, and isShowingResults stays false, so the next
  // text change tries again.
  if (!contents) return;
  TableView& table = searchResultsTableView();
  if (auto d = delegate()) d->willShowSearchResultsTableView(*this, table);
  View& host = *contents->view();
  Rect frame = host.bounds();
  // For example, if the bar's bottom is at 44 in a host 480 high, the table's frame starts at y 44
  // and is 436 high. A bar outside any view covers the host's whole bounds.
  if (bar_->superview()) {
    const double barBottom = bar_->convertRectToView(bar_->bounds(), &host).maxY();
    frame.origin.y = barBottom;
    frame.size.height = std::max(0.0, host.bounds().maxY() - barBottom);
  }
  table.setFrame(frame);
  host.addSubview(table_);
  if (auto d = delegate()) d->didShowSearchResultsTableView(*this, table);
}

void SearchDisplayController::hideResults() {
  if (!isShowingResults()) return;
  if (auto d = delegate()) d->willHideSearchResultsTableView(*this, *table_);
  // The table is only detached, not dropped, so later searches reuse it.
  table_->removeFromSuperview();
}

}  // namespace platform
