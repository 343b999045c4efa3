// Random: the process's one source of random numbers, cryptographic (the
// kernel's generator) unless a test scripts it.
//
//   std::uint32_t n = platform::Random::uint32();
//   platform::Bytes key = platform::Random::bytes(16);
//   std::string id = platform::Random::UUIDString();  // a new UUID, as the
//       // platform writes it: version 4, upper-case hex in groups 8-4-4-4-12
//
// A test replaces it for a while with a scripted sequence of 32-bit numbers,
// taken in order and again from the start when used up:
//
//   platform::ScopedRandomScript script({7, 0xDEADBEEF});
//   Random::uint32();   // 7
//   Random::bytes(6);   // DE AD BE EF 00 00: bytes come from the numbers in
//                       // turn, each giving its four bytes, high byte first
//
// Threads: any. The script is process-wide; while it lives every thread draws
// from it, one number at a time.
// Failure: none; the kernel's generator does not fail on this system (a
// failure would end the process rather than hand out predictable numbers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace platform {

class Random {
 public:
  static std::uint32_t uint32();
  static Bytes bytes(std::size_t count);
  static std::string UUIDString();
};

class ScopedRandomScript {
 public:
  // `numbers` must not be empty.
  explicit ScopedRandomScript(std::vector<std::uint32_t> numbers);
  ~ScopedRandomScript();
  ScopedRandomScript(const ScopedRandomScript&) = delete;
  ScopedRandomScript& operator=(const ScopedRandomScript&) = delete;
};

}  // namespace platform
