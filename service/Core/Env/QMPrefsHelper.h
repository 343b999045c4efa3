// QMPrefsHelper: the application shell's preferences mirror, as the service
// side sees it. The shell owns the real mirror and installs it at start with
// `setSharedHelper`; until then `sharedHelper()` is a plain helper over the
// standard user defaults that knows only the keys named below.
//
// Threads: any; the installed helper must accept calls from any thread.
// Failure: none reported.
#pragma once

#include <memory>
#include <optional>

class QMPrefsHelper {
 public:
  virtual ~QMPrefsHelper() = default;

  // The process-wide helper (the installed one, else the plain one).
  static std::shared_ptr<QMPrefsHelper> sharedHelper();
  // Installs the shell's helper (nullptr: back to the plain one).
  static void setSharedHelper(std::shared_ptr<QMPrefsHelper> helper);

  // Removes the mirrored preference entries from the standard user defaults,
  // clears the stored passcode and synchronises the defaults.
  virtual void clearPreferences() = 0;
  // Seconds since 1970 of the last session refresh, written at once to the
  // standard user defaults under "kLastRefreshSessionTime" (no value removes
  // the key) and synchronised.
  virtual void setLastRefreshSessionTime(std::optional<double> seconds) = 0;
};
