// QRReader: finds and decodes one QR code in an 8-bit gray image (0 black, 255
// white) of the one size W × H it was made for.
//
// `read(gray, W, H, mode)`: binarises the image (the dispatch below), searches
// finder-pattern candidates (mode 0, camera frames: the coarse scan; mode 1,
// still canvases: the fine scan; any other mode: none), keeps the confirmed
// ones, and tries every triple of the first ten, in lexicographic order
// (0,1,2), (0,1,3), …: the geometry detector samples the module grid, the
// symbol decoder decodes it. The first triple that decodes wins. On the
// first triple only, on calls whose read count is a multiple of 3 and for
// symbols of at most 37 modules, a grid that did not decode is tried once
// more transposed (a mirrored symbol).
// `BigImageRead(canvas, W, H, mode)` does the same with the fine scan, the
// still-path detector and one grid per alignment candidate (a 21-module
// symbol: its four variant grids in turn); its own call count steers its
// mirrored retry.
//
// A result carries the text, the dimension, the bottom-left, top-left and
// top-right finder centres and the alignment pattern (pointX/pointY; (0, 0)
// when none), the centre (the truncated midpoint of bottom-left and
// top-right) and the sampled grid, untransposed, in the first n × n bytes of
// `modules` (0 dark, 1 light). Nothing found: a null reference. Nothing is
// thrown; an image of another size than the reader's gives null.
//
// The binariser dispatch (`GetBinary`): a process-wide count c, incremented
// per call: mode ≠ 0 or c mod 3 = 0, the box-mean threshold; c mod 3 = 1,
// the 3 × 3 smoothing of the gray image, in place (the caller's buffer), then
// the block-variance threshold (limit 25); c mod 3 = 2, the block-variance
// threshold alone. Successive camera frames are therefore binarised
// differently.
//
// Ownership: the reader owns its buffers, all made at construction; the
// image stays the caller's. Threads: one caller at a time per reader; the
// call counts are process-wide (atomic; they only steer the rotation).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "barcode/qr/common/bit_matrix.h"
#include "barcode/qr/common/decoder_result.h"
#include "barcode/qr/decoder/decoder.h"
#include "barcode/qr/detector/detector.h"
#include "barcode/qr/detector/finder_pattern.h"

// One candidate triple: indices into the candidate list.
struct tagFPNode {
  int a;
  int b;
  int c;
};

class QRReader {
 public:
  static constexpr int kModeCamera = 0;
  static constexpr int kModeStill = 1;
  static constexpr int kMaxTripleCandidates = 10;
  static constexpr int kMaxMirroredDimension = 37;

  QRReader(int W, int H);
  QRReader(const QRReader&) = delete;
  QRReader& operator=(const QRReader&) = delete;

  qrlib::Ref<qrlib::DecoderResult> read(std::uint8_t gray[], int W, int H, int mode);
  qrlib::Ref<qrlib::DecoderResult> BigImageRead(std::uint8_t canvas[], int W, int H, int mode);

  // Every triple of the first min(candidateCount, 10) candidates, appended in
  // lexicographic order.
  static void SelectNodeList(int candidateCount, std::vector<tagFPNode>& out);

  // The dispatch and its methods, on images of the reader's size.
  void GetBinary(std::uint8_t gray[]);
  void GetBinary1(const std::uint8_t gray[]);
  void GetBinary2(const std::uint8_t gray[]);
  void DeNoiseByAvg(std::uint8_t gray[]);
  const std::uint8_t* binary() const { return binary_.data(); }

  // The process-wide counts (each incremented before it is read).
  static int dispatchCount() { return dispatchCount_.load(std::memory_order_relaxed); }
  static int readCount() { return readCount_.load(std::memory_order_relaxed); }
  static int bigImageReadCount() { return bigImageReadCount_.load(std::memory_order_relaxed); }

 private:
  enum class Path { kCamera, kStill };
  qrlib::Ref<qrlib::DecoderResult> search(std::uint8_t gray[], int W, int H, int mode, Path path);
  // Decodes the n × n grid at `grid`, read transposed when asked.
  qrlib::Ref<qrlib::DecoderResult> decodeGrid(const std::uint8_t* grid, int n, bool transposed);
  void fill(qrlib::DecoderResult& result, const tarRESULT& record, const std::uint8_t* grid) const;

  int W_;
  int H_;
  int mode_ = kModeCamera;
  Detector detector_;
  FinderPatternFinder finder_;
  qrlib::qrcode::Decoder decoder_;
  std::vector<std::uint8_t> binary_;
  std::vector<std::uint8_t> blockFlags_;
  std::vector<std::uint8_t> blockMeans_;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> modules_;  // three grids of 177 × 177
  std::vector<tagFPNode> triples_;
  std::vector<AlignmentPattern> alignments_;

  static std::atomic<int> dispatchCount_;
  static std::atomic<int> readCount_;
  static std::atomic<int> bigImageReadCount_;
};
