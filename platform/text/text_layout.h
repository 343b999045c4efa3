// Text layout: the one text metric of the system, and the lines that a text
// takes in a box.
//
// There are no font files: every font is a point size and a weight (regular
// or bold), and every glyph's advance comes from one fixed table, so that the
// same text measures the same on every machine and tests compute expected
// geometry by hand:
//
//   grapheme cluster, by its first scalar                advance
//   narrow: East Asian Width N, Na, H or A               0.5 x size (bold 0.5625 x size)
//     (Latin, digits, space, "…")
//   wide: East Asian Width W or F, or an emoji shown     1.0 x size
//     as emoji (Emoji_Presentation, or an emoji with
//     the variation selector U+FE0F in its cluster)
//   zero-width: Mn, Me, Cf, variation selectors, joiners 0
//   tab                                                  2.0 x size
//   line feed (LF, CR, CR LF, NEL, U+2028, U+2029)       0; it ends the paragraph
//
//   ascender 1.0 x size; descender -0.25 x size; line height 1.25 x size.
//
// A letter with combining accents or a joined emoji sequence is one cluster
// and measures as its first scalar. At whole and half point sizes every
// value is an exact binary fraction, so tests compare with ==.
//
// Lines (`layoutText`): each paragraph (the text between line feeds) is
// broken into lines no wider than the width:
//   - word wrap (and clip and the truncating modes) breaks at the line-break
//     opportunities of Unicode's line-breaking rules (ICU's line iterator);
//     a segment wider than the line is broken between clusters; white space
//     at the end of a line hangs (it takes no width and is not shown);
//   - character wrap breaks between any two clusters.
// A line is as high as 1.25 x the largest font size on it, plus its
// paragraph's line spacing, clamped by the paragraph's minimum and maximum
// line heights (a maximum of 0 is none). Lines stack from the top; a line
// is placed across the width by its paragraph's alignment (left, natural and
// justified: at the left edge; centre; right), within the width when there
// is one and else within the widest line.
// The lines end at the maximum number of lines, or before the first line
// that would pass the height (the first line always shows). When text is
// left over, the last line shown is cut by its paragraph's line-break mode:
// the truncating modes stand it for the rest of its paragraph and put "…"
// at its head, in its middle or at its tail, keeping as many clusters as fit
// with the ellipsis; word wrap, character wrap and clip leave it as it was
// broken (the rest is clipped).
// Shrinking (`TextLayoutOptions::shrink`): when the text does not fit whole
// (lines left over, or a line wider than the width), the layout is tried
// again with every font scaled down in steps of 0.5 points of the given font
// size, down to the minimum font size; the first size at which it fits is
// taken, else the minimum, with the line-break mode applied there.
//
// Threads: pure functions; any thread. Ownership: results are new values.
// Failure: never throws or crashes: invalid UTF-8 measures as U+FFFD; a
// width or height of 0 or less, or of FLT_MAX and more, is no limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf16.h"

namespace platform {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

enum class LineBreakMode {
  WordWrap = 0,
  CharWrap = 1,
  Clip = 2,
  TruncateHead = 3,
  TruncateTail = 4,
  TruncateMiddle = 5,
};

// The ellipsis that truncation shows.
inline constexpr const char* kTextEllipsis = "\u2026";

struct TextFont {
  double pointSize = 17;
  bool bold = false;
  friend bool operator==(const TextFont&, const TextFont&) = default;
};

inline double fontAscender(double pointSize) { return pointSize; }
inline double fontDescender(double pointSize) { return -0.25 * pointSize; }
inline double fontLineHeight(double pointSize) { return 1.25 * pointSize; }

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
  double lineSpacing = 0;
  double minimumLineHeight = 0;
  double maximumLineHeight = 0;  // 0: none
  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// The advance of one line of text in one font, without breaking (line feeds
// take no width).
double textAdvance(std::string_view text, const TextFont& font);

// The font and paragraph style of `length` UTF-16 units; the runs of a text
// follow each other from its start. Units after the last run take its style;
// a text without runs takes the default font and style.
struct TextRun {
  std::size_t length = 0;
  TextFont font;
  ParagraphStyle paragraph;
};

struct TextShrink {
  double fontSize = 0;         // the size the steps count from
  double minimumFontSize = 0;  // the smallest size tried
};

struct TextLayoutOptions {
  double width = 0;   // no limit when 0 or less, or FLT_MAX and more
  double height = 0;  // the same
  std::size_t maximumNumberOfLines = 0;  // 0: no limit
  std::optional<TextShrink> shrink;
};

struct TextLine {
  std::string text;  // what the line shows: no hanging white space, no line feed; "…" where cut
  Range range;       // the UTF-16 units of the text that it shows or stands for
  double x = 0;      // from the left edge of the box, by the alignment
  double y = 0;      // from the top of the box
  double width = 0;  // the advance of what it shows
  double height = 0;
  double fontSize = 0;  // the size of its first cluster's font, after shrinking
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

struct TextLayout {
  std::vector<TextLine> lines;
  double width = 0;   // the widest line
  double height = 0;  // all lines
  double fontScale = 1;     // below 1 when shrunk
  bool truncated = false;   // some text does not show (lines left over, or cut)
};

TextLayout layoutText(std::string_view text, const std::vector<TextRun>& runs, const TextLayoutOptions& options);

}  // namespace platform
