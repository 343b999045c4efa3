/*
 * Drives PXPhotoSquareCell through a UiDriver on a phone profile of 320×568 with system version
 * "8.1", so the grid unit is floor((320 − 20) / 3) = 100 and the wide threshold is floor((320 −
 * 18) / 2) = 151. The tests cover four things: the cover on a collapsed moment and the expand it
 * triggers, the upload mark following only the cell's current photo, the size code switching at
 * the wide threshold, and selection mode gating the long press.
 */
#include "album/screens/PXPhotoSquareCell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "album/screens/test_support.h"
#include "platform/image/named_images.h"
#include "platform/ui/animation.h"
#include "platform/ui/durations.h"

using namespace platform;
using ::testing::HasSubstr;

namespace {

// The endless spin on the mark's layer, or nullptr.
std::shared_ptr<const BasicAnimation> spinOf(const PXPhotoSquareCell& cell) {
  // Takes the first BasicAnimation attached to the mark's layer; other kinds of animation are
  // skipped.
  for (const auto& attached : cell.uploadingIconView().layer().attachedAnimations()) {
    if (auto basic = std::dynamic_pointer_cast<const BasicAnimation>(attached.animation)) return basic;
  }
  return nullptr;
}

}  // namespace

TEST(PXPhotoSquareCellTest, TheCoverCountsTheHiddenPhotosAndATapExpands) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  // With threshold 9, the moment of 30 gets its cover on item 8 (9 − 1), and the cover shows 30 −
  // 9 = 21 hidden photos.
  Timeline timeline(ui, {30, 9});
  auto* cell = dynamic_cast<PXPhotoSquareCell*>(timeline.view->cellForItemAtIndexPath(IndexPath::forItem(8, 0)));
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->inExpandMode());
  PXCoverButton& cover = *cell->expandActionButton();
  EXPECT_EQ(cover.currentTitle(), "21");
  EXPECT_EQ(cover.frame(), cell->bounds());
  EXPECT_EQ(cover.backgroundColor(), Color::white(0, 0.4));
  EXPECT_EQ(cover.titleLabel().font(), Font::systemFontOfSize(28));
  EXPECT_EQ(cover.currentImage(), imageNamed("icon_expanding_arrow"));
  // The arrow's rect comes from the cover's own layout on a 100-point square: full width, 10 high,
  // top at 65, under the title.
  EXPECT_EQ(cover.imageRectForContentRect(cover.bounds()), Rect::make(0, 65, 100, 10));
  EXPECT_THAT(ui.dump(), HasSubstr("text=\"21\""));
  // The items before the threshold square, the first and the one just before it, carry no cover.
  for (std::int64_t item : {0, 7}) {
    auto* other = dynamic_cast<PXPhotoSquareCell*>(timeline.view->cellForItemAtIndexPath(IndexPath::forItem(item, 0)));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->inExpandMode()) << item;
  }
  // A moment of exactly nine is not more than the threshold 9, so no cover is shown, but the index
  // path is still recorded.
  PXPhotoSquareCell nine(Rect::make(0, 0, 100, 100));
  nine.setMoment(makeMoment(9));
  nine.toggleExpandModeWithIndex(IndexPath::forItem(8, 1), 9);
  EXPECT_FALSE(nine.inExpandMode()) << "a moment of nine has no cover";
  EXPECT_EQ(nine.indexPath(), IndexPath::forItem(8, 1));

  // The tap hides the cover and marks section 0 expanded at once. The item count reaches 30 only
  // after the batch update animation has run and the UI has settled.
  ui.tap(cover);
  EXPECT_FALSE(cell->inExpandMode());
  EXPECT_TRUE(timeline.view->isSectionExpanded(0));
  ui.advance(kBatchUpdateAnimationDuration);
  ui.settle();
  EXPECT_EQ(timeline.view->numberOfItemsInSection(0), 30);
  EXPECT_THAT(ui.dump(), ::testing::Not(HasSubstr("text=\"21\"")));
}

TEST(PXPhotoSquareCellTest, TheUploadMarkFollowsTheCurrentPhotoOnly) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  auto cell = std::make_shared<PXPhotoSquareCell>(Rect::make(0, 0, 100, 100));
  ui.window().addSubview(cell);
  auto local = std::make_shared<PXPhoto>();
  cell->setPhoto(local);
  EXPECT_EQ(cell->imageView().image(), imageNamed("img_default.png")) << "the placeholder at once";
  EXPECT_FALSE(cell->uploadingIconView().isHidden()) << "only on the phone";
  EXPECT_EQ(spinOf(*cell), nullptr) << "still while not uploading";

  // Turning on the observed upload flag starts the spin with no call on the cell.
  local->isUploading.set(true);
  auto spin = spinOf(*cell);
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->keyPath, "transform.rotation.z");
  EXPECT_EQ(spin->duration, 5);
  EXPECT_TRUE(spin->repeatsForever());
  EXPECT_FALSE(spin->cumulative);
  // The spin ends at one full turn, 2π as a float.
  EXPECT_FLOAT_EQ(static_cast<float>(std::get<double>(spin->toValue)), 6.2831855f);
  ui.advance(60);
  EXPECT_NE(spinOf(*cell), nullptr) << "endless";

  // A remote id hides the mark and removes the spin at once.
  local->remoteID.set("R1");
  EXPECT_TRUE(cell->uploadingIconView().isHidden());
  EXPECT_EQ(spinOf(*cell), nullptr);

  // Another photo: the old one is no longer followed.
  auto other = std::make_shared<PXPhoto>();
  other->remoteID.set("R2");
  cell->setPhoto(other);
  // These changes go to the old photo, whose tokens the cell no longer holds, so the hidden mark
  // stays hidden.
  local->remoteID.set(std::nullopt);
  local->isUploading.set(true);
  EXPECT_TRUE(cell->uploadingIconView().isHidden());
  EXPECT_EQ(spinOf(*cell), nullptr);
  // Setting the same photo again does nothing, so no reload is started.
  cell->setPhoto(other);
  EXPECT_EQ(cell->photo(), other);
  ui.settle();
  EXPECT_EQ(cell->imageView().image(), imageNamed("img_default.png")) << "no image to be had keeps the placeholder";
}

TEST(PXPhotoSquareCellTest, TheSizeCodeFollowsTheWidth) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  const struct {
    double width;
    int code;
  } cases[] = {{100, 0}, {150, 0}, {151, 500}, {304, 500}};
  for (const auto& c : cases)
    EXPECT_EQ(PXPhotoSquareCell::sizeFromFrame(Rect::make(8, 8, c.width, c.width)), c.code) << c.width;
}

TEST(PXPhotoSquareCellTest, SelectionModeAndTheLongPress) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  Timeline timeline(ui, {4});
  auto* cell = dynamic_cast<PXPhotoSquareCell*>(timeline.view->cellForItemAtIndexPath(IndexPath::forItem(1, 0)));
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->selectButton().isHidden());
  EXPECT_FALSE(cell->selectButton().isUserInteractionEnabled());

  // Outside selection mode the long press reaches the test's delegate.
  ui.longPress(*cell);
  ASSERT_EQ(timeline.source->longPressed, std::vector<PXPhotoSquareCell*>{cell});

  cell->switchToMultiSelectMode(true);
  EXPECT_FALSE(cell->selectButton().isHidden());
  cell->setSelected(true);
  EXPECT_TRUE(cell->selectButton().isSelected()) << "the box follows the cell";
  cell->setSelected(false);
  EXPECT_FALSE(cell->selectButton().isSelected());
  // The count stays at one because the press in selection mode is dropped.
  ui.longPress(*cell);
  EXPECT_EQ(timeline.source->longPressed.size(), 1u) << "in selection mode a long press tells nobody";

  cell->setSelected(true);
  // Reuse leaves selection mode, unchecks the box even though the cell was selected, and hides any
  // cover.
  cell->prepareForReuse();
  EXPECT_TRUE(cell->selectButton().isHidden());
  EXPECT_FALSE(cell->selectButton().isSelected());
  EXPECT_FALSE(cell->inExpandMode());
}
