/*
 * Reads the print kit's partner endpoint, app key and secret from the environment table's
 * "print_kit." keys. When all three are present and the endpoint is an absolute http or https URL
 * with a host, it wraps them with the cobrand under the single website key. Otherwise it logs a
 * line and returns nothing.
 */
#include "print/PXPrintPartnerCredentials.h"

#include "platform/core/log.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

constexpr platform::LogCategory kLog{"print"};

std::optional<std::string> setting(const char* key) {
  const platform::Value value = QMEnvConfig::defaultConfig()->currentEnvValueForKey(std::string("print_kit.") + key);
  if (value.isText() && !value.text().empty()) return value.text();
  logWarning(kLog, std::string("the environment table holds no print_kit.") + key + ": the print kit has no partner");
  return std::nullopt;
}

}  // namespace

std::optional<GLWCredentialsByWebsite> PXPrintPartnerCredentials() {
  // All three settings are read before the check, so each missing or empty key gets its own log
  // line, not just the first.
  auto endpointText = setting("endpoint");
  auto appKey = setting("app_key");
  auto secret = setting("app_secret");
  if (!endpointText || !appKey || !secret) return std::nullopt;
  auto endpoint = platform::URL::parse(*endpointText);
  const std::string scheme = endpoint ? endpoint->scheme() : std::string();
  if (!endpoint || (scheme != "http" && scheme != "https") || !endpoint->host()) {
    logWarning(kLog, "print_kit.endpoint of the environment table is no http(s) address: the print kit has no partner");
    return std::nullopt;
  }
  GLWPartnerCredentials partner;
  partner.initialEndpoint = std::move(endpoint);
  partner.appKey = std::move(appKey);
  partner.secret = std::move(secret);
  partner.cobrand = kPXPrintCobrand;
  return GLWCredentialsByWebsite{{kPXPrintWebsite, std::move(partner)}};
}
