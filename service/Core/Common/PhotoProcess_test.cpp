// The services' road to the photo library: the blocking lookup, which always
// ends, and byte ranges of files.
#include "service/Core/Common/PhotoProcess.h"

#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/photos/test_support.h"

namespace {

using platform::Bytes;

class PhotoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    photostest::writeLibrary(folder_.path(), {{"A1", "IMG_0001.JPG", Bytes{9, 8, 7}}});
    PhotoProcess::sharedInstance().setLibrary(library_);
  }
  void TearDown() override { PhotoProcess::sharedInstance().setLibrary(nullptr); }

  platform::TemporaryFolder folder_;
  std::shared_ptr<platform::ALAssetsLibrary> library_ = platform::ALAssetsLibrary::create(folder_.path());
};

TEST_F(PhotoProcessTest, TheBlockingLookupAnswersFromAnyThreadAndAlwaysEnds) {
  auto& photos = PhotoProcess::sharedInstance();
  platform::OptionalError error;
  // On the main thread, which the library never answers on.
  auto asset = photos.getAlAssetFromUrl("assets-library://asset/asset.JPG?id=A1&ext=JPG", &error);
  ASSERT_TRUE(asset);
  EXPECT_FALSE(error);
  EXPECT_EQ(photos.getFileUrl(asset), "assets-library://asset/asset.JPG?id=A1&ext=JPG");
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(photos.getBytes(asset, buffer, 1, 4), 2u);
  EXPECT_EQ(photos.getBytes(nullptr, buffer, 0, 4), 0u);
  EXPECT_EQ(photos.getBytes(asset, nullptr, 0, 4), 0u);

  EXPECT_FALSE(photos.getAlAssetFromUrl("assets-library://asset/asset.JPG?id=none&ext=JPG", &error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(photos.getAlAssetFromUrl("", &error));

  library_->setAuthorized(false);
  EXPECT_FALSE(photos.getAlAssetFromUrl("assets-library://asset/asset.JPG?id=A1&ext=JPG", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, platform::ALAssetsLibraryAccessUserDeniedError);

  // From the library's own queue, which could never answer: an error at once, no deadlock.
  library_->setAuthorized(true);
  platform::OptionalError inner;
  std::shared_ptr<platform::FolderAsset> found;
  library_->queue()->sync(
      [&] { found = photos.getAlAssetFromUrl("assets-library://asset/asset.JPG?id=A1&ext=JPG", &inner); });
  EXPECT_FALSE(found);
  ASSERT_TRUE(inner);
}

TEST_F(PhotoProcessTest, FileRangesStopAtTheEnd) {
  const std::string path = folder_.path() + "/IMG_0001.JPG";
  auto& files = FileProcess::sharedFileProcess();
  struct Case {
    std::uint64_t length, offset;
    std::optional<Bytes> expected;
  };
  const Case cases[] = {{2, 0, Bytes{9, 8}}, {10, 1, Bytes{8, 7}}, {5, 3, Bytes{}}, {1, 4, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(files.dataOfURL("file://" + path, c.length, c.offset), c.expected);
  }
  EXPECT_FALSE(files.dataOfURL(folder_.path() + "/none", 1, 0));
  EXPECT_FALSE(files.dataOfURL("", 1, 0));
}

}  // namespace
