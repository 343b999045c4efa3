/*
 * Keeps the registered classes and the one API client made from the "apiClient" entry in a single
 * process-wide guarded state.
 */
#include "service/XRFramework/APIClient/XRApp.h"

#include "platform/core/guarded.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"

namespace {

struct AppState {
  XRApp::Classes classes;
  std::shared_ptr<XRAPIClient> apiClient;
};

platform::Guarded<AppState>& state() {
  static auto* s = new platform::Guarded<AppState>();
  return *s;
}

}  // namespace

void XRApp::registerAppClasses(Classes classes) { state().lock()->classes = std::move(classes); }

// The accessor runs with the lock released. If another thread stored a client meanwhile, the
// client stored first is returned and the one just made is dropped.
std::shared_ptr<XRAPIClient> XRApp::apiClient() {
  std::function<std::shared_ptr<XRAPIClient>()> accessor;
  {
    auto s = state().lock();
    if (s->apiClient) return s->apiClient;
    auto it = s->classes.find("apiClient");
    if (it == s->classes.end() || !it->second.sharedClient) return nullptr;
    accessor = it->second.sharedClient;
  }
  auto client = accessor();  // outside the lock: creating a client may take time
  auto s = state().lock();
  if (!s->apiClient) s->apiClient = std::move(client);
  return s->apiClient;
}
