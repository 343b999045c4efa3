// CVApiSDK: the messaging share kit, as far as the application's start-up
// uses it until the sharing subsystem is built: `registerApp` remembers the
// app key, the app secret and the description for later requests to the
// messaging application (the app key is also the scheme of the kit's
// answers). This stand-in records every registration; the last one is the
// kit's.
//
// Threads: main thread only. Ownership: the registrations live for the
// process. Failure: none; an empty key is recorded as it came.
#pragma once

#include <string>
#include <vector>

class CVApiSDK {
 public:
  struct Registration {
    std::string appKey;
    std::string appSecret;
    std::string description;
    friend bool operator==(const Registration&, const Registration&) = default;
  };

  CVApiSDK() = delete;

  static void registerApp(const std::string& appKey, const std::string& appSecret, const std::string& description);
  // Every registration of the run, oldest first.
  static std::vector<Registration> registrations();
  // The app key in use (the last registration's), or "".
  static std::string registeredAppKey();
};
