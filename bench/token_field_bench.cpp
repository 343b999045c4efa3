// The token field's reload of 500 tokens, against its plain baseline, side by
// side in paired passes (paired_passes.h):
//   - the field: `reloadData` over a data source of 500 token views (made
//     once, as a screen keeps its tokens), which takes every view again,
//     flows the tokens into rows, places the text field and resizes (a
//     token measures its text once per text and font, so a reload of the
//     same tokens measures nothing again);
//   - the baseline: the same 500 texts measured with the platform's text
//     metric (`sizeWithFont`, as a token sizes itself) and their widths
//     flowed into the same rows in a plain loop.
// The counters give each side's median pass (ms) and the median ratio.
//
// Run with the release preset: build/release/bench/token_field_bench
// (TOKEN_FIELD_BENCH_PASSES sets the passes, 7 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/ui/font.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "share/CTTokenField/CTTokenField.h"

using namespace platform;

namespace {

constexpr int kTokens = 500;
constexpr double kWidth = 320;
constexpr double kRowHeight = 35;

std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (int i = 0; i < kTokens; ++i) {
    if (i % 3 == 0) out.push_back("friend" + std::to_string(i) + "@example.com");
    else if (i % 3 == 1) out.push_back("138 0013 " + std::to_string(1000 + i));
    else out.push_back("王小明" + std::to_string(i));
  }
  return out;
}

class Source : public CTTokenFieldDataSource, public CTTokenFieldDelegate {
 public:
  explicit Source(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      auto token = std::make_shared<CTTokenView>(Rect{});
      token->setText(text);
      views_.push_back(token);
    }
  }
  std::size_t numberOfTokensInTokenField(CTTokenField&) override { return views_.size(); }
  std::shared_ptr<CTTokenView> tokenViewAtIndex(CTTokenField&, std::size_t index) override { return views_[index]; }
  bool shouldAddTokenViewWithText(CTTokenField&, const std::string&) override { return true; }
  void willAddTokenViewWithText(CTTokenField&, const std::string&, std::size_t) override {}
  void willRemoveTokenViewAtIndex(CTTokenField&, std::size_t) override {}
  void willMoveTokenViewFromIndex(CTTokenField&, std::size_t, std::size_t) override {}
  std::optional<double> heightForRowInTokenField(CTTokenField&) override { return kRowHeight; }
  std::optional<std::shared_ptr<Button>> addButtonInTokenField(CTTokenField&) override {
    return std::shared_ptr<Button>();
  }

 private:
  std::vector<std::shared_ptr<CTTokenView>> views_;
};

void BM_ReloadOf500Tokens_vs_PlainFlow(benchmark::State& state) {
  UiDriver ui;
  const auto all = texts();
  auto source = std::make_shared<Source>(all);
  auto field = CTTokenField::make(Rect::make(0, 0, kWidth, kRowHeight));
  field->label().setFont(Font::systemFontOfSize(14));
  field->label().setText("收件人：");
  field->label().sizeToFit();
  field->setDataSource(source);
  field->setDelegate(source);
  ui.window().addSubview(field);
  ui.settle();

  std::size_t fieldRows = 0, plainRows = 0;
  const auto reload = bench::timedWhole([&] {
    field->reloadData();
    fieldRows = field->rowNumber();
  });
  const Font font = Font::systemFontOfSize(14);
  const double labelRight = 5 + field->label().frame().size.width;
  const auto plain = bench::timedWhole([&] {
    std::size_t row = 1;
    double offset = 0;
    for (const auto& text : all) {
      const double rowWidth = row == 1 ? kWidth - labelRight - 10 : kWidth - 10;
      const double width = std::min(sizeWithFont(text, font).width + 30, rowWidth - 5);
      if (offset > 0 && offset + width > rowWidth) {
        ++row;
        offset = 0;
      }
      offset += width + 5;
    }
    plainRows = row;
    benchmark::DoNotOptimize(plainRows);
  });
  bench::pairedPasses(state, bench::passesFrom("TOKEN_FIELD_BENCH_PASSES"), reload, plain, "field_ms", "plain_ms");
  state.counters["rows"] = static_cast<double>(fieldRows);
  if (fieldRows < plainRows) state.SkipWithError("the field flowed fewer rows than the plain loop");
}

}  // namespace

BENCHMARK(BM_ReloadOf500Tokens_vs_PlainFlow)->Iterations(1)->Unit(benchmark::kMillisecond);
