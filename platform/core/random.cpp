/*
 * Hands out random bytes from the kernel's getrandom, unless a process-wide script of 32-bit
 * numbers is set, in which case the bytes come from the script instead. uint32 and UUIDString both
 * draw through bytes, so a script shapes all three. ScopedRandomScript sets the script under its
 * guard and puts back an empty one when it goes, which returns every thread to the kernel.
 */
#include "platform/core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "platform/core/guarded.h"
#include "platform/core/log.h"

namespace platform {
namespace {

struct Script {
  std::vector<std::uint32_t> numbers;  // empty: the kernel's generator
  std::size_t next = 0;
};

Guarded<Script>& script() {
  static auto* s = new Guarded<Script>();  // lives for the whole process
  return *s;
}

void kernelBytes(std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    // getrandom may hand back fewer bytes than asked, so the loop moves on by what it got until
    // count reaches zero; an interrupted call is simply retried.
    ssize_t got = getrandom(out, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      logError(LogCategory{"random"}, "the kernel's random generator failed");
      std::abort();
    }
    out += got;
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace

Bytes Random::bytes(std::size_t count) {
  Bytes out(count);
  bool scripted = script().with([&](Script& s) {
    if (s.numbers.empty()) return false;
    // Each number supplies four bytes, high byte first. A count that is not a multiple of four
    // uses only the high bytes of the last number and drops the rest: with {7, 0xDEADBEEF} and
    // next at 1, bytes(6) gives DE AD BE EF 00 00 and leaves next at 1.
    for (std::size_t i = 0; i < count; i += 4) {
      std::uint32_t n = s.numbers[s.next];
      // The wrap needs no zero check, because an empty script returned above.
      s.next = (s.next + 1) % s.numbers.size();
      for (std::size_t b = 0; b < 4 && i + b < count; ++b) out[i + b] = static_cast<std::uint8_t>(n >> (24 - 8 * b));
    }
    return true;
  });
  // The kernel is read outside the guard, so unscripted calls do not hold each other up.
  if (!scripted) kernelBytes(out.data(), count);
  return out;
}

std::uint32_t Random::uint32() {
  Bytes b = bytes(4);
  // The bytes are put together high byte first, so a scripted number comes back unchanged.
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::string Random::UUIDString() {
  Bytes b = bytes(16);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0x0F];
  }
  return out;
}

ScopedRandomScript::ScopedRandomScript(std::vector<std::uint32_t> numbers) {
  script().set(Script{std::move(numbers), 0});
}

ScopedRandomScript::~ScopedRandomScript() { script().set(Script{}); }

}  // namespace platform
