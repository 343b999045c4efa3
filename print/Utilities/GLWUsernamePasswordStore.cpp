/*
 * Forwards the e-mail get and set to the shared widget controller and sends logout to a
 * replaceable process-wide handler, falling back to the login wrapper when none is set.
 */
#include "print/Utilities/GLWUsernamePasswordStore.h"

#include "print/GLWLoginWrapper.h"
#include "print/GLWWidgetController.h"

namespace {
std::function<void()>& logoutHandler() {
  static auto* handler = new std::function<void()>();
  return *handler;
}
}  // namespace

void GLWUsernamePasswordStore::setEmailAddress(const std::optional<std::string>& email) {
  GLWWidgetController::sharedController().setEmailAddress(email);
}

std::optional<std::string> GLWUsernamePasswordStore::getEmailAddress() {
  return GLWWidgetController::sharedController().getEmailAddress();
}

void GLWUsernamePasswordStore::logout() {
  // An empty std::function, including one set from nullptr, tests false here and picks the
  // wrapper.
  if (logoutHandler())
    logoutHandler()();
  else
    GLWLoginWrapper::logout();
}

void GLWUsernamePasswordStore::setLogoutHandler(std::function<void()> handler) {
  logoutHandler() = std::move(handler);
}
