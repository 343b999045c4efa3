/*
 * Computes the MD2 digest. The input goes through a 48-byte state in 16-byte blocks, while a
 * 16-byte checksum of every block is built alongside it. After padding, the checksum itself is fed
 * in as one last block, and the first 16 state bytes are the digest.
 */
#include "service/Utils/MD2.h"

#include <cstring>

namespace {

// The permutation of 0..255 built from the digits of pi.
constexpr std::uint8_t kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
    115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
    138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
    121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
    53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
    170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
    100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
    97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
    171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
    80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

// x holds three 16-byte parts: the running state, the current message block, and their XOR.
// lastChecksum carries the checksum's last byte from one block to the next.
struct State {
  std::uint8_t x[48] = {};
  std::uint8_t checksum[16] = {};
  std::uint8_t lastChecksum = 0;

  void block(const std::uint8_t* m) {
    // Checksum (RFC 1319 section 3.2, with the errata: C[j] ^= S[M[j] ^ L]).
    for (int j = 0; j < 16; ++j) {
      checksum[j] ^= kPiSubst[m[j] ^ lastChecksum];
      lastChecksum = checksum[j];
    }
    for (int j = 0; j < 16; ++j) {
      x[16 + j] = m[j];
      x[32 + j] = static_cast<std::uint8_t>(x[16 + j] ^ x[j]);
    }
    std::uint8_t t = 0;
    // Eighteen passes over all 48 bytes; t carries from byte to byte and is raised by the pass
    // number after each pass, wrapping modulo 256 through the cast.
    for (int round = 0; round < 18; ++round) {
      for (int k = 0; k < 48; ++k) {
        x[k] ^= kPiSubst[t];
        t = x[k];
      }
      t = static_cast<std::uint8_t>(t + round);
    }
  }
};

}  // namespace

std::array<std::uint8_t, 16> md2Digest(const std::uint8_t* data, std::size_t length) {
  State s;
  std::size_t full = length / 16 * 16;
  for (std::size_t i = 0; i < full; i += 16) s.block(data + i);
  std::uint8_t last[16];
  const std::size_t rest = length - full;
  // Padding is always added: a remainder of 5 gives eleven bytes of value 11, and a length that is
  // a multiple of 16 gives a remainder of 0 and a whole block of sixteen 16s.
  const auto pad = static_cast<std::uint8_t>(16 - rest);
  if (rest > 0) std::memcpy(last, data + full, rest);
  std::memset(last + rest, pad, pad);
  s.block(last);
  std::uint8_t checksum[16];
  // The checksum is copied first because block() updates s.checksum while it reads its input;
  // passing s.checksum directly would alter the block while it is being read.
  std::memcpy(checksum, s.checksum, 16);
  s.block(checksum);
  std::array<std::uint8_t, 16> out{};
  std::memcpy(out.data(), s.x, 16);
  return out;
}
