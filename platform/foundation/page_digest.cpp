#include "platform/foundation/page_digest.h"

#include <immintrin.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                            14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// One 64-byte block of each of 16 lanes: the message words of the block.
__attribute__((target("avx512f"))) inline void md5Block16(__m512i& a0, __m512i& b0, __m512i& c0, __m512i& d0,
                                                          const __m512i (&m)[16]) {
  __m512i a = a0, b = b0, c = c0, d = d0;
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) {
    __m512i f;
    int g;
    if (i < 16) {
      f = _mm512_ternarylogic_epi32(b, c, d, 0xCA), g = i;  // b ? c : d
    } else if (i < 32) {
      f = _mm512_ternarylogic_epi32(b, c, d, 0xE4), g = (5 * i + 1) & 15;  // d ? b : c
    } else if (i < 48) {
      f = _mm512_ternarylogic_epi32(b, c, d, 0x96), g = (3 * i + 5) & 15;  // b ^ c ^ d
    } else {
      f = _mm512_ternarylogic_epi32(b, c, d, 0x39), g = (7 * i) & 15;  // c ^ (b | ~d)
    }
    const __m512i t = _mm512_add_epi32(_mm512_add_epi32(a, f),
                                       _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(kSine[i])), m[g]));
    a = d, d = c, c = b;
    b = _mm512_add_epi32(b, _mm512_rolv_epi32(t, _mm512_set1_epi32(kShift[i])));
  }
  a0 = _mm512_add_epi32(a0, a), b0 = _mm512_add_epi32(b0, b), c0 = _mm512_add_epi32(c0, c),
  d0 = _mm512_add_epi32(d0, d);
}

// Up to 16 whole pages, one per lane (lanes past `count` repeat page 0).
__attribute__((target("avx512f"))) void md5Pages16(const std::uint8_t* data, std::size_t count, std::size_t pageSize,
                                                   std::uint8_t* out) {
  alignas(64) std::int32_t offsets[16];
  for (std::size_t l = 0; l < 16; ++l) offsets[l] = static_cast<std::int32_t>(l < count ? l * pageSize : 0);
  const __m512i lanes = _mm512_load_si512(offsets);
  __m512i a = _mm512_set1_epi32(0x67452301), b = _mm512_set1_epi32(static_cast<int>(0xefcdab89)),
          c = _mm512_set1_epi32(static_cast<int>(0x98badcfe)), d = _mm512_set1_epi32(0x10325476);
  __m512i m[16];
  for (std::size_t block = 0; block < pageSize; block += 64) {
    const __m512i at = _mm512_add_epi32(lanes, _mm512_set1_epi32(static_cast<int>(block)));
    for (int w = 0; w < 16; ++w) m[w] = _mm512_i32gather_epi32(_mm512_add_epi32(at, _mm512_set1_epi32(w * 4)), data, 1);
    md5Block16(a, b, c, d, m);
  }
  // The padding block of a whole page: 0x80, zeros, the length in bits.
  const std::uint64_t bits = static_cast<std::uint64_t>(pageSize) * 8;
  for (int w = 0; w < 16; ++w) m[w] = _mm512_setzero_si512();
  m[0] = _mm512_set1_epi32(0x80);
  m[14] = _mm512_set1_epi32(static_cast<int>(bits & 0xffffffffu));
  m[15] = _mm512_set1_epi32(static_cast<int>(bits >> 32));
  md5Block16(a, b, c, d, m);
  alignas(64) std::uint32_t words[4][16];
  _mm512_store_si512(words[0], a), _mm512_store_si512(words[1], b), _mm512_store_si512(words[2], c),
      _mm512_store_si512(words[3], d);
  for (std::size_t l = 0; l < count; ++l) {
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t v = words[k][l];
      for (int byte = 0; byte < 4; ++byte) out[l * 16 + k * 4 + byte] = static_cast<std::uint8_t>(v >> (8 * byte));
    }
  }
}

// OpenSSL's MD5 of one page, with a context kept per thread.
bool md5OfPage(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
  thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned digestLength = 0;
  EVP_MD_CTX* ctx = context.get();
  return ctx && EVP_DigestInit_ex2(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, data, length) == 1 &&
         EVP_DigestFinal_ex(ctx, out, &digestLength) == 1;
}

bool hasWideLanes() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

}  // namespace

bool md5OfPages(const std::uint8_t* data, std::size_t length, std::size_t pageSize, std::uint8_t* out) {
  if (pageSize == 0) return length == 0;
  const std::size_t count = length / pageSize;
  std::size_t done = 0;
  // Offsets of 16 pages must fit the lanes' 32-bit gathers.
  if (hasWideLanes() && pageSize % 64 == 0 && pageSize <= (std::size_t{1} << 26)) {
    for (; count - done >= 16; done += 16) md5Pages16(data + done * pageSize, 16, pageSize, out + done * 16);
    if (count - done > 4) {
      md5Pages16(data + done * pageSize, count - done, pageSize, out + done * 16);
      done = count;
    }
  }
  for (std::size_t offset = done * pageSize; offset < length; offset += pageSize) {
    if (!md5OfPage(data + offset, std::min(pageSize, length - offset), out + offset / pageSize * 16)) return false;
  }
  return true;
}

}  // namespace platform
