// The images and properties of library assets, against independent readers
// of the same files: Pillow for the pixels, exiftool for the properties.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/image/bitmap_ops.h"
#include "platform/image/image_properties.h"
#include "platform/image/test_support.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"

using namespace platform;
using namespace platform::image_test;

namespace {

// A library of one 4000 x 3000 JPEG of 4 x 3 colour blocks (Pillow's), its
// EXIF written by exiftool (orientation 6, camera, exposure, GPS), after a
// small upright photo; and the same file outside the library for the
// oracles.
class AssetImagesTest : public ::testing::Test {
 protected:
  // Built once for the whole suite: the oracle draws the 4000 x 3000 block JPEG, then exiftool
  // writes orientation 6 and the camera, exposure and GPS tags that the metadata tests compare.
  static void SetUpTestSuite() {
    folder_ = new TemporaryFolder;
    ASSERT_TRUE(oracle("blocks 4000 3000 90 '" + source() + "'"));
    // -n makes exiftool read and write numeric values, so Orientation=6 is stored as that number.
    exiftool("-overwrite_original -n -Orientation=6 -Make=Maker -Model='Phone 6' "
             "'-DateTimeOriginal=2014:03:12 08:05:09' -ExposureTime=0.0166667 -FNumber=2.2 -ISO=100 "
             "-ExposureProgram=3 -WhiteBalance=1 -FocalLengthIn35mmFormat=29 -XResolution=72 "
             "-GPSLatitude=31.2304 -GPSLatitudeRef=N -GPSLongitude=121.4737 -GPSLongitudeRef=E '" +
             source() + "'");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    // The small upright photo comes first and the big turned one second; the tests rely on that
    // order through assets[0] and assets[1].
    photostest::AssetFile small{"S1", "IMG_0001.JPG", photostest::jpegImage(64, 48), 1000};
    photostest::AssetFile big{"B1", "IMG_0002.JPG", readFile(source()).value_or(Bytes{}), 2000};
    // The big photo gets no recorded dimensions, so its sizes come only from its bytes.
    big.dimensions.reset();
    // Rewritten before each test, since some tests replace the library's files.
    photostest::writeLibrary(libraryFolder(), {small, big});
  }

  static std::string source() { return folder_->path() + "/turned.jpg"; }
  static std::string path(const std::string& name) { return folder_->path() + "/" + name; }
  std::string libraryFolder() const { return library_.path() + "/library"; }
  // A new library object on each call, so every enumeration reads the folder afresh.
  std::shared_ptr<ALAssetsLibrary> library() const { return ALAssetsLibrary::create(libraryFolder()); }

  // The camera roll's assets, in order.
  std::vector<std::shared_ptr<FolderAsset>> cameraRoll() const {
    // The asset block's null call marks the end of the group and sets the answer; an enumeration
    // error answers an empty list.
    photostest::Answer<std::vector<std::shared_ptr<FolderAsset>>> answer;
    auto lib = library();
    lib->enumerateGroupsWithTypes(
        ALAssetsGroupSavedPhotos,
        [&answer](std::shared_ptr<ALAssetsGroup> group, bool*) {
          if (!group) return;
          // Held by a shared pointer because the asset block keeps using the list after this group
          // call returns.
          auto found = std::make_shared<std::vector<std::shared_ptr<FolderAsset>>>();
          group->enumerateAssetsUsingBlock([&answer, found](std::shared_ptr<FolderAsset> a, std::int64_t, bool*) {
            if (a) {
              found->push_back(std::move(a));
            } else {
              answer.set(*found);
            }
          });
        },
        [&answer](const Error&) { answer.set({}); });
    return answer.wait().value_or(std::vector<std::shared_ptr<FolderAsset>>{});
  }
  std::shared_ptr<ALAssetsGroup> cameraRollGroup() const {
    photostest::Answer<std::shared_ptr<ALAssetsGroup>> answer;
    library()->enumerateGroupsWithTypes(
        ALAssetsGroupSavedPhotos,
        [&answer](std::shared_ptr<ALAssetsGroup> group, bool* stop) {
          // The first non-null group is the answer; setting stop ends the enumeration there.
          if (group) {
            answer.set(group);
            *stop = true;
          }
        },
        [&answer](const Error&) { answer.set(nullptr); });
    return answer.wait().value_or(nullptr);
  }
  // Pillow's thumbnail of the source (orientation applied), `max` on the longer side.
  static Bitmap pillowThumbnail(int max) {
    // Each size writes its own raw RGBA file, so one test can compare several sizes.
    const std::string out = path("pil-" + std::to_string(max) + ".rgba");
    EXPECT_TRUE(oracle("thumbnail '" + source() + "' " + std::to_string(max) + " 1 '" + out + "'"));
    return readRaw(out).value_or(Bitmap{});
  }

  static TemporaryFolder* folder_;
  TemporaryFolder library_;
};

TemporaryFolder* AssetImagesTest::folder_ = nullptr;

// Nine points inside each of the blocks (3 columns, 4 rows once turned) of
// `ours` agree with `pillow`, `dy` rows lower there.
void expectSameBlocks(const Bitmap& ours, const Bitmap& pillow, int dy = 0) {
  ASSERT_FALSE(ours.isEmpty());
  // Block sizes come from Pillow's bitmap: 3 columns across and 4 rows down the upright picture.
  const double bw = pillow.width / 3.0, bh = pillow.height / 4.0;
  int checked = 0;
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 3; ++bx) {
      for (double fy : {0.3, 0.5, 0.7}) {
        for (double fx : {0.3, 0.5, 0.7}) {
          // Sampling at 30, 50 and 70 percent of each block keeps points away from block edges,
          // where the two decoders blend differently.
          const int px = static_cast<int>((bx + fx) * bw), py = static_cast<int>((by + fy) * bh);
          // dy maps Pillow's row to ours: the square is Pillow's 150 x 200 thumbnail with 25 rows
          // cut from the top, so Pillow's row 100 is our row 75.
          const int ox = px, oy = py - dy;
          // Points outside ours are skipped, such as the 25 rows cut from each end of the square.
          if (oy < 0 || oy >= ours.height || ox >= ours.width) continue;
          // The distance bound allows for JPEG and scaling differences between the two decoders.
          EXPECT_LE(pixelDistance(ours.pixel(ox, oy), pillow.pixel(px, py)), 12) << px << "," << py;
          ++checked;
        }
      }
    }
  }
  // Of the 4 x 3 x 9 = 108 points, at least 54 must land inside ours.
  EXPECT_GE(checked, 54);
}

TEST_F(AssetImagesTest, TheFourImagesHaveTheirWrittenSizesAndAreTurnedAsTheOrientationSays) {
  auto assets = cameraRoll();
  ASSERT_EQ(assets.size(), 2u);
  // assets[1] is the turned 4000 x 3000 photo.
  const auto& photo = assets[1];
  auto representation = photo->defaultRepresentation();

  // Shown upright, the picture is 3000 wide and 4000 high.
  auto square = photo->thumbnail();
  ASSERT_TRUE(square);
  EXPECT_EQ(square->pixelWidth(), kAssetThumbnailPixelSize);
  EXPECT_EQ(square->pixelHeight(), kAssetThumbnailPixelSize);
  EXPECT_EQ(square->imageOrientation(), ImageOrientation::Up);
  // The centre of Pillow's 150 x 200 thumbnail.
  expectSameBlocks(square->bitmap(), pillowThumbnail(200), 25);

  auto aspect = photo->aspectRatioThumbnail();
  ASSERT_TRUE(aspect);
  // The longer shown side is capped at 300: 3000 x 4000 shown becomes 225 x 300.
  EXPECT_EQ(aspect->pixelWidth(), 225);
  EXPECT_EQ(aspect->pixelHeight(), kAssetAspectRatioThumbnailPixelSize);
  expectSameBlocks(aspect->bitmap(), pillowThumbnail(300));

  auto screen = representation->fullScreenImage();
  ASSERT_TRUE(screen);
  // 4000 x 3000 turned Right fits 750 x 1334 at 0.25, giving 750 x 1000.
  EXPECT_EQ(screen->pixelWidth(), kAssetFullScreenShortSide);
  EXPECT_EQ(screen->pixelHeight(), 1000);
  EXPECT_EQ(screen->imageOrientation(), ImageOrientation::Up);
  expectSameBlocks(screen->bitmap(), pillowThumbnail(1000));

  // Every stored pixel, the orientation on the image: shown as Pillow shows it.
  auto full = representation->fullResolutionImage();
  ASSERT_TRUE(full);
  // The stored size, with the orientation kept on the image, so the point size reads turned as
  // 3000 x 4000.
  EXPECT_EQ(full->pixelWidth(), 4000);
  EXPECT_EQ(full->pixelHeight(), 3000);
  EXPECT_EQ(full->imageOrientation(), ImageOrientation::Right);
  EXPECT_EQ(full->size(), (Size{3000, 4000}));
  const Bitmap shown = orientedBitmap(full->bitmap(), full->imageOrientation());
  // Our full image, turned and shrunk to 300 x 400, is compared with Pillow's thumbnail of the
  // same shape.
  expectSameBlocks(resizeBitmap(shown, 300, 400), pillowThumbnail(400));

  // An upright landscape picture fits the screen lying down.
  auto small = assets[0]->defaultRepresentation()->fullScreenImage();
  ASSERT_TRUE(small);
  // Laid landscape, 64 x 48 fits within 1334 x 750, so the fit stays 1.
  EXPECT_EQ(small->pixelWidth(), 64);  // never enlarged
  EXPECT_EQ(small->pixelHeight(), 48);
  auto smallSquare = assets[0]->thumbnail();
  ASSERT_TRUE(smallSquare);
  EXPECT_EQ(smallSquare->pixelWidth(), kAssetThumbnailPixelSize);  // a small picture's square is scaled up
}

TEST_F(AssetImagesTest, MetadataEqualsExiftoolsReadingOfTheSameFile) {
  auto assets = cameraRoll();
  ASSERT_EQ(assets.size(), 2u);
  const Value ours = assets[1]->defaultRepresentation()->metadata();
  // -j gives a JSON list with one object per file, and -n numeric values comparable with ours.
  auto parsed = JSONSerialization::JSONObjectWithString(exiftool("-j -n '" + source() + "'"));
  ASSERT_TRUE(parsed && parsed->isList() && !parsed->list().empty());
  const Value& tool = parsed->list()[0];

  EXPECT_EQ(ours[kCGImagePropertyPixelWidth].intValue(), tool["ImageWidth"].intValue());
  EXPECT_EQ(ours[kCGImagePropertyPixelHeight].intValue(), tool["ImageHeight"].intValue());
  EXPECT_EQ(ours[kCGImagePropertyOrientation].intValue(), tool["Orientation"].intValue());
  const Value& tiff = ours[kCGImagePropertyTIFFDictionary];
  EXPECT_EQ(tiff[kCGImagePropertyTIFFMake].text(), tool["Make"].text());
  EXPECT_EQ(tiff[kCGImagePropertyTIFFModel].text(), tool["Model"].text());
  EXPECT_DOUBLE_EQ(tiff[kCGImagePropertyTIFFXResolution].doubleValue(), tool["XResolution"].doubleValue());
  const Value& exif = ours[kCGImagePropertyExifDictionary];
  EXPECT_EQ(exif[kCGImagePropertyExifDateTimeOriginal].text(), tool["DateTimeOriginal"].text());
  EXPECT_NEAR(exif[kCGImagePropertyExifExposureTime].doubleValue(), tool["ExposureTime"].doubleValue(), 1e-6);
  EXPECT_NEAR(exif[kCGImagePropertyExifFNumber].doubleValue(), tool["FNumber"].doubleValue(), 1e-6);
  ASSERT_TRUE(exif[kCGImagePropertyExifISOSpeedRatings].isList());
  // ISO speed is held as a list; its first entry carries the value.
  EXPECT_EQ(exif[kCGImagePropertyExifISOSpeedRatings].list().at(0).intValue(), tool["ISO"].intValue());
  EXPECT_EQ(exif[kCGImagePropertyExifExposureProgram].intValue(), tool["ExposureProgram"].intValue());
  EXPECT_EQ(exif[kCGImagePropertyExifWhiteBalance].intValue(), tool["WhiteBalance"].intValue());
  EXPECT_EQ(exif[kCGImagePropertyExifFocalLenIn35mmFilm].intValue(), tool["FocalLengthIn35mmFormat"].intValue());
  const Value& gps = ours[kCGImagePropertyGPSDictionary];
  EXPECT_NEAR(gps[kCGImagePropertyGPSLatitude].doubleValue(), tool["GPSLatitude"].doubleValue(), 1e-6);
  EXPECT_NEAR(gps[kCGImagePropertyGPSLongitude].doubleValue(), tool["GPSLongitude"].doubleValue(), 1e-6);
  EXPECT_EQ(gps[kCGImagePropertyGPSLatitudeRef].text(), "N");
  EXPECT_EQ(gps[kCGImagePropertyGPSLongitudeRef].text(), "E");
}

TEST_F(AssetImagesTest, ThePosterIsTheThumbnailOfTheNewestAssetUnderTheFilter) {
  auto group = cameraRollGroup();
  ASSERT_TRUE(group);
  auto poster = group->posterImage();
  auto assets = cameraRoll();
  ASSERT_TRUE(poster);
  ASSERT_EQ(assets.size(), 2u);
  // Both decode the same bytes the same way, so the bitmaps match pixel for pixel.
  EXPECT_EQ(poster->bitmap(), assets[1]->thumbnail()->bitmap());

  // A video added last: its placeholder is the poster of every asset, the
  // newest photo's thumbnail that of the photos.
  photostest::AssetFile small{"S1", "IMG_0001.JPG", photostest::jpegImage(64, 48), 1000};
  // The video's bytes are never decoded; only its recorded 1920 x 1080 size shapes its aspect
  // placeholder.
  photostest::AssetFile video{"V1", "IMG_0003.MOV", Bytes(5000, 7), 3000, ALAssetTypeVideo};
  video.dimensions = PixelSize{1920, 1080};
  // The library now holds only the small photo and the video, the video being the newest.
  photostest::writeLibrary(libraryFolder(), {small, video});
  group = cameraRollGroup();
  ASSERT_TRUE(group);
  poster = group->posterImage();
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->name().value_or(""), kAssetVideoPlaceholderName);
  EXPECT_EQ(poster->pixelWidth(), kAssetThumbnailPixelSize);
  // Under the photos filter the newest photo is the small one, whose thumbnail has no name.
  group->setAssetsFilter(ALAssetsFilter::AllPhotos);
  poster = group->posterImage();
  ASSERT_TRUE(poster);
  EXPECT_FALSE(poster->name());
  group->setAssetsFilter(ALAssetsFilter::AllVideos);
  // cameraRoll opens a new library, so the filter set on group above does not narrow this list;
  // the video is its second asset.
  auto videoAsset = cameraRoll().at(1);
  auto aspect = videoAsset->aspectRatioThumbnail();
  ASSERT_TRUE(aspect);
  EXPECT_EQ(aspect->name().value_or(""), kAssetVideoPlaceholderName);
  EXPECT_EQ(aspect->pixelWidth(), kAssetAspectRatioThumbnailPixelSize);
  // 1080 * 300 / 1920 = 168.75, rounded to 169.
  EXPECT_EQ(aspect->pixelHeight(), 169);
  EXPECT_FALSE(videoAsset->defaultRepresentation()->fullScreenImage());
}

TEST_F(AssetImagesTest, AWrittenImageIsFoundByTheNextEnumerationWithItsMetadata) {
  auto assets = cameraRoll();
  ASSERT_EQ(assets.size(), 2u);
  const Value metadata = assets[1]->defaultRepresentation()->metadata();
  // A 400 x 300 picture shown turned a quarter clockwise.
  auto image = Image::withBitmap(gradientBitmap(400, 300), 1, ImageOrientation::Right);
  photostest::Answer<std::pair<std::string, OptionalError>> written;
  // Passing the big photo's metadata carries its TIFF, Exif and GPS tags into the new file.
  library()->writeImageToSavedPhotosAlbum(image, metadata,
                                          [&written](std::string url, OptionalError e) { written.set({url, e}); });
  auto answer = written.wait();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->second) << answer->second->localizedDescription();

  assets = cameraRoll();
  ASSERT_EQ(assets.size(), 3u);
  // The new asset is last in the camera roll, under the URL that the write answered.
  EXPECT_EQ(assets[2]->assetURL(), answer->first);
  const Value back = assets[2]->defaultRepresentation()->metadata();
  EXPECT_EQ(back[kCGImagePropertyPixelWidth].intValue(), 400);
  EXPECT_EQ(back[kCGImagePropertyOrientation].intValue(), 6);
  for (const char* dictionary : {kCGImagePropertyTIFFDictionary, kCGImagePropertyExifDictionary}) {
    for (const auto& [key, value] : metadata[dictionary].dict()) {
      // The TIFF orientation is left out of this loop; the top-level orientation is checked above.
      if (key == kCGImagePropertyTIFFOrientation) continue;
      // Reals are rounded to six decimals on both sides, so tiny differences after writing and
      // reading back do not fail the comparison.
      EXPECT_EQ(back[dictionary][key].isReal() ? Value(std::round(back[dictionary][key].doubleValue() * 1e6) / 1e6)
                                               : back[dictionary][key],
                value.isReal() ? Value(std::round(value.doubleValue() * 1e6) / 1e6) : value)
          << dictionary << " " << key;
    }
  }
  EXPECT_NEAR(back[kCGImagePropertyGPSDictionary][kCGImagePropertyGPSLatitude].doubleValue(), 31.2304, 1e-6);
  auto screen = assets[2]->defaultRepresentation()->fullScreenImage();
  ASSERT_TRUE(screen);
  // Shown 300 x 400 fits the portrait screen with fit 1, so the turned image keeps its size.
  EXPECT_EQ(screen->pixelWidth(), 300);
  EXPECT_EQ(screen->pixelHeight(), 400);
  EXPECT_EQ(assets[2]->orientation(), ALAssetOrientationRight);
}

TEST_F(AssetImagesTest, BytesThatDoNotDecodeGiveNoImageAndALoggedErrorAndStayListed) {
  Bytes cut = readFile(source()).value_or(Bytes{});
  // A third of the file keeps the header whole but cuts the pixel data.
  cut.resize(cut.size() / 3);
  Bytes random(20000);
  // A fixed seed makes the noise the same on every run.
  std::uint32_t state = 12345;
  for (auto& b : random) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 16);
  }
  // A PNG whose header declares 100,000 x 100,000 pixels.
  Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (int side = 0; side < 2; ++side) {
    // Width, then height, each as four big-endian bytes.
    for (int shift : {24, 16, 8, 0}) huge.push_back(static_cast<std::uint8_t>((100000u >> shift) & 0xFF));
  }
  // The remaining five IHDR bytes complete its 13 data bytes.
  for (std::uint8_t b : {8, 6, 0, 0, 0}) huge.push_back(b);
  // The chunk CRC covers the 4 type bytes and 13 data bytes from offset 12, so the header is valid
  // and the decoder must refuse the size itself.
  const std::uint32_t crc = crc32(huge.data() + 12, 17);
  for (int shift : {24, 16, 8, 0}) huge.push_back(static_cast<std::uint8_t>((crc >> shift) & 0xFF));
  // Zero padding after the header.
  huge.resize(huge.size() + 64, 0);
  photostest::writeLibrary(libraryFolder(), {{"R1", "IMG_0001.JPG", random, 1000},
                                             {"C1", "IMG_0002.JPG", cut, 2000},
                                             {"H1", "IMG_0003.PNG", huge, 3000}});
  auto assets = cameraRoll();
  ASSERT_EQ(assets.size(), 3u);
  // Every kind of bad data fails all four images, each logging the file name.
  for (const auto& asset : assets) {
    SCOPED_TRACE(asset->info().file);
    // A fresh capture for each asset, so each log check sees only that asset's messages.
    LogCapture log;
    auto representation = asset->defaultRepresentation();
    EXPECT_FALSE(asset->thumbnail());
    EXPECT_FALSE(asset->aspectRatioThumbnail());
    EXPECT_FALSE(representation->fullScreenImage());
    EXPECT_FALSE(representation->fullResolutionImage());
    EXPECT_TRUE(log.contains("no thumbnail of \"" + asset->info().file + "\""));
    EXPECT_TRUE(log.contains("no full-resolution image of \"" + asset->info().file + "\""));
  }
  // The cut JPEG's header is whole: its metadata still reads.
  EXPECT_EQ(assets[1]->defaultRepresentation()->metadata()[kCGImagePropertyOrientation].intValue(), 6);
  LogCapture log;
  // Random bytes give no properties at all, and the failure is logged under the file name.
  EXPECT_TRUE(assets[0]->defaultRepresentation()->metadata().dict().empty());
  EXPECT_TRUE(log.contains("no metadata of \"IMG_0001.JPG\""));
}

}  // namespace
