// The project's check against the kit's current country.
#include <algorithm>

#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProject.h"

namespace {
constexpr std::int64_t kGLWErrorProductNotSupported = 58;
}

// The country code is upper-cased first, so "us" matches a listed "US". An empty country list
// means every country. The product also needs a merchant id above zero.
bool GLWProjectBase::validateProject(platform::OptionalError* error) const {
  std::string country = GLWUIUtils::getCountryCode();
  std::transform(country.begin(), country.end(), country.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const bool sold = countries.empty() || std::find(countries.begin(), countries.end(), country) != countries.end();
  if (mrchId > 0 && sold) return true;
  // The caller may pass no error holder; then only false comes back.
  if (error) {
    *error = platform::Error(
        kGLWPublisherAuthDomain, kGLWErrorProductNotSupported,
        platform::Value(platform::Dict{
            {"message", platform::Value(platform::stringWithFormat(
                            "SDK product id (%lld) is not supported for the current country (%@)",
                            static_cast<long long>(mrchId), country))},
            {"sdkProductId", platform::Value(mrchId)},
            {"countryCode", platform::Value(country)}}));
  }
  return false;
}
