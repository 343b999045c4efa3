// Test fixture of the update-service clients: one local update service for
// the whole test program (the shared Tundro and the shared HTTP client keep
// the base URL they were made with), the environment table pointed at it,
// fresh fixtures and a fresh Paths root for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/Tundro/Tundro.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/local_service.h"
#include "testing/update_service.h"

namespace tundro_test {

struct SharedService {
  localsvc::LocalService host;
  std::shared_ptr<localsvc::UpdateService> update;
  std::string tableText;
};

// Started on first use and kept for the program's run.
inline SharedService& sharedService() {
  static SharedService* shared = [] {
    auto* s = new SharedService;
    s->update = std::make_shared<localsvc::UpdateService>(kTundroProjectSlug, "127.0.0.1");
    s->host.addService(s->update);
    if (!s->host.start()) ADD_FAILURE() << "the local update service did not start";
    s->tableText = "{'tundro': {'default': '" + s->host.baseURL() + "'}}";
    return s;
  }();
  return *shared;
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    QMEnvConfig::overrideTableText(shared.tableText);
    shared.host.clearRequests();
    shared.host.clearScripts();
    service->setEventsCode(0);
  }

  void TearDown() override {
    platform::Clock::useRealTime();
    platform::MainLoop::shared().runUntilIdle();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  // Turns the main loop until `done` holds (real time, at most 10 s).
  template <typename Pred>
  static bool wait(Pred done) {
    return platform::MainLoop::shared().runUntil(done, 10);
  }

  platform::LogCapture log_;
  platform::TemporaryRoot root_;
  SharedService& shared = sharedService();
  localsvc::LocalService& host = shared.host;
  std::shared_ptr<localsvc::UpdateService> service = shared.update;
};

}  // namespace tundro_test
