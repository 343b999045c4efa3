// The services' road to the photo library: the blocking lookup, which always
// ends, and byte ranges of files.
#include "service/Core/Common/PhotoProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/clock.h"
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

// Runs `wait` on a thread of its own and, once the waiter has scheduled its
// limit on the clock, moves the virtual clock on until it returned (at most
// `steps` times by `step` seconds); answers how far the clock went.
double advanceUntilDone(const std::function<void()>& wait, double step, int steps) {
  std::atomic<bool> done{false};
  const double start = platform::Clock::now();
  const std::size_t before = platform::Clock::pendingCount();
  std::thread waiter([&] {
    wait();
    done = true;
  });
  // Each wait on the waiter ends within 10 s of real time.
  const auto waitUntil = [](const std::function<bool()>& ready) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  };
  waitUntil([&] { return done || platform::Clock::pendingCount() > before; });
  for (int i = 0; i < steps && !done; ++i) {
    platform::Clock::advance(step);
    // The limit fired: the waiter returns next.
    if (platform::Clock::pendingCount() <= before) waitUntil([&] { return done.load(); });
  }
  waiter.join();
  return platform::Clock::now() - start;
}

TEST_F(PhotoProcessTest, WaitsForALibraryThatNeverAnswersEndAfterTheirLimit) {
  platform::Clock::useVirtualTime();
  auto& photos = PhotoProcess::sharedInstance();
  library_->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL, platform::ALAssetsLibraryBehaviour::NeverAnswer);
  std::shared_ptr<platform::FolderAsset> asset;
  platform::OptionalError error;
  const double waited = advanceUntilDone(
      [&] { asset = photos.getAlAssetFromUrl("assets-library://asset/asset.JPG?id=A1&ext=JPG", &error); }, 1, 1000);
  EXPECT_FALSE(asset);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "The photo library did not answer in time.");
  EXPECT_GE(waited, PhotoProcess::kLookupTimeLimit);
  EXPECT_LT(waited, PhotoProcess::kLookupTimeLimit + 60) << "ended soon after its limit";

  // An enumeration waited for with a limit of its own.
  library_->setBehaviour(platform::ALAssetsLibraryRequest::EnumerateGroups,
                         platform::ALAssetsLibraryBehaviour::NeverAnswer);
  bool answered = true;
  advanceUntilDone(
      [&] {
        answered = photos.waitForLibrary(5, [&](std::function<void()> done) {
          library_->enumerateGroupsWithTypes(
              platform::ALAssetsGroupSavedPhotos, [done](auto group, bool*) {
                if (!group) done();
              },
              [done](auto) { done(); });
        });
      },
      1, 1000);
  EXPECT_FALSE(answered);

  // Answered: the wait ends at once, without the clock moving.
  library_->setBehaviour(platform::ALAssetsLibraryRequest::EnumerateGroups, platform::ALAssetsLibraryBehaviour::Answer);
  EXPECT_EQ(advanceUntilDone(
                [&] {
                  answered = photos.waitForLibrary(5, [&](std::function<void()> done) {
                    library_->enumerateGroupsWithTypes(
                        platform::ALAssetsGroupSavedPhotos, [done](auto group, bool*) {
                          if (!group) done();
                        },
                        nullptr);
                  });
                },
                0, 1),
            0);
  EXPECT_TRUE(answered);
  library_->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL, platform::ALAssetsLibraryBehaviour::Answer);
  platform::Clock::useRealTime();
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
