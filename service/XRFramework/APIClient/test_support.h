// Shared pieces of the API client tests: what a completion received, and a
// client of a given class talking to a fresh local service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/main_loop.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"
#include "testing/local_service.h"

namespace api_test {

// What a callback received.
struct Answer {
  int calls = 0;
  XRAPIResponsePtr response;
  bool success = false;
  platform::Value object;
  bool onMainThread = false;
};

// Holds the answer weakly: the answer keeps the response, which keeps the item
// and so this completion.
inline XRAPIOnceCompletion capture(const std::shared_ptr<Answer>& answer) {
  return [weak = std::weak_ptr<Answer>(answer)](const XRAPIResponsePtr& r, bool ok, const platform::Value& object) {
    auto a = weak.lock();
    if (!a) return;
    ++a->calls;
    a->response = r;
    a->success = ok;
    a->object = object;
    a->onMainThread = platform::isMainThread();
  };
}

inline bool answered(const std::shared_ptr<Answer>& a) {
  return platform::MainLoop::shared().runUntil([&] { return a->calls > 0; }, 10);
}

template <typename Client>
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    ASSERT_TRUE(service.start());
    client = XRAPIClient::create<Client>();
  }
  void TearDown() override {
    service.stop();
    platform::MainLoop::shared().runUntilIdle();
  }
  std::string url(const std::string& path) const { return service.baseURL() + path; }
  void scriptJSON(const std::string& path, std::string body, int status = 200,
                  std::string contentType = "application/json") {
    localsvc::ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = std::move(contentType);
    service.script("*", path, a);
  }

  localsvc::LocalService service;
  std::shared_ptr<Client> client;
};

}  // namespace api_test
