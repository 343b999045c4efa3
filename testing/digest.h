// Digests the local services check requests with, made with OpenSSL apart
// from the client's code, so that both sides must agree on the bytes; the
// page MD5s of content ids are the platform's (platform/foundation/
// page_digest.h, checked page by page against OpenSSL by its tests).
//
// Threads: any; no shared state. Failure: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/page_digest.h"

namespace localsvc {

// Two lower-case hexadecimal digits per byte.
std::string lowerHex(const unsigned char* bytes, std::size_t length);
// The MD5 of the text's bytes in lower-case hexadecimal.
std::string md5Hex(std::string_view text);
// The MD5s of `count` pages of `pageSize` bytes each, one after the other
// from `data`: 16 bytes each into `out`.
inline void md5OfPages(const std::uint8_t* data, std::size_t count, std::size_t pageSize, std::uint8_t* out) {
  platform::md5OfPages(data, count * pageSize, pageSize, out);
}

}  // namespace localsvc
