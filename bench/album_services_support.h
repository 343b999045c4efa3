// What the album benchmarks share: the local gateway, drive, photo and album
// services on one local service, started, and the application signed in to
// them as one user with a fresh per-user database, all under a temporary
// folder named after the benchmark.
// Threads: the benchmark's thread. Ownership: the object owns the services;
// it lives for the benchmark's run. Failure: a service that does not start
// ends the program with a message (`started` is checked at construction).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_cleanup.h"
#include "platform/foundation/paths.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/album_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"

namespace benchsupport {

struct AlbumServices {
  std::string folder;
  std::shared_ptr<localsvc::StorageBackend> storage = std::make_shared<localsvc::StorageBackend>();
  std::shared_ptr<localsvc::GatewayService> gateway = std::make_shared<localsvc::GatewayService>(nullptr, "127.0.0.1");
  std::shared_ptr<localsvc::DriveService> drive;
  std::shared_ptr<localsvc::PhotoService> photos;
  std::shared_ptr<localsvc::AlbumService> albums;
  localsvc::LocalService service;
  std::string sid;  // the signed-in session

  // `name`: the benchmark's name (its folders); `uid`: the signed-in user.
  AlbumServices(const std::string& name, const std::string& uid)
      : folder(temporaryFolder(name)),
        drive(std::make_shared<localsvc::DriveService>(gateway, folder + "/drive")),
        photos(std::make_shared<localsvc::PhotoService>(gateway, drive, storage, folder + "/photos")),
        albums(std::make_shared<localsvc::AlbumService>(gateway, photos, folder + "/albums")) {
    platform::Paths::setRoot(temporaryFolder(name + "_root"));
    service.addService(gateway);
    service.addService(drive);
    service.addService(photos);
    service.addService(albums);
    if (!service.start()) {
      std::fprintf(stderr, "%s: the local service did not start\n", name.c_str());
      std::exit(1);
    }
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + service.baseURL() + "/apple1'}}");
    sid = gateway->openSession(uid);
    auto provider = QMRPCClient::sharedClient()->rpcCredentialProvider();
    provider->setUserId(uid);
    provider->setSessionId(sid);
    QMDBManager::reInitializeSharedInstanceWithUserId(uid);
  }
};

}  // namespace benchsupport
