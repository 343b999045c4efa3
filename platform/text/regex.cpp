#include "platform/text/regex.h"

#include <unicode/regex.h>

#include <map>

#include "platform/core/guarded.h"
#include "platform/text/icu_support.h"

namespace platform {

using text_internal::unicode;
using text_internal::utf8;

struct Regex::Compiled {
  std::string pattern;
  std::unique_ptr<icu::RegexPattern> icu;  // read-only; each match makes its own matcher
};

namespace {

// Steps of ICU's match engine before a match gives up, in ICU's units (about a
// tenth of a millisecond each here: a runaway match ends within a fraction of
// a second).
constexpr int32_t kStepLimit = 1000;

// The patterns of `matchesWhole`, compiled once (they are literals of the code,
// so the table stays small; it starts over if it ever fills).
constexpr std::size_t kKeptPatterns = 256;

// A matcher of `text` with the step limit. The matcher keeps a reference to
// `text`, so a temporary text is refused.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, icu::UnicodeString&& text) = delete;
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
  if (U_FAILURE(status)) return nullptr;
  m->setTimeLimit(kStepLimit, status);
  return U_SUCCESS(status) ? std::move(m) : nullptr;
}

}  // namespace

std::optional<Regex> Regex::make(std::string_view pattern) {
  if (!isValidUTF8(pattern)) return std::nullopt;
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern = std::string(pattern);
  UParseError where;
  UErrorCode status = U_ZERO_ERROR;
  compiled->icu.reset(icu::RegexPattern::compile(unicode(pattern), 0, where, status));
  if (U_FAILURE(status) || !compiled->icu) return std::nullopt;
  return Regex(std::move(compiled));
}

const std::string& Regex::pattern() const { return compiled_->pattern; }

bool Regex::matchesWhole(std::string_view text) const {
  if (!isValidUTF8(text)) return false;
  icu::UnicodeString u = unicode(text);
  auto m = matcherFor(*compiled_->icu, u);
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  bool matched = m->matches(status);
  return U_SUCCESS(status) && matched;
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
  if (!isValidUTF8(text)) return std::nullopt;
  icu::UnicodeString u = unicode(text);
  auto m = matcherFor(*compiled_->icu, u);
  if (!m) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
  RegexMatch match;
  for (int32_t g = 0; g <= m->groupCount(); ++g) {
    int32_t start = m->start(g, status), end = m->end(g, status);
    if (U_FAILURE(status)) return std::nullopt;
    if (start < 0) {
      match.ranges.push_back(Range{kNotFound, 0});
      match.texts.emplace_back();
    } else {
      match.ranges.push_back(Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
      match.texts.push_back(utf8(u.tempSubStringBetween(start, end)));
    }
  }
  return match;
}

bool matchesWhole(std::string_view text, std::string_view pattern, std::size_t maxLength) {
  // A UTF-16 unit takes at most three bytes, so a longer text is over the bound.
  if (text.size() / 3 > maxLength || utf16Length(text) > maxLength) return false;
  // Compiled patterns, or nothing for a rejected one; lives for the whole process.
  using Kept = std::map<std::string, std::optional<Regex>, std::less<>>;
  static auto* kept = new Guarded<Kept>();
  std::optional<std::optional<Regex>> found = kept->with([&](Kept& k) -> std::optional<std::optional<Regex>> {
    if (auto it = k.find(pattern); it != k.end()) return it->second;
    return std::nullopt;
  });
  std::optional<Regex> regex = found ? *found : Regex::make(pattern);
  if (!found) {
    kept->with([&](Kept& k) {
      if (k.size() >= kKeptPatterns) k.clear();
      k.emplace(std::string(pattern), regex);
    });
  }
  return regex && regex->matchesWhole(text);
}

}  // namespace platform
