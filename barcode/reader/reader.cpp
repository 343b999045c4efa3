/*
 * Converts each camera frame into a gray working image, then asks up to four readers in turn and
 * returns the first answer. The working geometry is fixed from the first frame: a bilinear
 * resample to 480 × 480, a 3 × 3 → 2 × 2 reduction of a 720 × 720 region, or a plain crop. The
 * one-dimensional pass first locates a region. It counts edge directions per 2 × 2 cell, sums them
 * in prefix tables, scans fixed windows for a strong ratio, groups neighbouring windows and boxes
 * the largest group. `pre` must fill `gray_` before any reader or `get1DROI` runs. The unconfirmed
 * text and the DataMatrix slots persist between calls.
 */
#include "barcode/reader/reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "barcode/dataMatrix/main_decode.h"
#include "barcode/reader/records.h"

namespace {

// Multiplies in std::size_t so that row offsets such as 479 × 480 are computed without int
// arithmetic.
std::size_t cells(int w, int h) { return static_cast<std::size_t>(w) * static_cast<std::size_t>(h); }

Picture pictureOf(const VDarImage& image) {
  // A nonzero isBuffer means one byte per pixel; anything else is taken as four bytes per pixel.
  return {image.pixels, image.width, image.height, image.bytesPerRow, image.isBuffer != 0 ? 1 : 4};
}

// x, y, w, h lie inside a picture of width × height.
bool inside(long long x, long long y, long long w, long long h, const Picture& p) {
  // Takes long long so that x + w cannot overflow int. A zero or negative width or height is
  // refused.
  return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= p.width && y + h <= p.height;
}

}  // namespace

bool Reader::regionInside(const VDarImage& image) {
  const Picture p = pictureOf(image);
  // Both the picture's own consistency check and the region bounds must pass.
  return p.readable() && inside(image.roi.x, image.roi.y, image.roi.width, image.roi.height, p);
}

Reader::Geometry Reader::geometryOf(const VDarImage& image) {
  // The scale flag wins over the region size: a 720 × 720 region with scaleToWorking set is
  // resampled, not reduced.
  if (image.scaleToWorking != 0) return {kWorkingSide, kWorkingSide, kModeScaled};
  if (image.roi.width == kReducedRegion && image.roi.height == kReducedRegion) {
    return {kWorkingSide, kWorkingSide, kModeReduce};
  }
  return {image.roi.width, image.roi.height, kModeCrop};
}

// Delegates so that the geometry is computed once and is ready before any member that depends on
// it is built.
Reader::Reader(const VDarImage& image, int scanMode) : Reader(geometryOf(image), image, scanMode) {}

// The initializers depend on declaration order in the class. `gray_` needs W_ and H_, the edge
// maps need cellsW_ and cellsH_, and the sum tables take horizontal_'s size. Reordering the fields
// would size buffers from uninitialised values. The cell maps are half resolution, so 480 → 240.
Reader::Reader(Geometry geometry, const VDarImage& image, int scanMode)
    : W_(geometry.W),
      H_(geometry.H),
      mode_(geometry.mode),
      cropX_(image.roi.x),
      cropY_(image.roi.y),
      scanMode_(scanMode),
      gray_(cells(W_, H_)),
      cellsW_(W_ / 2),
      cellsH_(H_ / 2),
      horizontal_(cells(cellsW_, cellsH_)),
      vertical_(horizontal_.size()),
      horizontalSum_(horizontal_.size()),
      verticalSum_(horizontal_.size()),
      oneD_(W_, H_, scanMode),
      qr_(W_, H_),
      dataMatrix_(kDataMatrixSlots) {}

// Only the size and mode are compared, not the origin, so the same region size at another position
// still fits.
bool Reader::fits(const VDarImage& image) const {
  const Geometry g = geometryOf(image);
  return g.W == W_ && g.H == H_ && g.mode == mode_;
}

bool Reader::canRead(const VDarImage& image) const {
  if (!fits(image) || !regionInside(image)) return false;
  if (mode_ == kModeScaled) return true;  // every read is kept inside the image
  // The unscaled modes read from the first frame's origin.
  const bool reduced = mode_ == kModeReduce;
  // The reduction reads 720 × 720 and the crop reads W_ × H_, both from the first frame's origin.
  // Example: a crop of 300 at (100, 100) needs 400 pixels, so a later 350 × 350 frame is refused.
  return inside(cropX_, cropY_, reduced ? kReducedRegion : W_, reduced ? kReducedRegion : H_, pictureOf(image));
}

void Reader::pre(const VDarImage& image) {
  switch (mode_) {
    case kModeScaled:
      resample(image);
      break;
    case kModeReduce:
      reduce(image);
      break;
    default:
      crop(image);
      break;
  }
}

// Samples a square of side roi.width (roi.height is not used) with step s. A 960-pixel region
// gives s = 2, so output (j, k) reads source (x + 2j, y + 2k). Row and column taps are computed
// once and then shared by every pixel.
void Reader::resample(const VDarImage& image) {
  const Picture p = pictureOf(image);
  const float s = static_cast<float>(image.roi.width) / static_cast<float>(kWorkingSide);
  const int n = kWorkingSide - 1;  // output rows and columns 0 … 478 are interpolated
  struct Tap {
    int i0, i1;
    float f;
  };
  // Source positions beyond the image read its last row or column.
  auto taps = [s, n](int origin, int limit) {
    std::vector<Tap> t(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      const float v = static_cast<float>(origin) + static_cast<float>(k) * s;
      const int i = static_cast<int>(v);
      t[static_cast<std::size_t>(k)] = {std::min(i, limit - 1), std::min(i + 1, limit - 1), v - static_cast<float>(i)};
    }
    return t;
  };
  const std::vector<Tap> columns = taps(image.roi.x, p.width);
  const std::vector<Tap> rows = taps(image.roi.y, p.height);
  for (int k = 0; k < n; ++k) {
    const Tap& row = rows[static_cast<std::size_t>(k)];
    std::uint8_t* out = gray_.data() + cells(W_, k);
    for (int j = 0; j < n; ++j) {
      const Tap& col = columns[static_cast<std::size_t>(j)];
      const float fx = col.f;
      // Interpolates along the row on both source rows, truncating to int, then blends the two
      // results vertically.
      const int upper = static_cast<int>((1.0f - fx) * static_cast<float>(p.gray(row.i0, col.i0)) +
                                         fx * static_cast<float>(p.gray(row.i0, col.i1)));
      const int lower = static_cast<int>((1.0f - fx) * static_cast<float>(p.gray(row.i1, col.i0)) +
                                         fx * static_cast<float>(p.gray(row.i1, col.i1)));
      out[j] = static_cast<std::uint8_t>((1.0f - row.f) * static_cast<float>(upper) + row.f * static_cast<float>(lower));
    }
    // The last output column copies the image's last pixel on row i0, not a pixel taken from the
    // square.
    out[n] = static_cast<std::uint8_t>(p.gray(row.i0, p.width - 1));
  }
  // Row 479 repeats row 478, so the interpolated rows must be written first.
  std::memcpy(gray_.data() + cells(W_, n), gray_.data() + cells(W_, n - 1), static_cast<std::size_t>(W_));
}

// Each 3 × 3 source block becomes a 2 × 2 output block. The corner pixel is copied, the two edge
// pairs are averaged, and the inner four are averaged. 240 blocks each way cover the 720-pixel
// region from the first frame's origin.
void Reader::reduce(const VDarImage& image) {
  const Picture p = pictureOf(image);
  for (int bi = 0; bi < kWorkingSide / 2; ++bi) {
    const int r0 = cropY_ + 3 * bi;
    std::uint8_t* top = gray_.data() + cells(W_, 2 * bi);
    std::uint8_t* bottom = top + W_;
    for (int bj = 0; bj < kWorkingSide / 2; ++bj) {
      const int c0 = cropX_ + 3 * bj;
      top[2 * bj] = static_cast<std::uint8_t>(p.gray(r0, c0));
      top[2 * bj + 1] = static_cast<std::uint8_t>((p.gray(r0, c0 + 1) + p.gray(r0, c0 + 2)) >> 1);
      bottom[2 * bj] = static_cast<std::uint8_t>((p.gray(r0 + 1, c0) + p.gray(r0 + 2, c0)) >> 1);
      bottom[2 * bj + 1] = static_cast<std::uint8_t>(
          (p.gray(r0 + 1, c0 + 1) + p.gray(r0 + 1, c0 + 2) + p.gray(r0 + 2, c0 + 1) + p.gray(r0 + 2, c0 + 2)) >> 2);
    }
  }
}

// One-byte rows are copied directly; four-byte pixels go through the picture's gray conversion one
// at a time.
void Reader::crop(const VDarImage& image) {
  const Picture p = pictureOf(image);
  for (int r = 0; r < H_; ++r) {
    std::uint8_t* out = gray_.data() + cells(W_, r);
    if (p.bytesPerPixel == 1) {
      std::memcpy(out, p.row(cropY_ + r) + cropX_, static_cast<std::size_t>(W_));
    } else {
      for (int c = 0; c < W_; ++c) out[c] = static_cast<std::uint8_t>(p.gray(cropY_ + r, cropX_ + c));
    }
  }
}

VDarResult Reader::read(const VDarImage& image, int scanMode) {
  scanMode_ = scanMode;
  VDarResult result{};
  result.type = VD_TYPE_NONE;
  // Every reader below reads `gray_`, so the conversion must come first.
  pre(image);

  if (scanMode & VD_SCAN_QR) {
    qrlib::Ref<qrlib::DecoderResult> qr = qr_.read(gray_.data(), W_, H_, QRReader::kModeCamera);
    if (qr) {
      const std::string& text = qr->getText()->getText();
      std::memcpy(result.bitStream, qr->modules, sizeof result.bitStream);
      setText(result.text, text);
      result.type = VD_TYPE_TWO_D;
      result.subType = qr->dimension;
      // A dropped QR result still returns below with type none, so no other reader is asked for
      // this frame.
      if (!keepsQr(qr->dimension, text.size())) result.type = VD_TYPE_NONE;
      // Finder centres lie 3.5 modules inside the edges: dimension /
      // (dimension − 7) scales the centre-to-centre side to the whole symbol.
      const double dx = qr->pointX[0] - qr->pointX[2];
      const double dy = qr->pointY[0] - qr->pointY[2];
      // The test symbol shows the arithmetic. Version 2 has 25 modules at 5 pixels each; points 0
      // and 2 lie diagonally, about 127.3 pixels apart. That gives q ≈ 90 and side = 25 / 18 × 90
      // = 125.
      const float d = static_cast<float>(std::sqrt(dx * dx + dy * dy));
      const float q = static_cast<float>(d / 1.414);
      const float side = static_cast<float>(qr->dimension / (qr->dimension - 7.0) * q);
      result.bounds.x = static_cast<int>(static_cast<float>(qr->centerX) - side * 0.5f);
      result.bounds.y = static_cast<int>(static_cast<float>(qr->centerY) - side * 0.5f);
      result.bounds.width = static_cast<int>(side);
      result.bounds.height = static_cast<int>(side);
      return result;
    }
  }

  if (scanMode & VD_SCAN_ONE_D) {
    oneD_.setScanmode(scanMode);
    const OneDRegion region = get1DROI();
    // An empty region (all zeros) fails the 25-pixel test. The region must also end at least 10
    // pixels before the right and bottom edges.
    if (region.y1 - region.y0 >= 25 && region.x1 - region.x0 >= 25 && region.y1 < H_ - 10 && region.x1 < W_ - 10) {
      VDarResult found = oneD_.read(gray_.data(), region.x0, region.y0, region.x1, region.y1, region.orientation);
      if (readSomething(found)) {
        // Only scan mode exactly VD_SCAN_EAN13 takes this path, which skips both box shaping and
        // confirmation.
        if (scanMode == VD_SCAN_EAN13) {
          found.bounds.x = 320;
          found.bounds.width = 1;
          return found;
        }
        shapeBox(found, region.x0, region.x1, region.y0, region.y1, region.orientation);
        confirm(found);
        return found;
      }
    }
  }

  if ((scanMode & VD_SCAN_CODE128) && image.scaleToWorking == 0) {
    oneD_.setScanmode(scanMode);
    // For a 640-wide region this gives columns 270 to 640, clipped by W_. For a reduced 720 region
    // it gives 310 to 480, and y1 becomes 480.
    const int x0 = std::max(0, image.roi.width / 2 - 50);
    const int x1 = std::min(image.roi.width + 50, W_);
    // The strip runs the whole height of the working image (a reduced region
    // is taller in the frame than in the working image).
    const int y1 = std::min(image.roi.height, H_);
    VDarResult found = oneD_.read(gray_.data(), x0, 0, x1, y1, 1);
    if (readSomething(found)) {
      shapeBox(found, x0, x1, 0, y1, 1);
      confirm(found);
      return found;
    }
  }

  if (scanMode & VD_SCAN_DATA_MATRIX) return readDataMatrix(result);
  return result;
}

// Needs a non-negative type and at least one byte of text.
bool Reader::readSomething(const VDarResult& result) { return result.type >= 0 && result.text[0] != '\0'; }

bool Reader::keepsQr(int dimension, std::size_t textLength) {
  if (dimension == 0) return false;
  // Any nonzero dimension other than 21 is kept whatever the text length; for example, 25 with an
  // empty text is kept.
  return dimension != 21 || (textLength > 0 && textLength <= 50);
}

// Refills the slots from scratch each call, wrapping `gray_` as a W_-wide image. When nothing
// qualifies, the record passed in is returned unchanged.
VDarResult Reader::readDataMatrix(VDarResult empty) {
  dataMatrixCount_ = 0;
  VDarImage view{};
  view.width = W_;
  view.height = H_;
  view.bytesPerRow = W_;
  view.pixels = gray_.data();
  std::vector<dmlib::core::ZRef<dmlib::core::ZResult>> symbols;
  dmlib::dataMatrixMainDecode(view, symbols);
  for (const auto& symbol : symbols) {
    if (dataMatrixCount_ == kDataMatrixSlots) break;
    auto points = symbol->getResultPoints();
    // Points 0 and 3 are taken as opposite corners of the box.
    if (points.size() < 4 || !points[0] || !points[3] || !symbol->getText()) continue;  // no box: not a result
    VDarResult& slot = dataMatrix_[static_cast<std::size_t>(dataMatrixCount_++)];
    slot = VDarResult{};
    slot.type = VD_TYPE_TWO_D;
    slot.subType = VD_SUBTYPE_DATA_MATRIX;
    const float left = points[0]->getX();
    const float top = points[0]->getY();
    slot.bounds.x = static_cast<int>(left);
    slot.bounds.y = static_cast<int>(top);
    slot.bounds.width = static_cast<int>(points[3]->getX() - left);
    slot.bounds.height = static_cast<int>(points[3]->getY() - top);
    setText(slot.text, symbol->getText()->getText());
  }
  return dataMatrixCount_ > 0 ? dataMatrix_[0] : empty;
}

void Reader::shapeBox(VDarResult& result, int x0, int x1, int y0, int y1, int orientation) const {
  VDarRect& b = result.bounds;
  const long long half = W_ / 2;
  // Strip results keep their own box only when x0 and x1 lie on the same side of the centre column
  // (the product is non-negative). With half 240, 250…300 keeps its box, while 190…290 straddles
  // and is replaced. `half` is long long so the product cannot overflow.
  const bool keep = result.strategy == VD_STRATEGY_STRIP && (x0 - half) * (x1 - half) >= 0;
  if (!keep) {
    // The reader gives the extent along the reading direction; the region
    // gives the other.
    if (orientation == 0) {
      b.y = y0;
      b.height = y1 - y0;
    } else {
      b.x = x0;
      b.width = x1 - x0;
    }
  }
  // Grows the box by 5 % on each side, truncating toward zero. Example: x 120, width 100 becomes x
  // 115, width 110.
  const VDarRect before = b;
  b.x = static_cast<int>(before.x - 0.05 * before.width);
  b.y = static_cast<int>(before.y - 0.05 * before.height);
  b.width = static_cast<int>(1.1 * before.width);
  b.height = static_cast<int>(1.1 * before.height);
}

bool Reader::confirm(VDarResult& result) {
  // The first three bytes as signed codes (a shorter text contributes its
  // terminating zero): "690" to "695" and "978" are reported at once.
  const auto code = [&result](int i) {
    for (int k = 0; k < i; ++k) {
      if (result.text[k] == '\0') return 0;
    }
    return static_cast<int>(static_cast<signed char>(result.text[i]));
  };
  // The bytes are ASCII codes: "690" gives 100 × 54 + 10 × 57 + 48 = 6018 and "978" gives 6306.
  // "69" gives 5970, so it goes through the pairing instead.
  const int v = 100 * code(0) + 10 * code(1) + code(2);
  if ((v >= 6018 && v <= 6023) || v == 6306) return true;
  // The length is bounded by the buffer, so a text without a terminator cannot be over-read.
  const std::string_view text(result.text, strnlen(result.text, sizeof result.text));
  if (text.empty()) {
    // No text was read: it confirms nothing and leaves the candidate.
    result.type = VD_TYPE_NONE;
    return false;
  }
  // A match reports and leaves the candidate in place, so a third identical read is also reported
  // at once.
  if (text == std::string_view(candidate_)) return true;
  // Any other text becomes the new candidate and is held back; with A, B, A, each read replaces
  // the last.
  setText(candidate_, text);
  result.type = VD_TYPE_NONE;
  return false;
}

// Locating the one-dimensional region.

void Reader::countEdges() {
  // Takes one sample per 2 × 2 cell, centred at odd row i and column j + 1. It uses second
  // differences across the row (gx) and down the column (gy). A cell counts as horizontal or
  // vertical only when one strictly dominates and reaches 5; ties and weak edges count nothing.
  std::fill(horizontal_.begin(), horizontal_.end(), 0);
  std::fill(vertical_.begin(), vertical_.end(), 0);
  const std::uint8_t* g = gray_.data();
  for (int i = 1; i < H_ - 1; i += 2) {
    const std::uint8_t* above = g + cells(W_, i - 1);
    const std::uint8_t* row = above + W_;
    const std::uint8_t* below = row + W_;
    int* h = horizontal_.data() + cells(cellsW_, i / 2);
    int* v = vertical_.data() + cells(cellsW_, i / 2);
    for (int j = 0; j + 1 < W_ - 1; j += 2) {
      const int p = 2 * row[j + 1];
      const int gx = std::abs(p - row[j + 2] - row[j]);
      const int gy = std::abs(p - below[j + 1] - above[j + 1]);
      if (gx > gy && gx >= 5) {
        ++h[j / 2];
      } else if (gy > gx && gy >= 5) {
        ++v[j / 2];
      }
    }
  }
}

// Builds inclusive 2D prefix sums: each entry holds the total of map over rows 0…r and columns
// 0…c.
void Reader::calsum1(const std::vector<int>& map, std::vector<int>& table) const {
  for (int r = 0; r < cellsH_; ++r) {
    int rowSum = 0;
    for (int c = 0; c < cellsW_; ++c) {
      const std::size_t i = cells(cellsW_, r) + static_cast<std::size_t>(c);
      rowSum += map[i];
      table[i] = rowSum + (r > 0 ? table[i - static_cast<std::size_t>(cellsW_)] : 0);
    }
  }
}

int Reader::windowSum(const std::vector<int>& table, int top, int left, int height, int width) const {
  auto t = [&](int r, int c) { return table[cells(cellsW_, r) + static_cast<std::size_t>(c)]; };
  // With inclusive sums this totals rows top + 1 … top + height and columns left + 1 … left +
  // width. The caller keeps top + height and left + width inside the table.
  return t(top + height, left + width) - t(top, left + width) - t(top + height, left) + t(top, left);
}

void Reader::scanWindows(const std::vector<int>& along, const std::vector<int>& across, int width, int height,
                         std::vector<tagROIUNIT>& windows, float& bestRatio) const {
  bestRatio = 0;
  // Windows sit on a grid of every 4th row and every 8th column from 2. A window is kept when its
  // dominant edges exceed 3 times the other kind and number more than 50. The 0.000001 keeps a
  // zero denominator finite.
  for (int r = 2; r < cellsH_ - height - 2; r += 4) {
    for (int c = 2; c < cellsW_ - width - 2; c += 8) {
      const int h = windowSum(along, r, c, height, width);
      const int v = windowSum(across, r, c, height, width);
      const float ratio = static_cast<float>(h / (v + 0.000001));
      if (ratio > 3.0f && h > 50) {
        windows.push_back({c, r, ratio});
        bestRatio = std::max(bestRatio, ratio);
      }
    }
  }
}

void Reader::getROI_H(std::vector<tagROIUNIT>& windows, float& bestRatio) const {
  // A window 48 cells wide by 8 tall, that is 96 × 16 pixels, counts horizontal edges against
  // vertical ones.
  scanWindows(horizontalSum_, verticalSum_, 48, 8, windows, bestRatio);
}

void Reader::getROI_V(std::vector<tagROIUNIT>& windows, float& bestRatio) const {
  scanWindows(verticalSum_, horizontalSum_, 8, 48, windows, bestRatio);
}

OneDRegion Reader::getROI(const std::vector<tagROIUNIT>& windows, int width, int height) const {
  OneDRegion region;
  const int n = static_cast<int>(windows.size());
  // With no windows the region stays all zeros, which the caller's size test rejects.
  if (n == 0) return region;

  // Windows sit on a grid of lefts 2, 10, 18, … and tops 2, 6, 10, …: index
  // them by grid cell so that a window meets only its grid neighbours.
  int gridW = 0;
  int gridH = 0;
  for (const tagROIUNIT& w : windows) {
    gridW = std::max(gridW, (w.x - 2) / 8 + 1);
    gridH = std::max(gridH, (w.y - 2) / 4 + 1);
  }
  // Each grid cell holds at most one window index, or −1, so neighbour search only visits nearby
  // cells.
  std::vector<int> at(cells(gridW, gridH), -1);
  for (int k = 0; k < n; ++k) {
    at[cells(gridW, (windows[static_cast<std::size_t>(k)].y - 2) / 4) +
       static_cast<std::size_t>((windows[static_cast<std::size_t>(k)].x - 2) / 8)] = k;
  }
  // These are grid steps within the 2 × size limit. For width 48, (95) / 8 = 11 steps = 88 cells,
  // which is under 96. For height 8, 15 / 4 = 3 steps = 12 cells, which is under 16.
  const int reachX = (2 * width - 1) / 8;
  const int reachY = (2 * height - 1) / 4;

  // In list order, a window not yet grouped starts a group; each window of
  // the group pulls in every later ungrouped window less than twice the
  // window size away in both directions.
  std::vector<int> group(static_cast<std::size_t>(n), -1);
  std::vector<int> size;
  std::vector<int> pending;
  for (int a = 0; a < n; ++a) {
    if (group[static_cast<std::size_t>(a)] >= 0) continue;
    const int id = static_cast<int>(size.size());
    size.push_back(1);
    group[static_cast<std::size_t>(a)] = id;
    pending.assign(1, a);
    while (!pending.empty()) {
      const int m = pending.back();
      pending.pop_back();
      const tagROIUNIT& wm = windows[static_cast<std::size_t>(m)];
      const int gx = (wm.x - 2) / 8;
      const int gy = (wm.y - 2) / 4;
      for (int y = std::max(0, gy - reachY); y <= std::min(gridH - 1, gy + reachY); ++y) {
        for (int x = std::max(0, gx - reachX); x <= std::min(gridW - 1, gx + reachX); ++x) {
          const int b = at[cells(gridW, y) + static_cast<std::size_t>(x)];
          // Only windows later than m in the list, and not yet grouped, are pulled in.
          if (b <= m || group[static_cast<std::size_t>(b)] >= 0) continue;
          const tagROIUNIT& wb = windows[static_cast<std::size_t>(b)];
          if (std::abs(wb.x - wm.x) < 2 * width && std::abs(wb.y - wm.y) < 2 * height) {
            group[static_cast<std::size_t>(b)] = id;
            ++size[static_cast<std::size_t>(id)];
            pending.push_back(b);
          }
        }
      }
    }
  }
  // On equal sizes, max_element picks the earlier group.
  const int best = static_cast<int>(std::max_element(size.begin(), size.end()) - size.begin());
  region.groupSize = size[static_cast<std::size_t>(best)];

  // Keep the windows whose left is shared by more than half as many windows
  // of the group as the most common left.
  std::vector<int> perLeft(static_cast<std::size_t>(gridW), 0);
  for (int k = 0; k < n; ++k) {
    if (group[static_cast<std::size_t>(k)] == best) ++perLeft[static_cast<std::size_t>((windows[static_cast<std::size_t>(k)].x - 2) / 8)];
  }
  const int most = *std::max_element(perLeft.begin(), perLeft.end());
  int minLeft = 0, maxLeft = 0, minTop = 0, maxTop = 0;
  bool first = true;
  for (int k = 0; k < n; ++k) {
    const tagROIUNIT& w = windows[static_cast<std::size_t>(k)];
    // Drops windows in sparse columns. Example: if the most common left holds 6 windows, a left
    // with 3 or fewer is skipped.
    if (group[static_cast<std::size_t>(k)] != best || 2 * perLeft[static_cast<std::size_t>((w.x - 2) / 8)] <= most) continue;
    minLeft = first ? w.x : std::min(minLeft, w.x);
    maxLeft = first ? w.x : std::max(maxLeft, w.x);
    minTop = first ? w.y : std::min(minTop, w.y);
    maxTop = first ? w.y : std::max(maxTop, w.y);
    first = false;
  }
  // Converts cells to pixels. Lefts 10…50 with width 48 give x0 = 20 and x1 = 196.
  region.x0 = 2 * minLeft;
  region.y0 = 2 * minTop;
  region.x1 = 2 * (maxLeft + width);
  region.y1 = 2 * (maxTop + height);
  return region;
}

OneDRegion Reader::get1DROI() {
  countEdges();
  calsum1(horizontal_, horizontalSum_);
  calsum1(vertical_, verticalSum_);
  std::vector<tagROIUNIT> across;
  std::vector<tagROIUNIT> down;
  float acrossRatio = 0;
  float downRatio = 0;
  getROI_H(across, acrossRatio);
  getROI_V(down, downRatio);
  OneDRegion h = getROI(across, 48, 8);
  h.ratio = acrossRatio;
  h.orientation = 0;
  OneDRegion v = getROI(down, 8, 48);
  v.ratio = downRatio;
  v.orientation = 1;
  // Picks the orientation with the larger group size × best ratio; an exact tie goes to the
  // vertical region.
  return static_cast<float>(h.groupSize) * h.ratio > static_cast<float>(v.groupSize) * v.ratio ? h : v;
}
