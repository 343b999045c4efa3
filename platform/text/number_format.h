// Numbers in the platform's decimal style for a locale.
//
// `formatDecimal(1234567.891, "en_US")` is "1,234,567.891"; in "de_DE" it is
// "1.234.567,891": the locale's grouping and symbols, at most three fraction
// digits, rounded half to even ("1,234.568" for 1234.56789). Without a locale
// the current locale (platform/text/locale.h) is used at each call. The ICU
// formatter of a locale is made once per thread and kept.
//
// Threads: any. Ownership: plain values; ICU stays inside the .cpp.
// Failure: a locale ICU does not know formats with its root data; a value that
// is not finite formats as the locale's infinity or NaN symbol. Never throws.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::string formatDecimal(double value, const std::optional<std::string>& locale = std::nullopt);

}  // namespace platform
