/*
 * Turns equalities between view attributes into frames for the views under one superview. A
 * constraint is built directly with constraintWithItem or by FormatParser from a visual format
 * string, and checkInstallableOn is the check for installing it on a view. At layout, LayoutEngine
 * gathers the constraints that apply to one superview and turns each into an Equation between
 * slots of two Nodes on one axis. propagate then solves equations and derives the remaining slots
 * of each node until nothing changes, and any size or origin still open falls back to the view's
 * current frame. Equations point into the node vector, so that vector must not reallocate once
 * equations exist.
 */
#include "platform/ui/layout_constraint.h"

#include <cctype>
#include <cmath>
#include <optional>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/ui/exception.h"
#include "platform/ui/view.h"

namespace platform {

namespace {

constexpr LogCategory kLog{"ui"};

enum class Axis { Horizontal, Vertical };
// Indexes into Node::value and Node::known: kMin is the left or top edge, kMax the right or bottom
// edge, kSize the width or height and kMid the centre. Any two of them fix the other two.
enum Slot { kMin = 0, kMax = 1, kSize = 2, kMid = 3 };

struct AttributeInfo {
  bool supported;
  Axis axis;
  Slot slot;
};

// Leading and Trailing map to the same slots as Left and Right, so writing direction plays no
// part. Baseline and NotAnAttribute come back unsupported, and the axis and slot returned for them
// are placeholders.
AttributeInfo infoOf(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading: return {true, Axis::Horizontal, kMin};
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing: return {true, Axis::Horizontal, kMax};
    case LayoutAttribute::Width: return {true, Axis::Horizontal, kSize};
    case LayoutAttribute::CenterX: return {true, Axis::Horizontal, kMid};
    case LayoutAttribute::Top: return {true, Axis::Vertical, kMin};
    case LayoutAttribute::Bottom: return {true, Axis::Vertical, kMax};
    case LayoutAttribute::Height: return {true, Axis::Vertical, kSize};
    case LayoutAttribute::CenterY: return {true, Axis::Vertical, kMid};
    default: return {false, Axis::Horizontal, kMin};
  }
}

const char* nameOf(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left: return "left";
    case LayoutAttribute::Right: return "right";
    case LayoutAttribute::Top: return "top";
    case LayoutAttribute::Bottom: return "bottom";
    case LayoutAttribute::Leading: return "leading";
    case LayoutAttribute::Trailing: return "trailing";
    case LayoutAttribute::Width: return "width";
    case LayoutAttribute::Height: return "height";
    case LayoutAttribute::CenterX: return "centerX";
    case LayoutAttribute::CenterY: return "centerY";
    case LayoutAttribute::Baseline: return "baseline";
    default: return "notAnAttribute";
  }
}

// Every rejection of a form outside the subset is raised here as kInvalidArgumentException, with
// the reason and the constraint's describe() text in the message.
[[noreturn]] void unsupported(const LayoutConstraint& c, const std::string& why) {
  throw Exception(kInvalidArgumentException, "Unsupported layout constraint (" + why + "): " + c.describe());
}

}  // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(
    const std::shared_ptr<View>& item, LayoutAttribute attribute, LayoutRelation relation,
    const std::shared_ptr<View>& toItem, LayoutAttribute toAttribute, double multiplier, double constant) {
  // The constructor is private, so the object is built with new rather than std::make_shared.
  std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
  c->first_ = item;
  c->firstAttribute_ = attribute;
  c->relation_ = relation;
  c->second_ = toItem;
  // second_ is weak, so hasSecond_ records whether a second view was given at all. A later empty
  // lock then means that view is gone, not that the constraint is a size alone.
  c->hasSecond_ = toItem != nullptr;
  c->secondAttribute_ = toAttribute;
  c->multiplier_ = multiplier;
  c->constant_ = constant;
  return c;
}

// Both the view the constraint is installed on and the first item's superview are marked as
// needing layout, because the two can differ. A size alone installed on the view itself is solved
// when that view's superview lays out.
void LayoutConstraint::setConstant(double constant) {
  assertOnMain();
  constant_ = constant;
  if (installedOn_) installedOn_->setNeedsLayout();
  if (View* f = firstItem(); f && f->superview()) f->superview()->setNeedsLayout();
}

// Builds e.g. "View.width == 50" for a size alone, and "a.leading == b.leading - 9" for two views.
// The multiplier appears only when it is not 1, and a negative constant is written as a minus sign
// followed by its absolute value.
std::string LayoutConstraint::describe() const {
  auto itemName = [](const View* v) { return v ? v->className() : std::string("nil"); };
  std::string s = itemName(firstItem()) + "." + nameOf(firstAttribute_);
  s += relation_ == LayoutRelation::Equal ? " == " : relation_ == LayoutRelation::LessThanOrEqual ? " <= " : " >= ";
  if (hasSecond_) {
    s += itemName(secondItem()) + "." + nameOf(secondAttribute_);
    if (multiplier_ != 1) s += " * " + formatNumber(multiplier_);
    if (constant_ != 0) s += (constant_ < 0 ? " - " : " + ") + formatNumber(std::fabs(constant_));
  } else {
    s += formatNumber(constant_);
  }
  return s;
}

// The checks run in order: relation, multiplier, first attribute, live views, attribute pairing,
// and only then the install target, so the first rule that fails decides the message. Every check
// except the last raises kInvalidArgumentException.
void LayoutConstraint::checkInstallableOn(const View& view) const {
  if (relation_ != LayoutRelation::Equal) unsupported(*this, "only == relations");
  if (multiplier_ != 1) unsupported(*this, "only a multiplier of 1");
  const AttributeInfo a = infoOf(firstAttribute_);
  if (!a.supported) unsupported(*this, std::string("attribute ") + nameOf(firstAttribute_));
  View* first = firstItem();
  View* second = secondItem();
  if (!first || (hasSecond_ && !second)) unsupported(*this, "a view of it is gone");
  if (!hasSecond_) {
    if (a.slot != kSize) unsupported(*this, "a position needs a second view");
  } else {
    const AttributeInfo b = infoOf(secondAttribute_);
    if (!b.supported) unsupported(*this, std::string("attribute ") + nameOf(secondAttribute_));
    // Both attributes must lie on one axis and must be either both sizes or both positions. Edges
    // and centres may mix, so leading == centerX passes while width == left does not.
    if (a.axis != b.axis || (a.slot == kSize) != (b.slot == kSize)) unsupported(*this, "invalid pairing of attributes");
  }
  const View* expected = nullptr;
  if (!hasSecond_) {
    // For a size alone, the target is the view itself when it is installed there, and otherwise
    // its superview. That superview may be null, which leaves expected null and fails below.
    expected = &view == first ? first : first->superview();
  } else if (second == first->superview()) {
    expected = second;
  } else if (first == second->superview()) {
    expected = first;
  } else if (first->superview() && first->superview() == second->superview()) {
    expected = first->superview();
  }
  // A different exception name is used here: the constraint itself passed every check, but the
  // hierarchy or the chosen view does not fit it.
  if (!expected || expected != &view) {
    throw Exception(kInternalInconsistencyException,
                    "The view hierarchy is not prepared for the constraint " + describe() + " installed on " +
                        view.className() +
                        " (it must relate a view to its superview or a sibling and be installed on that superview)");
  }
}

// The solver.

namespace {

// Holds one view's rectangle while it is solved, with value and known indexed [axis][slot], where
// axis 0 is horizontal and 1 vertical. Fixed nodes start with every slot known and are never
// written back to their views.
struct Node {
  View* view;
  bool fixed;  // the superview, or a view that still translates its autoresizing mask
  double value[2][4] = {};
  bool known[2][4] = {};
};

// Means first.firstSlot == second.secondSlot + constant on one axis, or first.firstSlot ==
// constant when second is null. constraint is kept only for describe() in conflict warnings.
struct Equation {
  Node* first;
  int firstSlot;
  Node* second;  // nullptr: the constant alone
  int secondSlot;
  double constant;
  const LayoutConstraint* constraint;
};

// Fills all four slots of one axis from an origin and a length and marks them known; e.g. min 10
// and size 30 give max 40 and mid 25.
void setKnownFromRect(Node& n, double min, double size, int axis) {
  n.value[axis][kMin] = min;
  n.value[axis][kSize] = size;
  n.value[axis][kMax] = min + size;
  n.value[axis][kMid] = min + size / 2;
  for (bool& k : n.known[axis]) k = true;
}

// Fills a node's axis when two of its slots are known; true when it changed.
bool derive(Node& n, int axis) {
  double* v = n.value[axis];
  bool* k = n.known[axis];
  if (k[kMin] && k[kMax] && k[kSize] && k[kMid]) return false;
  double min, size;
  if (k[kMin] && k[kSize]) {
    min = v[kMin], size = v[kSize];
  } else if (k[kMax] && k[kSize]) {
    size = v[kSize], min = v[kMax] - size;
  } else if (k[kMin] && k[kMax]) {
    min = v[kMin], size = v[kMax] - v[kMin];
  } else if (k[kMid] && k[kSize]) {
    size = v[kSize], min = v[kMid] - size / 2;
  } else if (k[kMid] && k[kMin]) {
    min = v[kMin], size = 2 * (v[kMid] - v[kMin]);
  } else if (k[kMid] && k[kMax]) {
    size = 2 * (v[kMax] - v[kMid]), min = v[kMax] - size;
  } else {
    return false;
  }
  setKnownFromRect(n, min, size, axis);
  return true;
}

// Runs to a fixed point. Each equation fills its unknown side from the known one, forwards or
// backwards by subtracting the constant. When both sides are known and differ by more than 1e-6,
// it is logged and left alone, so the value that was set first wins. The loop ends because every
// change sets a known flag and nothing clears one.
void propagate(std::vector<Node>& nodes, const std::vector<Equation>& equations, int axis) {
  for (bool changed = true; changed;) {
    changed = false;
    for (const Equation& e : equations) {
      bool& k1 = e.first->known[axis][e.firstSlot];
      double& v1 = e.first->value[axis][e.firstSlot];
      const bool k2 = !e.second || e.second->known[axis][e.secondSlot];
      const double v2 = e.second ? e.second->value[axis][e.secondSlot] : 0;
      if (!k1 && k2) {
        v1 = v2 + e.constant;
        k1 = true;
        changed = true;
      } else if (k1 && e.second && !k2) {
        e.second->value[axis][e.secondSlot] = v1 - e.constant;
        e.second->known[axis][e.secondSlot] = true;
        changed = true;
      } else if (k1 && k2 && std::fabs(v1 - (v2 + e.constant)) > 1e-6) {
        logWarning(kLog, "conflicting layout constraint ignored: " + e.constraint->describe());
      }
    }
    // Deriving after each sweep lets a solved edge plus a solved size complete a node, which can
    // then feed other equations on the next sweep.
    for (Node& n : nodes) changed = derive(n, axis) || changed;
  }
}

bool complete(const Node& n, int axis) {
  const bool* k = n.known[axis];
  return k[kMin] && k[kMax] && k[kSize] && k[kMid];
}

}  // namespace

// Does nothing unless at least one subview has turned autoresizing translation off. Frames are
// written only for non-fixed nodes, and only when they differ from the current frame.
void LayoutEngine::layOutConstrainedSubviews(View& superview) {
  bool any = false;
  for (const auto& s : superview.subviews()) any = any || !s->translatesAutoresizingMaskIntoConstraints();
  if (!any) return;

  std::vector<const LayoutConstraint*> constraints;
  // Takes every constraint installed on the superview except a size alone on the superview itself.
  // From each subview it takes only a size alone on that same subview, and none of a subview's
  // other constraints are collected here.
  for (const auto& c : superview.constraints()) {
    // The superview's own size is placed by its superview.
    if (c->hasSecond_ || c->firstItem() != &superview) constraints.push_back(c.get());
  }
  for (const auto& s : superview.subviews()) {
    for (const auto& c : s->constraints()) {
      if (!c->hasSecond_ && c->firstItem() == s.get()) constraints.push_back(c.get());
    }
  }

  // Nodes: the superview first (in its own coordinates), then its subviews.
  std::vector<Node> nodes;
  // nodeOf only ever adds the superview and its direct subviews, so this reserve keeps push_back
  // from reallocating and invalidating the Node pointers held by equations.
  nodes.reserve(superview.subviews().size() + 1);
  auto nodeOf = [&](View* v) -> Node* {
    if (!v) return nullptr;
    for (Node& n : nodes) {
      if (n.view == v) return &n;
    }
    // Views outside this superview and its direct subviews get no node, and constraints naming
    // them are skipped below.
    if (v != &superview && v->superview() != &superview) return nullptr;
    Node n{v, v == &superview || v->translatesAutoresizingMaskIntoConstraints()};
    if (n.fixed) {
      // The superview's node uses its bounds, which is the coordinate space the subviews' frames
      // are given in.
      const Rect r = v == &superview ? superview.bounds() : v->frame();
      setKnownFromRect(n, r.origin.x, r.size.width, 0);
      setKnownFromRect(n, r.origin.y, r.size.height, 1);
    }
    nodes.push_back(n);
    return &nodes.back();
  };
  nodeOf(&superview);
  for (const auto& s : superview.subviews()) nodeOf(s.get());

  std::vector<Equation> equations[2];
  for (const LayoutConstraint* c : constraints) {
    Node* first = nodeOf(c->firstItem());
    Node* second = c->hasSecond_ ? nodeOf(c->secondItem()) : nullptr;
    if (!first || (c->hasSecond_ && !second)) continue;  // a view left the tree
    const AttributeInfo a = infoOf(c->firstAttribute_);
    const int axis = a.axis == Axis::Horizontal ? 0 : 1;
    // The axis comes from the first attribute alone, since checkInstallableOn required both
    // attributes to share it. secondSlot is 0 when there is no second view and is then never read.
    equations[axis].push_back({first, a.slot, second, second ? infoOf(c->secondAttribute_).slot : 0, c->constant_, c});
  }

  for (int axis = 0; axis < 2; ++axis) {
    propagate(nodes, equations[axis], axis);
    // What the constraints leave open keeps its current value: sizes first,
    // then origins, one view at a time so that each default spreads.
    for (int slot : {kSize, kMin}) {
      for (Node& n : nodes) {
        if (complete(n, axis) || n.known[axis][slot]) continue;
        // Sizes go first so that a solved edge plus the kept size places the view. For
        // "H:[v]-18-|" in a 320-wide superview, max is 302 and the kept width 20 gives min 282;
        // defaulting the origin first would have made the width 302.
        const Rect f = n.view->frame();
        n.value[axis][slot] =
            slot == kSize ? (axis == 0 ? f.size.width : f.size.height) : (axis == 0 ? f.origin.x : f.origin.y);
        n.known[axis][slot] = true;
        // Propagating after each single default lets it reach other nodes before the next default
        // is chosen, so a size that follows from a sibling is not replaced by the view's own
        // current one.
        propagate(nodes, equations[axis], axis);
      }
    }
  }

  for (Node& n : nodes) {
    if (n.fixed) continue;
    // Only the min and size slots are read. Every node is complete by now, because a size and then
    // an origin were supplied for whatever was left open.
    const Rect r = Rect::make(n.value[0][kMin], n.value[1][kMin], n.value[0][kSize], n.value[1][kSize]);
    if (r != n.view->frame()) n.view->setFrame(r);
  }
}

// Visual formats.

namespace {

// These are the standard spaces a bare "-" stands for: 20 next to a "|" and 8 between two views.
constexpr double kStandardSpaceToSuperview = 20;
constexpr double kStandardSpaceBetweenViews = 8;

// Reads format_ in a single pass, with pos_ as the cursor. Each helper consumes what it matches,
// and fail() reports at the current pos_. The parser holds references to the caller's arguments,
// so it must not outlive them.
class FormatParser {
 public:
  FormatParser(const std::string& format, const std::map<std::string, double>& metrics,
               const std::map<std::string, std::shared_ptr<View>>& views)
      : format_(format), metrics_(metrics), views_(views) {}

  // Without an "H:" or "V:" prefix, the whole string is read as horizontal from position 0.
  // Example: "H:|-10-[a]-[b(30)]-10-|" yields a.lead == super.lead + 10, b.lead == a.trail + 8,
  // b.width == 30 and super.trail == b.trail + 10.
  std::vector<std::shared_ptr<LayoutConstraint>> parse() {
    bool horizontal = true;
    if (format_.compare(0, 2, "H:") == 0) {
      pos_ = 2;
    } else if (format_.compare(0, 2, "V:") == 0) {
      horizontal = false;
      pos_ = 2;
    }
    const LayoutAttribute lead = horizontal ? LayoutAttribute::Leading : LayoutAttribute::Top;
    const LayoutAttribute trail = horizontal ? LayoutAttribute::Trailing : LayoutAttribute::Bottom;
    const LayoutAttribute size = horizontal ? LayoutAttribute::Width : LayoutAttribute::Height;

    std::vector<std::shared_ptr<LayoutConstraint>> out;
    bool fromSuperview = false;
    double gap = 0;
    if (peek() == '|') {
      ++pos_;
      fromSuperview = true;
      gap = connection(kStandardSpaceToSuperview);
    }
    std::shared_ptr<View> previous;
    for (;;) {
      // Two views with nothing between them, as in "[a][b]", are joined with a gap of 0 by
      // connection; any other character here is a parse error.
      if (peek() != '[') fail("Expected a view");
      auto [view, length] = viewElement();
      if (fromSuperview) {
        out.push_back(
            LayoutConstraint::constraintWithItem(view, lead, LayoutRelation::Equal, superviewOf(view), lead, 1, gap));
        fromSuperview = false;
      } else if (previous) {
        out.push_back(LayoutConstraint::constraintWithItem(view, lead, LayoutRelation::Equal, previous, trail, 1, gap));
      }
      if (length) {
        out.push_back(LayoutConstraint::constraintWithItem(view, size, LayoutRelation::Equal, nullptr,
                                                           LayoutAttribute::NotAnAttribute, 1, *length));
      }
      previous = view;
      // The format may end right after a view, with no closing "|".
      if (pos_ == format_.size()) break;
      const std::size_t before = pos_;
      const bool dash = peek() == '-';
      gap = connection(kStandardSpaceBetweenViews);
      if (peek() == '|') {
        // For a bare "-" before "|", connection returns the between-views space. A single dash,
        // exactly one character consumed, is therefore switched to the superview space: "[v]-|"
        // gives 20, while "[v]-8-|" keeps 8.
        if (dash && pos_ == before + 1) gap = kStandardSpaceToSuperview;
        ++pos_;
        out.push_back(
            LayoutConstraint::constraintWithItem(superviewOf(view), trail, LayoutRelation::Equal, view, trail, 1, gap));
        // Nothing may follow the closing "|".
        if (pos_ != format_.size()) fail("Expected the end of the format after '|'");
        break;
      }
    }
    return out;
  }

 private:
  // Returns '\0' past the end, so every comparison with a specific character simply fails there.
  char peek() const { return pos_ < format_.size() ? format_[pos_] : '\0'; }

  // The format is printed on its own line, followed by a caret padded with pos_ spaces so it sits
  // under the place that failed. For example, "H:|-0-[v" fails at pos_ 8, giving eight spaces
  // before the caret.
  [[noreturn]] void fail(const std::string& why) const {
    throw Exception(kInvalidArgumentException,
                    "Unable to parse constraint format: " + why + "\n" + format_ + "\n" + std::string(pos_, ' ') + "^");
  }

  // After '|' or ']': "-N-", "-" (standard) or nothing (0).
  double connection(double standard) {
    // Returns 0 without consuming anything when no '-' follows, and the standard value for a lone
    // '-' before a view or "|". Otherwise it reads "N-" or "(N)-", so "-12-" and "-(12)-" mean the
    // same.
    if (peek() != '-') return 0;
    ++pos_;
    if (peek() == '[' || peek() == '|') return standard;
    const bool parenthesised = peek() == '(';
    if (parenthesised) ++pos_;
    const double value = number();
    if (parenthesised) expect(')');
    expect('-');
    return value;
  }

  // Relation and priority markers are rejected first. A run of digits and dots is converted with
  // std::stod; anything else is read as a metric name. On a bad name, pos_ is reset to where the
  // name starts so the caret points at it.
  double number() {
    if (peek() == '<' || peek() == '>' || peek() == '=' || peek() == '@') {
      fail("Only fixed spaces and sizes are supported (no relations or priorities)");
    }
    const std::size_t start = pos_;
    if (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '.') {
      while (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '.') ++pos_;
      return std::stod(format_.substr(start, pos_ - start));
    }
    const std::string name = identifier();
    auto it = metrics_.find(name);
    if (name.empty() || it == metrics_.end()) {
      pos_ = start;
      fail(name.empty() ? "Expected a number or a metric name" : name + " is not a key in the metrics dictionary");
    }
    return it->second;
  }

  std::string identifier() {
    const std::size_t start = pos_;
    while (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_') ++pos_;
    return format_.substr(start, pos_ - start);
  }

  void expect(char c) {
    if (peek() != c) fail(std::string("Expected '") + c + "'");
    ++pos_;
  }

  // Reads "[name]", "[name(N)]" or "[name(==N)]". A name that is missing from the views map, or
  // mapped to null, fails with the caret under the name. A ',' or '@' after the size fails, so
  // only one fixed size is accepted.
  std::pair<std::shared_ptr<View>, std::optional<double>> viewElement() {
    expect('[');
    const std::size_t nameAt = pos_;
    const std::string name = identifier();
    auto it = views_.find(name);
    if (name.empty() || it == views_.end() || !it->second) {
      pos_ = nameAt;
      fail(name.empty() ? "Expected a view name" : name + " is not a key in the views dictionary");
    }
    std::optional<double> length;
    if (peek() == '(') {
      ++pos_;
      if (format_.compare(pos_, 2, "==") == 0) pos_ += 2;
      length = number();
      if (peek() == ',' || peek() == '@') fail("Only one fixed size is supported");
      expect(')');
    }
    expect(']');
    return {it->second, length};
  }

  // The superview is needed while the format is parsed, so a view next to a "|" must already be in
  // a superview by then. The returned pointer comes from that superview's shared_from_this().
  std::shared_ptr<View> superviewOf(const std::shared_ptr<View>& view) const {
    if (!view->superview()) {
      throw Exception(
          kInvalidArgumentException,
          "Unable to interpret '|' character, because the related view doesn't have a superview\n" + format_);
    }
    return view->superview()->shared_from_this();
  }

  const std::string& format_;
  const std::map<std::string, double>& metrics_;
  const std::map<std::string, std::shared_ptr<View>>& views_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, LayoutFormatOptions options, const std::map<std::string, double>& metrics,
    const std::map<std::string, std::shared_ptr<View>>& views) {
  // Any nonzero options value is rejected before parsing. The parser is a temporary, so its
  // references to format, metrics and views stay valid for its whole use.
  if (options != 0) {
    throw Exception(kInvalidArgumentException, "Unsupported layout format options in \"" + format + "\"");
  }
  return FormatParser(format, metrics, views).parse();
}

}  // namespace platform
