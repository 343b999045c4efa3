// stringWithFormat: the platform's printf-style formatting, for literal formats.
//
//   stringWithFormat("%@_%@", stamp, name);
//   stringWithFormat("%.1f %@", size, unit);
//   stringWithFormat("%06d", code);
//
// A format is always a string literal: it is checked while compiling, and a
// format whose specifiers do not fit its arguments (count or kind) does not
// compile. The specifiers:
//   - `%d` `%i` (signed), `%u` `%x` `%X` `%o` (unsigned), with the length
//     modifiers `hh`, `h`, `l`, `ll`, `q`, `z`: the argument (any integer) is
//     converted to the C type the specifier names, as the platform's varargs
//     would read it (`%u` of -1 gives "4294967295", `%d` of 2^32 gives "0");
//   - `%f` `%F` `%e` `%E` `%g` `%G` (with or without `l`): any floating-point
//     argument, always with "." as decimal point;
//   - flags `-`, `+`, space, `0`, `#`, a width and a precision, as in C
//     (`%06d`, `%02x`, `%.1f`, `%01.02lf`, `%+.6f`);
//   - `%@`: a text argument (std::string, std::string_view, const char*), a
//     `platform::Value` (its `stringValue`), or an optional text (none prints
//     "(null)", as nil did); `%s`: a text argument; neither takes a width or
//     precision;
//   - `%%`: a percent sign.
// Widths given as `*` and positional arguments are not supported.
//
// Threads: pure function; any thread.
// Ownership: the result is a new text; arguments are only read.
// Failure: none at run time (a null `const char*` prints "(null)").
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/value.h"

namespace platform {
namespace format_detail {

enum class Kind : unsigned char { Integer, Real, Text };

// One parsed conversion of a format.
struct Spec {
  std::size_t begin = 0, end = 0;  // the whole "%...x" in the format
  char conversion = 0;             // 0 at the end of the format
  bool takesWidth = false;         // a width or precision was given
};

// Finds the next conversion at or after `from` (skipping "%%"); reports a
// malformed one through `fail`.
template <typename Fail>
constexpr Spec nextSpec(std::string_view f, std::size_t from, Fail fail) {
  for (std::size_t i = from; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (i + 1 < f.size() && f[i + 1] == '%') {
      ++i;
      continue;
    }
    Spec s;
    s.begin = i++;
    while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '0' || f[i] == '#')) ++i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') s.takesWidth = (++i, true);
    if (i < f.size() && f[i] == '.') {
      s.takesWidth = true;
      for (++i; i < f.size() && f[i] >= '0' && f[i] <= '9';) ++i;
    }
    if (i < f.size() && (f[i] == 'h' || f[i] == 'l')) {
      char m = f[i++];
      if (i < f.size() && f[i] == m) ++i;
    } else if (i < f.size() && (f[i] == 'q' || f[i] == 'z')) {
      ++i;
    }
    if (i >= f.size()) fail("format ends inside a conversion");
    s.conversion = f[i];
    s.end = i + 1;
    return s;
  }
  return Spec{f.size(), f.size(), 0, false};
}

constexpr bool isIntegerConversion(char c) {
  return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o';
}
constexpr bool isRealConversion(char c) {
  return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G';
}

template <typename T>
struct IsOptionalText : std::false_type {};
template <typename T>
struct IsOptionalText<std::optional<T>> : std::is_convertible<const T&, std::string_view> {};

template <typename T>
constexpr Kind kindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool>) {
    return Kind::Integer;
  } else if constexpr (std::is_enum_v<U>) {
    return Kind::Integer;
  } else if constexpr (std::is_floating_point_v<U>) {
    return Kind::Real;
  } else {
    static_assert(std::is_convertible_v<const U&, std::string_view> || std::is_same_v<U, Value> ||
                      IsOptionalText<U>::value || std::is_same_v<U, std::nullptr_t>,
                  "stringWithFormat takes integers, floating-point numbers, texts and Values");
    return Kind::Text;
  }
}

// Called only where a format does not fit its arguments; not constexpr, so
// such a format stops the compilation here.
void formatDoesNotFitItsArguments(const char* why);

// An argument as the formatter reads it.
struct Arg {
  Kind kind = Kind::Integer;
  long long integer = 0;
  double real = 0;
  std::string_view text;
  bool null = false;  // a nil text
  std::string owned;  // a Value's text, used in place of `text` when set
};

template <typename T>
Arg makeArg(const T& v) {
  Arg a;
  using U = std::remove_cvref_t<T>;
  if constexpr (kindOf<T>() == Kind::Integer) {
    a.kind = Kind::Integer;
    if constexpr (std::is_enum_v<U>) {
      a.integer = static_cast<long long>(static_cast<std::underlying_type_t<U>>(v));
    } else {
      a.integer = static_cast<long long>(v);
    }
  } else if constexpr (kindOf<T>() == Kind::Real) {
    a.kind = Kind::Real;
    a.real = static_cast<double>(v);
  } else {
    a.kind = Kind::Text;
    if constexpr (std::is_same_v<U, Value>) {
      a.owned = v.stringValue();  // read from `owned` (a view could dangle after a move)
    } else if constexpr (IsOptionalText<U>::value) {
      if (v) a.text = std::string_view(*v);
      a.null = !v;
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
      a.null = true;
    } else if constexpr (std::is_pointer_v<U>) {
      if (v) a.text = std::string_view(v);
      a.null = !v;
    } else {
      a.text = std::string_view(v);
    }
  }
  return a;
}

std::string format(std::string_view format, const Arg* args, std::size_t count);

}  // namespace format_detail

// A literal format checked against the kinds of its arguments.
template <typename... Args>
class FormatString {
 public:
  template <std::size_t N>
  consteval FormatString(const char (&text)[N]) : text_(text, N - 1) {
    constexpr format_detail::Kind kinds[] = {format_detail::kindOf<Args>()..., format_detail::Kind::Text};
    auto fail = [](const char* why) { format_detail::formatDoesNotFitItsArguments(why); };
    std::size_t used = 0;
    for (auto s = format_detail::nextSpec(text_, 0, fail); s.conversion; s = format_detail::nextSpec(text_, s.end, fail)) {
      if (used == sizeof...(Args)) fail("more conversions than arguments");
      format_detail::Kind k = kinds[used++];
      if (format_detail::isIntegerConversion(s.conversion)) {
        if (k != format_detail::Kind::Integer) fail("an integer conversion needs an integer argument");
      } else if (format_detail::isRealConversion(s.conversion)) {
        if (k != format_detail::Kind::Real) fail("a floating-point conversion needs a floating-point argument");
      } else if (s.conversion == '@' || s.conversion == 's') {
        if (k != format_detail::Kind::Text) fail("%@ and %s need a text argument");
        if (s.takesWidth) fail("%@ and %s take no width or precision");
      } else {
        fail("unsupported conversion");
      }
    }
    if (used != sizeof...(Args)) fail("more arguments than conversions");
  }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

template <typename... Args>
std::string stringWithFormat(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return format_detail::format(format.text(), nullptr, 0);
  } else {
    const format_detail::Arg list[] = {format_detail::makeArg(args)...};
    return format_detail::format(format.text(), list, sizeof...(Args));
  }
}

}  // namespace platform
