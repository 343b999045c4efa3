/*
 * Builds fonts from names and measures plain text by laying it out as a single run in the font's
 * metric, either unwrapped or within a size by a line-break mode.
 */
#include "platform/ui/font.h"

#include "platform/ui/geometry.h"

namespace platform {

Font Font::fontWithName(const std::string& name, double size) {
  bool bold = false;
  // A substring match anywhere in the name sets bold, so "MyFont-Heavy" is bold.
  for (const char* weight : {"Bold", "Medium", "Semibold", "Heavy", "Black"}) {
    if (name.find(weight) != std::string::npos) bold = true;
  }
  return Font(name, size, bold);
}

std::string toString(const Font& font) { return font.fontName() + " " + formatNumber(font.pointSize()); }

Size sizeWithFont(std::string_view text, const Font& font) {
  // Default options set no limit, so each paragraph stays one line.
  const TextLayout layout = layoutText(text, {TextRun{utf16Length(text), font.textFont(), {}}}, {});
  return Size{layout.width, layout.height};
}

Size sizeWithFont(std::string_view text, const Font& font, Size constrainedToSize, LineBreakMode lineBreakMode) {
  ParagraphStyle paragraph;
  paragraph.lineBreakMode = lineBreakMode;
  TextLayoutOptions options;
  options.width = constrainedToSize.width;
  options.height = constrainedToSize.height;
  const TextLayout layout = layoutText(text, {TextRun{utf16Length(text), font.textFont(), paragraph}}, options);
  return Size{layout.width, layout.height};
}

}  // namespace platform
