// Font: a font of the UI model (a name, a point size and a weight), and the
// measuring of plain texts in one font.
//
// No font files are read: every font measures by the one metric of
// platform/text/text_layout.h (advances per grapheme cluster by East Asian
// Width, ascender 1.0, descender -0.25 and line height 1.25 times the size),
// whatever its name. `fontWithName` takes any name; a name that holds
// "Bold", "Medium", "Semibold", "Heavy" or "Black" is bold. The system
// fonts are named "System" and "System-Bold".
//
// Measuring (the platform's drawing additions to its strings, as free
// functions; ranges and lengths elsewhere count UTF-16 units):
//   - `sizeWithFont(text, font)`: the size of the text drawn without
//     wrapping (each paragraph one line);
//   - `sizeWithFont(text, font, size, mode)`: the size of the text broken
//     into lines within `size` by the line-break mode (a width or height of 0
//     or less, or of FLT_MAX and more, is no limit), the last line shown cut
//     by the mode when text is left over.
// Both answer exact values (not rounded up); labels round up themselves.
// `boundingRectWithSize` for texts with attributes is in attributed_string.h.
//
// Threads: values; any thread. Failure: none.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/text_layout.h"
#include "platform/ui/geometry.h"

namespace platform {

class Font {
 public:
  Font() = default;

  static Font systemFontOfSize(double size) { return Font("System", size, false); }
  static Font boldSystemFontOfSize(double size) { return Font("System-Bold", size, true); }
  static Font fontWithName(const std::string& name, double size);

  const std::string& fontName() const { return name_; }
  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  // The same face at another size.
  Font fontWithSize(double size) const { return Font(name_, size, bold_); }

  double ascender() const { return fontAscender(size_); }
  double descender() const { return fontDescender(size_); }
  double lineHeight() const { return fontLineHeight(size_); }

  // The face as the text metric takes it.
  TextFont textFont() const { return TextFont{size_, bold_}; }

  friend bool operator==(const Font&, const Font&) = default;

 private:
  Font(std::string name, double size, bool bold) : name_(std::move(name)), size_(size), bold_(bold) {}

  std::string name_ = "System";
  double size_ = 17;
  bool bold_ = false;
};

// "System 15", "System-Bold 14", for dumps and messages.
std::string toString(const Font& font);

Size sizeWithFont(std::string_view text, const Font& font);
Size sizeWithFont(std::string_view text, const Font& font, Size constrainedToSize, LineBreakMode lineBreakMode);

}  // namespace platform
