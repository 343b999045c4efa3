// QKHashUtils: the short decimal hash by which the usage tracker looks page
// and control names up in its trace configuration; the collection server
// computes the same hash, so the two must agree bit for bit.
//
// `FNVHash1`: 32-bit FNV-1a over the text's UTF-16 code units (a character
// outside the Basic Multilingual Plane counts as its two surrogates), start
// 2166136261, prime 16777619, then the mix
//   h += h << 13; h ^= h >> 7; h += h << 3; h ^= h >> 17; h += h << 5
// in 32-bit two's complement that wraps, both right shifts arithmetic.
// `QKStrHash`: the signed result in decimal, a leading "-" replaced by "1"
// ("abc" hashes to -34757373 and gives "134757373").
//
// Threads: any; no state. Failure: none (malformed UTF-8 counts as U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QKHashUtils {
 public:
  static std::int32_t FNVHash1(std::string_view text);
  static std::string QKStrHash(std::string_view text);
};
