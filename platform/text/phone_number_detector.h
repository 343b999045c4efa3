// PhoneNumberDetector: the platform's data detector for phone numbers in a
// text (libphonenumber's matcher, valid numbers only), as screens use it to
// check what a person typed.
//
//   auto found = platform::PhoneNumberDetector::matches("电话 13800138000");  // one match
//
// Numbers without a country prefix are read as numbers of `region` (an ISO
// 3166 code, "CN"; by default the current locale's country, else "CN").
//
// Threads: any (the library's shared instance is thread-safe).
// Failure: none; a text without numbers gives no match.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PhoneNumberMatch {
  std::size_t start = 0;  // byte offset in the text
  std::string rawText;
  friend bool operator==(const PhoneNumberMatch&, const PhoneNumberMatch&) = default;
};

class PhoneNumberDetector {
 public:
  static std::vector<PhoneNumberMatch> matches(std::string_view text, std::string region = {});
};

}  // namespace platform
