#include "barcode/dataMatrix/locator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dmlib {
namespace {

constexpr int kWindow = 40;
constexpr int kWindowStep = 13;

bool typeChecked(const SImage& image) {
  if (image.type == 1) return true;
  std::puts("type error !");
  return false;
}

}  // namespace

bool AVGRect::same(const SRect& a, const SRect& b) {
  return std::abs((a.x + a.width / 2) - (b.x + b.width / 2)) <= 5 &&
         std::abs((a.y + a.height / 2) - (b.y + b.height / 2)) <= 5 && std::abs(a.width - b.width) <= 5 &&
         std::abs(a.height - b.height) <= 5;
}

bool AVGRect::add(const SRect& box) {
  if (!same(rect, box)) return false;
  auto mean = [this](int m, int v) {
    return static_cast<int>((static_cast<double>(m) * count + v) / (count + 1) + 0.5);
  };
  rect = {mean(rect.x, box.x), mean(rect.y, box.y), mean(rect.width, box.width), mean(rect.height, box.height)};
  ++count;
  return true;
}

void AVGRectContainer::add(const SRect& box) {
  bool absorbed = false;
  for (AVGRect& r : rects) absorbed = r.add(box) || absorbed;
  if (!absorbed) rects.push_back({1, box});
  std::stable_sort(rects.begin(), rects.end(), [](const AVGRect& a, const AVGRect& b) { return a.count > b.count; });
}

namespace {

// Four or eight lanes of 32-bit integers or floats (GCC and Clang vector
// extensions: SIMD registers where the target has them, plain code
// elsewhere).
using Ints4 = std::int32_t __attribute__((vector_size(16)));
using Floats4 = float __attribute__((vector_size(16)));
using Ints8 = std::int32_t __attribute__((vector_size(32)));
using Floats8 = float __attribute__((vector_size(32)));
using Ints16 = std::int32_t __attribute__((vector_size(64)));
using Floats16 = float __attribute__((vector_size(64)));

// Otsu's score of a level in each lane, from the sizes and level sums of
// the classes at or below it (sizeA, sumsA) and of all (total, totalSum);
// a lane whose score beats its best so far takes it and its level `at`.
template <class Floats, class Ints>
[[gnu::always_inline]] inline void scoreLevels(Floats total, Floats totalSum, Floats sizeA, Floats sumsA, Ints at,
                                               Floats& best, Ints& bestAt) {
  const Floats sizeB = total - sizeA;
  const Floats sumsB = totalSum - sumsA;
  const Floats m0 = sumsA / sizeA;
  const Floats m1 = sumsB / sizeB;
  const Floats score = (m1 - m0) * (m1 - m0) * sizeB * sizeA;
  const Ints better = score > best;
  best = better ? score : best;
  bestAt = better ? at : bestAt;
}

// Otsu's scores of levels lo … lo + n − 1, `Floats` lanes at a time, from
// the counts of levels lo … lo + n (at `counts`, padded with zeros to whole
// lanes and one lane more) whose sums all stay below 2^24: floats hold them
// exactly, so every sum is the same value whatever the order of its terms,
// and each lane scores its level with the same operations in the same order
// as one level alone. The first level of the best score.
template <class Floats, class Ints>
[[gnu::always_inline]] inline int otsuLanes(const std::int32_t* counts, int lo, int n) {
  constexpr int kLanes = sizeof(Floats) / sizeof(float);
  const int padded = (n + kLanes) & ~(kLanes - 1);
  Ints lane;
  for (int q = 0; q < kLanes; ++q) lane[q] = q;
  const Floats zero = Floats{} + 0.0f;
  const Floats first = __builtin_convertvector(lane, Floats) + static_cast<float>(lo);
  Floats all = zero;
  Floats allSum = zero;
  Floats level = first;
  Ints v;
  for (int q = 0; q < padded; q += kLanes, level += static_cast<float>(kLanes)) {
    std::memcpy(&v, counts + q, sizeof v);
    const Floats c = __builtin_convertvector(v, Floats);
    all += c;
    allSum += c * level;
  }
  float total = 0.0f;
  float totalSum = 0.0f;
  for (int q = 0; q < kLanes; ++q) {
    total += all[q];
    totalSum += allSum[q];
  }
  // Per lane, the best score so far and the first level that had it.
  Floats best = zero - 1.0f;
  Ints bestAt = lane - lane;
  Ints at = lane;
  Floats runningA = zero;
  Floats runningSum = zero;
  level = first;
  for (int q = 0; q < n; q += kLanes, level += static_cast<float>(kLanes), at += kLanes) {
    std::memcpy(&v, counts + q, sizeof v);
    Floats c = __builtin_convertvector(v, Floats);
    Floats s = c * level;
    // Sums of the lanes up to each.
    if constexpr (kLanes == 4) {
      c += __builtin_shufflevector(zero, c, 0, 4, 5, 6);
      s += __builtin_shufflevector(zero, s, 0, 4, 5, 6);
      c += __builtin_shufflevector(zero, c, 0, 0, 4, 5);
      s += __builtin_shufflevector(zero, s, 0, 0, 4, 5);
    } else {
      c += __builtin_shufflevector(zero, c, 0, 8, 9, 10, 11, 12, 13, 14);
      s += __builtin_shufflevector(zero, s, 0, 8, 9, 10, 11, 12, 13, 14);
      c += __builtin_shufflevector(zero, c, 0, 0, 8, 9, 10, 11, 12, 13);
      s += __builtin_shufflevector(zero, s, 0, 0, 8, 9, 10, 11, 12, 13);
      c += __builtin_shufflevector(zero, c, 0, 0, 0, 0, 8, 9, 10, 11);
      s += __builtin_shufflevector(zero, s, 0, 0, 0, 0, 8, 9, 10, 11);
    }
    const Floats sizeA = runningA + c;
    const Floats sumsA = runningSum + s;
    runningA = zero + sizeA[kLanes - 1];
    runningSum = zero + sumsA[kLanes - 1];
    // Lanes past the last level (only in the last step) divide zero by
    // zero: NaN, which never beats a score.
    scoreLevels<Floats, Ints>(zero + total, zero + totalSum, sizeA, sumsA, at, best, bestAt);
  }
  float top = best[0];
  for (int q = 1; q < kLanes; ++q) top = std::max(top, best[q]);
  // The first level among the lanes with the best score, without a branch
  // per lane.
  const Ints ties = best == zero + top ? bestAt : (lane - lane) + 256;
  int firstBest = ties[0];
  for (int q = 1; q < kLanes; ++q) firstBest = std::min(firstBest, static_cast<int>(ties[q]));
  return lo + firstBest;
}

// Otsu's levels of eight histograms at once (sixteen where there is
// AVX-512), a histogram a lane, for the sweep's windows: the divisions of
// eight levels go in one instruction
// where `otsuLanes` spends one on the levels of one histogram, and no lane
// waits for the running sums of another.
//
// Lane q's counts of levels lo[q], lo[q] + 1, … are at counts[q], up to its
// last occupied level and then zeros, as far as level lo[q] + most + 7
// (`most`: the greatest number of levels before a lane's last); totals[q]
// and sums[q] are its number of pixels and sum of their levels, whose
// products with any level stay below 2^24. Each lane scores its levels one
// after the other with the same operations as `otsuLanes` on exact sums (a
// lane's running sums are the same integers, whatever the order of their
// terms), so each lane gets the level its histogram gets alone: the first
// level of the best score. A lane past its last level divides zero by zero,
// NaN, which never beats a score; a lane with no pixels scores nothing.
constexpr int kBatch = 8;
constexpr int kMostBatch = 16;

// Eight vectors of eight lanes turned over: a[s][q] becomes the old a[q][s].
[[gnu::always_inline]] inline void transpose8(Ints8* a) {
  Ints8 t[8];
  Ints8 u[8];
  for (int p = 0; p < 4; ++p) {
    t[2 * p] = __builtin_shufflevector(a[2 * p], a[2 * p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[2 * p + 1] = __builtin_shufflevector(a[2 * p], a[2 * p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int p = 0; p < 2; ++p) {
    u[4 * p] = __builtin_shufflevector(t[4 * p], t[4 * p + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[4 * p + 1] = __builtin_shufflevector(t[4 * p], t[4 * p + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[4 * p + 2] = __builtin_shufflevector(t[4 * p + 1], t[4 * p + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[4 * p + 3] = __builtin_shufflevector(t[4 * p + 1], t[4 * p + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int p = 0; p < 4; ++p) {
    a[p] = __builtin_shufflevector(u[p], u[p + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    a[p + 4] = __builtin_shufflevector(u[p], u[p + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// Sixteen vectors of sixteen lanes turned over the same way: the blocks of
// 8, 4, 2 and 1 lanes off the diagonal exchanged in turn.
// (Vectors through pointers: passed or returned by value, 64-byte vectors
// would take another calling convention where AVX-512 is off.)
template <int kBlock, int... kLane>
[[gnu::always_inline]] inline void exchangeLanes(Ints16* x, Ints16* y, std::integer_sequence<int, kLane...>) {
  const Ints16 kept = __builtin_shufflevector(*x, *y, ((kLane & kBlock) == 0 ? kLane : 16 + kLane - kBlock)...);
  *y = __builtin_shufflevector(*x, *y, ((kLane & kBlock) == 0 ? kLane + kBlock : 16 + kLane)...);
  *x = kept;
}
template <int kBlock>
[[gnu::always_inline]] inline void exchangeBlocks(Ints16* a) {
  for (int r = 0; r < 16; ++r) {
    if (r & kBlock) continue;
    exchangeLanes<kBlock>(a + r, a + r + kBlock, std::make_integer_sequence<int, 16>{});
  }
}
[[gnu::always_inline]] inline void transpose16(Ints16* a) {
  exchangeBlocks<8>(a);
  exchangeBlocks<4>(a);
  exchangeBlocks<2>(a);
  exchangeBlocks<1>(a);
}
[[gnu::always_inline]] inline void transposeLanes(Ints8* a) { transpose8(a); }
[[gnu::always_inline]] inline void transposeLanes(Ints16* a) { transpose16(a); }

// `kLanes` histograms at once (8 or 16), in vectors of as many lanes.
template <class Floats, class Ints>
[[gnu::always_inline]] inline void otsuBatchLanes(const std::int32_t* const* counts, const int* lo, const int* totals,
                                                 const int* sums, int most, int* levels) {
  constexpr int kLanes = sizeof(Ints) / sizeof(std::int32_t);
  Ints from;
  Ints all;
  Ints allSum;
  for (int q = 0; q < kLanes; ++q) {
    from[q] = lo[q];
    all[q] = totals[q];
    allSum[q] = sums[q];
  }
  const Floats zero = Floats{} + 0.0f;
  const Floats total = __builtin_convertvector(all, Floats);
  const Floats totalSum = __builtin_convertvector(allSum, Floats);
  Floats level = __builtin_convertvector(from, Floats);
  Floats best = zero - 1.0f;
  Ints bestAt = from - from;
  Ints step = bestAt;
  Floats sizeA = zero;
  Floats sumsA = zero;
  for (int v = 0; v < most; v += kLanes) {
    // The next levels of each lane, a vector per level.
    Ints c[kLanes];
    for (int q = 0; q < kLanes; ++q) std::memcpy(&c[q], counts[q] + v, sizeof c[q]);
    transposeLanes(c);
    for (int s = 0; s < kLanes; ++s, level += 1.0f, step += 1) {
      const Floats n = __builtin_convertvector(c[s], Floats);
      sizeA += n;
      sumsA += n * level;
      scoreLevels<Floats, Ints>(total, totalSum, sizeA, sumsA, step, best, bestAt);
    }
  }
  for (int q = 0; q < kLanes; ++q) levels[q] = lo[q] + bestAt[q];
}

int otsuLanes4(const std::int32_t* counts, int lo, int n) { return otsuLanes<Floats4, Ints4>(counts, lo, n); }
void otsuBatch4(const std::int32_t* const* counts, const int* lo, const int* totals, const int* sums, int most,
                int* levels) {
  otsuBatchLanes<Floats8, Ints8>(counts, lo, totals, sums, most, levels);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Eight lanes where the processor has AVX2 (the same operations: no fused
// multiply-add).
__attribute__((target("avx2"))) int otsuLanes8(const std::int32_t* counts, int lo, int n) {
  return otsuLanes<Floats8, Ints8>(counts, lo, n);
}
// The same eight lanes where it has AVX-512 too, whose masked permutes and
// selects take fewer instructions for the lanes' running sums and the best
// scores. The compiler may fuse a multiply and an add here, but only in the
// level sums, whose products and sums are exact integers below 2^24: every
// value is the same.
__attribute__((target("avx512f,avx512vl"))) int otsuLanes8Wide(const std::int32_t* counts, int lo, int n) {
  return otsuLanes<Floats8, Ints8>(counts, lo, n);
}
// The same for `otsuBatchLanes` (there the fused multiply-add may come in the
// running level sums, exact as well).
__attribute__((target("avx2"))) void otsuBatch8(const std::int32_t* const* counts, const int* lo, const int* totals,
                                                const int* sums, int most, int* levels) {
  otsuBatchLanes<Floats8, Ints8>(counts, lo, totals, sums, most, levels);
}
// Sixteen histograms where there is AVX-512: a division of sixteen lanes
// takes about as long as one of eight.
__attribute__((target("avx512f,avx512vl"))) void otsuBatch16(const std::int32_t* const* counts, const int* lo,
                                                            const int* totals, const int* sums, int most, int* levels) {
  otsuBatchLanes<Floats16, Ints16>(counts, lo, totals, sums, most, levels);
}
// Worked out while the program starts: the processor's features are read
// first, whatever the order of the start-up work.
const bool kEightLanes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
const bool kWideLanes = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"));
#else
int otsuLanes8(const std::int32_t* counts, int lo, int n) { return otsuLanes<Floats4, Ints4>(counts, lo, n); }
int otsuLanes8Wide(const std::int32_t* counts, int lo, int n) { return otsuLanes<Floats4, Ints4>(counts, lo, n); }
void otsuBatch8(const std::int32_t* const* counts, const int* lo, const int* totals, const int* sums, int most,
                int* levels) {
  otsuBatch4(counts, lo, totals, sums, most, levels);
}
void otsuBatch16(const std::int32_t* const* counts, const int* lo, const int* totals, const int* sums, int most,
                 int* levels) {
  otsuBatch4(counts, lo, totals, sums, most, levels);
  otsuBatch4(counts + kBatch, lo + kBatch, totals + kBatch, sums + kBatch, most, levels + kBatch);
}
const bool kEightLanes = false;
const bool kWideLanes = false;
#endif

// Loops over levels and pixels that the compiler vectorises, made twice
// where the processor may have AVX2 (32 bytes at a time) and picked when the
// program is loaded; the same values either way (integer sums, minima and
// maxima).
//
// Not under ThreadSanitizer: the loader runs the compiler's resolver of each
// clone while it is still relocating the program, and ThreadSanitizer
// instruments that resolver too (a call into its run time through the
// procedure linkage table, not yet bound then), so the program would crash
// before it starts. Such a build takes the plain loops.
#if defined(__SANITIZE_THREAD__)
#define PLIMBO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLIMBO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__x86_64__) && defined(__ELF__) && (defined(__clang__) ? __clang_major__ >= 14 : defined(__GNUC__)) && \
    !defined(PLIMBO_THREAD_SANITIZER)
#define WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_CLONES
#endif

// Room for the counts of 256 levels and the empty levels after them.
constexpr int kPaddedLevels = 256 + 16;

// `otsuLanes` in eight lanes where there are, else four: `counts` holds
// kPaddedLevels, the levels after lo + n empty.
int otsuLanes(const std::int32_t* counts, int lo, int n) {
  if (kWideLanes) return otsuLanes8Wide(counts, lo, n);
  return kEightLanes ? otsuLanes8(counts, lo, n) : otsuLanes4(counts, lo, n);
}

// How many histograms `otsuBatch` takes at once.
int batchSize() { return kWideLanes ? kMostBatch : kBatch; }

// `otsuBatchLanes` in the widest lanes there are, `batchSize()` histograms.
void otsuBatch(const std::int32_t* const* counts, const int* lo, const int* totals, const int* sums, int most,
               int* levels) {
  if (kWideLanes) return otsuBatch16(counts, lo, totals, sums, most, levels);
  if (kEightLanes) return otsuBatch8(counts, lo, totals, sums, most, levels);
  otsuBatch4(counts, lo, totals, sums, most, levels);
}

// Otsu's level from a histogram whose occupied levels all lie in [lo, hi]:
// the same sums and scores as a scan of all 256 levels. Each level in
// [lo, hi) leaves both classes non-empty (lo and hi are occupied); an empty
// level scores exactly as the one before it, and a score must beat the best
// to win (the first of equal scores), so scoring the empty levels too changes
// nothing. `pixels` bounds the histogram's total. When every sum stays below
// 2^24 the sums are worked out in floats (`otsuLanes`); larger boxes one
// level at a time in 64 bits. Counts of any unsigned type.
template <class Count>
int otsuLevel(const Count* histogram, int lo, int hi, long long pixels) {
  const int n = hi - lo;  // levels lo … hi − 1
  if (n <= 0) return -1;
  if (pixels * 255 < (1 << 24)) {
    // Levels lo … hi, then empty levels to whole lanes.
    std::int32_t counts[kPaddedLevels];
    for (int q = 0; q <= n; ++q) counts[q] = static_cast<std::int32_t>(histogram[lo + q]);
    std::fill(counts + n + 1, counts + n + 1 + 16, 0);
    return otsuLanes(counts, lo, n);
  }
  long long total = 0;
  long long totalSum = 0;
  for (int i = lo; i <= hi; ++i) {
    total += histogram[i];
    totalSum += static_cast<long long>(histogram[i]) * i;
  }
  float best = -1.0f;
  int first = 0;
  long long a = 0;
  long long sumA = 0;
  for (int q = 0; q < n; ++q) {
    a += histogram[lo + q];
    sumA += static_cast<long long>(histogram[lo + q]) * (lo + q);
    const float sizeA = static_cast<float>(a);
    const float sizeB = static_cast<float>(total - a);
    const float m0 = static_cast<float>(sumA) / sizeA;
    const float m1 = static_cast<float>(totalSum - sumA) / sizeB;
    const float score = (m1 - m0) * (m1 - m0) * sizeB * sizeA;
    if (score > best) {
      best = score;
      first = q;
    }
  }
  return lo + first;
}

}  // namespace

int otsu(const std::uint8_t* data, int stride, const SRect& box) {
  std::uint32_t histogram[256] = {};
  int lo = 255;
  int hi = 0;
  for (int y = box.y; y < box.y + box.height; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = box.x; x < box.x + box.width; ++x) {
      ++histogram[row[x]];
      lo = std::min<int>(lo, row[x]);
      hi = std::max<int>(hi, row[x]);
    }
  }
  return lo > hi ? -1 : otsuLevel(histogram, lo, hi, static_cast<long long>(box.width) * box.height);
}

namespace {

enum class Growth { kBox, kRejected, kEdge };

// What the sweep's windows grew into at their first pass, and at which
// threshold: the box (kept or rejected) or the image's edge.
//
// A growth is monotonic: from a start box at a threshold it ends at the
// smallest box around it whose four sides cross no pixel at or below the
// threshold, or runs into the edge when no such box fits in the image. Such
// a box at some threshold is one at any lower threshold too (fewer pixels
// are dark). So once a growth at threshold t holds the start box of a window
// that grew at a threshold no higher than t, it will hold that window's box
// (and may jump to it at once), and if that window ran into the edge it will
// too (and may stop there).
class KnownGrowths {
 public:
  KnownGrowths(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        words_((columns + 63) / 64),
        cells_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)),
        known_(static_cast<std::size_t>(words_) * static_cast<std::size_t>(rows)) {}

  void set(int column, int row, int threshold, Growth growth, const SRect& box) {
    cells_[index(column, row)] = {static_cast<std::int16_t>(threshold), growth == Growth::kEdge, box};
    known_[static_cast<std::size_t>(row) * static_cast<std::size_t>(words_) + static_cast<std::size_t>(column / 64)] |=
        std::uint64_t{1} << (column % 64);
  }

  // The cells a growth has looked at so far (the box only grows).
  struct Seen {
    int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
  };

  // Takes in the box [i, k] × [j, l] at `threshold` what the windows whose
  // start boxes it holds grew into: false when one of them ran into the
  // edge; otherwise the box may have grown (`grew`). Only the cells set so
  // far are looked at (a bit per cell, a word per 64 columns). It stops at
  // the first window that makes the box grow, which mostly makes it the box
  // where the growth ends (the caller can tell from the closed boxes,
  // without looking through the hundreds of windows a large box may hold);
  // the cells of that look are looked at again next time.
  bool absorb(int& i, int& k, int& j, int& l, int threshold, Seen& seen, bool& grew) const {
    {
      // Window (c, r) starts at [13c + 15, 13c + 25] × [13r + 15, 13r + 25].
      const int c0 = i <= 15 ? 0 : (i - 15 + kWindowStep - 1) / kWindowStep;
      const int c1 = std::min(columns_ - 1, k < 25 ? -1 : (k - 25) / kWindowStep);
      const int r0 = j <= 15 ? 0 : (j - 15 + kWindowStep - 1) / kWindowStep;
      const int r1 = std::min(rows_ - 1, l < 25 ? -1 : (l - 25) / kWindowStep);
      if (c0 > c1 || r0 > r1) return true;
      const Seen before = seen;
      if (c0 == before.c0 && c1 == before.c1 && r0 == before.r0 && r1 == before.r1) return true;
      seen = {c0, c1, r0, r1};
      for (int r = r0; r <= r1; ++r) {
        const bool rowSeen = before.r0 <= r && r <= before.r1;
        const std::uint64_t* row = known_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(words_);
        for (int w = c0 / 64; w <= c1 / 64; ++w) {
          std::uint64_t bits = row[w] & span(w, c0, c1);
          if (rowSeen) bits &= ~span(w, before.c0, before.c1);
          for (; bits != 0; bits &= bits - 1) {
            const Cell& cell = cells_[index(64 * w + std::countr_zero(bits), r)];
            if (cell.threshold > threshold) continue;
            if (cell.edge) return false;
            const SRect& b = cell.box;
            if (b.x < i || b.x + b.width > k || b.y < j || b.y + b.height > l) {
              i = std::min(i, b.x);
              k = std::max(k, b.x + b.width);
              j = std::min(j, b.y);
              l = std::max(l, b.y + b.height);
              seen = before;
              grew = true;
              return true;
            }
          }
        }
      }
      return true;
    }
  }

 private:
  struct Cell {
    std::int16_t threshold = 256;  // none known
    bool edge = false;
    SRect box;
  };
  std::size_t index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
  }
  // The bits of word `w` for columns [c0, c1] (none when c0 > c1).
  static std::uint64_t span(int w, int c0, int c1) {
    const int from = std::max(c0 - 64 * w, 0);
    const int to = std::min(c1 - 64 * w, 63);
    if (from > to) return 0;
    return (~std::uint64_t{0} >> (63 - to)) & (~std::uint64_t{0} << from);
  }
  int columns_;
  int rows_;
  int words_;
  std::vector<Cell> cells_;
  std::vector<std::uint64_t> known_;  // a bit per cell set, by row
};

// The boxes growths ended at, and how far up their sides are known to be
// clear. A box is named by its sides: columns i and k, rows j and l, walked
// as a growth walks them (rows j and l over columns i … k − 1, columns i
// and k over rows j … l − 1). A box whose sides hold no pixel at or below t
// is where a growth at t that reaches it ends, so such a growth stops there
// without walking its sides again. Grown boxes are mostly met again: the
// windows over one blob end at a few boxes, at several thresholds.
class ClosedBoxes {
 public:
  ClosedBoxes() : slots_(kFirstSize) {}

  // Whether the box's sides are clear at `threshold`, as far as known; the
  // second time a box is asked about above what is known, its sides' least
  // level is worked out, which settles every threshold.
  bool clear(const SImage& image, int i, int k, int j, int l, int threshold) {
    Slot* slot = find({i, k, j, l});
    if (slot == nullptr) return false;
    if (threshold < slot->clearBelow) return true;
    if (slot->exact) return false;
    slot->clearBelow = sidesLeast(image, i, k, j, l);
    slot->exact = true;
    return threshold < slot->clearBelow;
  }

  // The box's sides are clear at `threshold`.
  void add(int i, int k, int j, int l, int threshold) {
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    const Box box{i, k, j, l};
    Slot& slot = slots_[at(box)];
    if (!slot.used) {
      slot = {box, threshold + 1, false, true};
      ++count_;
    } else if (!slot.exact) {
      slot.clearBelow = std::max(slot.clearBelow, threshold + 1);
    }
  }

 private:
  struct Box {
    int i, k, j, l;
    bool operator==(const Box&) const = default;
  };
  struct Slot {
    Box box{};
    int clearBelow = 0;  // the sides hold no pixel below this level
    bool exact = false;  // and one at it
    bool used = false;
  };
  static constexpr std::size_t kFirstSize = 1024;

  // The slot of the box, or the free one where it would go (open addressing,
  // linear probing; never full).
  std::size_t at(const Box& b) const {
    std::uint64_t h = static_cast<std::uint32_t>(b.i) * 0x9e3779b97f4a7c15ull;
    h = (h ^ static_cast<std::uint32_t>(b.k)) * 0x9e3779b97f4a7c15ull;
    h = (h ^ static_cast<std::uint32_t>(b.j)) * 0x9e3779b97f4a7c15ull;
    h = (h ^ static_cast<std::uint32_t>(b.l)) * 0x9e3779b97f4a7c15ull;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(h >> 32) & mask;
    while (slots_[at].used && !(slots_[at].box == b)) at = (at + 1) & mask;
    return at;
  }
  Slot* find(const Box& b) {
    Slot& slot = slots_[at(b)];
    return slot.used ? &slot : nullptr;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.used) slots_[at(slot.box)] = slot;
    }
  }
  static int sidesLeast(const SImage& image, int i, int k, int j, int l) {
    const std::uint8_t* top = image.data + static_cast<std::ptrdiff_t>(j) * image.stride;
    const std::uint8_t* bottom = image.data + static_cast<std::ptrdiff_t>(l) * image.stride;
    std::uint8_t least = 255;
    for (int m = i; m < k; ++m) least = std::min({least, top[m], bottom[m]});
    const std::uint8_t* row = top;
    for (int m = j; m < l; ++m, row += image.stride) least = std::min({least, row[i], row[k]});
    return least;
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// Pixels at or below a threshold among 16 side by side: bit q for p[q].
// SSE2 where there is (every x86-64 processor), plain code elsewhere.
class DarkLanes {
 public:
  // `threshold` ≥ 0.
  explicit DarkLanes(int threshold)
#if defined(__SSE2__)
      : limit_(_mm_set1_epi8(static_cast<char>(threshold)))
#else
      : limit_(threshold)
#endif
  {
  }
  unsigned operator()(const std::uint8_t* p) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit_), v)));
#else
    unsigned bits = 0;
    for (int q = 0; q < 16; ++q) bits |= static_cast<unsigned>(p[q] <= limit_) << q;
    return bits;
#endif
  }

 private:
#if defined(__SSE2__)
  __m128i limit_;
#else
  int limit_;
#endif
};

// Whether pixels p[0] … p[n − 1] of a row (n ≥ 1) hold one at or below the
// threshold; `room` pixels from p lie in the row (room ≥ n, and ≥ 16 since
// rows are more than 40 pixels long).
inline bool rowDark(const DarkLanes& dark, const std::uint8_t* p, int n, int room) {
  if (n < 16) {
    // The 16 pixels from p, or the 16 that end the row, of which those in
    // p[0 … n − 1] count.
    const int back = std::max(0, 16 - room);
    return ((dark(p - back) >> back) & ((1u << n) - 1)) != 0;
  }
  int q = 0;
  for (; q + 16 <= n; q += 16) {
    if (dark(p + q)) return true;
  }
  // The last 16 pixels, some of them looked at already.
  return q < n && dark(p + n - 16) != 0;
}

// Each column's least level over each band of 13 rows (rows 13b … 13b + 12
// of band b), `count` bands, a row of `width` bytes a band: made once per
// image with the block histograms.
struct ColumnBands {
  const std::uint8_t* least = nullptr;
  int count = 0;
  int width = 0;
};

// The pixels at or below the threshold in columns from … from + 15 (a bit
// each) over rows j … l − 1: the bands wholly inside those rows from
// `bands` (may be null), the other rows pixel by pixel.
inline unsigned darkColumns(const DarkLanes& dark, const std::uint8_t* data, std::ptrdiff_t stride,
                            const ColumnBands* bands, int from, int j, int l) {
  unsigned columns = 0;
  int m = j;
  if (bands) {
    const int b0 = (j + kWindowStep - 1) / kWindowStep;
    const int b1 = std::min(bands->count, l / kWindowStep);
    if (b0 < b1) {
      for (; m < b0 * kWindowStep; ++m) columns |= dark(data + m * stride + from);
      const std::uint8_t* band = bands->least + static_cast<std::ptrdiff_t>(b0) * bands->width + from;
      for (int b = b0; b < b1; ++b, band += bands->width) columns |= dark(band);
      m = b1 * kWindowStep;
    }
  }
  for (; m < l; ++m) columns |= dark(data + m * stride + from);
  return columns;
}

// Each row's least level over the columns of each window column's start
// box (13c + 15 … 13c + 24: the top and bottom sides of the start boxes of
// windows (c, r) for every r), `height` rows of window column c from
// least + c × height: made once per image. A window's growth first moves
// its start box's top and bottom sides over these columns, mostly through
// many rows of a dark blob: a byte a row.
struct StartRows {
  const std::uint8_t* least = nullptr;
  int columns = 0;
  int height = 0;

  // The rows of the side over columns i … k − 1, or null.
  const std::uint8_t* of(int i, int k) const {
    if (least == nullptr || k - i != 10 || i < 15 || (i - 15) % kWindowStep != 0) return nullptr;
    const int c = (i - 15) / kWindowStep;
    return c < columns ? least + static_cast<std::ptrdiff_t>(c) * height : nullptr;
  }
};

// The least level of the ten pixels of each window column's start box
// columns (13c + 15 … 13c + 24) in a row: out[c × step] for `columns`
// window columns. The least of 2, 4 and 8 pixels from each column, whole
// rows at a time (they vectorise); the least of 10 is that of the 8 and the
// 2 after.
class StartLeast {
 public:
  explicit StartLeast(int width)
      : width_(width),
        two_(static_cast<std::size_t>(width)),
        four_(static_cast<std::size_t>(width)),
        eight_(static_cast<std::size_t>(width)) {}

  WIDE_CLONES void operator()(const std::uint8_t* __restrict row, int columns, std::uint8_t* out, std::ptrdiff_t step) {
    // (Locals: stores of bytes might change members, for all the compiler
    // knows, which would keep the loops from vectorising.)
    const int width = width_;
    std::uint8_t* __restrict t2 = two_.data();
    std::uint8_t* __restrict t4 = four_.data();
    std::uint8_t* __restrict t8 = eight_.data();
    for (int x = 0; x + 1 < width; ++x) t2[x] = std::min(row[x], row[x + 1]);
    for (int x = 0; x + 3 < width; ++x) t4[x] = std::min(t2[x], t2[x + 2]);
    for (int x = 0; x + 7 < width; ++x) t8[x] = std::min(t4[x], t4[x + 4]);
    for (int c = 0; c < columns; ++c) {
      const int x = c * kWindowStep + 15;
      out[c * step] = std::min(t8[x], t2[x + 8]);
    }
  }

 private:
  int width_;
  std::vector<std::uint8_t> two_;
  std::vector<std::uint8_t> four_;
  std::vector<std::uint8_t> eight_;
};

std::vector<std::uint8_t> startRowLeast(const SImage& image, int columns) {
  const int height = image.height;
  std::vector<std::uint8_t> least(static_cast<std::size_t>(columns) * static_cast<std::size_t>(height));
  StartLeast ten(image.width);
  for (int y = 0; y < height; ++y) ten(image.data + static_cast<std::ptrdiff_t>(y) * image.stride, columns, least.data() + y, height);
  return least;
}

enum class Absorbed { kGrown, kEdge, kClosed };

// `KnownGrowths::absorb` until the box no longer grows: kEdge when a window
// it holds ran into the edge; kClosed when it lands on a box met before
// whose sides are clear at the threshold (where the growth ends), which is
// looked up after each jump.
inline Absorbed absorb(const KnownGrowths& known, ClosedBoxes* closed, const SImage& image, int& i, int& k, int& j,
                       int& l, int threshold, KnownGrowths::Seen& seen) {
  for (;;) {
    bool grew = false;
    if (!known.absorb(i, k, j, l, threshold, seen, grew)) return Absorbed::kEdge;
    if (!grew) return Absorbed::kGrown;
    if (closed && closed->clear(image, i, k, j, l, threshold)) return Absorbed::kClosed;
  }
}

// `expandOnce`, telling a box rejected for its size or shape from one that
// ran into the edge; `grown` is the box the growth ended at (kept or
// rejected). `known` and `closed` (may be null) shorten a growth as above:
// it ends at the smallest box around its start box whose sides are clear,
// wherever it learns that box from.
//
// A side holding a pixel at or below the threshold lies inside every clear
// box around the box, which therefore reaches at least one line further: so
// a growth that only ever moves such a side one line outwards stays inside
// every clear box around the start box, and where no side moves it has
// found the smallest, whatever the order of its moves (or it runs into the
// edge exactly when no clear box fits in the image). Here each side moves
// line by line until it is clear, a line looked at 16 pixels at a time, and
// the left and right sides look at 16 columns at once, row by row (the
// image's rows are what lie side by side in memory).
Growth expand(const SImage& image, const SRect& in, SRect& grown, int threshold, const KnownGrowths* known,
              ClosedBoxes* closed, const ColumnBands* bands, const StartRows* starts) {
  const int cx = in.x + in.width / 2;
  const int cy = in.y + in.height / 2;
  int i = cx - 5;  // left
  int k = cx + 5;  // right
  int j = cy - 5;  // top
  int l = cy + 5;  // bottom
  if (i < 0 || j < 0 || k >= image.width || l >= image.height) return Growth::kEdge;
  const std::uint8_t* const data = image.data;
  const std::ptrdiff_t stride = image.stride;
  const int width = image.width;
  // No pixel lies at or below a negative threshold: the start box is clear.
  const bool none = threshold < 0;
  const DarkLanes dark(std::max(threshold, 0));
  auto rowAt = [&](int y) { return data + static_cast<std::ptrdiff_t>(y) * stride; };
  KnownGrowths::Seen seen;
  bool changed = true;
  for (bool first = true; changed && !none; first = false) {
    // A box met before whose sides are clear here is where this growth ends.
    if (closed && !first && closed->clear(image, i, k, j, l, threshold)) break;
    changed = false;
    if (const std::uint8_t* rows = starts ? starts->of(i, k) : nullptr) {
      // The top and bottom over a window column's start box columns: a row
      // is dark where its least level there is; 16 rows at a time (moving
      // past all 16 leaves a row above or below them), then one by one near
      // the image's top and bottom.
      const int top = j;
      for (; j >= 16; j -= 16) {
        const unsigned clear = ~dark(rows + j - 15) & 0xffffu;  // bit 15: row j
        if (clear != 0) {
          j -= std::countl_zero(clear << 16);
          break;
        }
      }
      if (j < 16) {
        for (; rows[j] <= threshold; --j) {
          if (j == 0) return Growth::kEdge;
        }
      }
      const int bottom = l;
      for (; l + 16 < image.height; l += 16) {
        const unsigned clear = ~dark(rows + l) & 0xffffu;  // bit 0: row l
        if (clear != 0) {
          l += std::countr_zero(clear);
          break;
        }
      }
      if (l + 16 >= image.height) {
        for (; rows[l] <= threshold; ++l) {
          if (l == image.height - 1) return Growth::kEdge;
        }
      }
      changed = j != top || l != bottom;
    } else {
      for (; rowDark(dark, rowAt(j) + i, k - i, width - i); --j, changed = true) {
        if (j == 0) return Growth::kEdge;
      }
      for (; rowDark(dark, rowAt(l) + i, k - i, width - i); ++l, changed = true) {
        if (l == image.height - 1) return Growth::kEdge;
      }
    }
    if (known && changed) {
      const Absorbed a = absorb(*known, closed, image, i, k, j, l, threshold, seen);
      if (a == Absorbed::kEdge) return Growth::kEdge;
      if (a == Absorbed::kClosed) break;
    }
    bool sides = false;
    // The left side: columns i − 15 … i (from the image's first column at
    // the most), a bit each for a pixel at or below the threshold in rows
    // j … l − 1; the side moves to the nearest clear column.
    for (;;) {
      const int from = std::max(0, i - 15);
      const unsigned columns = darkColumns(dark, data, stride, bands, from, j, l);
      const unsigned clear = ~columns & ((2u << (i - from)) - 1);
      if (clear != 0) {
        const int to = from + (31 - std::countl_zero(clear));
        sides = sides || to != i;
        i = to;
        break;
      }
      if (from == 0) return Growth::kEdge;
      i = from - 1;
      sides = true;
    }
    // The right side the same way: columns k … k + 15 (to the image's last
    // column at the most).
    for (;;) {
      const int from = std::min(k, width - 16);
      const unsigned columns = darkColumns(dark, data, stride, bands, from, j, l);
      const unsigned clear = ~columns & 0xffffu & ~((1u << (k - from)) - 1);
      if (clear != 0) {
        const int to = from + std::countr_zero(clear);
        sides = sides || to != k;
        k = to;
        break;
      }
      if (from + 16 == width) return Growth::kEdge;
      k = from + 16;
      sides = true;
    }
    if (known && sides) {
      const Absorbed a = absorb(*known, closed, image, i, k, j, l, threshold, seen);
      if (a == Absorbed::kEdge) return Growth::kEdge;
      if (a == Absorbed::kClosed) break;
    }
    changed = changed || sides;
  }
  if (closed) closed->add(i, k, j, l, threshold);
  const int w = k - i;
  const int h = l - j;
  grown = {i, j, w, h};
  return w <= 39 || h <= 39 || 1.5 * w < h || 1.5 * h < w ? Growth::kRejected : Growth::kBox;
}

// A row of the sweep's windows waiting for their Otsu levels, which are
// worked out eight or sixteen windows at a time (`otsuBatch`), taken in
// about rising order of their number of levels so that a batch's lanes run
// about as long. A window's counts go in a slot of its own, from its lowest
// level; its last column's pixels are counted in when its level is worked
// out (its slot then long written).
class WindowBatches {
 public:
  // One more slot than windows: an empty one for the lanes a batch leaves
  // over.
  explicit WindowBatches(int columns)
      : columns_(columns),
        slots_(new std::int32_t[static_cast<std::size_t>(columns + 1) * kSlot]),
        written_(static_cast<std::size_t>(columns + 1)) {
    waiting_.reserve(static_cast<std::size_t>(columns));
    order_.reserve(static_cast<std::size_t>(columns));
  }

  struct Window {
    int lo;                      // its lowest level
    int n;                       // its number of levels before its highest
    int sum;                     // the sum of its 40 × 40 pixels' levels
    const std::uint8_t* column;  // its last column's first pixel
  };

  // Room for window `column`'s counts of levels lo … lo + 287.
  std::int32_t* slot(int column) { return slots_.get() + static_cast<std::size_t>(column) * kSlot; }

  // Window `column` is waiting, its counts written in its slot up to
  // `written` (zeros above its highest level), its last column not yet.
  void add(int column, int written, const Window& window) {
    written_[static_cast<std::size_t>(column)] = written;
    waiting_.push_back({column, window});
  }

  // The waiting windows' levels into levels[column]; none waits afterwards.
  void settle(std::ptrdiff_t stride, int* levels) {
    for (const Waiting& w : waiting_) {
      std::int32_t* counts = slot(w.column) - w.window.lo;
      for (int y = 0; y < kWindow; ++y) ++counts[w.window.column[y * stride]];
    }
    // Counted into place by their number of levels over 8 (close enough).
    std::array<std::size_t, 33> starts{};
    for (const Waiting& w : waiting_) ++starts[static_cast<std::size_t>(w.window.n / 8) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    order_.resize(waiting_.size());
    for (std::size_t q = 0; q < waiting_.size(); ++q) order_[starts[static_cast<std::size_t>(waiting_[q].window.n / 8)]++] = q;
    const std::size_t batch = static_cast<std::size_t>(batchSize());
    for (std::size_t at = 0; at < order_.size(); at += batch) {
      const std::size_t count = std::min<std::size_t>(batch, order_.size() - at);
      int most = 0;
      for (std::size_t q = 0; q < count; ++q) most = std::max(most, waiting_[order_[at + q]].window.n);
      const std::int32_t* counts[kMostBatch];
      int lo[kMostBatch] = {};
      int totals[kMostBatch] = {};
      int sums[kMostBatch] = {};
      for (std::size_t q = 0; q < batch; ++q) {
        const int column = q < count ? waiting_[order_[at + q]].column : columns_;
        counts[q] = slot(column);
        // Zeros past the counts as far as the batch reads (windows of about
        // as many levels: mostly none to write).
        const int from = written_[static_cast<std::size_t>(column)];
        if (from < most + static_cast<int>(batch)) std::fill(slot(column) + from, slot(column) + most + static_cast<int>(batch), 0);
        if (q < count) {
          const Window& w = waiting_[order_[at + q]].window;
          lo[q] = w.lo;
          totals[q] = kWindow * kWindow;
          sums[q] = w.sum;
        }
      }
      int found[kMostBatch];
      otsuBatch(counts, lo, totals, sums, most, found);
      for (std::size_t q = 0; q < count; ++q) levels[waiting_[order_[at + q]].column] = found[q];
    }
    waiting_.clear();
  }

 private:
  static constexpr int kSlot = 288;  // levels up to 255 + 32
  struct Waiting {
    int column;
    Window window;
  };
  int columns_;
  std::unique_ptr<std::int32_t[]> slots_;  // not cleared: read only where written
  std::vector<int> written_;               // each slot's counts and zeros end here
  std::vector<Waiting> waiting_;
  std::vector<std::size_t> order_;
};

// The histograms of the image's 13 × 13 blocks, made once per image, with
// each block's lowest and highest level and sum of levels: the histogram of
// a box is the sum of the blocks that best cover it (over their range of
// levels), corrected by the pixels where the blocks and the box differ.
class BlockHistograms {
 public:
  explicit BlockHistograms(const SImage& image)
      : image_(image),
        columns_(image.width / kWindowStep),
        rows_(image.height / kWindowStep),
        counts_(new std::uint8_t[static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_) * 256]),
        lo_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 255),
        hi_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0),
        columnLo_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(image.width)),
        columnHi_(columnLo_.size()),
        columnSum_(columnLo_.size()),
        sum_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {
    count();
  }

  // The blocks' counts, levels and sums from the image.
  WIDE_CLONES void count() {
    const SImage& image = image_;
    for (int y = 0; y < rows_ * kWindowStep; ++y) {
      const std::uint8_t* row = image.data + static_cast<std::ptrdiff_t>(y) * image.stride;
      std::uint8_t* counts = counts_.get() + block(0, y / kWindowStep) * 256;
      // A row of blocks is cleared as its first row comes (while it is in
      // the cache for the counts that follow).
      if (y % kWindowStep == 0) std::memset(counts, 0, static_cast<std::size_t>(columns_) * 256);
      for (int bx = 0; bx < columns_; ++bx, counts += 256) {
        const std::uint8_t* p = row + bx * kWindowStep;
        for (int x = 0; x < kWindowStep; ++x) ++counts[p[x]];
      }
    }
    // Each block's lowest and highest level: the least and greatest of
    // each column over the block's rows (whole rows at a time, which
    // vectorise; every column of the image, kept for the windows' last
    // columns), then of its 13 columns.
    const int n = image.width;
    for (int by = 0; by < rows_; ++by) {
      const std::uint8_t* first = image.data + static_cast<std::ptrdiff_t>(by) * kWindowStep * image.stride;
      std::uint8_t* least = columnLo_.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(n);
      std::uint8_t* most = columnHi_.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(n);
      std::uint16_t* __restrict sum = columnSum_.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(n);
      std::memcpy(least, first, static_cast<std::size_t>(n));
      std::memcpy(most, first, static_cast<std::size_t>(n));
      for (int x = 0; x < n; ++x) sum[x] = first[x];
      for (int y = 1; y < kWindowStep; ++y) {
        const std::uint8_t* __restrict row = first + static_cast<std::ptrdiff_t>(y) * image.stride;
        std::uint8_t* __restrict lo = least;
        std::uint8_t* __restrict hi = most;
        for (int x = 0; x < n; ++x) {
          lo[x] = std::min(lo[x], row[x]);
          hi[x] = std::max(hi[x], row[x]);
          sum[x] = static_cast<std::uint16_t>(sum[x] + row[x]);
        }
      }
      for (int bx = 0; bx < columns_; ++bx) {
        const std::uint8_t* lo = least + bx * kWindowStep;
        const std::uint8_t* hi = most + bx * kWindowStep;
        std::uint8_t l = lo[0];
        std::uint8_t h = hi[0];
        for (int x = 1; x < kWindowStep; ++x) {
          l = std::min(l, lo[x]);
          h = std::max(h, hi[x]);
        }
        lo_[block(bx, by)] = l;
        hi_[block(bx, by)] = h;
        int total = 0;
        for (int x = 0; x < kWindowStep; ++x) total += sum[bx * kWindowStep + x];
        sum_[block(bx, by)] = total;
      }
    }
  }

  // Otsu's levels of the sweep's windows, `columns` × `rows` of them in
  // steps of 13 pixels, row by row: `otsu` over each 40 × 40 window. A
  // window is three strips 13 pixels wide and 40 tall (three blocks in a
  // column and the row below them) and its last column; along a row of
  // windows, each strip is counted once, and each window's count of its
  // strips is the one before it with a strip taken out and one put in.
  WIDE_CLONES void windowLevels(int columns, int rows, int* levels) const {
    const int strips = columns + 2;
    // Counts of 40 × 40 pixels at most: 16 bits.
    std::vector<std::uint16_t> stripCounts(static_cast<std::size_t>(strips) * 256);
    std::vector<std::uint8_t> stripLo(static_cast<std::size_t>(strips));
    std::vector<std::uint8_t> stripHi(static_cast<std::size_t>(strips));
    std::vector<int> stripSum(static_cast<std::size_t>(strips));  // the sum of the levels
    const std::ptrdiff_t stride = image_.stride;
    const std::size_t width = static_cast<std::size_t>(image_.width);
    // The strips' counts, and zeros after the levels for the copies below
    // (16 at a time from lo <= 255, up to 32 levels past the window's
    // highest).
    std::uint16_t counts[256 + 48] = {};
    WindowBatches batches(columns);
    for (int r = 0; r < rows; ++r) {
      for (int s = 0; s < strips; ++s) {
        const std::size_t top = block(s, r);
        const std::size_t middle = block(s, r + 1);
        const std::size_t bottom = block(s, r + 2);
        // The row below the blocks (the windows' last row).
        const std::uint8_t* below = image_.data + (r * kWindowStep + kWindow - 1) * stride + s * kWindowStep;
        std::uint8_t least = std::min({lo_[top], lo_[middle], lo_[bottom]});
        std::uint8_t most = std::max({hi_[top], hi_[middle], hi_[bottom]});
        for (int x = 0; x < kWindowStep; ++x) {
          least = std::min(least, below[x]);
          most = std::max(most, below[x]);
        }
        stripLo[static_cast<std::size_t>(s)] = least;
        stripHi[static_cast<std::size_t>(s)] = most;
        int stripTotal = sum_[top] + sum_[middle] + sum_[bottom];
        for (int x = 0; x < kWindowStep; ++x) stripTotal += below[x];
        stripSum[static_cast<std::size_t>(s)] = stripTotal;
        std::uint16_t* __restrict out = stripCounts.data() + static_cast<std::size_t>(s) * 256;
        const std::uint8_t* __restrict a = counts_.get() + top * 256;
        const std::uint8_t* __restrict b = counts_.get() + middle * 256;
        const std::uint8_t* __restrict c = counts_.get() + bottom * 256;
        // A block's counts are zero outside its levels: the sums run over
        // whole groups of 16 levels (loops of one length, which the
        // processor predicts), and are read over the same groups.
        for (int g = least & ~15, end = most + 1; g < end; g += 16) {
          for (int v = g; v < g + 16; ++v) out[v] = static_cast<std::uint16_t>(a[v] + b[v] + c[v]);
        }
        for (int x = 0; x < kWindowStep; ++x) ++out[below[x]];
      }
      auto strip = [&](int s, bool in) {
        const std::uint16_t* __restrict from = stripCounts.data() + static_cast<std::size_t>(s) * 256;
        std::uint16_t* __restrict to = counts;
        const int lo = stripLo[static_cast<std::size_t>(s)] & ~15;
        const int end = stripHi[static_cast<std::size_t>(s)] + 1;
        if (in) {
          for (int g = lo; g < end; g += 16) {
            for (int v = g; v < g + 16; ++v) to[v] += from[v];
          }
        } else {
          for (int g = lo; g < end; g += 16) {
            for (int v = g; v < g + 16; ++v) to[v] -= from[v];
          }
        }
      };
      std::fill(std::begin(counts), std::end(counts), 0u);
      for (int s = 0; s < 3; ++s) strip(s, true);
      for (int c = 0; c < columns; ++c) {
        if (c > 0) {
          strip(c - 1, false);
          strip(c + 2, true);
        }
        std::uint8_t lo = std::min({stripLo[static_cast<std::size_t>(c)], stripLo[static_cast<std::size_t>(c) + 1],
                                    stripLo[static_cast<std::size_t>(c) + 2]});
        std::uint8_t hi = std::max({stripHi[static_cast<std::size_t>(c)], stripHi[static_cast<std::size_t>(c) + 1],
                                    stripHi[static_cast<std::size_t>(c) + 2]});
        // The window's last column: its levels and sum from its three rows
        // of blocks and its last pixel (its counts are added when the
        // window's level is worked out).
        const int x = c * kWindowStep + kWindow - 1;
        const std::uint8_t* lastColumn = image_.data + r * kWindowStep * stride + x;
        const std::uint8_t last = lastColumn[(kWindow - 1) * stride];
        for (int by = r; by < r + 3; ++by) {
          lo = std::min({lo, columnLo_[static_cast<std::size_t>(by) * width + static_cast<std::size_t>(x)], last});
          hi = std::max({hi, columnHi_[static_cast<std::size_t>(by) * width + static_cast<std::size_t>(x)], last});
        }
        const int n = hi - lo;
        if (n == 0) {
          levels[r * columns + c] = -1;
          continue;
        }
        // Levels lo … hi and at least 16 empty levels after them, in
        // groups of 16 (the counts are zero above hi).
        std::int32_t* window = batches.slot(c);
        int g = 0;
        for (; g <= n + 16; g += 16) {
          for (int q = g; q < g + 16; ++q) window[q] = counts[lo + q];
        }
        int sum = stripSum[static_cast<std::size_t>(c)] + stripSum[static_cast<std::size_t>(c) + 1] +
                  stripSum[static_cast<std::size_t>(c) + 2] + last;
        for (int by = r; by < r + 3; ++by) {
          sum += columnSum_[static_cast<std::size_t>(by) * width + static_cast<std::size_t>(x)];
        }
        batches.add(c, g, {lo, n, sum, lastColumn});
      }
      batches.settle(stride, levels + r * columns);
    }
  }

  ColumnBands columnBands() const { return {columnLo_.data(), rows_, image_.width}; }

  // Adds the box's pixels to the histogram (256 levels): the blocks that
  // cover it best, then the pixels of the box outside them added and those
  // of the blocks outside the box taken out (unsigned counts wrap, and end
  // as the box's own). On each side the blocks reach past the box when that
  // leaves fewer pixels to count: at most 6 columns or rows a side.
  WIDE_CLONES void add(const SRect& box, std::uint32_t* histogram) const {
    const int x0 = box.x;
    const int y0 = box.y;
    const int x1 = box.x + box.width;
    const int y1 = box.y + box.height;
    // The blocks wholly inside the box: [bx0, bx1) × [by0, by1).
    int bx0 = (x0 + kWindowStep - 1) / kWindowStep;
    int by0 = (y0 + kWindowStep - 1) / kWindowStep;
    int bx1 = std::min(columns_, x1 / kWindowStep);
    int by1 = std::min(rows_, y1 / kWindowStep);
    const bool blocks = bx0 < bx1 && by0 < by1;
    if (blocks) {
      if (bx0 * kWindowStep - x0 > kWindowStep / 2) --bx0;
      if (by0 * kWindowStep - y0 > kWindowStep / 2) --by0;
      if (bx1 < columns_ && x1 - bx1 * kWindowStep > kWindowStep / 2) ++bx1;
      if (by1 < rows_ && y1 - by1 * kWindowStep > kWindowStep / 2) ++by1;
    }
    // The blocks' pixels (none when there are no blocks).
    const int px0 = blocks ? bx0 * kWindowStep : x1;
    const int px1 = blocks ? bx1 * kWindowStep : x1;
    const int py0 = blocks ? by0 * kWindowStep : y1;
    const int py1 = blocks ? by1 * kWindowStep : y1;
    // The blocks are added over the levels any of them holds.
    std::uint8_t least = 255;
    std::uint8_t most = 0;
    for (int by = by0; blocks && by < by1; ++by) {
      for (int bx = bx0; bx < bx1; ++bx) {
        least = std::min(least, lo_[block(bx, by)]);
        most = std::max(most, hi_[block(bx, by)]);
      }
    }
    std::uint32_t* __restrict counts = histogram;
    // In whole groups of 16 levels (the blocks' counts are zero outside
    // their levels).
    const int lo = least & ~15;
    const int end = most + 1;
    for (int by = by0; blocks && by < by1; ++by) {
      // Three blocks of a row at a time.
      int bx = bx0;
      for (; bx + 3 <= bx1; bx += 3) {
        const std::uint8_t* __restrict a = counts_.get() + block(bx, by) * 256;
        const std::uint8_t* __restrict b = a + 256;
        const std::uint8_t* __restrict c = b + 256;
        for (int g = lo; g < end; g += 16) {
          for (int v = g; v < g + 16; ++v) counts[v] += static_cast<std::uint32_t>(a[v] + b[v] + c[v]);
        }
      }
      for (; bx < bx1; ++bx) {
        const std::uint8_t* __restrict a = counts_.get() + block(bx, by) * 256;
        for (int g = lo; g < end; g += 16) {
          for (int v = g; v < g + 16; ++v) counts[v] += a[v];
        }
      }
    }
    const std::ptrdiff_t stride = image_.stride;
    // Rows [from, to) of columns [left, right), counted `sign` times.
    auto rows = [&](int from, int to, int left, int right, std::uint32_t sign) {
      for (int y = from; y < to; ++y) {
        const std::uint8_t* p = image_.data + y * stride;
        for (int x = left; x < right; ++x) histogram[p[x]] += sign;
      }
    };
    // Columns [left, right) of rows [from, to), counted `sign` times.
    auto columns = [&](int left, int right, int from, int to, std::uint32_t sign) {
      for (int x = left; x < right; ++x) {
        const std::uint8_t* p = image_.data + from * stride + x;
        for (int y = from; y < to; ++y, p += stride) histogram[*p] += sign;
      }
    };
    const std::uint32_t in = 1;
    const std::uint32_t out = ~std::uint32_t{0};
    // Above and below the rows both hold: the box's or the blocks' rows whole.
    const int top = std::max(y0, py0);
    const int bottom = std::min(y1, py1);
    rows(y0, std::min(py0, y1), x0, x1, in);
    rows(std::max(py1, y0), y1, x0, x1, in);
    rows(py0, std::min(y0, py1), px0, px1, out);
    rows(std::max(y1, py0), py1, px0, px1, out);
    // Beside them, in the rows both hold.
    if (top < bottom) {
      columns(x0, std::min(px0, x1), top, bottom, in);
      columns(std::max(px1, x0), x1, top, bottom, in);
      columns(px0, std::min(x0, px1), top, bottom, out);
      columns(std::max(x1, px0), px1, top, bottom, out);
    }
  }

 private:
  std::size_t block(int bx, int by) const {
    return static_cast<std::size_t>(by) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(bx);
  }
  const SImage& image_;
  int columns_;
  int rows_;
  std::unique_ptr<std::uint8_t[]> counts_;  // 169 pixels a block: a byte a level
  std::vector<std::uint8_t> lo_;
  std::vector<std::uint8_t> hi_;
  // Each column's least and greatest level over each row of blocks' 13
  // rows, every column of the image: a row of blocks at a time.
  std::vector<std::uint8_t> columnLo_;
  std::vector<std::uint8_t> columnHi_;
  std::vector<std::uint16_t> columnSum_;  // and the sum of its levels there
  std::vector<int> sum_;                  // each block's sum of levels
};

// Otsu's level over boxes met one after the other: the histogram of a box is
// worked out from the one before (its pixels outside the new box taken out,
// the new box's pixels outside it added) when the two differ by fewer pixels
// than a third of the box, else from the blocks.
class RunningHistogram {
 public:
  RunningHistogram(const SImage& image, const BlockHistograms& blocks) : image_(image), blocks_(blocks) {}

  int otsu(const SRect& box) {
    const long long area = static_cast<long long>(box.width) * box.height;
    if (known_ && 3 * (area + areaOf(box_) - 2 * areaOf(intersection(box, box_))) < area) {
      change(box, box_, 1);
      change(box_, box, -1);
    } else {
      std::fill(counts_, counts_ + 256, 0u);
      blocks_.add(box, counts_);
    }
    box_ = box;
    known_ = true;
    int lo = 0;
    while (lo < 256 && counts_[lo] == 0) ++lo;
    if (lo == 256) return -1;
    int hi = 255;
    while (counts_[hi] == 0) --hi;
    return otsuLevel(counts_, lo, hi, area);
  }

 private:
  static long long areaOf(const SRect& r) { return static_cast<long long>(r.width) * r.height; }
  static SRect intersection(const SRect& a, const SRect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    return x0 < x1 && y0 < y1 ? SRect{x0, y0, x1 - x0, y1 - y0} : SRect{};
  }
  // Counts the pixels of `a` outside `b`, `sign` times (unsigned counts
  // wrap, and end as the box's own).
  void change(const SRect& a, const SRect& b, int sign) {
    const SRect in = intersection(a, b);
    auto rows = [&](int y0, int y1, int x0, int x1) {
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = image_.data + static_cast<std::ptrdiff_t>(y) * image_.stride;
        for (int x = x0; x < x1; ++x) counts_[row[x]] += static_cast<std::uint32_t>(sign);
      }
    };
    if (in.width == 0) {
      rows(a.y, a.y + a.height, a.x, a.x + a.width);
      return;
    }
    rows(a.y, in.y, a.x, a.x + a.width);
    rows(in.y + in.height, a.y + a.height, a.x, a.x + a.width);
    rows(in.y, in.y + in.height, a.x, in.x);
    rows(in.y, in.y + in.height, in.x + in.width, a.x + a.width);
  }

  const SImage& image_;
  const BlockHistograms& blocks_;
  SRect box_;
  bool known_ = false;
  std::uint32_t counts_[256] = {};
};

}  // namespace

bool expandOnce(const SImage& image, const SRect& in, SRect& out, int threshold) {
  if (!typeChecked(image)) return false;
  SRect grown;
  if (expand(image, in, grown, threshold, nullptr, nullptr, nullptr, nullptr) != Growth::kBox) return false;
  out = grown;
  return true;
}

namespace {

// `passes` rounds of an Otsu threshold over the box and the box grown afresh
// at that threshold.
bool grow(const SImage& image, const SRect& in, SRect& out, int passes) {
  SRect current = in;
  for (int pass = 0; pass < passes; ++pass) {
    const int t = otsu(image.data, image.stride, current);
    SRect grown;
    if (!expandOnce(image, current, grown, t)) return false;
    current = grown;
  }
  out = current;
  return true;
}

// For each of the sweep's windows (`columns` × `rows` in steps of 13 pixels,
// row by row), a threshold from which its first growth surely runs into the
// image's edge (255: none found).
//
// A growth from a start box at threshold t moves a side only past a pixel at
// or below t on it, so it stays inside every box around the start box whose
// sides hold no such pixel (the top and bottom rows short of the right
// column, the left and right columns short of the bottom row): it runs into
// the edge exactly when the image holds no such box. Take a path of
// 4-connected pixels at or below t from a pixel of the start box other than
// its bottom-right corner to a pixel on the image's border. Where it ends
// outside such a box, it leaves the box through a side: only the box's
// bottom-right corner is on no side, and the path could reach that corner
// only from a side or by starting there, which it does not (that corner is
// the start box's or lies outside the start box). Where it ends inside, it
// ends on the box's border, so on a side or at that corner. Either way the
// box is not clear, so the growth runs into the edge.
//
// The paths looked at climb (or descend) a row at a time, with at most one
// step sideways in each row, to the image's top (or bottom) row or its left
// or right column. Row after row, each pixel gets the least level over such
// paths from it: its own level and that of the path from the pixel above, or
// from the pixel beside it and then the one above that; a pixel of the
// image's left or right column is such a path by itself. Whole rows at a
// time, which vectorise.
// One row of the sweeps below: `least` holds the paths of the row before
// and gets this row's; `on` has room for a 0 before and after the row.
[[gnu::always_inline]] inline void edgeStep(const std::uint8_t* __restrict pixels, std::uint8_t* __restrict on,
                                            std::uint8_t* __restrict least, int width) {
  for (int x = 0; x < width; ++x) on[x] = std::max(pixels[x], least[x]);
  for (int x = 0; x < width; ++x) least[x] = std::min(on[x], std::max(pixels[x], std::min(on[x - 1], on[x + 1])));
}

// Rows from … to − 1 (dir 1) or from … to + 1 (dir −1).
WIDE_CLONES void edgeSteps(const SImage& image, int from, int to, int dir, std::uint8_t* on, std::uint8_t* least) {
  for (int y = from; y != to; y += dir) edgeStep(image.data + static_cast<std::ptrdiff_t>(y) * image.stride, on, least, image.width);
}

std::vector<std::uint8_t> edgeLevels(const SImage& image, int columns, int rows) {
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 255);
  const int width = image.width;
  // The current row's paths (level 0 above the first row: a pixel of the
  // first row is a path by itself), and `straight`: a pixel's level or its
  // path straight on, if higher, with a 0 past both sides of the image.
  std::vector<std::uint8_t> path(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> straight(static_cast<std::size_t>(width) + 2, 0);
  auto steps = [&](int from, int to, int dir) { edgeSteps(image, from, to, dir, straight.data() + 1, path.data()); };
  // Window (c, r)'s start box spans columns 13c + 15 … 13c + 25 and rows
  // 13r + 15 … 13r + 25: the paths from its top row on the way down the
  // image and from its bottom row on the way up, in its first ten columns
  // (so never from its corner).
  StartLeast ten(width);
  std::vector<std::uint8_t> starts(static_cast<std::size_t>(columns));
  auto note = [&](int r) {
    ten(path.data(), columns, starts.data(), 1);
    std::uint8_t* level = levels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
    for (int c = 0; c < columns; ++c) level[c] = std::min(level[c], starts[static_cast<std::size_t>(c)]);
  };
  std::fill(path.begin(), path.end(), 0);
  for (int r = 0, y = 0; r < rows; ++r) {
    steps(y, r * kWindowStep + 16, 1);
    y = r * kWindowStep + 16;
    note(r);
  }
  std::fill(path.begin(), path.end(), 0);
  for (int r = rows - 1, y = image.height - 1; r >= 0; --r) {
    const int to = r * kWindowStep + 24;
    if (y > to) {
      steps(y, to, -1);
      y = to;
    }
    note(r);
  }
  return levels;
}

}  // namespace

bool getBoundBox(const SImage& image, const SRect& in, SRect& out) { return grow(image, in, out, 3); }

void getPossibleDMRegion(const SImage& image, AVGRectContainer& container) {
  if (!typeChecked(image)) return;
  if (image.width <= kWindow || image.height <= kWindow) return;
  // Each window's first pass, worked out from histograms shared between the
  // windows and in rising order of threshold, so that a growth can take in
  // what the windows it covers grew into (see KnownGrowths) and stop at a
  // box found clear before (see ClosedBoxes); then the votes, in the order
  // of the sweep.
  const int columns = (image.width - kWindow + kWindowStep - 1) / kWindowStep;
  const int rows = (image.height - kWindow + kWindowStep - 1) / kWindowStep;
  const BlockHistograms blocks(image);
  struct Window {
    int threshold;
    int cell;
  };
  std::vector<int> levels(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  blocks.windowLevels(columns, rows, levels.data());
  // In rising order of threshold (−1 … 254), in the sweep's order within a
  // threshold: counted into place.
  std::array<int, 257> starts{};
  for (const int level : levels) ++starts[static_cast<std::size_t>(level + 1)];
  for (int total = 0, t = 0; t < 257; ++t) total += std::exchange(starts[static_cast<std::size_t>(t)], total);
  std::vector<Window> order(levels.size());
  for (int cell = 0; cell < static_cast<int>(levels.size()); ++cell) {
    const int level = levels[static_cast<std::size_t>(cell)];
    order[static_cast<std::size_t>(starts[static_cast<std::size_t>(level + 1)]++)] = {level, cell};
  }
  // Windows whose growth surely runs into the edge are not grown.
  const std::vector<std::uint8_t> edge = edgeLevels(image, columns, rows);
  KnownGrowths known(columns, rows);
  ClosedBoxes closed;
  const ColumnBands bands = blocks.columnBands();
  const std::vector<std::uint8_t> startLeast = startRowLeast(image, columns);
  const StartRows startRows{startLeast.data(), columns, image.height};
  std::vector<std::optional<SRect>> first(order.size());
  for (const Window& w : order) {
    const int c = w.cell % columns;
    const int r = w.cell / columns;
    SRect box;
    const Growth g = w.threshold >= edge[static_cast<std::size_t>(w.cell)]
                         ? Growth::kEdge
                         : expand(image, {c * kWindowStep, r * kWindowStep, kWindow, kWindow}, box, w.threshold, &known, &closed, &bands, &startRows);
    if (g == Growth::kBox) first[static_cast<std::size_t>(w.cell)] = box;
    known.set(c, r, w.threshold, g, box);
  }
  // A pass from a box (an Otsu level over it, the growth from its centre)
  // depends on that box alone: the windows over one blob mostly grow into a
  // few boxes, and each box's pass is worked out once (a blob filling much
  // of the image would otherwise cost a histogram of its whole box per
  // window). So the passes go first, in any order: those from the first
  // boxes, then those from the second boxes not met yet, each in order of
  // place and size (a map's order), where boxes met one after the other
  // mostly differ by a few rows or columns: each histogram is worked out
  // from the one before when cheaper. Then the votes, in the sweep's order.
  using Key = std::array<int, 4>;
  auto keyOf = [](const SRect& r) { return Key{r.x, r.y, r.width, r.height}; };
  std::map<Key, std::optional<SRect>> passes;
  RunningHistogram running(image, blocks);
  auto pass = [&](const Key& key, std::optional<SRect>& out) {
    const SRect from{key[0], key[1], key[2], key[3]};
    SRect next;
    if (expand(image, from, next, running.otsu(from), &known, &closed, &bands, &startRows) == Growth::kBox) out = next;
  };
  for (const std::optional<SRect>& box : first) {
    if (box) passes.try_emplace(keyOf(*box));
  }
  for (auto& [key, out] : passes) pass(key, out);
  std::map<Key, std::optional<SRect>> later;
  for (const auto& [key, out] : passes) {
    if (out && passes.find(keyOf(*out)) == passes.end()) later.try_emplace(keyOf(*out));
  }
  for (auto& [key, out] : later) pass(key, out);
  passes.merge(later);
  for (const std::optional<SRect>& box : first) {
    if (!box) continue;
    const std::optional<SRect>& second = passes.at(keyOf(*box));
    const std::optional<SRect> third = second ? passes.at(keyOf(*second)) : std::nullopt;
    if (third) container.add(*third);
  }
}

std::vector<int> sweepLevels(const SImage& image) {
  if (!typeChecked(image) || image.width <= kWindow || image.height <= kWindow) return {};
  const int columns = (image.width - kWindow + kWindowStep - 1) / kWindowStep;
  const int rows = (image.height - kWindow + kWindowStep - 1) / kWindowStep;
  std::vector<int> levels(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  BlockHistograms(image).windowLevels(columns, rows, levels.data());
  return levels;
}

std::vector<int> passLevels(const SImage& image, const std::vector<SRect>& boxes) {
  if (!typeChecked(image)) return {};
  const BlockHistograms blocks(image);
  RunningHistogram running(image, blocks);
  std::vector<int> levels;
  for (const SRect& box : boxes) {
    const bool inside = box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0 && box.x <= image.width - box.width &&
                        box.y <= image.height - box.height;
    levels.push_back(inside ? running.otsu(box) : -1);
  }
  return levels;
}

void getTopNDMRegion(const SImage& image, const AVGRectContainer& container, int N, std::vector<SRect>& boxes) {
  for (int n = 0; n < N && n < static_cast<int>(container.rects.size()); ++n) {
    const AVGRect& r = container.rects[static_cast<std::size_t>(n)];
    if (r.count < 2) break;
    const SRect box{r.rect.x - 4, r.rect.y - 4, r.rect.width + 8, r.rect.height + 8};
    if (box.x < 0 || box.y < 0 || box.x + box.width > image.width || box.y + box.height > image.height) break;
    boxes.push_back(box);
  }
}

}  // namespace dmlib
