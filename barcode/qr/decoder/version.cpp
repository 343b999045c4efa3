/*
 * Holds the 40 QR versions. On first use, a table of alignment centres and per-level block layouts
 * becomes Version objects, whose total codeword count the constructor derives. getVersionForNumber
 * looks a version up by number. decodeVersionInformation maps 18 bits read from a symbol to the
 * nearest BCH code of versions 7 to 40. buildFunctionPattern marks the finder, alignment, timing,
 * format and version-information modules.
 */
#include "barcode/qr/decoder/version.h"

#include <climits>

#include "barcode/qr/common/exceptions.h"
#include "barcode/qr/decoder/format_information.h"

namespace qrlib::qrcode {
namespace {

// BCH (18,6) code of a 6-bit version number: the number followed by the
// remainder of its 12-bit shift divided by the generator 0x1F25.
constexpr unsigned versionCode(unsigned version) {
  // Divides by the generator over bits 17 to 12. For version 7, 0x7000 ^ (0x1F25 << 2) leaves
  // 0xC94, so the code is 0x7C94.
  unsigned value = version << 12;
  for (int bit = 17; bit >= 12; --bit) {
    if (value & (1u << bit)) value ^= 0x1F25u << (bit - 12);
  }
  return (version << 12) | value;
}

constexpr std::array<unsigned, Version::N_VERSION_DECODE_INFOS> makeVersionDecodeInfo() {
  std::array<unsigned, Version::N_VERSION_DECODE_INFOS> codes{};
  // Index i holds version i + 7, since only versions 7 and up carry version information: index 1
  // is version 8 and index 13 is version 20.
  for (unsigned i = 0; i < codes.size(); ++i) codes[i] = versionCode(i + 7);
  return codes;
}

// One level of one version: EC codewords per block, then up to two groups of
// (block count, data codewords per block).
struct LevelRow {
  // count2 and data2 stay 0 when a row lists only one group.
  int ec, count1, data1, count2, data2;
};
struct VersionRow {
  std::vector<int> alignment;
  LevelRow l, m, q, h;
};

ECBlocks blocksOf(const LevelRow& row) {
  std::vector<ECB> groups{ECB(row.count1, row.data1)};
  // A count2 of 0 means the level has a single group of equal blocks.
  if (row.count2 > 0) groups.emplace_back(row.count2, row.data2);
  return ECBlocks(row.ec, std::move(groups));
}

// ISO/IEC 18004: error-correction characteristics and alignment pattern
// centre positions, versions 1 to 40.
const std::vector<VersionRow>& versionRows() {
  // Row i is version i + 1, with levels in L, M, Q, H order; version 1 level L has 7 EC codewords
  // and one block of 19 data codewords.
  static const std::vector<VersionRow> rows = {
      {{}, {7, 1, 19}, {10, 1, 16}, {13, 1, 13}, {17, 1, 9}},
      {{6, 18}, {10, 1, 34}, {16, 1, 28}, {22, 1, 22}, {28, 1, 16}},
      {{6, 22}, {15, 1, 55}, {26, 1, 44}, {18, 2, 17}, {22, 2, 13}},
      {{6, 26}, {20, 1, 80}, {18, 2, 32}, {26, 2, 24}, {16, 4, 9}},
      {{6, 30}, {26, 1, 108}, {24, 2, 43}, {18, 2, 15, 2, 16}, {22, 2, 11, 2, 12}},
      {{6, 34}, {18, 2, 68}, {16, 4, 27}, {24, 4, 19}, {28, 4, 15}},
      {{6, 22, 38}, {20, 2, 78}, {18, 4, 31}, {18, 2, 14, 4, 15}, {26, 4, 13, 1, 14}},
      {{6, 24, 42}, {24, 2, 97}, {22, 2, 38, 2, 39}, {22, 4, 18, 2, 19}, {26, 4, 14, 2, 15}},
      {{6, 26, 46}, {30, 2, 116}, {22, 3, 36, 2, 37}, {20, 4, 16, 4, 17}, {24, 4, 12, 4, 13}},
      {{6, 28, 50}, {18, 2, 68, 2, 69}, {26, 4, 43, 1, 44}, {24, 6, 19, 2, 20}, {28, 6, 15, 2, 16}},
      {{6, 30, 54}, {20, 4, 81}, {30, 1, 50, 4, 51}, {28, 4, 22, 4, 23}, {24, 3, 12, 8, 13}},
      {{6, 32, 58}, {24, 2, 92, 2, 93}, {22, 6, 36, 2, 37}, {26, 4, 20, 6, 21}, {28, 7, 14, 4, 15}},
      {{6, 34, 62}, {26, 4, 107}, {22, 8, 37, 1, 38}, {24, 8, 20, 4, 21}, {22, 12, 11, 4, 12}},
      {{6, 26, 46, 66}, {30, 3, 115, 1, 116}, {24, 4, 40, 5, 41}, {20, 11, 16, 5, 17}, {24, 11, 12, 5, 13}},
      {{6, 26, 48, 70}, {22, 5, 87, 1, 88}, {24, 5, 41, 5, 42}, {30, 5, 24, 7, 25}, {24, 11, 12, 7, 13}},
      {{6, 26, 50, 74}, {24, 5, 98, 1, 99}, {28, 7, 45, 3, 46}, {24, 15, 19, 2, 20}, {30, 3, 15, 13, 16}},
      {{6, 30, 54, 78}, {28, 1, 107, 5, 108}, {28, 10, 46, 1, 47}, {28, 1, 22, 15, 23}, {28, 2, 14, 17, 15}},
      {{6, 30, 56, 82}, {30, 5, 120, 1, 121}, {26, 9, 43, 4, 44}, {28, 17, 22, 1, 23}, {28, 2, 14, 19, 15}},
      {{6, 30, 58, 86}, {28, 3, 113, 4, 114}, {26, 3, 44, 11, 45}, {26, 17, 21, 4, 22}, {26, 9, 13, 16, 14}},
      {{6, 34, 62, 90}, {28, 3, 107, 5, 108}, {26, 3, 41, 13, 42}, {30, 15, 24, 5, 25}, {28, 15, 15, 10, 16}},
      {{6, 28, 50, 72, 94}, {28, 4, 116, 4, 117}, {26, 17, 42}, {28, 17, 22, 6, 23}, {30, 19, 16, 6, 17}},
      {{6, 26, 50, 74, 98}, {28, 2, 111, 7, 112}, {28, 17, 46}, {30, 7, 24, 16, 25}, {24, 34, 13}},
      {{6, 30, 54, 78, 102}, {30, 4, 121, 5, 122}, {28, 4, 47, 14, 48}, {30, 11, 24, 14, 25}, {30, 16, 15, 14, 16}},
      {{6, 28, 54, 80, 106}, {30, 6, 117, 4, 118}, {28, 6, 45, 14, 46}, {30, 11, 24, 16, 25}, {30, 30, 16, 2, 17}},
      {{6, 32, 58, 84, 110}, {26, 8, 106, 4, 107}, {28, 8, 47, 13, 48}, {30, 7, 24, 22, 25}, {30, 22, 15, 13, 16}},
      {{6, 30, 58, 86, 114}, {28, 10, 114, 2, 115}, {28, 19, 46, 4, 47}, {28, 28, 22, 6, 23}, {30, 33, 16, 4, 17}},
      {{6, 34, 62, 90, 118}, {30, 8, 122, 4, 123}, {28, 22, 45, 3, 46}, {30, 8, 23, 26, 24}, {30, 12, 15, 28, 16}},
      {{6, 26, 50, 74, 98, 122}, {30, 3, 117, 10, 118}, {28, 3, 45, 23, 46}, {30, 4, 24, 31, 25}, {30, 11, 15, 31, 16}},
      {{6, 30, 54, 78, 102, 126}, {30, 7, 116, 7, 117}, {28, 21, 45, 7, 46}, {30, 1, 23, 37, 24}, {30, 19, 15, 26, 16}},
      {{6, 26, 52, 78, 104, 130}, {30, 5, 115, 10, 116}, {28, 19, 47, 10, 48}, {30, 15, 24, 25, 25}, {30, 23, 15, 25, 16}},
      {{6, 30, 56, 82, 108, 134}, {30, 13, 115, 3, 116}, {28, 2, 46, 29, 47}, {30, 42, 24, 1, 25}, {30, 23, 15, 28, 16}},
      {{6, 34, 60, 86, 112, 138}, {30, 17, 115}, {28, 10, 46, 23, 47}, {30, 10, 24, 35, 25}, {30, 19, 15, 35, 16}},
      {{6, 30, 58, 86, 114, 142}, {30, 17, 115, 1, 116}, {28, 14, 46, 21, 47}, {30, 29, 24, 19, 25}, {30, 11, 15, 46, 16}},
      {{6, 34, 62, 90, 118, 146}, {30, 13, 115, 6, 116}, {28, 14, 46, 23, 47}, {30, 44, 24, 7, 25}, {30, 59, 16, 1, 17}},
      {{6, 30, 54, 78, 102, 126, 150}, {30, 12, 121, 7, 122}, {28, 12, 47, 26, 48}, {30, 39, 24, 14, 25}, {30, 22, 15, 41, 16}},
      {{6, 24, 50, 76, 102, 128, 154}, {30, 6, 121, 14, 122}, {28, 6, 47, 34, 48}, {30, 46, 24, 10, 25}, {30, 2, 15, 64, 16}},
      {{6, 28, 54, 80, 106, 132, 158}, {30, 17, 122, 4, 123}, {28, 29, 46, 14, 47}, {30, 49, 24, 10, 25}, {30, 24, 15, 46, 16}},
      {{6, 32, 58, 84, 110, 136, 162}, {30, 4, 122, 18, 123}, {28, 13, 46, 32, 47}, {30, 48, 24, 14, 25}, {30, 42, 15, 32, 16}},
      {{6, 26, 54, 82, 110, 138, 166}, {30, 20, 117, 4, 118}, {28, 40, 47, 7, 48}, {30, 43, 24, 22, 25}, {30, 10, 15, 67, 16}},
      {{6, 30, 58, 86, 114, 142, 170}, {30, 19, 118, 6, 119}, {28, 18, 47, 31, 48}, {30, 34, 24, 34, 25}, {30, 20, 15, 61, 16}},
  };
  return rows;
}

const std::vector<Ref<Version>>& versions() {
  // A function-local static is built once, on first call, and C++11 and later make that
  // initialisation thread-safe. Versions are numbered from 1 in row order, and each ECBlocks array
  // is in L, M, Q, H order.
  static const std::vector<Ref<Version>> table = [] {
    std::vector<Ref<Version>> built;
    int number = 1;
    for (const VersionRow& row : versionRows()) {
      built.emplace_back(new Version(number++, row.alignment,
                                     {blocksOf(row.l), blocksOf(row.m), blocksOf(row.q), blocksOf(row.h)}));
    }
    return built;
  }();
  return table;
}

}  // namespace

const std::array<unsigned, Version::N_VERSION_DECODE_INFOS> Version::VERSION_DECODE_INFO = makeVersionDecodeInfo();

Version::Version(int versionNumber, std::vector<int> alignmentPatternCenters, std::array<ECBlocks, 4> ecBlocks)
    : versionNumber_(versionNumber),
      alignmentPatternCenters_(std::move(alignmentPatternCenters)),
      ecBlocks_(std::move(ecBlocks)),
      totalCodewords_(0) {
  // Totals come from the L layout: version 1 gives 1 × (7 + 19) = 26, and version 40 gives 19 ×
  // (30 + 118) + 6 × (30 + 119) = 3706.
  const ECBlocks& lowest = ecBlocks_[0];
  for (const ECB& group : lowest.getECBlocks()) {
    totalCodewords_ += group.getCount() * (lowest.getECCodewords() + group.getDataCodewords());
  }
}

const Version* Version::getVersionForNumber(int versionNumber) {
  // Numbers outside 1 to 40 throw ReaderException rather than returning null.
  if (versionNumber < 1 || versionNumber > 40) throw ReaderException("versionNumber must be between 1 and 40");
  return versions()[versionNumber - 1].get();
}

const Version* Version::decodeVersionInformation(unsigned versionBits) {
  int bestDifference = INT_MAX;
  int bestVersion = 0;
  for (int i = 0; i < N_VERSION_DECODE_INFOS; ++i) {
    unsigned targetVersion = VERSION_DECODE_INFO[i];
    // An exact code returns at once. Otherwise the closest code is kept, and the earlier version
    // wins ties, since only a strictly smaller distance replaces it.
    if (targetVersion == versionBits) return getVersionForNumber(i + 7);
    int bitsDifference = FormatInformation::numBitsDiffering(versionBits, targetVersion);
    if (bitsDifference < bestDifference) {
      bestVersion = i + 7;
      bestDifference = bitsDifference;
    }
  }
  // More than 3 differing bits gives null instead of a guess.
  return bestDifference <= 3 ? getVersionForNumber(bestVersion) : nullptr;
}

std::unique_ptr<BitMatrix> Version::buildFunctionPattern() const {
  int dimension = getDimensionForVersion();
  auto functionPattern = std::make_unique<BitMatrix>(dimension);
  // Finder patterns with their separators and format information.
  functionPattern->setRegion(0, 0, 9, 9);
  functionPattern->setRegion(dimension - 8, 0, 8, 9);
  functionPattern->setRegion(0, dimension - 8, 9, 8);
  // Alignment patterns, except where they would touch a finder pattern.
  std::size_t max = alignmentPatternCenters_.size();
  for (std::size_t x = 0; x < max; ++x) {
    // i is the corner of a 5 × 5 pattern around the x-th centre. For version 2, with centres 6 and
    // 18, only the pair (18, 18) survives, giving a block from 16 to 20.
    int i = alignmentPatternCenters_[x] - 2;
    for (std::size_t y = 0; y < max; ++y) {
      // Skips the three centre pairs that would sit on a finder: first with first, first with
      // last, and last with first.
      if ((x == 0 && (y == 0 || y == max - 1)) || (x == max - 1 && y == 0)) continue;
      functionPattern->setRegion(alignmentPatternCenters_[y] - 2, i, 5, 5);
    }
  }
  // Timing patterns.
  functionPattern->setRegion(6, 9, 1, dimension - 17);
  functionPattern->setRegion(9, 6, dimension - 17, 1);
  // Version information.
  if (versionNumber_ > 6) {
    // Each block holds 18 modules, one per bit of the version code, and only versions 7 and up get
    // them.
    functionPattern->setRegion(dimension - 11, 0, 3, 6);
    functionPattern->setRegion(0, dimension - 11, 6, 3);
  }
  return functionPattern;
}

}  // namespace qrlib::qrcode
