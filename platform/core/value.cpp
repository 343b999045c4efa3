/*
 * Implements Value's conversions and accessors. Each one switches on the variant's index, and a
 * kind that does not fit falls to that kind's empty result. Accessors that return references hand
 * out function-local statics, or the shared null, when the kind does not match, so the empty
 * answer needs no storage in the Value. The mutable accessors instead replace the held value.
 */
#include "platform/core/value.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "platform/core/identity.h"

namespace platform {

std::string Value::objectClassName() const {
  const ObjectRef* ref = objectRef();
  // The name comes from the dynamic type captured when the object was stored, not from the static
  // type it was carried as.
  return ref ? classNameOf(*ref->dynamicType) : std::string();
}

const Value& nullValue() {
  static const Value null;
  return null;
}

bool Value::boolValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_);
    case Kind::Integer: return std::get<std::int64_t>(v_) != 0;
    case Kind::Real: return std::get<double>(v_) != 0;
    case Kind::Text: {
      // As the platform reads text: "Y", "y", "T", "t" or a non-zero number.
      const std::string& s = std::get<std::string>(v_);
      // Leading spaces, tabs and newlines are skipped. "yes" is true by its first letter and
      // "17abc" by its number 17, while "", "  " and "0" are false.
      std::size_t i = s.find_first_not_of(" \t\n");
      if (i == std::string::npos) return false;
      char c = s[i];
      if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
      return std::strtoll(s.c_str() + i, nullptr, 10) != 0;
    }
    default: return false;
  }
}

namespace {

// A real cut to a 64-bit integer: NaN gives 0, values beyond the range its
// nearest end.
std::int64_t clampedInteger(double d) {
  if (std::isnan(d)) return 0;
  // At or beyond ±9.2e18 the result is the nearest end of the range; within it, the cast cuts
  // toward zero, so -2.5 gives -2.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

}  // namespace

std::int64_t Value::intValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Kind::Integer: return std::get<std::int64_t>(v_);
    case Kind::Real: return clampedInteger(std::get<double>(v_));
    // strtoll reads a leading integer only: "2.9" gives 2 and "abc" gives 0.
    case Kind::Text: return std::strtoll(std::get<std::string>(v_).c_str(), nullptr, 10);
    case Kind::Date: return clampedInteger(std::get<platform::Date>(v_).seconds);
    default: return 0;
  }
}

double Value::doubleValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Kind::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::Real: return std::get<double>(v_);
    case Kind::Text: return std::strtod(std::get<std::string>(v_).c_str(), nullptr);
    case Kind::Date: return std::get<platform::Date>(v_).seconds;
    default: return 0;
  }
}

std::string Value::stringValue() const {
  switch (kind()) {
    case Kind::Text: return std::get<std::string>(v_);
    case Kind::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Kind::Integer: return std::to_string(std::get<std::int64_t>(v_));
    case Kind::Real: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
      // Shortest form that reads back the same number.
      for (int prec = 1; prec <= 17; ++prec) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", prec, std::get<double>(v_));
        if (std::strtod(shorter, nullptr) == std::get<double>(v_)) return shorter;
      }
      return buf;
    }
    default: return {};
  }
}

const std::string& Value::text() const {
  static const std::string empty;
  auto* p = std::get_if<std::string>(&v_);
  return p ? *p : empty;
}

const platform::Bytes& Value::bytes() const {
  static const platform::Bytes empty;
  auto* p = std::get_if<platform::Bytes>(&v_);
  return p ? *p : empty;
}

platform::Date Value::date() const {
  auto* p = std::get_if<platform::Date>(&v_);
  return p ? *p : platform::Date{};
}

const platform::List& Value::list() const {
  static const platform::List empty;
  auto* p = std::get_if<platform::List>(&v_);
  return p ? *p : empty;
}

const platform::Dict& Value::dict() const {
  static const platform::Dict empty;
  auto* p = std::get_if<platform::Dict>(&v_);
  return p ? *p : empty;
}

platform::List& Value::mutableList() {
  // Any other content, a Dict included, is discarded and replaced by an empty List.
  if (!isList()) v_ = platform::List{};
  return std::get<platform::List>(v_);
}

platform::Dict& Value::mutableDict() {
  if (!isDict()) v_ = platform::Dict{};
  return std::get<platform::Dict>(v_);
}

const Value* Value::find(std::string_view key) const {
  auto* d = std::get_if<platform::Dict>(&v_);
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

const Value& Value::operator[](std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : nullValue();
}

const Value& Value::at(std::size_t i) const {
  auto* l = std::get_if<platform::List>(&v_);
  // An index at or past the end, or a non-List, gives the shared null rather than throwing.
  return l && i < l->size() ? (*l)[i] : nullValue();
}

std::size_t Value::size() const {
  if (auto* l = std::get_if<platform::List>(&v_)) return l->size();
  if (auto* d = std::get_if<platform::Dict>(&v_)) return d->size();
  return 0;
}

}  // namespace platform
