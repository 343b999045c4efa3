// Paths: the application's folders, all under one root.
//
// On the phone each application has a home folder holding "Documents",
// "Library" (with "Application Support", "Caches" and "Preferences") and "tmp".
// Here the home folder is `root()`: the PLIMBO_HOME environment variable, else
// "$HOME/.plimbo"; tests point it at a fresh temporary folder with `setRoot`.
// Beside the application's folders, `deviceRoot()` holds what the phone keeps
// outside the application (the keychain, the named pasteboards, the address
// book): a reinstall deletes the application's folders and leaves it
// (reinstall.h).
//
// Threads: any. `setRoot` is meant for start-up and tests; folders read after
// it see the new root.
// Failure: the getters only compute paths; `ensureFolder` answers false when
// the folder cannot be made.
#pragma once

#include <string>

namespace platform {

class Paths {
 public:
  static std::string root();
  static void setRoot(std::string root);

  static std::string home() { return root(); }
  static std::string documents();           // <root>/Documents
  static std::string library();             // <root>/Library
  static std::string applicationSupport();  // <root>/Library/Application Support
  static std::string caches();              // <root>/Library/Caches
  static std::string preferences();         // <root>/Library/Preferences
  static std::string tmp();                 // <root>/tmp
  static std::string deviceRoot();          // <root>/Device

  // Makes the folder and its missing parents.
  static bool ensureFolder(const std::string& path);
  // Joins with one "/" between the parts.
  static std::string join(const std::string& a, const std::string& b);
};

}  // namespace platform
