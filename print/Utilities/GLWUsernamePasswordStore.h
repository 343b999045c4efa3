// GLWUsernamePasswordStore: a class-method front to the kit's stored e-mail
// (the controller's keychain item) and to logout: the login wrapper's
// (GLWLoginWrapper::logout), or a handler set in its place (`setLogoutHandler`).
//
// Threads: main thread. Failure: none.
#pragma once

#include <functional>
#include <optional>
#include <string>

class GLWUsernamePasswordStore {
 public:
  static void setEmailAddress(const std::optional<std::string>& email);
  static std::optional<std::string> getEmailAddress();
  static void logout();
  static void setLogoutHandler(std::function<void()> handler);
};
