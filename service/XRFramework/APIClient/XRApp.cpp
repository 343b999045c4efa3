#include "service/XRFramework/APIClient/XRApp.h"

#include <mutex>

#include "service/XRFramework/APIClient/XRAPIClient.h"

namespace {

struct AppState {
  std::mutex mu;
  XRApp::Classes classes;
  std::shared_ptr<XRAPIClient> apiClient;
};

AppState& state() {
  static auto* s = new AppState();
  return *s;
}

}  // namespace

void XRApp::registerAppClasses(Classes classes) {
  std::lock_guard lock(state().mu);
  state().classes = std::move(classes);
}

std::shared_ptr<XRAPIClient> XRApp::apiClient() {
  std::function<std::shared_ptr<XRAPIClient>()> accessor;
  {
    std::lock_guard lock(state().mu);
    if (state().apiClient) return state().apiClient;
    auto it = state().classes.find("apiClient");
    if (it == state().classes.end() || !it->second.sharedClient) return nullptr;
    accessor = it->second.sharedClient;
  }
  auto client = accessor();  // outside the lock: creating a client may take time
  std::lock_guard lock(state().mu);
  if (!state().apiClient) state().apiClient = std::move(client);
  return state().apiClient;
}
