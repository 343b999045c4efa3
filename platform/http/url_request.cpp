#include "platform/http/url_request.h"

#include <algorithm>
#include <cctype>

#include "platform/text/date_format.h"
#include "platform/text/percent_encoding.h"

namespace platform {

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  if (first) return false;
  return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The reference split per RFC 3986, appendix B.
struct Ref {
  std::optional<std::string> scheme, authority, query, fragment;
  std::string path;
};

Ref splitRef(std::string_view s) {
  Ref r;
  size_t i = 0;
  // scheme
  size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool ok = true;
    for (size_t k = 0; k < colon; ++k) ok = ok && isSchemeChar(s[k], k == 0);
    size_t firstDelim = s.find_first_of("/?#");
    if (ok && (firstDelim == std::string_view::npos || colon < firstDelim)) {
      r.scheme = lower(s.substr(0, colon));
      i = colon + 1;
    }
  }
  if (s.substr(i, 2) == "//") {
    size_t end = s.find_first_of("/?#", i + 2);
    if (end == std::string_view::npos) end = s.size();
    r.authority = std::string(s.substr(i + 2, end - i - 2));
    i = end;
  }
  size_t pathEnd = s.find_first_of("?#", i);
  if (pathEnd == std::string_view::npos) pathEnd = s.size();
  r.path = std::string(s.substr(i, pathEnd - i));
  i = pathEnd;
  if (i < s.size() && s[i] == '?') {
    size_t end = s.find('#', i);
    if (end == std::string_view::npos) end = s.size();
    r.query = std::string(s.substr(i + 1, end - i - 1));
    i = end;
  }
  if (i < s.size() && s[i] == '#') r.fragment = std::string(s.substr(i + 1));
  return r;
}

std::string removeDotSegments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t start = in[0] == '/' ? 1 : 0;
      size_t next = in.find('/', start);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

std::string recompose(const Ref& r) {
  std::string out;
  if (r.scheme) out += *r.scheme + ":";
  if (r.authority) out += "//" + *r.authority;
  out += r.path;
  if (r.query) out += "?" + *r.query;
  if (r.fragment) out += "#" + *r.fragment;
  return out;
}

void flatten(const std::string& key, const Value& value, std::vector<QueryPair>& out) {
  switch (value.kind()) {
    case Value::Kind::Dict:
      for (const auto& [k, v] : value.dict()) flatten(key.empty() ? k : key + "[" + k + "]", v, out);
      break;
    case Value::Kind::List:
      for (const auto& v : value.list()) flatten(key + "[]", v, out);
      break;
    case Value::Kind::Null:
      out.push_back({key, std::nullopt});
      break;
    default:
      out.push_back({key, parameterText(value)});
  }
}

}  // namespace

std::string resolveURL(std::string_view reference, std::string_view baseURL) {
  Ref r = splitRef(reference);
  if (r.scheme) {
    r.path = removeDotSegments(r.path);
    return recompose(r);
  }
  if (baseURL.empty()) return {};
  Ref b = splitRef(baseURL);
  if (!b.scheme) return {};
  Ref t;
  t.scheme = b.scheme;
  if (r.authority) {
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.query = r.query;
  } else {
    t.authority = b.authority;
    if (r.path.empty()) {
      t.path = b.path;
      t.query = r.query ? r.query : b.query;
    } else {
      if (r.path[0] == '/') {
        t.path = removeDotSegments(r.path);
      } else {
        std::string merged;
        if (b.authority && b.path.empty()) {
          merged = "/" + r.path;
        } else {
          auto slash = b.path.rfind('/');
          merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
        }
        t.path = removeDotSegments(merged);
      }
      t.query = r.query;
    }
  }
  t.fragment = r.fragment;
  return recompose(t);
}

std::string parameterText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bytes: {
      const auto& b = value.bytes();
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
  Ref r = splitRef(url);
  if (!r.scheme || !r.authority) return u;
  u.scheme = *r.scheme;
  std::string auth = *r.authority;
  if (auto at = auth.rfind('@'); at != std::string::npos) auth = auth.substr(at + 1);
  if (!auth.empty() && auth[0] == '[') {
    auto close = auth.find(']');
    if (close == std::string::npos) return u;
    u.host = auth.substr(0, close + 1);
    auth = auth.substr(close + 1);
  } else {
    auto colon = auth.find(':');
    u.host = auth.substr(0, colon);
    auth = colon == std::string::npos ? std::string() : auth.substr(colon);
  }
  if (!auth.empty()) {
    if (auth[0] != ':') return u;
    std::string digits = auth.substr(1);
    if (!digits.empty()) {
      if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return u;
      u.port = std::stoi(digits);
    }
  }
  u.path = r.path;
  u.query = r.query.value_or("");
  u.fragment = r.fragment.value_or("");
  u.valid = !u.host.empty();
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

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
  auto it = headers.find(field);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::string HTTPURLResponse::MIMEType() const {
  auto ct = valueForHTTPHeaderField("Content-Type");
  if (!ct) return {};
  return lower(trim(ct->substr(0, ct->find(';'))));
}

std::string HTTPURLResponse::textEncodingName() const {
  auto ct = valueForHTTPHeaderField("Content-Type");
  if (!ct) return {};
  std::string l = lower(*ct);
  auto p = l.find("charset=");
  if (p == std::string::npos) return {};
  std::string v = trim(l.substr(p + 8, l.find(';', p) == std::string::npos ? std::string::npos : l.find(';', p) - p - 8));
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
  if (code >= 100 && code < 200) return "informational";
  if (code >= 200 && code < 300) return "success";
  if (code >= 300 && code < 400) return "redirected";
  if (code >= 400 && code < 500) return "client error";
  if (code >= 500 && code < 600) return "server error";
  return "unknown";
}

}  // namespace platform
