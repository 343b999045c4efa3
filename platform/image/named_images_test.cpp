/*
 * Tests imageNamed against a temporary resources root: real files before manifests, the device
 * scale deciding which file is used, caching per name and scale, placeholder size, scale and
 * colour, logging of files that fail, and Image::scaleFromFileName. The fixture swaps the
 * resources root and device screen for each test and clears the process-wide cache on both sides,
 * so tests do not see each other's images.
 */
#include "platform/image/named_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/core/log.h"
#include "platform/foundation/device.h"
#include "platform/image/codec.h"
#include "platform/image/test_support.h"
#include "platform/text/resources.h"

using namespace platform;
using namespace platform::image_test;

namespace {

// A resources root of its own with one folder "images" (and a second,
// "later"), registered for the test; the device at scale 2.
class NamedImagesTest : public ::testing::Test {
 protected:
  // The cache is shared by the whole process, so it is cleared after the root and device scale
  // change.
  void SetUp() override {
    previousRoot_ = Resources::root();
    Resources::unregisterAll();
    Resources::setRoot(root_.path());
    std::filesystem::create_directories(folder());
    std::filesystem::create_directories(root_.path() + "/later");
    Resources::registerFolder("images");
    Device::current().setScreen(375, 667, 2);
    resetNamedImages();
  }
  void TearDown() override {
    Resources::unregisterAll();
    Resources::setRoot(previousRoot_);
    Device::current().reset();
    resetNamedImages();
  }
  std::string folder() const { return root_.path() + "/images"; }
  void writePNG(const std::string& path, int width, int height, std::array<std::uint8_t, 4> colour) {
    ASSERT_TRUE(writeBytes(path, encodePNG(Bitmap::filled(width, height, colour)).value()));
  }
  void writeText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(writeBytes(path, Bytes(text.begin(), text.end())));
  }

  TemporaryFolder root_;
  std::string previousRoot_;
};

}  // namespace

TEST_F(NamedImagesTest, RealFilesComeFirstTheDevicesScaleBeforeThePlainName) {
  writePNG(folder() + "/badge.png", 10, 10, {255, 0, 0, 255});
  writePNG(folder() + "/badge@2x.png", 20, 20, {0, 0, 255, 255});
  writeText(folder() + "/images.json", R"({"images": {"badge": {"size": [99, 99]}}})");

  auto badge = imageNamed("badge");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->scale(), 2);
  EXPECT_EQ(badge->size(), (Size{10, 10}));
  EXPECT_EQ(badge->bitmap().rgba(0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(badge->name(), "badge");
  EXPECT_EQ(imageNamed("badge"), badge);  // kept for the run
  // "badge.png" is its own cache key and searches PNG only, so it also finds the @2x file of 20
  // pixels.
  EXPECT_EQ(imageNamed("badge.png")->pixelWidth(), 20);

  // A new scale makes a new key, so this lookup runs afresh and the plain file comes first at
  // scale 1.
  Device::current().setScreen(320, 480, 1);
  auto plain = imageNamed("badge");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scale(), 1);
  EXPECT_EQ(plain->bitmap().rgba(0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

  // Only a "@2x" file: used on a scale-1 device too, at its own scale.
  writePNG(folder() + "/only@2x.png", 8, 4, {1, 2, 3, 255});
  auto only = imageNamed("only");
  ASSERT_TRUE(only);
  EXPECT_EQ(only->size(), (Size{4, 2}));
}

TEST_F(NamedImagesTest, TheManifestGivesFlatPlaceholdersOfItsSize) {
  writeText(folder() + "/images.json", R"({"images": {
      "icon_navbar_back": {"size": [44, 44], "scales": [2, 3]},
      "guide_background": {"size": [320, 568]},
      "launch": {"size": [10, 20], "scales": [1]},
      "broken": {"size": [0, 5]}}})");
  // Listed scales 2 and 3 on a scale-2 device give scale 2: 44 points become 88 pixels.
  auto back = imageNamed("icon_navbar_back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 88);
  EXPECT_EQ(back->scale(), 2);
  EXPECT_EQ(back->size(), (Size{44, 44}));
  EXPECT_EQ(back->name(), "icon_navbar_back");
  const Color colour = placeholderColor("icon_navbar_back");
  // The placeholder's red byte equals the name's colour rounded back to 0…255.
  EXPECT_EQ(back->bitmap().rgba(40, 40)[0], std::lround(colour.red * 255));
  EXPECT_EQ(back->bitmap().rgba(40, 40)[3], 255);
  EXPECT_TRUE(back->bitmap().isOpaque());

  // No "scales" listed: the device's scale 2 turns 320 points into 640 pixels.
  auto background = imageNamed("guide_background");  // every scale: the device's
  ASSERT_TRUE(background);
  EXPECT_EQ(background->pixelWidth(), 640);
  EXPECT_EQ(imageNamed("launch")->scale(), 1);  // the listed scale nearest the device's
  EXPECT_NE(back->bitmap().rgba(0, 0), background->bitmap().rgba(0, 0));

  // A zero side fails the size check; "" returns before any lookup.
  EXPECT_EQ(imageNamed("broken"), nullptr);
  EXPECT_EQ(imageNamed("absent"), nullptr);
  EXPECT_EQ(imageNamed(""), nullptr);

  // A miss is asked again: a folder registered later is found.
  writeText(root_.path() + "/later/images.json", R"({"images": {"absent": {"size": [1, 1]}}})");
  Resources::registerFolder("later");
  EXPECT_TRUE(imageNamed("absent"));
}

TEST_F(NamedImagesTest, PlaceholderColoursComeFromTheNamesHash) {
  // FNV-1a of "a" is 0xE40C292C: red 0x2C, green 0x29, blue 0x0C.
  EXPECT_EQ(placeholderColor("a"), Color::rgba(0x2C / 255.0, 0x29 / 255.0, 0x0C / 255.0, 1));
  // Only these two names are checked: a one-letter change alters the hash and so the colour.
  EXPECT_NE(placeholderColor("icon_a"), placeholderColor("icon_b"));
}

// Both failures are logged with the file's path, and the name resolves to nothing.
TEST_F(NamedImagesTest, AFileThatDoesNotDecodeCountsAsAbsent) {
  writeText(folder() + "/bad.png", "not a picture");
  writeText(folder() + "/images.json", "{ not json");
  LogCapture capture;
  EXPECT_EQ(imageNamed("bad"), nullptr);
  EXPECT_TRUE(capture.contains("bad.png"));
  EXPECT_TRUE(capture.contains("images.json"));
}

// Expected: only the file name's own "@2x" or "@3x" counts, with or without an extension; a
// directory's suffix, "@4x", or a suffix with no name before it gives 1.
TEST(ImageFileNameTest, ScaleComesFromTheFileName) {
  const struct {
    const char* path;
    double scale;
  } cases[] = {
      {"/a/b/photo@2x.png", 2}, {"photo@3x.jpg", 3}, {"photo.png", 1}, {"/x@2x/photo.png", 1},
      {"photo@2x", 2},          {"photo@4x.png", 1}, {"@2x.png", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Image::scaleFromFileName(c.path), c.scale) << c.path;
}
