/*
 * Formats decimals and currency amounts with ICU NumberFormat objects, cached per thread and keyed
 * by the locale identifier; the current locale is used when none is given. Decimals use at most
 * three fraction digits. Currency uses the locale's currency style, resolved through
 * `knownLocaleOrRoot`. Amounts that are not finite go to the decimal formatter.
 */
#include "platform/text/number_format.h"

#include <unicode/numfmt.h>

#include <cmath>

#include "platform/text/icu_support.h"
#include "platform/text/locale.h"

namespace platform {

using text_internal::icuLocale;
using text_internal::ThreadCache;
using text_internal::utf8;

std::string formatDecimal(double value, const std::optional<std::string>& locale) {
  // This cache is separate from the currency cache, because the same identifier needs a different
  // formatter in each.
  thread_local ThreadCache<icu::NumberFormat> cache;
  std::string id = locale ? *locale : Locale::currentIdentifier();
  auto* format = cache.get(id, [&]() -> std::unique_ptr<icu::NumberFormat> {
    UErrorCode status = U_ZERO_ERROR;
    // `icuLocale` is used, not `knownLocaleOrRoot`, so an unknown identifier gets ICU's own
    // fallback.
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(icuLocale(id), UNUM_DECIMAL, status));
    if (U_FAILURE(status)) return nullptr;
    f->setMaximumFractionDigits(3);
    // Ties round to the even last digit.
    f->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
    return f;
  });
  // The result is an empty text when ICU cannot make the formatter.
  if (!format) return {};
  icu::UnicodeString out;
  format->format(value, out);
  return utf8(out);
}

}  // namespace platform

namespace platform {

using text_internal::knownLocaleOrRoot;

std::string formatCurrency(float amount, const std::optional<std::string>& locale) {
  std::string id = locale ? *locale : Locale::currentIdentifier();
  // NaN and the infinities print as "NaN" and "∞" with no currency sign.
  if (!std::isfinite(amount)) return formatDecimal(amount, id);
  thread_local ThreadCache<icu::NumberFormat> cache;
  auto* format = cache.get(id, [&]() -> std::unique_ptr<icu::NumberFormat> {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(
        icu::NumberFormat::createInstance(knownLocaleOrRoot(id), UNUM_CURRENCY, status));
    if (U_FAILURE(status)) return nullptr;
    f->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
    return f;
  });
  if (!format) return {};
  icu::UnicodeString out;
  // Widening the float is exact. 1234567.891f is 1234567.875, and half-even rounds that tie up to
  // .88.
  format->format(static_cast<double>(amount), out);
  return utf8(out);
}

}  // namespace platform
