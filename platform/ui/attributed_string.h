// AttributedString: a text with attributes over ranges of UTF-16 units: the
// font, the foreground and background colours, the underline, a link URL
// and the paragraph style (alignment, line-break mode, line spacing, minimum
// and maximum line height); and the measuring of texts with attributes.
//
// The text is UTF-8 (as every text of the system); ranges count UTF-16
// units (platform/text/utf16.h). The attributes are kept as runs that cover
// the text from start to end, neighbours with equal attributes merged. An
// attribute left unset (nullopt) takes the default of whoever shows the text:
// a label's font and colour, the system font of 12 points and black for
// measuring. A paragraph takes the paragraph style of its first unit.
//
// Editing: `replaceCharacters` gives the new text the attributes of the unit
// before the range (of the unit after it when the range starts the text), as
// typing does.
//
// Measuring (`boundingRectWithSize`): with `kStringDrawingUsesLineFragmentOrigin`
// the text is broken into lines within the size (word wrap unless a
// paragraph style says otherwise; a width or height of 0 or less, or of
// FLT_MAX and more, is no limit) and the rectangle holds every line shown;
// without it the text is measured as one line: its first paragraph,
// unbroken. The origin is {0, 0}; sizes are exact, not rounded up.
//
// Threads: values; any thread. Failure: a range that reaches past the end,
// or whose ends split a surrogate pair, changes nothing and answers false
// (or nothing).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text_layout.h"
#include "platform/text/url.h"
#include "platform/text/utf16.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace platform {

enum class UnderlineStyle { None = 0, Single = 1, Thick = 2, Double = 9 };

struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<Color> backgroundColor;
  std::optional<UnderlineStyle> underlineStyle;
  std::optional<URL> link;
  std::optional<ParagraphStyle> paragraphStyle;

  // These attributes with every one that `other` sets taken from it.
  TextAttributes mergedWith(const TextAttributes& other) const;
  friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class AttributedString {
 public:
  struct Run {
    Range range;
    TextAttributes attributes;
    friend bool operator==(const Run&, const Run&) = default;
  };

  AttributedString() = default;
  explicit AttributedString(std::string text, TextAttributes attributes = {});

  const std::string& string() const { return text_; }
  // UTF-16 units.
  std::size_t length() const { return length_; }

  // The attributes of unit `index`, and the run of units that share them;
  // nothing at or past the end.
  std::optional<Run> attributesAtIndex(std::size_t index) const;
  const std::vector<Run>& runs() const { return runs_; }

  // Sets over `range` the attributes that `attributes` sets, keeping the others.
  bool addAttributes(const TextAttributes& attributes, Range range);
  // Replaces every attribute over `range`.
  bool setAttributes(const TextAttributes& attributes, Range range);
  bool replaceCharacters(Range range, std::string_view text);
  void append(const AttributedString& other);

  friend bool operator==(const AttributedString&, const AttributedString&) = default;

 private:
  // Splits the runs at unit `at` (0 < at < length).
  void splitAt(std::size_t at);
  void mergeRuns();

  std::string text_;
  std::size_t length_ = 0;
  std::vector<Run> runs_;  // empty for an empty text
};

// The runs that the text metric takes: each run's font (else `font`) and
// paragraph style (else `paragraph`).
std::vector<TextRun> textRunsOf(const AttributedString& text, const Font& font, const ParagraphStyle& paragraph);

using StringDrawingOptions = unsigned;
inline constexpr StringDrawingOptions kStringDrawingUsesLineFragmentOrigin = 1u << 0;

Rect boundingRectWithSize(std::string_view text, Size size, StringDrawingOptions options,
                          const TextAttributes& attributes);
Rect boundingRectWithSize(const AttributedString& text, Size size, StringDrawingOptions options);

}  // namespace platform
