/*
 * Converts Value trees to and from the XML property-list text form. The writer walks the value
 * recursively with tab indentation and refuses nulls, live objects, dates outside the writable
 * range and nesting past the depth limit. The reader is a hand-written recursive-descent scanner
 * over a string view and keeps the first failure reason with its line. The PropertyList functions
 * wrap both in Cocoa-domain errors: corrupt ones for reading and invalid ones for writing. Dates
 * go through civil-day arithmetic in whole seconds from 1970-01-01.
 */
#include "platform/foundation/property_list.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/file_util.h"

namespace platform {
namespace {

// Both the writer and the reader fail only when depth exceeds this. The top value is depth 0, so
// 513 levels of nesting are accepted.
constexpr int kMaxDepth = 512;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr double kMinDate = -62167219200.0;
constexpr double kMaxDate = 253402300799.0;

// The dates the form can hold (whole seconds are written, so any fraction of
// the last second too); only those are read, so that whatever was read can be
// written back.
bool dateInRange(Date date) { return date.seconds >= kMinDate && date.seconds < kMaxDate + 1; }

// Counts days from 1970-01-01 with March taken as the first month, so a leap day falls at the end
// of a counted year. For example, (1970, 1, 1) makes y 1969, era 4, yoe 369, doy 306 and doe
// 135080, and 4 × 146097 + 135080 − 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Floors the division for negative years, so era is the 400-year cycle that holds y.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month
// 1, year 369 + 1600 + 1 = 1970.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// The read failure that parseXML and dictionaryWithContentsOfFile report: a fixed user-facing
// text, with the parser's reason kept under NSDebugDescription.
Error corrupt(const std::string& why) {
  return Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
               Value(Dict{{kLocalizedDescriptionKey,
                           Value("The data couldn't be read because it isn't in the correct format.")},
                          {"NSDebugDescription", Value(why)}}));
}

// The write failure that xmlString reports, with the writer's reason in both the description and
// NSDebugDescription.
Error invalid(const std::string& why) {
  return Error(kCocoaErrorDomain, kPropertyListWriteInvalidError,
               Value(Dict{{kLocalizedDescriptionKey, Value("The data couldn't be written: " + why)},
                          {"NSDebugDescription", Value(why)}}));
}

// Spells NaN and the infinities in forms that real() reads back, so they round-trip; finite values
// use Value's own text form.
std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  return Value(d).stringValue();
}

// Only &, < and > are escaped. The writer emits no attributes, so quotes never need it, and
// entity() reads all of these names back.
void escape(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Appends v at `depth` tabs of indentation and returns false, with `why` set, at the first value
// that has no property-list form. `out` then holds partial text, which both callers discard.
bool write(const Value& v, std::string& out, int depth, std::string& why) {
  if (depth > kMaxDepth) {
    why = "nesting too deep";
    return false;
  }
  std::string indent(static_cast<std::size_t>(depth), '\t');
  out += indent;
  switch (v.kind()) {
    case Value::Kind::Bool: out += v.boolValue() ? "<true/>\n" : "<false/>\n"; return true;
    case Value::Kind::Integer: out += "<integer>" + std::to_string(v.intValue()) + "</integer>\n"; return true;
    case Value::Kind::Real: out += "<real>" + realText(v.doubleValue()) + "</real>\n"; return true;
    case Value::Kind::Text:
      out += "<string>";
      escape(out, v.text());
      out += "</string>\n";
      return true;
    case Value::Kind::Bytes: out += "<data>" + base64Encode(v.bytes()) + "</data>\n"; return true;
    case Value::Kind::Date: {
      if (!dateInRange(v.date())) {
        why = "date out of range";
        return false;
      }
      // The range is checked here because formatISO8601 clamps instead of failing, which would
      // write a different date than the value holds.
      out += "<date>" + formatISO8601(v.date()) + "</date>\n";
      return true;
    }
    case Value::Kind::List:
      // Empty containers are written self-closing, and valueFromTag accepts that form for both
      // arrays and dicts.
      if (v.list().empty()) {
        out += "<array/>\n";
        return true;
      }
      out += "<array>\n";
      for (const Value& e : v.list()) {
        if (!write(e, out, depth + 1, why)) return false;
      }
      out += indent + "</array>\n";
      return true;
    case Value::Kind::Dict:
      if (v.dict().empty()) {
        out += "<dict/>\n";
        return true;
      }
      out += "<dict>\n";
      for (const auto& [k, e] : v.dict()) {
        out += indent + "\t<key>";
        escape(out, k);
        out += "</key>\n";
        if (!write(e, out, depth + 1, why)) return false;
      }
      out += indent + "</dict>\n";
      return true;
    // Null and Object have no element, so a tree containing either is refused as a whole and
    // isValid answers false for it.
    case Value::Kind::Null: why = "null has no property-list form"; return false;
    case Value::Kind::Object: why = "a live object has no property-list form"; return false;
  }
  why = "unknown kind";
  return false;
}

// Recursive-descent reader over a view of the text, which must outlive the parser. pos_ is the
// only moving state: each reader advances it past what it consumed, and on failure `why` holds the
// first reason.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Accepts either a <plist> wrapper around exactly one value, or a bare value with no wrapper.
  // Anything after it other than white space, comments, processing instructions or a DOCTYPE is an
  // error.
  std::optional<Value> document() {
    skipMisc();
    Tag t;
    if (!readTag(t)) return std::nullopt;
    std::optional<Value> v;
    if (t.name == "plist" && !t.closing) {
      // "<plist/>" holds no value, so it is refused rather than read as an empty document.
      if (t.selfClosing) return fail("empty plist");
      skipMisc();
      v = value(0);
      if (!v) return std::nullopt;
      skipMisc();
      Tag end;
      if (!readTag(end)) return std::nullopt;
      if (!end.closing || end.name != "plist") return fail("expected </plist>");
    } else {
      v = valueFromTag(t, 0);
      if (!v) return std::nullopt;
    }
    skipMisc();
    if (pos_ != s_.size()) return fail("content after the end of the property list");
    return v;
  }

  std::string why;

 private:
  struct Tag {
    std::string name;
    bool closing = false;
    bool selfClosing = false;
  };

  // Keeps only the first reason, because the outer readers call fail again as a failure unwinds.
  // The line number counts newlines before pos_. Returning nullopt lets value readers return it
  // directly, while the bool readers use the comma form to return false.
  std::nullopt_t fail(const std::string& what) {
    if (why.empty()) {
      std::size_t line = 1;
      for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
      why = what + " (line " + std::to_string(line) + ")";
    }
    return std::nullopt;
  }

  bool startsWith(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Skips white space, comments, processing instructions and DOCTYPE.
  bool skipMisc() {
    // Loops because several comments, declarations and DOCTYPEs may follow one another with white
    // space between them.
    for (;;) {
      while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
      if (startsWith("<!--")) {
        auto e = s_.find("-->", pos_ + 4);
        if (e == std::string_view::npos) return fail("unterminated comment"), false;
        pos_ = e + 3;
      } else if (startsWith("<?")) {
        auto e = s_.find("?>", pos_ + 2);
        if (e == std::string_view::npos) return fail("unterminated processing instruction"), false;
        pos_ = e + 2;
      } else if (startsWith("<!DOCTYPE")) {
        // Brackets are counted so that a '>' inside an internal subset does not end the DOCTYPE.
        int bracket = 0;
        std::size_t i = pos_ + 9;
        for (; i < s_.size(); ++i) {
          char c = s_[i];
          if (c == '[') ++bracket;
          else if (c == ']') --bracket;
          else if (c == '>' && bracket <= 0) break;
        }
        if (i >= s_.size()) return fail("unterminated DOCTYPE"), false;
        pos_ = i + 1;
      } else {
        return true;
      }
    }
  }

  // Reads one tag from '<' through '>' or '/>', recording its name and whether it closes or
  // self-closes. A '<' met before the tag ends makes it unterminated.
  bool readTag(Tag& t) {
    if (pos_ >= s_.size() || s_[pos_] != '<') return fail("expected an element"), false;
    ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '/') {
      t.closing = true;
      ++pos_;
    }
    std::size_t start = pos_;
    while (pos_ < s_.size() && !isSpace(s_[pos_]) && s_[pos_] != '>' && s_[pos_] != '/') ++pos_;
    t.name = std::string(s_.substr(start, pos_ - start));
    if (t.name.empty()) return fail("element without a name"), false;
    // Attributes are skipped (only <plist version="1.0"> carries one).
    char quote = 0;
    // Quotes are tracked so that a '>' or "/>" inside an attribute value does not end the tag.
    for (; pos_ < s_.size(); ++pos_) {
      char c = s_[pos_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
        // Refuses a tag such as "</x/>" that both closes and self-closes.
        if (t.closing) return fail("malformed end tag"), false;
        t.selfClosing = true;
        pos_ += 2;
        return true;
      } else if (c == '>') {
        ++pos_;
        return true;
      } else if (c == '<') {
        break;
      }
    }
    return fail("unterminated tag <" + t.name), false;
  }

  // Character data up to the end tag of `name`, with entities and CDATA resolved.
  bool text(const std::string& name, std::string& out) {
    // Stops at the first tag that is neither CDATA nor a comment, and that tag must be the
    // matching end tag. An element nested inside text is therefore an error.
    for (;;) {
      if (pos_ >= s_.size()) return fail("unterminated <" + name + ">"), false;
      char c = s_[pos_];
      if (c == '&') {
        if (!entity(out)) return false;
      } else if (c == '<') {
        if (startsWith("<![CDATA[")) {
          auto e = s_.find("]]>", pos_ + 9);
          if (e == std::string_view::npos) return fail("unterminated CDATA"), false;
          // CDATA content is copied verbatim, with no entity resolution.
          out.append(s_.substr(pos_ + 9, e - pos_ - 9));
          pos_ = e + 3;
        } else if (startsWith("<!--")) {
          auto e = s_.find("-->", pos_ + 4);
          if (e == std::string_view::npos) return fail("unterminated comment"), false;
          pos_ = e + 3;
        } else {
          Tag end;
          if (!readTag(end)) return false;
          if (!end.closing || end.name != name) return fail("expected </" + name + ">"), false;
          return true;
        }
      } else {
        out += c;
        ++pos_;
      }
    }
  }

  // pos_ is at '&'. The name ends at the next ';', which must lie within 12 characters, and pos_
  // moves past it before the name is checked.
  bool entity(std::string& out) {
    auto semi = s_.find(';', pos_);
    if (semi == std::string_view::npos || semi - pos_ > 12) return fail("malformed entity"), false;
    std::string_view name = s_.substr(pos_ + 1, semi - pos_ - 1);
    pos_ = semi + 1;
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      std::string digits(name.substr(1));
      int base = 10;
      if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.erase(0, 1);
      }
      if (digits.empty()) return fail("malformed character reference"), false;
      char* end = nullptr;
      unsigned long cp = std::strtoul(digits.c_str(), &end, base);
      // Refuses trailing characters, code point zero, values above the Unicode range and surrogate
      // halves, so only encodable scalar values reach the UTF-8 encoding below.
      if (*end != 0 || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return fail("bad character reference"), false;
      // Encodes as UTF-8 by size class. For example, "&#xE9;" is below 0x800, so it becomes the
      // two bytes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
    } else {
      return fail("unknown entity &" + std::string(name) + ";"), false;
    }
    return true;
  }

  // A self-closing element such as <string/> has empty content.
  bool content(const Tag& t, std::string& out) {
    if (t.selfClosing) return true;
    return text(t.name, out);
  }

  static std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
  }

  std::optional<Value> value(int depth) {
    if (!skipMisc()) return std::nullopt;
    Tag t;
    if (!readTag(t)) return std::nullopt;
    return valueFromTag(t, depth);
  }

  // Builds the value for a start tag that has already been read. Containers recurse at depth + 1,
  // and scalar elements read their text up to the matching end tag.
  std::optional<Value> valueFromTag(const Tag& t, int depth) {
    if (t.closing) return fail("unexpected </" + t.name + ">");
    if (depth > kMaxDepth) return fail("nesting deeper than 512 levels");
    const std::string& n = t.name;
    if (n == "dict") {
      Dict d;
      if (t.selfClosing) return Value(std::move(d));
      for (;;) {
        if (!skipMisc()) return std::nullopt;
        Tag k;
        if (!readTag(k)) return std::nullopt;
        if (k.closing) {
          if (k.name != "dict") return fail("expected </dict>");
          return Value(std::move(d));
        }
        // Inside a dict only <key> may start an entry, and each key is followed by exactly one
        // value.
        if (k.name != "key") return fail("expected <key> in <dict>");
        std::string key;
        if (!content(k, key)) return std::nullopt;
        auto v = value(depth + 1);
        if (!v) return fail("missing value for key \"" + key + "\"");
        // A repeated key keeps the value read last.
        d.insert_or_assign(std::move(key), std::move(*v));
      }
    }
    if (n == "array") {
      List l;
      if (t.selfClosing) return Value(std::move(l));
      for (;;) {
        if (!skipMisc()) return std::nullopt;
        Tag e;
        if (!readTag(e)) return std::nullopt;
        if (e.closing) {
          if (e.name != "array") return fail("expected </array>");
          return Value(std::move(l));
        }
        // Calls valueFromTag directly because the element's tag was already read to test for
        // </array>.
        auto v = valueFromTag(e, depth + 1);
        if (!v) return std::nullopt;
        l.push_back(std::move(*v));
      }
    }
    std::string body;
    if (!content(t, body)) return std::nullopt;
    // String text is kept untrimmed; the other scalars below trim surrounding white space first.
    if (n == "string") return Value(std::move(body));
    if (n == "true" || n == "false") {
      if (!trim(body).empty()) return fail("content in <" + n + ">");
      return Value(n == "true");
    }
    if (n == "integer") return integer(trim(body));
    if (n == "real") return real(trim(body));
    if (n == "date") {
      auto d = parseISO8601(trim(body));
      if (!d) return fail("malformed date \"" + body + "\"");
      if (!dateInRange(*d)) return fail("date out of range \"" + body + "\"");
      return Value(*d);
    }
    if (n == "data") {
      auto b = base64Decode(body);
      if (!b) return fail("malformed Base64 in <data>");
      return Value(std::move(*b));
    }
    return fail("unknown element <" + n + ">");
  }

  // Accepts an optional sign, an optional 0x prefix and digits only. The magnitude is read
  // unsigned, and a value beyond int64 becomes a double rather than an error.
  std::optional<Value> integer(std::string_view s) {
    std::string t(s);
    if (t.empty()) return fail("empty <integer>");
    bool neg = t[0] == '-';
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    int base = 10;
    if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
    if (i >= t.size()) return fail("malformed integer");
    for (std::size_t k = i; k < t.size(); ++k) {
      if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(t[k])) : std::isdigit(static_cast<unsigned char>(t[k]))))
        return fail("malformed integer \"" + t + "\"");
    }
    errno = 0;
    unsigned long long mag = std::strtoull(t.c_str() + i, nullptr, base);
    // The magnitude overflows unsigned 64 bits. For example, "18446744073709551616" becomes the
    // nearest double, about 1.8446744073709552e19.
    if (errno == ERANGE) return Value(std::strtod(t.c_str(), nullptr));  // nearest real
    if (neg) {
      // The magnitude 9223372036854775808 is INT64_MIN's, which no positive int64 holds, so it is
      // picked out instead of being negated; larger negative magnitudes become doubles.
      if (mag <= 9223372036854775808ull) return Value(mag == 9223372036854775808ull ? INT64_MIN : -static_cast<std::int64_t>(mag));
      return Value(-static_cast<double>(mag));
    }
    // For example, 9223372036854775808 fits the unsigned read but not int64, so it becomes a
    // double.
    if (mag <= static_cast<unsigned long long>(INT64_MAX)) return Value(static_cast<std::int64_t>(mag));
    return Value(static_cast<double>(mag));
  }

  // Checks the named NaN and infinity spellings first. The character filter then keeps strtod's
  // other forms, such as hex floats, "inf" in other cases and leading white space, from being
  // accepted, and strtod must consume the whole text.
  std::optional<Value> real(std::string_view s) {
    std::string t(s);
    if (t == "nan" || t == "NaN") return Value(std::nan(""));
    if (t == "+infinity" || t == "infinity" || t == "inf" || t == "+inf") return Value(HUGE_VAL);
    if (t == "-infinity" || t == "-inf") return Value(-HUGE_VAL);
    if (t.empty()) return fail("empty <real>");
    for (char c : t) {
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
        return fail("malformed real \"" + t + "\"");
    }
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    if (*end != 0) return fail("malformed real \"" + t + "\"");
    return Value(d);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

// Clamps to the writable range (the negated comparisons also send NaN to the minimum), floors away
// the fraction, and splits the result into days and seconds with floor division. For example, −1
// gives day −1 and 86399 seconds, which is 1969-12-31T23:59:59Z.
std::string formatISO8601(Date date) {
  double s = date.seconds;
  if (!(s >= kMinDate)) s = kMinDate;
  if (!(s <= kMaxDate)) s = kMaxDate;
  auto whole = static_cast<std::int64_t>(std::floor(s));
  std::int64_t days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
  std::int64_t secs = whole - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  return buf;
}

// Reads YYYY-MM-DDThh:mm:ss, an optional fraction of any length, and then Z or ±hh:mm; anything
// after that is refused. Days are checked against the month's longest length, February 29 only in
// leap years, and a second of 60 is allowed.
std::optional<Date> parseISO8601(std::string_view t) {
  auto num = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > t.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int Y, M, D, h, mi, s;
  if (!num(0, 4, Y) || t.size() < 19 || t[4] != '-' || !num(5, 2, M) || t[7] != '-' || !num(8, 2, D) ||
      t[10] != 'T' || !num(11, 2, h) || t[13] != ':' || !num(14, 2, mi) || t[16] != ':' || !num(17, 2, s))
    return std::nullopt;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (M < 1 || M > 12 || D < 1 || D > kDays[M - 1] || h > 23 || mi > 59 || s > 60) return std::nullopt;
  bool leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
  if (M == 2 && D == 29 && !leap) return std::nullopt;
  std::size_t i = 19;
  double fraction = 0;
  if (i < t.size() && t[i] == '.') {
    double scale = 0.1;
    ++i;
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return std::nullopt;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      fraction += (t[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
  }
  int offset = 0;
  if (i < t.size() && t[i] == 'Z') {
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    int oh, om;
    if (!num(i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !num(i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // The offset is subtracted below, so 12:00:00+02:00 gives offset 7200 and is read as
    // 10:00:00Z.
    offset = (oh * 3600 + om * 60) * (t[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  std::int64_t days = daysFromCivil(Y, static_cast<unsigned>(M), static_cast<unsigned>(D));
  // The fraction is added after the integer arithmetic, so it never affects the day split.
  double secs = static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s - offset) + fraction;
  return Date{secs};
}

// Wraps the written value in the XML declaration and the plist element. When the value is refused,
// nothing is returned and `error`, if given, gets the reason.
std::optional<std::string> PropertyList::xmlString(const Value& value, OptionalError* error) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\">\n";
  std::string why;
  if (!write(value, out, 0, why)) {
    if (error) *error = invalid(why);
    return std::nullopt;
  }
  out += "</plist>\n";
  return out;
}

std::optional<Value> PropertyList::parseXML(std::string_view text, OptionalError* error) {
  // A byte-order mark before the declaration is allowed.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Parser p(text);
  auto v = p.document();
  // The generic reason is used only when the parser failed without recording one.
  if (!v && error) *error = corrupt(p.why.empty() ? "malformed property list" : p.why);
  return v;
}

std::optional<Value> PropertyList::readFromFile(const std::string& path, OptionalError* error) {
  auto data = readFile(path, error);
  if (!data) return std::nullopt;
  // Views the file's bytes as text in place, without copying them.
  return parseXML(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), error);
}

bool PropertyList::writeToFile(const Value& value, const std::string& path, OptionalError* error) {
  auto text = xmlString(value, error);
  if (!text) return false;
  return writeFileAtomically(path, *text, error);
}

std::optional<Dict> PropertyList::dictionaryWithContentsOfFile(const std::string& path, OptionalError* error) {
  auto v = readFromFile(path, error);
  if (!v) return std::nullopt;
  // A well-formed file whose root is not a dictionary is reported as corrupt, like unreadable
  // text.
  if (!v->isDict()) {
    if (error) *error = corrupt("the root of the property list is not a dictionary");
    return std::nullopt;
  }
  return v->dict();
}

// Runs the writer into scratch strings, so a value is valid exactly when xmlString would write it.
bool PropertyList::isValid(const Value& value) {
  std::string out, why;
  return write(value, out, 0, why);
}

}  // namespace platform
