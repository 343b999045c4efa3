// CVApiUtils: the URL helpers of the messaging share kit.
//
//   - `urlencode(text)`: the platform's legacy escaping of the text's UTF-8
//     form, then every one of ! # $ & ' ( ) * + , / : ; = ? @ [ ] escaped as
//     well ("%" and two upper-case hex digits): only letters, digits and
//     "-" "." "_" "~" stay.
//   - `urldecode(text)`: every "%XX" back to its byte ("+" stays a plus);
//     nothing when an escape is malformed or the bytes are not UTF-8.
//   - `urlAddParams(url, params)`: the URL's text, then "?" (or "&" when it
//     already holds a "?") and "key=value&" for each pair in the list's
//     order; a text value is encoded with `urlencode` and skipped when empty,
//     a number is written in decimal (a whole number without a fraction),
//     anything else is skipped; keys are written as they are. The last
//     character (the final "&", or the lone "?" or "&") is dropped. Nothing
//     when the result is no URL.
//   - `urlParams(url)`: the text after the first "?", split at "&"; each
//     piece split at "="; pieces of exactly two parts whose key and value
//     both decode give a pair (a later key replaces an earlier one); other
//     pieces are ignored. No "?": an empty dictionary.
//     `readableUrlParams(url)` is the same, but answers nothing when a piece
//     of two parts does not decode (an answer that cannot be read).
//   - `urlProtocol(url)`: the text before the first "://", or "".
//
// The kit writes its requests as `CVApiParams`: pairs in the order they were
// put, a later `put` of a key replacing its value in place.
//
// Threads: pure functions; any thread. Ownership: results are new values.
// Failure: as noted (nothing for what cannot be made or read).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "platform/text/url.h"

class CVApiParams {
 public:
  using Pair = std::pair<std::string, platform::Value>;

  void put(const std::string& key, platform::Value value);
  // Every pair of `other`, in its order.
  void putAll(const CVApiParams& other);
  const platform::Value* find(std::string_view key) const;
  const std::vector<Pair>& pairs() const { return pairs_; }
  bool empty() const { return pairs_.empty(); }
  std::vector<std::string> keys() const;

 private:
  std::vector<Pair> pairs_;
};

class CVApiUtils {
 public:
  CVApiUtils() = delete;

  static std::string urlencode(std::string_view text);
  static std::optional<std::string> urldecode(std::string_view text);
  static std::optional<platform::URL> urlAddParams(const platform::URL& url, const CVApiParams& params);
  static platform::Dict urlParams(const platform::URL& url);
  static std::optional<platform::Dict> readableUrlParams(const platform::URL& url);
  static std::string urlProtocol(const platform::URL& url);
};
