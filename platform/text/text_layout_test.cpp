/*
 * Checks the fixed text metric and layoutText against geometry worked out by hand from the advance
 * table. The cases cover cluster advances at several sizes, word and character wrapping, line
 * feeds, the truncating modes and clipping, shrinking, line heights and alignment, and malformed
 * UTF-8. Because whole and half point sizes give exact binary fractions, results are compared with
 * ==. style and texts keep each case down to its text, size, mode and expected lines.
 */
#include "platform/text/text_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace platform;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// A single run spans the text's whole UTF-16 length, so every cluster shares one font and one
// paragraph style.
std::vector<TextRun> style(std::string_view text, double size, LineBreakMode mode = LineBreakMode::WordWrap,
                           TextAlignment alignment = TextAlignment::Left, bool bold = false) {
  ParagraphStyle p;
  p.lineBreakMode = mode;
  p.alignment = alignment;
  return {TextRun{utf16Length(text), TextFont{size, bold}, p}};
}

std::vector<std::string> texts(const TextLayout& layout) {
  std::vector<std::string> out;
  for (const TextLine& l : layout.lines) out.push_back(l.text);
  return out;
}

}  // namespace

// The published table: narrow 0.5 (bold 0.5625), wide 1.0, per point of size.
TEST(TextMetric, AdvancesFollowTheTableAtEverySize) {
  struct Case {
    const char* text;
    double narrow;  // narrow clusters
    double wide;    // wide clusters
  };
  // Each case counts its narrow and wide clusters. Accents, joined sequences, flags and a U+FE0F
  // emoji each form a single cluster measured by its first scalar.
  const Case cases[] = {
      {"Hello, 42!", 10, 0},
      {"\u4E2D\u6587\u5B57", 0, 3},             // Chinese
      {"\U0001F600\U0001F44D", 0, 2},           // emoji
      {"ok \u4E2D\U0001F600", 3, 2},            // mixed
      {"e\u0301", 1, 0},                        // a letter with a combining accent: one cluster
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 0, 1},  // a joined family: one cluster
      {"\u2764\uFE0F", 0, 1},                   // a text-default emoji shown as emoji
      {"\u2026", 1, 0},                         // the ellipsis
      {"\U0001F1E8\U0001F1F3", 0, 1},           // a flag: one cluster
  };
  for (const double size : {12.0, 14.0, 15.0, 17.0}) {
    for (const bool bold : {false, true}) {
      for (const Case& c : cases) {
        // For example, "Hello, 42!" in bold at 12 points is 10 × 0.5625 × 12 = 67.5.
        const double expected = c.narrow * (bold ? 0.5625 : 0.5) * size + c.wide * size;
        EXPECT_EQ(textAdvance(c.text, TextFont{size, bold}), expected) << c.text << " at " << size << (bold ? " bold" : "");
      }
    }
  }
  EXPECT_EQ(textAdvance("a\tb", TextFont{12, false}), 6 + 24 + 6);
  // Each of these clusters begins with a zero-width scalar, so the text adds nothing.
  EXPECT_EQ(textAdvance("\u200B\u200D\uFE0F", TextFont{12, false}), 0) << "zero-width clusters";
  EXPECT_EQ(fontAscender(15), 15);
  EXPECT_EQ(fontDescender(15), -3.75);
  EXPECT_EQ(fontLineHeight(15), 18.75);
}

TEST(TextLayout, WordAndCharacterWrappingOfMixedText) {
  // At 10 points narrow clusters take 5 and the ideographs 10. At width 50 the first line reaches
  // 50 with the second ideograph, and the third would make 60. At width 42 "Hello" plus space and
  // one ideograph is 40, and the next would make 50.
  const std::string text = "Hello \u4E16\u754C\u548C\u5E73 world";  // Hello 世界和平 world
  struct Case {
    std::string text;
    LineBreakMode mode;
    double width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {text, LineBreakMode::WordWrap, 50, {"Hello \u4E16\u754C", "\u548C\u5E73 world"}},
      {text, LineBreakMode::WordWrap, 42, {"Hello \u4E16", "\u754C\u548C\u5E73", "world"}},
      {text, LineBreakMode::CharWrap, 42, {"Hello \u4E16", "\u754C\u548C\u5E73 w", "orld"}},
      // A word too long for its line breaks between clusters.
      {"ab verylongword", LineBreakMode::WordWrap, 30, {"ab", "verylo", "ngword"}},
      {"\u4E2D\u6587supercalifragilistic", LineBreakMode::WordWrap, 50, {"\u4E2D\u6587", "supercalif", "ragilistic"}},
  };
  for (const Case& c : cases) {
    TextLayoutOptions options;
    options.width = c.width;
    const TextLayout layout = layoutText(c.text, style(c.text, 10, c.mode), options);
    EXPECT_THAT(texts(layout), ElementsAreArray(c.lines)) << "width " << c.width;
    EXPECT_FALSE(layout.truncated);
    // Each line is 1.25 × 10 = 12.5 high.
    EXPECT_EQ(layout.height, 12.5 * static_cast<double>(c.lines.size()));
  }

  TextLayoutOptions options;
  options.width = 42;
  const TextLayout layout = layoutText(text, style(text, 10), options);
  ASSERT_EQ(layout.lines.size(), 3u);
  EXPECT_EQ(layout.lines[0].range, (Range{0, 7})) << "the hanging space belongs to the first line";
  EXPECT_EQ(layout.lines[0].width, 40) << "the space takes no width";
  EXPECT_EQ(layout.lines[1].range, (Range{7, 4}));
  // Two lines of 12.5 lie above the third.
  EXPECT_EQ(layout.lines[2].y, 25);
  EXPECT_EQ(layout.width, 40);
}

TEST(TextLayout, LineFeedsAlwaysBreak) {
  // CR LF is one line feed, and the empty paragraph between the two "\n" still takes a line. The
  // final "\n" adds none, so four lines make 50. "cd" starts after the units a, b, \n, \n, at unit
  // 4.
  const std::string text = "ab\n\ncd\r\nef\n";
  const TextLayout layout = layoutText(text, style(text, 10), {});
  EXPECT_THAT(texts(layout), ElementsAre("ab", "", "cd", "ef"));
  EXPECT_EQ(layout.lines[2].range, (Range{4, 2}));
  EXPECT_EQ(layout.height, 50);
  // Text without runs and without clusters never enters the paragraph loop.
  EXPECT_TRUE(layoutText("", {}, {}).lines.empty());
}

TEST(TextLayout, TruncationHeadMiddleTailAndClip) {
  // At 10 points width 40 holds eight narrow clusters, so the text breaks into "Hello", "world"
  // and "again" of 25 each. The ellipsis takes 5, which leaves 35: seven clusters.
  const std::string text = "Hello world again";
  struct Case {
    LineBreakMode mode;
    std::size_t lines;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {LineBreakMode::TruncateTail, 1, {"Hello w\u2026"}},
      {LineBreakMode::TruncateHead, 1, {"\u2026d again"}},
      {LineBreakMode::TruncateMiddle, 1, {"Hell\u2026ain"}},
      {LineBreakMode::Clip, 1, {"Hello"}},
      {LineBreakMode::WordWrap, 1, {"Hello"}},
      {LineBreakMode::TruncateTail, 2, {"Hello", "world a\u2026"}},
      {LineBreakMode::TruncateHead, 2, {"Hello", "\u2026d again"}},
      {LineBreakMode::TruncateMiddle, 2, {"Hello", "worl\u2026ain"}},
      {LineBreakMode::TruncateTail, 3, {"Hello", "world", "again"}},
  };
  for (const Case& c : cases) {
    TextLayoutOptions options;
    options.width = 40;
    options.maximumNumberOfLines = c.lines;
    const TextLayout layout = layoutText(text, style(text, 10, c.mode), options);
    EXPECT_THAT(texts(layout), ElementsAreArray(c.shown)) << static_cast<int>(c.mode) << " in " << c.lines;
    // Only a limit of three lines shows the whole text.
    EXPECT_EQ(layout.truncated, c.lines < 3);
    for (const TextLine& l : layout.lines) EXPECT_LE(l.width, 40) << l.text;
  }
  // The last line shown stands for the rest of its paragraph.
  TextLayoutOptions two;
  two.width = 40;
  two.maximumNumberOfLines = 2;
  // The second line stands for "world again", which starts at unit 6 and runs 11 units to the end.
  EXPECT_EQ(layoutText(text, style(text, 10, LineBreakMode::TruncateTail), two).lines[1].range, (Range{6, 11}));

  // A height limit drops the lines that do not fit whole; the first always shows.
  TextLayoutOptions boxed;
  boxed.width = 40;
  // Two lines take 25, and a third would end at 37.5. At height 5 even the first line does not
  // fit, but it shows, cut by the tail mode.
  boxed.height = 30;
  EXPECT_THAT(texts(layoutText(text, style(text, 10, LineBreakMode::TruncateTail), boxed)),
              ElementsAre("Hello", "world a\u2026"));
  boxed.height = 5;
  EXPECT_THAT(texts(layoutText(text, style(text, 10, LineBreakMode::TruncateTail), boxed)),
              ElementsAre("Hello w\u2026"));
  // A paragraph that fits but is followed by more text still shows the ellipsis.
  const std::string two_paragraphs = "Hi\nthere";
  TextLayoutOptions one;
  one.maximumNumberOfLines = 1;
  EXPECT_THAT(texts(layoutText(two_paragraphs, style(two_paragraphs, 10, LineBreakMode::TruncateTail), one)),
              ElementsAre("Hi\u2026"));
}

TEST(TextLayout, ShrinksInHalfPointStepsDownToTheMinimum) {
  // The line's width is 5.5 × size, which fits 80 only at 14.5 points or below. At the minimum of
  // 15 the words break into two lines against a one-line limit. The tail cut then keeps nine
  // clusters, 67.5 + 7.5 = 75.
  const std::string text = "Hello world";  // 11 narrow clusters: 93.5 points at 17
  TextLayoutOptions options;
  options.width = 80;
  options.maximumNumberOfLines = 1;
  options.shrink = TextShrink{17, 10};
  TextLayout layout = layoutText(text, style(text, 17, LineBreakMode::TruncateTail), options);
  EXPECT_EQ(layout.fontScale, 14.5 / 17) << "16.5, 16, 15.5 and 15 are still too wide; 14.5 fits";
  EXPECT_THAT(texts(layout), ElementsAre("Hello world"));
  EXPECT_EQ(layout.lines[0].fontSize, 14.5);
  EXPECT_EQ(layout.lines[0].width, 79.75);
  EXPECT_FALSE(layout.truncated);

  options.shrink = TextShrink{17, 15};
  layout = layoutText(text, style(text, 17, LineBreakMode::TruncateTail), options);
  EXPECT_EQ(layout.lines[0].fontSize, 15) << "stops at the minimum";
  EXPECT_THAT(texts(layout), ElementsAre("Hello wor\u2026")) << "then the line-break mode";

  options.shrink = TextShrink{17, 15.2};
  EXPECT_EQ(layoutText(text, style(text, 17, LineBreakMode::TruncateTail), options).lines[0].fontSize, 15.2)
      << "the last step is the minimum itself";
}

TEST(TextLayout, LineHeightsSpacingAndAlignment) {
  const std::string text = "ab\ncd";
  struct Case {
    double spacing, minimum, maximum, height;
  };
  // At 10 points a base line is 12.5. Spacing 3 makes 15.5, a minimum of 20 raises it, a maximum
  // of 14 caps 15.5, and a maximum of 10 caps 12.5. The second line's y equals the first line's
  // height.
  const Case cases[] = {{0, 0, 0, 12.5}, {3, 0, 0, 15.5}, {0, 20, 0, 20}, {3, 0, 14, 14}, {0, 0, 10, 10}};
  for (const Case& c : cases) {
    ParagraphStyle p;
    p.lineSpacing = c.spacing;
    p.minimumLineHeight = c.minimum;
    p.maximumLineHeight = c.maximum;
    const TextLayout layout = layoutText(text, {TextRun{5, TextFont{10, false}, p}}, {});
    EXPECT_EQ(layout.lines[1].y, c.height);
    EXPECT_EQ(layout.height, 2 * c.height);
  }
  // Mixed sizes: the line is as high as its largest font.
  const TextLayout mixed = layoutText("aB", {TextRun{1, {10, false}, {}}, TextRun{1, {20, true}, {}}}, {});
  EXPECT_EQ(mixed.lines[0].height, 25);
  EXPECT_EQ(mixed.lines[0].width, 5 + 11.25);

  TextLayoutOptions options;
  options.width = 100;
  // "abcd" is 20 wide, so centring in 100 gives (100 − 20) / 2 = 40 and right alignment gives 80.
  EXPECT_EQ(layoutText("abcd", style("abcd", 10, LineBreakMode::WordWrap, TextAlignment::Center), options).lines[0].x,
            40);
  EXPECT_EQ(layoutText("abcd", style("abcd", 10, LineBreakMode::WordWrap, TextAlignment::Right), options).lines[0].x,
            80);
  // Without a width, lines align within the widest.
  const TextLayout centred = layoutText("abcd\nab", style("abcd\nab", 10, LineBreakMode::WordWrap,
                                                          TextAlignment::Center), {});
  // With no width the box is the widest line, 20, so "ab", at 10, is centred at 5.
  EXPECT_EQ(centred.lines[1].x, 5);
}

TEST(TextLayout, BadInputMeasuresWithoutHarm) {
  // "a", two U+FFFD and "b" make four narrow clusters at 5 points each.
  const std::string bad = "a\xFF\xFE" "b";
  EXPECT_EQ(textAdvance(bad, TextFont{10, false}), 20) << "each malformed byte is one narrow U+FFFD";
  TextLayoutOptions options;
  options.width = 1;
  // A width of 1 is narrower than any cluster, but a line's first cluster always fits, so each
  // ideograph takes a line.
  const TextLayout layout = layoutText("\u4E2D\u6587", style("\u4E2D\u6587", 10), options);
  EXPECT_THAT(texts(layout), ElementsAre("\u4E2D", "\u6587")) << "a cluster wider than the line takes a line";
}
