// The environment choice and the sign-out exit (kept apart from the table so
// that readers of the table do not pull in the settings store).
#include "platform/core/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/Env/QMPreferencesMirror.h"

void QMEnvConfig::switchToConfigByType(std::int64_t type) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(kEnvTypeKey, type);
  defaults.synchronize();
}

void QMEnvConfig::logoutAndExit() {
  QMPreferencesMirror::shared()->clearPreferences();
  // Through the application object, whose exit hook (tests) stands in for
  // the end of the process.
  platform::MainLoop::shared().postAfter(0.3, [] { platform::Application::shared().exit(0); });
}
