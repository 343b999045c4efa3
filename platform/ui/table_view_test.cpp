/*
 * Tests TableView, its cells and TableViewController through a UiDriver on a 320 x 568 phone
 * screen. Model answers as both data source and delegate from sections of named rows that the
 * tests edit between updates, and it logs the delegate calls. CountingCell counts fresh cells and
 * reuses in static counters that SetUp zeroes. Most tests build a table with make, which lays it
 * out once, then touch, scroll or update it and check frames, logs, selection and the driver's
 * text dump. Rows are 44 points high throughout, so most expected numbers are multiples of 44.
 */
#include "platform/ui/table_view.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/exception.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Log = std::vector<std::string>;

// Same "section.row" form as the cell's at= fact, so log lines and dump lines read alike.
std::string at(IndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }

// Counts the cells it makes and their reuse.
class CountingCell : public TableViewCell {
 public:
  // The counters are shared by every CountingCell in the run; SetUp resets them for each test.
  CountingCell(TableViewCellStyle style, const std::string& id) : TableViewCell(style, id) { ++made; }
  // The base reset runs before the count, so a counted reuse has already lost highlight, selection
  // and delete confirmation.
  void prepareForReuse() override {
    TableViewCell::prepareForReuse();
    ++reused;
  }
  static inline int made = 0;
  static inline int reused = 0;
};

// Sections of named rows, changed by the tests between updates; notes the delegate's calls.
class Model : public TableViewDataSource, public TableViewDelegate {
 public:
  // Starts with one empty section so rows() can append to sections[0]; tests that replace it set
  // the section count.
  std::vector<std::vector<std::string>> sections{{}};
  // A section past the end of these vectors gets no title.
  std::vector<std::optional<std::string>> headerTitles;
  std::vector<std::optional<std::string>> footerTitles;
  Log log;
  // Counts height questions; the nullopt answer leaves every row at the default 44 points.
  int heightsAsked = 0;
  // When set, will-select answers this row instead of the touched one.
  std::optional<IndexPath> redirect;
  // When true, will-select answers no row, so nothing is selected.
  bool refuse = false;
  // The commits-editing-style answer; false means a swipe shows no delete confirmation.
  bool commits = true;
  // nullopt leaves the table's default delete title.
  std::optional<std::string> deleteTitle;
  std::string identifier = "row";
  bool moves = false;                  // rows answer can-move yes, but for those named here
  std::set<std::string> unmovable;
  std::function<std::optional<IndexPath>(IndexPath from, IndexPath proposed)> target;  // the delegate's answer

  // One section of rows titled "Row 0" to "Row count-1".
  static std::shared_ptr<Model> rows(int count) {
    auto m = std::make_shared<Model>();
    for (int i = 0; i < count; ++i) m->sections[0].push_back("Row " + std::to_string(i));
    return m;
  }

  std::int64_t numberOfSectionsInTableView(TableView&) override { return static_cast<std::int64_t>(sections.size()); }
  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t s) override {
    return static_cast<std::int64_t>(sections[s].size());
  }
  // A dequeued cell is reused, or else a new CountingCell is made, so made counts only fresh
  // cells. The text is set on every call so a reused cell shows its new row.
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) cell = std::make_shared<CountingCell>(TableViewCellStyle::Default, identifier);
    cell->textLabel().setText(sections[ip.section][ip.row]);
    return cell;
  }
  std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, std::int64_t s) override {
    return s < static_cast<std::int64_t>(headerTitles.size()) ? headerTitles[s] : std::nullopt;
  }
  std::optional<std::string> tableViewTitleForFooterInSection(TableView&, std::int64_t s) override {
    return s < static_cast<std::int64_t>(footerTitles.size()) ? footerTitles[s] : std::nullopt;
  }
  bool tableViewCanMoveRowAtIndexPath(TableView&, IndexPath ip) override {
    return moves && !unmovable.contains(sections[ip.section][ip.row]);
  }
  // The destination index counts after the removal: moving 0.1 to 0.3 in a, b, c, d erases b,
  // giving a, c, d, then inserts at 3, giving a, c, d, b.
  void tableViewMoveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) override {
    log.push_back("move " + at(from) + " to " + at(to));
    std::string row = sections[from.section][from.row];
    sections[from.section].erase(sections[from.section].begin() + from.row);
    sections[to.section].insert(sections[to.section].begin() + to.row, row);
  }
  // Logs only when a target function is set; without one the answer is nullopt and the finger's
  // proposal stands.
  std::optional<IndexPath> tableViewTargetIndexPathForMoveFromRowAtIndexPath(TableView&, IndexPath from,
                                                                             IndexPath proposed) override {
    if (!target) return std::nullopt;
    log.push_back("target " + at(from) + " proposed " + at(proposed));
    return target(from, proposed);
  }
  bool commitsEditingStyle() const override { return commits; }
  // The model drops the row before telling the table, so at the check the section has one row
  // fewer and exactly one deletion accounts for it.
  void tableViewCommitEditingStyle(TableView& table, TableViewCellEditingStyle style, IndexPath ip) override {
    log.push_back("commit " + at(ip));
    sections[ip.section].erase(sections[ip.section].begin() + ip.row);
    table.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
  }

  std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, IndexPath) override {
    ++heightsAsked;
    return std::nullopt;
  }
  // Reads the row's cell, so the row must be realised when will-select is asked; records whether
  // that cell is highlighted at that moment.
  std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView& t, IndexPath ip) override {
    log.push_back("willSelect " + at(ip) + (t.cellForRowAtIndexPath(ip)->isHighlighted() ? " highlighted" : ""));
    if (refuse) return std::nullopt;
    return redirect.value_or(ip);
  }
  void tableViewDidSelectRowAtIndexPath(TableView& t, IndexPath ip) override {
    log.push_back("didSelect " + at(ip));
  }
  // Always lets the deselection happen, logging it.
  std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView&, IndexPath ip) override {
    log.push_back("willDeselect " + at(ip));
    return ip;
  }
  void tableViewDidDeselectRowAtIndexPath(TableView&, IndexPath ip) override { log.push_back("didDeselect " + at(ip)); }
  std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, IndexPath) override {
    return deleteTitle;
  }
};

class TableViewTest : public ::testing::Test {
 protected:
  UiDriver ui{ScreenProfile::phone320x568};

  // Data source and delegate are set before the table joins the window, so the first settle lays
  // it out from the model.
  std::shared_ptr<TableView> make(const std::shared_ptr<Model>& model, Rect frame = Rect::make(0, 0, 320, 568)) {
    auto table = std::make_shared<TableView>(frame);
    table->setDataSource(model);
    table->setDelegate(model);
    ui.window().addSubview(table);
    ui.settle();
    return table;
  }
  void SetUp() override {
    CountingCell::made = 0;
    CountingCell::reused = 0;
  }
};

}  // namespace

TEST_F(TableViewTest, OnlyTheRowsThatShowAreRealisedAndCellsAreReusedOnTheWayDown) {
  auto model = Model::rows(100);
  auto table = make(model);
  // 568 / 44 = 12.9, so rows 0 to 12 show, each in a fresh cell.
  EXPECT_EQ(table->visibleCells().size(), 13u);  // 568 / 44: rows 0 to 12
  EXPECT_EQ(CountingCell::made, 13);
  // At the first layout every row's height is asked to size the content, shown or not: 100 x 44 =
  // 4400.
  EXPECT_EQ(model->heightsAsked, 100);  // every row, shown or not
  EXPECT_EQ(table->contentSize(), (Size{320, 4400}));
  EXPECT_EQ(table->indexPathsForVisibleRows().back(), IndexPath::forRow(12, 0));
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(20, 0)), nullptr);

  ui.scrollTo(*table, {0, 4400 - 568});
  // The bottom of the content: 4400 - 568 = 3832.
  EXPECT_EQ(table->contentOffset(), (Point{0, 3832}));
  const auto rows = table->indexPathsForVisibleRows();
  // 3832 / 44 = 87.1, so row 87 is the first row still showing and row 99 the last.
  EXPECT_EQ(rows.front(), IndexPath::forRow(87, 0));
  EXPECT_EQ(rows.back(), IndexPath::forRow(99, 0));
  EXPECT_LE(CountingCell::made, 16);  // a few more while rows on both edges show during the drag
  // Each of the 100 rows needed a cell, and those not newly made came from the reuse pool.
  EXPECT_GE(CountingCell::reused, 100 - CountingCell::made);
  EXPECT_EQ(model->heightsAsked, 100);
  TableViewCell* last = table->cellForRowAtIndexPath(IndexPath::forRow(99, 0));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->textLabel().text(), "Row 99");
  // 99 x 44 = 4356.
  EXPECT_EQ(last->frame(), Rect::make(0, 4356, 320, 44));
  EXPECT_EQ(table->indexPathForCell(*last), IndexPath::forRow(99, 0));
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 4357}), IndexPath::forRow(99, 0));
  // 4357 lies inside row 99 (4356 to 4400); 4400 is the content's end and belongs to no row.
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 4400}), std::nullopt);

  // The dequeue with an index path wants a registration; the plain one answers nothing.
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("other"), nullptr);
  // The reason must name the identifier that had no registration.
  try {
    table->dequeueReusableCellWithIdentifier("other", IndexPath::forRow(0, 0));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), kInternalInconsistencyException);
    EXPECT_THAT(e.reason(), HasSubstr("other"));
  }
  // After a class registration the same call makes a cell and stamps it with the identifier.
  table->registerClassForCellReuseIdentifier(TableView::cellClass<CountingCell>(), "other");
  auto registered = table->dequeueReusableCellWithIdentifier("other", IndexPath::forRow(0, 0));
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->reuseIdentifier(), "other");

  // Nib cells come from the nib registry.
  Nib::registerNib("QMNotificationCell", [](Responder*) {
    return std::vector<std::shared_ptr<Responder>>{std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle)};
  });
  table->registerNibForCellReuseIdentifier("QMNotificationCell", "note");
  // The nib's factory made its cell with no identifier; the dequeue still gives it "note" and
  // keeps the nib's style.
  auto fromNib = table->dequeueReusableCellWithIdentifier("note", IndexPath::forRow(0, 0));
  ASSERT_NE(fromNib, nullptr);
  EXPECT_EQ(fromNib->style(), TableViewCellStyle::Subtitle);
  EXPECT_EQ(fromNib->reuseIdentifier(), "note");
}

TEST_F(TableViewTest, SectionsHeadersFootersAndTheTablesOwnHeaderMakeTheContent) {
  auto model = std::make_shared<Model>();
  model->sections = {{"a", "b"}, {"c"}, {}};
  model->headerTitles = {"First", std::nullopt, "Third"};
  auto table = std::make_shared<TableView>(Rect::make(0, 0, 320, 568));
  table->setTableHeaderView(std::make_shared<View>(Rect::make(0, 0, 100, 50)));
  table->setTableFooterView(std::make_shared<View>(Rect::make(0, 0, 100, 30)));
  table->setDataSource(model);
  table->setDelegate(model);
  ui.window().addSubview(table);
  ui.settle();

  // 50 + (22 + 88) + 44 + 22 + 30
  EXPECT_EQ(table->contentSize(), (Size{320, 256}));
  // Section 0 starts below the 50-point table header: a 22-point header plus 2 rows, 22 + 88 =
  // 110.
  EXPECT_EQ(table->rectForSection(0), Rect::make(0, 50, 320, 110));
  // Section 1 has no header title, so its first row starts right at 160.
  EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath::forRow(0, 1)), Rect::make(0, 160, 320, 44));
  // Section 2 has no rows but a titled header: 204 to 226.
  EXPECT_EQ(table->rectForSection(2), Rect::make(0, 204, 320, 22));
  EXPECT_EQ(table->tableHeaderView()->frame(), Rect::make(0, 0, 320, 50));
  // The table's own header and footer are widened to the table's width, and the footer follows the
  // last section at 226.
  EXPECT_EQ(table->tableFooterView()->frame(), Rect::make(0, 226, 320, 30));
  auto* header = dynamic_cast<TableViewHeaderFooterView*>(table->headerViewForSection(0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->textLabel().text(), "First");
  EXPECT_EQ(header->frame(), Rect::make(0, 50, 320, 22));
  // A section without a title gets no header view.
  EXPECT_EQ(table->headerViewForSection(1), nullptr);
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
  // The dump lists each section's row count.
  EXPECT_THAT(UiDriver::dump(*table), HasSubstr("rows=2,1,0"));
}

TEST_F(TableViewTest, TheConsistencyCheckOfUpdates) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    Rows after;                              // what the data source answers after the batch
    std::function<void(TableView&)> batch;   // the updates
    const char* fault;                       // nullptr: passes; else a part of the reason
  };
  const Rows before{{"a", "b", "c"}, {"d", "e"}};
  // Gives the braced lists a type inside the case lambdas.
  auto rows = [](std::vector<IndexPath> ips) { return ips; };
  // In the failing cases the reasons carry the arithmetic. In one, 3 rows are answered where 3 - 1
  // were due. In another, the data source did not make a move out of section 0. Row 2 is asked of
  // a section that had only rows 0 and 1. Row 5 is inserted where section 0 has 4 rows after the
  // update.
  const Case cases[] = {
      {"a deletion", {{"a", "c"}, {"d", "e"}},
       [&](TableView& t) { t.deleteRowsAtIndexPaths(rows({IndexPath::forRow(1, 0)}), TableViewRowAnimation::Fade); },
       nullptr},
      {"a deletion whose data source still answers the old count", before,
       [&](TableView& t) { t.deleteRowsAtIndexPaths(rows({IndexPath::forRow(1, 0)}), TableViewRowAnimation::Fade); },
       "invalid number of rows in section 0. The number of rows in this section after the update (3) must be the "
       "number before the update (3), plus or minus the rows inserted or deleted (0 inserted, 1 deleted) and plus or "
       "minus the rows moved in or out (0 moved in, 0 moved out)"},
      {"an insertion and a deletion in one batch", {{"a", "x", "y"}, {"e"}},
       [&](TableView& t) {
         // Deletions name rows as they were before the batch, insertions as they are after it:
         // from a, b, c | d, e, deleting b, c and d and inserting at 1 and 2 gives a, x, y | e.
         t.beginUpdates();
         t.deleteRowsAtIndexPaths(rows({IndexPath::forRow(1, 0), IndexPath::forRow(2, 0), IndexPath::forRow(0, 1)}),
                                  TableViewRowAnimation::Automatic);
         t.insertRowsAtIndexPaths(rows({IndexPath::forRow(1, 0), IndexPath::forRow(2, 0)}), TableViewRowAnimation::Top);
         t.endUpdates();
       },
       nullptr},
      {"nested updates end with the outermost", {{"a", "b", "c", "z"}, {"d", "e"}},
       [&](TableView& t) {
         t.beginUpdates();
         // Only the outermost endUpdates applies the batch.
         t.beginUpdates();
         t.insertRowsAtIndexPaths(rows({IndexPath::forRow(3, 0)}), TableViewRowAnimation::None);
         t.endUpdates();
         EXPECT_EQ(t.numberOfRowsInSection(0), 3);  // not yet
         t.endUpdates();
       },
       nullptr},
      {"a row moved to another section", {{"a", "c"}, {"d", "b", "e"}},
       [&](TableView& t) { t.moveRowAtIndexPath(IndexPath::forRow(1, 0), IndexPath::forRow(1, 1)); }, nullptr},
      {"a move the data source did not make", before,
       [&](TableView& t) { t.moveRowAtIndexPath(IndexPath::forRow(1, 0), IndexPath::forRow(1, 1)); },
       "invalid number of rows in section 0. The number of rows in this section after the update (3) must be the "
       "number before the update (3), plus or minus the rows inserted or deleted (0 inserted, 0 deleted) and plus or "
       "minus the rows moved in or out (0 moved in, 1 moved out)"},
      {"a section inserted", {{"a", "b", "c"}, {"n"}, {"d", "e"}},
       [&](TableView& t) { t.insertSections({1}, TableViewRowAnimation::Fade); }, nullptr},
      {"a section deleted", {{"d", "e"}},
       [&](TableView& t) { t.deleteSections({0}, TableViewRowAnimation::Fade); }, nullptr},
      {"a section deleted that the data source keeps", before,
       [&](TableView& t) { t.deleteSections({0}, TableViewRowAnimation::Fade); },
       "invalid number of sections. The number of sections after the update (2) must be the number before the update "
       "(2), plus or minus the sections inserted or deleted (0 inserted, 1 deleted)"},
      {"sections moved", {{"d", "e"}, {"a", "b", "c"}}, [&](TableView& t) { t.moveSection(1, 0); }, nullptr},
      {"a row deleted that was never there", {{"a", "b", "c"}, {"d"}},
       [&](TableView& t) { t.deleteRowsAtIndexPaths(rows({IndexPath::forRow(2, 1)}), TableViewRowAnimation::Fade); },
       "attempt to delete row 2 from section 1 which only contains 2 rows before the update"},
      {"a row inserted past the end", {{"a", "b", "c", "d"}, {"d", "e"}},
       [&](TableView& t) { t.insertRowsAtIndexPaths(rows({IndexPath::forRow(5, 0)}), TableViewRowAnimation::Fade); },
       "attempt to insert row 5 into section 0, but there are only 4 rows in section 0 after the update"},
      {"a reloaded section may change its rows", {{"a"}, {"d", "e"}},
       [&](TableView& t) { t.reloadSections({0}, TableViewRowAnimation::Fade); }, nullptr},
  };
  // Each case builds the table from the old rows and swaps the model to the new ones before the
  // batch. The check then compares the table's counts with the data source's new answers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = std::make_shared<Model>();
    model->sections = before;
    auto table = make(model);
    model->sections = c.after;
    if (!c.fault) {
      // A passing batch must leave each row showing its new text once layout has run.
      c.batch(*table);
      ui.settle();
      for (std::size_t s = 0; s < c.after.size(); ++s) {
        ASSERT_EQ(table->numberOfRowsInSection(static_cast<std::int64_t>(s)), static_cast<std::int64_t>(c.after[s].size()));
        for (std::size_t r = 0; r < c.after[s].size(); ++r) {
          TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath::forRow(static_cast<std::int64_t>(r), static_cast<std::int64_t>(s)));
          ASSERT_NE(cell, nullptr);
          EXPECT_EQ(cell->textLabel().text(), c.after[s][r]);
        }
      }
    } else {
      // The exception must come from the batch call itself, before any settle.
      try {
        c.batch(*table);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.name(), kInternalInconsistencyException);
        EXPECT_THAT(e.reason(), HasSubstr(c.fault));
      }
      EXPECT_EQ(table->numberOfSections(), static_cast<std::int64_t>(before.size()));  // as it was
      EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    }
    // Each case's table leaves the window so the next one is alone in it.
    table->removeFromSuperview();
  }
}

TEST_F(TableViewTest, UpdatesKeepTheCellsAndSelectionOfSurvivingRowsAndRecordTheirAnimations) {
  auto model = Model::rows(5);
  auto table = make(model);
  // Row 3's cell is kept and the row selected before row 1 is deleted.
  TableViewCell* row3 = table->cellForRowAtIndexPath(IndexPath::forRow(3, 0));
  table->selectRowAtIndexPath(IndexPath::forRow(3, 0), false, TableViewScrollPosition::None);
  model->sections[0].erase(model->sections[0].begin() + 1);
  table->deleteRowsAtIndexPaths({IndexPath::forRow(1, 0)}, TableViewRowAnimation::Left);
  ui.settle();
  // The same cell now serves row 2, moved up to 2 x 44 = 88, and the selection followed it.
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(2, 0)), row3);
  EXPECT_EQ(row3->frame().minY(), 88);
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(2, 0));
  EXPECT_TRUE(row3->isSelected());
  // The batch is recorded with its kind and animation.
  ASSERT_EQ(table->lastUpdates().size(), 1u);
  EXPECT_EQ(table->lastUpdates()[0].kind, TableViewUpdate::Kind::DeleteRows);
  EXPECT_EQ(table->lastUpdates()[0].animation, TableViewRowAnimation::Left);

  // A reload asks again, at the next layout, and clears the selection.
  model->sections[0][0] = "Renamed";
  table->reloadData();
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel().text(), "Row 0");
  ui.settle();
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel().text(), "Renamed");
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, ATouchHighlightsOnTheWayDownAndSelectsOnTheWayUp) {
  auto model = Model::rows(30);
  auto table = make(model);
  TableViewCell& cell = *table->cellForRowAtIndexPath(IndexPath::forRow(2, 0));
  Log states;
  // The cell announces "highlighted" and "selected" on each change, so the observers record every
  // transition in order.
  auto h = cell.observe("highlighted", [&](View&) { states.push_back(cell.isHighlighted() ? "highlighted" : "normal"); });
  auto s = cell.observe("selected", [&](View&) { states.push_back(cell.isSelected() ? "selected" : "deselected"); });

  // The finger lands in the middle of row 2, at (160, 22) in the cell's own coordinates.
  const int finger = ui.touches().touchDown(cell.convertPointToView({160, 22}, nullptr));
  ui.settle();
  ui.advance(kScrollContentTouchDelay);  // the table holds the touch back that long
  EXPECT_TRUE(cell.isHighlighted());
  EXPECT_FALSE(cell.isSelected());
  ui.touches().touchUp(finger);
  ui.settle();
  // The highlight is cleared before the selection is announced.
  EXPECT_THAT(states, ElementsAre("highlighted", "normal", "selected"));
  EXPECT_THAT(model->log, ElementsAre("willSelect 0.2", "didSelect 0.2"));
  EXPECT_THAT(UiDriver::dump(*table), HasSubstr("at=0.2 selected"));

  // Another row; the first is deselected.
  model->log.clear();
  ui.tapRow(*table, IndexPath::forRow(4, 0));
  // Will-select for the new row comes first; the old row is then deselected before did-select
  // reports the new one.
  EXPECT_THAT(model->log, ElementsAre("willSelect 0.4", "willDeselect 0.2", "didDeselect 0.2", "didSelect 0.4"));
  EXPECT_EQ(table->indexPathsForSelectedRows(), std::vector<IndexPath>{IndexPath::forRow(4, 0)});

  // Will-select redirects, or refuses.
  model->log.clear();
  // The tap on row 5 ends as a selection of row 0.
  model->redirect = IndexPath::forRow(0, 0);
  ui.tapRow(*table, IndexPath::forRow(5, 0));
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(0, 0));
  EXPECT_EQ(model->log.back(), "didSelect 0.0");
  model->redirect.reset();
  model->refuse = true;
  model->log.clear();
  // Refused: only the question is logged, the selection stays on row 0, and row 6 loses its
  // highlight.
  ui.tapRow(*table, IndexPath::forRow(6, 0));
  EXPECT_THAT(model->log, ElementsAre("willSelect 0.6"));
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(0, 0));
  EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath::forRow(6, 0))->isHighlighted());
  model->refuse = false;

  // A row far down is scrolled into view first; a drag selects nothing.
  ui.tapRow(*table, IndexPath::forRow(25, 0));
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(25, 0));
  // Row 25 ends at 26 x 44 = 1144, so it is scrolled just into view at the bottom: 1144 - 568 =
  // 576.
  EXPECT_EQ(table->contentOffset(), (Point{0, 26 * 44 - 568}));
  model->log.clear();
  // A drag and its deceleration ask no delegate questions.
  ui.drag(*table, {0, 100});
  ui.advance(kScrollDecelerationDuration);
  EXPECT_THAT(model->log, ::testing::IsEmpty());

  // Multiple selection: a second touch on a selected row deselects it; code selects without telling.
  table->setAllowsMultipleSelection(true);
  table->selectRowAtIndexPath(IndexPath::forRow(20, 0), false, TableViewScrollPosition::None);
  EXPECT_THAT(model->log, ::testing::IsEmpty());
  ui.tapRow(*table, IndexPath::forRow(25, 0));
  EXPECT_EQ(table->indexPathsForSelectedRows(), std::vector<IndexPath>{IndexPath::forRow(20, 0)});
  EXPECT_THAT(model->log, ElementsAre("willDeselect 0.25", "didDeselect 0.25"));
}

TEST_F(TableViewTest, AFingerThatMovesBeyondTheTapAllowanceSelectsNothing) {
  // A table whose rows all show cannot be dragged either way, so no pan takes
  // the touch: the row alone decides whether it was a tap.
  struct Case {
    const char* what;
    Point via;         // the first movement, from where the finger landed
    Point to;          // where it lifts
    double firstStep;  // the time before the first movement
    bool selects;
  };
  const Case cases[] = {
      {"a quick sideways pan, over before the content sees the touch", {60, 0}, {120, 0}, 1.0 / 60, false},
      {"a slow sideways pan, after the row was highlighted", {60, 0}, {120, 0}, kScrollContentTouchDelay * 2, false},
      {"a pan along the list that cannot scroll", {0, 20}, {0, 40}, kScrollContentTouchDelay * 2, false},
      {"a quick pan out and back to where it landed", {60, 0}, {0, 0}, 1.0 / 60, false},
      {"a slow pan out and back to where it landed", {60, 0}, {0, 0}, kScrollContentTouchDelay * 2, false},
      {"a finger that trembles within the allowance", {kGestureAllowableMovement / 2, 0}, {0, 0}, 1.0 / 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = Model::rows(5);
    model->commits = false;  // no swipe to delete either
    auto table = make(model);
    TableViewCell& cell = *table->cellForRowAtIndexPath(IndexPath::forRow(2, 0));
    // The first movement comes firstStep seconds after the touch, then three samples at the end
    // point one frame apart. Quick cases move before kScrollContentTouchDelay runs out, slow ones
    // after.
    std::vector<PanSample> samples{{c.via, c.firstStep}};
    for (int i = 0; i < 3; ++i) samples.push_back({c.to, 1.0 / 60});
    // The finger lands at (100, 22) in row 2.
    ui.pan(cell, samples, Point{100, 22});
    ui.advance(kScrollContentTouchDelay);
    EXPECT_EQ(table->indexPathForSelectedRow().has_value(), c.selects);
    // A selecting case logs will-select and did-select: 2 entries.
    EXPECT_EQ(model->log.size(), c.selects ? 2u : 0u);
    // No case may leave the row highlighted.
    EXPECT_FALSE(cell.isHighlighted());
    table->removeFromSuperview();
  }
}

TEST_F(TableViewTest, ASwipeShowsTheDeleteConfirmationAndATapOnItCommits) {
  auto model = Model::rows(5);
  auto table = make(model);
  // Row 1 gets the default title, since the model gives none yet.
  ui.swipeToDelete(*table, IndexPath::forRow(1, 0));
  TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
  EXPECT_TRUE(cell->showingDeleteConfirmation());
  EXPECT_THAT(UiDriver::dump(*table), HasSubstr("at=0.1 delete-confirmation"));
  View& confirm = ui.oneWithText(kTableViewDefaultDeleteTitle);
  // The confirmation is flush with the cell's right edge, and the content view shrinks by its
  // width.
  EXPECT_EQ(confirm.frame().maxX(), 320);
  EXPECT_EQ(cell->contentView().frame().width(), 320 - confirm.frame().width());
  EXPECT_THAT(model->log, ::testing::IsEmpty());  // the swipe selected nothing

  // A touch elsewhere only hides it.
  ui.tapRow(*table, IndexPath::forRow(3, 0));
  EXPECT_FALSE(cell->showingDeleteConfirmation());
  EXPECT_THAT(model->log, ::testing::IsEmpty());

  model->deleteTitle = "移除";
  ui.swipeToDelete(*table, IndexPath::forRow(1, 0));
  // The tap commits: the model drops row 1 and deletes it from the table, so "Row 2" moves up to
  // row 1 and the button is gone.
  ui.tap(ui.oneWithText("移除"));
  EXPECT_THAT(model->log, ElementsAre("commit 0.1"));
  EXPECT_EQ(table->numberOfRowsInSection(0), 4);
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(1, 0))->textLabel().text(), "Row 2");
  EXPECT_TRUE(ui.withText("移除").empty());

  // A data source that does not commit edits offers nothing.
  model->commits = false;
  ui.swipeToDelete(*table, IndexPath::forRow(1, 0));
  EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath::forRow(1, 0))->showingDeleteConfirmation());
}

TEST_F(TableViewTest, CellStylesFollowTheOneLayoutRule) {
  struct Case {
    TableViewCellStyle style;
    TableViewCellAccessoryType accessory;
    Rect text;
    Rect detail;
  };
  // "Name" is 4 narrow characters of 17 points (34 wide); "12 KB" 5 (42.5, rounded up 43).
  const Case cases[] = {
      {TableViewCellStyle::Default, TableViewCellAccessoryType::None, Rect::make(15, 0, 290, 44), {}},
      {TableViewCellStyle::Default, TableViewCellAccessoryType::DisclosureIndicator, Rect::make(15, 0, 257, 44), {}},
      {TableViewCellStyle::Value1, TableViewCellAccessoryType::None, Rect::make(15, 0, 34, 44), Rect::make(262, 0, 43, 44)},
      {TableViewCellStyle::Value1, TableViewCellAccessoryType::Checkmark, Rect::make(15, 0, 34, 44), Rect::make(229, 0, 43, 44)},
  };
  // Expected frames, with the text 34 wide at x 15. In default style with no accessory the label
  // is 320 - 15 - 15 = 290 wide; with a disclosure indicator, 287 - 15 - 15 = 257. In value-1 the
  // detail starts at 305 - 43 = 262, or at 272 - 43 = 229 with a checkmark.
  for (const Case& c : cases) {
    // A cell outside any table: layoutIfNeeded runs its layout directly.
    auto cell = std::make_shared<TableViewCell>(c.style, "c");
    cell->setFrame(Rect::make(0, 0, 320, 44));
    cell->setAccessoryType(c.accessory);
    cell->textLabel().setText("Name");
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText("12 KB");
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->textLabel().frame(), c.text);
    if (cell->detailTextLabel()) {
      EXPECT_EQ(cell->detailTextLabel()->frame(), c.detail);
    }
  }
  auto subtitle = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "s");
  subtitle->setFrame(Rect::make(0, 0, 320, 60));
  subtitle->textLabel().setText("Name");
  subtitle->detailTextLabel()->setText("12 KB");
  subtitle->layoutIfNeeded();
  const Rect text = subtitle->textLabel().frame(), detail = subtitle->detailTextLabel()->frame();
  EXPECT_EQ(text.minX(), 15);
  EXPECT_EQ(detail.minY(), text.maxY());
  EXPECT_EQ(text.minY(), 60 - detail.maxY());  // the pair centred
}

TEST_F(TableViewTest, AViewAtIndexZeroStaysBelowTheRowsAndTheDumpShowsTheTable) {
  auto model = Model::rows(3);
  auto table = make(model, Rect::make(0, 0, 320, 200));
  auto grey = std::make_shared<View>(Rect::make(0, -300, 320, 300));
  grey->setAccessibilityLabel("grey");
  // A backdrop above the content, at negative y, placed at index 0.
  table->insertSubviewAtIndex(grey, 0);
  model->sections[0].push_back("Row 3");
  table->insertRowsAtIndexPaths({IndexPath::forRow(3, 0)}, TableViewRowAnimation::Bottom);
  ui.settle();
  // Inserting row 3 adds its cell among the rows and leaves the backdrop first.
  EXPECT_EQ(table->subviews().front(), grey);
  EXPECT_EQ(table->visibleCells().size(), 4u);
  for (TableViewCell* cell : table->visibleCells()) EXPECT_EQ(cell->superview(), table.get());
  // 4 x 44 = 176 content height; each cell's content view spans the row, and its label is inset 15
  // on both sides, 290 wide.
  EXPECT_EQ(UiDriver::dump(*table),
            "TableView {{0, 0}, {320, 200}} clips content={320, 176} rows=4\n"
            "  View label=\"grey\" {{0, -300}, {320, 300}}\n"
            "  CountingCell {{0, 0}, {320, 44}} at=0.0\n"
            "    View {{0, 0}, {320, 44}}\n"
            "      Label text=\"Row 0\" {{15, 0}, {290, 44}}\n"
            "  CountingCell {{0, 44}, {320, 44}} at=0.1\n"
            "    View {{0, 0}, {320, 44}}\n"
            "      Label text=\"Row 1\" {{15, 0}, {290, 44}}\n"
            "  CountingCell {{0, 88}, {320, 44}} at=0.2\n"
            "    View {{0, 0}, {320, 44}}\n"
            "      Label text=\"Row 2\" {{15, 0}, {290, 44}}\n"
            "  CountingCell {{0, 132}, {320, 44}} at=0.3\n"
            "    View {{0, 0}, {320, 44}}\n"
            "      Label text=\"Row 3\" {{15, 0}, {290, 44}}\n");
}

namespace {

// Serves its rows from one list and counts appearances; its viewWillAppear calls the base so the
// selection clearing still runs.
class ListController : public TableViewController {
 public:
  std::vector<std::string> rows{"Files", "Photos", "Settings"};
  int appearances = 0;
  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override {
    return static_cast<std::int64_t>(rows.size());
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("menu");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "menu");
    cell->textLabel().setText(rows[ip.row]);
    return cell;
  }
  void viewWillAppear(bool animated) override {
    TableViewController::viewWillAppear(animated);
    ++appearances;
  }
};

}  // namespace

TEST_F(TableViewTest, ATableViewControllerClearsItsSelectionWhenItAppearsAgain) {
  auto list = std::make_shared<ListController>();
  auto nav = std::make_shared<NavigationController>(list);
  ui.window().setRootViewController(nav);
  ui.settle();
  TableView& table = list->tableView();
  // loadView made the controller the data source, since none was set.
  EXPECT_EQ(table.dataSource().get(), static_cast<TableViewDataSource*>(list.get()));
  // The table is sized from the screen's bounds, which match the window.
  EXPECT_EQ(table.frame().size, ui.window().bounds().size);

  // Label, then content view, then cell.
  EXPECT_EQ(ui.oneWithText("Photos").superview()->superview(), table.cellForRowAtIndexPath(IndexPath::forRow(1, 0)));
  ui.tapRow(table, IndexPath::forRow(1, 0));
  nav->pushViewController(std::make_shared<ViewController>(), false);
  ui.settle();
  // Covering the list keeps its selection; coming back is the second appearance, and it clears the
  // selection.
  EXPECT_EQ(table.indexPathForSelectedRow(), IndexPath::forRow(1, 0));
  nav->popViewControllerAnimated(false);
  ui.settle();
  EXPECT_EQ(list->appearances, 2);
  EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);

  list->setClearsSelectionOnViewWillAppear(false);
  ui.tapRow(table, IndexPath::forRow(1, 0));
  nav->pushViewController(std::make_shared<ViewController>(), false);
  ui.settle();
  nav->popViewControllerAnimated(false);
  ui.settle();
  // With clearing off, the selection survives the return.
  EXPECT_EQ(table.indexPathForSelectedRow(), IndexPath::forRow(1, 0));

  // Editing goes to the table and its cells; the refresh control sits on the table.
  list->setEditing(true, false);
  EXPECT_TRUE(table.isEditing());
  EXPECT_TRUE(table.cellForRowAtIndexPath(IndexPath::forRow(0, 0))->isEditing());
  auto refresh = std::make_shared<RefreshControl>();
  list->setRefreshControl(refresh);
  EXPECT_EQ(refresh->superview(), &table);
  // The refresh control is at index 0 of the table's subviews.
  EXPECT_EQ(table.subviews().front(), refresh);
}

TEST_F(TableViewTest, ScrollingToARowByItsPosition) {
  auto model = Model::rows(100);
  auto table = make(model);
  struct Case {
    std::int64_t row;
    TableViewScrollPosition position;
    double offset;
  };
  // Top puts row 50's top, 50 x 44 = 2200, at the top. Middle puts its centre, 2222, at half the
  // height, 284. Bottom puts its bottom, 2244, at 568. Row 99 at the top would need 4356, past the
  // largest offset 3832. With None, row 0, off screen after the previous case, is brought into
  // view at offset 0.
  const Case cases[] = {
      {50, TableViewScrollPosition::Top, 2200},
      {50, TableViewScrollPosition::Middle, 2200 + 22 - 284},
      {50, TableViewScrollPosition::Bottom, 2244 - 568},
      {99, TableViewScrollPosition::Top, 4400 - 568},  // clamped
      {0, TableViewScrollPosition::None, 0},
  };
  for (const Case& c : cases) {
    table->scrollToRowAtIndexPath(IndexPath::forRow(c.row, 0), c.position, false);
    ui.settle();
    EXPECT_EQ(table->contentOffset().y, c.offset) << c.row;
    EXPECT_NE(table->cellForRowAtIndexPath(IndexPath::forRow(c.row, 0)), nullptr);
  }
  table->selectRowAtIndexPath(IndexPath::forRow(70, 0), true, TableViewScrollPosition::Top);
  ui.advance(kScrollAnimationDuration);
  // 70 x 44 = 3080 once the animation has run.
  EXPECT_EQ(table->contentOffset().y, 70 * 44);
  EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath::forRow(70, 0))->isSelected());
}

TEST_F(TableViewTest, PlainHeadersAndFootersStayPinnedWhileTheirRowsPassUnderThem) {
  auto model = std::make_shared<Model>();
  model->sections.assign(2, {});
  for (int r = 0; r < 20; ++r) {
    model->sections[0].push_back("a" + std::to_string(r));
    model->sections[1].push_back("b" + std::to_string(r));
  }
  model->headerTitles = {"A", "B"};
  model->footerTitles = {"end A", "end B"};
  // Section 0: header 0-22, rows 22-902, footer 902-924; section 1: header 924-946, rows 946-1826, footer 1826-1848.
  struct Case {
    double insetTop;
    double offset;
    std::optional<double> header0, footer0, header1, footer1;  // nullopt: not realised
  };
  const auto none = std::nullopt;
  // A plain header sits at offset + top inset, but no higher than its own place and no lower than
  // 22 above its section's end. A footer sits at the bounds' bottom, offset + 546, but no lower
  // than its own place. So at 910 header 0 is pushed up to 924 - 22 = 902, and at 400 footer 0
  // stays at 902 while footer 1 takes 946. With the 64-point inset at -64, header 0 is at 0 and
  // footer 0 at 482.
  const Case cases[] = {
      {0, 0, 0, 546, none, none},
      {0, 300, 300, 846, none, none},
      {0, 400, 400, 902, 924, 946},      // the next section shows: its footer at the bottom, below its header
      {0, 910, 902, 902, 924, 1456},     // the next header pushes the first one up
      {0, 1000, none, none, 1000, 1546},
      {64, -64, 0, 482, none, none},     // under a bar 64 points high
      {64, 236, 300, 782, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    auto table = make(model);
    table->setContentInset({c.insetTop, 0, 0, 0});
    ui.scrollTo(*table, {0, c.offset});
    ASSERT_EQ(table->contentOffset().y, c.offset);
    const std::pair<View*, std::optional<double>> expected[] = {{table->headerViewForSection(0), c.header0},
                                                                {table->footerViewForSection(0), c.footer0},
                                                                {table->headerViewForSection(1), c.header1},
                                                                {table->footerViewForSection(1), c.footer1}};
    for (const auto& [view, y] : expected) {
      ASSERT_EQ(view != nullptr, y.has_value());
      if (!view) continue;
      EXPECT_EQ(view->frame(), Rect::make(0, *y, 320, 22));
      // In front of every row.
      const auto& subviews = table->subviews();
      const auto at = [&](const View* v) {
        return std::find_if(subviews.begin(), subviews.end(), [&](const auto& s) { return s.get() == v; });
      };
      // Headers and footers stay after every cell in the subview order, so they draw over the rows
      // passing under them.
      for (TableViewCell* cell : table->visibleCells()) EXPECT_GT(at(view), at(cell));
    }
    if (c.header0) {
      EXPECT_EQ(table->rectForHeaderInSection(0).minY(), *c.header0);
    }
    if (c.footer1) {
      EXPECT_EQ(table->rectForFooterInSection(1).minY(), *c.footer1);
    }
    table->removeFromSuperview();
  }

  // A drag by a finger; a row tapped under the header is first scrolled out from under it.
  auto table = make(model);
  ui.drag(*table, {0, -150});
  EXPECT_EQ(table->contentOffset().y, 150);
  EXPECT_THAT(UiDriver::dump(*table), HasSubstr("  TableViewHeaderFooterView {{0, 150}, {320, 22}}\n"));
  // The pinned header moves down by the inset: 150 + 64.
  table->setContentInset({64, 0, 0, 0});  // a bar comes over the top
  ui.settle();
  EXPECT_EQ(table->headerViewForSection(0)->frame().minY(), 150 + 64);
  table->setContentInset({});
  ui.tapRow(*table, IndexPath::forRow(2, 0));  // 110-154, under the header at 150-172
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(2, 0));
  // Scrolled back to 88 so row 2, at 110, sits right below the 22-point header pinned at 88.
  EXPECT_EQ(table->contentOffset().y, 88);
  EXPECT_EQ(table->headerViewForSection(0)->frame().minY(), 88);
  table->scrollToRowAtIndexPath(IndexPath::forRow(3, 1), TableViewScrollPosition::Top, false);
  ui.settle();
  // Row 3 of section 1 starts at 946 + 3 x 44 = 1078; Top leaves room for the pinned header: 1078
  // - 22.
  EXPECT_EQ(table->contentOffset().y, 1078 - 22);
  EXPECT_EQ(table->headerViewForSection(1)->frame().maxY(), table->cellForRowAtIndexPath(IndexPath::forRow(3, 1))->frame().minY());
  table->removeFromSuperview();

  // Grouped tables scroll them with the rows.
  auto grouped = std::make_shared<TableView>(Rect::make(0, 0, 320, 568), TableViewStyle::Grouped);
  grouped->setDataSource(model);
  grouped->setDelegate(model);
  ui.window().addSubview(grouped);
  ui.settle();
  ui.scrollTo(*grouped, {0, 5});
  // Grouped headers are 10 points high and do not follow the offset: scrolled by 5, the header
  // stays at 0.
  EXPECT_EQ(grouped->headerViewForSection(0)->frame(), Rect::make(0, 0, 320, 10));
  EXPECT_EQ(grouped->footerViewForSection(0), nullptr);  // at 890, below the bounds
  ui.scrollTo(*grouped, {0, 300});
  EXPECT_EQ(grouped->headerViewForSection(0), nullptr);
}

TEST_F(TableViewTest, WhileEditingMovableRowsShowTheirReorderControl) {
  auto model = Model::rows(5);
  model->moves = true;
  model->unmovable = {"Row 2"};
  auto table = make(model);
  for (TableViewCell* cell : table->visibleCells()) EXPECT_EQ(cell->reorderControl(), nullptr);
  // Without editing no reorder control shows, so the driver cannot move a row.
  EXPECT_THROW(ui.moveRow(*table, IndexPath::forRow(0, 0), IndexPath::forRow(3, 0)), UiDriverError);

  table->setEditing(true);
  ui.settle();
  // Row 2 is unmovable and gets no control; the others' controls take the last 40 points of the
  // row.
  for (std::int64_t r = 0; r < 5; ++r) {
    View* control = table->cellForRowAtIndexPath(IndexPath::forRow(r, 0))->reorderControl();
    if (r == 2) {
      EXPECT_EQ(control, nullptr);
    } else {
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->frame(), Rect::make(280, 0, 40, 44));
    }
  }
  // The content view leaves the control 40 points: 280 wide, its label 280 - 30 = 250.
  EXPECT_THAT(UiDriver::dump(*table), HasSubstr("  CountingCell {{0, 0}, {320, 44}} at=0.0 editing\n"
                                                "    View {{0, 0}, {280, 44}}\n"
                                                "      Label text=\"Row 0\" {{15, 0}, {250, 44}}\n"
                                                "    View label=\"Reorder\" {{280, 0}, {40, 44}}\n"));
  try {
    ui.moveRow(*table, IndexPath::forRow(2, 0), IndexPath::forRow(0, 0));
    FAIL() << "no error";
  } catch (const UiDriverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("shows no reorder control"));
  }
  EXPECT_THROW(ui.moveRow(*table, IndexPath::forRow(0, 0), IndexPath::forRow(5, 0)), UiDriverError);  // no such place
  // None of the refused moves reached the data source.
  EXPECT_THAT(model->log, ::testing::IsEmpty());

  // An accessory gives way to the control while editing.
  TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
  auto accessory = std::make_shared<View>(Rect::make(0, 0, 20, 20));
  cell->setAccessoryView(accessory);
  ui.settle();
  EXPECT_EQ(accessory->superview(), nullptr);
  // Leaving editing removes the control and puts the accessory view back in the cell.
  table->setEditing(false);
  ui.settle();
  EXPECT_EQ(cell->reorderControl(), nullptr);
  EXPECT_EQ(accessory->superview(), cell);
  EXPECT_THAT(UiDriver::dump(*table), ::testing::Not(HasSubstr("Reorder")));
}

TEST_F(TableViewTest, MovingARowByItsReorderControl) {
  using Rows = std::vector<std::vector<std::string>>;
  using Target = std::function<std::optional<IndexPath>(IndexPath, IndexPath)>;
  struct Case {
    const char* name;
    IndexPath from, to;
    Target target;        // the delegate's answer, when it gives one
    Rows after;
    const char* move;     // the data source's one move, or nullptr
    IndexPath landed;     // where the row (selected) is after
  };
  // Section 0: header 0-22, rows 22-198; section 1: header 198-220, rows 220-308.
  const Rows before{{"a", "b", "c", "d"}, {"e", "f"}};
  auto ip = [](std::int64_t s, std::int64_t r) { return IndexPath::forRow(r, s); };
  const Target keepInSection = [](IndexPath from, IndexPath proposed) {
    return proposed.section == from.section ? proposed : IndexPath::forRow(3, from.section);
  };
  // The destination counts in the rows after the move: "to the end of another section" lands at
  // 1.2, after e and f. keepInSection turns a proposal in another section into row 3 of the row's
  // own section. A delegate answering the row's own place, or a row that does not exist, makes no
  // move.
  const Case cases[] = {
      {"down within its section", ip(0, 1), ip(0, 3), nullptr, {{"a", "c", "d", "b"}, {"e", "f"}}, "move 0.1 to 0.3", ip(0, 3)},
      {"up within its section", ip(0, 3), ip(0, 0), nullptr, {{"d", "a", "b", "c"}, {"e", "f"}}, "move 0.3 to 0.0", ip(0, 0)},
      {"into another section", ip(0, 1), ip(1, 0), nullptr, {{"a", "c", "d"}, {"b", "e", "f"}}, "move 0.1 to 1.0", ip(1, 0)},
      {"to the end of another section", ip(0, 0), ip(1, 2), nullptr, {{"b", "c", "d"}, {"e", "f", "a"}}, "move 0.0 to 1.2", ip(1, 2)},
      {"up from another section", ip(1, 1), ip(0, 1), nullptr, {{"a", "f", "b", "c", "d"}, {"e"}}, "move 1.1 to 0.1", ip(0, 1)},
      {"a delegate keeping rows in their section", ip(0, 1), ip(1, 0), keepInSection,
       {{"a", "c", "d", "b"}, {"e", "f"}}, "move 0.1 to 0.3", ip(0, 3)},
      {"a delegate keeping the row where it was", ip(0, 1), ip(0, 3), [](IndexPath from, IndexPath) { return from; },
       before, nullptr, ip(0, 1)},
      {"a delegate answering no place", ip(0, 1), ip(0, 3), [](IndexPath, IndexPath) { return IndexPath::forRow(9, 0); },
       before, nullptr, ip(0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = std::make_shared<Model>();
    model->sections = before;
    model->headerTitles = {"One", "Two"};
    model->moves = true;
    model->target = c.target;
    auto table = make(model);
    table->setEditing(true);
    // The row is selected first so the test can check that the selection goes with it.
    table->selectRowAtIndexPath(c.from, false, TableViewScrollPosition::None);
    ui.settle();

    ui.moveRow(*table, c.from, c.to);
    Log moves, targets;
    // Separates the data source's move calls from the delegate's target questions.
    for (const std::string& line : model->log) (line.starts_with("move") ? moves : targets).push_back(line);
    if (c.move) {
      EXPECT_THAT(moves, ElementsAre(c.move));
    } else {
      EXPECT_THAT(moves, ::testing::IsEmpty());
    }
    if (c.target) {
      ASSERT_FALSE(targets.empty());
      // The last target question carried the place the finger proposed.
      EXPECT_EQ(targets.back(), "target " + at(c.from) + " proposed " + at(c.to));
    }
    EXPECT_EQ(model->sections, c.after);
    EXPECT_EQ(table->indexPathForSelectedRow(), c.landed);
    for (std::size_t s = 0; s < c.after.size(); ++s) {
      ASSERT_EQ(table->numberOfRowsInSection(static_cast<std::int64_t>(s)), static_cast<std::int64_t>(c.after[s].size()));
      for (std::size_t r = 0; r < c.after[s].size(); ++r) {
        const IndexPath path = ip(static_cast<std::int64_t>(s), static_cast<std::int64_t>(r));
        TableViewCell* cell = table->cellForRowAtIndexPath(path);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->textLabel().text(), c.after[s][r]);
        // Every cell is back at its row's rect after the drop.
        EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(path));
        EXPECT_EQ(cell->isSelected(), path == c.landed);
      }
    }
    EXPECT_THAT(UiDriver::dump(*table), ::testing::Not(HasSubstr("moving")));
    EXPECT_EQ(table->contentOffset().y, 0);  // the table itself did not scroll

    // The table agrees with its data source: a later update passes the check.
    model->sections[0].erase(model->sections[0].begin());
    EXPECT_NO_THROW(table->deleteRowsAtIndexPaths({ip(0, 0)}, TableViewRowAnimation::Fade));
    table->removeFromSuperview();
  }
}

TEST_F(TableViewTest, ADraggedRowFollowsTheFingerAndTheOthersMakeRoom) {
  auto model = Model::rows(30);
  model->moves = true;
  auto table = make(model);
  table->setEditing(true);
  ui.settle();
  TableViewCell* dragged = table->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
  View& control = *dragged->reorderControl();
  // The touch lands at (20, 22) in the reorder control.
  const Point start = control.convertPointToView({20, 22}, nullptr);
  const int finger = ui.touches().touchDown(start);
  // One frame passes before the finger moves 50 points down.
  ui.advance(kScrollFrameInterval);
  ui.touches().touchMove(finger, {start.x, start.y + 50});
  ui.settle();
  // Its centre (116) is over row 2, which stands where row 1 was.
  EXPECT_EQ(dragged->frame(), Rect::make(0, 94, 320, 44));
  // The dragged cell, at 44 + 50 = 94, is last among the subviews, drawn above the other rows.
  EXPECT_EQ(table->subviews().back().get(), dragged);
  EXPECT_THAT(UiDriver::dump(*table), HasSubstr("CountingCell {{0, 94}, {320, 44}} at=0.1 editing moving\n"));
  // Row 2 has taken row 1's place at 44; row 3 stays at 132.
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(2, 0))->frame().minY(), 44);
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(3, 0))->frame().minY(), 132);
  EXPECT_THAT(model->log, ::testing::IsEmpty());  // nothing moves before the finger lifts
  ui.touches().touchUp(finger);
  ui.settle();
  // On lift the data source gets one move, and the cell settles as row 2 at 2 x 44 = 88.
  EXPECT_THAT(model->log, ElementsAre("move 0.1 to 0.2"));
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(2, 0)), dragged);
  EXPECT_EQ(dragged->frame().minY(), 88);
  EXPECT_EQ(table->contentOffset().y, 0);

  // A drag of the row itself, not of its control, scrolls the table.
  ui.pan(*table->cellForRowAtIndexPath(IndexPath::forRow(3, 0)), {{{0, -60}}, {{0, -120}}, {{0, -120}}});
  ui.advance(kScrollDecelerationDuration);
  // The content ends scrolled by 120, and no further move is logged.
  EXPECT_EQ(table->contentOffset().y, 120);
  EXPECT_THAT(model->log, ElementsAre("move 0.1 to 0.2"));
}
