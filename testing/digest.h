// Digests the local services check requests with, made with OpenSSL apart
// from the client's code, so that both sides must agree on the bytes.
//
// Threads: any; no shared state. Failure: none.
#pragma once

#include <string>
#include <string_view>

namespace localsvc {

// Two lower-case hexadecimal digits per byte.
std::string lowerHex(const unsigned char* bytes, std::size_t length);
// The MD5 of the text's bytes in lower-case hexadecimal.
std::string md5Hex(std::string_view text);

}  // namespace localsvc
