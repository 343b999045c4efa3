/*
 * Holds the helpers behind URLRequest and HTTPURLResponse: URL resolving and parsing, query
 * strings built from nested parameters, header lookups, and Content-Type parsing. A request's body
 * is held either as plain `body` or as a list of shared blocks. `takeBody` moves it out as blocks
 * so that an attempt can share the bytes, and `putBody` puts blocks back, turning a single block
 * into a plain body again. Status codes map to short phrases, with a fallback by class.
 */
#include "platform/http/url_request.h"

#include <algorithm>
#include <cctype>

#include "platform/text/date_format.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"

namespace platform {

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Casting to unsigned char keeps `tolower` defined for bytes above 127. Only the case of
    // letters is ignored.
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

namespace {

// Nested keys take brackets, for example {"a":{"b":1,"c":[2,3]}} gives a[b]=1, a[c][]=2 and
// a[c][]=3. At the top level the key is empty, so dictionary keys are used bare.
void flatten(const std::string& key, const Value& value, std::vector<QueryPair>& out) {
  switch (value.kind()) {
    case Value::Kind::Dict:
      for (const auto& [k, v] : value.dict()) flatten(key.empty() ? k : key + "[" + k + "]", v, out);
      break;
    case Value::Kind::List:
      for (const auto& v : value.list()) flatten(key + "[]", v, out);
      break;
    case Value::Kind::Null:
      // A null keeps its field but has no value; `queryStringFromParameters` then writes the field
      // with no '='.
      out.push_back({key, std::nullopt});
      break;
    default:
      out.push_back({key, parameterText(value)});
  }
}

}  // namespace

std::string resolveURL(std::string_view reference, std::string_view baseURL) {
  std::optional<URL> resolved;
  if (auto ref = URL::parse(reference); ref && !ref->scheme().empty()) {
    // An absolute reference is resolved against itself only to normalize it.
    resolved = URL::parse(reference, *ref);  // an absolute reference loses only its dot segments
  } else if (auto base = URL::parse(baseURL)) {
    resolved = URL::parse(reference, *base);
  }
  return resolved ? resolved->absoluteString() : std::string();
}

std::string parameterText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bytes: {
      const auto& b = value.bytes();
      // Bytes are written as raw characters, not escaped here; `queryStringFromParameters` escapes
      // them later.
      return std::string(b.begin(), b.end());
    }
    case Value::Kind::Date:
      return defaultDateText(value.date());
    default:
      return value.stringValue();
  }
}

std::vector<QueryPair> queryPairsFromParameters(const Value& parameters) {
  std::vector<QueryPair> out;
  // A parameter value that is not a dictionary yields no pairs.
  if (parameters.isDict()) flatten({}, parameters, out);
  return out;
}

std::string queryStringFromParameters(const Value& parameters) {
  std::string out;
  for (const auto& p : queryPairsFromParameters(parameters)) {
    if (!out.empty()) out += '&';
    out += percentEscape(p.field, PercentEscapeSet::queryValue());
    if (p.value) {
      out += '=';
      out += percentEscape(*p.value, PercentEscapeSet::queryValue());
    }
  }
  return out;
}

URLParts parseURL(std::string_view url) {
  URLParts u;
  auto parsed = URL::parse(url);
  // With no scheme or host, the parts come back with `valid` false.
  if (!parsed || parsed->scheme().empty() || !parsed->host()) return u;
  u.scheme = parsed->scheme();
  u.host = *parsed->host();
  // -1 stands for a port the URL does not name.
  u.port = parsed->port().value_or(-1);
  u.path = parsed->percentEncodedPath();
  u.query = parsed->query().value_or("");
  u.fragment = parsed->fragment().value_or("");
  u.valid = true;
  return u;
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
  auto it = headers.find(field);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

void URLRequest::setValue(std::optional<std::string> value, const std::string& field) {
  if (value) {
    headers.insert_or_assign(field, std::move(*value));
  } else {
    headers.erase(field);
  }
}

BodyBlocks URLRequest::takeBody() {
  BodyBlocks blocks;
  // `bodyBlocks` wins over `body`. A non-empty plain body becomes one shared block, and an empty
  // one gives no blocks. Both fields are left empty either way.
  if (!bodyBlocks.empty()) {
    blocks = std::move(bodyBlocks);
  } else if (!body.empty()) {
    blocks.push_back(std::make_shared<const Bytes>(std::move(body)));
  }
  body.clear();
  bodyBlocks.clear();
  return blocks;
}

void URLRequest::putBody(const BodyBlocks& blocks) {
  body.clear();
  bodyBlocks.clear();
  // One block becomes a plain body again, and a null block leaves it empty. Zero or several blocks
  // stay as blocks, so zero leaves both fields empty.
  if (blocks.size() == 1) {
    if (blocks.front()) body = *blocks.front();
  } else {
    bodyBlocks = blocks;
  }
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
  auto it = headers.find(field);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::string HTTPURLResponse::MIMEType() const {
  auto ct = valueForHTTPHeaderField("Content-Type");
  if (!ct) return {};
  // The part before the first ';', trimmed and lowercased: "Text/HTML; charset=UTF-8" gives
  // "text/html".
  return lowercaseString(trimming(ct->substr(0, ct->find(';')), CharacterSet::whitespace()));
}

std::string HTTPURLResponse::textEncodingName() const {
  auto ct = valueForHTTPHeaderField("Content-Type");
  if (!ct) return {};
  // The whole header is lowercased, so the search also matches "Charset=" and the returned name is
  // lowercase.
  std::string l = lowercaseString(*ct);
  auto p = l.find("charset=");
  if (p == std::string::npos) return {};
  const std::size_t end = l.find(';', p);
  // 8 is the length of "charset="; the value runs from there to the next ';' or the end. For
  // example, text/html; charset="UTF-8" gives "utf-8" once the quotes are removed.
  std::string v = trimming(l.substr(p + 8, end == std::string::npos ? std::string::npos : end - p - 8),
                           CharacterSet::whitespace());
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

std::string HTTPURLResponse::localizedStringForStatusCode(long code) {
  switch (code) {
    case 200: return "no error";
    case 201: return "created";
    case 204: return "no content";
    case 206: return "partial content";
    case 301: return "moved permanently";
    case 302: return "found";
    case 304: return "not modified";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 413: return "request too large";
    case 416: return "requested range not satisfiable";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    default: break;
  }
  // Codes not in the table fall back by range: 418 gives "client error", while 99 and 600 give
  // "unknown".
  if (code >= 100 && code < 200) return "informational";
  if (code >= 200 && code < 300) return "success";
  if (code >= 300 && code < 400) return "redirected";
  if (code >= 400 && code < 500) return "client error";
  if (code >= 500 && code < 600) return "server error";
  return "unknown";
}

}  // namespace platform
