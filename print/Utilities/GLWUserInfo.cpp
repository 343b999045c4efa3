/*
 * Builds a GLWUserInfo from the given addresses and, in the full form, the guest flag and e-mail,
 * then hands it to the shared widget controller through install before returning it. Each call
 * replaces whatever user info the controller held before, and fields not passed in stay null,
 * empty or false.
 */
#include "print/Utilities/GLWUserInfo.h"

#include "print/GLWWidgetController.h"

namespace {
// Returning the same pointer the controller now holds lets each maker install and return in one
// step, with ownership shared between caller and controller.
std::shared_ptr<GLWUserInfo> install(std::shared_ptr<GLWUserInfo> info) {
  GLWWidgetController::sharedController().setUserInfo(info);
  return info;
}
}  // namespace

std::shared_ptr<GLWUserInfo> GLWUserInfo::makeWithBillingAddress(std::shared_ptr<GLWAddress> billing) {
  auto info = std::make_shared<GLWUserInfo>();
  info->billingAddress = std::move(billing);
  return install(info);
}

std::shared_ptr<GLWUserInfo> GLWUserInfo::makeWithShippingAddress(std::shared_ptr<GLWAddress> shipping) {
  auto info = std::make_shared<GLWUserInfo>();
  info->shippingAddress = std::move(shipping);
  return install(info);
}

std::shared_ptr<GLWUserInfo> GLWUserInfo::makeWithBillingShippingAddress(std::shared_ptr<GLWAddress> billing,
                                                                         std::shared_ptr<GLWAddress> shipping,
                                                                         bool guestCheckout,
                                                                         std::optional<std::string> email) {
  auto info = std::make_shared<GLWUserInfo>();
  info->billingAddress = std::move(billing);
  info->shippingAddress = std::move(shipping);
  info->isGuestCheckout = guestCheckout;
  info->email = std::move(email);
  return install(info);
}
