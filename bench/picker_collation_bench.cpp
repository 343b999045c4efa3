// What the pickers and the contact list spend: sorting 5,000 names, Latin and
// Chinese mixed, with the localised comparison of "zh_Hans_CN" (an ICU
// collator kept per thread) against the same sort with the locale-free
// case-insensitive comparison; and reloading a two-component picker of 1,000
// rows each (the counts asked again, the rows that show asked anew and laid
// out) against a table view's reload of the same 1,000 rows.
//
// Run with the release preset: build/release/bench/picker_collation_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/string_ops.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr int kNames = 5000;
constexpr long kRows = 1000;

// Deterministic names: half Chinese (a surname and one or two given
// characters), half Latin (two or three syllables, some capitalised).
std::vector<std::string> names() {
  static const char* kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱"};
  static const char* kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "涛"};
  static const char* kSyllables[] = {"an", "ber", "cla", "do", "el", "fa", "gre", "hu", "is", "jo",
                                     "ka", "lu", "mi", "no", "ö", "pa", "que", "ro", "sé", "ti"};
  std::vector<std::string> out;
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < kNames; ++i) {
    std::string name;
    if (i % 2 == 0) {
      name = kSurnames[next() % 14];
      for (std::uint32_t n = 1 + next() % 2; n > 0; --n) name += kGiven[next() % 14];
    } else {
      for (std::uint32_t n = 2 + next() % 2; n > 0; --n) name += kSyllables[next() % 20];
      if (next() % 2) name[0] = static_cast<char>(name[0] - 'a' + 'A');
    }
    out.push_back(std::move(name));
  }
  return out;
}

void BM_SortNamesLocalizedZhHansCN(benchmark::State& state) {
  const std::vector<std::string> all = names();
  for (auto _ : state) {
    auto sorted = all;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return localizedCaseInsensitiveCompare(a, b, "zh_Hans_CN") < 0;
    });
    benchmark::DoNotOptimize(sorted.data());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_SortNamesLocalizedZhHansCN)->Unit(benchmark::kMillisecond);

void BM_SortNamesCaseInsensitive(benchmark::State& state) {
  const std::vector<std::string> all = names();
  for (auto _ : state) {
    auto sorted = all;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return caseInsensitiveCompare(a, b) < 0; });
    benchmark::DoNotOptimize(sorted.data());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_SortNamesCaseInsensitive)->Unit(benchmark::kMillisecond);

class Rows : public PickerViewDataSource, public PickerViewDelegate, public TableViewDataSource {
 public:
  long numberOfComponentsInPickerView(PickerView&) override { return 2; }
  long pickerViewNumberOfRowsInComponent(PickerView&, long) override { return kRows; }
  std::optional<std::string> pickerViewTitleForRow(PickerView&, long row, long) override {
    ++asked;
    return std::to_string(row + 1);
  }
  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override { return kRows; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    ++asked;
    cell->textLabel().setText(std::to_string(ip.row + 1));
    return cell;
  }
  std::int64_t asked = 0;
};

void BM_ReloadPickerTwoComponents(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone375x667};
  auto rows = std::make_shared<Rows>();
  auto picker = std::make_shared<PickerView>(Rect::make(0, 451, 375, kPickerViewHeight));
  picker->setDataSource(rows);
  picker->setDelegate(rows);
  picker->selectRow(500, 0, false);
  picker->selectRow(500, 1, false);
  ui.window().addSubview(picker);
  ui.settle();
  rows->asked = 0;
  for (auto _ : state) {
    picker->reloadAllComponents();
    picker->layoutIfNeeded();
    benchmark::DoNotOptimize(picker->viewForRow(500, 1));
  }
  // The rows that show, asked anew at each reload.
  state.counters["rows asked"] = static_cast<double>(rows->asked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReloadPickerTwoComponents)->Unit(benchmark::kMicrosecond);

void BM_ReloadTableSameRows(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone375x667};
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<TableView>(Rect::make(0, 451, 375, kPickerViewHeight));
  table->setDataSource(rows);
  ui.window().addSubview(table);
  ui.settle();
  table->setContentOffset({0, 500 * kTableViewDefaultRowHeight});
  ui.settle();
  rows->asked = 0;
  for (auto _ : state) {
    table->reloadData();
    table->layoutIfNeeded();
    benchmark::DoNotOptimize(table->visibleCells().size());
  }
  state.counters["rows asked"] = static_cast<double>(rows->asked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReloadTableSameRows)->Unit(benchmark::kMicrosecond);

}  // namespace
