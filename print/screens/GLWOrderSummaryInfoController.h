// GLWOrderSummaryInfoController: the read-only detail of one print order as
// the service holds it (recipient and address, the product line with its
// copies, discount, shipping, date, status, way of payment, coupon, tax and
// total). The orders-to-handle and order-history screens make it once they
// have read the order, with `initWithNibName` and the layout `deviceNibName`
// names, give it `order`, `orderStatusString` and the caption flag, and push
// it.
//
// - The layout (the scroll view, labels and separator lines) is a nib of
//   this folder (`GLWRegisterOrderInfoNibs`: the base phone, the 375 and
//   414-point phones and the tablet); the screen adds the street, phone and
//   zip labels and moves views by the content: the address block is centred
//   above the address line; without a discount the four product lines move
//   10 points down; without a coupon the tax and total move up by the
//   coupon row's height; without tax the total moves 13 points up.
// - Copies: ((coupon + (total - shipping - tax) - discount) / items total +
//   0.5), truncated; 0 when the items total is 0 or less (there is nothing
//   to divide by).
// - A coupon line item (described as the kit's "Coupon Discount(s)") shows
//   that text as the order's coupon code; the screen writes it back to the
//   order it was given.
// - An order of a status the kit does not know shows the kit's "Unknown"
//   (with a log line) unless the caller gave a status text.
// - Every visible text is a key of the kit's table (GLWUIUtils::text).
//
// Threads: main thread. Ownership: the screen holds its order and views.
// Failure: none; absent fields show as empty texts.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "print/orders/GLWOrder.h"

// Registers the detail screen's layouts (idempotent).
void GLWRegisterOrderInfoNibs();

class GLWOrderSummaryInfoController : public platform::ViewController {
 public:
  explicit GLWOrderSummaryInfoController(std::string nibName);
  // The screen with its title "Order Info" and back button.
  static std::shared_ptr<GLWOrderSummaryInfoController> initWithNibName(const std::string& nibName);
  // The layout for this device: the 375-point phone's, the 414-point
  // phone's, else the base one, each with the tablet's substitution.
  static std::string deviceNibName();

  std::shared_ptr<GLWOrder> order;
  std::string orderStatusString;
  bool isFromOrderToHandleController = false;

  void viewDidLoad() override;
  void backButtonClicked();
  void formatFonts();
  static std::string nullGuard(const std::optional<std::string>& text) { return text.value_or(""); }
  static std::string nullToBlank(const std::optional<std::string>& text, bool newline) {
    return text ? *text + (newline ? "\n" : "") : "";
  }
  // The copies of the product line (see above).
  static int copiesOf(double couponTotal, double total, double shipping, double tax, double discountTotal,
                      double itemsTotal);

  // Outlets (set by the nib) and the labels the screen makes.
  std::shared_ptr<platform::ScrollView> mScrollView;
  std::shared_ptr<platform::ImageView> addressLine, paymentWayLine, couponCodeLine, totalLine;
  std::shared_ptr<platform::Label> userNameLabel, productDescriptionLabel, quantityNumberLabel, priceLabel,
      numberOfPhotos, discountLabel, discountValueLabel, shippingMethodTitle, shippingMethodOption, shippingPrice,
      createDateTitle, createDateValue, orderStatusTitle, orderStatus, paymentWayTitle, paymentWay, couponCodeTitle,
      couponCode, couponAmount, taxTitle, taxAmount, totalTitle, totalAmount;
  std::shared_ptr<platform::Label> streetLabel, phoneNumber, zipCodeLabel;

 private:
  void fill();
};
