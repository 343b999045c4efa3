/*
 * Drives a search display controller and its search bar through a UI driver, then checks the order
 * of delegate calls, the bar's and the display's state, and the results table's frame and rows,
 * along with the bar's layout and icon images. NamesScreen plays every delegate role and records
 * each call in `heard` as a short step string. Each test therefore clears `heard`, acts, and
 * compares against an expected Steps list. Filtering happens inside should-reload, where a
 * case-insensitive substring match over `names` fills `results`, which the data source then serves
 * as rows.
 */
#include "platform/ui/search_display_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/string_ops.h"
#include "platform/ui/button.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"

namespace platform {
namespace {

using Steps = std::vector<std::string>;

// A screen that searches a list of names: the search bar's and the search
// display's delegate and the results' data source.
class NamesScreen : public ViewController,
                    public SearchBarDelegate,
                    public SearchDisplayDelegate,
                    public TableViewDataSource {
 public:
  // Mixed case and inner matches are deliberate: "ap" must match "Apricot.png" (so case is
  // ignored) and "grape.jpg" (so any substring counts, not only a prefix), and must miss
  // "banana.txt".
  std::vector<std::string> names{"apple.jpg", "Apricot.png", "banana.txt", "grape.jpg"};
  std::vector<std::string> results;
  Steps heard;
  // When false, should-reload answers no and leaves `results` untouched, so the rows already in
  // the table are expected to stay.
  bool reload = true;

  // The search bar's.
  bool searchBarShouldChangeTextInRange(SearchBar&, Range range, const std::string& text) override {
    // Refusing "#" makes the bar drop that keystroke, so typing "ap#" yields text changes for "a"
    // and "ap" only.
    return text != "#";
  }
  void searchBarTextDidChange(SearchBar&, const std::string& text) override { heard.push_back("changed " + text); }
  void searchBarSearchButtonClicked(SearchBar& bar) override { heard.push_back("search " + bar.text()); }
  void searchBarCancelButtonClicked(SearchBar&) override { heard.emplace_back("cancel-clicked"); }

  // The search display's.
  void searchDisplayControllerWillBeginSearch(SearchDisplayController&) override { heard.emplace_back("will-begin"); }
  void searchDisplayControllerDidBeginSearch(SearchDisplayController&) override { heard.emplace_back("did-begin"); }
  void searchDisplayControllerWillEndSearch(SearchDisplayController&) override { heard.emplace_back("will-end"); }
  void searchDisplayControllerDidEndSearch(SearchDisplayController&) override { heard.emplace_back("did-end"); }
  void didLoadSearchResultsTableView(SearchDisplayController&, TableView&) override { heard.emplace_back("did-load"); }
  void willShowSearchResultsTableView(SearchDisplayController&, TableView&) override { heard.emplace_back("will-show"); }
  // Records whether the table is the last subview of its superview, that is, frontmost; a wrong
  // z-order shows up as a different step string in the comparison.
  void didShowSearchResultsTableView(SearchDisplayController&, TableView& table) override {
    // The list is in its place by now, in front of the screen's other views.
    heard.emplace_back(table.superview() && table.superview()->subviews().back().get() == &table ? "did-show"
                                                                                                   : "did-show, not in front");
  }
  void willHideSearchResultsTableView(SearchDisplayController&, TableView&) override { heard.emplace_back("will-hide"); }
  bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string& text) override {
    heard.push_back("should-reload " + text);
    // Returning before clearing is what lets a refused reload keep the old rows.
    if (!reload) return false;  // the rows shown stay as they were
    results.clear();
    for (const auto& n : names) {
      // Both sides are lowercased, so the match ignores case.
      if (lowercaseString(n).find(lowercaseString(text)) != std::string::npos) results.push_back(n);
    }
    return true;
  }

  // The results'.
  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override {
    // The row count follows `results`, which changes only through an accepted should-reload.
    return static_cast<std::int64_t>(results.size());
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath indexPath) override {
    // Reuses a queued cell with the same identifier when the table has one, and makes a fresh cell
    // only otherwise.
    auto cell = table.dequeueReusableCellWithIdentifier("Result");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Result");
    cell->textLabel().setText(results[static_cast<std::size_t>(indexPath.row)]);
    return cell;
  }
};

// Reads rows back through the table rather than from `results`, so a test sees what the table
// actually serves; rows for which the table gives no cell are skipped.
std::vector<std::string> shownRows(TableView& table) {
  std::vector<std::string> out;
  for (std::int64_t r = 0; r < table.numberOfRowsInSection(0); ++r) {
    if (auto* cell = table.cellForRowAtIndexPath({0, r})) out.push_back(cell->textLabel().text());
  }
  return out;
}

TEST(SearchDisplayController, TypingFiltersTheResultsAndCancelEndsTheSearch) {
  UiDriver driver;
  auto screen = std::make_shared<NamesScreen>();
  driver.window().setRootViewController(screen);
  auto bar = std::make_shared<SearchBar>(Rect::make(0, 20, 375, kSearchBarHeight));
  bar->setPlaceholder("搜索");
  bar->setDelegate(screen);
  screen->view()->addSubview(bar);
  auto display = SearchDisplayController::create(bar, screen);
  display->setDelegate(screen);
  display->setSearchResultsDataSource(screen);
  driver.settle();
  // Before any tap, the only step heard is did-load, and it is heard just once.
  EXPECT_EQ(screen->heard, Steps{"did-load"});
  screen->heard.clear();

  // The field is a direct subview of the bar.
  TextField* field = nullptr;
  // Takes the last TextField among the bar's direct subviews; the assertion then checks that it is
  // the bar's own search field.
  for (const auto& sub : bar->subviews()) {
    if (auto* f = dynamic_cast<TextField*>(sub.get())) field = f;
  }
  ASSERT_EQ(field, &bar->searchField());
  // The tap begins the search with will-begin then did-begin; no results show yet because the text
  // is still empty.
  driver.tap(*field);
  EXPECT_EQ(screen->heard, (Steps{"will-begin", "did-begin"}));
  EXPECT_TRUE(display->isActive());
  EXPECT_TRUE(bar->showsCancelButton());
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_FALSE(display->isShowingResults());

  screen->heard.clear();
  driver.type("ap#");  // "#" is refused by the bar's delegate
  // The first character brings the table (will-show, did-show) before should-reload; the second
  // only asks should-reload, because the table already shows.
  EXPECT_EQ(screen->heard, (Steps{"changed a", "will-show", "did-show", "should-reload a", "changed ap", "should-reload ap"}));
  EXPECT_TRUE(display->isShowingResults());
  TableView& results = display->searchResultsTableView();
  // The table starts right below the bar: its top 20 plus the bar height 44 gives 64.
  EXPECT_EQ(results.frame(), Rect::make(0, 64, 375, 603));
  EXPECT_EQ(shownRows(results), (std::vector<std::string>{"apple.jpg", "Apricot.png", "grape.jpg"}));
  // The row text is found in the driver's window, so the table really sits in the window's
  // hierarchy.
  EXPECT_EQ(driver.oneWithText("Apricot.png").window(), &driver.window());

  // A refused reload keeps the rows shown before.
  screen->reload = false;
  // The text becomes "apr"; should-reload is asked but refused, so the three old rows stay even
  // though only "Apricot.png" matches.
  driver.type("r");
  EXPECT_EQ(shownRows(results), (std::vector<std::string>{"apple.jpg", "Apricot.png", "grape.jpg"}));
  screen->reload = true;
  // Back to "ap" with reload on: the results are recomputed and come out as the same three.
  driver.backspace();
  EXPECT_EQ(shownRows(results), (std::vector<std::string>{"apple.jpg", "Apricot.png", "grape.jpg"}));

  screen->heard.clear();
  // Return reports the search button with the current text, and the display adds no steps of its
  // own.
  driver.pressReturn();
  EXPECT_EQ(screen->heard, Steps{"search ap"});

  screen->heard.clear();
  driver.tap(bar->cancelButton());
  // The bar's delegate hears the cancel first; will-hide falls between will-end and did-end
  // because the table was showing, and the emptied text adds no changed step.
  EXPECT_EQ(screen->heard, (Steps{"cancel-clicked", "will-end", "will-hide", "did-end"}));
  EXPECT_FALSE(display->isActive());
  EXPECT_FALSE(display->isShowingResults());
  EXPECT_EQ(bar->text(), "");
  EXPECT_FALSE(bar->showsCancelButton());
  EXPECT_FALSE(field->isFirstResponder());
}

TEST(SearchDisplayController, ClearingTheTextTakesTheResultsAwayWhileTheSearchStaysActive) {
  UiDriver driver;
  auto screen = std::make_shared<NamesScreen>();
  driver.window().setRootViewController(screen);
  auto bar = std::make_shared<SearchBar>(Rect::make(0, 0, 375, kSearchBarHeight));
  bar->setDelegate(screen);
  screen->view()->addSubview(bar);
  auto display = SearchDisplayController::create(bar, screen);
  display->setDelegate(screen);
  display->setSearchResultsDataSource(screen);
  // Although animated, activation has taken effect by the time the driver settles: the field holds
  // the focus.
  display->setActive(true, true);
  driver.settle();
  EXPECT_TRUE(bar->searchField().isFirstResponder());
  driver.type("b");
  EXPECT_EQ(shownRows(display->searchResultsTableView()), std::vector<std::string>{"banana.txt"});
  screen->heard.clear();
  driver.backspace();
  // Emptying the text gives changed with an empty string, then will-hide, and no should-reload for
  // the empty text.
  EXPECT_EQ(screen->heard, (Steps{"changed ", "will-hide"}));
  EXPECT_TRUE(display->isActive());
  EXPECT_FALSE(display->isShowingResults());
  display->setActive(false);
  // Ending with the table already hidden adds will-end and did-end but no will-hide.
  EXPECT_EQ(screen->heard, (Steps{"changed ", "will-hide", "will-end", "did-end"}));
}

TEST(SearchBar, PromptAndCancelButtonShapeTheBar) {
  UiDriver driver;
  auto bar = std::make_shared<SearchBar>(Rect::make(0, 0, 320, kSearchBarHeight));
  driver.window().addSubview(bar);
  bar->setShowsCancelButton(true, true);
  bar->setPrompt("选择");
  driver.settle();
  // The prompt adds kSearchBarPromptHeight to the height the bar asks for.
  EXPECT_EQ(bar->sizeThatFits({320, 0}), (Size{320, kSearchBarHeight + kSearchBarPromptHeight}));
  // With the prompt, the field drops from y 8 to 38 (cancel button at y 30). Its width 244 ends at
  // 252, 8 points before the cancel button at x 260, which is 60 wide and ends at 320.
  EXPECT_EQ(bar->searchField().frame(), Rect::make(8, 38, 244, 28));
  EXPECT_EQ(bar->cancelButton().frame(), Rect::make(260, 30, 60, 44));
  EXPECT_EQ(driver.oneWithText("选择").superview(), bar.get());
  bar->setShowsCancelButton(false);
  bar->setPrompt("");
  driver.settle();
  // Without prompt or cancel button, the field spans 320 less 8 on each side: 304.
  EXPECT_EQ(bar->searchField().frame(), Rect::make(8, 8, 304, 28));
  EXPECT_TRUE(driver.withText("选择").empty());
}

TEST(SearchBar, IconImagesAreKeptByIconAndStateAndNamedInTheDump) {
  UiDriver driver;
  auto bar = std::make_shared<SearchBar>(Rect::make(0, 0, 320, kSearchBarHeight));
  driver.window().addSubview(bar);
  auto image = [](const char* name) { return Image::withColor(Color::white(0.5), Size{14, 14})->withName(name); };
  // An unset icon answers null, so the platform's own image is the one used.
  EXPECT_FALSE(bar->imageForSearchBarIcon(SearchBarIcon::Search, kControlStateNormal)) << "the platform's own";
  bar->setImageForSearchBarIcon(image("magnifier"), SearchBarIcon::Search, kControlStateNormal);
  bar->setImageForSearchBarIcon(image("cross"), SearchBarIcon::Clear, kControlStateHighlighted);
  EXPECT_EQ(bar->imageForSearchBarIcon(SearchBarIcon::Search, kControlStateNormal)->name(), "magnifier");
  // Lookups do not fall back to the normal state: the search icon set for normal is not found
  // under highlighted.
  EXPECT_FALSE(bar->imageForSearchBarIcon(SearchBarIcon::Search, kControlStateHighlighted));
  EXPECT_FALSE(bar->imageForSearchBarIcon(SearchBarIcon::Clear, kControlStateNormal));
  using ::testing::HasSubstr;
  // The dump names each set icon; the normal state has no suffix, while another state is marked
  // with @ and its number.
  EXPECT_THAT(driver.dump(), HasSubstr("SearchBar {{0, 0}, {320, 44}} search-icon=\"magnifier\" "
                                       "clear-icon@1=\"cross\"\n"));
  // Setting nullptr removes the entry, and its fact leaves the dump with it.
  bar->setImageForSearchBarIcon(nullptr, SearchBarIcon::Search, kControlStateNormal);
  EXPECT_FALSE(bar->imageForSearchBarIcon(SearchBarIcon::Search, kControlStateNormal));
  EXPECT_THAT(driver.dump(), HasSubstr("SearchBar {{0, 0}, {320, 44}} clear-icon@1=\"cross\"\n"));
}

}  // namespace
}  // namespace platform
