// URL: a parsed RFC 3986 URL reference, and the path and query helpers
// around it.
//
// `URL::parse(text)` answers a URL for any valid URI reference (absolute, like
// "http://h:8080/a/b.txt?x=1#top", or relative, like "../b") and nothing for
// text that is not one: empty text, spaces, non-ASCII characters, a "%" not
// followed by two hexadecimal digits, a port that is not a number below
// 65536, brackets that do not hold an IP literal. `URL::parse(text, base)`
// resolves a reference against a base as RFC 3986 section 5 says
// ("../g" against "http://a/b/c/d;p?q" is "http://a/b/g"). `fileURL(path)`
// makes a "file://" URL of an absolute path, escaping each segment.
//
// Parts, as the platform names them: `scheme` (lower case), `host` (without
// IPv6 brackets), `port` (none when not given), `path` (percent-decoded; a
// trailing "/" is dropped except for the root), `query` and `fragment`
// (percent-escaped, as they stand, without "?" / "#"; none when absent),
// `absoluteString` (the whole text; for a resolved URL, the resolved text),
// `pathComponents` ("/" first for an absolute path), `lastPathComponent` and
// `pathExtension` (of the decoded path).
//
// Query helpers:
//   - `queryDictionary(query)`: splits at "&", each piece at "="; a piece of
//     one part maps its decoded key to null, of two parts maps the key to the
//     decoded value (null when empty); pieces of more parts, and pieces whose
//     key or value does not decode as UTF-8, are skipped; a later key replaces
//     an earlier one; nothing when no pair was taken (also for empty text);
//   - `URL::appendingQuery(parameters)`: "key=value" pairs of a dictionary in
//     key order, escaped with the query-value set, added to the URL's query
//     (a null value gives the bare key; numbers their plain text);
//   - `URL::appending(suffix)`: the URL of this URL's text followed by
//     `suffix`, the answer of `parse(absoluteString() + suffix)`. A suffix of
//     query characters only (letters, digits, "-._~!$&'()*+,;=:@/?" and
//     "%" with two hexadecimal digits) that opens a query ("?" first) or
//     lengthens the query or fragment already there cannot make the text
//     invalid, so only the suffix is read; any other suffix parses the
//     whole text again.
// Path texts (not URLs): `pathComponents`, `lastPathComponent`,
// `deletingLastPathComponent` and `pathExtension` as the platform's path
// methods answer them ("/a/b.tar.gz" has components "/", "a", "b.tar.gz",
// the folder "/a", extension "gz"; ".profile" has none; "/" stays "/").
//
// Threads: URL is an immutable value; any thread.
// Ownership: plain values.
// Failure: invalid text gives nothing, never a crash; accessors of a parsed
// URL never fail (`path` is "" when its escapes do not decode as UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace platform {

class URL {
 public:
  static std::optional<URL> parse(std::string_view text);
  static std::optional<URL> parse(std::string_view reference, const URL& base);
  // A file URL of an absolute path (a relative path is taken from the current
  // folder); nothing for an empty path.
  static std::optional<URL> fileURL(std::string_view path);

  const std::string& absoluteString() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::optional<std::string>& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  std::string path() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The path as it stands in the text, still percent-escaped.
  const std::string& percentEncodedPath() const { return path_; }
  bool isFileURL() const { return scheme_ == "file"; }

  std::vector<std::string> pathComponents() const;
  std::string lastPathComponent() const;
  std::string pathExtension() const;

  URL appendingQuery(const Dict& parameters) const;
  std::optional<URL> appending(std::string_view suffix) const;

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  URL() = default;
  static std::optional<URL> split(std::string text);

  std::string text_;
  std::string scheme_;
  std::optional<std::string> host_;
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

std::optional<Dict> queryDictionary(std::string_view query);

std::vector<std::string> pathComponents(std::string_view path);
std::string lastPathComponent(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);

}  // namespace platform
