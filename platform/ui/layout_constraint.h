// LayoutConstraint: the small part of the platform's constraint layout that
// the screens use.
//
// The subset: equalities (relation ==, multiplier 1) between an edge, the
// centre or the size of a view and the same kind of attribute along the same
// axis of its superview or of a sibling, plus a constant; and a view's width
// or height equal to a constant. Leading and trailing are left and right.
// The constant can be changed at any time (`setConstant`); the views are laid
// out again.
//
// Visual formats (`constraintsWithVisualFormat`) in that subset:
//   "H:|-0-[v]-0-|", "V:[v(50)]-0-|", "V:|-20-[title]", "H:[icon]-18-|",
//   "V:|-0-[header(==44)]", "H:|[a]-[b]|"
// an optional orientation ("H:" or "V:", H when absent), an optional "|" at
// either end (the superview), views in brackets with an optional size
// "(N)" or "(==N)", and connections "-N-" (N points, a number or a metric
// name), "-" (the standard space: 20 points to the superview, 8 between
// views) or nothing (0). The views dictionary names the views; the metrics
// dictionary names numbers.
//
// Failure: a form outside the subset raises platform::Exception: a format
// that does not parse (kInvalidArgumentException, "Unable to parse constraint
// format: ..." with the format and a caret under the place), a relation other
// than ==, a multiplier other than 1, priorities, format options, attributes
// of different kinds or axes, or a position without a second view; and, when
// the constraint is installed (View::addConstraint), items that are not a
// view and its superview or two siblings, or a constraint installed on a view
// other than that superview (or, for a size alone, the view itself)
// (kInternalInconsistencyException).
//
// Layout: the base View::layoutSubviews of a superview places its subviews
// whose `translatesAutoresizingMaskIntoConstraints` is off from the
// constraints installed on it and on them: the equalities are solved along
// each axis by propagation; a subview whose size they leave open keeps its
// current size, and one whose position they leave open keeps its current
// origin. Views that still translate their autoresizing mask are fixed
// values. Constraints that contradict each other: the first one solved wins
// and the conflict is logged.
//
// Threads: main thread only. Ownership: the view a constraint is installed
// on owns it; a constraint refers to its views weakly.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class View;

enum class LayoutAttribute {
  NotAnAttribute = 0,
  Left = 1,
  Right = 2,
  Top = 3,
  Bottom = 4,
  Leading = 5,
  Trailing = 6,
  Width = 7,
  Height = 8,
  CenterX = 9,
  CenterY = 10,
  Baseline = 11,
};

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

using LayoutFormatOptions = unsigned;

class LayoutConstraint {
 public:
  // item.attribute == toItem.toAttribute * multiplier + constant.
  static std::shared_ptr<LayoutConstraint> constraintWithItem(const std::shared_ptr<View>& item,
                                                              LayoutAttribute attribute, LayoutRelation relation,
                                                              const std::shared_ptr<View>& toItem,
                                                              LayoutAttribute toAttribute, double multiplier,
                                                              double constant);
  static std::vector<std::shared_ptr<LayoutConstraint>> constraintsWithVisualFormat(
      const std::string& format, LayoutFormatOptions options, const std::map<std::string, double>& metrics,
      const std::map<std::string, std::shared_ptr<View>>& views);

  View* firstItem() const { return first_.lock().get(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutRelation relation() const { return relation_; }
  View* secondItem() const { return second_.lock().get(); }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  void setConstant(double constant);
  // The view it is installed on, or nullptr.
  View* installedOn() const { return installedOn_; }

  // "PXBadge.width == 50", "View.leading == Window.leading + 20".
  std::string describe() const;

 private:
  friend class View;
  friend struct LayoutEngine;
  LayoutConstraint() = default;
  void checkInstallableOn(const View& view) const;

  std::weak_ptr<View> first_;
  LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutRelation relation_ = LayoutRelation::Equal;
  std::weak_ptr<View> second_;
  bool hasSecond_ = false;
  LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
  double multiplier_ = 1;
  double constant_ = 0;
  View* installedOn_ = nullptr;
};

// The solver behind View::layoutSubviews.
struct LayoutEngine {
  static void layOutConstrainedSubviews(View& superview);
};

}  // namespace platform
