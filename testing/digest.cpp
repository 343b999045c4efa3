/*
 * Hex-encodes bytes and computes the MD5 of text through OpenSSL.
 */
#include "testing/digest.h"

#include <openssl/evp.h>

namespace localsvc {

std::string lowerHex(const unsigned char* bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // The high nibble comes first, so 0xA5 gives 'a5'.
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

std::string md5Hex(std::string_view text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // length receives the digest's size, which is 16 for MD5.
  EVP_Digest(text.data(), text.size(), out, &length, EVP_md5(), nullptr);
  return lowerHex(out, length);
}

}  // namespace localsvc
