// XRApp: the application's registry of its framework classes. The
// application registers them once at start (`registerAppClasses`); the
// framework finds the API client through `apiClient()`.
//
// Threads: any (one lock).
// Failure: `apiClient()` answers nullptr while no class is registered under
// "apiClient"; the first class found is kept for the rest of the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "service/XRFramework/APIClient/XRAPIClient.h"

// A registered class: its name and its shared instance accessor.
struct XRAppClass {
  std::string name;
  std::function<std::shared_ptr<XRAPIClient>()> sharedClient;

  template <typename T>
  static XRAppClass of(std::string name) {
    return {std::move(name), [] { return std::static_pointer_cast<XRAPIClient>(XRAPIClient::sharedClientOf<T>()); }};
  }
};

class XRApp {
 public:
  using Classes = std::map<std::string, XRAppClass, std::less<>>;

  static void registerAppClasses(Classes classes);
  // The sharedClient of the class registered under "apiClient".
  static std::shared_ptr<XRAPIClient> apiClient();
  // Nothing in this application.
  static std::shared_ptr<void> currentUser() { return nullptr; }
  static std::shared_ptr<void> currentProfile() { return nullptr; }
};
