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
  const std::string country = lower(platform::Locale::countryCode());
  if (country == "cn" || country == "us") return "glimpera_" + country;
  return "glimpera_us";
}

std::string GLWUIUtils::getCountryCode() {
  const std::string& website = GLWWidgetController::sharedController().globalWebsite();
  if (const auto at = website.find('_'); at != std::string::npos && at + 1 < website.size())
    return website.substr(at + 1);
  return lower(platform::Locale::countryCode());
}

std::string GLWUIUtils::userLocale() { return platform::Locale::currentIdentifier(); }
