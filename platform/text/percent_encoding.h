// Percent-escaping of UTF-8 texts with named sets of characters left as they
// are, and its inverse.
//
// A set names the ASCII characters that stay; every other byte of the text's
// UTF-8 form (other ASCII characters, controls, and every byte of a non-ASCII
// character) becomes "%" and two upper-case hexadecimal digits. The named sets
// (docs/ARCHITECTURE.md writes the legacy set out once):
//   - `queryValue()`: a key or value inside a query: letters, digits,
//     "-" "." "_" "~" and "/"; so "&", "=", "+", "?", "#" and spaces never
//     change the meaning of a query (the HTTP client's parameters);
//   - `formValue()`: a key or value of an "application/x-www-form-urlencoded"
//     body: letters, digits, "*" "-" "." "_", with a space written "+";
//   - `pathSegment()`: one segment of a path: letters, digits,
//     "-" "." "_" "~" "!" "$" "&" "'" "(" ")" "*" "+" "," ";" "=" ":" "@"
//     ("/" is escaped);
//   - `path()`: a whole path (of a file URL): the path-segment set and "/";
//   - `legacy()`: the platform's older escaping "as for a URL", which escapes
//     only what can never stand in a URL and keeps the reserved characters
//     (so "&", "=", "+", "/", "?" pass unchanged, "%" and "#" do not).
// Sets are values: `adding` and `removing` make variants for the few callers
// that escape more or less (`legacy().removing("!#$&'()*+,/:;=?@[]")`).
//
// `percentDecode` undoes any of them: every "%XX" becomes its byte (and "+" a
// space when asked); the result must be valid UTF-8.
//
// Threads: pure functions and immutable sets; any thread.
// Ownership: results are new values.
// Failure: `percentDecode` answers nothing for a "%" not followed by two
// hexadecimal digits and for bytes that are not valid UTF-8 (as the platform
// answered nil). Escaping never fails; invalid UTF-8 is escaped byte by byte.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class PercentEscapeSet {
 public:
  static const PercentEscapeSet& queryValue();
  static const PercentEscapeSet& formValue();
  static const PercentEscapeSet& pathSegment();
  static const PercentEscapeSet& path();
  static const PercentEscapeSet& legacy();

  // The set that keeps exactly the ASCII characters of `kept`.
  explicit PercentEscapeSet(std::string_view kept, bool spaceAsPlus = false);

  PercentEscapeSet adding(std::string_view characters) const;
  PercentEscapeSet removing(std::string_view characters) const;

  bool keeps(unsigned char c) const { return c < 128 && kept_[c]; }
  bool spaceAsPlus() const { return spaceAsPlus_; }

 private:
  std::array<bool, 128> kept_{};
  bool spaceAsPlus_ = false;
};

std::string percentEscape(std::string_view text, const PercentEscapeSet& set);
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace = false);

}  // namespace platform
