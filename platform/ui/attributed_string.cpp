/*
 * Keeps an attributed string's attributes as an ordered vector of runs, counted in UTF-16 units,
 * and measures such strings. Attribute edits first cut the runs at the range's ends with splitAt,
 * so that the range is made of whole runs. They then change those runs, and mergeRuns drops empty
 * runs and joins equal neighbours. replaceCharacters instead rebuilds the run list around the
 * replaced range, shifting the runs after it. Measuring turns the runs into TextRuns, filling
 * unset fonts and paragraph styles with defaults, and lays them out with layoutText.
 */
#include "platform/ui/attributed_string.h"

#include <algorithm>

namespace platform {

namespace {
// Measured text without a font of its own.
const Font kDefaultMeasuringFont = Font::systemFontOfSize(12);

template <typename T>
void take(std::optional<T>& into, const std::optional<T>& from) {
  // Only a set value overwrites, so an attribute left unset in `from` keeps the value already in
  // `into`.
  if (from) into = from;
}
}  // namespace

TextAttributes TextAttributes::mergedWith(const TextAttributes& other) const {
  TextAttributes out = *this;
  take(out.font, other.font);
  take(out.foregroundColor, other.foregroundColor);
  take(out.backgroundColor, other.backgroundColor);
  take(out.underlineStyle, other.underlineStyle);
  take(out.link, other.link);
  take(out.paragraphStyle, other.paragraphStyle);
  return out;
}

AttributedString::AttributedString(std::string text, TextAttributes attributes)
    : text_(std::move(text)), length_(utf16Length(text_)) {
  // An empty text gets no run, which keeps runs_ empty for it.
  if (length_ > 0) runs_.push_back(Run{Range{0, length_}, std::move(attributes)});
}

std::optional<AttributedString::Run> AttributedString::attributesAtIndex(std::size_t index) const {
  for (const Run& r : runs_) {
    // Runs are kept in order from unit 0 without gaps, so the first run whose end passes `index`
    // holds it; an index at or past length_ passes no end and gets nullopt.
    if (index < r.range.end()) return r;
  }
  return std::nullopt;
}

void AttributedString::splitAt(std::size_t at) {
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    Run& r = runs_[i];
    // A cut on a run's boundary or outside it changes nothing; e.g. run {2,5} cut at 4 becomes
    // {2,2} followed by the inserted {4,3}.
    if (at <= r.range.location || at >= r.range.end()) continue;
    Run tail{Range{at, r.range.end() - at}, r.attributes};
    r.range.length = at - r.range.location;
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
    return;
  }
}

void AttributedString::mergeRuns() {
  std::vector<Run> merged;
  for (Run& r : runs_) {
    if (r.range.length == 0) continue;
    if (!merged.empty() && merged.back().attributes == r.attributes) {
      merged.back().range.length += r.range.length;
    } else {
      merged.push_back(std::move(r));
    }
  }
  runs_ = std::move(merged);
}

bool AttributedString::addAttributes(const TextAttributes& attributes, Range range) {
  // A range that byteRange rejects changes nothing and answers false, before any run is cut.
  if (!byteRange(text_, range)) return false;
  if (range.length == 0) return true;
  // Cutting at both ends makes the range a union of whole runs, so the containment test below
  // picks exactly them; e.g. one run {0,10} and range {3,4} give {0,3},{3,4},{7,3}, and only {3,4}
  // is changed.
  splitAt(range.location);
  splitAt(range.end());
  for (Run& r : runs_) {
    if (r.range.location >= range.location && r.range.end() <= range.end()) r.attributes = r.attributes.mergedWith(attributes);
  }
  // Rejoins the cut pieces whose attributes ended up equal again.
  mergeRuns();
  return true;
}

bool AttributedString::setAttributes(const TextAttributes& attributes, Range range) {
  if (!byteRange(text_, range)) return false;
  if (range.length == 0) return true;
  splitAt(range.location);
  splitAt(range.end());
  for (Run& r : runs_) {
    if (r.range.location >= range.location && r.range.end() <= range.end()) r.attributes = attributes;
  }
  mergeRuns();
  return true;
}

bool AttributedString::replaceCharacters(Range range, std::string_view text) {
  auto replaced = replacingCharacters(text_, range, text);
  if (!replaced) return false;
  const std::size_t added = utf16Length(text);
  // The attributes that the new text takes: of the unit before, else of the unit after.
  TextAttributes inherited;
  // A range starting at 0 looks at the unit just after it; in an empty text neither lookup finds a
  // run and the new text gets all attributes unset.
  if (auto before = range.location > 0 ? attributesAtIndex(range.location - 1) : attributesAtIndex(range.end())) {
    inherited = before->attributes;
  }
  std::vector<Run> out;
  for (const Run& r : runs_) {
    // The part of the run before the range, and the part after it (moved).
    if (r.range.location < range.location) {
      // The kept head of a run, clipped at the range start; e.g. run {0,5} with range {3,4} keeps
      // {0,3}.
      out.push_back(Run{Range{r.range.location, std::min(r.range.end(), range.location) - r.range.location}, r.attributes});
    }
    if (r.range.end() > range.end()) {
      const std::size_t from = std::max(r.range.location, range.end());
      // The tail past the range moves by added minus range.length; e.g. run {5,5}, range {3,4}
      // replaced by 2 units: from is 7, giving {5,3}.
      out.push_back(Run{Range{from - range.length + added, r.range.end() - from}, r.attributes});
    }
  }
  if (added > 0) {
    // The new run goes before the first piece at or after the range start, keeping the runs in
    // order.
    auto at = std::find_if(out.begin(), out.end(), [&](const Run& r) { return r.range.location >= range.location; });
    out.insert(at, Run{Range{range.location, added}, inherited});
  }
  text_ = std::move(*replaced);
  length_ = length_ - range.length + added;
  runs_ = std::move(out);
  // Joins the inserted run with the neighbour whose attributes it took.
  mergeRuns();
  return true;
}

void AttributedString::append(const AttributedString& other) {
  // Runs of `other` are shifted by the old length, so this must come before length_ grows.
  for (const Run& r : other.runs_) runs_.push_back(Run{Range{r.range.location + length_, r.range.length}, r.attributes});
  text_ += other.text_;
  length_ += other.length_;
  mergeRuns();
}

std::vector<TextRun> textRunsOf(const AttributedString& text, const Font& font, const ParagraphStyle& paragraph) {
  std::vector<TextRun> out;
  for (const AttributedString::Run& r : text.runs()) {
    out.push_back(TextRun{r.range.length, r.attributes.font.value_or(font).textFont(),
                          r.attributes.paragraphStyle.value_or(paragraph)});
  }
  // An empty text still yields one zero-length run so the layout has a font and paragraph style.
  if (out.empty()) out.push_back(TextRun{0, font.textFont(), paragraph});
  return out;
}

Rect boundingRectWithSize(const AttributedString& text, Size size, StringDrawingOptions options) {
  TextLayoutOptions layout;
  // With the flag the layout is bounded by `size`; without it the text is measured on one line and
  // `size` is not used.
  if (options & kStringDrawingUsesLineFragmentOrigin) {
    layout.width = size.width;
    layout.height = size.height;
  } else {
    layout.maximumNumberOfLines = 1;
  }
  const TextLayout laid = layoutText(text.string(), textRunsOf(text, kDefaultMeasuringFont, ParagraphStyle{}), layout);
  return Rect::make(0, 0, laid.width, laid.height);
}

Rect boundingRectWithSize(std::string_view text, Size size, StringDrawingOptions options,
                          const TextAttributes& attributes) {
  return boundingRectWithSize(AttributedString(std::string(text), attributes), size, options);
}

}  // namespace platform
