/*
 * Tests the label together with the font, attributed-string and measuring helpers it lays text out
 * with, checking exact point values. The LabelTest fixture puts each label into a driver's 320 by
 * 480 window, so bounds, displayedLines and the dump answer as on screen. In the regular system
 * font each Latin unit measures half the point size and a line is 1.25 times that size, which is
 * where most expected numbers come from.
 */
#include "platform/ui/label.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> texts(const std::vector<TextLine>& lines) {
  std::vector<std::string> out;
  for (const TextLine& l : lines) out.push_back(l.text);
  return out;
}

class LabelTest : public ::testing::Test {
 protected:
  UiDriver ui{ScreenProfile::phone320x480};

  // Builds a label in the given frame with the system font of `size` and adds it to the window, so
  // it has a superview when laid out and dumped.
  std::shared_ptr<Label> label(const Rect& frame, std::string text, double size = 10) {
    auto l = std::make_shared<Label>(frame);
    l->setFont(Font::systemFontOfSize(size));
    l->setText(std::move(text));
    ui.window().addSubview(l);
    return l;
  }
};

}  // namespace

TEST(Font, NamesWeightsAndMetrics) {
  struct Case {
    const char* name;
    bool bold;
  };
  const Case cases[] = {{"ArialMT", false},       {"Arial-BoldMT", true},          {"HelveticaNeue-Medium", true},
                        {"Avenir-Heavy", true},   {"PingFangSC-Semibold", true},   {"Futura-Black", true},
                        {"Helvetica-Light", false}};
  // Boldness is read from the name: Medium, Heavy, Semibold and Black count as bold, Light does
  // not.
  for (const Case& c : cases) EXPECT_EQ(Font::fontWithName(c.name, 12).isBold(), c.bold) << c.name;
  const Font font = Font::boldSystemFontOfSize(14);
  EXPECT_TRUE(font.isBold());
  EXPECT_EQ(font.ascender(), 14);
  // The line height is ascender minus descender: 14 + 3.5 = 17.5.
  EXPECT_EQ(font.descender(), -3.5);
  EXPECT_EQ(font.lineHeight(), 17.5);
  EXPECT_EQ(toString(font.fontWithSize(12.5)), "System-Bold 12.5");
}

TEST(Font, MeasuringAsTheScreensCallIt) {
  // A message of three units in the system font of 15 points within 320 by 20.
  const Font font = Font::systemFontOfSize(15);
  EXPECT_EQ(sizeWithFont("abc", font, Size{320, 20}, LineBreakMode::WordWrap), (Size{22.5, 18.75}));
  EXPECT_EQ(sizeWithFont("\u5DF2\u5B8C\u6210", font, Size{320, 20}, LineBreakMode::WordWrap), (Size{45, 18.75}));
  // Too long for 320 points: one line of 20 points shows, cut at its tail.
  const std::string longer(50, 'x');
  // 50 units of 7.5 points would be 375; 42 of them (315) fit in 320, and the 20-point height
  // allows one 18.75-point line.
  EXPECT_EQ(sizeWithFont(longer, font, Size{320, 20}, LineBreakMode::TruncateTail), (Size{315, 18.75}));
  // A height of 0 sets no limit, so character wrapping gives two lines, 42 units then 8, 37.5
  // high.
  EXPECT_EQ(sizeWithFont(longer, font, Size{320, 0}, LineBreakMode::CharWrap), (Size{315, 37.5}));
  // One line unbroken; line feeds still end lines.
  EXPECT_EQ(sizeWithFont(longer, font), (Size{375, 18.75}));
  // The line feed splits "ab" (15 wide) from "c", giving two lines.
  EXPECT_EQ(sizeWithFont("ab\nc", font), (Size{15, 37.5}));
}

TEST(AttributedString, RunsOverUTF16Ranges) {
  // "Report.PDF" with "PDF" in red, as a highlighting label sets it.
  AttributedString s("Report.PDF");
  TextAttributes red;
  red.foregroundColor = Color::redColor();
  ASSERT_TRUE(s.addAttributes(red, Range{7, 3}));
  ASSERT_EQ(s.runs().size(), 2u);
  // The added range becomes a run of its own after the unattributed {0, 7}.
  EXPECT_EQ(s.runs()[1].range, (Range{7, 3}));
  EXPECT_EQ(s.attributesAtIndex(8)->attributes.foregroundColor, Color::redColor());
  // Index 10 is one past the end, so no attributes are answered.
  EXPECT_FALSE(s.attributesAtIndex(10));

  TextAttributes bold;
  bold.font = Font::boldSystemFontOfSize(12);
  ASSERT_TRUE(s.addAttributes(bold, Range{5, 4}));
  EXPECT_EQ(s.attributesAtIndex(8)->attributes.foregroundColor, Color::redColor()) << "adding keeps the others";
  // Bold over {5, 4} cuts the red run, so index 8 lies in a red and bold run, {7, 2}.
  EXPECT_EQ(s.attributesAtIndex(8)->range, (Range{7, 2}));
  ASSERT_TRUE(s.setAttributes({}, Range{0, 10}));
  EXPECT_EQ(s.runs().size(), 1u) << "equal neighbours merge";

  // Ranges count UTF-16 units: the emoji is two; an edit takes the attributes before it.
  AttributedString e("a\U0001F600b");
  ASSERT_TRUE(e.addAttributes(red, Range{1, 2}));
  // The emoji occupies units 1 and 2; a range starting at 2 would cut it.
  EXPECT_FALSE(e.addAttributes(red, Range{2, 1})) << "splits a surrogate pair";
  // {3, 2} ends at 5, past the string's 4 units.
  EXPECT_FALSE(e.replaceCharacters(Range{3, 2}, "x")) << "past the end";
  ASSERT_TRUE(e.replaceCharacters(Range{3, 0}, "cd"));
  EXPECT_EQ(e.string(), "a\U0001F600cdb");
  EXPECT_EQ(e.attributesAtIndex(4)->range, (Range{1, 4})) << "typed after the red emoji, red";
  ASSERT_TRUE(e.replaceCharacters(Range{0, 3}, ""));
  EXPECT_EQ(e.string(), "cdb");
  // Deleting the first three units moves the red run to start at 0.
  EXPECT_EQ(e.attributesAtIndex(0)->range, (Range{0, 2}));
  e.append(AttributedString("!", bold));
  EXPECT_EQ(e.runs().back().range, (Range{3, 1}));
}

TEST(AttributedString, BoundingRectsBreakLinesOnlyFromTheLineFragmentOrigin) {
  TextAttributes attributes;
  attributes.font = Font::systemFontOfSize(10);
  // Wrapped at 40 points, each 5-unit word takes 25 points on a 12.5-point line of its own.
  EXPECT_EQ(boundingRectWithSize("Hello world again", Size{40, 0}, kStringDrawingUsesLineFragmentOrigin, attributes),
            Rect::make(0, 0, 25, 37.5));
  // Without the flag the width is not used for breaking: one line of 17 units, 85 points.
  EXPECT_EQ(boundingRectWithSize("Hello world again", Size{40, 0}, 0, attributes), Rect::make(0, 0, 85, 12.5));
  EXPECT_EQ(boundingRectWithSize("ab", Size{}, 0, {}), Rect::make(0, 0, 12, 15)) << "the default font: system 12";

  // Runs of several fonts; a paragraph style of character wrapping.
  AttributedString mixed("abcdef");
  TextAttributes big;
  big.font = Font::systemFontOfSize(20);
  ParagraphStyle chars;
  chars.lineBreakMode = LineBreakMode::CharWrap;
  big.paragraphStyle = chars;
  mixed.addAttributes(big, Range{0, 1});
  // "a" at 20 points (10) plus "b" and "c" at the default 12 (6 each) fill 22 of the 25; "def"
  // wraps onto a 15-point line below the 25-point one.
  EXPECT_EQ(boundingRectWithSize(mixed, Size{25, 0}, kStringDrawingUsesLineFragmentOrigin),
            Rect::make(0, 0, 22, 25 + 15));
}

TEST_F(LabelTest, SizeToFitRoundsUpToWholePoints) {
  struct Case {
    std::string text;
    Font font;
    std::size_t lines;
    double width;  // before fitting
    Size fitted;
  };
  const Case cases[] = {
      {"abc", Font::systemFontOfSize(15), 1, 10, {23, 19}},              // 22.5 x 18.75
      {"abc", Font::boldSystemFontOfSize(15), 1, 10, {26, 19}},          // 25.3125
      {"Hello world again", Font::systemFontOfSize(10), 0, 50, {25, 38}},  // three lines in 50 points
      {"Hello world again", Font::systemFontOfSize(10), 1, 50, {85, 13}},  // one line, unbroken
      {"", Font::systemFontOfSize(10), 1, 50, {0, 0}},
  };
  for (const Case& c : cases) {
    auto l = label(Rect::make(5, 7, c.width, 40), c.text);
    l->setFont(c.font);
    l->setNumberOfLines(c.lines);
    l->sizeToFit();
    // sizeToFit keeps the frame's origin and takes sizeThatFits rounded up; the bold font measures
    // 25.3125 for the same three units.
    EXPECT_EQ(l->frame(), (Rect{Point{5, 7}, c.fitted})) << c.text;
  }
}

TEST_F(LabelTest, DisplayedLinesAfterTruncationAndInTheDump) {
  auto l = label(Rect::make(10, 20, 60, 60), "Hello world again and again and again");
  l->setNumberOfLines(2);
  const auto lines = l->displayedLines();
  // At 5 points a unit, 12 units fill the 60-point width; the second line keeps 11 units and an
  // ellipsis.
  EXPECT_THAT(texts(lines), ElementsAre("Hello world", "again and a\u2026"));
  EXPECT_EQ(lines[0].y, 17.5) << "centred vertically: (60 - 25) / 2";
  EXPECT_EQ(lines[1].y, 30);
  EXPECT_EQ(lines[1].range, (Range{12, 25})) << "the last line stands for the rest";
  EXPECT_THAT(ui.dump(), HasSubstr("Label text=\"Hello world again and again and again\" {{10, 20}, {60, 60}} "
                                   "shown=\"Hello world\\nagain and a\u2026\"\n"));

  l->setNumberOfLines(0);
  // With no line limit, four 12.5-point lines (50 in all) fit the 60-point height, so nothing is
  // truncated.
  EXPECT_THAT(texts(l->displayedLines()), ElementsAre("Hello world", "again and", "again and", "again"));
  EXPECT_THAT(ui.dump(), HasSubstr("{{10, 20}, {60, 60}}\n")) << "all of it shows: no shown= fact";

  l->setFrame(Rect::make(10, 20, 60, 30));
  // A 30-point height holds two lines (25) but not three (37.5).
  EXPECT_THAT(texts(l->displayedLines()), ElementsAre("Hello world", "again and a\u2026")) << "as many as the bounds hold";

  l->setNumberOfLines(1);
  l->setLineBreakMode(LineBreakMode::TruncateHead);
  EXPECT_THAT(texts(l->displayedLines()), ElementsAre("\u2026n and again"));
  l->setLineBreakMode(LineBreakMode::TruncateMiddle);
  EXPECT_THAT(texts(l->displayedLines()), ElementsAre("Hello\u2026again"));
  l->setLineBreakMode(LineBreakMode::Clip);
  EXPECT_THAT(texts(l->displayedLines()), ElementsAre("Hello world"));
}

TEST_F(LabelTest, ShrinksToFitItsWidthDownToTheMinimum) {
  struct Case {
    double scaleFactor;
    double minimumFontSize;
    double shownSize;
    const char* shown;
  };
  const Case cases[] = {
      {0.5, 0, 14.5, "Hello world"},     // 16.5, 16, 15.5 and 15 are too wide for 80 points
      {0, 15, 15, "Hello wor\u2026"},   // stops at the minimum, then the tail is cut
      {0, 0, 17, "Hello wo\u2026"},    // neither set: no shrinking
  };
  for (const Case& c : cases) {
    // "Hello world" is 11 units, 5.5 times the size in width: 14.5 gives 79.75, within 80, while
    // 15 gives 82.5.
    auto l = label(Rect::make(0, 0, 80, 30), "Hello world", 17);
    l->setAdjustsFontSizeToFitWidth(true);
    l->setMinimumScaleFactor(c.scaleFactor);
    l->setMinimumFontSize(c.minimumFontSize);
    const auto lines = l->displayedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].fontSize, c.shownSize) << c.scaleFactor << " " << c.minimumFontSize;
    EXPECT_EQ(lines[0].text, c.shown);
  }
}

TEST_F(LabelTest, AttributedTextAndOverriddenRectangles) {
  // A label that draws its text inset by 5 points on each side.
  class InsetLabel : public Label {
   public:
    using Label::Label;
    // Only drawTextInRect is overridden, so textRectForBounds below still answers for the full
    // bounds.
    void drawTextInRect(const Rect& rect) override { Label::drawTextInRect(rect.insetBy(5, 5)); }
  };
  auto l = std::make_shared<InsetLabel>(Rect::make(0, 0, 50, 30));
  ui.window().addSubview(l);
  AttributedString text("ab\u4E2D");
  TextAttributes big;
  big.font = Font::boldSystemFontOfSize(20);
  text.addAttributes(big, Range{2, 1});
  l->setFont(Font::systemFontOfSize(10));
  l->setAttributedText(text);
  EXPECT_EQ(l->text(), "ab\u4E2D");
  const auto lines = l->displayedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].x, 5);
  EXPECT_EQ(lines[0].width, 30) << "5 + 5 at 10 points, 20 for the wide character";
  // The inset rect is 40 by 20 at (5, 5): the 25-point line of the 20-point bold font starts at 5
  // + (20 - 25) / 2.
  EXPECT_EQ(lines[0].y, 2.5) << "one line of 25 points centred in 20";
  // Not inset: the 30 by 25 layout fits within the 50 by 30 bounds, so it is answered whole.
  EXPECT_EQ(l->textRectForBounds(l->bounds(), 1), Rect::make(0, 0, 30, 25));

  l->setText("plain");
  EXPECT_FALSE(l->hasAttributedText());
  // For a plain text, the attributed answer equals a fresh string without attributes.
  EXPECT_EQ(l->attributedText(), AttributedString("plain"));
  EXPECT_FALSE(l->isUserInteractionEnabled()) << "touches go through a label";
}
