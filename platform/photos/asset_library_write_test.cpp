// Writes into the folder-backed photo library: images and videos into the
// saved photos, albums, writers in several processes, failures that leave
// the library as it was; the default library in the device root, and a
// library made from a plain folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/clock.h"
#include "platform/foundation/reinstall.h"
#include "platform/foundation/test_support.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"

namespace {

using platform::ALAssetsGroup;
using platform::ALAssetsLibrary;
using platform::Bytes;
using platform::FolderAsset;
using platform::OptionalError;

// The start of a JPEG of `width` x `height` pixels: SOI, SOF0, EOI.
Bytes jpegOf(int width, int height) { return photostest::jpegImage(width, height); }
Bytes pngOf(int width, int height) { return photostest::pngImage(width, height); }

using WriteAnswer = std::pair<std::string, OptionalError>;

// Each test gets a fresh temporary root, with the library over its "roll" folder; the helpers turn
// the library's callback calls into blocking waits on a photostest::Answer.
class AssetLibraryWriteTest : public ::testing::Test {
 protected:
  // Fixed virtual time makes each written asset's date predictable: the first test expects
  // photo->date()->seconds to be exactly 1740816000.
  void SetUp() override { platform::Clock::useVirtualTime(1740816000); }
  // Restores the real clock so the virtual time does not carry into later tests in the same
  // process.
  void TearDown() override { platform::Clock::useRealTime(); }

  // Source files such as the video clip sit in root_ beside this folder, never inside it, so the
  // folder listings hold only what the library wrote.
  std::string folder() const { return root_.path() + "/roll"; }

  // If no answer comes, wait() is empty and the helper returns a default WriteAnswer: an empty URL
  // and an empty error.
  WriteAnswer writeImage(const Bytes& data, platform::Value metadata = {}) {
    photostest::Answer<WriteAnswer> a;
    library_->writeImageDataToSavedPhotosAlbum(data, std::move(metadata),
                                               [&](std::string url, OptionalError e) { a.set({url, e}); });
    return a.wait().value_or(WriteAnswer{});
  }
  WriteAnswer writeVideo(const std::string& path) {
    photostest::Answer<WriteAnswer> a;
    library_->writeVideoAtPathToSavedPhotosAlbum(path, [&](std::string url, OptionalError e) { a.set({url, e}); });
    return a.wait().value_or(WriteAnswer{});
  }
  // Looks up through library_ unless another library is passed; the failure block also sets null,
  // so "not found" and "failed" both come back as nullptr.
  std::shared_ptr<FolderAsset> lookup(const std::string& url, std::shared_ptr<ALAssetsLibrary> library = nullptr) {
    photostest::Answer<std::shared_ptr<FolderAsset>> a;
    (library ? library : library_)->assetForURL(url, [&](auto asset) { a.set(asset); }, [&](auto) { a.set(nullptr); });
    return a.wait().value_or(nullptr);
  }
  // Name and asset ids of every group, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> contents(
      std::shared_ptr<ALAssetsLibrary> library = nullptr) {
    auto l = library ? library : library_;
    photostest::Answer<bool> done;
    std::vector<std::shared_ptr<ALAssetsGroup>> groups;
    // The group block is called with a null group to mark the end, which sets done to true; the
    // failure block sets false, so the EXPECT below fails on any enumeration error.
    l->enumerateGroupsWithTypes(
        platform::ALAssetsGroupAll,
        [&](auto g, bool*) {
          // Groups are gathered first and their assets listed afterwards, one group at a time,
          // each ended by a null asset.
          if (g) groups.push_back(g);
          else done.set(true);
        },
        [&](auto) { done.set(false); });
    EXPECT_EQ(done.wait(), true);
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& g : groups) {
      photostest::Answer<bool> end;
      std::vector<std::string> ids;
      g->enumerateAssetsUsingBlock([&](auto a, std::int64_t, bool*) {
        if (a) ids.push_back(a->info().file);
        else end.set(true);
      });
      end.wait();
      out.push_back({g->name(), ids});
    }
    return out;
  }
  // True only when the success block ran; the failure block and a missing answer both give false.
  bool addToAlbum(const std::string& url, const std::string& album) {
    photostest::Answer<bool> a;
    library_->addAssetURL(url, album, [&] { a.set(true); }, [&](auto) { a.set(false); });
    return a.wait().value_or(false);
  }

  platform::TemporaryRoot root_;
  // library_ is initialized after root_ because it is declared after it, which folder() needs,
  // since it reads root_.path().
  std::shared_ptr<ALAssetsLibrary> library_ = ALAssetsLibrary::create(folder());
};

using Contents = std::vector<std::pair<std::string, std::vector<std::string>>>;

TEST_F(AssetLibraryWriteTest, ImagesAndVideosWrittenIntoTheSavedPhotosAreFoundByTheNextRequests) {
  const Bytes jpeg = jpegOf(640, 480);
  // Metadata Orientation 6 is expected back as ALAssetOrientationRight further down.
  auto [jpegURL, jpegError] = writeImage(jpeg, platform::Value{{"Orientation", 6}});
  ASSERT_FALSE(jpegError) << jpegError->localizedDescription();
  EXPECT_TRUE(jpegURL.starts_with("assets-library://asset/asset.JPG?id=")) << jpegURL;
  auto [pngURL, pngError] = writeImage(pngOf(20, 10));
  ASSERT_FALSE(pngError);
  const std::string video = root_.path() + "/clip.mp4";
  // 3 << 20 is 3,145,728 bytes, the size the clip's representation must report afterwards.
  ASSERT_TRUE(photostest::writePlainFile(video, Bytes(3 << 20, 0x42)));  // more than one copy step
  auto [videoURL, videoError] = writeVideo("file://" + video);
  ASSERT_FALSE(videoError);

  // Files are named IMG_0001, IMG_0002, IMG_0003 in write order, with the extension from the kind:
  // JPG, PNG, MP4.
  EXPECT_EQ(contents(), (Contents{{"Camera Roll", {"IMG_0001.JPG", "IMG_0002.PNG", "IMG_0003.MP4"}}}));
  // Found by URL, from another library object of the folder too.
  auto photo = lookup(jpegURL, ALAssetsLibrary::create(folder()));
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->type(), platform::ALAssetTypePhoto);
  EXPECT_EQ(photo->date()->seconds, 1740816000);
  EXPECT_EQ(photo->orientation(), platform::ALAssetOrientationRight);
  EXPECT_EQ(photo->defaultRepresentation()->dimensions(), (platform::PixelSize{640, 480}));
  EXPECT_EQ(platform::readFile(folder() + "/IMG_0001.JPG"), jpeg);
  EXPECT_EQ(lookup(pngURL)->defaultRepresentation()->dimensions(), (platform::PixelSize{20, 10}));
  auto clip = lookup(videoURL);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->type(), platform::ALAssetTypeVideo);
  EXPECT_EQ(clip->defaultRepresentation()->size(), 3 << 20);
  EXPECT_EQ(platform::readFile(folder() + "/IMG_0003.MP4"), platform::readFile(video));
  // Only the three assets, the manifest and its lock file may remain, so no temporary copy is left
  // after the writes.
  EXPECT_EQ(platform::fileSystem().list(folder()),
            (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.PNG", "IMG_0003.MP4", "manifest.json",
                                      "manifest.json.lock"}))
      << "nothing left behind";
}

TEST_F(AssetLibraryWriteTest, AddingToAnAlbumMakesItOnceAndThenReusesIt) {
  const std::string first = writeImage(jpegOf(1, 1)).first, second = writeImage(jpegOf(2, 2)).first;
  ASSERT_TRUE(addToAlbum(first, "云舟"));
  ASSERT_TRUE(addToAlbum(second, "云舟"));
  // Adding an asset already in the album still succeeds and does not list it twice, as the
  // contents below show.
  ASSERT_TRUE(addToAlbum(second, "云舟"));  // already in it
  EXPECT_EQ(contents(), (Contents{{"Camera Roll", {"IMG_0001.JPG", "IMG_0002.JPG"}},
                                  {"云舟", {"IMG_0001.JPG", "IMG_0002.JPG"}}}));
  // A URL whose id names no asset makes the failure block run.
  EXPECT_FALSE(addToAlbum("assets-library://asset/asset.JPG?id=none&ext=JPG", "云舟"));

  // An album by name: none when the name is taken; a new one takes assets.
  photostest::Answer<std::shared_ptr<ALAssetsGroup>> taken, made;
  // A taken name answers a null group through the result block, not through the failure block,
  // which is null here.
  library_->addAssetsGroupAlbumWithName("云舟", [&](auto g) { taken.set(g); }, nullptr);
  library_->addAssetsGroupAlbumWithName("Trip", [&](auto g) { made.set(g); }, nullptr);
  EXPECT_EQ(taken.wait(), nullptr);
  auto trip = made.wait().value_or(nullptr);
  ASSERT_TRUE(trip);
  EXPECT_EQ(trip->type(), platform::ALAssetsGroupAlbum);
  auto asset = lookup(second);
  EXPECT_TRUE(trip->addAsset(asset));
  OptionalError error;
  std::shared_ptr<ALAssetsGroup> roll;
  photostest::Answer<bool> done;
  // Asks for the saved photos group only, to try adding to it directly.
  library_->enumerateGroupsWithTypes(platform::ALAssetsGroupSavedPhotos, [&](auto g, bool*) {
    if (g) roll = g;
    else done.set(true);
  }, nullptr);
  done.wait();
  EXPECT_FALSE(roll->addAsset(asset, &error)) << "the camera roll is no album";
  EXPECT_TRUE(error);
  // A newly made album is listed after the existing groups.
  EXPECT_EQ(contents().back(), (std::pair<std::string, std::vector<std::string>>{"Trip", {"IMG_0002.JPG"}}));
}

TEST_F(AssetLibraryWriteTest, AWriteThatFailsLeavesTheLibraryAsItWas) {
  ASSERT_FALSE(writeImage(jpegOf(1, 1)).second);
  // Snapshot after one good write, compared byte for byte once every failing write has run.
  const auto before = platform::readFile(folder() + "/manifest.json");

  // These six bytes are a GIF signature, neither JPEG nor PNG, so the write is refused as invalid
  // data.
  auto invalid = writeImage(Bytes{'G', 'I', 'F', '8', '9', 'a'});
  EXPECT_TRUE(invalid.first.empty());
  EXPECT_EQ(invalid.second->code, platform::ALAssetsLibraryWriteInvalidDataError);
  // The source file does not exist, which is reported as a failed write rather than as invalid
  // data.
  auto missing = writeVideo(root_.path() + "/none.mov");
  EXPECT_EQ(missing.second->code, platform::ALAssetsLibraryWriteFailedError);

  platform::FaultInjectingFileSystem faults;
  // From here to the end of the test, the library's file operations go through the fault-injecting
  // file system.
  platform::ScopedFileSystem use(faults);
  // A full disk while appending to a file whose name contains ".incoming-" must come back as the
  // disk-space error.
  faults.inject(platform::FileOperation::Append, platform::FileFault::DiskFull, 1, ".incoming-");
  EXPECT_EQ(writeImage(jpegOf(1, 1)).second->code, platform::ALAssetsLibraryWriteDiskSpaceError);
  // Even when the image data was written, a failed rename of the manifest must fail the write and
  // leave no asset behind.
  faults.inject(platform::FileOperation::Rename, platform::FileFault::Failure, 1, "manifest.json");
  EXPECT_EQ(writeImage(jpegOf(1, 1)).second->code, platform::ALAssetsLibraryWriteFailedError);
  faults.inject(platform::FileOperation::Lock, platform::FileFault::Failure);
  EXPECT_EQ(writeImage(jpegOf(1, 1)).second->code, platform::ALAssetsLibraryWriteFailedError);

  // The manifest is unchanged and the folder holds no leftover from any of the failed writes.
  EXPECT_EQ(platform::readFile(folder() + "/manifest.json"), before);
  EXPECT_EQ(platform::fileSystem().list(folder()),
            (std::vector<std::string>{"IMG_0001.JPG", "manifest.json", "manifest.json.lock"}));
  EXPECT_EQ(contents(), (Contents{{"Camera Roll", {"IMG_0001.JPG"}}}));
}

TEST_F(AssetLibraryWriteTest, WritersInTwoProcessesLoseNothing) {
  ASSERT_FALSE(writeImage(jpegOf(1, 1)).second);  // parsed before the other writers came
  // Two child processes each write 50 images, so with the first write the roll must hold 1 + 2 ×
  // 50 = 101 assets.
  const auto statuses = platform::runInChildProcesses(2, [&](int child) {
    auto library = ALAssetsLibrary::create(folder());
    for (int i = 0; i < 50; ++i) {
      photostest::Answer<bool> a;
      library->writeImageDataToSavedPhotosAlbum(jpegOf(child + 1, i + 1), {},
                                                [&](std::string url, OptionalError e) { a.set(!e && !url.empty()); });
      // A failed or unanswered write makes the child return false, which shows up as an
      // unsuccessful exit status below.
      if (a.wait(30) != true) return false;
    }
    return true;
  });
  for (int status : statuses) EXPECT_TRUE(platform::exitedWithSuccess(status));
  auto all = contents();
  ASSERT_EQ(all.size(), 1u);
  auto files = all[0].second;
  EXPECT_EQ(files.size(), 101u);
  std::sort(files.begin(), files.end());
  // After sorting, unique returns end() only if no two neighbours are equal, that is, no file name
  // was handed out twice.
  EXPECT_EQ(std::unique(files.begin(), files.end()), files.end()) << "each asset has a file of its own";
  for (const auto& f : files) EXPECT_TRUE(platform::fileSystem().exists(folder() + "/" + f)) << f;
}

TEST_F(AssetLibraryWriteTest, TheDefaultLibraryLiesInTheDeviceRootAndOutlivesAReinstall) {
  // Without a folder, the library is made in PhotoLibrary under the device root.
  auto phone = ALAssetsLibrary::create();
  EXPECT_EQ(phone->folder(), platform::Paths::deviceRoot() + "/PhotoLibrary");
  // Replacing library_ makes writeImage and contents use the device-root library for the rest of
  // the test.
  library_ = phone;
  const auto [url, error] = writeImage(jpegOf(8, 6));
  ASSERT_FALSE(error);
  ASSERT_TRUE(platform::simulateReinstall());
  // A fresh default library is made after the reinstall, so the asset must be found from the
  // folder on disk.
  auto asset = lookup(url, ALAssetsLibrary::create());
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->defaultRepresentation()->dimensions(), (platform::PixelSize{8, 6}));
  EXPECT_EQ(contents(), (Contents{{"Camera Roll", {"IMG_0001.JPG"}}}));
}

TEST_F(AssetLibraryWriteTest, APlainFolderOfPhotosAndVideosBecomesACameraRollDatedByTheFiles) {
  const std::string source = root_.path() + "/holiday";
  ASSERT_TRUE(platform::fileSystem().makeFolder(source + "/inner"));
  struct File {
    const char* name;
    Bytes bytes;
    double mtime;
  };
  // By modification time the order is notes, waves, DSC_2, beach, map; notes.txt is not a photo or
  // video, so it is left out and four assets remain.
  const File files[] = {{"beach.jpeg", jpegOf(400, 300), 1700000300},
                        {"DSC_2.JPG", jpegOf(30, 40), 1700000200},
                        {"map.png", pngOf(64, 32), 1700000400},
                        {"waves.MOV", Bytes(100, 1), 1700000100},
                        {"notes.txt", Bytes{'x'}, 1700000000}};
  for (const auto& f : files) {
    const std::string path = source + "/" + f.name;
    ASSERT_TRUE(photostest::writePlainFile(path, f.bytes));
    // Converts whole seconds of system time to the file clock so each file gets an exact
    // modification time.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::from_sys(
                  std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<long long>(f.mtime)))));
  }
  OptionalError error;
  // The answer is the number of assets made: four here, with the empty inner folder adding
  // nothing.
  ASSERT_EQ(platform::makeLibraryFromFolder(source, folder(), &error), 4u) << error->localizedDescription();
  // Assets keep their source file names, not IMG_ names, and are listed oldest first.
  EXPECT_EQ(contents(), (Contents{{"Camera Roll", {"waves.MOV", "DSC_2.JPG", "beach.jpeg", "map.png"}}}));

  // Dated by the files, kinds by the extensions, dimensions from the headers.
  std::vector<std::string> urls;
  photostest::Answer<bool> end;
  std::vector<std::shared_ptr<FolderAsset>> assets;
  // Unlike contents(), the assets are enumerated inside the group block, and the null group that
  // ends the listing is skipped.
  library_->enumerateGroupsWithTypes(platform::ALAssetsGroupSavedPhotos, [&](auto g, bool*) {
    if (!g) return;
    g->enumerateAssetsUsingBlock([&](auto a, std::int64_t, bool*) {
      if (a) assets.push_back(a);
      else end.set(true);
    });
  }, nullptr);
  ASSERT_EQ(end.wait(), true);
  ASSERT_EQ(assets.size(), 4u);
  // Listed in the same oldest-first order as assets, so entry i describes assets[i].
  const struct {
    double date;
    const char* type;
    std::optional<platform::PixelSize> size;
  } expected[] = {{1700000100, platform::ALAssetTypeVideo, std::nullopt},
                  {1700000200, platform::ALAssetTypePhoto, platform::PixelSize{30, 40}},
                  {1700000300, platform::ALAssetTypePhoto, platform::PixelSize{400, 300}},
                  {1700000400, platform::ALAssetTypePhoto, platform::PixelSize{64, 32}}};
  for (std::size_t i = 0; i < assets.size(); ++i) {
    SCOPED_TRACE(assets[i]->info().file);
    EXPECT_EQ(assets[i]->date()->seconds, expected[i].date);
    EXPECT_EQ(assets[i]->type(), expected[i].type);
    // The video has no pixel size; it is expected to be nullopt.
    EXPECT_EQ(assets[i]->defaultRepresentation()->dimensions(), expected[i].size);
    urls.push_back(assets[i]->url());
  }
  EXPECT_EQ(platform::readFile(folder() + "/beach.jpeg"), jpegOf(400, 300));

  // Made again from the same folder: the same URLs.
  ASSERT_EQ(platform::makeLibraryFromFolder(source, folder()), 4u);
  for (const auto& url : urls) EXPECT_TRUE(lookup(url)) << url;
  // A missing source folder gives zero assets and the file-read "no such file" error code.
  EXPECT_FALSE(platform::makeLibraryFromFolder(root_.path() + "/none", folder(), &error));
  EXPECT_EQ(error->code, platform::kFileReadNoSuchFileError);
}

}  // namespace
