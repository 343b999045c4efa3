#include "service/Core/Env/QMPreferencesMirror.h"

#include <mutex>

#include "platform/foundation/user_defaults.h"

namespace {

constexpr const char* kLastRefreshSessionTime = "kLastRefreshSessionTime";

// The mirror as far as the service side knows it: the one key it writes.
class PlainPreferencesMirror : public QMPreferencesMirror {
 public:
  void clearPreferences() override {
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObjectForKey(kLastRefreshSessionTime);
    defaults.synchronize();
  }
  void setLastRefreshSessionTime(std::optional<double> seconds) override {
    auto& defaults = platform::UserDefaults::standard();
    if (seconds)
      defaults.setDouble(kLastRefreshSessionTime, *seconds);
    else
      defaults.removeObjectForKey(kLastRefreshSessionTime);
    defaults.synchronize();
  }
};

std::mutex& installedMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<QMPreferencesMirror>& installedMirror() {
  static std::shared_ptr<QMPreferencesMirror> mirror;
  return mirror;
}

}  // namespace

std::shared_ptr<QMPreferencesMirror> QMPreferencesMirror::shared() {
  std::lock_guard lock(installedMutex());
  if (auto& m = installedMirror()) return m;
  static const auto plain = std::make_shared<PlainPreferencesMirror>();
  return plain;
}

void QMPreferencesMirror::install(std::shared_ptr<QMPreferencesMirror> mirror) {
  std::lock_guard lock(installedMutex());
  installedMirror() = std::move(mirror);
}
