/*
 * Tests the moment layout on a 320×568 phone screen profile. It covers the grid unit per
 * orientation and system version, the size map for each idiom and photo count, and the frames of a
 * nine-photo moment. It also checks how the card decoration is handed out across manual resets and
 * a rotation. Each test builds its own UiDriver and scoped device, and the tests that rotate
 * restore portrait at the end.
 */
#include "album/screens/PXMomentLayout.h"

#include <gtest/gtest.h>

#include "album/screens/test_support.h"
#include "platform/core/main_loop.h"
#include "platform/ui/device_orientation.h"
#include "platform/ui/screen.h"

using namespace platform;

namespace {

// Keeps only the decoration elements, so a query's card hand-out can be counted.
std::vector<CollectionViewLayoutAttributesPtr> decorations(const std::vector<CollectionViewLayoutAttributesPtr>& all) {
  std::vector<CollectionViewLayoutAttributesPtr> found;
  for (const auto& a : all)
    if (a->representedElementCategory() == CollectionElementCategory::DecorationView) found.push_back(a);
  return found;
}

}  // namespace

// Each case sets an idiom, a system version and an orientation, then reads the three grid units
// straight from the cell class.
TEST(PXMomentLayoutTest, TheGridUnitFollowsTheScreenTheOrientationAndTheSystemVersion) {
  UiDriver ui(ScreenProfile::phone320x568);
  const struct {
    DeviceOrientation orientation;
    const char* version;
    double w0, w1, w2;
  } cases[] = {
      {DeviceOrientation::Portrait, "8.1", 100, 151, 304},
      {DeviceOrientation::Portrait, "7.1", 100, 151, 304},
      {DeviceOrientation::FaceUp, "7.1", 100, 151, 304},
      {DeviceOrientation::LandscapeLeft, "6.1", 100, 151, 304},
      // 7.x in landscape: the bounds' height (568) less 20.
      {DeviceOrientation::LandscapeLeft, "7.0", 176, 265, 532},
      {DeviceOrientation::LandscapeRight, "7.10", 176, 265, 532},
      {DeviceOrientation::LandscapeRight, "8.0", 100, 151, 304},
      {DeviceOrientation::LandscapeLeft, "10.0", 100, 151, 304},
  };
  for (const auto& c : cases) {
    // The ScopedDevice lives for one loop pass, so every case starts from its own version string.
    ScopedDevice device(UserInterfaceIdiom::Phone, c.version);
    setDeviceOrientation(c.orientation);
    EXPECT_EQ(PXPhotoSquareCell::widthForCellSize(0), c.w0) << c.version;
    EXPECT_EQ(PXPhotoSquareCell::widthForCellSize(1), c.w1) << c.version;
    EXPECT_EQ(PXPhotoSquareCell::widthForCellSize(2), c.w2) << c.version;
    // A size kind outside 0–2 falls back to the W0 width.
    EXPECT_EQ(PXPhotoSquareCell::widthForCellSize(7), c.w0) << "any other kind";
  }
  // Restored so that later tests start in portrait.
  setDeviceOrientation(DeviceOrientation::Portrait);
}

TEST(PXMomentLayoutTest, TheSizeMapByPhotoCountAndIdiom) {
  UiDriver ui(ScreenProfile::phone320x568);
  // `big` is the tall slot the map reserves for the first photo of a nine-photo moment, 100 wide
  // and 2×100+2 high.
  const Size s0{100, 100}, s1{151, 151}, s2{304, 304}, big{100, 202};
  auto phone = [&](std::size_t n) -> std::vector<Size> {
    switch (n) {
      case 1: return {s2};
      case 2: return {s1, s1};
      case 3: return {s1, s1, s2};
      case 4: return {s1, s1, s1, s1};
      case 5: return {s0, s0, s0, s1, s1};
      case 6: return std::vector<Size>(6, s0);
      case 7: return {s1, s1, s1, s1, s0, s0, s0};
      case 8: return {s1, s1, s0, s0, s0, s0, s0, s0};
      // Nine or more photos: the tall first slot followed by W0 squares.
      default: {
        std::vector<Size> sizes(n, s0);
        sizes[0] = big;
        return sizes;
      }
    }
  };
  const struct {
    UserInterfaceIdiom idiom;
    const char* name;
  } idioms[] = {{UserInterfaceIdiom::Phone, "phone"},
                {UserInterfaceIdiom::Pad, "pad"},
                {UserInterfaceIdiom::Unspecified, "unanswered"},
                {static_cast<UserInterfaceIdiom>(5), "other"}};
  for (const auto& idiom : idioms) {
    ScopedDevice device(idiom.idiom, "8.1");
    std::vector<std::size_t> counts;
    // Twelve moments holding 1 to 12 photos, one per section, cover every key plus counts above
    // the cap.
    for (std::size_t n = 1; n <= 12; ++n) counts.push_back(n);
    Timeline timeline(ui, counts);
    for (std::size_t n = 1; n <= 12; ++n) {
      std::vector<Size> expected = phone(n);
      // The pad differs from the phone only for a lone photo.
      if (idiom.idiom == UserInterfaceIdiom::Pad && n == 1) expected = {s0};
      if (static_cast<int>(idiom.idiom) == 5) expected.assign(n, s0);
      // Collapsed moments of more than nine report nine.
      expected.resize(std::min<std::size_t>(n, 9));
      const auto section = static_cast<std::int64_t>(n - 1);
      // The view must already report at most nine items, or the size loop below would check items
      // the map cannot hold.
      ASSERT_EQ(timeline.view->numberOfItemsInSection(section), static_cast<std::int64_t>(expected.size()));
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const IndexPath path = IndexPath::forItem(static_cast<std::int64_t>(i), section);
        EXPECT_EQ(timeline.layout->sizeForItemAtIndexPath(path), expected[i]) << idiom.name << " n=" << n << " i=" << i;
      }
    }
    // Only the unnamed idiom leaves the map empty.
    EXPECT_EQ(timeline.layout->itemSizeMap().empty(), static_cast<int>(idiom.idiom) == 5) << idiom.name;
    // Removed so the next idiom's timeline is alone in the window.
    timeline.view->removeFromSuperview();
  }
}

TEST(PXMomentLayoutTest, AMomentOfNineStartsWithTheBigSquareAndTwoSmallOnesBesideIt) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  Timeline timeline(ui, {2, 9});
  auto frameOf = [&](std::int64_t item) {
    auto* cell = timeline.view->cellForItemAtIndexPath(IndexPath::forItem(item, 1));
    EXPECT_NE(cell, nullptr) << item;
    return cell ? cell->frame() : Rect{};
  };
  // Section 0: a row of halves (151), then 10 of inset; section 1 starts at 161.
  const double y = 151 + 10;
  // The big square is 2×100+2 = 202 on each side, starting at the section's first item origin.
  EXPECT_EQ(frameOf(0), Rect::make(8, y, 202, 202));
  // Items 1 and 2 sit 204 to the right (202 plus a 2-point gap), stacked 102 apart.
  EXPECT_EQ(frameOf(1), Rect::make(8 + 204, y, 100, 100));
  EXPECT_EQ(frameOf(2), Rect::make(8 + 204, y + 102, 100, 100));
  // The rows below the square start 204 down and keep the flow's W0 columns: item 5 ends the first
  // of them at x 212, and item 8 ends the next row, 102 lower.
  EXPECT_EQ(frameOf(3), Rect::make(8, y + 204, 100, 100));
  EXPECT_EQ(frameOf(5), Rect::make(212, y + 204, 100, 100));
  EXPECT_EQ(frameOf(8), Rect::make(212, y + 306, 100, 100));
  EXPECT_EQ(timeline.layout->referOrigin(), (Point{8, y}));
  EXPECT_FALSE(timeline.view->indexPathForExpandActionItemWithSection(1)) << "nine never collapse";
}

TEST(PXMomentLayoutTest, TheCardIsHandedOutOncePerRebuildAndAgainAfterARotation) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "7.1");
  Timeline timeline(ui, {1, 30, 4});
  auto& layout = *timeline.layout;
  // Building the timeline ran a layout pass, and that pass already took the card.
  EXPECT_TRUE(layout.isDecorationViewExist()) << "the first layout pass took it";
  const Size content = layout.collectionViewContentSize();
  bool cardShown = false;
  for (auto* view : ui.find<PXMomentCardView>()) {
    cardShown = true;
    EXPECT_EQ(view->frame(), Rect::make(0, 0, content.width, content.height));
    EXPECT_EQ(view->cardView().frame(), Rect::make(5, 5, content.width - 10, content.height));
  }
  EXPECT_TRUE(cardShown);
  // With the flag still set, a second query adds no card.
  EXPECT_TRUE(decorations(layout.layoutAttributesForElementsInRect(ui.window().bounds())).empty()) << "only once";

  // Clearing the flag by hand makes the next query carry the card exactly once more.
  layout.setIsDecorationViewExist(false);
  auto cards = decorations(layout.layoutAttributesForElementsInRect(ui.window().bounds()));
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]->representedElementKind(), "cardView");
  EXPECT_EQ(cards[0]->zIndex(), -1);
  EXPECT_EQ(cards[0]->frame(), Rect::make(0, 0, content.width, content.height));
  EXPECT_TRUE(decorations(layout.layoutAttributesForElementsInRect(ui.window().bounds())).empty());

  // Turned: 7.x in landscape measures the bounds' height less 20.
  setDeviceOrientation(DeviceOrientation::LandscapeLeft);
  // Key 11 is a moment of one photo (1 + 10×1), whose phone size is W2. The observer runs from the
  // main queue, so the map keeps the portrait value until the loop settles.
  EXPECT_EQ(layout.itemSizeMap().at(11).at(0), (Size{304, 304})) << "the change arrives on the main queue";
  ui.settle();
  // 532 is W2 for a 7.x landscape screen.
  EXPECT_EQ(layout.itemSizeMap().at(11).at(0), (Size{532, 532})) << "rebuilt with the new unit";
  EXPECT_TRUE(layout.isDecorationViewExist());
  const Size turned = layout.collectionViewContentSize();
  EXPECT_NE(turned, content);
  auto shown = ui.find<PXMomentCardView>();
  ASSERT_EQ(shown.size(), 1u) << "handed out again, one card";
  EXPECT_EQ(shown[0]->frame(), Rect::make(0, 0, turned.width, turned.height));
  // Settling after turning back lets the portrait rebuild finish before the test ends.
  setDeviceOrientation(DeviceOrientation::Portrait);
  ui.settle();
}
