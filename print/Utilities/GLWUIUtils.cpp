/*
 * Implements the locale helpers of GLWUIUtils. The website is picked from the device locale's
 * country code, the kit's country code is read back from the controller's current website, and the
 * device's locale identifier is passed through as it stands.
 */
#include "print/Utilities/GLWUIUtils.h"

#include <algorithm>
#include <cctype>

#include "platform/text/locale.h"
#include "print/GLWWidgetController.h"

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string GLWUIUtils::getWebsiteFromUserLocale() {
  // Compared exactly and case-sensitively, so a country outside the list (for example "GB") ends
  // in "glimpera_us".
  static const char* const kKnown[] = {"CN", "JP", "US", "UK", "CH", "SG", "PT", "AT", "NO", "NZ", "NL",
                                      "IT", "IE", "IN", "AU", "BE", "CA", "DK", "DE", "ES", "FR"};
  const std::string country = platform::Locale::countryCode();
  for (const char* known : kKnown)
    if (country == known) return "glimpera_" + lower(country);
  return "glimpera_us";
}

std::string GLWUIUtils::getCountryCode() {
  const std::string& website = GLWWidgetController::sharedController().globalWebsite();
  // Takes everything after the first "_" ("glimpera_cn" gives "cn"). The size test sends a website
  // ending in "_" on to the device locale.
  if (const auto at = website.find('_'); at != std::string::npos && at + 1 < website.size())
    return website.substr(at + 1);
  const std::string country = platform::Locale::countryCode();
  return country.empty() ? "US" : country;
}

std::string GLWUIUtils::userLocale() { return platform::Locale::currentIdentifier(); }
