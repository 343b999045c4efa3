/*
 * Computes the tracker's FNV-1a hash with an extra mix over UTF-16 units and writes it as decimal
 * text that never starts with a sign.
 */
#include "tracking/Tracker/QKHashUtils.h"

#include "platform/text/utf16.h"

std::int32_t QKHashUtils::FNVHash1(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char16_t unit : platform::toUTF16(text)) hash = (hash ^ unit) * 16777619u;
  // Left shifts and sums wrap as unsigned; right shifts copy the sign bit.
  auto arithmeticRight = [](std::uint32_t h, int n) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(h) >> n);
  };
  hash += hash << 13;
  hash ^= arithmeticRight(hash, 7);
  hash += hash << 3;
  hash ^= arithmeticRight(hash, 17);
  hash += hash << 5;
  return static_cast<std::int32_t>(hash);
}

std::string QKHashUtils::QKStrHash(std::string_view text) {
  std::string decimal = std::to_string(FNVHash1(text));
  // Only the sign character changes: -5 gives "15", and a non-negative result is left as it is.
  if (decimal.front() == '-') decimal.front() = '1';
  return decimal;
}
