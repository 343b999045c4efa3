// The MD5 digests of the pages of a buffer: the step of a content id that
// digests every 4 KiB page of the content on its own, for the client and for
// the local storage service alike.
//
// Whole pages go through the processor's 512-bit lanes where it has them
// (chosen at run time), thirty-two or sixteen at a time; other processors,
// short groups and a shorter last page go through OpenSSL one page at a time. The results are
// OpenSSL's MD5s (the tests compare them page by page).
//
// Threads: any; no shared state. Failure: false only when the digest library
// fails (the output is then incomplete).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The 16-byte MD5s of the pages of `length` bytes at `data`, in page order,
// into `out` (16 bytes per page): pages of `pageSize` bytes (at least 1), the
// last one shorter when `length` is not a multiple of it.
bool md5OfPages(const std::uint8_t* data, std::size_t length, std::size_t pageSize, std::uint8_t* out);

}  // namespace platform
