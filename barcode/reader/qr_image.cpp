/*
 * Finds one QR code in a still picture by placing it on a fixed square gray canvas and trying
 * several binarisations in turn until a QR reader made for that canvas decodes one. `decode` fills
 * the canvas through rgba2gray, then each stage rewrites the shared binary canvas and hands it to
 * the still-path or camera-path read. Where a binariser wrote 1 dark and 0 light, the canvas is
 * first flipped to the reader's 0 dark, 255 light. Small pictures get a last pass on the enlarged
 * copy that rgba2gray1 writes over the same gray canvas.
 */
#include "barcode/reader/qr_image.h"

#include <algorithm>
#include <memory>

#include "barcode/qr/detector/qr_reader.h"
#include "barcode/reader/records.h"

namespace {

constexpr int kSide = QRImage::kCanvasSide;
constexpr std::size_t kCanvasBytes = static_cast<std::size_t>(kSide) * kSide;

// Row-major index on the kSide × kSide canvas; every canvas buffer here has that size.
std::size_t at(int row, int column) { return static_cast<std::size_t>(row) * kSide + static_cast<std::size_t>(column); }

// A pixel is 4 bytes when the row holds 4 bytes per pixel, else 1.
Picture picture(const std::uint8_t* pixels, int width, int height, int bytesPerRow) {
  // The width > 0 test keeps the division defined; with integer division a 2-pixel row of 8 bytes
  // gives 4, and so would 9 or 11 bytes.
  return {pixels, width, height, bytesPerRow, width > 0 && bytesPerRow / width == 4 ? 4 : 1};
}

// The mean of the (2 r + 1)² pixels around every pixel at least `margin` from
// each edge of a canvas, written to dst; running sums, exact.
void boxMean(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst, int r, int margin) {
  // Needs margin ≥ r, so every row y ± r and column x ± r that is read stays on the canvas; pixels
  // nearer the edge keep whatever dst held, which is why callers fill it with 255 first. Example,
  // r = 1: area 9, and a window summing to 1000 writes 111.
  const int side = 2 * r + 1;
  const int area = side * side;
  std::vector<int> columns(kSide, 0);
  for (int y = margin; y < kSide - margin; ++y) {
    if (y == margin) {
      std::fill(columns.begin(), columns.end(), 0);
      for (int dy = -r; dy <= r; ++dy) {
        for (int x = 0; x < kSide; ++x) columns[static_cast<std::size_t>(x)] += src[at(y + dy, x)];
      }
    } else {
      // Slide the vertical window down one row: add the row entering below, drop the row that left
      // above.
      for (int x = 0; x < kSide; ++x) {
        columns[static_cast<std::size_t>(x)] += src[at(y + r, x)] - src[at(y - r - 1, x)];
      }
    }
    int sum = 0;
    for (int x = margin - r; x <= margin + r; ++x) sum += columns[static_cast<std::size_t>(x)];
    for (int x = margin; x < kSide - margin; ++x) {
      // The same slide along x over the column sums, so each pixel costs two additions.
      if (x > margin) sum += columns[static_cast<std::size_t>(x + r)] - columns[static_cast<std::size_t>(x - r - 1)];
      dst[at(y, x)] = static_cast<std::uint8_t>(sum / area);
    }
  }
}

// The local binarisers write 1 for dark and 0 for light; the QR reader takes
// 0 for dark and 255 for light.
void toReaderPolarity(std::vector<std::uint8_t>& binary) {
  // Unsigned wrap: 1 becomes 0 and 0 becomes 255.
  for (std::uint8_t& v : binary) v = static_cast<std::uint8_t>(v - 1);
}

}  // namespace

QRImage::QRImage()
    : gray_(kCanvasBytes), mean3_(kCanvasBytes), mean9_(kCanvasBytes), binary_(kCanvasBytes), binarizer_(kSide, kSide) {}

void QRImage::rgba2gray(const std::uint8_t* pixels, int width, int height, int bytesPerRow) {
  const Picture p = picture(pixels, width, height, bytesPerRow);
  std::fill(gray_.begin(), gray_.end(), 255);
  // s is the shrink factor: 4000 × 3000 gives s = 4 and a 1000 × 750 placement at left 140, top
  // 265; s ≤ 1 copies the picture unscaled, e.g. 200 × 200 at (540, 540).
  const float s = static_cast<float>(std::max(width, height)) / static_cast<float>(kPlacedSide);
  if (s <= 1.0f) {
    const int left = (kSide - width) / 2;
    const int top = (kSide - height) / 2;
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) gray_[at(top + r, left + c)] = static_cast<std::uint8_t>(p.gray(r, c));
    }
    return;
  }
  const int placedWidth = static_cast<int>(static_cast<float>(width) / s + 0.5f);
  const int placedHeight = static_cast<int>(static_cast<float>(height) / s + 0.5f);
  const int left = (kSide - placedWidth) / 2;
  const int top = (kSide - placedHeight) / 2;
  // Neighbours beyond the last column or row count as 0.
  auto g = [&p](int r, int c) { return r < p.height && c < p.width ? static_cast<float>(p.gray(r, c)) : 0.0f; };
  for (int j = 0; j < placedHeight; ++j) {
    // Canvas pixel (j, k) samples the picture at (s·j, s·k): interpolate along x in rows r and r +
    // 1, then along y between them, truncating to int at each step.
    const float sy = s * static_cast<float>(j);
    const int r = std::min(static_cast<int>(sy), height - 1);
    const float fy = sy - static_cast<float>(r);
    for (int k = 0; k < placedWidth; ++k) {
      const float sx = s * static_cast<float>(k);
      const int c = std::min(static_cast<int>(sx), width - 1);
      const float fx = sx - static_cast<float>(c);
      const int upper = static_cast<int>((1.0f - fx) * g(r, c) + fx * g(r, c + 1));
      const int lower = static_cast<int>((1.0f - fx) * g(r + 1, c) + fx * g(r + 1, c + 1));
      const int v = static_cast<int>((1.0f - fy) * static_cast<float>(upper) + fy * static_cast<float>(lower));
      gray_[at(top + j, left + k)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

void QRImage::rgba2gray1(const std::uint8_t* pixels, int width, int height, int bytesPerRow) {
  const Picture p = picture(pixels, width, height, bytesPerRow);
  std::fill(gray_.begin(), gray_.end(), 0);
  // For pictures that pass isSmall the factor is at least 2: a side of 200 gives 3, 256 gives 2,
  // 100 gives 6, capped to 4. The block is centred, so a 200-pixel side starts at (1280 − 600) / 2
  // = 340.
  int f = 600 / std::max(width, height);
  if (f >= 5) f = 4;
  const int top = (kSide - height * f) / 2;
  const int left = (kSide - width * f) / 2;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const std::uint8_t v = static_cast<std::uint8_t>(p.gray(r, c));
      for (int dy = 0; dy < f; ++dy) {
        std::fill_n(gray_.begin() + static_cast<std::ptrdiff_t>(at(top + r * f + dy, left + c * f)), f, v);
      }
    }
  }
}

VDarResult QRImage::decode(const std::uint8_t* pixels, int width, int height, int bytesPerRow) {
  VDarResult result{};
  result.type = VD_TYPE_NONE;
  const Picture p = picture(pixels, width, height, bytesPerRow);
  if (!p.readable()) return result;

  // A new reader per decode, sized to the canvas; its call counts are still process-wide.
  auto reader = std::make_unique<QRReader>(kSide, kSide);
  qrlib::Ref<qrlib::DecoderResult> found;
  auto stillPath = [&]() {
    toReaderPolarity(binary_);
    found = reader->BigImageRead(binary_.data(), kSide, kSide, QRReader::kModeStill);
    return !found.empty();
  };
  auto cameraPath = [&]() {
    toReaderPolarity(binary_);
    found = reader->read(binary_.data(), kSide, kSide, QRReader::kModeStill);
    return !found.empty();
  };
  auto ladder = [&]() {
    std::fill(mean3_.begin(), mean3_.end(), 255);
    boxMean(gray_, mean3_, 1, 2);
    for (int t = 30; t <= 120; t += 10) {
      // The ladder writes 0/255 directly, already in the reader's polarity, so it skips
      // toReaderPolarity.
      for (std::size_t i = 0; i < kCanvasBytes; ++i) binary_[i] = mean3_[i] >= t ? 255 : 0;
      found = reader->BigImageRead(binary_.data(), kSide, kSide, QRReader::kModeStill);
      if (found) return true;
    }
    return false;
  };

  rgba2gray(pixels, width, height, bytesPerRow);
  bool ok = false;
  // Each later stage runs only when every earlier one found nothing, so the first stage that
  // decodes decides the result.
  binarizer_.GetBinary_Localz(gray_.data(), binary_.data());
  ok = stillPath();
  if (!ok) {
    binarizer_.GetBinary_Local8(gray_.data(), binary_.data(), 225);
    ok = cameraPath();
  }
  if (!ok) {
    std::fill(mean9_.begin(), mean9_.end(), 255);
    // r = 4 gives the 9 × 9 window; the 4-pixel border keeps the 255 from the fill.
    boxMean(gray_, mean9_, 4, 4);
    binarizer_.GetBinary_Localz(mean9_.data(), binary_.data());
    ok = cameraPath();
  }
  if (!ok) ok = ladder();
  // The enlarged copy overwrites gray_, so it runs only after every stage on the placed picture
  // has failed.
  if (!ok && isSmall(width, height)) {
    rgba2gray1(pixels, width, height, bytesPerRow);
    binarizer_.GetBinary_Localz(gray_.data(), binary_.data());
    ok = stillPath();
    if (!ok) {
      binarizer_.GetBinary_Local8(gray_.data(), binary_.data(), 225);
      ok = cameraPath();
    }
  }
  if (!ok) return result;
  result.type = VD_TYPE_TWO_D;
  result.subType = VD_SUBTYPE_STILL_QR;
  // The centre is in canvas coordinates, not the picture's; the other bounds fields stay 0 from
  // the value-initialisation.
  result.bounds.x = found->centerX;
  result.bounds.y = found->centerY;
  setText(result.text, found->getText()->getText());
  return result;
}
