// URL requests and responses of the HTTP client, and the URL helpers they use.
//
// `URLRequest` is a plain value: an absolute URL, a method, header fields, a
// body (bytes in memory, blocks of bytes shared with their makers, or a file
// read while sending) and a time limit.
// `HTTPURLResponse` is the head of an answer: final URL, status and header
// fields. Header names compare without regard to letter case, as HTTP wants.
//
// The URL helpers:
//   - `resolveURL(ref, base)` resolves a reference against a base URL as the
//     platform's URL-relative-to-base does (RFC 3986, section 5, through
//     platform/text/url.h): "v1/x" against "http://h/api/" gives
//     "http://h/api/v1/x", against "http://h/api" gives "http://h/v1/x"; an
//     absolute reference stays as it is but for its dot segments;
//   - `queryStringFromParameters` flattens a parameter dictionary into
//     "key=value" pairs joined by "&", in key order: nested dictionaries give
//     "a[b]=..." and lists give "a[]=..." (keys and values escaped with the
//     query-value set of platform/text/percent_encoding.h, so "&", "?", "=",
//     "+", "#", brackets, spaces and UTF-8 bytes never change the meaning of a
//     query); a null value gives the bare key.
//
// Threads: values; distinct values may be used on distinct threads.
// Failure: the helpers never fail; `resolveURL` answers "" for a reference
// that cannot be resolved (no scheme in either, or text that is no URL), and
// `parseURL` an invalid URLParts for text that is no absolute URL with a host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace platform {

// Comparison of header names without regard to ASCII letter case.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Header fields: one value per name (later settings replace earlier ones).
using HeaderMap = std::map<std::string, std::string, CaseInsensitiveLess>;

// One flattened parameter: the (unescaped) field name and its value.
struct QueryPair {
  std::string field;
  std::optional<std::string> value;  // none for a null parameter
};

std::string resolveURL(std::string_view reference, std::string_view baseURL);
// The pairs of `parameters` (a Dict; anything else gives none), in order.
std::vector<QueryPair> queryPairsFromParameters(const Value& parameters);
std::string queryStringFromParameters(const Value& parameters);
// Texts of parameter values: text as it stands, numbers in their plain printed
// form ("1"/"0" for booleans), bytes as they are, dates in the platform's
// default text ("yyyy-MM-dd HH:mm:ss +0000").
std::string parameterText(const Value& value);

// Parts of an absolute URL ("scheme://host:port/path?query#fragment").
struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // without the brackets of an IPv6 address
  int port = -1;  // -1 when the URL names none
  std::string path;      // percent-escaped, as in the text
  std::string query;     // without "?"
  std::string fragment;  // without "#"
  bool valid = false;
};
URLParts parseURL(std::string_view url);

// A body sent as blocks one after the other, each shared rather than copied
// (a multipart body around a large part that its maker holds anyway). The
// blocks are never changed once shared.
using BodyBlocks = std::vector<std::shared_ptr<const Bytes>>;

// The most bytes of an answer's body a request keeps in memory, unless it
// names its own limit: enough for every JSON answer and small image.
inline constexpr std::int64_t kDefaultMaximumResponseLength = 4 << 20;
// The floor of a transfer's speed, unless a request names its own.
inline constexpr std::int64_t kDefaultMinimumTransferBytes = 1024;
inline constexpr double kDefaultMinimumTransferInterval = 30;

struct URLRequest {
  std::string url;  // absolute
  std::string method = "GET";
  HeaderMap headers;
  Bytes body;
  // When not empty, the body is these blocks, in order (and `body` is ignored).
  BodyBlocks bodyBlocks;
  // When set, the body is read from this file while sending (and `body` and
  // `bodyBlocks` are ignored).
  std::string bodyFile;
  // Seconds without progress after which the request fails with
  // NSURLErrorDomain -1001 (timed out). Connecting counts as no progress.
  double timeoutInterval = 60;
  // The most bytes of the answer's body kept in memory (a body streamed to an
  // output stream has no such limit). A longer body fails the request with
  // NSURLErrorDomain -1103 before it is read whole: at its head when its
  // Content-Length says so, else at the first byte beyond.
  std::int64_t maximumResponseLength = kDefaultMaximumResponseLength;
  // The floor of the transfer's speed: while the body is being sent, and once
  // the answer has begun, fewer than `minimumTransferBytes` bytes (but some)
  // within `minimumTransferInterval` seconds fail the request with
  // NSURLErrorDomain -1001 (timed out). A wait without any byte is left to
  // `timeoutInterval`, so a server that thinks long before answering is not
  // slow.
  std::int64_t minimumTransferBytes = kDefaultMinimumTransferBytes;
  double minimumTransferInterval = kDefaultMinimumTransferInterval;

  URLRequest() = default;
  explicit URLRequest(std::string u, std::string m = "GET") : url(std::move(u)), method(std::move(m)) {}

  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  // Sets (or, with no value, removes) a header field.
  void setValue(std::optional<std::string> value, const std::string& field);

  // Takes the body in memory out of the request as shared blocks (none when
  // it has no body); `body` and `bodyBlocks` are left empty.
  BodyBlocks takeBody();
  // Gives the request the body `takeBody` took: one block as `body` (a
  // copy), several as `bodyBlocks` (shared).
  void putBody(const BodyBlocks& blocks);
};

struct HTTPURLResponse {
  std::string url;  // the final URL (after redirects)
  long statusCode = 0;
  HeaderMap headers;
  // Content-Length of the answer, or -1 when unknown.
  std::int64_t expectedContentLength = -1;

  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  // The media type of Content-Type, lower case, without parameters ("" when none).
  std::string MIMEType() const;
  // The charset parameter of Content-Type, lower case, or "".
  std::string textEncodingName() const;
  // The platform's text for a status code ("not found", "internal server error" ...).
  static std::string localizedStringForStatusCode(long statusCode);
};

}  // namespace platform
