/*
 * Checks the widgets against the numbers their layout and text code derive. It drives real views
 * through a UiDriver window, so layout and drawing run before each assertion. Each fixture test
 * first registers the app's interface, which the list-button test needs for its nib. The
 * resizeable-image test uses no fixture.
 */
#include "app/View/QMWidgets.h"

#include <gtest/gtest.h>

#include "app/View/QMAppInterface.h"
#include "platform/image/graphics_context.h"
#include "platform/ui/font.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

class QMWidgetsTest : public ::testing::Test {
 protected:
  // Registration runs for each test, before any nib load such as QMListButton::getInstanceImage.
  QMWidgetsTest() { QMRegisterAppInterface(); }
  UiDriver ui;
};

TEST_F(QMWidgetsTest, TheBadgeCapsAt9999) {
  QMBadgeView badge(Rect::make(0, 0, 50, 20));
  EXPECT_EQ(badge.labelCount()->frame(), Rect::make(0, 0, 40, 20));
  EXPECT_EQ(badge.labelCount()->textColor().hexString(), "#50BCF2");
  // 4294967296 is 2 to the 32nd. It checks that the clamp runs before the narrowing to int, which
  // would wrap that count to 0.
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0"}, {7, "7"}, {9999, "9999"}, {10000, "9999"},
                                                          {4294967296ull, "9999"}};
  for (const auto& [count, shown] : cases) {
    badge.setCount(count);
    EXPECT_EQ(badge.labelCount()->text(), shown) << count;
  }
}

TEST_F(QMWidgetsTest, TheColorLabelPaintsTheFirstCaseInsensitiveMatchRed) {
  QMColorLabel label;
  label.setText(std::string("Report.PDF"), std::string("pdf"));
  ASSERT_TRUE(label.hasAttributedText());
  const AttributedString text = label.attributedText();
  EXPECT_EQ(text.string(), "Report.PDF");
  // Index 7 is the 'P' of "PDF", the first character of the case-insensitive match of "pdf".
  const auto red = text.attributesAtIndex(7);
  ASSERT_TRUE(red);
  EXPECT_EQ(red->range, (Range{7, 3}));
  EXPECT_EQ(red->attributes.foregroundColor, Color::redColor());
  const auto plain = text.attributesAtIndex(0);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->attributes.foregroundColor, Color::redColor());

  QMColorLabel other;
  other.setText(std::string("Report.PDF"), std::string("xls"));
  EXPECT_FALSE(other.hasAttributedText());
  EXPECT_EQ(other.text(), "Report.PDF");
  // The earlier plain text must survive a nil text, since setText returns before touching the
  // label.
  other.setText(std::nullopt, std::string("pdf"));
  EXPECT_EQ(other.text(), "Report.PDF") << "a nil text changes nothing";
  other.setText(std::string("图片.jpg"), std::nullopt);
  EXPECT_EQ(other.text(), "图片.jpg");
}

TEST_F(QMWidgetsTest, TheUnderlineIsStrokedAtTheDescenderBelowTheTitle) {
  auto button = std::make_shared<UIUnderLineButton>(Rect::make(10, 10, 200, 40));
  button->setTitle(std::string("忘记密码?"), kControlStateNormal);
  button->setTitleColor(Color::rgba(0, 0, 1), kControlStateNormal);
  ui.window().addSubview(button);
  // settle runs layout and drawing, so titleLabel's frame and lastDrawing reflect the added
  // button.
  ui.settle();
  const Rect label = button->titleLabel().frame();
  const double y = label.minY() + label.height() + 2 + button->titleLabel().font().descender();
  auto drawing = button->lastDrawing();
  ASSERT_NE(drawing, nullptr);
  const DrawingOperation* stroke = nullptr;
  // The loop keeps the last StrokeLine operation, the one drawRect adds after the button's own
  // drawing.
  for (const auto& op : drawing->operations()) {
    if (op.kind == DrawingOperation::Kind::StrokeLine) stroke = &op;
  }
  ASSERT_NE(stroke, nullptr) << drawing->operationsText();
  // The title label's bottom + 2 + the font's descender (a negative number).
  EXPECT_EQ(y, 27.75);
  EXPECT_EQ(stroke->description(), "stroke line {66, 27.75} -> {134, 27.75} width 1 #0000FF")
      << label.minX() << " " << label.maxX();
  EXPECT_EQ(stroke->color, Color::rgba(0, 0, 1));

  // Highlighting alone must trigger the redraw; the test never calls setNeedsDisplay itself.
  button->setHighlighted(true);
  ui.settle();
  drawing = button->lastDrawing();
  const DrawingOperation* highlighted = nullptr;
  for (const auto& op : drawing->operations()) {
    if (op.kind == DrawingOperation::Kind::StrokeLine) highlighted = &op;
  }
  ASSERT_NE(highlighted, nullptr);
  EXPECT_EQ(highlighted->color.hexString(), "#D1E0EF");
}

TEST_F(QMWidgetsTest, TheTwoLabelButtonPlacesTitleIconAndSecondLine) {
  auto button = UITwoLabelButton::buttonWithTitle("备份通讯录", "上次备份: 昨天", "icon_backup");
  EXPECT_EQ(button->frame(), Rect::make(0, 0, 296, 60));
  ui.window().addSubview(button);
  ui.settle();
  // With height 60 and width 296: the title's y is 60/2 - 17 = 13 and its width is 296 - 70 = 226.
  // The icon's y is (60 - 38)/2 = 11. The second line's y is 60/2 + 2 = 32.
  EXPECT_EQ(button->titleLabel().frame(), Rect::make(80, 13, 226, 16));
  EXPECT_EQ(button->imageRectForContentRect(button->bounds()), Rect::make(21, 11, 38, 38));
  EXPECT_EQ(button->secondLabel()->frame(), Rect::make(80, 32, 226, 11));
  EXPECT_EQ(button->secondLabel()->text(), "上次备份: 昨天");
  EXPECT_EQ(button->titleLabel().font().pointSize(), 15);
  EXPECT_EQ(button->secondLabel()->font().pointSize(), 10);
}

TEST_F(QMWidgetsTest, TheLineFieldKeepsItsLastBottomLine) {
  QMLineTextField field(Rect::make(0, 0, 128, 25));
  ASSERT_NE(field.bottomLine(), nullptr);
  // The line sits on the last point row: y = 25 - 1 = 24, at the full width of 128.
  EXPECT_EQ(field.bottomLine()->frame(), Rect::make(0, 24, 128, 1));
  auto first = field.bottomLine();
  field.awakeFromNib();
  // awakeFromNib runs set-up again, so a second line view becomes the stored one while the first
  // remains a subview.
  EXPECT_NE(field.bottomLine(), first);
  EXPECT_EQ(first->superview(), &field) << "each set-up adds a line";
}

TEST_F(QMWidgetsTest, TheListButtonComesFromItsNibWithImagesTitleAndAction) {
  int taps = 0;
  auto button = QMListButton::getInstanceImage("list_icon", "list_icon_pressed", "设置", {"open:", [&] { ++taps; }});
  ASSERT_NE(button, nullptr);
  for (ControlState state : {kControlStateNormal, kControlStateHighlighted, kControlStateSelected}) {
    EXPECT_EQ(button->titleForState(state), "设置");
  }
  ui.window().addSubview(button);
  ui.settle();
  // A tap on the laid-out button delivers touch-up-inside, which the action closure counts once.
  ui.tap(*button);
  EXPECT_EQ(taps, 1);
}

TEST(ResizeableImage, StretchesTheMiddleWithTheInsets) {
  auto image = Image::withColor(Color::redColor(), Size{40, 40});
  auto resizable = resizeableImage(image, EdgeInsets{20, 3, 20, 3});
  ASSERT_NE(resizable, nullptr);
  EXPECT_EQ(resizable->capInsets(), (EdgeInsets{20, 3, 20, 3}));
  EXPECT_EQ(resizable->resizingMode(), ImageResizingMode::Stretch);
  // A null image passes through as nullptr instead of failing.
  EXPECT_EQ(resizeableImage(nullptr, EdgeInsets{}), nullptr);
}

}  // namespace
