/*
 * Sets a request's Host header to the host of the environment table's "default" entry for the
 * gateway or tundro.
 */
#include "platform/http/url_request.h"
#include "service/Core/Env/QMEnvConfig.h"

void qm_add_gateway_host_header_if_need(platform::URLRequest& request) {
  // Requests outside the gateway path are left untouched.
  if (request.url.find("/apple1") == std::string::npos) return;
  std::string host = QMEnvConfig::gatewayHostName();
  if (!host.empty()) request.setValue(host, "Host");
}

void qm_add_tundro_host_header_if_need(platform::URLRequest& request) {
  std::string host = QMEnvConfig::tundroHostName();
  // Set for any URL; an empty host name leaves the header as it was.
  if (!host.empty()) request.setValue(host, "Host");
}
