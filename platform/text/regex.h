// Regular expressions through ICU, with the platform's pattern syntax.
//
// `matchesWhole(text, pattern, maxLength)` is the platform's "SELF MATCHES":
// true when the whole text matches the pattern. It is the call for input
// validation: the pattern is compiled once per process and kept, and a text
// longer than `maxLength` UTF-16 units is refused without being matched, so a
// user's input cannot make a match run long.
//
//   matchesWhole(phone, "^(13[0-9]|14[0-9]|15[0-9]|18[0-9])\\d{8}$", 11)
//
// `Regex` is a compiled pattern for repeated use: `matchesWhole(text)` and
// `firstMatch(text)`, which answers the UTF-16 ranges of the first match and
// of its capture groups (a group that took no part has {kNotFound, 0}) and
// their texts.
//
// Every match also has a step limit, so that a pattern with catastrophic
// backtracking ends (as no match) instead of running on.
//
// Threads: any; a Regex may be shared between threads (each thread matches
// with its own matcher). Ownership: Regex is a cheap value sharing its
// compiled pattern.
// Failure: a pattern ICU rejects gives nothing from `Regex::make` and false
// from `matchesWhole`; invalid UTF-8, a text over the length bound, or a
// match that hits the step limit give no match. Never throws.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf16.h"

namespace platform {

struct RegexMatch {
  // [0] is the whole match, then one per capture group.
  std::vector<Range> ranges;
  std::vector<std::string> texts;  // "" for a group that took no part
};

class Regex {
 public:
  static std::optional<Regex> make(std::string_view pattern);

  bool matchesWhole(std::string_view text) const;
  std::optional<RegexMatch> firstMatch(std::string_view text) const;

  const std::string& pattern() const;

 private:
  struct Compiled;
  explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

bool matchesWhole(std::string_view text, std::string_view pattern, std::size_t maxLength);

}  // namespace platform
