/*
 * Turns an 8-bit grey image into a 0/1 image (1 for dark) by comparing each pixel with a local
 * mean. boxMeanThreshold slides a box whose sides grow with the image size. blockVarianceThreshold
 * averages 3 × 3 neighbourhoods of 64-pixel blocks and uses only blocks whose variance passes a
 * limit. smooth3x3 blurs the image in place. VDBinary stores the image size and the per-block flag
 * and mean buffers that the block method overwrites on each call.
 */
#include "barcode/qr/detector/binarizer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qrbinary {
namespace {

// The first power of two from 16 to 256 that reaches (n + 7) / 8.
int windowSide(int n) {
  // Side 21 gives 16, 640 gives 128 (80 rounded up), and 4000 is capped at 256.
  int bits = 4;
  while ((1 << bits) < (n + 7) / 8 && bits < 8) ++bits;
  return 1 << bits;
}

std::size_t at(int row, int column, int W) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(W) + static_cast<std::size_t>(column);
}

}  // namespace

void boxMeanThreshold(const std::uint8_t* gray, int W, int H, std::uint8_t* out) {
  if (W < 1 || H < 1) return;
  const int wx = windowSide(W);
  const int wy = windowSide(H);
  const int hx = wx / 2;
  const int hy = wy / 2;
  const std::uint32_t area = static_cast<std::uint32_t>(wx) * static_cast<std::uint32_t>(wy);
  // Clamping repeats the edge rows and columns, so every window holds exactly wx × wy samples and
  // area divides them exactly.
  auto clampRow = [H](int r) { return std::clamp(r, 0, H - 1); };
  auto clampColumn = [W](int c) { return std::clamp(c, 0, W - 1); };

  // Per column, the sum over the rows of the current window.
  std::vector<std::uint32_t> columns(static_cast<std::size_t>(W));
  for (int x = 0; x < W; ++x) {
    // Row 0's window covers rows −hy to hy − 1; the hy + 1 rows at or above 0 all clamp to row 0,
    // and with rows 1 to hy − 1 that makes wy rows.
    std::uint32_t sum = static_cast<std::uint32_t>(hy + 1) * gray[at(0, x, W)];
    for (int r = 1; r < hy; ++r) sum += gray[at(clampRow(r), x, W)];
    columns[static_cast<std::size_t>(x)] = sum;
  }
  for (int y = 0; y < H; ++y) {
    if (y > 0) {
      const std::uint8_t* added = gray + at(clampRow(y - 1 + hy), 0, W);
      const std::uint8_t* removed = gray + at(clampRow(y - 1 - hy), 0, W);
      // added[x] − removed[x] may be negative; unsigned wraparound still leaves the exact sum.
      for (int x = 0; x < W; ++x) columns[static_cast<std::size_t>(x)] += added[x] - removed[x];
    }
    std::uint32_t sum = static_cast<std::uint32_t>(hx + 1) * columns[0];
    for (int c = 1; c < hx; ++c) sum += columns[static_cast<std::size_t>(clampColumn(c))];
    const std::uint8_t* row = gray + at(y, 0, W);
    std::uint8_t* outRow = out + at(y, 0, W);
    for (int x = 0; x < W; ++x) {
      if (x > 0) {
        sum += columns[static_cast<std::size_t>(clampColumn(x - 1 + hx))];
        sum -= columns[static_cast<std::size_t>(clampColumn(x - 1 - hx))];
      }
      // A pixel is dark when gray + 3 is below the window mean: a mean of 100 makes 96 dark and 97
      // light. The products stay below 2^32 (258 × 65536 at most).
      outRow[x] = (row[x] + 3u) * area < sum ? 1 : 0;
    }
  }
}

void blockVarianceThreshold(const std::uint8_t* gray, int W, int H, std::uint8_t* flags, std::uint8_t* means,
                            std::uint8_t* out, int varianceLimit, bool fractionalThreshold) {
  const int bw = W / kBlockSize;
  const int bh = H / kBlockSize;
  // Flags are zeroed even when there are too few blocks; in that case out is left unwritten.
  if (bw > 0 && bh > 0) std::memset(flags, 0, static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh));
  if (bw < 3 || bh < 3) return;

  auto interior = [bw, bh](int i, int j) { return i >= 1 && i <= bh - 2 && j >= 1 && j <= bw - 2; };
  long long total = 0;
  for (int i = 0; i < bh; ++i) {
    for (int j = 0; j < bw; ++j) {
      // An interior block is measured over the 8 × 8 pixels one row down and
      // one column right of it; a border block (only its mean is used, by its
      // neighbours) over its own pixels.
      const bool inside = interior(i, j);
      const int r0 = kBlockSize * i + (inside ? 1 : 0);
      const int c0 = kBlockSize * j + (inside ? 1 : 0);
      long long sum = 0;
      long long sumSq = 0;
      for (int r = r0; r < r0 + kBlockSize; ++r) {
        const std::uint8_t* p = gray + at(r, c0, W);
        for (int c = 0; c < kBlockSize; ++c) {
          sum += p[c];
          sumSq += p[c] * p[c];
        }
      }
      const std::size_t b = at(i, j, bw);
      means[b] = static_cast<std::uint8_t>(sum / 64);
      if (!inside) continue;
      total += (sum + 32) / 64;  // the mean rounded
      // variance = sumSq / 64 − (sum / 64)², compared exactly.
      flags[b] = 64 * sumSq - sum * sum > 4096LL * varianceLimit ? 1 : 0;
    }
  }
  // Used where fewer than two of the nine neighbouring blocks pass the variance test.
  const long long fallback = total / (static_cast<long long>(bw) * bh);

  for (int i = 1; i <= bh - 2; ++i) {
    for (int j = 1; j <= bw - 2; ++j) {
      int count = 0;
      long long msum = 0;
      for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
          const std::size_t b = at(i + di, j + dj, bw);
          count += flags[b];
          msum += means[b];
        }
      }
      // A pixel is dark when gray < threshold, that is when 9 · gray < limit9:
      // the fallback g gives 9g, the real mean msum / 9 gives msum, the
      // truncated one (gray < ⌊msum / 9⌋) gives msum − 8.
      long long limit9 = count < 2 ? 9 * fallback : (fractionalThreshold ? msum : msum - 8);
      // Rounding limit9 / 9 up keeps gray < threshold equivalent to 9 · gray < limit9. For
      // example, msum 905 truncated gives limit9 897 and threshold 100, the same as ⌊905 / 9⌋. A
      // limit9 of 0 or less makes no pixel dark.
      const int threshold = limit9 <= 0 ? 0 : static_cast<int>((limit9 + 8) / 9);
      // Only interior blocks are written; border blocks, and pixels past the last whole block,
      // keep what out already held.
      for (int r = kBlockSize * i; r < kBlockSize * (i + 1); ++r) {
        const std::uint8_t* p = gray + at(r, kBlockSize * j, W);
        std::uint8_t* o = out + at(r, kBlockSize * j, W);
        for (int c = 0; c < kBlockSize; ++c) o[c] = p[c] < threshold ? 1 : 0;
      }
    }
  }
}

void smooth3x3(std::uint8_t* gray, int W, int H, std::uint8_t* scratch) {
  if (W < 5 || H < 5) return;
  // Averages go to scratch first so that every sum reads unsmoothed neighbours; a 2-pixel border
  // keeps its values, and each mean is truncated.
  for (int y = 2; y <= H - 3; ++y) {
    const std::uint8_t* above = gray + at(y - 1, 0, W);
    const std::uint8_t* row = gray + at(y, 0, W);
    const std::uint8_t* below = gray + at(y + 1, 0, W);
    std::uint8_t* o = scratch + at(y, 0, W);
    for (int x = 2; x <= W - 3; ++x) {
      int sum = above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x] + row[x + 1] + below[x - 1] +
                below[x] + below[x + 1];
      o[x] = static_cast<std::uint8_t>(sum / 9);
    }
  }
  for (int y = 2; y <= H - 3; ++y) {
    std::memcpy(gray + at(y, 2, W), scratch + at(y, 2, W), static_cast<std::size_t>(W - 4));
  }
}

}  // namespace qrbinary

// flags_ and means_ hold one byte per whole block, with W and H divided by the block size and
// truncated.
VDBinary::VDBinary(int W, int H)
    : W_(W),
      H_(H),
      flags_(static_cast<std::size_t>(W / qrbinary::kBlockSize) * static_cast<std::size_t>(H / qrbinary::kBlockSize)),
      means_(flags_.size()) {}

void VDBinary::GetBinary_Local8(const std::uint8_t* gray, std::uint8_t* out, int varianceLimit) {
  qrbinary::blockVarianceThreshold(gray, W_, H_, flags_.data(), means_.data(), out, varianceLimit, false);
}

void VDBinary::GetBinary_Localz(const std::uint8_t* gray, std::uint8_t* out) const {
  qrbinary::boxMeanThreshold(gray, W_, H_, out);
}
