/*
 * Exercises the kit's class operations against exact expected values, mostly traced by hand or by
 * a plain reference written beside the test. The fixture fixes the device time zone and clears the
 * singleton's current scan screen after each test, so date texts and forwarded usage events do not
 * depend on earlier tests. Frame tests build '420f' and BGRA pixel buffers from seeded random
 * bytes and compare every pixel with `kitRGB`, the fixed-point formula written out here. The blur
 * test compares `blur` with `plainBox`, a direct box sum, for several window sides and pass
 * counts.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/camera/pixel_buffer.h"
#include "platform/core/clock.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "platform/image/yuv.h"
#include "platform/text/date_format.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/ui_driver.h"
#include "scan/kit/FKDateFormat.h"
#include "scan/kit/FKGlobalFunction.h"
#include "scan/kit/ferrikSingleTon.h"

namespace {

using platform::Bitmap;
using platform::Image;
using platform::ImageOrientation;
using platform::Rect;

class KitUtilitiesTest : public ::testing::Test {
 protected:
  // The device zone is set before any date is formatted, so the hour and day texts of the date
  // test come out the same on every machine.
  KitUtilitiesTest() { platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai")); }
  // Clearing the current screen keeps a screen set by one test from receiving another test's usage
  // events.
  ~KitUtilitiesTest() override { ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr); }

  // gtest builds a fresh fixture for each test, so root_ and ui_ are made anew each time.
  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
};

TEST_F(KitUtilitiesTest, URLTests) {
  struct Case {
    const char* text;
    bool isURL;
  };
  // The scheme must begin the text, in any letter case, and be followed by "://"; a leading space,
  // another scheme or a single slash fails.
  for (const Case& c : std::vector<Case>{{"http://a.cn/x", true},
                                         {"HTTPS://a.cn", true},
                                         {"Http://a", true},
                                         {" http://a.cn", false},
                                         {"ftp://a.cn", false},
                                         {"http:/a.cn", false},
                                         {"", false}}) {
    EXPECT_EQ(FKGlobalFunction::isURLString(c.text), c.isURL) << c.text;
  }
  // Both the null value and a number count as empty; only the text value does not.
  EXPECT_TRUE(FKGlobalFunction::isEmptyString(platform::Value()));
  EXPECT_TRUE(FKGlobalFunction::isEmptyString(platform::Value(12)));
  EXPECT_FALSE(FKGlobalFunction::isEmptyString(platform::Value("x")));

  struct HostCase {
    const char* url;
    bool valid;
  };
  // A host passes only if it equals the given host or ends in a dot plus that host; one that
  // merely starts with it, or has extra letters before it without a dot, fails, and so does a text
  // without a scheme.
  for (const HostCase& c : std::vector<HostCase>{{"http://ferrik.cn/a?b=1", true},
                                                 {"https://www.ferrik.cn", true},
                                                 {"http://a.b.ferrik.cn/x y", true},  // escaped before parsing
                                                 {"HTTP://WWW.FERRIK.CN", true},
                                                 {"http://notferrik.cn", false},
                                                 {"http://ferrik.cn.evil.com", false},
                                                 {"ferrik.cn", false},
                                                 {"", false}}) {
    EXPECT_EQ(FKGlobalFunction::isValidUrl(c.url, "ferrik.cn"), c.valid) << c.url;
  }
}

TEST_F(KitUtilitiesTest, TextsAndEscapes) {
  // The items are read as pairs of class and text, and each pair gives one span followed by a
  // space; in a price class only the part from the decimal point on is kept, so "12.50" gives
  // ".50" and "12" gives an empty span.
  EXPECT_EQ(FKGlobalFunction::combineFormatString({" ", "3"}), "<span class=\"Arial14Color51\">   </span> ");
  EXPECT_EQ(FKGlobalFunction::combineFormatString({"priceTextYellow12", "12.50", "title", "衬衫"}),
            "<span class=\"priceTextYellow12\">.50</span> <span class=\"title\">衬衫</span> ");
  EXPECT_EQ(FKGlobalFunction::combineFormatString({"priceTextYellow12", "12"}),
            "<span class=\"priceTextYellow12\"></span> ");
  // A single item has no partner, so no span is written; an empty list gives an empty text too.
  EXPECT_EQ(FKGlobalFunction::combineFormatString({"title"}), "");
  EXPECT_EQ(FKGlobalFunction::combineFormatString({}), "");

  // Every ampersand is escaped, even one already starting an entity, so "&amp;" becomes
  // "&amp;amp;"; the reverse undoes exactly one level.
  EXPECT_EQ(FKGlobalFunction::replaceSpecial("a&b&amp;"), "a&amp;b&amp;amp;");
  EXPECT_EQ(FKGlobalFunction::replaceSpecialReverse("a&amp;b&amp;amp;"), "a&b&amp;");

  // Only letters, digits and - . _ ~ stay; the reserved characters too are escaped.
  EXPECT_EQ(FKGlobalFunction::URLEncodedString("aZ09-._~ =,!$&'()*+;@?\"<>#/:\t\n%é"),
            "aZ09-._~%20%3D%2C%21%24%26%27%28%29%2A%2B%3B%40%3F%22%3C%3E%23%2F%3A%09%0A%25%C3%A9");
  // The three bytes are escaped one by one, with upper-case hex, like any other byte outside the
  // unreserved set.
  EXPECT_EQ(FKGlobalFunction::URLEncodedString("\xEF\xBF\xBC"), "%EF%BF%BC");
  // The text is first turned into bytes of the given encoding, so the Chinese character gives two
  // escaped bytes, the space "%20" and the letter stays as it is.
  EXPECT_EQ(FKGlobalFunction::URLEncodedStringWithCFStringEncoding(platform::TextEncoding::gb18030, "中 a"),
            "%D6%D0%20a");
  // Only the size segment of the path becomes "160x160"; the "60x60" inside the file name stays.
  EXPECT_EQ(FKGlobalFunction::pic60To80("http://i/60x60/a_60x60.jpg"), "http://i/160x160/a_60x60.jpg");
  EXPECT_EQ(FKGlobalFunction::pic60To80(std::nullopt), std::nullopt);
  // Two bytes fill less than one group of three, so the result ends with one padding "=".
  EXPECT_EQ(FKGlobalFunction::base64forData(platform::Bytes{'a', 'b'}), "YWI=");
  EXPECT_EQ(FKGlobalFunction::boundImageData(-3), 0);
  EXPECT_EQ(FKGlobalFunction::boundImageData(300), 255);
  EXPECT_EQ(FKGlobalFunction::boundImageData(77), 77);
}

TEST_F(KitUtilitiesTest, DatesOnTheVirtualClock) {
  const double now = platform::Clock::now();
  struct Case {
    double ago;
    const char* text;
  };
  // The hour is the first unit: 3599 s is under an hour and counts as just now, 86399 s gives
  // 86399 / 3600 = 23 hours, 604799 s gives 6 days, and 604800 s is a full week. A date in the
  // future under an hour is also just now; two hours ahead gives a negative count.
  for (const Case& c : std::vector<Case>{{0, "刚刚"},
                                         {3599, "刚刚"},
                                         {-3599, "刚刚"},
                                         {3600, "1小时前"},
                                         {86399, "23小时前"},
                                         {86400, "1天前"},
                                         {604799, "6天前"},
                                         {604800, "1周前"},
                                         {-7200, "-2小时前"}}) {
    EXPECT_EQ(FKGlobalFunction::sinceNow(platform::Date{now - c.ago}), c.text) << c.ago;
  }
  // The parser reads only up to the minutes, so the text after them, even the seconds "59", is
  // ignored and the date holds 08:09:00; "08:0" is too short to fill the minutes, and slashes do
  // not match the dashes.
  auto date = FKGlobalFunction::string2Date("2014-03-05 08:09:59 extra");
  ASSERT_TRUE(date);
  EXPECT_EQ(FKGlobalFunction::getStringFromDate(*date), "03-05 08:09");
  EXPECT_FALSE(FKGlobalFunction::string2Date("2014-03-05 08:0"));
  EXPECT_FALSE(FKGlobalFunction::string2Date("2014/03/05 08:09"));

  // An empty format falls back to hours, minutes and seconds; the seconds print as 00 because the
  // parse dropped them.
  EXPECT_EQ(stringWithFormat_FK(*date, ""), "08:09:00");
  EXPECT_EQ(stringWithFormat_FK(*date, "yyyy年MM月dd日"), "2014年03月05日");
  EXPECT_EQ(dateFromString_FK("08:09:00", ""), platform::DateFormatter("HH:mm:ss").dateFromString("08:09:00"));
  // A locale given once stays on the thread's formatter.
  ASSERT_TRUE(dateFromString_FK("Mar 05, 2014", "MMM dd, yyyy", std::string("en_US")));
  // The month is printed as an English abbreviation, which shows that the locale given in the
  // parse above stayed on this thread's formatter.
  EXPECT_EQ(stringWithFormat_FK(*date, "MMM"), "Mar");
}

TEST_F(KitUtilitiesTest, CropRectanglesPerOrientationAndTheRoundedCrop) {
  // A 40 x 30 bitmap, shown as 40 x 30 (up, down) or 30 x 40 (turned).
  Bitmap bitmap = Bitmap::filled(40, 30);
  for (int y = 0; y < 30; ++y) {
    // Byte 0 of each pixel holds its column and byte 1 its row, so a crop's first pixel tells
    // where in the source it began.
    for (int x = 0; x < 40; ++x) *bitmap.pixel(x, y) = static_cast<std::uint8_t>(x), bitmap.pixel(x, y)[1] = static_cast<std::uint8_t>(y);
  }
  const Rect r = Rect::make(1, 2, 3, 4);
  struct Case {
    ImageOrientation orientation;
    Rect expected;
  };
  // For Down the rectangle is turned half way: x = 40 - 3 - 1 = 36 and y = 30 - 4 - 2 = 24. For
  // the turned orientations width and height swap; Left gives x = 40 - 4 - 2 = 34, Right gives y =
  // 30 - 3 - 1 = 26. Each mirrored orientation expects the same rectangle as its plain one.
  for (const Case& c : std::vector<Case>{{ImageOrientation::Up, Rect::make(1, 2, 3, 4)},
                                         {ImageOrientation::UpMirrored, Rect::make(1, 2, 3, 4)},
                                         {ImageOrientation::Down, Rect::make(40 - 3 - 1, 30 - 4 - 2, 3, 4)},
                                         {ImageOrientation::DownMirrored, Rect::make(36, 24, 3, 4)},
                                         // shown 30 x 40: W = 30, H = 40
                                         {ImageOrientation::Left, Rect::make(40 - 4 - 2, 1, 4, 3)},
                                         {ImageOrientation::LeftMirrored, Rect::make(34, 1, 4, 3)},
                                         {ImageOrientation::Right, Rect::make(2, 30 - 3 - 1, 4, 3)},
                                         {ImageOrientation::RightMirrored, Rect::make(2, 26, 4, 3)}}) {
    auto image = Image::withBitmap(bitmap, 1, c.orientation);
    EXPECT_EQ(FKGlobalFunction::convertCropRect(r, *image), c.expected) << static_cast<int>(c.orientation);
  }
  // 21 x 13 around its centre becomes 24 x 16: (10, 10) moves to (8.5, 8.5).
  auto up = Image::withBitmap(bitmap, 1, ImageOrientation::Up);
  // Each side goes to the nearest multiple of 8, 21 to 24 and 13 to 16, and the origin moves back
  // by half the growth, 10 - 1.5 = 8.5, so the first pixel is column 8, row 8 and the last column
  // is 8 + 23 = 31.
  auto crop = FKGlobalFunction::cropImage(up, Rect::make(10, 10, 21, 13));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->pixelWidth(), 24);
  EXPECT_EQ(crop->pixelHeight(), 16);
  EXPECT_EQ(crop->bitmap().rgba(0, 0)[0], 8);
  EXPECT_EQ(crop->bitmap().rgba(0, 0)[1], 8);
  EXPECT_EQ(crop->bitmap().rgba(23, 15)[0], 31);
  // 11 rounds down to 8, 12 up to 16; the crop keeps the orientation.
  auto right = Image::withBitmap(bitmap, 1, ImageOrientation::Right);
  auto turned = FKGlobalFunction::cropImage(right, Rect::make(4, 4, 11, 12));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->imageOrientation(), ImageOrientation::Right);
  EXPECT_EQ(turned->size(), (platform::Size{8, 16}));
}

// A frame's planes: the luma and the interleaved chroma, one stride.
struct Frame {
  int width, height, stride;
  std::vector<std::uint8_t> bytes;  // luma rows, then chroma rows
  // Luma byte of pixel (x, row): the plane's rows are `stride` apart.
  std::uint8_t y(int x, int row) const { return bytes[row * stride + x]; }
  // Chroma sits after the luma rows, one row for each two luma rows and one pair for each two
  // columns; pixel (5, 3) reads chroma row 1, bytes 4 (U) and 5 (V).
  std::uint8_t u(int x, int row) const { return bytes[stride * height + (row / 2) * stride + (x / 2) * 2]; }
  std::uint8_t v(int x, int row) const { return bytes[stride * height + (row / 2) * stride + (x / 2) * 2 + 1]; }
};

Frame randomFrame(int width, int height, int stride, std::uint32_t seed) {
  // The chroma plane has half the rows rounded up, so 6 luma rows give 6 + 3 = 9 rows in all, and
  // 4 give 6.
  Frame f{width, height, stride, std::vector<std::uint8_t>(static_cast<std::size_t>(stride) * (height + (height + 1) / 2))};
  std::mt19937 random(seed);
  for (auto& b : f.bytes) b = static_cast<std::uint8_t>(random());
  return f;
}

// The kit's formula for one pixel, written out here.
std::array<int, 3> kitRGB(int Y, int U, int V) {
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  // With Y = 16 and U = V = 128, e = 0; R = (52352 >> 8) - 204 = 0, G = (-39424 >> 8) + 154 = 0
  // and B = (66048 >> 8) - 258 = 0, so video black maps to 0, 0, 0. With Y = 235 and V = 128, e =
  // 65262 and R = (117614 >> 8) - 204 = 255.
  const int e = 298 * Y - 4768;
  return {clamp(((409 * V + e) >> 8) - 204), clamp(((e - 208 * V - 100 * U) >> 8) + 154),
          clamp(((516 * U + e) >> 8) - 258)};
}

TEST_F(KitUtilitiesTest, YUVConversionFollowsTheFixedPointFormulaMirroredForTheFrontCamera) {
  // Through a camera frame (with its padded rows), back and front.
  auto buffer = std::make_shared<platform::PixelBuffer>(10, 6);
  // The frame takes the pixel buffer's own row stride, so the copied bytes keep the buffer's
  // padding and the check reads through it.
  Frame f{10, 6, static_cast<int>(buffer->bytesPerRowOfPlane(1)), {}};
  ASSERT_EQ(buffer->bytesPerRowOfPlane(0), buffer->bytesPerRowOfPlane(1));
  Frame source = randomFrame(10, 6, f.stride, 7);
  // The first six stride-long rows go to the luma plane and the rest, three chroma rows, to the
  // chroma plane.
  std::copy(source.bytes.begin(), source.bytes.begin() + f.stride * 6, buffer->writablePlane(0));
  std::copy(source.bytes.begin() + f.stride * 6, source.bytes.end(), buffer->writablePlane(1));
  platform::SampleBuffer sample(buffer, 0);
  for (bool front : {false, true}) {
    auto image = FKGlobalFunction::dataFromSampleBuffer(sample, front);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageOrientation(), ImageOrientation::Right);
    ASSERT_EQ(image->pixelWidth(), 10);
    ASSERT_EQ(image->pixelHeight(), 6);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 10; ++x) {
        const auto expected = kitRGB(source.y(x, y), source.u(x, y), source.v(x, y));
        // For the front camera rows come out flipped, so source row y lands on row 5 - y; the back
        // camera keeps rows in place.
        const auto got = image->bitmap().rgba(x, front ? 5 - y : y);
        ASSERT_EQ((std::array<int, 4>{got[0], got[1], got[2], got[3]}),
                  (std::array<int, 4>{expected[0], expected[1], expected[2], 255}))
            << x << "," << y << (front ? " front" : " back");
      }
    }
  }
  // A frame whose lock fails gives none.
  platform::PixelBufferTesting::setLockFailing(true);
  EXPECT_FALSE(FKGlobalFunction::dataFromSampleBuffer(sample, false));
  platform::PixelBufferTesting::setLockFailing(false);

  // From memory: the picture is turned upright (shown a quarter clockwise).
  Frame memory = randomFrame(8, 4, 12, 11);
  // A stride of 12 for 8 columns puts 4 unused bytes at the end of each row, which the conversion
  // must step over.
  tagYUVData yuv{8, 4, 12, memory.bytes.data()};
  auto upright = FKGlobalFunction::uiimageFromYUVData(yuv);
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->imageOrientation(), ImageOrientation::Up);
  const double scale = upright->scale();
  ASSERT_EQ(upright->pixelWidth(), static_cast<int>(4 * scale / scale));
  ASSERT_EQ(upright->pixelHeight(), 8);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const auto expected = kitRGB(memory.y(x, y), memory.u(x, y), memory.v(x, y));
      // The picture is turned a quarter clockwise: source pixel (x, y) of the 8 x 4 frame lands at
      // column 3 - y, row x of the 4 x 8 image.
      const auto got = upright->bitmap().rgba(3 - y, x);
      EXPECT_EQ((std::array<int, 3>{got[0], got[1], got[2]}), expected) << x << "," << y;
    }
  }
  // Without data there is nothing to read, so the answer is none.
  EXPECT_FALSE(FKGlobalFunction::uiimageFromYUVData(tagYUVData{8, 4, 12, nullptr}));
}

TEST_F(KitUtilitiesTest, ABgraFrameBecomesAnImageOfItsExactPixels) {
  // 3 x 2 pixels, rows padded past their 12 bytes.
  auto buffer = std::make_shared<platform::PixelBuffer>(3, 2, platform::kPixelFormat32BGRA);
  // The padding past 12 bytes is filled with 0xEE below, so reading any of it would show in the
  // image.
  ASSERT_GT(buffer->bytesPerRow(), 12u);
  const std::uint8_t bgra[2][3][4] = {{{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}},
                                      {{10, 20, 30, 255}, {200, 150, 100, 128}, {1, 2, 3, 0}}};
  ASSERT_EQ(buffer->lockBaseAddress(0), platform::kPixelBufferSuccess);
  for (int y = 0; y < 2; ++y) {
    std::copy_n(&bgra[y][0][0], 12, buffer->baseAddress() + y * buffer->bytesPerRow());
    std::fill_n(buffer->baseAddress() + y * buffer->bytesPerRow() + 12, buffer->bytesPerRow() - 12, 0xEE);
  }
  buffer->unlockBaseAddress(0);
  platform::SampleBuffer sample(buffer, 0);
  auto image = FKGlobalFunction::imageFromSampleBuffer(sample);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imageOrientation(), ImageOrientation::Right);
  EXPECT_EQ(image->scale(), 1);
  ASSERT_EQ(image->pixelWidth(), 3);
  ASSERT_EQ(image->pixelHeight(), 2);
  const std::vector<std::array<std::uint8_t, 4>> rgba = {{255, 0, 0, 255}, {0, 255, 0, 255},   {0, 0, 255, 255},
                                                         {30, 20, 10, 255}, {100, 150, 200, 128}, {3, 2, 1, 0}};
  // Each expected pixel is its source pixel with bytes 0 and 2 swapped, in row order: i % 3 is the
  // column, i / 3 the row.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image->bitmap().rgba(i % 3, i / 3), rgba[i]) << i;
  // The conversion unlocks the buffer again before it returns.
  EXPECT_FALSE(buffer->isLocked());

  // Frames it does not read give none, and each conversion reads only its own format.
  struct Case {
    const char* name;
    platform::SampleBuffer sample;
    bool lockFails;
  };
  // The cases are a frame of the other format, a BGRA frame of size zero, a sample without a pixel
  // buffer, and a valid frame whose lock fails.
  const Case cases[] = {
      {"a '420f' frame", platform::SampleBuffer(std::make_shared<platform::PixelBuffer>(3, 2), 0), false},
      {"a frame without pixels",
       platform::SampleBuffer(std::make_shared<platform::PixelBuffer>(0, 0, platform::kPixelFormat32BGRA), 0), false},
      {"no pixel buffer", platform::SampleBuffer(nullptr, 0), false},
      {"a lock that fails", sample, true},
  };
  for (const Case& c : cases) {
    platform::PixelBufferTesting::setLockFailing(c.lockFails);
    EXPECT_FALSE(FKGlobalFunction::imageFromSampleBuffer(c.sample)) << c.name;
    platform::PixelBufferTesting::setLockFailing(false);
  }
  // The bi-planar conversion, too, gives none for this BGRA frame.
  EXPECT_FALSE(FKGlobalFunction::dataFromSampleBuffer(sample, false));
}

TEST_F(KitUtilitiesTest, TheHardwareAddressIsEn0sFromTheInterfaceList) {
  auto& device = platform::Device::current();
  // The device's list is kept so it can be put back after the cases, leaving other tests the real
  // interfaces.
  const auto kept = device.networkInterfaces();
  using Address = std::array<std::uint8_t, 6>;
  const platform::NetworkInterface loopback{"lo0", "127.0.0.1", true, std::nullopt};
  struct Case {
    const char* name;
    std::vector<platform::NetworkInterface> interfaces;
    std::optional<std::string> address;
  };
  // Only the interface named "en0" counts; another interface's address is ignored, and an "en0"
  // without an address gives none as if it were missing.
  const std::vector<Case> cases = {
      {"the device's own list", kept, "02:00:00:00:00:00"},
      {"an address of its own",
       {loopback, {"pdp_ip0", "10.1.2.3", false, Address{1, 2, 3, 4, 5, 6}},
        {"en0", "192.168.1.20", false, Address{0xA4, 0x5E, 0x60, 0x0B, 0xC2, 0xFF}}},
       "A4:5E:60:0B:C2:FF"},
      {"en0 without an address", {loopback, {"en0", "192.168.1.20", false, std::nullopt}}, std::nullopt},
      {"no en0", {loopback, {"pdp_ip0", "10.1.2.3", false, Address{1, 2, 3, 4, 5, 6}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    device.setNetworkInterfaces(c.interfaces);
    EXPECT_EQ(FKGlobalFunction::macaddress(), c.address) << c.name;
  }
  device.setNetworkInterfaces(kept);
}

TEST_F(KitUtilitiesTest, YUVConversionReadsVideoRangeWhereThePlatformReadsFullRange) {
  // A frame in video range (Y 16..235, Cb and Cr 16..240); the same frame
  // stretched to full range is what the platform's conversion reads as the
  // same colours. The two agree within the rounding of the fixed point.
  const int w = 64, h = 32, stride = 64;
  Frame video{w, h, stride, std::vector<std::uint8_t>(static_cast<std::size_t>(stride) * (h + h / 2))};
  std::mt19937 random(3);
  for (int i = 0; i < stride * h; ++i) video.bytes[i] = static_cast<std::uint8_t>(16 + random() % 220);
  for (int i = stride * h; i < static_cast<int>(video.bytes.size()); ++i) {
    video.bytes[i] = static_cast<std::uint8_t>(16 + random() % 225);
  }
  Frame full = video;
  // Luma is stretched by 255 / 219 after subtracting 16, chroma by 255 / 224 around 128, then
  // clamped, giving the full-range frame the platform's conversion takes.
  for (int i = 0; i < stride * h; ++i) full.bytes[i] = static_cast<std::uint8_t>(std::lround((video.bytes[i] - 16) * 255.0 / 219));
  for (int i = stride * h; i < static_cast<int>(full.bytes.size()); ++i) {
    full.bytes[i] = static_cast<std::uint8_t>(std::clamp<long>(std::lround((video.bytes[i] - 128) * 255.0 / 224 + 128), 0, 255));
  }
  std::vector<std::uint8_t> platformRGBA(static_cast<std::size_t>(w) * h * 4);
  platform::biPlanar420ToRGBA({full.bytes.data(), static_cast<std::size_t>(stride), full.bytes.data() + stride * h,
                               static_cast<std::size_t>(stride)},
                              w, h, platformRGBA.data(), static_cast<std::size_t>(w) * 4);
  auto buffer = std::make_shared<platform::PixelBuffer>(w, h);
  ASSERT_EQ(buffer->bytesPerRowOfPlane(0), buffer->bytesPerRowOfPlane(1));
  // The rows are copied one by one because the buffer's stride may differ from the 64 used here.
  for (int row = 0; row < h; ++row) {
    std::copy_n(video.bytes.data() + row * stride, w, buffer->writablePlane(0) + row * buffer->bytesPerRowOfPlane(0));
  }
  for (int row = 0; row < h / 2; ++row) {
    std::copy_n(video.bytes.data() + stride * h + row * stride, w,
                buffer->writablePlane(1) + row * buffer->bytesPerRowOfPlane(1));
  }
  auto image = FKGlobalFunction::dataFromSampleBuffer(platform::SampleBuffer(buffer, 0), false);
  ASSERT_TRUE(image);
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(image->bitmap().rgba(x, y)[c] - platformRGBA[(y * w + x) * 4 + c]));
      }
    }
  }
  // A difference of at most 3 per channel allows for the rounding of the 8-bit fixed point against
  // the platform's own arithmetic.
  EXPECT_LE(worst, 3);
}

// The box sum the blur promises, written plainly: the window's rows y - h ..
// y + h - 1 and columns x - h + 1 .. x + h, outside pixels zero, divided by
// S x S; byte 0 opaque.
std::vector<std::uint8_t> plainBox(const std::vector<std::uint8_t>& in, int width, int height, int side) {
  const int half = side / 2;
  int shift = 0;
  while ((1 << shift) < side) ++shift;
  std::vector<std::uint8_t> out(in.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* o = &out[(y * width + x) * 4];
      o[0] = 255;
      for (int c = 1; c <= 3; ++c) {
        long sum = 0;
        // For side 4, half is 2, so the window takes rows y - 2 .. y + 1 and columns x - 1 .. x +
        // 2, clipped to the image; the clipped pixels add nothing but the divisor stays 16.
        for (int yy = std::max(0, y - half); yy <= std::min(height - 1, y + half - 1); ++yy) {
          for (int xx = std::max(0, x - half + 1); xx <= std::min(width - 1, x + half); ++xx) sum += in[(yy * width + xx) * 4 + c];
        }
        o[c] = static_cast<std::uint8_t>(sum >> (2 * shift));
      }
    }
  }
  return out;
}

TEST_F(KitUtilitiesTest, BlurIsThePlainBoxSumAndLeavesTheDestinationAloneOutsideItsDomain) {
  const int w = 37, h = 23;
  std::vector<std::uint8_t> source(static_cast<std::size_t>(w) * h * 4);
  std::mt19937 random(5);
  for (auto& b : source) b = static_cast<std::uint8_t>(random());
  struct Case {
    int blurSize, side, passes;
  };
  // Each blur size maps to the largest power of two not above it: 5 and 7 give 4, 31 gives 16. The
  // case of 7 with 2 passes checks that a second pass reads the first pass's result.
  for (const Case& c : std::vector<Case>{{2, 2, 1}, {5, 4, 1}, {8, 8, 1}, {7, 4, 2}, {31, 16, 1}}) {
    SCOPED_TRACE(testing::Message() << "blur size " << c.blurSize << ", " << c.passes << " passes");
    std::vector<std::uint8_t> expected = source;
    for (int p = 0; p < c.passes; ++p) expected = plainBox(expected, w, h, c.side);
    // The destination starts as 0xAA so any byte the blur leaves unwritten would show.
    std::vector<std::uint8_t> destination(source.size(), 0xAA);
    ASSERT_EQ(blur(source.data(), destination.data(), w, h, c.blurSize, c.passes), 1);
    EXPECT_EQ(destination, expected);
    // One buffer as source and destination.
    std::vector<std::uint8_t> inPlace = source;
    // The same result when source and destination are one buffer shows the blur does not read
    // pixels it has already overwritten.
    ASSERT_EQ(blur(inPlace.data(), inPlace.data(), w, h, c.blurSize, c.passes), 1);
    EXPECT_EQ(inPlace, expected);
  }
  // Outside the domain: 0, and the destination byte for byte as it was.
  struct Outside {
    const char* why;
    int width, height, blurSize;
  };
  // Width 8 with size 8 or 9 gives a window at least as wide as the image; one row is fewer than
  // half a window of 4; size 1 and size 0 are below 2.
  for (const Outside& o : std::vector<Outside>{{"a size below 2", 37, 23, 1},
                                               {"a size of 0", 37, 23, 0},
                                               {"a window as wide as the image", 8, 23, 8},
                                               {"a window wider than the image", 8, 23, 9},
                                               {"fewer rows than half a window", 37, 1, 4},
                                               {"no pixels", 0, 0, 4}}) {
    std::vector<std::uint8_t> destination(source.size(), 0x5C);
    EXPECT_EQ(blur(source.data(), destination.data(), o.width, o.height, o.blurSize, 1), 0) << o.why;
    EXPECT_EQ(destination, std::vector<std::uint8_t>(source.size(), 0x5C)) << o.why;
  }
  // A null source also answers 0.
  EXPECT_EQ(blur(nullptr, source.data(), w, h, 4, 1), 0);

  // The image form: the blur of its pixels (alpha first inside), opaque.
  Bitmap flat = Bitmap::filled(16, 24, {200, 100, 50, 255});
  // The window side is 4 on a 16 x 24 flat image, so the centre pixel has all 16 window pixels
  // inside and keeps its colour.
  auto blurred = FKGlobalFunction::doBlurImg(Image::withBitmap(flat), 4, 1);
  ASSERT_TRUE(blurred);
  EXPECT_EQ(blurred->pixelWidth(), 16);
  EXPECT_EQ(blurred->pixelHeight(), 24);
  EXPECT_EQ(blurred->bitmap().rgba(8, 12), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));
  // The corner's window reaches rows 0..1 and columns 0..2, 6 pixels of 16: 200 x 6 / 16 = 75, 100
  // x 6 / 16 = 37 and 50 x 6 / 16 = 18 after the shift truncates.
  EXPECT_EQ(blurred->bitmap().rgba(0, 0), (std::array<std::uint8_t, 4>{75, 37, 18, 255}));  // 6 of 16 inside
}

TEST_F(KitUtilitiesTest, FlagsInTheUserDefaults) {
  // A key never set reads as -1.
  EXPECT_EQ(FKGlobalFunction::getState4Key("scanState"), -1);
  FKGlobalFunction::setState4Key("scanState", 3);
  EXPECT_EQ(FKGlobalFunction::getState4Key("scanState"), 3);
  // The first query of a key answers true and marks it, so each later query answers false; a
  // different key has its own first time.
  EXPECT_TRUE(FKGlobalFunction::isFirstAlert4Key("firstAlbumAlert"));
  EXPECT_FALSE(FKGlobalFunction::isFirstAlert4Key("firstAlbumAlert"));
  EXPECT_FALSE(FKGlobalFunction::isFirstAlert4Key("firstAlbumAlert"));
  EXPECT_TRUE(FKGlobalFunction::isFirstAlert4Key("anotherAlert"));
}

TEST_F(KitUtilitiesTest, JumpToTheStandAloneAppOrItsStorePage) {
  QMRegisterScanInterface();
  auto& application = platform::Application::shared();
  // Not installed: the store page of the build.
  FKGlobalFunction::jumpToFerrik(std::string("x"));
  ASSERT_EQ(application.openedURLs().size(), 1u);
  EXPECT_EQ(application.openedURLs()[0].absoluteString(), kFerrikStorePagePlaceholder);

  application.registerURLScheme("ferrik");
  // With the scheme registered and no barcode, the bare scheme link is opened.
  FKGlobalFunction::jumpToFerrik(std::nullopt);
  ASSERT_EQ(application.openedURLs().size(), 2u);
  EXPECT_EQ(application.openedURLs()[1].absoluteString(), "ferrik://");

  // A text with a quote and a backslash stays one JSON string.
  const std::string text = "69\",\"x\":\"1\\ 条码";
  FKGlobalFunction::jumpToFerrik(text);
  ASSERT_EQ(application.openedURLs().size(), 3u);
  const std::string link = application.openedURLs()[2].absoluteString();
  const std::string prefix = "ferrik://barcode/?data=";
  ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
  // The data was escaped, then the whole link once more: two decodings.
  auto once = platform::percentDecode(link.substr(prefix.size()));
  ASSERT_TRUE(once);
  auto twice = platform::percentDecode(*once);
  ASSERT_TRUE(twice) << *once;
  auto json = platform::JSONSerialization::JSONObjectWithString(*twice);
  ASSERT_TRUE(json) << *twice;
  ASSERT_EQ(json->size(), 1u);
  EXPECT_EQ((*json)["barcode"].text(), text);
}

struct HostDelegate : ferrikViewControllerDelegate {
  // Each event is recorded by name, and the two-argument form adds the "type" entry, so the test
  // can tell which form was called.
  void ferrikStepwatch(const std::string& name) override { events.push_back(name); }
  void ferrikStepwatch(const std::string& name, const platform::Dict& args) override {
    events.push_back(name + " " + args.at("type").text());
  }
  std::vector<std::string> events;
};

struct Screen : FKScanScreen {
  double cameraWidthPercent() const override { return 1; }
  // Returning the shared host lets the test read the recorded events after the calls.
  std::shared_ptr<ferrikViewControllerDelegate> delegate() const override { return host; }
  std::shared_ptr<HostDelegate> host = std::make_shared<HostDelegate>();
};

TEST_F(KitUtilitiesTest, UsageEventsGoToTheCurrentScreensDelegateOnly) {
  // With no current screen the event goes nowhere and nothing fails.
  FKGlobalFunction::stepwatch("ferriksdk_main_down");  // no current screen: nowhere
  auto screen = std::make_shared<Screen>();
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(screen);
  FKGlobalFunction::stepwatch("ferriksdk_main_down");
  FKGlobalFunction::stepwatch("scan", platform::Dict{{"type", platform::Value("qr")}});
  EXPECT_EQ(screen->host->events, (std::vector<std::string>{"ferriksdk_main_down", "scan qr"}));
  // The singleton holds the screen weakly.
  screen.reset();
  // Once the test drops its only strong pointer, the singleton's screen is gone.
  EXPECT_FALSE(ferrikSingleTon::sharedInstance().currentFerrikVC());
}

TEST_F(KitUtilitiesTest, ViewsImagesAndTheMessage) {
  QMRegisterScanInterface();
  auto net = FKGlobalFunction::bundleImageNamed("scan_net");
  ASSERT_TRUE(net);
  // The resource is found by its base name as well as with its extension; an empty or unknown name
  // gives none.
  EXPECT_EQ(net->size(), (platform::Size{240, 240}));
  EXPECT_TRUE(FKGlobalFunction::bundleImageNamed("scan_1.png"));
  EXPECT_FALSE(FKGlobalFunction::bundleImageNamed(""));
  EXPECT_FALSE(FKGlobalFunction::bundleImageNamed("no_such_picture"));
  EXPECT_EQ(ferrikSingleTon::sharedResBundle().resourcePath, platform::Resources::root() + "/scan");
  EXPECT_EQ(ferrikSingleTon::ferrikDir(), platform::Paths::applicationSupport() + "/ferrik");

  auto parent = std::make_shared<platform::View>(Rect::make(0, 0, 300, 400));
  ui_.window().addSubview(parent);
  auto imageView = std::make_shared<platform::ImageView>(Rect::make(0, 0, 10, 10));
  imageView->setTag(5);
  parent->addSubview(imageView);
  // The image view is found inside the parent by its tag 5.
  FKGlobalFunction::setImageToView(net, parent.get(), 5);
  EXPECT_EQ(imageView->image(), net);
  // A null image leaves the view's current image in place.
  FKGlobalFunction::setImageToView(nullptr, parent.get(), 5);
  EXPECT_EQ(imageView->image(), net);
  // The height changes without moving the origin, and the x offset keeps the size, giving (7, 0,
  // 10, 30).
  FKGlobalFunction::changeViewToNewHeight(*imageView, 30);
  FKGlobalFunction::offsetViewToNewX(*imageView, 7);
  EXPECT_EQ(imageView->frame(), Rect::make(7, 0, 10, 30));

  FKGlobalFunction::addAdjustingAnimationToLayer(imageView->layer(), false);
  // The animation is stored under the key "animateOpacity", so it can be looked up there.
  auto animation = imageView->layer().animationForKey("animateOpacity");
  ASSERT_TRUE(animation);
  EXPECT_EQ(animation->duration, 0.3);
  EXPECT_EQ(animation->repeatCount, 2);
  EXPECT_TRUE(animation->autoreverses);

  // Two messages in a row over one parent leave just one overlay, with the second text.
  FKGlobalFunction::showHUDMessage("已复制", parent, 1.5);
  FKGlobalFunction::showHUDMessage("扫描成功", parent, 1.5);  // the first goes at once
  ui_.settle();
  auto overlays = platform::ProgressOverlay::allOverlaysForView(*parent);
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(overlays[0]->labelText(), "扫描成功");
  EXPECT_EQ(overlays[0]->mode(), platform::ProgressOverlayMode::Text);
  EXPECT_NE(ui_.dump().find("扫描成功"), std::string::npos) << ui_.dump();
  // Advancing past the shown time plus the overlay's own animation removes it.
  ui_.advance(1.5 + platform::kProgressOverlayAnimationDuration);
  EXPECT_TRUE(platform::ProgressOverlay::allOverlaysForView(*parent).empty());

  auto dot = FKGlobalFunction::imageWithColor(platform::Color::redColor());
  // The colour image has at least one pixel, and its first pixel is the colour given.
  EXPECT_EQ(dot->bitmap().rgba(0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // The 40 x 20 bitmap shown Right is 20 x 40; fitting it inside 10 x 100 while keeping its shape
  // gives 10 x 20, drawn upright.
  auto scaled = FKGlobalFunction::scaledUIImage(Image::withBitmap(Bitmap::filled(40, 20), 1, ImageOrientation::Right),
                                                platform::Size{10, 100});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->imageOrientation(), ImageOrientation::Up);
  EXPECT_EQ(scaled->size(), (platform::Size{10, 20}));
}

}  // namespace
