/*
 * Collects each valid phone number that libphonenumber's matcher finds in a text, as its byte
 * offset and raw text. A number without a country prefix is read in the region taken from the
 * argument, else from the current locale's country, else "CN".
 */
#include "platform/text/phone_number_detector.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include "platform/text/locale.h"

namespace platform {

std::vector<PhoneNumberMatch> PhoneNumberDetector::matches(std::string_view text, std::string region) {
  using namespace i18n::phonenumbers;
  if (region.empty()) region = Locale::countryCode();
  if (region.empty()) region = "CN";
  std::vector<PhoneNumberMatch> found;
  PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), std::string(text), region, PhoneNumberMatcher::VALID,
                             /*max_tries=*/100);
  ::i18n::phonenumbers::PhoneNumberMatch match;
  while (matcher.HasNext()) {
    if (!matcher.Next(&match)) break;
    found.push_back({static_cast<std::size_t>(match.start()), match.raw_string()});
  }
  return found;
}

}  // namespace platform
