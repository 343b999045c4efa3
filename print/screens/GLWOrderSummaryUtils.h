// GLWOrderSummaryUtils: text and layout helpers of the kit's order summary
// screens, class functions only, reading the order under way from the kit's
// controller (its project, quantity, server order, chosen recipients and
// language bundle). Texts are keys of the kit's table "Localizable_glwlib".
//
// - `discountOnOrder`: the sum of the server order's discount line items
//   (price x quantity, in 32-bit floats) less its cash balance; 0 without a
//   server order. Negative when there is a discount.
// - `formatPromoDiscount`: "(" becomes "-", ")" goes ("(¥1.50)" -> "-¥1.50").
// - `errorStringFromError`: the promotion-code text of a service error
//   (codes 48 to 56 of the kit's domain), else "The promo code is not
//   applicable".
// - `setOfString`: the quantity phrase ("%ld %@", or "%d %@ of %ld %@" for
//   sets; one set of prints is told as its number of pieces).
// - `displayName`, `formatReturnAddress`: a contact's name and its return-
//   address block (an absent province or postal code prints as "").
// - `updateRecipientList`: the recipient block of the chosen contacts (three
//   named, a fourth named only when there are exactly four, "+ %d more"
//   beyond); answers the block's bottom plus its margin.
// - `setTop`: stacks a row (hidden rows take no room); `centerProductView`
//   sets a view's top (17 on tablets, 10 on phones, 0 when not centred).
// - `loadFromNib`: the first view a registered layout makes, or nullptr.
//
// Threads: main thread (they read the controller and touch views).
// Ownership: views passed stay the caller's. Failure: none; missing data
// gives empty texts, 0 or nullptr.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "print/recipients/GLWAddress.h"

namespace platform {
class Label;
class View;
}  // namespace platform

class GLWOrderSummaryUtils {
 public:
  static std::shared_ptr<platform::View> loadFromNib(const std::string& nibName);
  static std::string setOfString();
  static float discountOnOrder();
  static void centerProductView(bool center, platform::View& view);
  static std::optional<std::string> displayName(const GLWAddressBook& contact);
  static std::int32_t setTop(std::int32_t top, platform::View& row, std::int32_t height, platform::View* arrow,
                             platform::View* line);
  static std::string formatReturnAddress(const GLWAddressBook* contact);
  static std::int32_t updateRecipientList(platform::Label& list, platform::Label& overflow, platform::Label& count,
                                          std::int32_t lineSpacing);
  static std::string formatPromoDiscount(const std::string& text);
  static std::string errorStringFromError(const platform::Error& error);
};
