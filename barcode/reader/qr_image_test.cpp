// The still-image QR reader: canvas placement, the enlarged copy of small
// pictures, and reads of pictures made from encoder output.
#include "barcode/reader/qr_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/test_support/encoders.h"

namespace {

constexpr int kSide = QRImage::kCanvasSide;

// The bounding box of the canvas pixels that differ from `outside`.
struct Box {
  int left = kSide, top = kSide, right = -1, bottom = -1;
};
Box placed(const QRImage& image, std::uint8_t outside) {
  Box box;
  const std::uint8_t* canvas = image.grayCanvas();
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (canvas[y * kSide + x] != outside) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
      }
    }
  }
  return box;
}

TEST(QRImageTest, PicturesArePlacedOnTheCanvas) {
  struct Case {
    int width, height;
    int left, top, placedWidth, placedHeight;
  };
  const Case cases[] = {
      {4000, 3000, 140, 265, 1000, 750},  // reduced: the longer side becomes 1000
      {200, 200, 540, 540, 200, 200},     // unscaled
      {1000, 10, 140, 635, 1000, 10},
  };
  QRImage image;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // One byte per pixel, rows padded to a multiple of 16.
    const int stride = (c.width + 15) / 16 * 16;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(stride) * c.height, 100);
    image.rgba2gray(picture.data(), c.width, c.height, stride);
    Box box = placed(image, 255);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.right - box.left + 1, c.placedWidth);
    EXPECT_EQ(box.bottom - box.top + 1, c.placedHeight);
    EXPECT_EQ(image.grayCanvas()[c.top * kSide + c.left], 100);
  }
}

TEST(QRImageTest, FourBytePixelsWeighTheirChannelsOneTwoOne) {
  QRImage image;
  const std::vector<std::uint8_t> picture = {10, 20, 30, 255, 200, 100, 0, 255};  // two pixels
  image.rgba2gray(picture.data(), 2, 1, 8);
  EXPECT_EQ(image.grayCanvas()[639 * kSide + 639], (10 + 40 + 30) >> 2);
  EXPECT_EQ(image.grayCanvas()[639 * kSide + 640], (200 + 200 + 0) >> 2);
}

TEST(QRImageTest, SmallPicturesAreEnlargedWithTheirOwnPixelSize) {
  EXPECT_TRUE(QRImage::isSmall(256, 255));
  EXPECT_FALSE(QRImage::isSmall(257, 100));
  EXPECT_FALSE(QRImage::isSmall(100, 256));
  struct Case {
    int side, factor, offset;
  };
  const Case cases[] = {{200, 3, 340}, {100, 4, 440}, {256, 2, 384}};
  QRImage image;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    // Exactly side × side bytes: a read as four bytes per pixel would run
    // past the picture.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(c.side) * c.side);
    for (int i = 0; i < c.side * c.side; ++i) picture[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i % 200);
    image.rgba2gray1(picture.data(), c.side, c.side, c.side);
    Box box = placed(image, 0);
    EXPECT_EQ(box.left, c.offset);
    EXPECT_EQ(box.top, c.offset);
    EXPECT_EQ(box.right - box.left + 1, c.side * c.factor);
    // Pixel (r, col) fills the block at (offset + col · f, offset + r · f).
    for (int r : {0, 7, c.side - 1}) {
      for (int col : {0, 3, c.side - 1}) {
        const std::uint8_t expected = picture[static_cast<std::size_t>(r * c.side + col)];
        for (int d : {0, c.factor - 1}) {
          EXPECT_EQ(image.grayCanvas()[(c.offset + r * c.factor + d) * kSide + c.offset + col * c.factor + d], expected);
        }
      }
    }
  }
  // Four-byte pixels are enlarged as gray.
  const std::vector<std::uint8_t> rgba = {40, 80, 120, 255};
  image.rgba2gray1(rgba.data(), 1, 1, 4);
  EXPECT_EQ(image.grayCanvas()[640 * kSide + 640], (40 + 160 + 120) >> 2);
}

TEST(QRImageTest, ReadsCodesInPicturesOfAnySize) {
  const std::string text = "https://tv.example.com/bind?devc_serial=K7Q2M9X4P";
  const barcode_test::ModuleMatrix matrix = barcode_test::zintQr(text, 4, 2, -1);
  QRImage image;
  {
    // 640 × 480, four bytes per pixel: placed at (320, 400); the centre is
    // reported in canvas coordinates.
    const std::vector<std::uint8_t> gray =
        barcode_test::render(matrix, {.width = 640, .height = 480, .moduleSize = 4.0f, .angle = 20.0f});
    std::vector<std::uint8_t> rgba(gray.size() * 4);
    for (std::size_t i = 0; i < gray.size(); ++i) {
      rgba[4 * i] = gray[i];
      rgba[4 * i + 1] = gray[i];
      rgba[4 * i + 2] = gray[i];
      rgba[4 * i + 3] = 255;
    }
    VDarResult r = image.decode(rgba.data(), 640, 480, 640 * 4);
    EXPECT_EQ(r.type, VD_TYPE_TWO_D);
    EXPECT_EQ(r.subType, VD_SUBTYPE_STILL_QR);
    EXPECT_EQ(std::string(r.text), text);
    EXPECT_NEAR(r.bounds.x, 320 + 320, 3);
    EXPECT_NEAR(r.bounds.y, 400 + 240, 3);
    EXPECT_EQ(r.bounds.width, 0);
  }
  {
    // 2000 × 1500 (a 500 × 375 rendering, each pixel 4 × 4): reduced by 2,
    // centred on the canvas.
    const std::vector<std::uint8_t> small =
        barcode_test::render(matrix, {.width = 500, .height = 375, .moduleSize = 3.0f, .angle = -10.0f});
    std::vector<std::uint8_t> large(2000 * 1500);
    for (int y = 0; y < 1500; ++y) {
      for (int x = 0; x < 2000; ++x) large[static_cast<std::size_t>(y * 2000 + x)] = small[static_cast<std::size_t>((y / 4) * 500 + x / 4)];
    }
    VDarResult r = image.decode(large.data(), 2000, 1500, 2000);
    EXPECT_EQ(r.type, VD_TYPE_TWO_D);
    EXPECT_EQ(std::string(r.text), text);
    EXPECT_NEAR(r.bounds.x, 640, 3);
    EXPECT_NEAR(r.bounds.y, 640, 3);
  }
}

TEST(QRImageTest, NothingFoundOrNothingToRead) {
  QRImage image;
  std::vector<std::uint8_t> blank(300 * 300, 128);
  EXPECT_EQ(image.decode(blank.data(), 300, 300, 300).type, VD_TYPE_NONE);
  EXPECT_EQ(image.decode(nullptr, 300, 300, 300).type, VD_TYPE_NONE);
  EXPECT_EQ(image.decode(blank.data(), 0, 300, 300).type, VD_TYPE_NONE);
  EXPECT_EQ(image.decode(blank.data(), 300, 300, 299).type, VD_TYPE_NONE);  // rows shorter than the width
}

}  // namespace
