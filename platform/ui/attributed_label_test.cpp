/*
 * Tests AttributedLabel through the UI driver: taps by link text or URL reach the recording
 * delegate, attributes follow the active link, web addresses are detected by detectWebLinks, bad
 * ranges are refused, and a link cut off by the layout has nowhere to tap. The fixture puts a 300
 * by 40 label at (10, 100) with a 10-point font in the driver's window, so positions in the tests
 * are plain multiples of 5 points.
 */
#include "platform/ui/attributed_label.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/test_support.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Keeps each selected URL as a string, in selection order.
struct RecordingLinkDelegate : AttributedLabelDelegate {
  std::vector<std::string> selected;
  void attributedLabelDidSelectLinkWithURL(AttributedLabel&, const URL& url) override {
    selected.push_back(url.absoluteString());
  }
};

class AttributedLabelTest : public ::testing::Test {
 protected:
  AttributedLabelTest() {
    // Font 10: every narrow cluster is 5 points wide, a line 12.5 high,
    // centred in the 40 points: lines start at y 13.75.
    label->setFont(Font::systemFontOfSize(10));
    label->setDelegate(delegate);
    ui.window().addSubview(label);
  }
  URL url(const char* text) { return *URL::parse(text); }

  UiDriver ui;
  std::shared_ptr<AttributedLabel> label = std::make_shared<AttributedLabel>(Rect::make(10, 100, 300, 40));
  std::shared_ptr<RecordingLinkDelegate> delegate = std::make_shared<RecordingLinkDelegate>();
};

}  // namespace

TEST_F(AttributedLabelTest, ATapOnALinkReachesTheDelegateAndATapBesideItDoesNot) {
  label->setText("Read the terms now");
  ASSERT_TRUE(label->addLinkToURL(url("https://example.com/terms"), Range{9, 5}));
  ui.settle();
  ASSERT_EQ(label->links().size(), 1u);
  // The link covers units 9 to 13: x = 9 × 5 = 45 and width 5 × 5 = 25, on the single line at y
  // 13.75.
  EXPECT_EQ(label->firstLineRectOfLink(label->links()[0]), Rect::make(45, 13.75, 25, 12.5));

  ui.tapLink(*label, "terms");
  EXPECT_THAT(delegate->selected, ElementsAre("https://example.com/terms"));
  ui.tapLink(*label, "https://example.com/terms");
  EXPECT_EQ(delegate->selected.size(), 2u) << "found by its URL too";

  // x 44 hits the space before "terms", x 71 the space after it, y 5 lies above the line, and x
  // 250 is past the last of the 18 clusters, which end at x 90.
  for (Point beside : {Point{44, 20}, Point{71, 20}, Point{57, 5}, Point{250, 20}}) {
    ui.tap(*label, beside);
  }
  EXPECT_EQ(delegate->selected.size(), 2u) << "the clusters beside the link and the empty room select nothing";
  // driverFailure returns the driver's failure message; tapping text that is no link fails.
  EXPECT_THAT(driverFailure([&] { ui.tapLink(*label, "now"); }), HasSubstr("no link \"now\""));
}

TEST_F(AttributedLabelTest, TheLinkShowsItsAttributesAndIsActiveWhileHeld) {
  label->setText("Read the terms now");
  label->addLinkToURL(url("https://example.com/terms"), Range{9, 5});
  auto at = [&](std::size_t unit) { return label->attributedText().attributesAtIndex(unit)->attributes; };
  EXPECT_EQ(at(9).foregroundColor, Color::rgba(0, 0, 1));
  EXPECT_EQ(at(9).underlineStyle, UnderlineStyle::Single);
  EXPECT_EQ(at(9).link, url("https://example.com/terms"));
  EXPECT_EQ(at(8).link, std::nullopt);

  // x 57 falls in cluster 11, inside the link's 45 to 70; the point is converted out of the
  // label's coordinates for the touch driver.
  const Point onLink = label->convertPointToView(Point{57, 20}, nullptr);
  const int finger = ui.touches().touchDown(onLink);
  ASSERT_TRUE(label->activeLink());
  EXPECT_EQ(at(9).foregroundColor, Color::redColor());
  // Moving to x 20 leaves the link, but the label keeps the touch until it lifts, and the lift off
  // the link selects nothing.
  ui.touches().touchMove(finger, label->convertPointToView(Point{20, 20}, nullptr));
  ui.touches().touchUp(finger);
  ui.settle();
  EXPECT_TRUE(delegate->selected.empty()) << "lifted off the link";
  EXPECT_FALSE(label->activeLink());
  EXPECT_EQ(at(9).foregroundColor, Color::rgba(0, 0, 1));
}

TEST_F(AttributedLabelTest, DetectedAddressesBecomeLinks) {
  label->setDetectsLinks(true);
  label->setText("看 https://example.com/a?b=1. 再看 http://x.org");
  ui.settle();
  ASSERT_EQ(label->links().size(), 2u);
  EXPECT_EQ(label->links()[0].url.absoluteString(), "https://example.com/a?b=1");
  // "看" and the space are one UTF-16 unit each, so the link starts at 2; the trailing period is
  // dropped, leaving 25 units.
  EXPECT_EQ(label->links()[0].range, (Range{2, 25}));
  ui.tapLink(*label, "http://x.org");
  EXPECT_THAT(delegate->selected, ElementsAre("http://x.org"));

  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  // In the bracket case the address first runs to "a_(b))"; the last bracket is unmatched, one
  // opening against two closing, and is dropped. "xhttp" is not at a word boundary, and a bare
  // scheme or one followed only by punctuation yields nothing.
  const Case cases[] = {
      {"访问https://example.com/路径", {"https://example.com/"}},
      {"(see http://x.org/a_(b)) and (http://y.org)", {"http://x.org/a_(b)", "http://y.org"}},
      {"HTTPS://EXAMPLE.COM, next", {"HTTPS://EXAMPLE.COM"}},
      {"ftp://x.org mailto:a@b.c", {}},
      {"xhttp://a.b http:// https://?", {}},
      {"\"http://q.org/x\"", {"http://q.org/x"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const TextLink& link : detectWebLinks(c.text)) {
      found.push_back(link.url.absoluteString());
      // Each link's range, read back from the text, must spell exactly its URL.
      EXPECT_EQ(substring(c.text, link.range), link.url.absoluteString()) << c.text;
    }
    EXPECT_EQ(found, c.found) << c.text;
  }
}

TEST_F(AttributedLabelTest, SettingTheTextDropsTheLinksAndBadRangesAddNothing) {
  label->setText("one two");
  EXPECT_FALSE(label->addLinkToURL(url("http://a.b"), Range{5, 3})) << "past the end";
  EXPECT_FALSE(label->addLinkToURL(url("http://a.b"), Range{2, 0}));
  label->setText("😀 two");
  // The emoji is two UTF-16 units, so a range starting at 1 splits it; "two" starts at unit 3.
  EXPECT_FALSE(label->addLinkToURL(url("http://a.b"), Range{1, 2})) << "splits a surrogate pair";
  EXPECT_TRUE(label->addLinkToURL(url("http://a.b"), Range{3, 3}));
  label->setDetectsLinks(true);
  EXPECT_EQ(label->links().size(), 1u) << "turning detection on keeps the added links";
  label->setText("plain");
  EXPECT_TRUE(label->links().empty());
}

TEST_F(AttributedLabelTest, ALinkCutByTheLinesHasNoPlaceToTap) {
  label->setFrame(Rect::make(10, 100, 60, 40));  // 12 clusters
  label->setText("see the link at the end");
  // The link covers the last three units, 20 to 22, which the narrow label does not show, so the
  // driver finds no rectangle to tap.
  label->addLinkToURL(url("http://a.b"), Range{20, 3});
  ui.settle();
  EXPECT_THAT(driverFailure([&] { ui.tapLink(*label, "end"); }), HasSubstr("does not show"));
}
