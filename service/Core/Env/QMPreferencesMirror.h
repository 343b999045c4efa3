// QMPreferencesMirror: what the service side asks of the application's
// preferences mirror (`QMPrefsHelper`, app/Utilities/QMPrefsHelper.h):
// clearing the mirrored preferences and the passcode, and the stamp of the
// last session refresh. The mirror itself lives in the application shell,
// above this layer; it installs itself here when it is made
// (`QMPrefsHelper::sharedHelper()`, which the application's start-up calls
// before anything signs in or out). Until then `shared()` is a plain
// stand-in over the standard user defaults that knows only the refresh stamp.
//
// Threads: any; the installed mirror must accept calls from any thread.
// Failure: none reported.
#pragma once

#include <memory>
#include <optional>

class QMPreferencesMirror {
 public:
  virtual ~QMPreferencesMirror() = default;

  // The process-wide mirror (the installed one, else the plain stand-in).
  static std::shared_ptr<QMPreferencesMirror> shared();
  // Installs the application's mirror (nullptr: back to the plain stand-in).
  static void install(std::shared_ptr<QMPreferencesMirror> mirror);

  // Removes the mirrored preference entries from the standard user defaults,
  // clears the stored passcode and synchronises the defaults.
  virtual void clearPreferences() = 0;
  // Seconds since 1970 of the last session refresh, written at once to the
  // standard user defaults under "kLastRefreshSessionTime" (no value removes
  // the key) and synchronised.
  virtual void setLastRefreshSessionTime(std::optional<double> seconds) = 0;
};
