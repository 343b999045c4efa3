#include "share/CVApiSDK.h"

#include "platform/core/check.h"

namespace {

std::vector<CVApiSDK::Registration>& kept() {
  static auto* registrations = new std::vector<CVApiSDK::Registration>();  // lives for the process
  return *registrations;
}

}  // namespace

void CVApiSDK::registerApp(const std::string& appKey, const std::string& appSecret, const std::string& description) {
  platform::assertOnMain();
  kept().push_back({appKey, appSecret, description});
}

std::vector<CVApiSDK::Registration> CVApiSDK::registrations() { return kept(); }

std::string CVApiSDK::registeredAppKey() { return kept().empty() ? std::string() : kept().back().appKey; }
