// Digests the local services check requests with, made with OpenSSL (and,
// for many pages at once, a 16-lane MD5 of our own, checked against OpenSSL
// by the tests) apart from the client's code, so that both sides must agree
// on the bytes.
//
// Threads: any; no shared state. Failure: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace localsvc {

// Two lower-case hexadecimal digits per byte.
std::string lowerHex(const unsigned char* bytes, std::size_t length);
// The MD5 of the text's bytes in lower-case hexadecimal.
std::string md5Hex(std::string_view text);
// The MD5s of `count` pages of `pageSize` bytes each (a multiple of 64), one
// after the other from `data`: 16 bytes each into `out`. Sixteen pages at a
// time go through the processor's 512-bit lanes where it has them.
void md5OfPages(const std::uint8_t* data, std::size_t count, std::size_t pageSize, std::uint8_t* out);

}  // namespace localsvc
