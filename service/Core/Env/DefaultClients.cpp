/*
 * Builds the account-service HTTP client's settings from the default environment config and this
 * device's facts, and keeps one client made from them.
 */
#include "service/Core/Env/DefaultClients.h"

#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"

SoranoHTTPClient::Settings defaultSoranoHTTPClientSettings() {
  auto env = QMEnvConfig::defaultConfig();
  return {.baseURL = env->soranoPassportURL(),
          .appKey = env->soranoPassportAppKey(),
          .appSecret = env->soranoPassportAppSecret(),
          .deviceId = CommonUtil::deviceId(),
          .deviceModel = CommonUtil::deviceModel(),
          .deviceVersion = CommonUtil::deviceOSVersion(),
          .clientVersion = "iOS" + CommonUtil::getAppVersion()};
}

std::shared_ptr<SoranoHTTPClient> defaultSoranoHTTPClient() {
  // A function-local static, so the settings are read only at the first call; a later
  // overrideTableText or device change leaves this client as it was.
  static const auto client = std::make_shared<SoranoHTTPClient>(defaultSoranoHTTPClientSettings());
  return client;
}
