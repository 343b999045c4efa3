// ProgramServices: the local services a test program keeps for its whole run
// (made at first use, shared by its tests), stopped once every test has run:
// the requests still running are first let finish (the main loop pumped, 10 s
// at most), then each service stops, so that no service thread is still
// answering while the program's static objects (the HTTP library's among
// them) are destroyed at exit.
//
// Threads: test thread (the one that runs the tests and the main loop).
// Ownership: a kept service is the caller's and must live until the tests end
// (such services are made to live for the program).
// Failure: none; a service that does not stop in time is the HTTP library's
// own wait.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/main_loop.h"
#include "platform/http/running_requests.h"
#include "testing/local_service.h"

namespace localsvc {

class ProgramServices final : public ::testing::Environment {
 public:
  static void keep(LocalService& service) {
    static const bool registered = [] {
      ::testing::AddGlobalTestEnvironment(new ProgramServices);
      return true;
    }();
    (void)registered;
    kept().push_back(&service);
  }
  void TearDown() override {
    if (kept().empty()) return;
    platform::MainLoop::shared().runUntil([] { return platform::RunningRequests::count() == 0; }, 10);
    for (auto* service : kept()) service->stop();
  }

 private:
  static std::vector<LocalService*>& kept() {
    static auto* services = new std::vector<LocalService*>();  // lives for the program
    return *services;
  }
};

}  // namespace localsvc
