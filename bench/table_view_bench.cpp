// A table view of 100,000 rows of 44 points on a 320 x 568 screen: loading
// it (every row's height asked), and dragging it from the top to the end and
// back by a person's drags of 500 points (each drag realises the rows coming
// into view, reuses the cells of those leaving, and lays out), with the
// deceleration run out on the virtual clock.
//
// Run with the release preset: build/release/bench/table_view_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr std::int64_t kRows = 100'000;

class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override { return kRows; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "row");
    cell->textLabel().setText("File " + std::to_string(ip.row));
    cell->detailTextLabel()->setText(std::to_string(ip.row % 1000) + " KB");
    return cell;
  }
  std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, IndexPath) override { return 44.0; }
};

std::shared_ptr<TableView> makeTable(UiDriver& ui, const std::shared_ptr<Rows>& rows) {
  auto table = std::make_shared<TableView>(Rect::make(0, 0, 320, 568));
  table->setDataSource(rows);
  table->setDelegate(rows);
  ui.window().addSubview(table);
  ui.settle();
  return table;
}

void BM_LoadTable(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto rows = std::make_shared<Rows>();
  for (auto _ : state) {
    auto table = makeTable(ui, rows);
    benchmark::DoNotOptimize(table->contentSize());
    table->removeFromSuperview();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LoadTable)->Unit(benchmark::kMillisecond);

// One drag of 500 points with its deceleration; items are the rows passed.
void BM_DragEndToEnd(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto rows = std::make_shared<Rows>();
  auto table = makeTable(ui, rows);
  const double end = table->maximumContentOffset().y;
  double direction = -1;  // the finger moves up: the content scrolls down
  std::int64_t passed = 0;
  for (auto _ : state) {
    const double before = table->contentOffset().y;
    if ((direction < 0 && before >= end) || (direction > 0 && before <= 0)) direction = -direction;
    ui.drag(*table, {0, 500 * direction});
    ui.advance(kScrollDecelerationDuration);
    passed += static_cast<std::int64_t>(std::abs(table->contentOffset().y - before) / 44);
  }
  state.SetItemsProcessed(passed);
  state.counters["cells"] = static_cast<double>(table->visibleCells().size());
}
BENCHMARK(BM_DragEndToEnd)->Unit(benchmark::kMicrosecond);

}  // namespace
