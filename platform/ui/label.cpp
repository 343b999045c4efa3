/*
 * Keeps a label's text, optionally with attributes, and its styling in fields that each setter
 * follows with setNeedsDisplay. Drawing runs runs(), then layoutInRect, then drawTextInRect, which
 * centres the laid-out lines vertically and stores them with a truncation flag. displayedLines and
 * dumpFacts rerun that virtual step on the bounds, so subclass overrides count. sizeThatFits
 * measures through the same runs but forces wrapping, so nothing is cut.
 */
#include "platform/ui/label.h"

#include <cmath>

#include "platform/core/check.h"

namespace platform {

// A label lets touches through to what lies beneath it, as on the platform.
Label::Label() { setUserInteractionEnabled(false); }

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::string text) {
  assertOnMain();
  text_ = std::move(text);
  // Dropping the attributed copy makes runs() fall back to one run of the plain text in the
  // label's font.
  attributed_.reset();
  setNeedsDisplay();
}

// A plain text answers a fresh AttributedString built from it, so hasAttributedText still reports
// false afterwards.
AttributedString Label::attributedText() const { return attributed_ ? *attributed_ : AttributedString(text_); }

void Label::setAttributedText(AttributedString text) {
  assertOnMain();
  // text_ mirrors the characters, so text(), the emptiness check in sizeThatFits and layoutText
  // see the same string in either case.
  text_ = text.string();
  attributed_ = std::move(text);
  setNeedsDisplay();
}

void Label::setFont(Font font) {
  font_ = std::move(font);
  setNeedsDisplay();
}
void Label::setTextColor(Color color) {
  textColor_ = color;
  setNeedsDisplay();
}
void Label::setHighlightedTextColor(std::optional<Color> color) {
  highlightedTextColor_ = color;
  setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}
void Label::setNumberOfLines(std::size_t lines) {
  numberOfLines_ = lines;
  setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode mode) {
  lineBreakMode_ = mode;
  setNeedsDisplay();
}
void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
  adjustsFontSize_ = adjusts;
  setNeedsDisplay();
}
void Label::setMinimumScaleFactor(double factor) {
  minimumScaleFactor_ = factor;
  setNeedsDisplay();
}
void Label::setMinimumFontSize(double size) {
  minimumFontSize_ = size;
  setNeedsDisplay();
}
void Label::setEnabled(bool enabled) {
  enabled_ = enabled;
  setNeedsDisplay();
}
void Label::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}
void Label::setShadowColor(std::optional<Color> color) {
  shadowColor_ = color;
  setNeedsDisplay();
}
void Label::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

Color Label::currentTextColor() const {
  // Falls back to textColor_ when the label is highlighted but has no highlighted colour.
  return highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
}

std::vector<TextRun> Label::runs() const {
  ParagraphStyle paragraph;
  paragraph.alignment = alignment_;
  paragraph.lineBreakMode = lineBreakMode_;
  // The attributed text's own attributes take precedence over the label's font, alignment and
  // break mode for each run; a plain text is one run covering all its UTF-16 units.
  if (attributed_) return textRunsOf(*attributed_, font_, paragraph);
  return {TextRun{utf16Length(text_), font_.textFont(), paragraph}};
}

TextLayout Label::layoutInRect(const Rect& rect, std::size_t numberOfLines) const {
  TextLayoutOptions options;
  options.width = rect.size.width;
  options.height = rect.size.height;
  options.maximumNumberOfLines = numberOfLines;
  if (adjustsFontSize_) {
    const double size = font_.pointSize();
    // Example: font 17 with factor 0.5 shrinks no lower than 8.5; factor 0 with minimum 15 stops
    // at 15; with both 0 the minimum equals the size, so nothing shrinks.
    const double minimum = minimumScaleFactor_ > 0 ? size * minimumScaleFactor_
                           : minimumFontSize_ > 0  ? minimumFontSize_
                                                   : size;
    options.shrink = TextShrink{size, minimum};
  }
  return layoutText(text_, runs(), options);
}

Rect Label::textRectForBounds(const Rect& bounds, std::size_t numberOfLines) const {
  const TextLayout layout = layoutInRect(bounds, numberOfLines);
  // Clamped so that an overflowing layout never answers a rectangle larger than the bounds; the
  // origin is the bounds' own.
  return Rect{bounds.origin, Size{std::min(layout.width, bounds.size.width), std::min(layout.height, bounds.size.height)}};
}

void Label::drawTextInRect(const Rect& rect) {
  TextLayout layout = layoutInRect(rect, numberOfLines_);
  // In a 60-point-high rect, two 12.5-point lines (25 in all) start 17.5 below the top; a taller
  // layout gives a negative offset.
  const double top = rect.origin.y + (rect.size.height - layout.height) / 2;
  for (TextLine& line : layout.lines) {
    line.x += rect.origin.x;
    line.y += top;
  }
  drawn_ = std::move(layout.lines);
  drawnTruncated_ = layout.truncated;
}

// The dirty rect is ignored; the text is always laid out in the whole bounds through the virtual
// drawTextInRect.
void Label::drawRect(const Rect& rect) { drawTextInRect(bounds()); }

std::vector<TextLine> Label::displayedLines() const {
  // Laying out is drawing without pixels; subclasses' rectangles count.
  auto* self = const_cast<Label*>(this);
  self->drawTextInRect(bounds());
  return drawn_;
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return Size{0, 0};
  TextLayoutOptions options;
  // With one line no width is set, so the text is measured unbroken; otherwise size.width limits
  // the wrapping.
  if (numberOfLines_ != 1) options.width = size.width;
  options.maximumNumberOfLines = numberOfLines_;
  std::vector<TextRun> styled = runs();
  for (TextRun& r : styled) {
    // Measuring shows all that the lines hold, without an ellipsis.
    if (r.paragraph.lineBreakMode != LineBreakMode::CharWrap) r.paragraph.lineBreakMode = LineBreakMode::WordWrap;
  }
  const TextLayout layout = layoutText(text_, styled, options);
  // Rounding up: 22.5 by 18.75 becomes 23 by 19.
  return Size{std::ceil(layout.width), std::ceil(layout.height)};
}

void Label::dumpFacts(std::vector<std::string>& facts) const {
  if (!enabled_) facts.push_back("disabled");
  if (highlighted_) facts.push_back("highlighted");
  const std::vector<TextLine> lines = displayedLines();
  // The shown= fact is added only when the last layout left text over.
  if (!drawnTruncated_) return;
  std::string shown;
  for (const TextLine& l : lines) {
    if (&l != &lines.front()) shown += "\n";
    shown += l.text;
  }
  facts.push_back("shown=\"" + shown + "\"");
}

}  // namespace platform
