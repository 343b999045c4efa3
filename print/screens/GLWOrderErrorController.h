// GLWOrderErrorController: the screen shown when the processing of a placed
// order failed (its uploads, its confirmation or its payment). It names the
// failed order and offers three ways on:
//
// - "Try again" (`retryOrder`): the screen leaves the kit's stack first
//   (uncovering the order success screen beneath it), then the order's
//   processing object retries, so a new failure can push a fresh error
//   screen. A screen without a processing object only leaves the stack.
// - "Cancel Order" (`cancelOrder`): the processing object cancels the order
//   (it disables the two buttons and shows the spinner while a paid order
//   is voided, GLWImageUploadWrapper.h); nothing without one.
// - The support row (divider, "CONTACT GLIMPERA", the error id), shown once
//   the kit's count of consecutive order errors reaches 3: a mail to the
//   print service's support address (the deployment setting
//   "print_kit.support_mail") with the user name, error id and cause of the
//   kit's last order error, through the platform's mail composer; when the
//   device cannot send mail, an alert with the same details.
//
// The sorry text is "Order", the order number and "Order Failed" run
// together (the context's "sorryText", in capitals, replaces it); the
// order number is the third "_" field of the order id, or the whole id when
// it has fewer fields. The retry hint is "Please try again." (the context's
// "retryText" replaces it unchanged). Texts are the kit's table's.
//
// Threads: main thread. Ownership: made shared (make_shared); it holds the
// processing object strongly; the mail composer it presents holds it
// weakly as its delegate. Failure: a missing order, error record or
// processing object leaves the matching part empty ("-1" as the error id,
// "Order processing error" as the cause), never a crash.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/button.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "print/screens/GLWKitScreens.h"

class GLWImageUploadWrapper;
class GLWOrder;

// The built-in support address when the deployment names none.
inline constexpr const char* kGLWDefaultSupportMail = "support@glimpera.invalid";

class GLWOrderErrorController : public GLWKitScreen, public platform::MailComposeViewControllerDelegate {
 public:
  // The layout name by device class, and the creation context (may hold
  // "sorryText" and "retryText").
  GLWOrderErrorController(std::optional<std::string> layoutName, platform::Value context);
  GLWOrderErrorController() : GLWOrderErrorController(std::nullopt, platform::Value()) {}
  // Made with error data, kept and not shown.
  static std::shared_ptr<GLWOrderErrorController> withErrorInfo(std::optional<std::string> layoutName,
                                                                platform::Dict errorInfo);

  void loadView() override;
  void viewDidLoad() override;
  bool shouldAutorotate() const override { return true; }
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return platform::kInterfaceOrientationMaskPortrait;
  }

  const std::shared_ptr<GLWImageUploadWrapper>& imageUploadWrapper() const { return imageUploadWrapper_; }
  void setImageUploadWrapper(std::shared_ptr<GLWImageUploadWrapper> wrapper) {
    imageUploadWrapper_ = std::move(wrapper);
  }
  const platform::Dict& userErrorData() const { return userErrorData_; }

  // The buttons' actions.
  void retryOrder();
  void cancelOrder();
  void contactGlimpera();
  // Retry and cancel usable or not (half transparent when not); the support
  // button stays as it is. Nothing before the view is loaded.
  void enableControls(bool enabled);
  // Copies the kit's last order error.
  void parseUserErrorData();
  // A void that reported to this screen directly.
  void saveOrderSucceededWithData(const platform::Value& data);
  void saveOrderFailedWithError(const platform::Error& error);

  void mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                platform::MailComposeResult result,
                                                const platform::OptionalError& error) override;

  // The copied error record.
  const std::optional<std::string>& userName() const { return userName_; }
  const std::optional<std::string>& errorID() const { return errorID_; }
  const std::optional<std::string>& errorCause() const { return errorCause_; }

  // The views, after `loadView`.
  std::shared_ptr<platform::View> roundedView;
  std::shared_ptr<platform::Label> sorryMessageLabel;
  std::shared_ptr<platform::Label> retryOrderLabel;
  std::shared_ptr<platform::Button> retryButton;
  std::shared_ptr<platform::Button> cancelButton;
  std::shared_ptr<platform::ImageView> dividerImageView;
  std::shared_ptr<platform::Button> contactGlimperaButton;
  std::shared_ptr<platform::Label> glimperaErrorIDLabel;
  std::shared_ptr<platform::Label> glimperaErrorID;

 private:
  // The support address of the deployment.
  static std::string supportMailAddress();

  std::shared_ptr<GLWImageUploadWrapper> imageUploadWrapper_;
  platform::Dict userErrorData_;
  std::optional<std::string> userName_, errorID_, errorCause_;
};
