/*
 * Measures text with a fixed advance table and breaks it into lines without any font files. Text
 * turns UTF-8 into UTF-16 and uses ICU's character iterator to cut it into grapheme clusters. It
 * uses ICU's line iterator to mark break opportunities and gives each cluster its run and advance
 * kind. Layouter walks the clusters paragraph by paragraph, breaks each greedily to the width and
 * stacks the lines until the line or height limit. It then cuts the last line by its paragraph's
 * mode and aligns the lines. layoutText builds Text once and reruns Layouter at smaller font
 * scales when shrinking is asked for.
 */
#include "platform/text/text_layout.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cfloat>
#include <memory>

namespace platform {

namespace {

// Comparisons of advances allow for rounding at sizes that are not whole or
// half points.
constexpr double kEpsilon = 1e-9;

// Each kind maps to one advance in advanceOf; LineFeed also marks where a paragraph ends.
enum class Kind : unsigned char { Narrow, Wide, Zero, Tab, LineFeed };

// One grapheme cluster of Text's UTF-16 units; its advance and line-break behaviour come from its
// first code point.
struct Cluster {
  std::size_t start = 0;   // UTF-16 units
  std::size_t length = 0;
  std::size_t run = 0;     // index into the runs
  Kind kind = Kind::Narrow;
  bool space = false;      // white space: hangs at the end of a line
  bool breakBefore = false;  // a line may break before it
};

// CR LF is one grapheme cluster, so its first unit, CR, makes the whole pair a single LineFeed
// cluster.
bool isLineFeed(UChar32 c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

Kind kindOf(const std::u16string& units, std::size_t start, std::size_t length) {
  UChar32 first = 0;
  std::size_t i = start;
  // U16_NEXT leaves i just past the first code point, which is where the U+FE0F scan below starts.
  U16_NEXT(units.data(), i, start + length, first);
  if (isLineFeed(first)) return Kind::LineFeed;
  if (first == '\t') return Kind::Tab;
  const int8_t type = u_charType(first);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR ||
      u_hasBinaryProperty(first, UCHAR_VARIATION_SELECTOR)) {
    return Kind::Zero;
  }
  const int width = u_getIntPropertyValue(first, UCHAR_EAST_ASIAN_WIDTH);
  if (width == U_EA_WIDE || width == U_EA_FULLWIDTH || u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION)) {
    return Kind::Wide;
  }
  if (u_hasBinaryProperty(first, UCHAR_EMOJI)) {
    for (std::size_t j = i; j < start + length; ++j) {
      if (units[j] == 0xFE0F) return Kind::Wide;
    }
  }
  return Kind::Narrow;
}

// At 10 points and a scale of 1: narrow 5 (bold 5.625), wide 10, tab 20; zero-width and line feeds
// add nothing.
double advanceOf(Kind kind, const TextFont& font, double scale) {
  const double size = font.pointSize * scale;
  switch (kind) {
    case Kind::Narrow: return (font.bold ? 0.5625 : 0.5) * size;
    case Kind::Wide: return size;
    case Kind::Tab: return 2 * size;
    case Kind::Zero:
    case Kind::LineFeed: return 0;
  }
  return 0;
}

// Written as !(extent > 0) so that NaN counts as no limit along with 0 and negatives.
bool unlimited(double extent) { return !(extent > 0) || extent >= FLT_MAX; }

icu::BreakIterator* sharedIterator(bool lines) {
  // One iterator of each kind per thread (making one is costly).
  thread_local std::unique_ptr<icu::BreakIterator> characters, lineBreaks;
  auto& slot = lines ? lineBreaks : characters;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(lines ? icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status)
                     : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // When creation fails, the slot is left empty, so callers get null and use their fallback, and
    // the next call tries to create the iterator again.
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

// The text cut into grapheme clusters, with their style and break
// opportunities.
class Text {
 public:
  // Without `breaks`, no line-break opportunities are found (measuring one line).
  Text(std::string_view utf8, const std::vector<TextRun>& runs, bool breaks = true)
      : units_(toUTF16(utf8)), runs_(runs) {
    // A default run guarantees that runs_[0] and runs_.back() exist for cut and runAt.
    if (runs_.empty()) runs_.push_back(TextRun{});
    cut(breaks);
  }

  const std::vector<Cluster>& clusters() const { return clusters_; }
  const TextRun& runOf(const Cluster& c) const { return runs_[c.run]; }
  // The run that holds unit `unit` (the last run past the end).
  const TextRun& runAt(std::size_t unit) const {
    std::size_t end = 0;
    for (const TextRun& r : runs_) {
      end += r.length;
      if (unit < end) return r;
    }
    return runs_.back();
  }
  std::size_t length() const { return units_.size(); }
  // Takes clusters [fromCluster, toCluster) and converts their units back to UTF-8; if the
  // conversion fails, the result is an empty string.
  std::string utf8(std::size_t fromCluster, std::size_t toCluster) const {
    if (fromCluster >= toCluster) return {};
    const std::size_t a = clusters_[fromCluster].start;
    const std::size_t b = clusters_[toCluster - 1].start + clusters_[toCluster - 1].length;
    return fromUTF16(std::u16string_view(units_).substr(a, b - a)).value_or(std::string());
  }
  double advance(std::size_t i, double scale) const {
    const Cluster& c = clusters_[i];
    return advanceOf(c.kind, runOf(c).font, scale);
  }

 private:
  void cut(bool breaks) {
    const std::size_t n = units_.size();
    // ICU indexes text with int32_t, so an empty text or one longer than that gets no clusters at
    // all.
    if (n == 0 || n > INT32_MAX) return;
    std::vector<std::size_t> bounds;
    if (icu::BreakIterator* it = sharedIterator(false)) {
      // The read-only UnicodeString aliases units_ without copying, so the boundaries are indices
      // into units_.
      it->setText(icu::UnicodeString(false, units_.data(), static_cast<int32_t>(n)));
      for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
        bounds.push_back(static_cast<std::size_t>(b));
      }
    }
    // U16_FWD_1 steps over a surrogate pair as one code point, so the fallback never splits a
    // character.
    if (bounds.size() < 2) {  // no iterator: one cluster per code point
      bounds.clear();
      for (std::size_t i = 0; i < n;) {
        bounds.push_back(i);
        U16_FWD_1(units_.data(), i, n);
      }
      bounds.push_back(n);
    }
    // There are n + 1 slots because the iterator also reports the boundary at the end of the text.
    // Without breaks every slot stays false.
    std::vector<bool> lineBreak(n + 1, false);
    if (icu::BreakIterator* it = breaks ? sharedIterator(true) : nullptr) {
      it->setText(icu::UnicodeString(false, units_.data(), static_cast<int32_t>(n)));
      for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
        lineBreak[static_cast<std::size_t>(b)] = true;
      }
    }
    clusters_.reserve(bounds.size() - 1);
    // runEnd is the end unit of the current run. A cluster takes the run that holds its first
    // unit, and the run index stops at the last run. With runs of lengths 1 and 1 over "aB", 'a'
    // gets run 0 and 'B', starting at unit 1, moves the index to run 1.
    std::size_t run = 0, runEnd = runs_[0].length;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
      Cluster c;
      c.start = bounds[k];
      c.length = bounds[k + 1] - bounds[k];
      while (c.start >= runEnd && run + 1 < runs_.size()) runEnd += runs_[++run].length;
      c.run = run;
      c.kind = kindOf(units_, c.start, c.length);
      UChar32 first = 0;
      std::size_t i = c.start;
      U16_NEXT(units_.data(), i, c.start + c.length, first);
      // Line feeds are white space too, but they are kept out of `space` because they end
      // paragraphs rather than hang.
      c.space = c.kind != Kind::LineFeed && u_hasBinaryProperty(first, UCHAR_WHITE_SPACE);
      c.breakBefore = lineBreak[c.start];
      clusters_.push_back(c);
    }
  }

  std::u16string units_;
  std::vector<TextRun> runs_;
  std::vector<Cluster> clusters_;
};

// A line as broken: clusters [begin, end) of the paragraph ending at
// `paragraphEnd` (the index of its line feed, or the end of the text).
struct Broken {
  std::size_t begin = 0, end = 0, paragraphEnd = 0;
  const ParagraphStyle* style = nullptr;  // the style of the paragraph's first unit
};

// Lays out one Text at one font scale. broken_ gets one entry for each line placed, in the same
// order as out.lines, which truncate and align rely on.
class Layouter {
 public:
  Layouter(const Text& text, const TextLayoutOptions& options, double scale)
      : text_(text), c_(text.clusters()), scale_(scale),
        width_(unlimited(options.width) ? DBL_MAX : options.width),
        height_(unlimited(options.height) ? DBL_MAX : options.height),
        maxLines_(options.maximumNumberOfLines) {}

  // A paragraph runs up to its first LineFeed cluster, or to the end, and uses the paragraph style
  // of its first cluster's run. The do-while gives an empty paragraph one empty line. Both limits
  // are checked before a line is placed, and the height check is skipped while no line has been
  // placed, so the first line always shows. Stepping past the line feed means a trailing line feed
  // adds no line after it.
  TextLayout run() {
    TextLayout out;
    out.fontScale = scale_;
    std::size_t i = 0;
    double y = 0;
    bool more = false;
    while (i < c_.size() && !more) {
      std::size_t pe = i;
      while (pe < c_.size() && c_[pe].kind != Kind::LineFeed) ++pe;
      const ParagraphStyle& style = text_.runAt(c_[i].start).paragraph;
      std::size_t at = i;
      do {
        Broken line{at, breakLine(at, pe, style.lineBreakMode), pe, &style};
        const double h = lineHeight(line, style);
        if ((maxLines_ && out.lines.size() == maxLines_) || (!out.lines.empty() && y + h > height_ + kEpsilon)) {
          more = true;
          break;
        }
        out.lines.push_back(place(line, y, h));
        broken_.push_back(line);
        y += h;
        at = line.end;
      } while (at < pe);
      i = pe + 1;  // past the line feed
    }
    out.truncated = more;
    // Only the last line placed is cut. That covers lines left over in the same paragraph as well
    // as later paragraphs that never started, as in "Hi\nthere" with one line.
    if (more && !broken_.empty()) truncate(out.lines.back(), broken_.back());
    for (const TextLine& l : out.lines) out.width = std::max(out.width, l.width);
    out.height = y;
    align(out);
    return out;
  }

 private:
  // The end of the line that starts at cluster `begin` of a paragraph ending
  // at `pe`.
  std::size_t breakLine(std::size_t begin, std::size_t pe, LineBreakMode mode) const {
    if (begin == pe) return pe;  // an empty paragraph
    const bool anyCluster = mode == LineBreakMode::CharWrap;
    double pos = 0;
    std::size_t lastBreak = begin;
    for (std::size_t k = begin; k < pe; ++k) {
      if (k > begin && (anyCluster || c_[k].breakBefore)) lastBreak = k;
      const double adv = text_.advance(k, scale_);
      if (!c_[k].space && k > begin && pos + adv > width_ + kEpsilon) return lastBreak > begin ? lastBreak : k;
      pos += adv;
    }
    return pe;
  }

  // Uses the largest unscaled size on the line; an empty line takes the size of the run at its
  // position. Spacing and the clamps are not scaled. The maximum is applied before the minimum, so
  // a minimum above the maximum wins. With 10 points, spacing 3 and a maximum of 14, 12.5 + 3 =
  // 15.5 is capped to 14.
  double lineHeight(const Broken& line, const ParagraphStyle& style) const {
    double size = 0;
    for (std::size_t k = line.begin; k < line.end; ++k) size = std::max(size, text_.runOf(c_[k]).font.pointSize);
    if (line.begin == line.end) {
      size = text_.runAt(line.begin < c_.size() ? c_[line.begin].start : text_.length()).font.pointSize;
    }
    double h = fontLineHeight(size * scale_) + style.lineSpacing;
    if (style.maximumLineHeight > 0) h = std::min(h, style.maximumLineHeight);
    return std::max(h, style.minimumLineHeight);
  }

  // The end of the clusters that show: trailing white space hangs.
  std::size_t inkEnd(std::size_t begin, std::size_t end) const {
    while (end > begin && c_[end - 1].space) --end;
    return end;
  }
  double advance(std::size_t begin, std::size_t end) const {
    double w = 0;
    for (std::size_t k = begin; k < end; ++k) w += text_.advance(k, scale_);
    return w;
  }
  double fontSizeAt(std::size_t cluster) const {
    const std::size_t unit = cluster < c_.size() ? c_[cluster].start : text_.length();
    return text_.runAt(unit).font.pointSize * scale_;
  }
  // Turns cluster indices into a unit range; an index at the end of the clusters maps to the
  // text's length.
  Range unitsOf(std::size_t begin, std::size_t end) const {
    const std::size_t a = begin < c_.size() ? c_[begin].start : text_.length();
    const std::size_t b = end < c_.size() ? c_[end].start : text_.length();
    return Range{a, b - a};
  }

  // text and width stop before the hanging white space, while range still covers it; x stays 0
  // until align.
  TextLine place(const Broken& b, double y, double h) const {
    TextLine line;
    const std::size_t ink = inkEnd(b.begin, b.end);
    line.text = text_.utf8(b.begin, ink);
    line.range = unitsOf(b.begin, b.end);
    line.y = y;
    line.width = advance(b.begin, ink);
    line.height = h;
    line.fontSize = fontSizeAt(b.begin);
    return line;
  }

  // The ellipsis is a narrow cluster, so its width is the narrow advance of the font at that
  // cluster.
  double ellipsisWidth(std::size_t atCluster) const {
    const std::size_t unit = atCluster < c_.size() ? c_[atCluster].start : text_.length();
    return advanceOf(Kind::Narrow, text_.runAt(unit).font, scale_);
  }

  // Cuts the last line shown by its paragraph's mode; it stands for the rest
  // of its paragraph.
  void truncate(TextLine& line, const Broken& b) const {
    const std::size_t begin = b.begin;
    const std::size_t end = inkEnd(begin, b.paragraphEnd);
    const LineBreakMode mode = b.style->lineBreakMode;
    if (mode != LineBreakMode::TruncateHead && mode != LineBreakMode::TruncateTail &&
        mode != LineBreakMode::TruncateMiddle) {
      return;
    }
    line.range = unitsOf(begin, b.paragraphEnd);
    const std::string ellipsis = kTextEllipsis;
    switch (mode) {
      case LineBreakMode::TruncateTail: {
        std::size_t k = begin;
        double pos = 0;
        const double ell = ellipsisWidth(begin);
        while (k < end && pos + text_.advance(k, scale_) + ell <= width_ + kEpsilon) pos += text_.advance(k++, scale_);
        const std::size_t keep = inkEnd(begin, k);
        line.text = text_.utf8(begin, keep) + ellipsis;
        // The fit used the ellipsis in the first cluster's font, but the reported width measures
        // it in the font of the last kept cluster.
        line.width = advance(begin, keep) + ellipsisWidth(keep > begin ? keep - 1 : begin);
        break;
      }
      case LineBreakMode::TruncateHead: {
        std::size_t k = end;
        double pos = 0;
        const double ell = ellipsisWidth(begin);
        while (k > begin && pos + text_.advance(k - 1, scale_) + ell <= width_ + kEpsilon) {
          pos += text_.advance(--k, scale_);
        }
        while (k < end && c_[k].space) ++k;
        line.text = ellipsis + text_.utf8(k, end);
        line.width = ell + advance(k, end);
        break;
      }
      // Each side is tried in turn. When the side whose turn it is does not fit, the other side is
      // tried once and, if that fails too, taking stops. At width 40 and 10 points, seven clusters
      // fit beside the ellipsis: "Hell" from the front and "ain" from the back.
      default: {  // middle: clusters from the front and the back in turn, the front first
        const double ell = ellipsisWidth(begin);
        std::size_t front = begin, back = end;
        double pos = 0;
        auto take = [&](bool fromFront) {
          const double adv = text_.advance(fromFront ? front : back - 1, scale_);
          if (pos + adv + ell > width_ + kEpsilon) return false;
          pos += adv;
          if (fromFront) {
            ++front;
          } else {
            --back;
          }
          return true;
        };
        for (bool frontTurn = true; front < back;) {
          if (take(frontTurn)) {
            frontTurn = !frontTurn;
          } else if (!take(!frontTurn)) {
            break;
          }
        }
        // When front and back meet, the whole paragraph is kept and the ellipsis ends up at its
        // tail.
        if (front >= back) {  // all of it fits with the ellipsis
          front = end;
          back = end;
        }
        const std::size_t keepFront = inkEnd(begin, front);
        std::size_t keepBack = back;
        while (keepBack < end && c_[keepBack].space) ++keepBack;
        line.text = text_.utf8(begin, keepFront) + ellipsis + text_.utf8(keepBack, end);
        line.width = advance(begin, keepFront) + ell + advance(keepBack, end);
        break;
      }
    }
  }

  // Without a width limit the box is the widest line. Left, natural and justified keep x at 0.
  // Centring 20 points in 100 gives an x of 40.
  void align(TextLayout& out) const {
    const double box = width_ == DBL_MAX ? out.width : width_;
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
      TextLine& line = out.lines[i];
      const TextAlignment a = broken_[i].style->alignment;
      if (a == TextAlignment::Center) line.x = (box - line.width) / 2;
      if (a == TextAlignment::Right) line.x = box - line.width;
    }
  }

  const Text& text_;
  const std::vector<Cluster>& c_;
  double scale_;
  double width_;
  double height_;
  std::size_t maxLines_;
  std::vector<Broken> broken_;
};

// A line can still be wider than the width when a single cluster is wider than the line, so the
// widths are checked as well as `truncated`.
bool fitsWhole(const TextLayout& layout, const TextLayoutOptions& options) {
  if (layout.truncated) return false;
  if (unlimited(options.width)) return true;
  for (const TextLine& l : layout.lines) {
    if (l.width > options.width + kEpsilon) return false;
  }
  return true;
}

}  // namespace

// One run covers the whole text and no break opportunities are searched for. Advances are summed
// at a scale of 1, so at 12 points "a\tb" is 6 + 24 + 6.
double textAdvance(std::string_view text, const TextFont& font) {
  const std::size_t n = utf16Length(text);
  Text t(text, {TextRun{n, font, {}}}, false);
  double w = 0;
  for (std::size_t i = 0; i < t.clusters().size(); ++i) w += t.advance(i, 1);
  return w;
}

// The minimum is at least 0.5 and each step is a scale relative to the shrink font size, applied
// to every run. A minimum at or above that size stops the loop at once and keeps the unscaled
// layout. Stepping stops at the first fit or at the minimum. With 17 and a minimum of 15.2, the
// steps are 16.5, 16 and 15.5, then 15.2 in place of 15.
TextLayout layoutText(std::string_view text, const std::vector<TextRun>& runs, const TextLayoutOptions& options) {
  const Text t(text, runs);
  TextLayout layout = Layouter(t, options, 1).run();
  if (!options.shrink || options.shrink->fontSize <= 0 || fitsWhole(layout, options)) return layout;
  const double from = options.shrink->fontSize;
  const double minimum = std::max(options.shrink->minimumFontSize, 0.5);
  for (double size = from - 0.5;; size -= 0.5) {
    const double s = std::max(size, minimum);
    if (s >= from) break;
    layout = Layouter(t, options, s / from).run();
    if (fitsWhole(layout, options) || s <= minimum) break;
  }
  return layout;
}

}  // namespace platform
