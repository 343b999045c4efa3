// The QR readers' binarisers: an 8-bit gray image (0 black, 255 white) in, a
// binary image (1 dark, 0 light) out, both W × H bytes, row by row.
//
// - `boxMeanThreshold`: a pixel is dark when it is more than 3 below the mean
//   of the window of Wx × Wy pixels around it (Wx = the first power of two
//   from 16 to 256 that reaches (W + 7) / 8, Wy likewise from H; columns
//   x − Wx/2 … x + Wx/2 − 1, rows likewise, coordinates outside the image
//   replaced by the nearest edge). Exact integer sums, running over rows and
//   columns; one work row is allocated per call. Nothing happens for an
//   empty image.
// - `blockVarianceThreshold`: the image is cut into 8 × 8 blocks; a block
//   has texture when the variance of the 8 × 8 pixels one down and one right
//   of it exceeds the limit. Each interior block (not in the outer ring of
//   blocks) is thresholded at the mean of the 3 × 3 block means around it when
//   at least two of those blocks have texture, else at the mean of all block
//   means (the running total of the interior blocks' rounded means divided by
//   the number of all blocks). Only interior blocks' pixels are written; the
//   outer ring and the right and bottom remainders keep what out held. With
//   `fractionalThreshold` the 3 × 3 mean is real-valued, else truncated.
//   Needs at least 3 × 3 blocks; with fewer only the flags are cleared.
//   Sums are exact (integers), so a block's decision does not depend on where
//   it lies in the image.
// - `smooth3x3`: every pixel at least 2 from each edge becomes the truncated
//   mean of the 3 × 3 pixels around it, in place; the 2-pixel ring keeps its
//   values. Needs a W × H scratch; nothing happens when W or H is below 5.
//
// `VDBinary` packages both thresholds for one image size with its own block
// workspace (the still-image reader's 1280 × 1280 canvas).
//
// Threads: one caller per workspace; no shared state.
#pragma once

#include <cstdint>
#include <vector>

namespace qrbinary {

inline constexpr int kBlockSize = 8;

void boxMeanThreshold(const std::uint8_t* gray, int W, int H, std::uint8_t* out);

// flags and means hold (W / 8) × (H / 8) bytes each; flags end as 1 for the
// blocks with texture, means as every block's truncated mean.
void blockVarianceThreshold(const std::uint8_t* gray, int W, int H, std::uint8_t* flags, std::uint8_t* means,
                            std::uint8_t* out, int varianceLimit, bool fractionalThreshold);

void smooth3x3(std::uint8_t* gray, int W, int H, std::uint8_t* scratch);

}  // namespace qrbinary

class VDBinary {
 public:
  VDBinary(int W, int H);

  // The block-variance threshold with the given limit and an integer local
  // threshold; pixels outside the interior blocks keep their value in out.
  void GetBinary_Local8(const std::uint8_t* gray, std::uint8_t* out, int varianceLimit);
  // The box-mean threshold.
  void GetBinary_Localz(const std::uint8_t* gray, std::uint8_t* out) const;

 private:
  int W_;
  int H_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint8_t> means_;
};
