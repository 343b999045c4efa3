// Numbers in the platform's decimal and currency styles for a locale.
//
// `formatDecimal(1234567.891, "en_US")` is "1,234,567.891"; in "de_DE" it is
// "1.234.567,891": the locale's grouping and symbols, at most three fraction
// digits, rounded half to even ("1,234.568" for 1234.56789). Without a locale
// the current locale (platform/text/locale.h) is used at each call. The ICU
// formatter of a locale is made once per thread and kept.
//
// `formatCurrency(12.5f, "en_US")` is "$12.50": the locale's currency style,
// with the currency of its country, its symbol, its fraction digits (none for
// the yen), its grouping, and the negative form of its pattern ("-$12.50" in
// "en_US", "-¥12.50" in "zh_Hans_CN"; a locale whose pattern writes negatives
// in parentheses gives them so). The amount is single precision, as prices are
// read (12.34f is 12.340000152587891, "$12.34"), rounded half to even. A locale
// without a country formats with the generic currency sign "¤"; an empty,
// unknown or malformed identifier with the root locale's pattern ("¤ 12.50").
//
// Threads: any. Ownership: plain values; ICU stays inside the .cpp.
// Failure: a locale ICU does not know formats with its root data; a value
// that is not finite formats as the locale's infinity or NaN symbol, without
// a currency sign. Never throws.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::string formatDecimal(double value, const std::optional<std::string>& locale = std::nullopt);
std::string formatCurrency(float amount, const std::optional<std::string>& locale = std::nullopt);

}  // namespace platform
