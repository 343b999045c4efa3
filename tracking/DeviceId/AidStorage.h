// AidStorage: the aid of each app name and the time it was stored, kept in
// the standard user defaults under "EvQwnbilKezpOJey" followed by the app
// name (the aid text, "" when none) and "rKrMJgyAEbVtSQGi" followed by the
// app name (seconds since 1970 on the platform clock, a real number; 0 when
// none).
//
// Threads: any (the user defaults lock). Failure: a value of another kind
// reads as none; a failed flush is logged by the user defaults.
#pragma once

#include <string>

inline constexpr const char* kAidStorageAidPrefix = "EvQwnbilKezpOJey";
inline constexpr const char* kAidStorageTimePrefix = "rKrMJgyAEbVtSQGi";

class AidStorage {
 public:
  // A shared object for the process (the class keeps no state of its own).
  static AidStorage& instance();

  // Stores the aid with the current time and flushes the defaults.
  static void setAid(const std::string& aid, const std::string& appName);
  static std::string aidValue(const std::string& appName);
  static double aidGenTime(const std::string& appName);
  // Stores the empty aid and the time 0 and flushes the defaults: the next
  // request asks the server again.
  static void cleanAid(const std::string& appName);
};
