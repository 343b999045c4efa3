/*
 * Builds the constant table of DataMatrix ECC 200 symbol sizes once and finds a version by its
 * exact row and column count. Each table row becomes a ZVersion numbered by its position, 1 to 30.
 * Its block layout is one group of equal blocks, plus a second group for 144 × 144, and the
 * constructor derives the total codeword count from that layout.
 */
#include "barcode/dataMatrix/decoder/version.h"

#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core::datamatrix {
namespace {

// The row order sets the version numbers: 24 squares first, then 6 rectangles.
std::vector<ZRef<ZVersion>> buildVersions() {
  struct Row {
    int rows, columns, regionRows, regionColumns, ecCodewords, blocks, dataCodewords;
  };
  // ECC 200 symbol attributes: size, data region, error-correction codewords
  // per block, blocks and data codewords per block.
  static constexpr Row kRows[] = {
      {10, 10, 8, 8, 5, 1, 3},          {12, 12, 10, 10, 7, 1, 5},        {14, 14, 12, 12, 10, 1, 8},
      {16, 16, 14, 14, 12, 1, 12},      {18, 18, 16, 16, 14, 1, 18},      {20, 20, 18, 18, 18, 1, 22},
      {22, 22, 20, 20, 20, 1, 30},      {24, 24, 22, 22, 24, 1, 36},      {26, 26, 24, 24, 28, 1, 44},
      {32, 32, 14, 14, 36, 1, 62},      {36, 36, 16, 16, 42, 1, 86},      {40, 40, 18, 18, 48, 1, 114},
      {44, 44, 20, 20, 56, 1, 144},     {48, 48, 22, 22, 68, 1, 174},     {52, 52, 24, 24, 42, 2, 102},
      {64, 64, 14, 14, 56, 2, 140},     {72, 72, 16, 16, 36, 4, 92},      {80, 80, 18, 18, 48, 4, 114},
      {88, 88, 20, 20, 56, 4, 144},     {96, 96, 22, 22, 68, 4, 174},     {104, 104, 24, 24, 56, 6, 136},
      {120, 120, 18, 18, 68, 6, 175},   {132, 132, 20, 20, 62, 8, 163},   {144, 144, 22, 22, 62, 8, 156},
      {8, 18, 6, 16, 7, 1, 5},          {8, 32, 6, 14, 11, 1, 10},        {12, 26, 10, 24, 14, 1, 16},
      {12, 36, 10, 16, 18, 1, 22},      {16, 36, 14, 16, 24, 1, 32},      {16, 48, 14, 22, 28, 1, 49},
  };
  std::vector<ZRef<ZVersion>> versions;
  int number = 1;
  for (const Row& r : kRows) {
    // Every size starts with one group of r.blocks equal blocks, all sharing r.ecCodewords.
    std::vector<ZECB> groups{ZECB(r.blocks, r.dataCodewords)};
    // The row already counts 8 blocks, so this adds 2 more for 10 blocks with 62 error-correction
    // codewords each.
    if (r.rows == 144) groups.emplace_back(2, 155);  // the last two blocks carry one data codeword less
    versions.emplace_back(new ZVersion(number++, r.rows, r.columns, r.regionRows, r.regionColumns,
                                       ZECBlocks(r.ecCodewords, std::move(groups))));
  }
  return versions;
}

}  // namespace

ZVersion::ZVersion(int versionNumber, int symbolSizeRows, int symbolSizeColumns, int dataRegionSizeRows,
                   int dataRegionSizeColumns, ZECBlocks ecBlocks)
    : versionNumber_(versionNumber),
      symbolSizeRows_(symbolSizeRows),
      symbolSizeColumns_(symbolSizeColumns),
      dataRegionSizeRows_(dataRegionSizeRows),
      dataRegionSizeColumns_(dataRegionSizeColumns),
      ecBlocks_(std::move(ecBlocks)),
      totalCodewords_(0) {
  for (const ZECB& group : ecBlocks_.getECBlocks()) {
    // Each block carries its data plus the shared error-correction count. For 144 × 144 that is 8
    // × (156 + 62) + 2 × (155 + 62) = 2178.
    totalCodewords_ += group.getCount() * (group.getDataCodewords() + ecBlocks_.getECCodewords());
  }
}

const std::vector<ZRef<ZVersion>>& ZVersion::versions() {
  // As a function-local static, the table is built on the first call, once, with initialisation
  // that C++ makes thread-safe.
  static const std::vector<ZRef<ZVersion>> VERSIONS = buildVersions();
  return VERSIONS;
}

// Built before any decode.
[[maybe_unused]] static const auto& kBuiltAtStart = ZVersion::versions();

ZRef<ZVersion> ZVersion::getVersionForDimensions(int numRows, int numColumns) {
  // The parity check comes first, so 11 × 10 reports evenness rather than an unknown version.
  if ((numRows & 1) != 0 || (numColumns & 1) != 0) throw ZReaderException("Number of rows and columns must be even");
  for (const ZRef<ZVersion>& version : versions()) {
    // A linear search in which rows and columns must both match, so 8 × 18 and 18 × 8 differ.
    if (version->symbolSizeRows_ == numRows && version->symbolSizeColumns_ == numColumns) return version;
  }
  throw ZReaderException("Error version not found");
}

}  // namespace dmlib::core::datamatrix
