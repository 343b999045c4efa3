// What the upload benchmarks share: a file-storage client pointed at the
// local file-storage hosts of the process, signed as the given application.
// Threads: the benchmark's thread. Failure: as the client's.
#pragma once

#include <string>

#include "testing/storage_service.h"
#include "transfer/Tessel/HttpTesselClient.h"

namespace benchsupport {

inline HttpTesselClient::Ptr storageClient(const localsvc::StorageHosts& hosts, const std::string& appKey,
                                           const std::string& appSecret) {
  TesselConfig config = TesselConfig::onlineConfig();
  config.apiServerHost = hosts.apiHost();
  config.uploadServerHost = hosts.uploadHost();
  config.downloadServerHost = hosts.downloadHost();
  auto client = HttpTesselClient::initWithConfig(config);
  client->setAppKey(appKey, appSecret);
  return client;
}

}  // namespace benchsupport
