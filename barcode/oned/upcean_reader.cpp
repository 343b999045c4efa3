/*
 * Reads one-dimensional barcodes from a grey image by turning sample rows or columns into runs of
 * equal pixels and matching the run lengths against the width tables of EAN-13, EAN-8, UPC-E, Code
 * 39, Code 128 and ITF. read tries rows or columns as the orientation asks and falls back to a
 * strip down the image's middle; each of these strategies fills lineImage_ with marked pixels,
 * copies one line at a time into lineBuffer_ behind a margin and calls decodeRow, forwards and
 * then mirrored. decodeRow splits the buffer into Runs and hands them to each enabled symbology in
 * a fixed order; the first to succeed fills text_ and result_ through found, whose bounds the
 * strategy then maps back to image coordinates. text_, result_, scanStart_ and the buffers are
 * shared state, so one reader serves one read at a time.
 */
#include "barcode/oned/upcean_reader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "barcode/reader/records.h"

namespace {

// Both limits are on the scale patternMatchVariance returns; callers accept a match below
// kMaxVariance, and any single run off by more than kMaxIndividualVariance rejects the whole
// pattern.
constexpr int kMaxVariance = 107;          // a match lies below it
constexpr int kMaxIndividualVariance = 204;  // 0.8 module, in 1/256

// EAN and UPC digits as L patterns (space, bar, space, bar); G patterns are
// their mirror images.
constexpr int kLPatterns[10][4] = {{3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
                                   {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2}};
// Each guard and end pattern is a sequence of run widths in modules, matched like a digit through
// patternMatchVariance.
constexpr int kGuard[3] = {1, 1, 1};
constexpr int kMiddle[5] = {1, 1, 1, 1, 1};
constexpr int kUpcEEnd[6] = {1, 1, 1, 1, 1, 1};
// EAN-13: the L/G parity of the first six digits (bit 5 the first digit, set
// for G) gives the leading digit.
constexpr int kFirstDigitParity[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};
// UPC-E: the parity of its six digits gives the check digit (the index) in
// number system 0; number system 1 has the complementary parities.
constexpr int kUpcEParity[10] = {0x38, 0x34, 0x32, 0x31, 0x2C, 0x26, 0x23, 0x2A, 0x29, 0x25};

// Code 39: nine elements, a set bit (from the top, bit 8 the first bar) wide.
constexpr char kCode39Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
// Indexed like kCode39Alphabet, both 44 entries long, so a pattern's position in this table is its
// character's position in the alphabet.
constexpr int kCode39Patterns[44] = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064, 0x109, 0x049, 0x148, 0x019, 0x118,
    0x058, 0x00D, 0x10C, 0x04C, 0x01C, 0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016,
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4, 0x094, 0x0A8, 0x0A2, 0x08A, 0x02A};
// The start and stop character, searched for by value in decodeCode39.
constexpr int kCode39Asterisk = 0x094;

// Code 128: the six elements of each value (the stop, 106, has a seventh:
// a final bar of 2 modules).
constexpr int kCode128Patterns[107][6] = {
    {2, 1, 2, 2, 2, 2}, {2, 2, 2, 1, 2, 2}, {2, 2, 2, 2, 2, 1}, {1, 2, 1, 2, 2, 3}, {1, 2, 1, 3, 2, 2},
    {1, 3, 1, 2, 2, 2}, {1, 2, 2, 2, 1, 3}, {1, 2, 2, 3, 1, 2}, {1, 3, 2, 2, 1, 2}, {2, 2, 1, 2, 1, 3},
    {2, 2, 1, 3, 1, 2}, {2, 3, 1, 2, 1, 2}, {1, 1, 2, 2, 3, 2}, {1, 2, 2, 1, 3, 2}, {1, 2, 2, 2, 3, 1},
    {1, 1, 3, 2, 2, 2}, {1, 2, 3, 1, 2, 2}, {1, 2, 3, 2, 2, 1}, {2, 2, 3, 2, 1, 1}, {2, 2, 1, 1, 3, 2},
    {2, 2, 1, 2, 3, 1}, {2, 1, 3, 2, 1, 2}, {2, 2, 3, 1, 1, 2}, {3, 1, 2, 1, 3, 1}, {3, 1, 1, 2, 2, 2},
    {3, 2, 1, 1, 2, 2}, {3, 2, 1, 2, 2, 1}, {3, 1, 2, 2, 1, 2}, {3, 2, 2, 1, 1, 2}, {3, 2, 2, 2, 1, 1},
    {2, 1, 2, 1, 2, 3}, {2, 1, 2, 3, 2, 1}, {2, 3, 2, 1, 2, 1}, {1, 1, 1, 3, 2, 3}, {1, 3, 1, 1, 2, 3},
    {1, 3, 1, 3, 2, 1}, {1, 1, 2, 3, 1, 3}, {1, 3, 2, 1, 1, 3}, {1, 3, 2, 3, 1, 1}, {2, 1, 1, 3, 1, 3},
    {2, 3, 1, 1, 1, 3}, {2, 3, 1, 3, 1, 1}, {1, 1, 2, 1, 3, 3}, {1, 1, 2, 3, 3, 1}, {1, 3, 2, 1, 3, 1},
    {1, 1, 3, 1, 2, 3}, {1, 1, 3, 3, 2, 1}, {1, 3, 3, 1, 2, 1}, {3, 1, 3, 1, 2, 1}, {2, 1, 1, 3, 3, 1},
    {2, 3, 1, 1, 3, 1}, {2, 1, 3, 1, 1, 3}, {2, 1, 3, 3, 1, 1}, {2, 1, 3, 1, 3, 1}, {3, 1, 1, 1, 2, 3},
    {3, 1, 1, 3, 2, 1}, {3, 3, 1, 1, 2, 1}, {3, 1, 2, 1, 1, 3}, {3, 1, 2, 3, 1, 1}, {3, 3, 2, 1, 1, 1},
    {3, 1, 4, 1, 1, 1}, {2, 2, 1, 4, 1, 1}, {4, 3, 1, 1, 1, 1}, {1, 1, 1, 2, 2, 4}, {1, 1, 1, 4, 2, 2},
    {1, 2, 1, 1, 2, 4}, {1, 2, 1, 4, 2, 1}, {1, 4, 1, 1, 2, 2}, {1, 4, 1, 2, 2, 1}, {1, 1, 2, 2, 1, 4},
    {1, 1, 2, 4, 1, 2}, {1, 2, 2, 1, 1, 4}, {1, 2, 2, 4, 1, 1}, {1, 4, 2, 1, 1, 2}, {1, 4, 2, 2, 1, 1},
    {2, 4, 1, 2, 1, 1}, {2, 2, 1, 1, 1, 4}, {4, 1, 3, 1, 1, 1}, {2, 4, 1, 1, 1, 2}, {1, 3, 4, 1, 1, 1},
    {1, 1, 1, 2, 4, 2}, {1, 2, 1, 1, 4, 2}, {1, 2, 1, 2, 4, 1}, {1, 1, 4, 2, 1, 2}, {1, 2, 4, 1, 1, 2},
    {1, 2, 4, 2, 1, 1}, {4, 1, 1, 2, 1, 2}, {4, 2, 1, 1, 1, 2}, {4, 2, 1, 2, 1, 1}, {2, 1, 2, 1, 4, 1},
    {2, 1, 4, 1, 2, 1}, {4, 1, 2, 1, 2, 1}, {1, 1, 1, 1, 4, 3}, {1, 1, 1, 3, 4, 1}, {1, 3, 1, 1, 4, 1},
    {1, 1, 4, 1, 1, 3}, {1, 1, 4, 3, 1, 1}, {4, 1, 1, 1, 1, 3}, {4, 1, 1, 3, 1, 1}, {1, 1, 3, 1, 4, 1},
    {1, 1, 4, 1, 3, 1}, {3, 1, 1, 1, 4, 1}, {4, 1, 1, 1, 3, 1}, {2, 1, 1, 4, 1, 2}, {2, 1, 1, 2, 1, 4},
    {2, 1, 1, 2, 3, 2}, {2, 3, 3, 1, 1, 1}};
// Values into kCode128Patterns; the three starts also select the first code set in decodeCode128.
constexpr int kCode128StartA = 103;
constexpr int kCode128StartB = 104;
constexpr int kCode128StartC = 105;
constexpr int kCode128Stop = 106;
constexpr int kCode128Shift = 98;
constexpr int kCode128CodeC = 99;
constexpr int kCode128CodeB = 100;  // in set A; FNC4 in set B
constexpr int kCode128CodeA = 101;  // in sets B and C; FNC4 in set A

// ITF digits: five elements, wide = 3 narrow.
constexpr int kItfPatterns[10][5] = {{1, 1, 3, 3, 1}, {3, 1, 1, 1, 3}, {1, 3, 1, 1, 3}, {3, 3, 1, 1, 1},
                                     {1, 1, 3, 1, 3}, {3, 1, 3, 1, 1}, {1, 3, 3, 1, 1}, {1, 1, 1, 3, 3},
                                     {3, 1, 1, 3, 1}, {1, 3, 1, 3, 1}};
// ITF's start guard is four narrow runs; its end guard is matched backwards from the last dark
// run, hence the reversed order.
constexpr int kItfStart[4] = {1, 1, 1, 1};
constexpr int kItfEndReversed[3] = {1, 1, 3};
// decodeItf only accepts symbols with exactly this many digits.
constexpr int kItfDigits = 24;

// The EAN/UPC check digit: digits from the right alternately weighted 3
// and 1, the check digit included, sum to a multiple of 10.
bool checksumValid(const std::string& digits) {
  // Worked example for "12345670": weight-3 digits (from index n − 2 down) are 7, 5, 3, 1, giving
  // 48; the others are 0, 6, 4, 2, giving 12; 60 is a multiple of 10, so it is valid.
  int sum = 0;
  const int n = static_cast<int>(digits.size());
  for (int i = n - 2; i >= 0; i -= 2) sum += 3 * (digits[static_cast<std::size_t>(i)] - '0');
  for (int i = n - 1; i >= 0; i -= 2) sum += digits[static_cast<std::size_t>(i)] - '0';
  return sum % 10 == 0;
}

// UPC-E (number system, six digits, check digit) as the UPC-A it stands for.
std::string upcEToUpcA(const std::string& upce) {
  // The expansion depends on the last of the six digits; for example number system 0 with digits
  // "654321" yields "0" + "65" + "1" + "0000" + "432", and the check digit is appended at the end.
  const std::string d = upce.substr(1, 6);
  std::string a(1, upce[0]);
  switch (d[5]) {
    case '0':
    case '1':
    case '2':
      a += d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3);
      break;
    case '3':
      a += d.substr(0, 3) + "00000" + d.substr(3, 2);
      break;
    case '4':
      a += d.substr(0, 4) + "00000" + d[4];
      break;
    default:
      a += d.substr(0, 5) + "0000" + d[5];
      break;
  }
  return a + upce[7];
}

// Nine Code 39 runs as narrow (0) and wide (1) bits: the least threshold
// that leaves exactly three runs wide; −1 when there is none or when one
// wide run is half or more of all wide runs together.
int code39Pattern(const int* counters) {
  // The threshold starts at 0 and rises to the next larger run width on each pass, so runs become
  // narrow from the smallest up until three or fewer are left wide.
  int maxNarrowCounter = 0;
  int wideCounters;
  do {
    int minCounter = INT_MAX;
    for (int i = 0; i < 9; ++i) {
      if (counters[i] < minCounter && counters[i] > maxNarrowCounter) minCounter = counters[i];
    }
    maxNarrowCounter = minCounter;
    wideCounters = 0;
    int totalWideCountersWidth = 0;
    int pattern = 0;
    for (int i = 0; i < 9; ++i) {
      if (counters[i] > maxNarrowCounter) {
        // Bit 8 is the first run, so the pattern reads left to right from the top bit; counters
        // {1,1,1,2,2,2,1,1,1} give threshold 1, wide runs 3, 4 and 5, and pattern 0x38.
        pattern |= 1 << (8 - i);
        ++wideCounters;
        totalWideCountersWidth += counters[i];
      }
    }
    if (wideCounters == 3) {
      for (int i = 0; i < 9; ++i) {
        // Rejects a wide run as large as the other two wide runs together; in the example above
        // each wide run is 2 and 2 × 2 = 4 stays below the total 6, so the pattern is kept.
        if (counters[i] > maxNarrowCounter && counters[i] * 2 >= totalWideCountersWidth) return -1;
      }
      return pattern;
    }
  } while (wideCounters > 3);
  return -1;
}

}  // namespace

// The runs of one line from its first dark pixel: run k starts at pos[k]
// and lasts len[k] pixels; even runs are dark. The last run ends where the
// line does.
struct UPCEANReader::Runs {
  // pos and len are always pushed together, so both have size() entries and index k of one matches
  // index k of the other.
  std::vector<int> pos;
  std::vector<int> len;
  int size() const { return static_cast<int>(len.size()); }
  int end(int k) const { return pos[static_cast<std::size_t>(k)] + len[static_cast<std::size_t>(k)]; }
  // Points into len, so a pattern match reads the n consecutive run lengths from k onwards, dark
  // and light alternating.
  const int* at(int k) const { return len.data() + k; }
  // The first k (from `first`, in steps of two) whose n runs match.
  int find(const int* pattern, int n, int first = 0) const {
    // Stepping by two keeps the parity of `first`, so from an even start only matches beginning on
    // a dark run are found.
    for (int k = first; k + n <= size(); k += 2) {
      if (patternMatchVariance(at(k), pattern, n) < kMaxVariance) return k;
    }
    return -1;
  }
};

namespace {

// The best of `count` patterns of n elements for the runs at `counters`: its
// index, or −1 when none lies below the limit or two share the least
// variance.
template <std::size_t N>
int bestPattern(const int* counters, const int (*patterns)[N], int count) {
  // Starting at kMaxVariance means a pattern must lie strictly below the limit to become the best.
  int best = -1;
  int bestVariance = kMaxVariance;
  bool tie = false;
  for (int i = 0; i < count; ++i) {
    const int variance = UPCEANReader::patternMatchVariance(counters, patterns[i], static_cast<int>(N));
    if (variance < bestVariance) {
      bestVariance = variance;
      best = i;
      tie = false;
    } else if (variance == bestVariance && best >= 0) {
      tie = true;
    }
  }
  return tie ? -1 : best;
}

// The L patterns followed by the G patterns.
struct LGPatterns {
  int p[20][4];
};
// Index d holds the L pattern of digit d and index d + 10 its reversal, the G pattern: L 0
// {3,2,1,1} becomes G {1,1,2,3} at index 10.
constexpr LGPatterns makeLGPatterns() {
  LGPatterns t{};
  for (int d = 0; d < 10; ++d) {
    for (int e = 0; e < 4; ++e) {
      t.p[d][e] = kLPatterns[d][e];
      t.p[d + 10][e] = kLPatterns[d][3 - e];
    }
  }
  return t;
}
constexpr LGPatterns kLG = makeLGPatterns();

// An L or G digit: 0 … 9 for L, 10 … 19 for G.
int lgDigit(const int* counters, bool withG) { return bestPattern<4>(counters, kLG.p, withG ? 20 : 10); }

int sum(const int* counters, int n) {
  int total = 0;
  for (int i = 0; i < n; ++i) total += counters[i];
  return total;
}

// The widest of the runs (or groups of runs) below 1.5 times the narrowest.
bool evenWidths(const std::vector<int>& widths) {
  // Example: narrowest 7 and widest 10 pass (20 < 21); widest 11 fails (22 ≥ 21).
  const auto [narrowest, widest] = std::minmax_element(widths.begin(), widths.end());
  return 2 * *widest < 3 * *narrowest;
}

}  // namespace

// lineImage_ holds one byte per image pixel; smooth_ and filtered_ hold one column's profile plus
// the extra rows markBars reads around it.
UPCEANReader::UPCEANReader(int W, int H, int scanMode)
    : W_(W),
      H_(H),
      scanMode_(scanMode),
      lineImage_(static_cast<std::size_t>(W) * static_cast<std::size_t>(H)),
      // Column scans need H pixels, row scans W, with the margins.
      lineBuffer_(static_cast<std::size_t>(std::max(W, H) + 2 * kMargin)),
      smooth_(static_cast<std::size_t>(H + 4)),
      filtered_(static_cast<std::size_t>(H + 4)) {}

// Scales each run to 1/256 units and compares it with the pattern scaled to the same total,
// returning the mean absolute deviation per pixel of the total width, or INT_MAX when the runs are
// narrower than one pixel per module or any run strays too far.
int UPCEANReader::patternMatchVariance(const int* counters, const int* pattern, int n) {
  const int total = sum(counters, n);
  const int patternLength = sum(pattern, n);
  if (total < patternLength) return INT_MAX;
  // Example: counters {7,4,2,1} against {3,2,1,1}: total 14, length 7, unit 512, deviations 256,
  // 0, 0, 256, individual limit 408, result 512 / 14 = 36, a match.
  const long long unit = (static_cast<long long>(total) << 8) / patternLength;
  const long long maxIndividualVariance = (kMaxIndividualVariance * unit) >> 8;
  long long totalVariance = 0;
  for (int x = 0; x < n; ++x) {
    const long long variance = std::llabs((static_cast<long long>(counters[x]) << 8) - pattern[x] * unit);
    if (variance > maxIndividualVariance) return INT_MAX;
    totalVariance += variance;
  }
  return static_cast<int>(totalVariance / total);
}

VDarResult UPCEANReader::read(const std::uint8_t* gray, int x0, int y0, int x1, int y1, int orientation) {
  // Clears the previous call's text and result, so a failed read returns VD_TYPE_NONE with no
  // text.
  text_.clear();
  result_ = VDarResult{};
  result_.type = VD_TYPE_NONE;
  bool ok;
  if (orientation == 0) {
    result_.strategy = VD_STRATEGY_ROWS;
    ok = read1(gray, x0, y0, x1, y1);
  } else {
    result_.strategy = VD_STRATEGY_COLUMNS;
    ok = read2(gray, x0, y0, x1, y1);
  }
  if (!ok) {
    result_.strategy = VD_STRATEGY_STRIP;
    // A vertical strip around the image's middle is tried whenever the chosen orientation fails;
    // every third call (calls_ counts all calls) it reads the strip with inverted colours.
    if (read2_1(gray, H_ / 2 - 20, 5, H_ / 2 + 20, W_ - 5, calls_ % 3 == 0)) {
      result_.bounds.x = W_ / 2 - 30;
      result_.bounds.width = 60;
    }
  }
  ++calls_;
  return result_;
}

std::optional<UPCEANReader::Span> UPCEANReader::startStrategy(int x0, int y0, int x1, int y1, int low, int high) {
  // Every strategy starts from an empty lineImage_, so pixels marked for an earlier line or call
  // do not leak into this one.
  std::fill(lineImage_.begin(), lineImage_.end(), 0);
  // Clips the requested area to keep `low` pixels from the top and left edges and `high` from the
  // right and bottom; returns nothing when the clipped area is empty.
  const Span s{std::max(x0, low), std::min(x1, W_ - high), std::max(y0, low), std::min(y1, H_ - high)};
  if (s.xs > s.xe || s.ys > s.ye) return std::nullopt;
  return s;
}

bool UPCEANReader::read1(const std::uint8_t* gray, int x0, int y0, int x1, int y1) {
  const std::optional<Span> span = startStrategy(x0, y0, x1, y1, 0, 1);
  if (!span) return false;
  const auto [xs, xe, ys, ye] = *span;
  scanStart_ = xs;
  // Samples about thirty rows: 300 rows give a step of 10, fewer than 30 rows are all read.
  const int step = ye - ys < 30 ? 1 : (ye - ys) / 30;
  const int n = xe - xs + 1;
  for (int r = ys; r <= ye; r += step) {
    const std::uint8_t* p = gray + static_cast<std::size_t>(r) * W_;
    int total = 0;
    for (int j = xs; j <= xe; ++j) total += p[j];
    const int m = total / n;
    // The image's edge repeats its last pixel.
    for (int j = xs; j <= xe; ++j) {
      const int left = p[j > 0 ? j - 1 : j];
      const int right = p[j < W_ - 1 ? j + 1 : j];
      // A sharpened pixel below the row's mean brightness is marked 255 in lineImage_; the mean is
      // taken over the clipped row only.
      if ((4 * p[j] - left - right) / 2 < m) lineImage(j, r) = 255;
    }
    const std::uint8_t* line = &lineImage(0, r);
    std::fill(lineBuffer_.begin(), lineBuffer_.end(), 0);
    // The margin on both sides of the copied row lets quietZones and the run scan look past the
    // segment without leaving the buffer.
    std::memcpy(lineBuffer_.data() + kMargin + xs, line + xs, static_cast<std::size_t>(n));
    if (decodeRow(kMargin + xs, xe - xs) > 0) {
      // found stored bounds.x relative to `from`, so adding xs gives the image column.
      result_.bounds.x += xs;
      return true;
    }
    std::fill(lineBuffer_.begin(), lineBuffer_.end(), 0);
    // The mirrored copy reads symbols printed right to left; bounds found in it are measured from
    // xe, hence the subtraction below.
    for (int k = 0; k < n; ++k) lineBuffer_[static_cast<std::size_t>(kMargin + k)] = line[xe - k];
    if (decodeRow(kMargin, xe - xs) > 0) {
      result_.bounds.x = xe - result_.bounds.x - result_.bounds.width;
      return true;
    }
  }
  return false;
}

bool UPCEANReader::read2(const std::uint8_t* gray, int x0, int y0, int x1, int y1) {
  const std::optional<Span> span = startStrategy(x0, y0, x1, y1, 5, 5);
  if (!span) return false;
  const auto [xs, xe, ys, ye] = *span;
  // Columns are sampled like rows in read1, but all columns are read when the span is under 60
  // pixels wide.
  const int step = xe - xs < 60 ? 1 : (xe - xs) / 30;
  for (int c = xs; c <= xe; c += step) markBars(gray, c, ys, ye);
  return decodeColumns(xs, xe, ys, ye, false);
}

// Bars of column c found by edge detection: a smoothed profile, its first
// differences d and second differences e; an edge where e crosses zero, as
// strong as d there; bars run from a darkening edge to the next lightening
// one. Rows ys − 1 … ye + 2 are read (ys ≥ 5, ye ≤ H − 5).
void UPCEANReader::markBars(const std::uint8_t* gray, int c, int ys, int ye) {
  // Requires ys ≥ 1 and ye + 2 < H, which the margin of 5 from startStrategy gives; smooth_ is
  // indexed from ys − 1.
  const int n = ye - ys + 1;
  auto p = [gray, this, c](int r) { return static_cast<int>(gray[static_cast<std::size_t>(r) * W_ + c]); };
  auto s = [this, ys](int r) -> int& { return smooth_[static_cast<std::size_t>(r - ys + 1)]; };
  s(ys - 1) = p(ys - 1);
  // A first-order low-pass: each smoothed value moves 25/32 of the way from the previous one
  // towards the new pixel.
  for (int r = ys; r <= ye + 2; ++r) s(r) = s(r - 1) + (((p(r) - s(r - 1)) * 25) >> 5);
  auto d = [&s](int r) { return s(r) - s(r - 1); };
  auto e = [&s](int r) { return s(r - 1) - 2 * s(r) + s(r + 1); };

  struct Bar {
    int start, end;
  };
  std::vector<Bar> bars;
  bool open = false;
  Bar bar{0, 0};
  int g0 = 0;
  for (int r = ys; r <= ye - 1; ++r) {
    const int er = e(r);
    const int er1 = e(r + 1);
    // Only rows where the second difference is zero or changes sign are edge candidates.
    if (!(er == 0 || (er > 0 && er1 < 0) || (er < 0 && er1 > 0))) continue;
    const int d1 = d(r + 1);
    const int d2 = d(r + 2);
    // Takes the later first difference when it has the same sign and is stronger, so an edge
    // spread over two rows keeps its full strength.
    const int g = ((d2 > 0) == (d1 > 0) && d2 != 0 && d1 != 0 && std::abs(d2) > std::abs(d1)) ? d2 : d1;
    // Edges weaker than 4 grey levels per row are ignored as noise.
    if (std::abs(g) < 4) continue;
    // A repeated edge of the same direction replaces the previous one only when stronger, which
    // merges a ramp into one edge.
    if (!((g > 0) != (g0 > 0) || std::abs(g) > std::abs(g0))) continue;
    if (g < 0) {
      // A bar is stored only when the next darkening edge arrives, and only if it closed after it
      // opened and is shorter than n / 16; a bar still open after the loop is never stored.
      if (open && bar.start > 0 && bar.end > bar.start && bar.end - bar.start < n / 16) bars.push_back(bar);
      open = true;
      bar = {r, 0};
    } else if (open) {
      bar.end = r;
    }
    g0 = g;
  }
  // Fewer than ten bars are not marked at all, since no symbol here has so few.
  if (bars.size() < 10) return;
  std::size_t first = 0;
  std::size_t last = bars.size();
  // The outermost bars are dropped when longer than n / 67; for n = 670 that is anything over 10
  // rows.
  if (bars.front().end - bars.front().start > n / 67) ++first;
  if (bars.back().end - bars.back().start > n / 67) --last;
  for (std::size_t b = first; b < last; ++b) {
    for (int r = bars[b].start; r < bars[b].end; ++r) lineImage(c, r) = 255;
  }
}

bool UPCEANReader::read2_1(const std::uint8_t* gray, int x0, int y0, int x1, int y1, bool invert) {
  const std::optional<Span> span = startStrategy(x0, y0, x1, y1, 5, 5);
  if (!span) return false;
  const auto [xs, xe, ys, ye] = *span;
  // The mean of the middle half of the column sets the threshold: rows 100 to 500 give quartiles
  // 200 and 400.
  const int q1 = (ye + 3 * ys) / 4;
  const int q3 = (3 * ye + ys) / 4;
  for (int c = xs; c <= xe; ++c) {
    auto p = [gray, this, c](int r) { return static_cast<int>(gray[static_cast<std::size_t>(r) * W_ + c]); };
    // The same sharpening as in read1, across rows instead of columns; it reads rows ys − 1 and ye
    // + 1.
    for (int r = ys; r <= ye; ++r) filtered_[static_cast<std::size_t>(r - ys)] = (4 * p(r) - p(r - 1) - p(r + 1)) >> 1;
    int total = 0;
    for (int r = q1; r <= q3; ++r) total += filtered_[static_cast<std::size_t>(r - ys)];
    const int m = total / (q3 - q1 + 1);
    for (int r = ys; r < ye; ++r) {
      if (filtered_[static_cast<std::size_t>(r - ys)] < m) lineImage(c, r) = 255;
    }
  }
  return decodeColumns(xs, xe, ys, ye, invert);
}

bool UPCEANReader::decodeColumns(int xs, int xe, int ys, int ye, bool invert) {
  // quietZones uses scanStart_ to measure how far a symbol starts from the scanned area's edge.
  scanStart_ = ys;
  const int n = ye - ys + 1;
  std::uint8_t* buffer = lineBuffer_.data() + kMargin;
  for (int c = xs; c <= xe; ++c) {
    std::fill(lineBuffer_.begin(), lineBuffer_.end(), 0);
    // Inverted columns always count as non-empty, since their unmarked pixels become marked.
    bool any = invert;
    for (int r = ys; r <= ye; ++r) {
      const std::uint8_t v = lineImage(c, r);
      buffer[r - ys] = invert ? static_cast<std::uint8_t>(~v) : v;
      any = any || v != 0;
    }
    if (!any) continue;  // an empty column reads nothing either way
    if (decodeRow(kMargin, ye - ys) > 0) {
      // Column reads report the hit along the column, so bounds.x from found becomes a y offset
      // and the width becomes the height.
      result_.bounds.y = ys + result_.bounds.x;
      result_.bounds.height = result_.bounds.width;
      return true;
    }
    // Reverses only the n copied pixels, leaving the margin in place, to read the column upwards.
    std::reverse(buffer, buffer + n);
    if (decodeRow(kMargin, ye - ys) > 0) {
      result_.bounds.y = ye - result_.bounds.x - result_.bounds.width;
      result_.bounds.height = result_.bounds.width;
      return true;
    }
  }
  return false;
}

int UPCEANReader::decodeRow(int from, int extent) {
  const int size = static_cast<int>(lineBuffer_.size());
  // Leading unmarked pixels are skipped, so run 0 is dark and each run is the maximal stretch of
  // one colour up to `end`.
  auto runsOf = [this](int first, int end) {
    Runs runs;
    int i = first;
    while (i < end && !dark(i)) ++i;
    while (i < end) {
      const bool colour = dark(i);
      const int start = i;
      while (i < end && dark(i) == colour) ++i;
      runs.pos.push_back(start);
      runs.len.push_back(i - start);
    }
    return runs;
  };
  text_.clear();
  // The product codes scan to the buffer's end, margin included, so their end guard may lie just
  // past the segment.
  const Runs line = runsOf(from, size);
  if (scanMode_ & (VD_SCAN_EAN13 | VD_SCAN_EAN8 | VD_SCAN_UPCE)) {
    // All three product decoders start from the same first guard match; the order decides that
    // EAN-13 wins over EAN-8 and UPC-E on the same line.
    const int guard = line.find(kGuard, 3);
    if (guard >= 0) {
      // A successful decode returns the symbol width minus one, which is always above zero since
      // width counts the end pixel inclusively.
      if ((scanMode_ & VD_SCAN_EAN13) && decodeEan13(line, guard, from)) return result_.bounds.width - 1;
      if ((scanMode_ & VD_SCAN_EAN8) && decodeEan8(line, guard, from)) return result_.bounds.width - 1;
      if ((scanMode_ & VD_SCAN_UPCE) && decodeUpcE(line, guard, from)) return result_.bounds.width - 1;
    }
  }
  if (scanMode_ & (VD_SCAN_CODE39 | VD_SCAN_CODE128 | VD_SCAN_ITF)) {
    // These stay within the scanned segment's length.
    const Runs segment = runsOf(from, std::min(size, from + extent + 1));
    if ((scanMode_ & VD_SCAN_CODE39) && decodeCode39(segment, from)) return result_.bounds.width - 1;
    if ((scanMode_ & VD_SCAN_CODE128) && decodeCode128(segment, from)) return result_.bounds.width - 1;
    if ((scanMode_ & VD_SCAN_ITF) && decodeItf(segment, from)) return result_.bounds.width - 1;
  }
  return 0;
}

bool UPCEANReader::found(int type, int subType, int start, int end, int from) {
  result_.type = type;
  result_.subType = subType;
  // Bounds are left relative to `from`; the calling strategy maps them into image coordinates.
  result_.bounds.x = start - from;
  result_.bounds.width = end - start + 1;
  setText(result_.text, text_);
  return true;
}

bool UPCEANReader::quietZones(int start, int end, int from) const {
  // Both quiet zones are five 67ths of the symbol's width: a 670-pixel symbol needs 50 pixels.
  const int q = (end - start) * 5 / 67;
  if (end + q >= static_cast<int>(lineBuffer_.size())) return false;
  for (int i = end + 1; i < end + q; ++i) {
    if (dark(i)) return false;
  }
  // Rejects a symbol whose start lies within q + 2 pixels of the scanned area's edge, measured
  // through scanStart_.
  if (start - from + scanStart_ - q <= 2) return false;
  for (int i = start - 1; i > start - q; --i) {
    if (dark(i)) return false;
  }
  return true;
}

bool UPCEANReader::decodeEan13(const Runs& runs, int guard, int from) {
  int k = guard + 3;
  int parity = 0;
  // The leading digit is a placeholder until the parity of the left half is known.
  text_.assign(1, '0');
  for (int i = 0; i < 6; ++i, k += 4) {
    if (k + 4 > runs.size()) return false;
    const int digit = lgDigit(runs.at(k), true);
    if (digit < 0) return false;
    // A G digit sets a parity bit, the first digit in bit 5 down to the sixth in bit 0.
    if (digit >= 10) parity |= 1 << (5 - i);
    text_ += static_cast<char>('0' + digit % 10);
  }
  if (k + 5 > runs.size() || patternMatchVariance(runs.at(k), kMiddle, 5) > kMaxVariance) return false;
  k += 5;
  for (int i = 0; i < 6; ++i, k += 4) {
    if (k + 4 > runs.size()) return false;
    const int digit = lgDigit(runs.at(k), false);
    if (digit < 0) return false;
    text_ += static_cast<char>('0' + digit);
  }
  if (k + 3 > runs.size() || patternMatchVariance(runs.at(k), kGuard, 3) > kMaxVariance) return false;
  // The leading digit is the index of the parity in kFirstDigitParity; an all-L left half (parity
  // 0) gives '0', reported below as UPC-A.
  const int* first = std::find(std::begin(kFirstDigitParity), std::end(kFirstDigitParity), parity);
  if (first == std::end(kFirstDigitParity)) return false;
  text_[0] = static_cast<char>('0' + (first - std::begin(kFirstDigitParity)));
  const int start = runs.pos[static_cast<std::size_t>(guard)];
  // The symbol ends with the last run of the end guard, three runs from k.
  const int end = runs.end(k + 2);
  // The quiet zones as for EAN-8 and UPC-E: bars of a neighbouring symbol
  // or of texture just before the guard are no start.
  if (!quietZones(start, end, from) || !checksumValid(text_)) return false;
  return found(VD_TYPE_PRODUCT, text_[0] == '0' ? VD_SUBTYPE_UPCA : VD_SUBTYPE_EAN13, start, end, from);
}

bool UPCEANReader::decodeEan8(const Runs& runs, int guard, int from) {
  int k = guard + 3;
  text_.clear();
  std::vector<int> widths;
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < 4; ++i, k += 4) {
      if (k + 4 > runs.size()) return false;
      const int digit = lgDigit(runs.at(k), false);
      if (digit < 0) return false;
      text_ += static_cast<char>('0' + digit);
      // Each digit's total width is kept so that evenWidths can reject lines whose digits differ
      // in module size.
      widths.push_back(sum(runs.at(k), 4));
    }
    if (half == 0) {
      if (k + 5 > runs.size() || patternMatchVariance(runs.at(k), kMiddle, 5) > kMaxVariance) return false;
      k += 5;
    }
  }
  if (k + 3 > runs.size() || patternMatchVariance(runs.at(k), kGuard, 3) > kMaxVariance) return false;
  const int start = runs.pos[static_cast<std::size_t>(guard)];
  const int end = runs.end(k + 2);
  if (!evenWidths(widths) || !quietZones(start, end, from) || !checksumValid(text_)) return false;
  return found(VD_TYPE_PRODUCT, VD_SUBTYPE_EAN8, start, end, from);
}

bool UPCEANReader::decodeUpcE(const Runs& runs, int guard, int from) {
  int k = guard + 3;
  int parity = 0;
  std::string digits;
  std::vector<int> widths;
  for (int i = 0; i < 6; ++i, k += 4) {
    if (k + 4 > runs.size()) return false;
    const int digit = lgDigit(runs.at(k), true);
    if (digit < 0) return false;
    if (digit >= 10) parity |= 1 << (5 - i);
    digits += static_cast<char>('0' + digit % 10);
    widths.push_back(sum(runs.at(k), 4));
  }
  if (!evenWidths(widths)) return false;
  int numberSystem = -1;
  int check = -1;
  // Number system 0 is tried first; in number system 1 each parity bit is inverted (XOR 0x3F), so
  // parity 0x38 means number system 0, check 0, and parity 0x07 number system 1, check 0.
  for (int ns = 0; ns < 2 && numberSystem < 0; ++ns) {
    for (int c = 0; c < 10; ++c) {
      if ((ns == 0 ? kUpcEParity[c] : (kUpcEParity[c] ^ 0x3F)) == parity) {
        numberSystem = ns;
        check = c;
        break;
      }
    }
  }
  if (numberSystem < 0) return false;
  if (k + 6 > runs.size() || patternMatchVariance(runs.at(k), kUpcEEnd, 6) > kMaxVariance) return false;
  // The six end runs must also be of nearly equal width, as they are all one module.
  if (!evenWidths(std::vector<int>(runs.at(k), runs.at(k) + 6))) return false;
  const int start = runs.pos[static_cast<std::size_t>(guard)];
  const int end = runs.end(k + 5);
  if (!quietZones(start, end, from)) return false;
  // Eight characters: number system, six digits, the check digit taken from the parity; the check
  // is verified on the UPC-A expansion.
  text_ = static_cast<char>('0' + numberSystem) + digits + static_cast<char>('0' + check);
  if (!checksumValid(upcEToUpcA(text_))) return false;
  return found(VD_TYPE_PRODUCT, VD_SUBTYPE_UPCE, start, end, from);
}

bool UPCEANReader::decodeCode39(const Runs& runs, int from) {
  int k = 0;
  while (k + 9 <= runs.size() && code39Pattern(runs.at(k)) != kCode39Asterisk) k += 2;
  if (k + 9 > runs.size()) return false;
  const int start = runs.pos[static_cast<std::size_t>(k)];
  text_.clear();
  // After the start and after each character: light runs of any width, then
  // nine runs per character, until the stop "*". A pattern that is no
  // character fails the read: noise and damaged bars are not text.
  for (k += 10;; k += 10) {
    if (k + 9 > runs.size()) return false;
    const int pattern = code39Pattern(runs.at(k));
    if (pattern == kCode39Asterisk) break;
    const int* at = std::find(std::begin(kCode39Patterns), std::end(kCode39Patterns), pattern);
    if (at == std::end(kCode39Patterns)) return false;
    text_ += kCode39Alphabet[at - std::begin(kCode39Patterns)];
  }
  // Reads of six characters or fewer are rejected as too short to trust.
  if (text_.size() <= 6) return false;
  return found(VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_CODE39, start, runs.end(k + 8), from);
}

bool UPCEANReader::decodeCode128(const Runs& runs, int from) {
  // The start: the first place whose six runs match one of the three starts.
  int k = 0;
  int startCode = -1;
  // For each even k the best of the three starts is taken; the loop's increment runs once more
  // after a match, hence the step back below.
  for (; k + 6 <= runs.size() && startCode < 0; k += 2) {
    int bestVariance = kMaxVariance;
    for (int code = kCode128StartA; code <= kCode128StartC; ++code) {
      const int variance = patternMatchVariance(runs.at(k), kCode128Patterns[code], 6);
      if (variance < bestVariance) {
        bestVariance = variance;
        startCode = code;
      }
    }
  }
  if (startCode < 0) return false;
  // Example: a start matched at k = 4 leaves the loop with k = 6, and this restores 4.
  k -= 2;
  const int start = runs.pos[static_cast<std::size_t>(k)];
  std::vector<int> values;
  int end = 0;
  for (k += 6;; k += 6) {
    // A character must end before the line does.
    if (k + 6 > runs.size() || runs.end(k + 5) >= runs.pos.back() + runs.len.back()) return false;
    int code = -1;
    int bestVariance = kMaxVariance;
    for (int c = 0; c <= kCode128Stop; ++c) {
      const int variance = patternMatchVariance(runs.at(k), kCode128Patterns[c], 6);
      if (variance < bestVariance) {
        bestVariance = variance;
        code = c;
      }
    }
    // A start code in the data, or six runs that match nothing, fail the read.
    if (code < 0 || (code >= kCode128StartA && code <= kCode128StartC)) return false;
    if (code == kCode128Stop) {
      // The stop has a seventh run, a final bar, included when the line has it.
      end = runs.end(k + 6 < runs.size() ? k + 6 : k + 5);
      break;
    }
    values.push_back(code);
  }
  if (values.empty()) return false;
  const int check = values.back();
  values.pop_back();
  int checksum = startCode;
  for (std::size_t i = 0; i < values.size(); ++i) checksum += values[i] * static_cast<int>(i + 1);
  // Example: start 104 with data {33, 34} gives 104 + 33 + 68 = 205, and 205 % 103 = 102, so the
  // check value must be 102.
  if (checksum % 103 != check) return false;

  // The text, without the check character's own.
  enum { kA, kB, kC } set = startCode == kCode128StartA ? kA : startCode == kCode128StartB ? kB : kC;
  bool shifted = false;
  text_.clear();
  for (int v : values) {
    const auto current = set;
    auto used = set;
    // A shift makes only this one value read in the other of sets A and B; `set` itself stays
    // unchanged.
    if (shifted) used = set == kA ? kB : kA;
    shifted = false;
    if (used == kC) {
      // In set C each value below 100 is two digits: 42 adds "42"; values 100 and 101 switch set
      // and others add nothing.
      if (v < 100) {
        text_ += static_cast<char>('0' + v / 10);
        text_ += static_cast<char>('0' + v % 10);
      } else if (v == kCode128CodeB) {
        set = kB;
      } else if (v == kCode128CodeA) {
        set = kA;
      }
      continue;
    }
    // In set A values 0 … 63 map to characters 32 … 95 and 64 … 95 to 0 … 31; in set B 0 … 95 map
    // to 32 … 127.
    if (used == kA && v < 64) {
      text_ += static_cast<char>(v + 32);
    } else if (used == kA && v < 96) {
      text_ += static_cast<char>(v - 64);
    } else if (used == kB && v < 96) {
      text_ += static_cast<char>(v + 32);
    } else if (v == kCode128Shift && (current == kA || current == kB)) {
      shifted = true;
    } else if (v == kCode128CodeC) {
      set = kC;
    } else if (v == kCode128CodeB && used == kA) {
      set = kB;
    } else if (v == kCode128CodeA && used == kB) {
      set = kA;
    }
  }
  if (text_.size() <= 6) return false;
  // Sixteen characters starting with "01" leave the 14-digit GTIN after the two are removed.
  if (text_.size() == 16 && text_[0] == '0' && text_[1] == '1') {
    text_.erase(0, 2);  // the GTIN of a GS1 element "01"
    return found(VD_TYPE_PRODUCT, VD_SUBTYPE_GTIN, start, end, from);
  }
  return found(VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_CODE128, start, end, from);
}

bool UPCEANReader::decodeItf(const Runs& runs, int from) {
  const int guard = runs.find(kItfStart, 4);
  if (guard < 0) return false;
  // The end guard backwards from the segment's last bar: 1, 1, 3.
  int last = runs.size() - 1;
  // Run 0 is dark and runs alternate, so dark runs have even indices.
  if ((last & 1) != 0) --last;  // the last dark run
  if (last < 2) return false;
  const int reversed[3] = {runs.len[static_cast<std::size_t>(last)], runs.len[static_cast<std::size_t>(last - 1)],
                           runs.len[static_cast<std::size_t>(last - 2)]};
  if (patternMatchVariance(reversed, kItfEndReversed, 3) >= kMaxVariance) return false;
  const int first = guard + 4;
  const int digitRuns = last - 2 - first;
  // Exactly 24 digits: 12 pairs of ten runs, 120 runs between the start guard and the end guard.
  if (digitRuns != kItfDigits / 2 * 10) return false;
  text_.clear();
  for (int k = first; k < last - 2; k += 10) {
    int bars[5];
    int spaces[5];
    for (int e = 0; e < 5; ++e) {
      // Each pair interleaves two digits: the five dark runs encode the first digit and the five
      // light runs the second.
      bars[e] = runs.len[static_cast<std::size_t>(k + 2 * e)];
      spaces[e] = runs.len[static_cast<std::size_t>(k + 2 * e + 1)];
    }
    // ITF patterns are matched here against wide runs of 3 narrow; ties or matches outside the
    // limit fail the read.
    const int a = bestPattern<5>(bars, kItfPatterns, 10);
    const int b = bestPattern<5>(spaces, kItfPatterns, 10);
    if (a < 0 || b < 0) return false;
    text_ += static_cast<char>('0' + a);
    text_ += static_cast<char>('0' + b);
  }
  return found(VD_TYPE_OTHER_ONE_D, VD_SUBTYPE_ITF, runs.pos[static_cast<std::size_t>(guard)], runs.end(last), from);
}
