// The localised comparison of string_ops.h: an ICU collator per locale and
// thread, at secondary strength (letters and accents count, case does not).
#include <unicode/coll.h>

#include "platform/text/icu_support.h"
#include "platform/text/locale.h"
#include "platform/text/string_ops.h"

namespace platform {

using text_internal::knownLocaleOrRoot;
using text_internal::ThreadCache;

namespace {

// Keeps one collator per identifier on each thread. An identifier ICU cannot open falls back to
// the root collation, and nullptr comes back only if root fails too.
icu::Collator* collatorFor(const std::string& identifier) {
  thread_local ThreadCache<icu::Collator> cache;
  return cache.get(identifier, [&]() -> std::unique_ptr<icu::Collator> {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(knownLocaleOrRoot(identifier), status));
    if (U_FAILURE(status) || !collator) {
      status = U_ZERO_ERROR;
      collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status)) return nullptr;
    }
    // Secondary strength counts accents but ignores case, so "apple" equals "Apple" while "Zoe"
    // sorts before "Zoë".
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
  });
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  return localizedCaseInsensitiveCompare(a, b, Locale::currentIdentifier());
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view locale) {
  icu::Collator* collator = collatorFor(std::string(locale));
  // Without any collator, the plain case-insensitive comparison decides.
  if (!collator) return caseInsensitiveCompare(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                                       status);
  // A failed comparison also falls back to the plain one rather than reporting equality.
  if (U_FAILURE(status)) return caseInsensitiveCompare(a, b);
  // Maps ICU's three results to -1, 0 and 1.
  return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

}  // namespace platform
