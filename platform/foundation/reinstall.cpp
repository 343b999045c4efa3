/*
 * Simulates deleting and reinstalling the application: every entry under the Paths root except the
 * device root is removed, then the standard user defaults re-read their now-missing file and
 * transient pasteboards are dropped.
 */
#include "platform/foundation/reinstall.h"

#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace platform {

bool simulateReinstall() {
  constexpr LogCategory kLog{"reinstall"};
  bool deleted = true;
  const std::string root = Paths::root();
  if (auto names = fileSystem().list(root)) {
    for (const auto& name : *names) {
      const std::string path = Paths::join(root, name);
      // Skipping the device root keeps what a reinstall keeps, such as the keychain.
      if (path == Paths::deviceRoot()) continue;
      OptionalError err;
      // One failed deletion does not stop the loop; the remaining entries are still tried.
      if (!removeItem(path, &err)) {
        logError(kLog, "cannot delete " + path + ": " + err->localizedDescription());
        deleted = false;
      }
    }
  }
  // Reload re-reads the deleted file, so values and registered defaults start empty.
  UserDefaults::standard().reload();
  Pasteboard::removeTransient();
  return deleted;
}

}  // namespace platform
