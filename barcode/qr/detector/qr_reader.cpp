/*
 * Turns a grey frame into decoded QR content. search binarizes the frame, scans for finder
 * candidates and filters them with simplecheck. It then tries triples of candidates: for each
 * triple the detector samples module grids into modules_, and each grid goes to the decoder as a
 * bit matrix. The first result wins. The camera and still paths differ in their scan, their
 * detector call and their number of grids. The static atomic counters are shared by every instance
 * and steer the choice of binarizer and of mirrored retry.
 */
#include "barcode/qr/detector/qr_reader.h"

#include <algorithm>
#include <cstring>

#include "barcode/qr/detector/binarizer.h"

std::atomic<int> QRReader::dispatchCount_{0};
std::atomic<int> QRReader::readCount_{0};
std::atomic<int> QRReader::bigImageReadCount_{0};

namespace {

std::size_t pixels(int W, int H) { return static_cast<std::size_t>(W) * static_cast<std::size_t>(H); }

}  // namespace

// Every buffer is sized once for W × H, and search refuses frames of any other size. The block
// buffers hold whole blocks only, since the division truncates.
QRReader::QRReader(int W, int H)
    : W_(W),
      H_(H),
      binary_(pixels(W, H)),
      blockFlags_(pixels(W / qrbinary::kBlockSize, H / qrbinary::kBlockSize)),
      blockMeans_(blockFlags_.size()),
      scratch_(pixels(W, H)),
      modules_(3 * static_cast<std::size_t>(Detector::kGridBytes)) {}

// Appends each triple a < b < c of the first candidates, up to kMaxTripleCandidates, in
// lexicographic order. Example with 4 candidates: (0,1,2), (0,1,3), (0,2,3), (1,2,3).
void QRReader::SelectNodeList(int candidateCount, std::vector<tagFPNode>& out) {
  const int n = std::min(candidateCount, kMaxTripleCandidates);
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      for (int c = b + 1; c < n; ++c) out.push_back({a, b, c});
    }
  }
}

void QRReader::GetBinary(std::uint8_t gray[]) {
  // In camera mode, calls 1, 2, 3 get smoothing plus block-variance thresholding, block-variance
  // alone, and then the box mean, and the cycle repeats. Other modes always use the box mean.
  const int c = dispatchCount_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (mode_ != kModeCamera || c % 3 == 0) {
    GetBinary2(gray);
  } else if (c % 3 == 1) {
    DeNoiseByAvg(gray);
    GetBinary1(gray);
  } else {
    GetBinary1(gray);
  }
}

void QRReader::GetBinary1(const std::uint8_t gray[]) {
  std::fill(binary_.begin(), binary_.end(), 0);
  qrbinary::blockVarianceThreshold(gray, W_, H_, blockFlags_.data(), blockMeans_.data(), binary_.data(), 25, true);
}

void QRReader::GetBinary2(const std::uint8_t gray[]) { qrbinary::boxMeanThreshold(gray, W_, H_, binary_.data()); }

void QRReader::DeNoiseByAvg(std::uint8_t gray[]) { qrbinary::smooth3x3(gray, W_, H_, scratch_.data()); }

qrlib::Ref<qrlib::DecoderResult> QRReader::read(std::uint8_t gray[], int W, int H, int mode) {
  return search(gray, W, H, mode, Path::kCamera);
}

qrlib::Ref<qrlib::DecoderResult> QRReader::BigImageRead(std::uint8_t canvas[], int W, int H, int mode) {
  return search(canvas, W, H, mode, Path::kStill);
}

qrlib::Ref<qrlib::DecoderResult> QRReader::search(std::uint8_t gray[], int W, int H, int mode, Path path) {
  const int calls = (path == Path::kCamera ? readCount_ : bigImageReadCount_).fetch_add(1, std::memory_order_relaxed) + 1;
  // mode_ is set before the size check so that GetBinary sees this call's mode.
  mode_ = mode;
  if (gray == nullptr || W != W_ || H != H_) return {};
  GetBinary(gray);
  std::memset(modules_.data(), 0, Detector::kGridBytes);
  detector_.setImage(binary_.data(), W_, H_);

  // The still path always uses the fine scan. The camera path picks its scan by mode, and an
  // unknown mode returns nothing.
  if (path == Path::kStill || mode == kModeStill) {
    finder_.find1(binary_.data(), W_, H_);
  } else if (mode == kModeCamera) {
    finder_.find(binary_.data(), W_, H_);
  } else {
    return {};
  }
  if (!Detector::simplecheck(finder_)) return {};

  triples_.clear();
  SelectNodeList(finder_.getCount(), triples_);
  // A transposed retry is allowed on every third call of this path.
  const bool mirroredCall = calls % 3 == 0;
  for (std::size_t i = 0; i < triples_.size(); ++i) {
    const tagFPNode& triple = triples_[i];
    FinderPattern p[3] = {finder_.candidate(triple.a), finder_.candidate(triple.b), finder_.candidate(triple.c)};
    tarRESULT record;
    record.modules = modules_.data();
    const int tripleIndex = static_cast<int>(i);

    // The grids to try: one on the camera path; on the still path one per
    // alignment candidate, or the four variants of a 21-module symbol.
    std::size_t gridCount = 1;
    std::size_t gridSpacing = 0;
    if (path == Path::kCamera) {
      AlignmentPattern alignment;
      if (detector_.GetGoodPatterns(p, alignment, record, tripleIndex) < Detector::kFound) continue;
    } else {
      alignments_.clear();
      if (detector_.BigImage_GetGoodPatterns(p, alignments_, record, tripleIndex) < Detector::kFound) continue;
      // The four 21-module grids are packed 441 bytes apart; other dimensions get one kGridBytes
      // slot per alignment candidate.
      if (record.dimension == Detector::kMinDimension) {
        gridCount = 4;
        gridSpacing = Detector::kMinDimension * Detector::kMinDimension;
      } else {
        gridCount = alignments_.size();
        gridSpacing = Detector::kGridBytes;
      }
    }
    const int n = record.dimension;
    for (std::size_t k = 0; k < gridCount; ++k) {
      const std::uint8_t* grid = modules_.data() + k * gridSpacing;
      // Point 3 reports the alignment candidate that grid k was sampled with.
      if (path == Path::kStill && k < alignments_.size()) {
        record.pointX[3] = static_cast<int>(alignments_[k].getX());
        record.pointY[3] = static_cast<int>(alignments_[k].getY());
      }
      qrlib::Ref<qrlib::DecoderResult> result = decodeGrid(grid, n, false);
      // The transposed retry covers only the first triple's first grid, and only up to
      // kMaxMirroredDimension.
      if (!result && i == 0 && k == 0 && mirroredCall && n <= kMaxMirroredDimension) {
        result = decodeGrid(grid, n, true);
      }
      if (result) {
        fill(*result, record, grid);
        return result;
      }
    }
  }
  return {};
}

qrlib::Ref<qrlib::DecoderResult> QRReader::decodeGrid(const std::uint8_t* grid, int n, bool transposed) {
  // A zero module sets bit i = y·n + x, in word i / 32 at position i mod 32. For example, with n =
  // 21, module (11, 1) is i = 32: word 1, bit 0. Transposed swaps rows and columns.
  qrlib::BitMatrix bits(static_cast<std::size_t>(n));
  std::uint32_t* words = bits.getBits();
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const std::uint8_t module = transposed ? grid[x * n + y] : grid[y * n + x];
      if (module == 0) {
        const unsigned i = static_cast<unsigned>(y * n + x);
        words[i >> 5] |= 1u << (i & 31);
      }
    }
  }
  int status = 0;
  return decoder_.decode(bits, status);
}

void QRReader::fill(qrlib::DecoderResult& result, const tarRESULT& record, const std::uint8_t* grid) const {
  std::copy(record.pointX, record.pointX + 4, result.pointX);
  std::copy(record.pointY, record.pointY + 4, result.pointY);
  // Points 0 and 2 are the bottom-left and top-right finders, so the centre is their truncated
  // midpoint: (50, 138) and (138, 50) give (94, 94).
  result.centerX = (record.pointX[0] + record.pointX[2]) / 2;
  result.centerY = (record.pointY[0] + record.pointY[2]) / 2;
  result.dimension = record.dimension;
  std::memcpy(result.modules, grid, qrlib::DecoderResult::kModuleBytes);
}
