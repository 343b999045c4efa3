// The saved-from-cloud set: read from the user's data folder, extended by a
// save into the photo library, left alone by a failed save.
#include "album/model/Assets/ALAssetsLibrarySavedPhotos.h"

#include <atomic>

#include "album/model/test_support.h"
#include "platform/foundation/file_util.h"
#include "platform/photos/test_support.h"

namespace {

class SavedPhotosTest : public albumtest::AlbumModelTest {
 protected:
  static std::string setPath() {
    return *QMDBManager::sharedInstance()->ensuredUserDataFolder() + "/" + kSavedPhotosHashFileName;
  }
  // Saves a small JPEG through the completion; waits for its answer.
  void save(const std::shared_ptr<platform::ALAssetsLibrary>& library) {
    done_ = failed_ = false;
    library->writeImageDataToSavedPhotosAlbum(
        photostest::jpegImage(8, 6), {},
        _resultBlockOfAddingToAlbum(
            library, "微盘", [this] { done_ = true; },
            [this](const platform::Error& e) {
              error_ = e;
              failed_ = true;
            }));
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([this] { return done_.load() || failed_.load(); }, 10));
  }
  std::atomic<bool> done_{false}, failed_{false};
  platform::Error error_;
};

TEST_F(SavedPhotosTest, ASaveIntoTheLibraryIsRememberedAndAFailedOneIsNot) {
  EXPECT_TRUE(savedPhotosHashSet().empty()) << "no file yet";
  platform::writeFileAtomically(setPath(), std::string_view("not an archive"));
  EXPECT_TRUE(savedPhotosHashSet().empty()) << "an unreadable file reads as empty";

  auto library = platform::ALAssetsLibrary::create();
  save(library);
  ASSERT_TRUE(done_.load());
  save(library);
  ASSERT_TRUE(done_.load());
  auto set = savedPhotosHashSet();
  ASSERT_EQ(set.size(), 2u);
  for (const auto& url : set) EXPECT_TRUE(url.starts_with("assets-library://")) << url;

  // A refused library: only the failure is told, the set stays.
  library->setAuthorized(false);
  save(library);
  EXPECT_TRUE(failed_.load());
  EXPECT_EQ(savedPhotosHashSet(), set);
  library->setAuthorized(true);
}

}  // namespace
