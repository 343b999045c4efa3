/*
 * Expands a format that was already checked against its arguments at compile time. `format` walks
 * the format with `nextSpec` and copies the literal text between conversions, turning "%%" into
 * "%". Each numeric conversion goes to snprintf: integers are first narrowed to the C type that
 * the length modifier names and are then printed as long long, while reals lose their length
 * modifier. Texts are appended directly, and a nil text is written as "(null)".
 */
#include "platform/text/format.h"

#include <cstdio>
#include <cstdlib>

namespace platform::format_detail {
namespace {

[[noreturn]] void unreachableFormatError(const char*) {
  // Formats are checked while compiling; this only keeps the parser total.
  std::abort();
}

template <typename T>
void append(std::string& out, const std::string& spec, T value) {
  char buffer[128];
  // snprintf returns the full length even when it truncates, so an n of 128 or more means the text
  // did not fit the stack buffer.
  int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
  // A negative n is an encoding error, and nothing is appended for it.
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<std::size_t>(n));
    return;
  }
  std::size_t at = out.size();
  // The extra byte lets the second snprintf write its terminating NUL inside the string; the next
  // resize trims that byte. For example, "%0300d" gives n = 300, so this path is taken.
  out.resize(at + static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, spec.c_str(), value);
  out.resize(at + static_cast<std::size_t>(n));
}

// The signed value as the C type named by the length modifier would hold it.
long long narrowSigned(long long v, std::string_view length) {
  if (length == "hh") return static_cast<signed char>(v);
  if (length == "h") return static_cast<short>(v);
  // With no modifier, %d reads an int, so 4294967296 keeps only its low 32 bits and prints 0.
  if (length.empty()) return static_cast<int>(v);
  if (length == "z") return static_cast<std::ptrdiff_t>(v);
  return v;  // l, ll, q: 64 bits
}

unsigned long long narrowUnsigned(long long v, std::string_view length) {
  if (length == "hh") return static_cast<unsigned char>(v);
  if (length == "h") return static_cast<unsigned short>(v);
  // With no modifier, %u reads an unsigned int, so -1 becomes 4294967295.
  if (length.empty()) return static_cast<unsigned int>(v);
  if (length == "z") return static_cast<std::size_t>(v);
  return static_cast<unsigned long long>(v);  // l, ll, q
}

}  // namespace

std::string format(std::string_view f, const Arg* args, std::size_t count) {
  std::string out;
  out.reserve(f.size() + 16 * count);
  std::size_t from = 0, used = 0;
  // The loop stops at the end of the format or when the arguments run out. Since `nextSpec`
  // already passed the compile-time check, the failure handler only keeps the parser total.
  for (Spec s = nextSpec(f, 0, unreachableFormatError); s.conversion && used < count;
       from = s.end, s = nextSpec(f, s.end, unreachableFormatError)) {
    // Literal text before the conversion, with "%%" as "%".
    for (std::size_t i = from; i < s.begin; ++i) {
      out += f[i];
      // `nextSpec` skips "%%" pairs, so any '%' before `s.begin` opens such a pair, and its second
      // '%' is skipped here.
      if (f[i] == '%') ++i;
    }
    const Arg& a = args[used++];
    std::string_view spec = f.substr(s.begin, s.end - s.begin - 1);  // without the conversion
    // Flags, width and precision, without the length modifier.
    std::size_t lengthAt = spec.find_first_of("hlqz");
    std::string_view length = lengthAt == std::string_view::npos ? std::string_view() : spec.substr(lengthAt);
    std::string cspec(spec.substr(0, lengthAt));
    char c = s.conversion;
    if (c == 'd' || c == 'i') {
      // "ll" is added because the narrowed value is passed as a long long.
      append(out, cspec + "ll" + c, narrowSigned(a.integer, length));
    } else if (isIntegerConversion(c)) {
      append(out, cspec + "ll" + c, narrowUnsigned(a.integer, length));
    } else if (isRealConversion(c)) {
      // Dropping the modifier turns "%01.02lf" into "%01.02f", which matches the double being
      // passed.
      append(out, cspec + c, a.real);
    } else if (a.null) {
      out += "(null)";
    } else {
      // `owned` is set only for a Value. When it is empty, `text` is empty too, so either view
      // prints the same.
      out += a.owned.empty() ? a.text : std::string_view(a.owned);
    }
  }
  // This copies the literal tail after the last conversion and folds each "%%" into one '%'.
  for (std::size_t i = from; i < f.size(); ++i) {
    out += f[i];
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace platform::format_detail
