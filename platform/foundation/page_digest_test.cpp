#include "platform/foundation/page_digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<std::uint8_t> pseudoRandomBytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

std::string hex(const std::uint8_t* bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 0x0F]};
  return out;
}

// Every page's MD5 as OpenSSL makes it, whether the pages go thirty-two or
// sixteen at a time through the wide lanes, as a short group or one by one,
// and whatever the last page's length.
TEST(PageDigestTest, PageMD5sAreThoseOfOpenSSL) {
  struct Case {
    std::size_t length;
    std::size_t pageSize;
  };
  for (const Case c : {Case{4096, 4096}, Case{3 * 4096, 4096}, Case{5 * 4096, 4096}, Case{16 * 4096, 4096},
                       Case{33 * 4096, 4096}, Case{128 * 4096, 4096}, Case{17 * 64, 64}, Case{20 * 1024, 1024},
                       Case{16 * 8192, 8192}, Case{1, 4096}, Case{4095, 4096}, Case{21 * 4096 + 7, 4096},
                       Case{64 * 4096 - 1, 4096}, Case{55 * 4096, 4096}, Case{37 * 4096 + 100, 4096},
                       Case{100, 48}, Case{0, 4096}}) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes in pages of " + std::to_string(c.pageSize));
    const auto bytes = pseudoRandomBytes(c.length);
    const std::size_t pages = (c.length + c.pageSize - 1) / c.pageSize;
    std::vector<std::uint8_t> digests(pages * 16 + 16, 0xEE);
    ASSERT_TRUE(md5OfPages(bytes.data(), c.length, c.pageSize, digests.data()));
    for (std::size_t i = 0; i < pages; ++i) {
      unsigned char expected[EVP_MAX_MD_SIZE];
      unsigned length = 0;
      const std::size_t at = i * c.pageSize;
      EVP_Digest(bytes.data() + at, std::min(c.pageSize, c.length - at), expected, &length, EVP_md5(), nullptr);
      EXPECT_EQ(hex(digests.data() + i * 16, 16), hex(expected, length)) << "page " << i;
    }
    // Nothing is written past the last page's digest.
    EXPECT_EQ(hex(digests.data() + pages * 16, 16), std::string(32, 'e'));
  }
}

}  // namespace
}  // namespace platform
