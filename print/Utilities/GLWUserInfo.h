// GLWUserInfo: the checkout's user data: billing and shipping address, the
// e-mail of a guest checkout and the guest flag. Made with one of the three
// `make...` calls, a user info becomes the kit controller's `userInfo`,
// replacing the previous one.
//
// Threads: main thread. Ownership: shared with the controller.
// Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "print/recipients/GLWAddress.h"

struct GLWUserInfo {
  std::shared_ptr<GLWAddress> billingAddress;
  std::shared_ptr<GLWAddress> shippingAddress;
  std::optional<std::string> email;
  bool isGuestCheckout = false;

  static std::shared_ptr<GLWUserInfo> makeWithBillingAddress(std::shared_ptr<GLWAddress> billing);
  static std::shared_ptr<GLWUserInfo> makeWithShippingAddress(std::shared_ptr<GLWAddress> shipping);
  static std::shared_ptr<GLWUserInfo> makeWithBillingShippingAddress(std::shared_ptr<GLWAddress> billing,
                                                                     std::shared_ptr<GLWAddress> shipping,
                                                                     bool guestCheckout,
                                                                     std::optional<std::string> email);
};
