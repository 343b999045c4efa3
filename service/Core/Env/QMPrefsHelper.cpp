/*
 * Keeps one process-wide preferences helper in a static pointer guarded by a mutex. sharedHelper()
 * answers the installed helper when there is one, otherwise a built-in helper over the standard
 * user defaults that writes and clears only the refresh stamp. setSharedHelper replaces the
 * pointer, and nullptr brings back the built-in helper.
 */
#include "service/Core/Env/QMPrefsHelper.h"

#include <mutex>

#include "platform/foundation/user_defaults.h"

namespace {

constexpr const char* kLastRefreshSessionTime = "kLastRefreshSessionTime";

// The mirror as far as the service side knows it: the one key it writes.
class PlainPrefsHelper : public QMPrefsHelper {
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

// Function-local statics are created on first use, so the mutex and pointer exist whenever either
// function is first called.
std::mutex& helperMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<QMPrefsHelper>& installedHelper() {
  static std::shared_ptr<QMPrefsHelper> helper;
  return helper;
}

}  // namespace

std::shared_ptr<QMPrefsHelper> QMPrefsHelper::sharedHelper() {
  std::lock_guard lock(helperMutex());
  // The helper is returned as a shared_ptr copy taken under the lock, so a later setSharedHelper
  // cannot free a helper a caller is still using.
  if (auto& h = installedHelper()) return h;
  static const auto plain = std::make_shared<PlainPrefsHelper>();
  return plain;
}

void QMPrefsHelper::setSharedHelper(std::shared_ptr<QMPrefsHelper> helper) {
  std::lock_guard lock(helperMutex());
  installedHelper() = std::move(helper);
}
