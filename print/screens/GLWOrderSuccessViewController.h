// GLWOrderSuccessViewController: the thank-you screen the checkout pushes
// once an order is placed. It shows where the order goes (recipient,
// address, phone, postal code, the e-mail that hears of the shipment, the
// estimated ship date, the order number) and follows the order's
// processing as the delegate of its GLWImageUploadWrapper:
//
// - the progress text and bar: "Processing %d of %d images..." (the image
//   now being processed, of more than one) or "Processing photo...", bar
//   0.1; after each upload 0.1 + 0.8 x uploaded / count (single
//   precision); "Finalizing order ...." and 0.9 once every image is up;
//   "Your order has been finished." and 1.0 when confirmed, then the bar
//   and the note fade out in one second;
// - a failure pushes one order error screen (GLWOrderErrorController.h)
//   over it; a failure while an error screen is on top, or once the
//   screen is off its stack, pushes nothing;
// - "Close widget" (`closeCurrentWidget`) resets the kit's order state,
//   posts "glwBackToAppButtonClicked" (the host's print screen closes the
//   kit) and drops the kit's stack; from then on (`isSDKBackground`) every
//   call of the wrapper changes nothing, and the order goes on without it.
//
// It reads what it shows from the kit's controller (`serverOrder`,
// `project`, `getCurrentEmail`) when its view loads. The order number is
// the third "_" field of the order id, or the whole id when it has fewer
// fields. The content area is 540 x 620 on a tablet, else the
// application's frame.
//
// Threads: main thread. Ownership: made shared; the wrapper holds it as its
// delegate (GLWImageUploadWrapper.h), the kit's stack while it is shown;
// the error screen it pushes belongs to that stack. Failure: a missing
// order, address, project or e-mail leaves its row's value empty; the
// wrapper's calls before the view is loaded change nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/geometry.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/scroll_view.h"
#include "print/orders/GLWImageUploadWrapperDelegate.h"
#include "print/screens/GLWKitScreens.h"

class GLWOrderSuccessViewController : public GLWKitScreen, public GLWImageUploadWrapperDelegate {
 public:
  // The title "THANK YOU", no back button.
  GLWOrderSuccessViewController();

  void loadView() override;
  void viewDidLoad() override;

  // GLWImageUploadWrapperDelegate.
  void uploadingImageOutOf(std::int32_t uploaded, std::int32_t count) override;
  void uploadCompleted() override;
  void orderCompleted() override;
  void orderFailed(GLWImageUploadWrapper& wrapper) override;

  // The close button's action.
  void closeCurrentWidget();

  // The person closed the screen; never reset.
  bool isSDKBackground() const { return sdkBackground_; }
  void setIsSDKBackground(bool value) { sdkBackground_ = value; }

  platform::Size appScreenSize() const { return appScreenSize_; }

  // The views, after the view loaded.
  std::shared_ptr<platform::ScrollView> mainScrollView;
  std::shared_ptr<platform::Label> progressLabel;
  std::shared_ptr<platform::ProgressView> orderProgressView;
  std::shared_ptr<platform::Label> orderProcessingIndicator;
  std::shared_ptr<platform::Button> closeButton;

 private:
  bool sdkBackground_ = false;
  platform::Size appScreenSize_{};
};
