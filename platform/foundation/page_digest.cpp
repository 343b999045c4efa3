#include "platform/foundation/page_digest.h"

#include <immintrin.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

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

#define WIDE_LANES __attribute__((target("avx512f"), always_inline)) inline

// The MD5 state of 16 lanes, one 32-bit word of each lane per register.
struct Lanes {
  __m512i a, b, c, d;
};

WIDE_LANES Lanes initialLanes() {
  return {_mm512_set1_epi32(0x67452301), _mm512_set1_epi32(static_cast<int>(0xefcdab89)),
          _mm512_set1_epi32(static_cast<int>(0x98badcfe)), _mm512_set1_epi32(0x10325476)};
}

WIDE_LANES void addLanes(Lanes& s, const Lanes& t) {
  s.a = _mm512_add_epi32(s.a, t.a), s.b = _mm512_add_epi32(s.b, t.b), s.c = _mm512_add_epi32(s.c, t.c),
  s.d = _mm512_add_epi32(s.d, t.d);
}

// Round I of a block: `m` holds the block's message words, word w of every
// lane in m[w]. The round's function, word and rotation are constants.
template <int I>
WIDE_LANES void md5Round(Lanes& s, const __m512i* m) {
  constexpr int g = I < 16 ? I : I < 32 ? (5 * I + 1) & 15 : I < 48 ? (3 * I + 5) & 15 : (7 * I) & 15;
  // b ? c : d;  d ? b : c;  b ^ c ^ d;  c ^ (b | ~d)
  constexpr int function = I < 16 ? 0xCA : I < 32 ? 0xE4 : I < 48 ? 0x96 : 0x39;
  const __m512i t = _mm512_add_epi32(_mm512_add_epi32(s.a, _mm512_ternarylogic_epi32(s.b, s.c, s.d, function)),
                                     _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(kSine[I])), m[g]));
  s.a = s.d, s.d = s.c, s.c = s.b;
  constexpr int shift = kShift[I];
  s.b = _mm512_add_epi32(s.b, _mm512_rol_epi32(t, shift));
}

// The 64 rounds of one block of each group, the groups' rounds interleaved
// (each group's rounds form one chain of dependent steps; two chains keep the
// processor busy while each waits on its last step).
template <int Groups, int I>
WIDE_LANES void md5RoundOfGroups(Lanes* s, const __m512i (*m)[16]) {
  md5Round<I>(s[0], m[0]);
  if constexpr (Groups == 2) md5Round<I>(s[1], m[1]);
}

template <int Groups, std::size_t... I>
WIDE_LANES void md5Rounds(Lanes* s, const __m512i (*m)[16], std::index_sequence<I...>) {
  (md5RoundOfGroups<Groups, static_cast<int>(I)>(s, m), ...);
}

template <int Groups>
WIDE_LANES void md5Blocks(Lanes* s, const __m512i (*m)[16]) {
  Lanes start[Groups];
  for (int g = 0; g < Groups; ++g) start[g] = s[g];
  md5Rounds<Groups>(s, m, std::make_index_sequence<64>{});
  for (int g = 0; g < Groups; ++g) addLanes(s[g], start[g]);
}

// r[l] holds the 16 words of lane l on entry, r[w] word w of every lane on
// exit (a 16 x 16 transpose of 32-bit words).
WIDE_LANES void transpose16(__m512i (&r)[16]) {
  __m512i t[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]), t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 16; i += 4) {
    r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]), r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
    r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]), r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 8; ++i) {
    const int j = (i / 4) * 8 + i % 4;
    t[j] = _mm512_shuffle_i32x4(r[j], r[j + 4], 0x88), t[j + 4] = _mm512_shuffle_i32x4(r[j], r[j + 4], 0xDD);
  }
  for (int i = 0; i < 8; ++i) {
    r[i] = _mm512_shuffle_i32x4(t[i], t[i + 8], 0x88), r[i + 8] = _mm512_shuffle_i32x4(t[i], t[i + 8], 0xDD);
  }
}

// Up to 16 x Groups whole pages of `pageSize` bytes (a multiple of 64), one
// per lane; lanes past `count` repeat page 0 and are not written out.
template <int Groups>
__attribute__((target("avx512f"))) void md5PagesWide(const std::uint8_t* data, std::size_t count,
                                                     std::size_t pageSize, std::uint8_t* out) {
  const std::uint8_t* pages[16 * Groups];
  for (std::size_t l = 0; l < 16 * Groups; ++l) pages[l] = data + (l < count ? l * pageSize : 0);
  Lanes s[Groups];
  for (int g = 0; g < Groups; ++g) s[g] = initialLanes();
  __m512i m[Groups][16];
  for (std::size_t block = 0; block < pageSize; block += 64) {
    for (int g = 0; g < Groups; ++g) {
      for (int l = 0; l < 16; ++l) m[g][l] = _mm512_loadu_si512(pages[g * 16 + l] + block);
      transpose16(m[g]);
    }
    md5Blocks<Groups>(s, m);
  }
  // The padding block of a whole page, the same in every lane: 0x80, zeros,
  // the length in bits.
  const std::uint64_t bits = static_cast<std::uint64_t>(pageSize) * 8;
  for (int g = 0; g < Groups; ++g) {
    for (int w = 0; w < 16; ++w) m[g][w] = _mm512_setzero_si512();
    m[g][0] = _mm512_set1_epi32(0x80);
    m[g][14] = _mm512_set1_epi32(static_cast<int>(bits & 0xffffffffu));
    m[g][15] = _mm512_set1_epi32(static_cast<int>(bits >> 32));
  }
  md5Blocks<Groups>(s, m);
  for (int g = 0; g < Groups; ++g) {
    alignas(64) std::uint32_t words[4][16];
    _mm512_store_si512(words[0], s[g].a), _mm512_store_si512(words[1], s[g].b), _mm512_store_si512(words[2], s[g].c),
        _mm512_store_si512(words[3], s[g].d);
    for (std::size_t l = 0; l < 16 && g * 16 + l < count; ++l) {
      std::uint8_t* to = out + (g * 16 + l) * 16;
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t v = words[k][l];
        for (int byte = 0; byte < 4; ++byte) to[k * 4 + byte] = static_cast<std::uint8_t>(v >> (8 * byte));
      }
    }
  }
}

#undef WIDE_LANES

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
  if (hasWideLanes() && pageSize % 64 == 0) {
    for (; count - done >= 32; done += 32) md5PagesWide<2>(data + done * pageSize, 32, pageSize, out + done * 16);
    if (count - done > 4) {
      md5PagesWide<1>(data + done * pageSize, std::min<std::size_t>(count - done, 16), pageSize, out + done * 16);
      done += std::min<std::size_t>(count - done, 16);
    }
    if (count - done > 4) {
      md5PagesWide<1>(data + done * pageSize, count - done, pageSize, out + done * 16);
      done = count;
    }
  }
  for (std::size_t offset = done * pageSize; offset < length; offset += pageSize) {
    if (!md5OfPage(data + offset, std::min(pageSize, length - offset), out + offset / pageSize * 16)) return false;
  }
  return true;
}

}  // namespace platform
