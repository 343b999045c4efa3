// The image utilities on real pictures that Pillow wrote
// (testdata/make_check_pictures.py): usability for a surface, the book's
// resolution, the quarter turn of upload data checked by pixels, intact
// JPEGs, content types by the first byte, thumbnails, the dummy JPEG, the
// invalid-picture list and the pictures attached to the server project.
#include "print/orders/GLWImageUtilities.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/text/resources.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWServerProject.h"

using platform::Bytes;
using platform::Size;
using platform::Value;

namespace {

class GLWImageUtilitiesTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test reads the same generated pictures. The `&& echo
  // made` prints the marker only when the script exits with success, so a missing marker fails the
  // suite and shows the script's own output.
  static void SetUpTestSuite() {
    pictures_ = new platform::TemporaryFolder();
    const std::string made = platform::commandOutput("/usr/bin/python3 '" + platform::sourceRoot() +
                                                     "/print/orders/testdata/make_check_pictures.py' '" +
                                                     pictures_->path() + "' 2>&1 && echo made");
    ASSERT_NE(made.find("made"), std::string::npos) << made;
  }
  // The folder was created with new in SetUpTestSuite and is deleted here; resetting the pointer
  // keeps `file()` from reaching a freed folder.
  static void TearDownTestSuite() {
    delete pictures_;
    pictures_ = nullptr;
  }
  // The resource root is saved before anything is unregistered so TearDown can put it back.
  // Registering the "print" folder under the source tree's resources is what lets validation
  // errors resolve texts such as "Image data corrupt". The controller is a shared singleton, so it
  // is reset for every test before the website is set.
  void SetUp() override {
    previousRoot_ = platform::Resources::root();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(platform::sourceRoot() + "/resources");
    platform::Resources::registerFolder("print");
    controller().resetForTesting();
    controller().setGlobalWebsite("glimpera_cn");
  }
  // Resets the shared controller and restores the resources in the reverse of SetUp's order, so no
  // detail sheet, server project or flag leaks into the next test.
  void TearDown() override {
    controller().resetForTesting();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousRoot_);
  }
  static GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }
  // A picture that cannot be read records a non-fatal failure naming it and yields empty bytes, so
  // the test goes on and fails on its own expectations.
  static Bytes file(const std::string& name) {
    auto bytes = platform::readFile(pictures_->path() + "/" + name);
    EXPECT_TRUE(bytes) << name;
    return bytes.value_or(Bytes{});
  }
  // A bare surface category in pixels, e.g. surface(1200, 1800) for a 4x6 print at 300 per inch;
  // it is not registered anywhere.
  static std::shared_ptr<GLWProjectSpecSurfaceCategory> surface(double width, double height) {
    auto category = std::make_shared<GLWProjectSpecSurfaceCategory>();
    category->categoryName = "Prints";
    category->setSize({width, height});
    return category;
  }
  // The controller's detail sheet of `mrchId` with one surface category.
  static std::shared_ptr<GLWProjectSpec> useSpec(std::int64_t mrchId, double width, double height) {
    // The spec is also handed to the controller, because canUseImageData takes its resolution from
    // the controller's detail sheet (the last check of the first test).
    auto spec = std::make_shared<GLWProjectSpec>(Value(mrchId));
    spec->surfaceCategories = std::vector<std::shared_ptr<GLWProjectSpecSurfaceCategory>>{surface(width, height)};
    controller().setProjectSpec(spec);
    return spec;
  }

  // Static because the pictures are made once per suite; each test reads them only through
  // `file()`.
  static platform::TemporaryFolder* pictures_;
  platform::TemporaryRoot root_;
  std::string previousRoot_;
};

// Stays null outside the suite's lifetime.
platform::TemporaryFolder* GLWImageUtilitiesTest::pictures_ = nullptr;

}  // namespace

TEST_F(GLWImageUtilitiesTest, UsabilityOfPicturesForAFourBySixSurface) {
  // A prints product (merchandise id 1001 of the catalogue) whose surface is
  // 1200 x 1800 (4 by 6 inches at 300 per inch).
  auto spec = useSpec(1001, 1200, 1800);
  // `usable` is the expected answer of canUseImageData for the picture against the 1200 x 1800
  // surface.
  struct Case {
    const char* picture;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"3000x2000.jpg", true},   // ratio 1.5, min(3000/6, 2000/4) = 500 per inch
      {"400x300.jpg", false},    // ratio 1.333
      {"525x350.jpg", false},    // ratio 1.5 but min(525/6, 350/4) = 87.5 per inch
      {"1200x1800.jpg", true},   // orientation does not matter
  };
  // SCOPED_TRACE labels each failing expectation with the picture's file name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(GLWImageUtilities::canUseImageData(file(c.picture), spec->firstSurfaceCategory().get(), 1001),
              c.usable);
  }
  // With no surface there is nothing to compare against, so even the 500-per-inch picture is
  // refused.
  EXPECT_FALSE(GLWImageUtilities::canUseImageData(file("3000x2000.jpg"), nullptr, 1001)) << "no surface";
  // Three bytes that do not decode are refused rather than treated as an error.
  EXPECT_FALSE(GLWImageUtilities::canUseImageData(Bytes{1, 2, 3}, spec->firstSurfaceCategory().get(), 1001));
  controller().setProjectSpec(nullptr);
  // The surface matches and the picture is good, so the refusal here comes only from the missing
  // detail sheet in the controller.
  EXPECT_FALSE(GLWImageUtilities::canUseImageData(file("3000x2000.jpg"), surface(1200, 1800).get(), 1001))
      << "the resolution needs the controller's detail sheet";
}

TEST_F(GLWImageUtilitiesTest, TheBooksResolutionIsSevenByFiveInches) {
  struct Case {
    Size size;
    std::int64_t mrchId;
    bool usable;
    // Whether `_isSize` is expected to report an error, always with code 20.
    bool error20;
  };
  const std::vector<Case> cases = {
      {{630, 450}, 70568, true, false},   // min(630/7, 450/5) = 90
      {{629, 450}, 70568, false, false},  // 89.86
      {{450, 630}, 70568, true, false},
      {{6000, 4000}, 4711, false, true},  // a product the catalogue does not know
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.width);
    platform::OptionalError error;
    // The book's print size is 7 by 5 inches, so 630 x 450 gives min(630/7, 450/5) = min(90, 90) =
    // 90 and passes; 629 gives 629/7 = 89.86 and fails. Swapping the sides to 450 x 630 passes
    // too, so orientation is ignored.
    EXPECT_EQ(GLWImageUtilities::_isSize(c.size, c.mrchId, &error), c.usable);
    EXPECT_EQ(error.has_value(), c.error20);
    // Only the unknown product reports an error; for the known one a failing size is a plain
    // false.
    if (error) {
      EXPECT_EQ(error->code, 20);
    }
  }
  // Through the pictures themselves.
  auto book = surface(630, 450);
  // The same 90 and 89.86 per inch as above, now measured from decoded pictures against a 630 x
  // 450 surface.
  EXPECT_TRUE(GLWImageUtilities::canUseImageData(file("630x450.jpg"), book.get(), 70568));
  EXPECT_FALSE(GLWImageUtilities::canUseImageData(file("629x450.jpg"), book.get(), 70568));
  // A 300 x 450 size gives 450 / 300 = 1.5; a zero side yields 0 instead of a division by zero,
  // and two all-zero sizes are never taken as matching.
  EXPECT_DOUBLE_EQ(GLWImageUtilities::_aspectRatioForSize({300, 450}), 1.5);
  EXPECT_EQ(GLWImageUtilities::_aspectRatioForSize({0, 450}), 0);
  EXPECT_FALSE(GLWImageUtilities::_doesAspectRatioMatchForSize({0, 0}, {0, 0}));
}

TEST_F(GLWImageUtilitiesTest, UploadDataIsTurnedOnlyWhenTheSidesAreTheSurfacesSwapped) {
  const auto landscape = surface(1800, 1200);
  // The portrait picture is turned a quarter clockwise: its red top-left
  // corner goes to the top right.
  auto turned = GLWImageUtilities::sizeImageData(file("1200x1800.jpg"), *landscape);
  ASSERT_TRUE(turned);
  auto image = platform::Image::imageWithData(*turned);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 1800);
  EXPECT_EQ(image->pixelHeight(), 1200);
  // Pixels are sampled 20 pixels in from the corners so the JPEG re-encoding's blur at the very
  // edge does not affect the colour check.
  const auto topRight = image->bitmap().rgba(1800 - 20, 20);
  const auto topLeft = image->bitmap().rgba(20, 20);
  EXPECT_GT(topRight[0], 200);
  EXPECT_LT(topRight[1], 60);
  EXPECT_NEAR(topLeft[0], 128, 20) << "grey where the corner was";

  // 1000 x 1500 is portrait too, but its sides are not the surface's swapped (1200 x 1800), so it
  // is re-encoded without turning and its red corner stays top left.
  auto kept = GLWImageUtilities::sizeImageData(file("1000x1500.jpg"), *landscape);
  ASSERT_TRUE(kept);
  image = platform::Image::imageWithData(*kept);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 1000) << "only re-encoded";
  EXPECT_EQ(image->pixelHeight(), 1500);
  EXPECT_GT(image->bitmap().rgba(20, 20)[0], 200);
  // Two bytes that only open a JPEG cannot be decoded, so no data comes back.
  EXPECT_FALSE(GLWImageUtilities::sizeImageData(Bytes{0xFF, 0xD8}, *landscape));

  // The rotation check: a conflict is allowed only with auto-rotation.
  auto project = std::make_shared<GLWProjectPrints>();
  EXPECT_FALSE(GLWImageUtilities::isRotationValidForProduct(*project, *landscape, file("1200x1800.jpg")));
  EXPECT_TRUE(GLWImageUtilities::isRotationValidForProduct(*project, *landscape, file("3000x2000.jpg")));
  // Once auto-rotation is allowed, the same orientation conflict is accepted.
  project->setIsAutoRotationAllowed(true);
  EXPECT_TRUE(GLWImageUtilities::isRotationValidForProduct(*project, *landscape, file("1200x1800.jpg")));
}

TEST_F(GLWImageUtilitiesTest, IntactJPEGsAndContentTypesByTheFirstByte) {
  struct JPEGCase {
    Bytes data;
    bool intact;
  };
  // Intact here means the data begins with the JPEG start marker FF D8 and ends with the end
  // marker FF D9, whatever lies between. A lone start marker, one byte or no bytes fail.
  const std::vector<JPEGCase> jpegs = {{{0xFF, 0xD8}, false}, {{0xFF, 0xD8, 0xFF, 0xD9}, true},
                                       {{0xFF, 0xD8, 0x00, 0xFF, 0xD9}, true}, {{0xFF}, false}, {{}, false}};
  for (const auto& c : jpegs) EXPECT_EQ(GLWImageUtilities::isJPEGDataValid(c.data), c.intact) << c.data.size();
  EXPECT_TRUE(GLWImageUtilities::isJPEGDataValid(file("3000x2000.jpg")));
  // The cut picture starts correctly but has lost its end marker.
  EXPECT_FALSE(GLWImageUtilities::isJPEGDataValid(file("cut.jpg")));

  struct TypeCase {
    const char* what;
    Bytes data;
    std::optional<std::string> type;
  };
  // The type is chosen from the first byte alone. Pillow writes a little-endian TIFF, whose first
  // byte is not the one the rule knows, so it gets no type, while the big-endian header does.
  // Empty data and unknown bytes also give no type.
  const std::vector<TypeCase> types = {
      {"Pillow's JPEG", file("400x300.jpg"), "jpg"},
      {"Pillow's PNG", file("picture.png"), "png"},
      {"Pillow's GIF", file("picture.gif"), "gif"},
      {"Pillow's TIFF, little-endian: not the rule's first byte", file("picture.tiff"), std::nullopt},
      {"a big-endian TIFF header", Bytes{0x4D, 0x4D, 0x00, 0x2A}, "tiff"},
      {"empty", Bytes{}, std::nullopt},
      {"anything else", Bytes{0x25, 0x50, 0x44, 0x46}, std::nullopt},
  };
  for (const auto& c : types) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GLWImageUtilities::contentTypeForImageData(c.data), c.type);
  }
}

TEST_F(GLWImageUtilitiesTest, ThumbnailsAndTheDummyJPEG) {
  struct Case {
    const char* picture;
    Size expected;
  };
  // Pictures are fitted inside 100 x 100 and never enlarged: 400 x 200 scales by 100/400 to 100 x
  // 50, while 50 x 50 and 100 x 100 stay as they are.
  const std::vector<Case> cases = {
      {"400x200.jpg", {100, 50}}, {"50x50.jpg", {50, 50}}, {"100x100.jpg", {100, 100}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    auto image = platform::Image::imageWithData(file(c.picture));
    ASSERT_TRUE(image);
    EXPECT_EQ(GLWImageUtilities::getThumbnailSize(image->size(), {100, 100}), c.expected);
    // An area of 0 x 0 falls back to the phone's 100-point area, so the thumbnails match the sizes
    // computed for 100 x 100.
    auto thumbnail = GLWImageUtilities::createThumbnail(file(c.picture), {0, 0});  // a phone's 100-point area
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), c.expected);
  }
  // 200 x 400 scales by 100/400 to 50 x 100.
  EXPECT_EQ(GLWImageUtilities::getThumbnailSize({200, 400}, {100, 100}), (Size{50, 100}));
  // For 60 x 400 only the height is brought down to 100 and the width of 60 is kept, not scaled to
  // 15.
  EXPECT_EQ(GLWImageUtilities::getThumbnailSize({60, 400}, {100, 100}), (Size{60, 100}))
      << "the rule keeps the width of a tall picture narrower than the area";
  // Bytes that do not decode give no thumbnail.
  EXPECT_FALSE(GLWImageUtilities::createThumbnail(Bytes{1, 2}, {100, 100}));

  // The dummy is read back twice: the header shows its size, one greyscale component and
  // progressive coding, and decoding shows that its pixels are black.
  auto dummy = GLWImageUtilities::createDummyJPEGForSize({64, 48});
  ASSERT_TRUE(dummy);
  auto header = platform::readJPEGHeader(platform::ByteSource(*dummy));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 64);
  EXPECT_EQ(header->height, 48);
  EXPECT_EQ(header->components, 1) << "greyscale";
  EXPECT_TRUE(header->progressive);
  auto decoded = platform::Image::imageWithData(*dummy);
  ASSERT_TRUE(decoded);
  EXPECT_LT(decoded->bitmap().rgba(10, 10)[0], 16) << "black";
  // A zero width gives no dummy.
  EXPECT_FALSE(GLWImageUtilities::createDummyJPEGForSize({0, 10}));
}

TEST_F(GLWImageUtilitiesTest, TheInvalidPictureListGivesEachItsCode) {
  auto spec = useSpec(1001, 1200, 1800);
  auto project = std::make_shared<GLWProjectPrints>();
  struct Case {
    const char* what;
    std::shared_ptr<GLWImage> image;
    // Codes seen here: 62 for corrupt or missing data, 63 for a refused type, 64 for a size or
    // ratio that does not fit the surface.
    std::int64_t code;  // 0: usable or not checked
    bool keepsData;
  };
  // Built from a decoded picture only; validation makes JPEG data to check it and drops that data
  // afterwards, which `keepsData` false checks.
  auto decodedOnly = GLWImage::imageFromUIImage(platform::Image::imageWithData(file("3000x2000.jpg")));
  const std::vector<Case> cases = {
      {"a usable JPEG", GLWImage::imageFromData(file("3000x2000.jpg")), 0, true},
      {"a decoded picture: its data is made and dropped", decodedOnly, 0, false},
      {"a cut JPEG", GLWImage::imageFromData(file("cut.jpg")), 62, true},
      {"a JPEG of the wrong ratio", GLWImage::imageFromData(file("400x300.jpg")), 64, true},
      {"a PNG", GLWImage::imageFromData(file("picture.png")), 63, true},
      {"a GIF", GLWImage::imageFromData(file("picture.gif")), 63, true},
      {"nothing at all", std::make_shared<GLWImage>(), 62, false},
      {"a web picture is not checked here", GLWImage::imageFromURL(*platform::URL::parse("http://127.0.0.1:1/a.jpg")),
       0, false},
  };
  std::vector<std::shared_ptr<GLWImage>> images;
  for (const auto& c : cases) images.push_back(c.image);
  // Marks each image with its own error and returns only the marked ones, against the 1001 spec
  // registered with the controller above.
  auto invalid = GLWImageUtilities::invalidImageListFromImageList(images, *project, spec);
  std::vector<std::shared_ptr<GLWImage>> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A non-zero code means the image must be in the returned list and carry that code in the
    // PublisherAuth domain.
    if (c.code) {
      expected.push_back(c.image);
      ASSERT_TRUE(c.image->imageValidationError());
      EXPECT_EQ(c.image->imageValidationError()->code, c.code);
      EXPECT_EQ(c.image->imageValidationError()->domain, "com.glimpera.PublisherAuth");
    } else {
      EXPECT_FALSE(c.image->imageValidationError());
    }
    // Data given by the caller stays on the image; data made only for the check is not kept.
    EXPECT_EQ(c.image->hasImageData(), c.keepsData);
  }
  EXPECT_EQ(invalid, expected) << "in list order";
  // The localized texts come from the "print" resources registered in SetUp.
  EXPECT_EQ(cases[2].image->imageValidationError()->localizedDescription(), "Image data corrupt");
  EXPECT_EQ(cases[3].image->imageValidationError()->localizedDescription(), "Image specs invalid");
  EXPECT_EQ(cases[4].image->imageValidationError()->localizedDescription(), "Image type invalid");

  // With Glimpera images only, the same list yields nothing invalid.
  controller().setAreGlimperaImagesOnly(true);
  EXPECT_TRUE(GLWImageUtilities::invalidImageListFromImageList(images, *project, spec).empty());
}

TEST_F(GLWImageUtilitiesTest, PicturesAreAttachedToTheHeldServerProjectsSurfaces) {
  auto a = GLWImage::imageFromGlimperaId("A");
  auto b = GLWImage::imageFromGlimperaId("B");
  auto c = GLWImage::imageFromGlimperaId("C");
  GLWCategoryImageMapping mapping{{"cover", {true, {a}}}, {"inside page", {false, {b, c}}}};
  // With no server project in the controller the call returns without touching the mapping.
  GLWImageUtilities::updateServerProjectWithImages(mapping);  // no server project: nothing happens

  auto project = std::make_shared<GLWProject>();
  // Builds a category whose surfaces list exists and holds `surfaces` empty surfaces.
  auto category = [](const std::string& name, int surfaces) {
    auto cat = std::make_shared<GLWSurfaceCategory>();
    cat->name = name;
    cat->surfaces.emplace();
    for (int i = 0; i < surfaces; ++i) cat->surfaces->push_back(std::make_shared<GLWSurface>());
    return cat;
  };
  project->surfaceCategories =
      std::vector<std::shared_ptr<GLWSurfaceCategory>>{category("cover", 1), category("inside page", 1),
                                                       category("back", 1)};
  // The server project must be held by the controller for the update to find it.
  controller().setServerProject(project);
  GLWImageUtilities::updateServerProjectWithImages(mapping);
  const auto& categories = *project->surfaceCategories;
  // The cover's only picture is attached to its only surface with upload status 0.
  const auto& cover = *(*categories[0]->surfaces)[0]->userPhotoImages;
  ASSERT_EQ(cover.size(), 1u);
  EXPECT_EQ(cover[0]->img, a);
  EXPECT_EQ(cover[0]->uploadStatus, 0);
  const auto& inside = *(*categories[1]->surfaces)[0]->userPhotoImages;
  // "inside page" has one surface for two pictures, so only b is placed and c is skipped.
  EXPECT_EQ(inside[0]->img, b) << "a second picture without a surface is left out, not a crash";
  // "back" has no entry in the mapping, so its photo list stays unset rather than empty.
  EXPECT_FALSE((*categories[2]->surfaces)[0]->userPhotoImages);
}
