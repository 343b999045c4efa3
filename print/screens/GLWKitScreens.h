// The print kit's screens as the kit's core reaches them: the sign-in,
// forgotten-password and registration screens, the order summary, order
// error, guest registration, order history, orders-to-handle and order
// success screens (the coupon list is print/orders/GLWCouponViewControllers.h;
// the contact list and contact edit screens are print/recipients/'s own).
//
// `GLWKitScreen` is what the kit's screens share: the layout (interface
// file) name and the context the screen factory made them with, and the
// delegate that hears the sign-in screens' results (`GLWKitScreenDelegate`:
// the login wrapper, the checkout, the contact screens). Each screen builds
// its own view in `loadView`.
//
// The account screens are print/screens/GLWAccountScreens.h; the guest
// registration, order error, order success, order detail, orders-to-handle
// and order history screens and the checkout have their own headers (all
// included at the end, so this header reaches every screen).
//
// Threads: main thread. Ownership: a screen holds its delegate strongly
// until it is gone (the delegate outlives the person's answer).
// Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "print/orders/GLWImageUploadWrapperDelegate.h"

// What the sign-in screens tell the one that opened them.
class GLWKitScreenDelegate {
 public:
  virtual ~GLWKitScreenDelegate() = default;
  virtual void loginControllerSucceeded() {}
  virtual void loginControllerFailedWithError(const platform::Error& error) {}
  virtual bool respondsToLoginControllerCancelled() const { return false; }
  virtual void loginControllerCancelled() {}
  virtual void registrationControllerSucceeded() {}
  virtual void registrationControllerFailedWithError(const platform::Error& error) {}
};

class GLWKitScreen : public platform::ViewController {
 public:
  GLWKitScreen() = default;
  GLWKitScreen(std::optional<std::string> layoutName, platform::Value context)
      : layoutName_(std::move(layoutName)), context_(std::move(context)) {}

  // The layout (interface file) name it was made with; none for `init`.
  const std::optional<std::string>& layoutName() const { return layoutName_; }
  const platform::Value& context() const { return context_; }
  virtual bool respondsToSetDelegate() const { return true; }
  void setDelegate(std::shared_ptr<GLWKitScreenDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<GLWKitScreenDelegate>& delegate() const { return delegate_; }

 protected:
  std::optional<std::string> layoutName_;
  platform::Value context_;
  std::shared_ptr<GLWKitScreenDelegate> delegate_;
};

// The account screens (sign-in, registration, forgotten password).
#include "print/screens/GLWAccountScreens.h"  // IWYU pragma: export
// The checkout has its own header; it is reached through this one too.
#include "print/screens/GLWOrderSummaryViewController.h"
// The guest checkout step and the order success and order error screens.
#include "print/screens/GLWGuestRegistrationController.h"  // IWYU pragma: export
#include "print/screens/GLWOrderErrorController.h"  // IWYU pragma: export
#include "print/screens/GLWOrderSuccessViewController.h"  // IWYU pragma: export
// The order detail, orders-to-handle and order history screens.
#include "print/screens/GLWOrderHistoryController.h"  // IWYU pragma: export
#include "print/screens/GLWOrderSummaryInfoController.h"  // IWYU pragma: export
#include "print/screens/GLWOrderToHandleController.h"  // IWYU pragma: export
