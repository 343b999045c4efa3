// GLWUsernamePasswordStore: a class-method front to the kit's stored e-mail
// (the controller's keychain item) and to logout. Logout is the login
// wrapper's; until the kit's login orchestration is here, it goes through a
// seam that the orchestration sets (`setLogoutHandler`), and does nothing
// without one.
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
