// Label: a view that shows a read-only text, plain or with attributes.
//
// The text is laid out by the text metric (platform/text/text_layout.h):
//   - the label's font, text colour, alignment and line-break mode are the
//     defaults of every unit of the text that its attributes leave unset
//     (a plain text has none); setting `text` drops the attributed text, and
//     setting `attributedText` sets `text` to its characters;
//   - `numberOfLines` limits the lines (0: as many as the bounds hold); with
//     one line the text is not wrapped but cut by the line-break mode; with
//     more, it wraps by word (by character in character-wrap mode) and the
//     last line shown is cut by the mode when text is left over;
//   - with `adjustsFontSizeToFitWidth` a text that does not fit whole shrinks
//     in steps of 0.5 points down to the font size times
//     `minimumScaleFactor` (when above 0), else to `minimumFontSize` (when
//     above 0), else not at all; then the line-break mode applies;
//   - the lines are centred vertically in the text rectangle.
//
// `textRectForBounds(bounds, lines)` answers the rectangle at the bounds'
// origin that the text takes there (no larger than the bounds), and
// `drawTextInRect(rect)` lays the text out in `rect`; `drawRect` calls it
// with the bounds. Subclasses override both (insets, a text of their own)
// and call the label's. Nothing is drawn: `displayedLines()` answers the
// lines that `drawTextInRect(bounds)` lays out, after truncation, in the
// label's coordinates (tests and dumps). `sizeThatFits` measures the text at
// the label's font, one line unbroken when `numberOfLines` is 1 and else
// wrapped within the given width (0: no limit), rounded up to whole points;
// an empty text fits in {0, 0}.
//
// A label does not take user interaction unless told to (touches reach what
// lies beneath it). `displayedText` answers the text. A dump shows "disabled" and
// "highlighted" when so, and `shown="..."` (lines joined by a line feed)
// when the text does not show whole.
//
// Threads: main thread only. Failure: none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/text/text_layout.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"
#include "platform/ui/view.h"

namespace platform {

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);

  const std::string& text() const { return text_; }
  void setText(std::string text);
  // The attributed text; for a plain text, the text with no attributes.
  AttributedString attributedText() const;
  void setAttributedText(AttributedString text);
  bool hasAttributedText() const { return attributed_.has_value(); }

  const Font& font() const { return font_; }
  void setFont(Font font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color color);
  const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  std::size_t numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(std::size_t lines);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode);
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts);
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double factor);
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double size);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> color);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);
  // The colour the text shows in now (the highlighted colour while highlighted).
  Color currentTextColor() const;

  virtual Rect textRectForBounds(const Rect& bounds, std::size_t numberOfLines) const;
  virtual void drawTextInRect(const Rect& rect);
  void drawRect(const Rect& rect) override;
  std::vector<TextLine> displayedLines() const;

  Size sizeThatFits(Size size) const override;
  std::string displayedText() const override { return text_; }
  void dumpFacts(std::vector<std::string>& facts) const override;

 protected:
  // The layout of the text in `rect` with these lines (0: no limit), in
  // the rectangle's coordinates; the lines start at its top.
  TextLayout layoutInRect(const Rect& rect, std::size_t numberOfLines) const;

 private:
  std::vector<TextRun> runs() const;

  std::string text_;
  std::optional<AttributedString> attributed_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::blackColor();
  std::optional<Color> highlightedTextColor_;
  TextAlignment alignment_ = TextAlignment::Left;
  std::size_t numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
  bool adjustsFontSize_ = false;
  double minimumScaleFactor_ = 0;
  double minimumFontSize_ = 0;
  bool enabled_ = true;
  bool highlighted_ = false;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  std::vector<TextLine> drawn_;  // the lines of the last drawTextInRect
  bool drawnTruncated_ = false;  // and whether text was left over
};

}  // namespace platform
