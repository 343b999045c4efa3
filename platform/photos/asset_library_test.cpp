// The folder-backed photo library: lookups by URL, groups, byte reads, and
// answers on the library's own queue.
#include "platform/photos/asset_library.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/foundation/test_support.h"
#include "platform/photos/test_support.h"

namespace {

using platform::Bytes;

// Waits (real time, bounded) for an answer given on another thread.
template <typename T>
struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  void set(T v) {
    std::lock_guard lock(mu);
    value = std::move(v);
    cv.notify_all();
  }
  T get() {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return value.has_value(); }));
    return value.value_or(T{});
  }
};

class AssetLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    photostest::writeLibrary(folder_.path(), {{"A1", "IMG_0001.JPG", Bytes{1, 2, 3, 4, 5}},
                                              {"A2", "MOV_0002.mov", Bytes(10000, 7), 1700000100}});
  }
  // The asset of `url`, or the error, from the library's answer.
  std::pair<std::shared_ptr<platform::FolderAsset>, platform::OptionalError> lookup(const std::string& url) {
    Answer<std::pair<std::shared_ptr<platform::FolderAsset>, platform::OptionalError>> a;
    library_->assetForURL(
        url,
        [&](std::shared_ptr<platform::FolderAsset> asset) {
          EXPECT_TRUE(library_->queue()->isCurrent());
          a.set({std::move(asset), std::nullopt});
        },
        [&](const platform::Error& e) {
          a.set({nullptr, e});
        });
    return a.get();
  }

  platform::TemporaryFolder folder_;
  std::shared_ptr<platform::ALAssetsLibrary> library_ = platform::ALAssetsLibrary::create(folder_.path());
};

TEST_F(AssetLibraryTest, AssetsAreFoundByTheirURLsAndReadAtOffsets) {
  auto [asset, error] = lookup("assets-library://asset/asset.JPG?id=A1&ext=JPG");
  ASSERT_TRUE(asset) << (error ? error->localizedDescription() : "");
  EXPECT_EQ(asset->type(), platform::ALAssetTypePhoto);
  EXPECT_EQ(asset->date()->seconds, 1700000000);
  EXPECT_EQ(asset->info().orientation, 1);
  EXPECT_EQ(asset->info().latitude, 31.25);
  auto representation = asset->defaultRepresentation();
  EXPECT_EQ(representation->filename(), "IMG_0001.JPG");
  EXPECT_EQ(representation->size(), 5);
  EXPECT_EQ(representation->url(), "assets-library://asset/asset.JPG?id=A1&ext=JPG");
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(representation->getBytes(buffer, 1, 3, nullptr), 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{2, 3, 4}));
  EXPECT_EQ(representation->getBytes(buffer, 3, 8, nullptr), 2u);  // up to the end
  EXPECT_EQ(representation->getBytes(buffer, 5, 8, nullptr), 0u);

  auto [none, noError] = lookup("assets-library://asset/asset.JPG?id=A9&ext=JPG");
  EXPECT_FALSE(none);
  EXPECT_FALSE(noError);
}

TEST_F(AssetLibraryTest, ADeniedOrBrokenLibraryAnswersItsError) {
  library_->setAuthorized(false);
  EXPECT_EQ(lookup("assets-library://asset/asset.JPG?id=A1&ext=JPG").second->code,
            platform::ALAssetsLibraryAccessUserDeniedError);
  library_->setAuthorized(true);
  // A manifest naming a file outside the folder is refused as a whole.
  platform::writeFileAtomically(folder_.path() + "/manifest.json", R"({"assets": [{"id": "X", "file": "../secret"}]})");
  EXPECT_EQ(lookup("assets-library://asset/asset.?id=X&ext=").second->code, platform::ALAssetsLibraryUnknownError);
}

TEST_F(AssetLibraryTest, GroupsAndTheirAssetsAreEnumeratedThenFinished) {
  Answer<std::vector<std::string>> groups;
  std::vector<std::string> seen;
  std::shared_ptr<platform::ALAssetsGroup> roll;
  library_->enumerateGroupsWithTypes(
      platform::ALAssetsGroupAll,
      [&](std::shared_ptr<platform::ALAssetsGroup> g, bool finished) {
        if (finished) return groups.set(seen);
        seen.push_back(g->name());
        roll = g;
      },
      nullptr);
  EXPECT_EQ(groups.get(), std::vector<std::string>{"Camera Roll"});
  ASSERT_TRUE(roll);
  Answer<std::vector<std::int64_t>> assets;
  std::vector<std::int64_t> indexes;
  roll->enumerateAssetsUsingBlock([&](std::shared_ptr<platform::FolderAsset> a, std::int64_t index) {
    indexes.push_back(index);
    if (!a) assets.set(indexes);
  });
  EXPECT_EQ(assets.get(), (std::vector<std::int64_t>{0, 1, -1}));

  // A library without groups finishes at once.
  photostest::writeLibrary(folder_.path(), {});
  platform::writeFileAtomically(folder_.path() + "/manifest.json", R"({"assets": []})");
  Answer<int> empty;
  int calls = 0;
  library_->enumerateGroupsWithTypes(
      platform::ALAssetsGroupAll,
      [&](std::shared_ptr<platform::ALAssetsGroup> g, bool finished) {
        ++calls;
        if (finished) empty.set(calls);
        EXPECT_EQ(!g, finished);
      },
      nullptr);
  EXPECT_EQ(empty.get(), 1);
}

}  // namespace
