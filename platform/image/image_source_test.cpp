/*
 * Tests ImageSource thumbnails and the EXIF property round trip against two outside tools. A
 * Pillow-based oracle makes and thumbnails the block fixture, and exiftool writes tags and reports
 * its own reading. The block files are built once per suite in a temporary folder. Thumbnails are
 * compared by sampling a grid with a tolerance, because decoders and resamplers differ. Property
 * tests match our dictionary against exiftool's JSON through a table of key names, both for files
 * exiftool wrote and for files we wrote.
 */
#include "platform/image/image_source.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/json.h"
#include "platform/image/image_properties.h"
#include "platform/image/test_support.h"

using namespace platform;
using namespace platform::image_test;

namespace {

// A 4000 x 3000 JPEG of 4 x 3 colour blocks made by Pillow, and the same
// bytes with EXIF orientation 6 set by exiftool.
class BlocksFixture : public ::testing::Test {
 protected:
  // This runs once for the suite, and both files are shared by its tests. turned.jpg differs from
  // blocks.jpg only in the orientation tag that exiftool writes into it.
  static void SetUpTestSuite() {
    folder_ = new TemporaryFolder;
    const std::string plain = folder_->path() + "/blocks.jpg";
    const std::string turned = folder_->path() + "/turned.jpg";
    ASSERT_TRUE(oracle("blocks 4000 3000 90 '" + plain + "'"));
    ASSERT_EQ(std::system(("cp '" + plain + "' '" + turned + "'").c_str()), 0);
    exiftool("-overwrite_original -n -Orientation=6 '" + turned + "'");
  }
  static void TearDownTestSuite() {
    // Resetting the pointer lets a later setup of the suite start from a fresh folder.
    delete folder_;
    folder_ = nullptr;
  }
  static std::string path(const char* name) { return folder_->path() + "/" + name; }
  // A missing file reads as empty bytes. The callers' assertions then fail, since a source over no
  // bytes has no format and gives no thumbnail.
  static Bytes bytes(const char* name) { return readFile(path(name)).value_or(Bytes{}); }

  static TemporaryFolder* folder_;
};

TemporaryFolder* BlocksFixture::folder_ = nullptr;

// Each call builds a new source from whole bytes, so no cached header carries over between
// thumbnails.
ImagePtr thumbnail(const Bytes& data, int max, bool transform, bool scaled = true) {
  ThumbnailOptions options;
  options.maxPixelSize = max;
  options.withTransform = transform;
  options.scaledDecoding = scaled;
  return ImageSource::withData(data)->createThumbnail(options);
}

// Samples at the centres of a 4 x 4 grid of cells in each of the 12 blocks
// agree with Pillow's thumbnail.
void expectSameBlocks(const Bitmap& ours, const Bitmap& pillow) {
  ASSERT_EQ(ours.width, pillow.width);
  ASSERT_EQ(ours.height, pillow.height);
  int checked = 0;
  // Samples the centre of each cell of a 24 x 24 grid, at (2g+1)/48 of each side. For the 700 x
  // 525 thumbnail that is 6 x 8 samples per block, none on a block edge: gx=0 gives x=14, gx=5
  // gives 160 and gx=6 gives 189, around the edge at 175.
  for (int gy = 0; gy < 24; ++gy) {
    for (int gx = 0; gx < 24; ++gx) {
      const int x = (2 * gx + 1) * ours.width / 48, y = (2 * gy + 1) * ours.height / 48;
      // The limit of 12 allows for decoder and resampler differences while still catching a wrong
      // block.
      EXPECT_LE(pixelDistance(ours.pixel(x, y), pillow.pixel(x, y)), 12) << x << "," << y;
      ++checked;
    }
  }
  // Counting confirms the loop bounds, 24 x 24 = 576 samples.
  EXPECT_EQ(checked, 576);
}

}  // namespace

TEST_F(BlocksFixture, ThumbnailOf4000x3000At700Is700x525AndTurnedByItsOrientation) {
  // blocks.jpg has no orientation, so the transform leaves the 700 x 525 result as scaled.
  auto plain = thumbnail(bytes("blocks.jpg"), 700, true);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->pixelWidth(), 700);
  EXPECT_EQ(plain->pixelHeight(), 525);
  EXPECT_EQ(plain->imageOrientation(), ImageOrientation::Up);

  // Orientation 6 swaps the sides after scaling. Without the transform, the stored 700-wide layout
  // stays.
  auto turned = thumbnail(bytes("turned.jpg"), 700, true);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->pixelWidth(), 525);
  EXPECT_EQ(turned->pixelHeight(), 700);
  auto untransformed = thumbnail(bytes("turned.jpg"), 700, false);
  ASSERT_TRUE(untransformed);
  EXPECT_EQ(untransformed->pixelWidth(), 700);

  // The oracle writes its thumbnails as raw RGBA files. If reading one fails, the result is an
  // empty Bitmap, which fails the size assertions in expectSameBlocks.
  ASSERT_TRUE(oracle("thumbnail '" + path("blocks.jpg") + "' 700 0 '" + path("plain.rgba") + "'"));
  ASSERT_TRUE(oracle("thumbnail '" + path("turned.jpg") + "' 700 1 '" + path("turned.rgba") + "'"));
  expectSameBlocks(plain->bitmap(), readRaw(path("plain.rgba")).value_or(Bitmap{}));
  expectSameBlocks(turned->bitmap(), readRaw(path("turned.rgba")).value_or(Bitmap{}));

  // The top-left block of the picture is at the top right once turned.
  EXPECT_LE(pixelDistance(turned->bitmap().pixel(500, 20), plain->bitmap().pixel(20, 20)), 12);
}

TEST_F(BlocksFixture, ThumbnailThroughAReaderInSmallPiecesEqualsTheOneFromWholeBytes) {
  const Bytes data = bytes("turned.jpg");
  ASSERT_FALSE(data.empty());
  std::int64_t furthest = 0;
  int calls = 0;
  auto source = ImageSource::withReader(static_cast<std::int64_t>(data.size()),
                                        [&](std::uint8_t* buffer, std::int64_t offset, std::size_t length,
                                            OptionalError*) -> std::size_t {
                                          // The reader returns at most 997 bytes per call, so
                                          // ImageSource must accept short reads and ask again.
                                          const std::size_t n = std::min<std::size_t>(length, 997);
                                          std::memcpy(buffer, data.data() + offset, n);
                                          // furthest records the highest byte reached, and it is
                                          // checked below to stay within the declared size.
                                          furthest = std::max(furthest, offset + static_cast<std::int64_t>(n));
                                          ++calls;
                                          return n;
                                        });
  EXPECT_EQ(source->type(), "public.jpeg");
  EXPECT_EQ(source->properties()[kCGImagePropertyOrientation].intValue(), 6);
  ThumbnailOptions options;
  options.maxPixelSize = 700;
  options.withTransform = true;
  auto pieces = source->createThumbnail(options);
  auto whole = thumbnail(data, 700, true);
  ASSERT_TRUE(pieces);
  ASSERT_TRUE(whole);
  // The comparison is bit for bit: the reader path and the whole-bytes path must decode
  // identically.
  EXPECT_EQ(pieces->bitmap(), whole->bitmap());
  EXPECT_LE(furthest, static_cast<std::int64_t>(data.size()));
  // To pass, the reader must have been called more times than there are whole 997-byte pieces in
  // the file.
  EXPECT_GT(calls, static_cast<int>(data.size() / 997));
}

// Both thumbnails skip the transform so they compare in stored layout. The scaled one decodes at
// 2/8 (1000 x 750) before resampling, while the full one resamples from 4000 x 3000.
TEST_F(BlocksFixture, ScaledDecodingGivesTheSameThumbnailAsAFullDecode) {
  auto scaled = thumbnail(bytes("blocks.jpg"), 700, false, true);
  auto full = thumbnail(bytes("blocks.jpg"), 700, false, false);
  ASSERT_TRUE(scaled);
  ASSERT_TRUE(full);
  expectSameBlocks(scaled->bitmap(), full->bitmap());
}

TEST(ImageSourceTest, ThumbnailSizes) {
  const struct {
    int width, height, max;
    int expectWidth, expectHeight;
  } cases[] = {
      {300, 200, 700, 300, 200},  // never enlarged
      {300, 200, 100, 100, 67},   // the shorter side rounded
      {200, 300, 100, 67, 100},
      {1000, 3, 100, 100, 1},     // at least one pixel
      {64, 64, 16, 16, 16},
  };
  // Each case runs for both JPEG and PNG, so the size rule is checked with and without libjpeg
  // scaling. For 300 x 200 at 100, height is lround(66.67) = 67. For 1000 x 3, lround(0.3) = 0 is
  // raised to 1. For 64 x 64, width takes 16 through >= and height 64 × 0.25 = 16.
  for (const auto& c : cases) {
    for (bool png : {false, true}) {
      JPEGOptions options;
      const Bitmap b = gradientBitmap(c.width, c.height);
      const Bytes data = png ? encodePNG(b).value() : encodeJPEG(b, options).value();
      auto thumb = thumbnail(data, c.max, true);
      ASSERT_TRUE(thumb);
      EXPECT_EQ(thumb->pixelWidth(), c.expectWidth) << c.width << "x" << c.height << " png " << png;
      EXPECT_EQ(thumb->pixelHeight(), c.expectHeight) << c.width << "x" << c.height << " png " << png;
    }
  }
}

namespace {

// exiftool's names (group 1) of the tags the properties carry.
struct TagName {
  // The sub-dictionary key in our properties.
  const char* dictionary;
  const char* key;
  // exiftool's group-qualified name, the key in its -G1 JSON.
  const char* exiftool;
};
// Our DateTime is exiftool's ModifyDate, ExposureBiasValue its ExposureCompensation, and
// FocalLenIn35mmFilm its FocalLengthIn35mmFormat. ISO is left out because ours is a list, so
// expectSameReading compares it separately.
const TagName kTagNames[] = {
    {kCGImagePropertyTIFFDictionary, "Make", "IFD0:Make"},
    {kCGImagePropertyTIFFDictionary, "Model", "IFD0:Model"},
    {kCGImagePropertyTIFFDictionary, "Orientation", "IFD0:Orientation"},
    {kCGImagePropertyTIFFDictionary, "DateTime", "IFD0:ModifyDate"},
    {kCGImagePropertyExifDictionary, "DateTimeOriginal", "ExifIFD:DateTimeOriginal"},
    {kCGImagePropertyExifDictionary, "ExposureTime", "ExifIFD:ExposureTime"},
    {kCGImagePropertyExifDictionary, "FNumber", "ExifIFD:FNumber"},
    {kCGImagePropertyExifDictionary, "ExposureProgram", "ExifIFD:ExposureProgram"},
    {kCGImagePropertyExifDictionary, "ExposureBiasValue", "ExifIFD:ExposureCompensation"},
    {kCGImagePropertyExifDictionary, "WhiteBalance", "ExifIFD:WhiteBalance"},
    {kCGImagePropertyExifDictionary, "FocalLenIn35mmFilm", "ExifIFD:FocalLengthIn35mmFormat"},
    {kCGImagePropertyGPSDictionary, "Latitude", "GPS:GPSLatitude"},
    {kCGImagePropertyGPSDictionary, "LatitudeRef", "GPS:GPSLatitudeRef"},
    {kCGImagePropertyGPSDictionary, "Longitude", "GPS:GPSLongitude"},
    {kCGImagePropertyGPSDictionary, "LongitudeRef", "GPS:GPSLongitudeRef"},
    {kCGImagePropertyGPSDictionary, "Altitude", "GPS:GPSAltitude"},
    {kCGImagePropertyGPSDictionary, "AltitudeRef", "GPS:GPSAltitudeRef"},
    {kCGImagePropertyGPSDictionary, "TimeStamp", "GPS:GPSTimeStamp"},
    {kCGImagePropertyGPSDictionary, "DateStamp", "GPS:GPSDateStamp"},
};

Value exiftoolReading(const std::string& file) {
  // -j asks for JSON, -n for numeric values rather than printed forms, and -G1 for the group
  // prefixes that kTagNames uses.
  const std::string json = exiftool("-j -n -G1 '" + file + "'");
  auto parsed = JSONSerialization::JSONObjectWithString(json);
  // exiftool's JSON is an array with one object per file. If parsing fails, a null Value is
  // returned, which fails the missing-tag assertion below.
  return parsed ? parsed->at(0) : Value();
}

void expectSameReading(const Value& ours, const Value& theirs) {
  for (const TagName& t : kTagNames) {
    const Value& mine = ours[t.dictionary][t.key];
    const Value& tool = theirs[t.exiftool];
    // The test stops at the first tag exiftool lacks, because comparing against null would prove
    // nothing.
    ASSERT_FALSE(tool.isNull()) << t.exiftool << " missing in exiftool's reading";
    if (tool.isText()) {
      EXPECT_EQ(mine.stringValue(), tool.text()) << t.key;
    } else {
      // Numbers match within a relative 1e-6, or an absolute 1e-6 near zero, to allow for rational
      // round trips. For 121.4737 the allowance is about 1.2e-4.
      EXPECT_NEAR(mine.doubleValue(), tool.doubleValue(), 1e-6 * std::max(1.0, std::fabs(tool.doubleValue())))
          << t.key;
    }
  }
  // ISO is a list in our dictionary and one number in exiftool's reading, so only the first entry
  // is compared.
  EXPECT_EQ(ours[kCGImagePropertyExifDictionary][kCGImagePropertyExifISOSpeedRatings].at(0).intValue(),
            theirs["ExifIFD:ISO"].intValue());
}

}  // namespace

TEST(ImagePropertiesTest, PropertiesOfAFixtureWrittenByExiftoolMatchExiftoolsReading) {
  TemporaryFolder folder;
  const std::string file = folder.path() + "/photo.jpg";
  JPEGOptions options;
  ASSERT_TRUE(writeBytes(file, encodeJPEG(gradientBitmap(120, 80), options).value()));
  // -n makes exiftool take the numeric forms. A positive longitude with reference W checks that
  // the degree stays positive and the side stays in the reference.
  exiftool("-overwrite_original -n -Orientation=6 -Make=Maker '-Model=Phone 6' "
           "'-ModifyDate=2014:03:12 08:05:09' '-DateTimeOriginal=2014:03:12 08:05:09' "
           "-ExposureTime=0.016666666666666666 -FNumber=2.2 -ISO=100 -ExposureProgram=3 -ExposureCompensation=-0.7 "
           "-WhiteBalance=1 -FocalLengthIn35mmFormat=29 -GPSLatitude=31.2304 -GPSLatitudeRef=N "
           "-GPSLongitude=121.4737 -GPSLongitudeRef=W -GPSAltitude=12.5 -GPSAltitudeRef=0 "
           "-GPSTimeStamp=08:05:09 -GPSDateStamp=2014:03:12 '" + file + "'");
  const Value theirs = exiftoolReading(file);
  // This confirms exiftool wrote the fixture before our reading is compared with its reading.
  ASSERT_EQ(theirs["IFD0:Orientation"].intValue(), 6);

  auto source = ImageSource::withData(readFile(file).value());
  const Value ours = source->properties();
  EXPECT_EQ(ours[kCGImagePropertyPixelWidth].intValue(), 120);
  EXPECT_EQ(ours[kCGImagePropertyPixelHeight].intValue(), 80);
  // The top-level Orientation is copied from the file's tag, beside the pixel size taken from the
  // JPEG header.
  EXPECT_EQ(ours[kCGImagePropertyOrientation].intValue(), 6);
  expectSameReading(ours, theirs);

  // The decoded image keeps the orientation: shown turned, 80 x 120 points.
  auto image = Image::imageWithData(readFile(file).value());
  ASSERT_TRUE(image);
  // Orientation 6 appears as Right, and the 120 x 80 pixels measure 80 x 120 points.
  EXPECT_EQ(image->imageOrientation(), ImageOrientation::Right);
  EXPECT_EQ(image->size(), (Size{80, 120}));
}

TEST(ImagePropertiesTest, ADictionaryWrittenWithAJpegReadsBackEqualWithExiftool) {
  Value properties = Value(Dict{
      {kCGImagePropertyOrientation, Value(8)},
      {kCGImagePropertyTIFFDictionary,
       Value(Dict{{"Make", Value("Maker")}, {"Model", Value("Phone 6 Plus")}, {"DateTime", Value("2015:01:02 03:04:05")}})},
      {kCGImagePropertyExifDictionary,
       Value(Dict{{"DateTimeOriginal", Value("2015:01:02 03:04:05")},
                  {"ExposureTime", Value(1.0 / 250)},
                  {"FNumber", Value(2.4)},
                  {"ExposureProgram", Value(2)},
                  {"ExposureBiasValue", Value(-1.0 / 3)},
                  {"ISOSpeedRatings", Value(List{Value(64)})},
                  {"WhiteBalance", Value(0)},
                  {"FocalLenIn35mmFilm", Value(29)}})},
      {kCGImagePropertyGPSDictionary,
       Value(Dict{{"Latitude", Value(39.9087)},
                  {"LatitudeRef", Value("N")},
                  {"Longitude", Value(116.3975)},
                  {"LongitudeRef", Value("E")},
                  {"Altitude", Value(43.25)},
                  {"AltitudeRef", Value(0)},
                  {"TimeStamp", Value("23:59:30.5")},
                  {"DateStamp", Value("2015:01:02")}})},
  });
  JPEGOptions options;
  options.quality = 0.9;
  options.properties = properties;
  auto data = encodeJPEG(gradientBitmap(64, 32), options);
  ASSERT_TRUE(data);
  TemporaryFolder folder;
  const std::string file = folder.path() + "/written.jpg";
  ASSERT_TRUE(writeBytes(file, *data));
  const Value theirs = exiftoolReading(file);
  EXPECT_EQ(theirs["IFD0:Orientation"].intValue(), 8);
  // exiftool reports the top-level Orientation written as IFD0:Orientation, so the expected
  // dictionary gets the "{TIFF}" copy that kTagNames compares.
  properties[kCGImagePropertyTIFFDictionary]["Orientation"] = Value(8);
  expectSameReading(properties, theirs);

  // And we read back what we wrote.
  const Value ours = ImageSource::withData(*data)->properties();
  // The same table checks our reader against exiftool's reading of the file we wrote.
  expectSameReading(ours, theirs);
  // 30.5 seconds survives as a rational and reads back with its fraction.
  EXPECT_EQ(ours[kCGImagePropertyGPSDictionary]["TimeStamp"], Value("23:59:30.5"));
}

TEST(ImagePropertiesTest, NegativeDegreesGetTheirSideAndWrongKindsAreSkipped) {
  const Value properties = Value(Dict{
      {kCGImagePropertyGPSDictionary, Value(Dict{{"Latitude", Value(-33.8568)}, {"Longitude", Value(-70.6483)}})},
      {kCGImagePropertyTIFFDictionary, Value(Dict{{"Make", Value(42)}, {"Model", Value("Phone")}})},
      {kCGImagePropertyExifDictionary, Value(Dict{{"FNumber", Value("wide")}, {"Unknown", Value(1)}})},
  });
  // The negative degrees carry no reference, so they should gain S and W. Make 42 and FNumber
  // "wide" have the wrong kinds, and Unknown is not a named tag, so all three are skipped.
  auto segment = exifSegment(properties);
  ASSERT_TRUE(segment);
  const Value read = propertiesFromExif(segment->data(), segment->size());
  EXPECT_EQ(read[kCGImagePropertyGPSDictionary]["LatitudeRef"], Value("S"));
  EXPECT_EQ(read[kCGImagePropertyGPSDictionary]["LongitudeRef"], Value("W"));
  EXPECT_NEAR(read[kCGImagePropertyGPSDictionary]["Latitude"].doubleValue(), 33.8568, 1e-9);
  // Only Model remains in "{TIFF}".
  EXPECT_EQ(read[kCGImagePropertyTIFFDictionary], Value(Dict{{"Model", Value("Phone")}}))
      << JSONSerialization::stringWithJSONObject(read).value_or("?");
  // With every "{Exif}" entry skipped, no sub-dictionary is read at all. No orientation was given,
  // so none is read back either.
  EXPECT_TRUE(read[kCGImagePropertyExifDictionary].isNull());
  EXPECT_TRUE(read.find(kCGImagePropertyOrientation) == nullptr);

  // Nothing to write makes no segment; a PNG has only its size.
  EXPECT_EQ(exifSegment(Value(Dict{})), Bytes{});
  const Value png = ImageSource::withData(encodePNG(gradientBitmap(5, 3)).value())->properties();
  // A PNG's properties are exactly the two size keys, because loadHeader stores an empty
  // dictionary for PNG.
  EXPECT_EQ(png, Value(Dict{{kCGImagePropertyPixelWidth, Value(5)}, {kCGImagePropertyPixelHeight, Value(3)}}));
}
