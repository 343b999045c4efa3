/*
 * Keeps one process-wide preferences mirror behind a guarded pointer. shared() answers the
 * installed mirror when there is one, otherwise a built-in mirror over the standard user defaults
 * that touches only the refresh-stamp key. Because shared() reads the pointer on every call,
 * installing nullptr sends later callers back to the built-in mirror.
 */
#include "service/Core/Env/QMPreferencesMirror.h"

#include "platform/core/guarded.h"
#include "platform/foundation/user_defaults.h"

namespace {

constexpr const char* kLastRefreshSessionTime = "kLastRefreshSessionTime";

// The mirror as far as the service side knows it: the one key it writes.
class PlainPreferencesMirror : public QMPreferencesMirror {
 public:
  void clearPreferences() override {
    auto& defaults = platform::UserDefaults::standard();
    // Clearing here means removing the refresh stamp, the one key this mirror writes.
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

platform::Guarded<std::shared_ptr<QMPreferencesMirror>>& installedMirror() {
  // Allocated with new and never deleted, so calls made while static objects are being destroyed
  // still find the holder.
  static auto* mirror = new platform::Guarded<std::shared_ptr<QMPreferencesMirror>>();
  return *mirror;
}

}  // namespace

std::shared_ptr<QMPreferencesMirror> QMPreferencesMirror::shared() {
  if (auto m = installedMirror().get()) return m;
  static const auto plain = std::make_shared<PlainPreferencesMirror>();
  return plain;
}

void QMPreferencesMirror::install(std::shared_ptr<QMPreferencesMirror> mirror) {
  installedMirror().set(std::move(mirror));
}
