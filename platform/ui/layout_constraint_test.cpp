/*
 * Exercises the constraint API end to end with real views in a 320 x 480 window. Formats or direct
 * constraints are installed, layout is run with ui.settle() or layoutIfNeeded(), and the resulting
 * frames are compared with values worked out by hand. Each scenario builds its own superview in
 * the window, and the table-driven loop removes it afterwards so cases cannot see each other's
 * views. The failure tests match substrings of the exception reasons, so the wording of the parser
 * and install messages is part of what is tested.
 */
#include "platform/ui/layout_constraint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/exception.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view.h"

using namespace platform;
using ::testing::HasSubstr;

namespace {

using Views = std::map<std::string, std::shared_ptr<View>>;
using A = LayoutAttribute;
using R = LayoutRelation;

class LayoutConstraintTest : public ::testing::Test {
 protected:
  // A 320 x 480 superview in the window.
  std::shared_ptr<View> makeSuperview() {
    auto s = std::make_shared<View>(Rect::make(0, 0, 320, 480));
    ui.window().addSubview(s);
    return s;
  }
  std::shared_ptr<View> makeSubview(View& superview, const Rect& frame) {
    auto v = std::make_shared<View>(frame);
    // Turning translation off is what makes the solver place this view; a view left translating
    // would be a fixed node taken from its frame.
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    superview.addSubview(v);
    return v;
  }
  void install(View& on, const std::vector<std::string>& formats, const Views& views) {
    for (const auto& f : formats) on.addConstraints(LayoutConstraint::constraintsWithVisualFormat(f, 0, {}, views));
  }

  UiDriver ui{ScreenProfile::phone320x480};
};

}  // namespace

TEST_F(LayoutConstraintTest, VisualFormatsOfTheScreensResolveToFrames) {
  struct Case {
    std::vector<std::string> formats;
    Rect initial;
    Rect expected;
  };
  // Each expected frame follows from the solver. In the first case, both edges give width 320, and
  // height 50 with the bottom at 480 gives y 430. "|[v]|" has no prefix, so it is horizontal with
  // a gap of 0, and "V:|-[v]-|" uses 20 at both ends, giving a height of 440.
  const Case cases[] = {
      {{"H:|-0-[v]-0-|", "V:[v(50)]-0-|"}, Rect::make(0, 0, 10, 10), Rect::make(0, 430, 320, 50)},
      {{"V:|-20-[v]"}, Rect::make(20, 100, 280, 30), Rect::make(20, 20, 280, 30)},
      {{"H:|-0-[v]-0-|", "V:|-0-[v]-0-|"}, Rect::make(5, 5, 10, 10), Rect::make(0, 0, 320, 480)},
      {{"H:|-0-[v]-0-|", "V:|-0-[v(==44)]"}, Rect::make(0, 100, 10, 10), Rect::make(0, 0, 320, 44)},
      {{"H:[v]-18-|"}, Rect::make(0, 7, 20, 20), Rect::make(282, 7, 20, 20)},
      {{"H:|-5-[v]-5-|", "V:[v(==45)]-0-|"}, Rect::make(0, 0, 1, 1), Rect::make(5, 435, 310, 45)},
      {{"H:[v(==40)]-0-|", "V:|-0-[v]-0-|"}, Rect::make(0, 0, 1, 1), Rect::make(280, 0, 40, 480)},
      {{"|[v]|", "V:|-[v]-|"}, Rect::make(0, 0, 1, 1), Rect::make(0, 20, 320, 440)},
  };
  for (const Case& c : cases) {
    auto superview = makeSuperview();
    auto v = makeSubview(*superview, c.initial);
    install(*superview, c.formats, {{"v", v}});
    ui.settle();
    EXPECT_EQ(v->frame(), c.expected) << ::testing::PrintToString(c.formats);
    // Removing the superview keeps this case's views out of the window before the next case builds
    // its own.
    superview->removeFromSuperview();
  }

  // A chain of two views with a standard space between them.
  auto superview = makeSuperview();
  auto a = makeSubview(*superview, Rect::make(0, 0, 1, 1));
  auto b = makeSubview(*superview, Rect::make(0, 0, 1, 1));
  // Traced: a.lead is 10 and b.width is 30. 320 == b.trail + 10 puts b at 280 to 310, and b.lead
  // == a.trail + 8 gives a.trail 272, so a is 262 wide.
  install(*superview, {"H:|-10-[a]-[b(30)]-10-|", "V:|[a(20)]", "V:|[b(20)]"}, {{"a", a}, {"b", b}});
  superview->layoutIfNeeded();
  EXPECT_EQ(a->frame(), Rect::make(10, 0, 262, 20));
  EXPECT_EQ(b->frame(), Rect::make(280, 0, 30, 20));
}

TEST_F(LayoutConstraintTest, EdgeSizeAndCentreConstraintsWithSettableConstants) {
  auto cell = makeSuperview();
  auto content = makeSubview(*cell, Rect::make(0, 0, 320, 60));
  // -39 puts the content 39 points left of the cell, and with the trailing edge at 320 its width
  // becomes 359; the top and height are open and keep 0 and 60.
  auto left = LayoutConstraint::constraintWithItem(content, A::Leading, R::Equal, cell, A::Leading, 1, -39);
  auto right = LayoutConstraint::constraintWithItem(content, A::Trailing, R::Equal, cell, A::Trailing, 1, 0);
  cell->addConstraint(left);
  cell->addConstraint(right);
  ui.settle();
  EXPECT_EQ(content->frame(), Rect::make(-39, 0, 359, 60)) << "open height and top keep their values";

  // The new constants give a leading edge of -9 and a trailing edge of 320 - 30 = 290, so the
  // width is 299. setConstant alone has to bring this relayout about.
  left->setConstant(-9);
  right->setConstant(-30);
  ui.settle();
  EXPECT_EQ(content->frame(), Rect::make(-9, 0, 299, 60));

  // A centre equal to a sibling's that is placed by its frame; a size alone.
  auto label = std::make_shared<View>(Rect::make(10, 100, 200, 40));
  // label keeps translating its autoresizing mask, so it is a fixed node whose centre y is 100 +
  // 40 / 2 = 120. The icon's kept height of 20 then gives y 110, and the cell's centre x of 160
  // with width 30 gives x 145.
  cell->addSubview(label);
  auto icon = makeSubview(*cell, Rect::make(0, 0, 20, 20));
  cell->addConstraint(LayoutConstraint::constraintWithItem(icon, A::CenterY, R::Equal, label, A::CenterY, 1, 0));
  cell->addConstraint(LayoutConstraint::constraintWithItem(icon, A::CenterX, R::Equal, cell, A::CenterX, 1, 0));
  // A size alone installed on the icon itself is accepted and is still solved when the cell lays
  // out.
  icon->addConstraint(
      LayoutConstraint::constraintWithItem(icon, A::Width, R::Equal, nullptr, A::NotAnAttribute, 1, 30));
  ui.settle();
  EXPECT_EQ(icon->frame(), Rect::make(145, 110, 30, 20));

  // The superview's new size reaches the constrained views.
  cell->setFrame(Rect::make(0, 0, 200, 480));
  // With the cell 200 wide, the content runs from -9 to 170, a width of 179, and the icon centres
  // at 100, so its x is 85.
  ui.settle();
  EXPECT_EQ(content->frame(), Rect::make(-9, 0, 179, 60));
  EXPECT_EQ(icon->frame(), Rect::make(85, 110, 30, 20));

  // Taking a view off its superview takes the constraints that name it.
  icon->removeFromSuperview();
  // Only left and right are expected to remain, because both icon constraints installed on the
  // cell name the icon.
  EXPECT_EQ(cell->constraints().size(), 2u);
  cell->removeConstraint(right.get());
  EXPECT_EQ(right->installedOn(), nullptr);
  // Both items print as their class name View, and the constant -9 is written as a minus sign
  // followed by 9.
  EXPECT_EQ(left->describe(), "View.leading == View.leading - 9");
}

TEST_F(LayoutConstraintTest, FormsOutsideTheSubsetFailWithAClearMessage) {
  auto superview = makeSuperview();
  auto v = makeSubview(*superview, Rect::make(0, 0, 10, 10));
  auto orphan = std::make_shared<View>();
  struct FormatCase {
    std::string format;
    const char* message;
  };
  // The first message is matched in full: the reason, then the format on its own line, then a
  // caret after eight spaces, where the parser ran out.
  const FormatCase formats[] = {
      {"H:|-0-[v", "Unable to parse constraint format: Expected ']'\nH:|-0-[v\n        ^"},
      {"H:|-(>=10)-[v]", "no relations or priorities"},
      {"H:[v(>=50)]", "no relations or priorities"},
      {"H:[v(50@750)]", "Only one fixed size"},
      {"H:[w]", "w is not a key in the views dictionary"},
      {"H:|-gap-[v]", "gap is not a key in the metrics dictionary"},
      {"H:|-[orphan]", "Unable to interpret '|' character, because the related view doesn't have a superview"},
  };
  for (const FormatCase& c : formats) {
    try {
      LayoutConstraint::constraintsWithVisualFormat(c.format, 0, {}, {{"v", v}, {"orphan", orphan}});
      ADD_FAILURE() << c.format << " parsed";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), kInvalidArgumentException);
      EXPECT_THAT(e.reason(), HasSubstr(c.message)) << c.format;
    }
  }
  // Any nonzero options value is refused, whatever the format.
  EXPECT_THROW(LayoutConstraint::constraintsWithVisualFormat("H:|[v]|", 1u << 10, {}, {{"v", v}}), Exception);
  EXPECT_EQ(
      LayoutConstraint::constraintsWithVisualFormat("H:|-gap-[v]", 0, {{"gap", 12}}, {{"v", v}}).front()->constant(),
      12);

  auto sibling = makeSubview(*superview, Rect::make(0, 0, 10, 10));
  auto nephew = std::make_shared<View>();
  sibling->addSubview(nephew);
  struct InstallCase {
    std::shared_ptr<LayoutConstraint> constraint;
    View* on;
    const char* message;
  };
  // The nephew case fails because v and nephew are neither parent and child nor siblings. The last
  // case fails because a constraint between siblings belongs on their shared superview, not on v.
  const InstallCase installs[] = {
      {LayoutConstraint::constraintWithItem(v, A::Width, R::GreaterThanOrEqual, nullptr, A::NotAnAttribute, 1, 5),
       superview.get(), "only == relations"},
      {LayoutConstraint::constraintWithItem(v, A::Width, R::Equal, sibling, A::Width, 2, 0), superview.get(),
       "only a multiplier of 1"},
      {LayoutConstraint::constraintWithItem(v, A::Left, R::Equal, sibling, A::Top, 1, 0), superview.get(),
       "invalid pairing"},
      {LayoutConstraint::constraintWithItem(v, A::Width, R::Equal, sibling, A::Left, 1, 0), superview.get(),
       "invalid pairing"},
      {LayoutConstraint::constraintWithItem(v, A::Left, R::Equal, nullptr, A::NotAnAttribute, 1, 0), superview.get(),
       "a position needs a second view"},
      {LayoutConstraint::constraintWithItem(v, A::Baseline, R::Equal, sibling, A::Baseline, 1, 0), superview.get(),
       "attribute baseline"},
      {LayoutConstraint::constraintWithItem(v, A::Left, R::Equal, nephew, A::Left, 1, 0), superview.get(),
       "The view hierarchy is not prepared"},
      {LayoutConstraint::constraintWithItem(v, A::Left, R::Equal, sibling, A::Left, 1, 0), v.get(),
       "The view hierarchy is not prepared"},
  };
  for (const InstallCase& c : installs) {
    try {
      c.on->addConstraint(c.constraint);
      ADD_FAILURE() << c.constraint->describe() << " installed";
    } catch (const Exception& e) {
      // The exception name is not checked here, since the hierarchy cases raise
      // kInternalInconsistencyException and the others kInvalidArgumentException.
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.constraint->describe();
    }
  }
  // Every install above is expected to throw before the constraint is kept.
  EXPECT_TRUE(superview->constraints().empty());
}

TEST_F(LayoutConstraintTest, ViewsLeftOpenKeepTheirFrames) {
  auto superview = makeSuperview();
  auto free = makeSubview(*superview, Rect::make(7, 8, 9, 10));
  auto fixed = std::make_shared<View>(Rect::make(50, 60, 70, 80));
  superview->addSubview(fixed);
  // A constraint on a view that still translates its autoresizing mask
  // leaves it where its frame is and places the other side.
  install(*superview, {"H:[fixed]-10-[free]"}, {{"free", free}, {"fixed", fixed}});
  ui.settle();
  EXPECT_EQ(fixed->frame(), Rect::make(50, 60, 70, 80));
  // fixed is a fixed node spanning 50 to 120, so free's leading edge is 120 + 10 = 130. Its width,
  // y and height are left open and keep 9, 8 and 10.
  EXPECT_EQ(free->frame(), Rect::make(130, 8, 9, 10));
}
