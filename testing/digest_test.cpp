#include "testing/digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace localsvc {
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

// Every page's MD5 as OpenSSL makes it, whether the pages go sixteen at a
// time through the wide lanes, as a short group or one by one.
TEST(DigestTest, PageMD5sAreThoseOfOpenSSL) {
  struct Case {
    std::size_t count;
    std::size_t pageSize;
  };
  for (const Case c : {Case{1, 4096}, Case{3, 4096}, Case{5, 4096}, Case{16, 4096}, Case{33, 4096},
                       Case{128, 4096}, Case{17, 64}, Case{20, 1024}, Case{16, 8192}}) {
    SCOPED_TRACE(std::to_string(c.count) + " pages of " + std::to_string(c.pageSize));
    const auto bytes = pseudoRandomBytes(c.count * c.pageSize);
    std::vector<std::uint8_t> pages(c.count * 16);
    md5OfPages(bytes.data(), c.count, c.pageSize, pages.data());
    for (std::size_t i = 0; i < c.count; ++i) {
      unsigned char expected[EVP_MAX_MD_SIZE];
      unsigned length = 0;
      EVP_Digest(bytes.data() + i * c.pageSize, c.pageSize, expected, &length, EVP_md5(), nullptr);
      EXPECT_EQ(lowerHex(pages.data() + i * 16, 16), lowerHex(expected, length)) << "page " << i;
    }
  }
}

}  // namespace
}  // namespace localsvc
