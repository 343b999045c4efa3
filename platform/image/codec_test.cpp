/*
 * Tests of the image codecs and the image layer above them. They cover the quality rule, JPEG and
 * PNG round trips measured against the original pixels, and the refusal of other formats. They
 * also check the error codes for cut, damaged and oversized data, for a failing reader and for a
 * failing file system, and the orientation kept by the JPEG and PNG representations. Some tests
 * write files to a temporary folder and check them with outside tools from test_support.h.
 */
#include "platform/image/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/image/bitmap_ops.h"
#include "platform/image/image_properties.h"
#include "platform/image/image_source.h"
#include "platform/image/test_support.h"

using namespace platform;
using namespace platform::image_test;

namespace {

// Mean absolute difference of the colour components.
double meanError(const Bitmap& a, const Bitmap& b) {
  // Alpha is left out of the sum, and both bitmaps are taken to be the same size.
  double total = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c, ++n) total += std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
  }
  return total / n;
}

Bytes jpegOf(const Bitmap& b, double quality) {
  JPEGOptions options;
  options.quality = quality;
  return encodeJPEG(b, options).value_or(Bytes{});
}

std::int64_t errorCode(const OptionalError& e) { return e ? e->code : 0; }

}  // namespace

TEST(CodecTest, QualityMappingIsOneRule) {
  const struct {
    double quality;
    int libjpeg;
  } cases[] = {
      {1.0, 100}, {0.9, 90}, {0.5, 50}, {0.3, 30}, {0.0, 1},  {0.004, 1},
      {0.994, 99}, {0.995, 100}, {-1, 1},  {7, 100},  {std::numeric_limits<double>::quiet_NaN(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(libjpegQuality(c.quality), c.libjpeg) << c.quality;
}

TEST(CodecTest, JpegRoundTripsShrinkWithQualityAndStayCloseToTheOriginal) {
  const Bitmap original = gradientBitmap(96, 64);
  // The stated error: mean absolute difference per colour component.
  const struct {
    double quality;
    double maxMeanError;
  } cases[] = {{1.0, 1}, {0.9, 1.5}, {0.5, 3}, {0.3, 4}};
  // Starting at the largest size lets the first quality pass the "smaller" check.
  std::size_t previousSize = std::numeric_limits<std::size_t>::max();
  for (const auto& c : cases) {
    const Bytes data = jpegOf(original, c.quality);
    ASSERT_FALSE(data.empty());
    // Each lower quality must give a strictly smaller file and still stay within its stated error.
    EXPECT_LT(data.size(), previousSize) << c.quality;
    previousSize = data.size();
    OptionalError error;
    auto decoded = decodeJPEG(ByteSource(data), 8, &error);
    ASSERT_TRUE(decoded) << error->localizedDescription();
    ASSERT_EQ(decoded->width, 96);
    ASSERT_EQ(decoded->height, 64);
    EXPECT_LE(meanError(original, *decoded), c.maxMeanError) << c.quality;
  }
}

TEST(CodecTest, JpegDropsAlphaAsPremultipliedAndWritesGreyscaleProgressive) {
  Bitmap b = Bitmap::filled(16, 16, {200, 100, 50, 255});
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 16; ++y) b.pixel(x, y)[3] = 0;  // left half transparent
  }
  auto colour = decodeJPEG(ByteSource(jpegOf(b, 1.0)));
  ASSERT_TRUE(colour);
  // Colours are written as if premultiplied, so the transparent left half comes back black and the
  // opaque right half keeps its colour. A distance of 4 allows for JPEG loss.
  EXPECT_LE(pixelDistance(colour->pixel(2, 8), std::array<std::uint8_t, 4>{0, 0, 0, 255}.data()), 4);
  EXPECT_LE(pixelDistance(colour->pixel(13, 8), std::array<std::uint8_t, 4>{200, 100, 50, 255}.data()), 4);

  JPEGOptions grey;
  // Quality 0 becomes libjpeg quality 1, the lowest. A black image still has to decode as nearly
  // black.
  grey.quality = 0;
  grey.progressive = true;
  grey.greyscale = true;
  auto data = encodeJPEG(Bitmap::filled(40, 30, {0, 0, 0, 255}), grey);
  ASSERT_TRUE(data);
  auto header = readJPEGHeader(ByteSource(*data));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->components, 1);
  EXPECT_TRUE(header->progressive);
  EXPECT_EQ(header->width, 40);
  auto decoded = decodeJPEG(ByteSource(*data));
  ASSERT_TRUE(decoded);
  EXPECT_LE(decoded->rgba(20, 15)[0], 2);
  EXPECT_EQ(decoded->rgba(20, 15)[3], 255);
  // Pillow agrees it is an 8-bit greyscale JPEG.
  TemporaryFolder folder;
  ASSERT_TRUE(writeBytes(folder.path() + "/grey.jpg", *data));
  EXPECT_NE(exiftool("-s3 -ColorComponents '" + folder.path() + "/grey.jpg'").find("1"), std::string::npos);
}

TEST(CodecTest, PngRoundTripsPixelForPixelWithAlphaAndAgreesWithPillow) {
  Bitmap b = gradientBitmap(37, 23);
  for (int y = 0; y < b.height; ++y) {
    // The alpha pattern runs through many values, so an exact round trip checks both alpha and
    // colour.
    for (int x = 0; x < b.width; ++x) b.pixel(x, y)[3] = static_cast<std::uint8_t>((x * 13 + y * 5) % 256);
  }
  auto data = encodePNG(b);
  ASSERT_TRUE(data);
  auto back = decodePNG(ByteSource(*data));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, b);

  // Pillow reads what we wrote as we do, and we read what Pillow wrote as it does.
  TemporaryFolder folder;
  const std::string ours = folder.path() + "/ours.png";
  ASSERT_TRUE(writeBytes(ours, *data));
  ASSERT_TRUE(oracle("rgba '" + ours + "' '" + folder.path() + "/ours.rgba'"));
  EXPECT_EQ(readRaw(folder.path() + "/ours.rgba"), b);
  ASSERT_TRUE(oracle("pattern '" + folder.path() + "/pil.png' '" + folder.path() + "/pil.rgba'"));
  auto pil = readFile(folder.path() + "/pil.png");
  ASSERT_TRUE(pil);
  auto decoded = decodePNG(ByteSource(*pil));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded, readRaw(folder.path() + "/pil.rgba"));

  // Opaque pictures are written without alpha and read back opaque.
  auto opaque = encodePNG(gradientBitmap(9, 9));
  ASSERT_TRUE(opaque);
  EXPECT_EQ((*opaque)[25], 2);  // IHDR colour type: RGB
  EXPECT_EQ(decodePNG(ByteSource(*opaque)), gradientBitmap(9, 9));
}

TEST(CodecTest, AnythingButJpegAndPngDecodesToNothing) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
      {"BMP", {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}},
      {"TIFF", {'M', 'M', 0, 42, 0, 0, 0, 8}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const auto& c : cases) {
    OptionalError error;
    // Each of these inputs is refused as an unsupported format, and an image source over it has no
    // images and no type.
    EXPECT_EQ(Image::imageWithData(c.data, 1, &error), nullptr) << c.name;
    EXPECT_EQ(errorCode(error), kImageUnsupportedFormatError) << c.name;
    auto source = ImageSource::withData(c.data);
    EXPECT_EQ(source->count(), 0u) << c.name;
    EXPECT_EQ(source->type(), "") << c.name;
  }
}

TEST(CodecTest, MalformedTruncatedAndOversizedDataGiveErrors) {
  const Bytes jpeg = jpegOf(gradientBitmap(64, 48), 0.9);
  const Bytes png = encodePNG(gradientBitmap(64, 48)).value();
  auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
  auto patched = [](Bytes b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t v : bytes) b[at++] = v;
    return b;
  };
  // This finds the JPEG's frame header marker. The cut and patch offsets below count from it, and
  // each case's name says what the patch does.
  auto sofAt = [&] {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i;
    }
    return std::size_t{0};
  }();
  // The cases below need the marker, so the test stops if it is missing.
  ASSERT_GT(sofAt, 0u);
  const struct {
    const char* name;
    Bytes data;
    std::int64_t code;
  } cases[] = {
      {"JPEG cut in the pixels", cut(jpeg, jpeg.size() / 2), kImageTruncatedError},
      {"JPEG cut in the header", cut(jpeg, sofAt + 4), kImageTruncatedError},
      {"JPEG of 0 components", patched(jpeg, sofAt + 9, {0}), kImageMalformedError},
      {"JPEG of 0 pixels wide", patched(jpeg, sofAt + 7, {0, 0}), kImageMalformedError},
      {"JPEG of 60000 x 60000", patched(jpeg, sofAt + 5, {0xEA, 0x60, 0xEA, 0x60}), kImageTooLargeError},
      {"PNG cut in the pixels", cut(png, png.size() - 30), kImageTruncatedError},
      {"PNG cut in the header", cut(png, 20), kImageTruncatedError},
      {"PNG with a broken header", patched(png, 12, {'X'}), kImageMalformedError},
      {"PNG with a bad checksum", patched(png, 29, {0x00, 0x00}), kImageMalformedError},
      {"PNG of 100000 x 100000", patched(png, 16, {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0}), kImageTooLargeError},
  };
  for (const auto& c : cases) {
    OptionalError error;
    EXPECT_EQ(Image::imageWithData(c.data, 1, &error), nullptr) << c.name;
    EXPECT_EQ(errorCode(error), c.code) << c.name << ": " << (error ? error->localizedDescription() : "no error");
    EXPECT_EQ(error ? error->domain : "", kImageErrorDomain) << c.name;
  }
}

TEST(CodecTest, AFailingReaderIsAReadError) {
  const Bytes jpeg = jpegOf(gradientBitmap(64, 48), 0.9);
  auto source = ImageSource::withReader(static_cast<std::int64_t>(jpeg.size()),
                                        [&](std::uint8_t* buffer, std::int64_t offset, std::size_t length,
                                            OptionalError* error) -> std::size_t {
                                          // The reader fails any read that reaches past byte 600
                                          // and reports the failure through `error`. The decode
                                          // error that results carries `kImageReadError`, with the
                                          // reader's own code under NSUnderlyingErrorCode.
                                          if (offset + static_cast<std::int64_t>(length) > 600) {
                                            *error = Error(kCocoaErrorDomain, kFileReadUnknownError, std::string("I/O"));
                                            return 0;
                                          }
                                          std::memcpy(buffer, jpeg.data() + offset, length);
                                          return length;
                                        });
  OptionalError error;
  EXPECT_EQ(source->createImage(&error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kImageReadError);
  EXPECT_EQ(error->userInfo["NSUnderlyingErrorCode"].intValue(), kFileReadUnknownError);
}

TEST(CodecTest, ImageWithContentsOfFileReadsThroughTheFileSystemEveryTime) {
  TemporaryFolder folder;
  const std::string path = folder.path() + "/photo@2x.jpg";
  ASSERT_TRUE(writeBytes(path, jpegOf(gradientBitmap(40, 20), 0.9)));
  auto image = Image::imageWithContentsOfFile(path);
  ASSERT_TRUE(image);
  // The "@2x" suffix gives scale 2, so 40 × 20 pixels make a size of 20 × 10.
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->size(), (Size{20, 10}));

  FaultInjectingFileSystem faults;
  // This injects a missing-file fault into opening for reading.
  faults.inject(FileOperation::OpenForReading, FileFault::MissingFile, 1);
  ScopedFileSystem use(faults);
  OptionalError error;
  // The second load reads through the file system again, so it meets the fault instead of reusing
  // the earlier image.
  EXPECT_EQ(Image::imageWithContentsOfFile(path, &error), nullptr);  // not cached
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kFileReadNoSuchFileError);
}

TEST(CodecTest, RepresentationsKeepTheOrientation) {
  const Bitmap stored = gradientBitmap(30, 20);
  auto image = Image::withBitmap(stored, 1, ImageOrientation::Right);

  // JPEG: the pixels as stored, the orientation as EXIF orientation 6.
  auto jpeg = imageJPEGRepresentation(*image, 1.0);
  ASSERT_TRUE(jpeg);
  // The Right orientation is written as EXIF orientation 6.
  EXPECT_EQ(ImageSource::withData(*jpeg)->properties()[kCGImagePropertyOrientation].intValue(), 6);
  auto back = Image::imageWithData(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->imageOrientation(), ImageOrientation::Right);
  EXPECT_EQ(back->pixelWidth(), 30);
  // The pixel width stays 30 as stored, while the size is swapped to 20 × 30 because of the
  // orientation.
  EXPECT_EQ(back->size(), (Size{20, 30}));
  auto up = imageJPEGRepresentation(*Image::withBitmap(stored), 1.0);
  // An Up image writes no orientation property at all.
  EXPECT_TRUE(ImageSource::withData(*up)->properties().find(kCGImagePropertyOrientation) == nullptr);

  // PNG has no orientation: the picture is written as shown, not sideways.
  auto png = imagePNGRepresentation(*image);
  ASSERT_TRUE(png);
  auto shown = Image::imageWithData(*png);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->imageOrientation(), ImageOrientation::Up);
  // The PNG holds the pixels turned a quarter turn clockwise, and it reads back as Up.
  EXPECT_EQ(shown->bitmap(), rotateQuarterTurns(stored, 1));
}
