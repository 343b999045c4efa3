// The application's three file-storage clients, built from the environment table.
#include <mutex>

#include "service/Core/Env/QMEnvConfig.h"
#include "transfer/Tessel/HttpTesselClient.h"

namespace {

std::mutex gConfigMu;
std::optional<TesselConfig> gCurrentConfig;

}  // namespace

// Builds a client from the online configuration with the environment's hosts, HTTPS flag and app
// key, and records that configuration as the current one under the mutex; each call overwrites the
// previous one.
HttpTesselClient::Ptr HttpTesselClient::createPlimboClient() {
  auto env = QMEnvConfig::defaultConfig();
  TesselConfig config = TesselConfig::onlineConfig();
  config.downloadServerHost = env->tesselDownlaodHost();
  config.uploadServerHost = env->tesselUploadHost();
  config.apiServerHost = env->tesselAPIHost();
  config.useHTTPS = env->tesselUseHTTPS();
  {
    std::lock_guard lock(gConfigMu);
    gCurrentConfig = config;
  }
  auto client = initWithConfig(config);
  client->setAppKey(env->tesselAppkey(), env->tesselAppSecret());
  return client;
}

// Returns the configuration last recorded by createPlimboClient, or none before any client has
// been built.
std::optional<TesselConfig> HttpTesselClient::currentTesselConfig() {
  std::lock_guard lock(gConfigMu);
  return gCurrentConfig;
}

HttpTesselClient::Ptr HttpTesselClient::sharedDownloadClient() {
  // Each shared accessor makes its own client once, on first use; the three are separate clients
  // built the same way.
  static const Ptr client = createPlimboClient();
  return client;
}

HttpTesselClient::Ptr HttpTesselClient::sharedUploadClient() {
  static const Ptr client = createPlimboClient();
  return client;
}

HttpTesselClient::Ptr HttpTesselClient::sharedPlimboClient() {
  static const Ptr client = createPlimboClient();
  return client;
}
