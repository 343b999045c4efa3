/*
 * Adds tappable links to a Label: links added by range and web addresses found by detectWebLinks
 * are kept in separate lists, and each change rebuilds the shown text from the unchanged base
 * text, overlaying link attributes and then the active-link attributes. Hit testing lays the text
 * out again and builds a box per shown composed character, which both linkAtPoint and
 * firstLineRectOfLink walk. A touch that begins on a link makes it active and is kept from the
 * Label; it selects the link only if it lifts on the same link, while other touches go on to
 * Label's handlers.
 */
#include "platform/ui/attributed_label.h"

#include <algorithm>
#include <cctype>

#include "platform/core/check.h"
#include "platform/ui/touch.h"

namespace platform {

namespace {

TextAttributes defaultLinkAttributes() {
  TextAttributes a;
  a.foregroundColor = Color::rgba(0, 0, 1);
  a.underlineStyle = UnderlineStyle::Single;
  return a;
}

TextAttributes defaultActiveLinkAttributes() {
  TextAttributes a;
  a.foregroundColor = Color::redColor();
  return a;
}

// `prefix` must be lowercase, since only the text side is folded; `at` must not exceed the text's
// size, or the unsigned subtraction wraps.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

// A byte that may stand inside an address: printable ASCII but for the
// characters that never do in running text.
bool addressByte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
}

// Half-open: a link {9, 5} contains units 9 through 13.
bool contains(Range range, std::size_t unit) { return unit >= range.location && unit < range.end(); }

}  // namespace

std::vector<TextLink> detectWebLinks(const std::string& text) {
  std::vector<TextLink> found;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool boundary = i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
    std::size_t schemeLength = 0;
    if (boundary && startsWithNoCase(text, i, "https://")) schemeLength = 8;
    else if (boundary && startsWithNoCase(text, i, "http://")) schemeLength = 7;
    if (schemeLength == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + schemeLength;
    while (end < text.size() && addressByte(static_cast<unsigned char>(text[end]))) ++end;
    // Sentence punctuation after an address is not part of it.
    while (end > i + schemeLength) {
      const char last = text[end - 1];
      const std::string_view candidate(text.data() + i, end - i);
      auto count = [&](char c) { return std::count(candidate.begin(), candidate.end(), c); };
      const bool unmatched = (last == ')' && count('(') < count(')')) || (last == ']' && count('[') < count(']'));
      if (std::string_view(".,;:!?'").find(last) != std::string_view::npos || unmatched) {
        --end;
        continue;
      }
      break;
    }
    if (end > i + schemeLength) {
      const std::string address = text.substr(i, end - i);
      auto url = URL::parse(address);
      auto units = utf16Range(text, Range{i, end - i});
      // A link needs a parsed URL, a UTF-16 range and a non-empty host; anything else is passed
      // over without a link.
      if (url && units && url->host() && !url->host()->empty()) found.push_back(TextLink{*url, *units});
    }
    // Scanning resumes after the address whether it became a link or not, so detected links never
    // overlap.
    i = end;
  }
  return found;
}

AttributedLabel::AttributedLabel() : AttributedLabel(Rect{}) {}

AttributedLabel::AttributedLabel(const Rect& frame)
    : Label(frame), linkAttributes_(defaultLinkAttributes()), activeLinkAttributes_(defaultActiveLinkAttributes()) {
  // Needed for the touch handlers below to receive touches at all.
  setUserInteractionEnabled(true);
}

void AttributedLabel::setText(std::string text) { setAttributedText(AttributedString(std::move(text))); }

void AttributedLabel::setAttributedText(AttributedString text) {
  assertOnMain();
  // Added links are dropped with the old text, since their ranges index it; the active link goes
  // too.
  base_ = std::move(text);
  added_.clear();
  active_.reset();
  // Detection must run before restyle, which styles detected_.
  detect();
  restyle();
}

void AttributedLabel::setDetectsLinks(bool on) {
  // Added links stay; only the detected ones are redone.
  detectsLinks_ = on;
  detect();
  restyle();
}

void AttributedLabel::setLinkAttributes(TextAttributes attributes) {
  linkAttributes_ = std::move(attributes);
  restyle();
}

void AttributedLabel::setActiveLinkAttributes(TextAttributes attributes) {
  activeLinkAttributes_ = std::move(attributes);
  restyle();
}

bool AttributedLabel::addLinkToURL(const URL& url, Range range) {
  assertOnMain();
  // Empty ranges, ranges past the end in UTF-16 units, and ranges byteRange cannot map, such as
  // one splitting a surrogate pair, are refused and nothing is stored.
  if (range.length == 0 || range.end() > base_.length() || !byteRange(base_.string(), range)) return false;
  added_.push_back(TextLink{url, range});
  restyle();
  return true;
}

std::vector<TextLink> AttributedLabel::links() const {
  std::vector<TextLink> all = added_;
  all.insert(all.end(), detected_.begin(), detected_.end());
  return all;
}

void AttributedLabel::detect() { detected_ = detectsLinks_ ? detectWebLinks(base_.string()) : std::vector<TextLink>{}; }

void AttributedLabel::restyle() {
  // Always starts from base_, so earlier styling, including a past active link, never lingers.
  AttributedString shown = base_;
  for (const TextLink& link : links()) {
    TextAttributes a = linkAttributes_;
    a.link = link.url;
    shown.addAttributes(a, link.range);
  }
  // Applied last so the active attributes lie over the link's own attributes.
  if (active_) shown.addAttributes(activeLinkAttributes_, active_->range);
  // Calls the base setter directly; this class's setAttributedText would replace base_ and drop
  // the links.
  Label::setAttributedText(std::move(shown));
}

std::vector<AttributedLabel::ClusterBox> AttributedLabel::clusterBoxes() const {
  std::vector<ClusterBox> boxes;
  const std::string& text = base_.string();
  const std::vector<Range> clusters = composedCharacterRanges(text);
  const TextLayout layout = layoutInRect(bounds(), numberOfLines());
  // The lines stand where drawing puts them: centred vertically in the bounds.
  const double top = bounds().origin.y + (bounds().size.height - layout.height) / 2;
  auto cluster = clusters.begin();
  for (const TextLine& line : layout.lines) {
    while (cluster != clusters.end() && cluster->location < line.range.location) ++cluster;
    double x = bounds().origin.x + line.x;
    std::size_t shownBytes = 0;  // of line.text matched so far
    // Only clusters ending within the line belong to it.
    for (auto c = cluster; c != clusters.end() && c->end() <= line.range.end(); ++c) {
      const std::string piece = substring(text, *c).value_or("");
      // The line shows its clusters as they stand until hanging white space or an ellipsis.
      if (line.text.compare(shownBytes, piece.size(), piece) != 0) break;
      shownBytes += piece.size();
      Font font = this->font();
      // The cluster's own font attribute wins over the label's font.
      if (auto attributes = base_.attributesAtIndex(c->location); attributes && attributes->attributes.font) {
        font = *attributes->attributes.font;
      }
      TextFont metric = font.textFont();
      // Scaled like the layout, so the boxes shrink with text that is shrunk to fit.
      metric.pointSize *= layout.fontScale;
      const double advance = textAdvance(piece, metric);
      boxes.push_back(ClusterBox{*c, Rect{{x, top + line.y}, {advance, line.height}}});
      x += advance;
    }
  }
  return boxes;
}

std::optional<TextLink> AttributedLabel::linkAtPoint(Point point) const {
  for (const ClusterBox& box : clusterBoxes()) {
    if (!box.rect.contains(point)) continue;
    for (const TextLink& link : links()) {
      if (contains(link.range, box.units.location)) return link;
    }
    // The first box under the point decides: a cluster outside every link answers no link without
    // looking further.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Rect> AttributedLabel::firstLineRectOfLink(const TextLink& link) const {
  std::optional<Rect> rect;
  for (const ClusterBox& box : clusterBoxes()) {
    if (!contains(link.range, box.units.location)) continue;
    // Boxes come line by line, so the first change of y after a match ends the first line.
    if (rect && box.rect.origin.y != rect->origin.y) break;  // the next line
    if (!rect) {
      rect = box.rect;
    } else {
      // Widened to the right edge of the latest box, so it spans from the link's first to its last
      // cluster on that line.
      rect->size.width = box.rect.origin.x + box.rect.size.width - rect->origin.x;
    }
  }
  return rect;
}

void AttributedLabel::touchesBegan(const TouchList& touches, const Event* event) {
  // Only the first touch is hit-tested.
  active_ = touches.empty() ? std::nullopt : linkAtPoint(touches.front()->locationInView(this));
  // A touch that begins off every link goes to Label's handlers for its whole life, so the
  // responder chain sees it.
  trackingOwnTouch_ = active_.has_value();
  if (!trackingOwnTouch_) {
    Label::touchesBegan(touches, event);
    return;
  }
  restyle();
}

void AttributedLabel::touchesMoved(const TouchList& touches, const Event* event) {
  if (!trackingOwnTouch_) Label::touchesMoved(touches, event);
}

void AttributedLabel::touchesEnded(const TouchList& touches, const Event* event) {
  if (!trackingOwnTouch_) {
    Label::touchesEnded(touches, event);
    return;
  }
  trackingOwnTouch_ = false;
  // Taken out before the reset so the active styling is removed even when nothing is selected.
  std::optional<TextLink> pressed = std::move(active_);
  active_.reset();
  restyle();
  if (!pressed || touches.empty()) return;
  auto lifted = linkAtPoint(touches.front()->locationInView(this));
  // Selection needs the lift to land on a link with the same range and URL as the one pressed.
  if (!lifted || lifted->range != pressed->range || !(lifted->url == pressed->url)) return;
  // The delegate is held weakly; if it is gone, nothing is called.
  if (auto d = delegate()) d->attributedLabelDidSelectLinkWithURL(*this, pressed->url);
}

void AttributedLabel::touchesCancelled(const TouchList& touches, const Event* event) {
  if (!trackingOwnTouch_) {
    Label::touchesCancelled(touches, event);
    return;
  }
  trackingOwnTouch_ = false;
  // A cancelled touch only clears the active styling.
  active_.reset();
  restyle();
}

}  // namespace platform
