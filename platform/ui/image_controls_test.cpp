// Images on buttons, table cells and bars.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"

using namespace platform;
using ::testing::HasSubstr;

namespace {
// Builds a solid image of the given point size, red unless told otherwise, and names it so dumps
// and equality checks can tell images apart.
ImagePtr named(const std::string& name, double w, double h, const Color& color = Color::redColor()) {
  return Image::withColor(color, Size{w, h})->withName(name);
}
}  // namespace

TEST(ButtonImageTest, ImageThenTitleLaidOutAsOneGroup) {
  UiDriver ui;
  auto button = std::make_shared<Button>(Rect::make(0, 0, 100, 40));
  button->setTitle("Go", kControlStateNormal);
  button->setImage(named("icon_go", 20, 20), kControlStateNormal);
  ui.window().addSubview(button);
  ui.settle();

  const Rect title = button->titleLabel().frame();
  EXPECT_EQ(title.width(), 15) << "two narrow characters of 15 points";
  // The 20-point image plus the 15-point title make a 35-point group. Centred in the 100 by 40
  // button, it starts at (100 - 35) / 2 = 32.5, and the image sits (40 - 20) / 2 = 10 from the
  // top.
  EXPECT_EQ(button->imageView().frame(), Rect::make(32.5, 10, 20, 20)) << "group of 35 centred";
  // 32.5 + 20 = 52.5, with no gap between image and title.
  EXPECT_EQ(title.minX(), 52.5) << "the title right after the image";
  // The fitting width is the group alone, 20 + 15, with no padding added.
  EXPECT_EQ(button->sizeThatFits({0, 0}).width, 35);
  EXPECT_THAT(ui.dump(), HasSubstr("ImageView {{32.5, 10}, {20, 20}} image=\"icon_go\""));
  // Both image adjustments start on; only the highlighted one is switched off here.
  EXPECT_TRUE(button->adjustsImageWhenHighlighted());
  EXPECT_TRUE(button->adjustsImageWhenDisabled());
  button->setAdjustsImageWhenHighlighted(false);
  EXPECT_FALSE(button->adjustsImageWhenHighlighted());
}

TEST(ButtonImageTest, PerStateImagesAndBackgroundFollowTheState) {
  UiDriver ui;
  auto button = std::make_shared<Button>(Rect::make(0, 0, 100, 40));
  ImagePtr normal = named("n", 10, 10), lit = named("h", 12, 12), off = named("d", 10, 10);
  // A 4 by 4 image with 1-point caps on every side, so its middle stretches to any size.
  ImagePtr back = named("bg", 4, 4)->resizableImageWithCapInsets({1, 1, 1, 1}, ImageResizingMode::Stretch);
  button->setImage(normal, kControlStateNormal);
  button->setImage(lit, kControlStateHighlighted);
  button->setImage(off, kControlStateDisabled);
  button->setBackgroundImage(back, kControlStateNormal);
  ui.window().addSubview(button);
  ui.settle();

  struct Case {
    bool highlighted, enabled, selected;
    ImagePtr image;
  };
  // The selected case has no image of its own and must fall back to the normal one.
  for (const Case& c : {Case{false, true, false, normal}, Case{true, true, false, lit}, Case{false, false, false, off},
                        Case{false, true, true, normal}}) {
    button->setHighlighted(c.highlighted);
    button->setEnabled(c.enabled);
    button->setSelected(c.selected);
    ui.settle();
    EXPECT_EQ(button->currentImage(), c.image) << *c.image->name();
    EXPECT_EQ(button->imageView().image(), c.image);
    // The image view takes each image's own size: 10 for normal and disabled, 12 for highlighted.
    EXPECT_EQ(button->imageView().frame().size, c.image->size());
    EXPECT_EQ(button->currentBackgroundImage(), back) << "the normal background for every state";
  }
  // The background is the first subview, laid out over the button's whole bounds.
  EXPECT_EQ(button->subviews().front()->frame(), button->bounds()) << "the background fills the button";
  EXPECT_EQ(button->imageForState(kControlStateSelected), normal);
  // Once the normal image is removed and the button is enabled and not highlighted, nothing is
  // left to show, so both reads give null.
  button->setImage(nullptr, kControlStateNormal);
  button->setEnabled(true);
  button->setHighlighted(false);
  EXPECT_EQ(button->currentImage(), nullptr);
  EXPECT_EQ(button->imageView().image(), nullptr);
}

TEST(TableViewCellImageTest, TheTextStartsFifteenPointsAfterTheImage) {
  UiDriver ui;
  struct Case {
    TableViewCellStyle style;
    const char* name;
  };
  // In both styles the title starts 15 points in and moves when an image arrives; the subtitle
  // style's detail label must move too.
  for (const Case& c : {Case{TableViewCellStyle::Default, "default"}, Case{TableViewCellStyle::Subtitle, "subtitle"}}) {
    auto cell = std::make_shared<TableViewCell>(c.style);
    cell->setFrame(Rect::make(0, 0, 320, 44));
    cell->textLabel().setText("Title");
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->textLabel().frame().minX(), 15) << c.name << ": no image";

    cell->imageView().setImage(named("active_account_banner", 30, 30));
    cell->layoutIfNeeded();
    // The 30-point image goes 15 points in and is centred in the 44-point row: (44 - 30) / 2 = 7.
    EXPECT_EQ(cell->imageView().frame(), Rect::make(15, 7, 30, 30)) << c.name;
    // The text starts at 15 + 30 + 15 = 60.
    EXPECT_EQ(cell->textLabel().frame().minX(), 60) << c.name;
    if (cell->detailTextLabel()) {
      EXPECT_EQ(cell->detailTextLabel()->frame().minX(), 60) << c.name;
    }
  }
}

TEST(BarImageTest, AppearanceDefaultsGiveEveryLaterBarItsImages) {
  UiDriver ui;
  // Caps of 10 top and bottom and 2 left and right on a 10 by 30 image leave a 6 by 10 middle to
  // stretch.
  ImagePtr top = named("icon_bar_bg_top", 10, 30)->resizableImageWithCapInsets({10, 2, 10, 2}, ImageResizingMode::Stretch);
  ImagePtr bottom = named("icon_bar_bg_bottom", 10, 30)->resizableImageWithCapInsets({10, 2, 10, 2}, ImageResizingMode::Stretch);
  // A 1 by 1 clear image used as the shadow, which the dump shows as shadow=1x1.
  ImagePtr empty = Image::withColor(Color::clearColor(), Size{1, 1});
  // Made before the appearance defaults are set, so it must keep no background (checked below).
  auto before = std::make_shared<NavigationBar>();
  NavigationBar::appearance().setBackgroundImage(top, BarMetrics::Default);
  NavigationBar::appearance().setShadowImage(empty);
  NavigationBar::appearance().setBackgroundColor(Color::whiteColor());
  TabBar::appearance().setBackgroundImage(bottom);
  TabBar::appearance().setShadowImage(empty);
  Toolbar::appearance().setBackgroundImage(bottom, BarMetrics::Default);

  auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
  ui.window().setRootViewController(nav);
  auto tabBar = std::make_shared<TabBar>();
  tabBar->setFrame(Rect::make(0, 431, 320, 49));
  auto toolbar = std::make_shared<Toolbar>(Rect::make(0, 300, 320, 44));
  ui.window().addSubview(tabBar);
  ui.window().addSubview(toolbar);
  ui.settle();

  EXPECT_EQ(before->backgroundImageForBarMetrics(BarMetrics::Default), nullptr) << "made before the defaults";
  NavigationBar& bar = nav->navigationBar();
  EXPECT_EQ(bar.backgroundImageForBarMetrics(BarMetrics::Default), top);
  // Only the Default metrics were given an image.
  EXPECT_EQ(bar.backgroundImageForBarMetrics(BarMetrics::LandscapePhone), nullptr);
  EXPECT_EQ(bar.backgroundColor(), Color::whiteColor());
  EXPECT_EQ(bar.layer().contents(), top);
  const std::string dump = ui.dump();
  EXPECT_THAT(dump, HasSubstr("background=\"icon_bar_bg_top\" shadow=1x1"));
  EXPECT_THAT(dump, HasSubstr("TabBar {{0, 431}, {320, 49}} background=\"icon_bar_bg_bottom\" shadow=1x1"));
  EXPECT_THAT(dump, HasSubstr("Toolbar {{0, 300}, {320, 44}} background=\"icon_bar_bg_bottom\""));

  // The stretchable background fills the bar in a snapshot, caps kept.
  ImagePtr shot = snapshotView(*toolbar, 1);
  ASSERT_TRUE(shot);
  // At scale 1, the pixel (160, 22) is the centre of the 320 by 44 toolbar, inside the stretched
  // middle, so it carries the image's red, fully opaque.
  EXPECT_EQ(shot->bitmap().rgba(160, 22), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}
