// Shared pieces of the API client tests: what a completion received.
#pragma once

#include <memory>

#include "platform/core/main_loop.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"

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

}  // namespace api_test
