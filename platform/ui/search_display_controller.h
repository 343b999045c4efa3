// SearchDisplayController: the platform's search display as a model: it
// joins a search bar (search_bar.h) to a contents controller and shows the
// results of the bar's text in a table of its own.
//
// Activity: the search is active from a tap on the bar's field (or
// `setActive(true)`) to a tap on the bar's cancel button (or
// `setActive(false)`):
//   - beginning: will-begin-search; the bar shows its cancel button; the
//     bar's field takes the focus; the controller is active;
//     did-begin-search;
//   - ending: will-end-search; the results table goes (will-hide first, when
//     it shows); the bar's text empties, its cancel button hides and its
//     field gives up the focus; the controller is inactive; did-end-search.
// While active, each change of the bar's text: an empty text takes the
// results table away (will-hide); any other brings it (will-show, then it
// lies over the contents controller's view below the bar, in front of that
// view's other subviews, then did-show) and asks
// should-reload-for-search-string with the text, reloading the table on
// yes. Animated or not, every step runs at once.
//
// The results table (`searchResultsTableView`, a TableView) is made on first
// ask, and the delegate hears did-load-results-table then; the results data
// source and delegate (held weakly) are the table's.
//
// Threads: main thread only (checked). Ownership: made by `create` and held
// by its owner (the screen); it keeps its bar and the results table, refers
// to the contents controller and the delegate weakly, and the bar refers to
// it weakly. Failure: none.
#pragma once

#include <memory>
#include <string>

namespace platform {

class SearchBar;
class SearchDisplayController;
class TableView;
class TableViewDataSource;
class TableViewDelegate;
class ViewController;

class SearchDisplayDelegate {
 public:
  virtual ~SearchDisplayDelegate() = default;
  virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController& controller) {}
  virtual void searchDisplayControllerDidBeginSearch(SearchDisplayController& controller) {}
  virtual void searchDisplayControllerWillEndSearch(SearchDisplayController& controller) {}
  virtual void searchDisplayControllerDidEndSearch(SearchDisplayController& controller) {}
  virtual void didLoadSearchResultsTableView(SearchDisplayController& controller, TableView& table) {}
  virtual void willShowSearchResultsTableView(SearchDisplayController& controller, TableView& table) {}
  virtual void didShowSearchResultsTableView(SearchDisplayController& controller, TableView& table) {}
  virtual void willHideSearchResultsTableView(SearchDisplayController& controller, TableView& table) {}
  virtual bool shouldReloadTableForSearchString(SearchDisplayController& controller, const std::string& text) {
    return true;
  }
};

class SearchDisplayController : public std::enable_shared_from_this<SearchDisplayController> {
 public:
  static std::shared_ptr<SearchDisplayController> create(std::shared_ptr<SearchBar> searchBar,
                                                         std::weak_ptr<ViewController> contentsController);
  ~SearchDisplayController();
  SearchDisplayController(const SearchDisplayController&) = delete;
  SearchDisplayController& operator=(const SearchDisplayController&) = delete;

  SearchBar& searchBar() const { return *bar_; }
  std::shared_ptr<ViewController> searchContentsController() const { return contents_.lock(); }
  std::shared_ptr<SearchDisplayDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SearchDisplayDelegate> delegate) { delegate_ = std::move(delegate); }
  void setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  void setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> delegate);

  bool isActive() const { return active_; }
  void setActive(bool active, bool animated = false);
  TableView& searchResultsTableView();
  // The results table lies over the contents.
  bool isShowingResults() const;

 private:
  friend class SearchBar;
  SearchDisplayController() = default;
  void searchBarDidBeginEditing();
  void searchTextDidChange();
  void showResults();
  void hideResults();

  std::shared_ptr<SearchBar> bar_;
  std::weak_ptr<ViewController> contents_;
  std::weak_ptr<SearchDisplayDelegate> delegate_;
  std::shared_ptr<TableView> table_;
  bool active_ = false;
  bool changing_ = false;
};

}  // namespace platform
