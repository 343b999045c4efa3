// The images made of a camera-roll asset: the thumbnail of a bounded pixel
// size (Pillow's picture, the orientation set by exiftool), the two ready-made
// images, a read that fails midway, and a map view's snapshot.
#include <gtest/gtest.h>

#include "album/model/Assets/CAAssetExtensions.h"
#include "album/model/Assets/test_support.h"
#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/image/test_support.h"
#include "platform/ui/map_view.h"
#include "platform/ui/ui_driver.h"

namespace {

using platform::image_test::exiftool;
using platform::image_test::oracle;

class AssetImagesTest : public ::testing::Test {
 protected:
  // A 4000 x 3000 JPEG of colour blocks, plain ("P1") and turned by EXIF
  // orientation 6 ("P6").
  static void SetUpTestSuite() {
    folder_ = new platform::TemporaryFolder;
    ASSERT_TRUE(oracle("blocks 4000 3000 90 '" + folder_->path() + "/plain.jpg'"));
    ASSERT_EQ(std::system(("cp '" + folder_->path() + "/plain.jpg' '" + folder_->path() + "/turned.jpg'").c_str()), 0);
    exiftool("-overwrite_original -n -Orientation=6 '" + folder_->path() + "/turned.jpg'");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    assettest::writeLibrary({photo("P1", "plain.jpg"), photo("P6", "turned.jpg")});
  }
  static assettest::Asset photo(const std::string& id, const std::string& name) {
    assettest::Asset a;
    a.id = id;
    a.file = "IMG_" + id + ".JPG";
    a.bytes = platform::readFile(folder_->path() + "/" + name).value_or(platform::Bytes{});
    return a;
  }
  static std::shared_ptr<platform::FolderAsset> asset(const std::string& id) {
    return assettest::assetWithId(id, "IMG_" + id + ".JPG");
  }

  static platform::TemporaryFolder* folder_;
  platform::TemporaryRoot root_;
};

platform::TemporaryFolder* AssetImagesTest::folder_ = nullptr;

TEST_F(AssetImagesTest, ThumbnailsOfABoundedSizeTurnedAsThePhotoIsShown) {
  struct Case {
    const char* id;
    unsigned max;
    int width;
    int height;
  };
  const Case cases[] = {{"P1", 700, 700, 525}, {"P6", 700, 525, 700}, {"P1", 8000, 4000, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.max));
    auto a = asset(c.id);
    ASSERT_TRUE(a);
    auto image = thumbnailWithMaxPixelSize(*a, c.max);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
    EXPECT_EQ(image->imageOrientation(), platform::ImageOrientation::Up);
  }
  // The ready-made images are the library's own.
  auto turned = asset("P6");
  auto thumb = buildThumbImage(*turned);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->pixelWidth(), turned->aspectRatioThumbnail()->pixelWidth());
  EXPECT_LT(thumb->pixelWidth(), thumb->pixelHeight());
  auto full = buildFullImage(*turned);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pixelWidth(), platform::kAssetFullScreenShortSide);
  EXPECT_EQ(full->pixelHeight(), 1000);  // 750 wide, as the 3000 x 4000 picture is shown
}

TEST_F(AssetImagesTest, AReadThatFailsMidwayIsLoggedAndGivesNoneOrAPartialPicture) {
  // A short read midway is read on: the whole thumbnail.
  for (int nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    auto a = asset("P1");
    platform::FaultInjectingFileSystem faults;
    faults.inject(platform::FileOperation::Read, platform::FileFault::ShortRead, nth, "IMG_P1");
    platform::ScopedFileSystem use(faults);
    auto image = thumbnailWithMaxPixelSize(*a, 700);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 700);
  }
  // A read that fails: the line, and at most what the bytes before it give.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    auto a = asset("P1");
    platform::FaultInjectingFileSystem faults;
    faults.inject(platform::FileOperation::Read, platform::FileFault::Failure, nth, "IMG_P1");
    platform::ScopedFileSystem use(faults);
    platform::LogCapture log;
    auto image = thumbnailWithMaxPixelSize(*a, 700);
    EXPECT_TRUE(log.contains("thumbnailForAsset:maxPixelSize: got an error reading an asset: "));
    if (image) {
      EXPECT_LE(image->pixelWidth(), 700);
    }
  }
}

TEST(MapSnapshotTest, AMapViewRendersToAnImageOfItsSize) {
  platform::UiDriver ui;
  auto map = std::make_shared<platform::MapView>(platform::Rect{{0, 0}, {120, 80}});
  map->setBackgroundColor(platform::Color::rgba(0.1, 0.2, 0.3));
  ui.window().addSubview(map);
  ui.settle();
  auto image = renderToImage(*map);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size().width, 120);
  EXPECT_EQ(image->size().height, 80);
}

}  // namespace
