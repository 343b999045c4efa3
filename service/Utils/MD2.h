// MD2 message digest (RFC 1319). The system's OpenSSL is built without MD2,
// so the algorithm is written here.
//
// Threads: pure function, any thread. Failure: none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

std::array<std::uint8_t, 16> md2Digest(const std::uint8_t* data, std::size_t length);
