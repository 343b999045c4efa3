// The text metric and labels: measuring a mixed text of 10,000 grapheme
// clusters (Latin words, Chinese, emoji), breaking it into lines 320 points
// wide by word and by character, and laying out a screen of 200 labels (each
// with a new text, drawn in the end-of-turn pass: wrapping, truncating,
// shrinking).
//
// Run with the release preset: build/release/bench/text_layout_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text/text_layout.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

// 10,000 clusters: per round of 20, a word, a comma and a space (7), Chinese
// (6), an emoji, a joined emoji, a letter with an accent, three digits and a
// space (4).
std::string mixedText() {
  const std::string round = "Hello, \u4E2D\u6587\u6D4B\u8BD5\u6587\u5B57\U0001F600"
                            "\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301123 ";
  std::string text;
  for (int i = 0; i < 500; ++i) text += round;
  return text;
}

std::vector<TextRun> style(const std::string& text, LineBreakMode mode) {
  ParagraphStyle p;
  p.lineBreakMode = mode;
  return {TextRun{utf16Length(text), TextFont{15, false}, p}};
}

void BM_MeasureMixedText(benchmark::State& state) {
  const std::string text = mixedText();
  for (auto _ : state) benchmark::DoNotOptimize(textAdvance(text, TextFont{15, false}));
  state.counters["clusters"] = static_cast<double>(composedCharacterRanges(text).size());
}
BENCHMARK(BM_MeasureMixedText)->Unit(benchmark::kMillisecond);

void BM_WrapMixedText(benchmark::State& state) {
  const std::string text = mixedText();
  const auto mode = state.range(0) == 0 ? LineBreakMode::WordWrap : LineBreakMode::CharWrap;
  const std::vector<TextRun> runs = style(text, mode);
  TextLayoutOptions options;
  options.width = 320;
  std::size_t lines = 0;
  for (auto _ : state) {
    const TextLayout layout = layoutText(text, runs, options);
    lines = layout.lines.size();
    benchmark::DoNotOptimize(layout.height);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetLabel(mode == LineBreakMode::WordWrap ? "word wrap" : "character wrap");
}
BENCHMARK(BM_WrapMixedText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A screen of 200 labels in 20 rows of 10: one-line labels cut at the tail,
// two-line labels, and one-line labels that shrink to fit.
void BM_LayoutScreenOf200Labels(benchmark::State& state) {
  UiDriver ui;
  std::vector<std::shared_ptr<Label>> labels;
  for (int i = 0; i < 200; ++i) {
    auto label = std::make_shared<Label>(Rect::make((i % 10) * 37.5, (i / 10) * 33.0, 37.5, 33));
    label->setFont(Font::systemFontOfSize(12));
    if (i % 3 == 1) label->setNumberOfLines(2);
    if (i % 3 == 2) {
      label->setAdjustsFontSizeToFitWidth(true);
      label->setMinimumScaleFactor(0.5);
    }
    ui.window().addSubview(label);
    labels.push_back(label);
  }
  ui.settle();
  const std::string texts[] = {"Photos \u7167\u7247 12", "Uploading \u4E0A\u4F20\u4E2D\u2026 42%",
                               "\u5907\u4EFD\u5B8C\u6210 \U0001F600 done"};
  int turn = 0;
  for (auto _ : state) {
    ++turn;
    for (std::size_t i = 0; i < labels.size(); ++i) labels[i]->setText(texts[(i + turn) % 3]);
    ui.settle();
  }
  state.counters["labels"] = static_cast<double>(labels.size());
}
BENCHMARK(BM_LayoutScreenOf200Labels)->Unit(benchmark::kMillisecond);

}  // namespace
