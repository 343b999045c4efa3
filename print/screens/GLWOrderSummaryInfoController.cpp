/*
 * Builds and fills a read-only order summary screen for one order. The views are laid out in code
 * and registered as four named nibs, one per screen width, and a nib's builder stores its views
 * into the controller's outlets when the owner is this controller. Call order matters: the
 * constructor registers the nibs, the nib supplies the outlets, and viewDidLoad then creates the
 * three address labels, styles every label and runs fill. fill writes the order's text into the
 * labels, computes the copy count from the line-item sums, and hides or shifts rows for missing
 * discount, coupon and tax values.
 */
#include "print/screens/GLWOrderSummaryInfoController.h"

#include <cmath>

#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/string_ops.h"
#include "platform/ui/font.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/screens/GLWOrderSummaryUtils.h"

using platform::Rect;

namespace {

// Log category for the warning that fill writes when an order has an unknown status and no
// override text.
constexpr platform::LogCategory kLog{"print-kit"};
// Each of these names is bound by GLWRegisterOrderInfoNibs to orderInfoNib with its own width:
// 320, 375, 414 or 540.
constexpr const char* kBaseNib = "GLWOrderSummaryInfoController";
constexpr const char* kIphone6Nib = "GLWIphone6OrderSummaryInfoController";
constexpr const char* kIphone6PlusNib = "GLWIphone6PlusOrderSummaryInfoController";
constexpr const char* kPadNib = "GLWPadOrderSummaryInfoController";

// Creates a view of type V with the given frame, adds it to parent and returns it so the caller
// can keep it as an outlet.
template <typename V>
std::shared_ptr<V> add(platform::View& parent, const Rect& frame) {
  auto v = std::make_shared<V>(frame);
  parent.addSubview(v);
  return v;
}

// Adds a label that is left-aligned unless the caller passes another alignment.
std::shared_ptr<platform::Label> label(platform::View& parent, const Rect& frame,
                                       platform::TextAlignment alignment = platform::TextAlignment::Left) {
  auto l = add<platform::Label>(parent, frame);
  l->setTextAlignment(alignment);
  return l;
}

// Adds a 1-point-high, full-width separator whose border-grey background draws the line.
std::shared_ptr<platform::ImageView> line(platform::View& parent, double y, double width) {
  auto v = add<platform::ImageView>(parent, Rect::make(0, y, width, 1));
  v->setBackgroundColor(glw_colors::kBorderGrey);
  return v;
}

// The layout: one scrolling column under the navigation bar, `width` wide.
std::vector<std::shared_ptr<platform::Responder>> orderInfoNib(platform::Responder* owner, double width) {
  using platform::TextAlignment;
  // The scroll view starts 64 points down, below the navigation bar, and fills the rest of the
  // screen. Its content height is fixed at 470, so it scrolls only when less than 470 points
  // remain.
  const double height = platform::Screen::main().bounds().size.height;
  auto view = std::make_shared<platform::View>(Rect::make(0, 0, width, height));
  view->setBackgroundColor(platform::Color::whiteColor());
  auto scroll = add<platform::ScrollView>(*view, Rect::make(0, 64, width, height - 64));
  scroll->setContentSize({width, 470});
  auto& s = *scroll;
  // At width 320: left = 15, full = 290, half = 145, right = 160, so right-hand labels cover x 160
  // to 305.
  const double left = 15, full = width - 30, half = (width - 30) / 2, right = width / 2;
  const auto R = TextAlignment::Right;
  // If owner is not this controller, the views are still built and returned, but no outlets are
  // set.
  auto* c = dynamic_cast<GLWOrderSummaryInfoController*>(owner);
  auto userName = label(s, Rect::make(left, 10, full, 20));
  auto addressLine = line(s, 110, width);
  auto product = label(s, Rect::make(left, 120, half + 40, 20));
  auto price = label(s, Rect::make(right, 120, half, 20), R);
  auto quantity = label(s, Rect::make(left, 142, half, 20));
  auto photos = label(s, Rect::make(right, 142, half, 20), R);
  auto discount = label(s, Rect::make(left, 166, half, 20));
  auto discountValue = label(s, Rect::make(right, 166, half, 20), R);
  auto shippingTitle = label(s, Rect::make(left, 196, half + 40, 20));
  auto shippingPrice = label(s, Rect::make(right, 196, half, 20), R);
  auto shippingOption = label(s, Rect::make(left, 216, full, 20));
  auto dateTitle = label(s, Rect::make(left, 246, half, 20));
  auto dateValue = label(s, Rect::make(right - 40, 246, half + 40, 20), R);
  auto statusTitle = label(s, Rect::make(left, 270, half, 20));
  auto status = label(s, Rect::make(right, 270, half, 20), R);
  auto paymentLine = line(s, 300, width);
  auto paymentTitle = label(s, Rect::make(left, 310, half, 20));
  auto payment = label(s, Rect::make(right, 310, half, 20), R);
  auto couponLine = line(s, 340, width);
  auto couponTitle = label(s, Rect::make(left, 350, half, 20));
  auto coupon = label(s, Rect::make(right, 350, half, 20), R);
  auto couponAmount = label(s, Rect::make(right, 370, half, 20), R);
  auto taxTitle = label(s, Rect::make(left, 400, half, 20));
  auto tax = label(s, Rect::make(right, 400, half, 20), R);
  auto totalTitle = label(s, Rect::make(left, 426, half, 20));
  auto total = label(s, Rect::make(right, 426, half, 20), R);
  auto totalLine = line(s, 452, width);
  if (c) {
    c->setView(view);
    c->mScrollView = scroll;
    c->addressLine = addressLine;
    c->paymentWayLine = paymentLine;
    c->couponCodeLine = couponLine;
    c->totalLine = totalLine;
    c->userNameLabel = userName;
    c->productDescriptionLabel = product;
    c->quantityNumberLabel = quantity;
    c->priceLabel = price;
    c->numberOfPhotos = photos;
    c->discountLabel = discount;
    c->discountValueLabel = discountValue;
    c->shippingMethodTitle = shippingTitle;
    c->shippingMethodOption = shippingOption;
    c->shippingPrice = shippingPrice;
    c->createDateTitle = dateTitle;
    c->createDateValue = dateValue;
    c->orderStatusTitle = statusTitle;
    c->orderStatus = status;
    c->paymentWayTitle = paymentTitle;
    c->paymentWay = payment;
    c->couponCodeTitle = couponTitle;
    c->couponCode = coupon;
    c->couponAmount = couponAmount;
    c->taxTitle = taxTitle;
    c->taxAmount = tax;
    c->totalTitle = totalTitle;
    c->totalAmount = total;
  }
  // Only the root view is returned; the rest stay reachable through the view tree and the outlets.
  return {view};
}

// Shifts a view vertically by dy and does nothing for null, so optional outlets can be passed
// straight in.
void moveY(platform::View* view, double dy) {
  if (!view) return;
  Rect f = view->frame();
  f.origin.y += dy;
  view->setFrame(f);
}

// True for a missing value, an empty string or spaces only, since find_first_not_of on "" returns
// npos.
bool blank(const std::optional<std::string>& text) {
  return !text || text->find_first_not_of(' ') == std::string::npos;
}

// The amount is narrowed to float before localizing, so very large or very precise values lose
// digits.
std::string money(double amount) { return GLWUIUtils::localizeCurrency(static_cast<float>(amount)); }

// Short helper that looks up the localized text for a key.
std::string t(const std::string& key) { return GLWUIUtils::text(key); }

}  // namespace

// Checking only the base name keeps later calls idempotent, because all four names are registered
// together right after that check.
void GLWRegisterOrderInfoNibs() {
  using platform::Nib;
  if (Nib::exists(kBaseNib)) return;
  Nib::registerNib(kBaseNib, [](platform::Responder* o) { return orderInfoNib(o, 320); });
  Nib::registerNib(kIphone6Nib, [](platform::Responder* o) { return orderInfoNib(o, 375); });
  Nib::registerNib(kIphone6PlusNib, [](platform::Responder* o) { return orderInfoNib(o, 414); });
  Nib::registerNib(kPadNib, [](platform::Responder* o) { return orderInfoNib(o, 540); });
}

// Registering here ensures the nib names exist before the view controller loads its nib.
GLWOrderSummaryInfoController::GLWOrderSummaryInfoController(std::string nibName)
    : platform::ViewController(std::move(nibName)) {
  GLWRegisterOrderInfoNibs();
}

// The back action holds the screen through a weak_ptr, so the button's action keeps no strong
// reference to the screen that owns it.
std::shared_ptr<GLWOrderSummaryInfoController> GLWOrderSummaryInfoController::initWithNibName(
    const std::string& nibName) {
  auto screen = std::make_shared<GLWOrderSummaryInfoController>(nibName);
  GLWUIUtils::initTitle(t("Order Info"), screen->navigationItem());
  GLWUIUtils::initBackButtonOn(
      *screen, platform::ControlAction{"backButtonClicked",
                                       platform::bindWeak(std::weak_ptr<GLWOrderSummaryInfoController>(screen),
                                                          &GLWOrderSummaryInfoController::backButtonClicked)});
  return screen;
}

// Picks the iPhone 6 or 6 Plus layout when the device matches and otherwise the base layout,
// leaving the final name to GLWUIUtils::deviceNibName.
std::string GLWOrderSummaryInfoController::deviceNibName() {
  if (GLWUIUtils::isIphone6()) return GLWUIUtils::deviceNibName(kIphone6Nib);
  if (GLWUIUtils::isIphone6Plus()) return GLWUIUtils::deviceNibName(kIphone6PlusNib);
  return GLWUIUtils::deviceNibName(kBaseNib);
}

void GLWOrderSummaryInfoController::backButtonClicked() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

int GLWOrderSummaryInfoController::copiesOf(double couponTotal, double total, double shipping, double tax,
                                            double discountTotal, double itemsTotal) {
  // Nothing to divide by: no copies (rather than a division by zero).
  if (!(itemsTotal > 0)) return 0;
  // Rounds half up for non-negative results. Example: coupon 0, total 25, shipping 5, tax 0,
  // discount 0, items 10 gives (0 + 20 - 0) / 10 + 0.5 = 2.5, which becomes 2 copies.
  const double copies = (couponTotal + (total - shipping - tax) - discountTotal) / itemsTotal + 0.5;
  // NaN, infinity or a value outside int range returns 0 instead of an undefined cast.
  if (!std::isfinite(copies) || copies >= 2147483647.0 || copies <= -2147483648.0) return 0;
  return static_cast<int>(copies);
}

// The address labels are not part of the nib, so they must exist before formatFonts styles them
// and fill sets their text and frames.
void GLWOrderSummaryInfoController::viewDidLoad() {
  streetLabel = std::make_shared<platform::Label>();
  phoneNumber = std::make_shared<platform::Label>();
  zipCodeLabel = std::make_shared<platform::Label>();
  formatFonts();
  fill();
}

// Null outlets are skipped, so styling is safe before or without a nib. The address labels also
// get the grey text colour.
void GLWOrderSummaryInfoController::formatFonts() {
  for (auto* l : {&userNameLabel, &productDescriptionLabel, &quantityNumberLabel, &shippingMethodTitle,
                  &shippingPrice, &createDateTitle, &orderStatusTitle, &paymentWayTitle, &couponCodeTitle, &taxTitle,
                  &taxAmount, &totalTitle, &totalAmount})
    if (*l) GLWUIUtils::formatText(**l, 3);
  for (auto* l : {&streetLabel, &phoneNumber, &zipCodeLabel})
    if (*l) {
      GLWUIUtils::formatText(**l, 6);
      (*l)->setTextColor(glw_colors::kLabelGrey);
    }
  for (auto* l : {&priceLabel, &numberOfPhotos, &discountValueLabel, &couponAmount})
    if (*l) GLWUIUtils::formatText(**l, 6);
  if (discountLabel) GLWUIUtils::formatText(*discountLabel, 4);
  for (auto* l : {&shippingMethodOption, &createDateValue, &orderStatus, &paymentWay, &couponCode})
    if (*l) {
      GLWUIUtils::formatText(**l, 6);
      GLWUIUtils::formatLabelTextColor(**l, 0);
    }
}

void GLWOrderSummaryInfoController::fill() {
  // Without an order, the name label or the scroll view, nothing is filled. The other outlets are
  // used without checks and are expected to come from orderInfoNib.
  if (!order || !userNameLabel || !mScrollView) return;
  GLWOrder& o = *order;
  const GLWOrderAddress empty;
  // A missing shipping address is treated as an address with no fields, so the labels show their
  // prefixes only.
  const GLWOrderAddress& a = o.shippingAddress ? *o.shippingAddress : empty;

  // Recipient and address block.
  userNameLabel->setText(t("Received Name:") + (a.name ? platform::uppercaseString(*a.name) : ""));
  streetLabel->setText(t("Ship Address:china") + nullGuard(a.province) + nullGuard(a.city) + nullGuard(a.street1) +
                       nullGuard(a.street2) + nullGuard(a.street3));
  // A blank phone gets empty text, zero height and no place in the layout.
  const bool showPhone = !blank(a.phone);
  phoneNumber->setText(showPhone ? t("Phone Number:") + *a.phone : "");
  zipCodeLabel->setText(t("Zip Code:") + nullGuard(a.postalCode));
  const Rect nameFrame = userNameLabel->frame();
  // Each address label is measured with char wrap inside the name label's width and at most three
  // times its height.
  const platform::Size box{nameFrame.size.width, nameFrame.size.height * 3};
  const auto measure = [&](const platform::Label& l) {
    return platform::sizeWithFont(l.text(), l.font(), box, platform::LineBreakMode::CharWrap);
  };
  const platform::Size street = measure(*streetLabel);
  const platform::Size phone = showPhone ? measure(*phoneNumber) : platform::Size{0, 0};
  const platform::Size zip = measure(*zipCodeLabel);
  // Centres the address block above the address line. Example: line at 110, heights 20 + 40 + 20 +
  // 20 = 100 give y = (110 - 100) / 2 = 5.
  double y = (addressLine->frame().origin.y - (nameFrame.size.height + street.height + phone.height + zip.height)) / 2;
  userNameLabel->setFrame(Rect::make(nameFrame.origin.x, y, nameFrame.size.width, nameFrame.size.height));
  y += nameFrame.size.height;
  using Placed = std::pair<std::shared_ptr<platform::Label>, platform::Size>;
  for (const auto& [l, size] : std::vector<Placed>{{streetLabel, street}, {phoneNumber, phone}, {zipCodeLabel, zip}}) {
    if (l == phoneNumber && !showPhone) continue;
    l->setTextAlignment(platform::TextAlignment::Left);
    l->setNumberOfLines(0);
    l->setLineBreakMode(platform::LineBreakMode::CharWrap);
    l->setFrame(Rect::make(nameFrame.origin.x, y, size.width, size.height));
    mScrollView->addSubview(l);
    y += size.height;
  }

  // Sums over the line items.
  double itemsTotal = 0, discountTotal = 0, couponTotal = 0;
  // Counts quantities of ITEM_PRICE items only and is multiplied by copies for the photo total.
  long long photoCount = 0;
  const std::string couponText = t("Coupon Discount(s)");
  for (const auto& item : o.lineItems) {
    if (!item) continue;
    const double price = item->itemPrice.doubleValue();
    const double quantity = item->quantity.doubleValue();
    if (item->type == GLWOrderLineItemType::ITEM_PRICE) {
      itemsTotal += price * quantity;
      photoCount += item->quantity.intValue();
    } else if (item->type == GLWOrderLineItemType::DISCOUNT) {
      discountTotal += price * quantity;
    }
    // Coupon items are matched by their localized description. Negative prices make couponTotal
    // positive, whatever the item type.
    if (item->itemDescription == couponText) couponTotal -= price;
  }
  // A numeric cash balance adds to the discount as a negative amount.
  if (o.orderCashBalance.isNumber()) discountTotal -= o.orderCashBalance.doubleValue();
  const double total = o.total.doubleValue(), shipping = o.shipping.doubleValue(), tax = o.tax.doubleValue();
  const int copies = copiesOf(couponTotal, total, shipping, tax, discountTotal, itemsTotal);

  // Product lines.
  productDescriptionLabel->setText(t("Photo size: 4X6") + "（" + std::to_string(copies) + t("piece") + "）");
  quantityNumberLabel->setText(GLWFillFormat(t("QTY: %d"), {std::to_string(photoCount)}));
  // For a copy count below 1 the price is the plain item total; otherwise it is scaled, for
  // example 10 × 2 copies = 20.
  priceLabel->setText(money(copies < 1 ? itemsTotal : itemsTotal * copies));
  numberOfPhotos->setText(GLWFillFormat(t("%d photos totally"), {std::to_string(copies * photoCount)}));

  // Only a negative discount is shown. Otherwise both discount labels are hidden and the four
  // product labels move down 10 points into the gap.
  if (discountTotal < 0) {
    discountLabel->setText(t("Discount"));
    discountValueLabel->setText(GLWOrderSummaryUtils::formatPromoDiscount(money(discountTotal)));
  } else {
    discountLabel->setHidden(true);
    discountValueLabel->setHidden(true);
    for (auto* l : {productDescriptionLabel.get(), quantityNumberLabel.get(), priceLabel.get(), numberOfPhotos.get()})
      moveY(l, 10);
  }

  shippingMethodTitle->setText(t("SHIPPING & HANDLING:"));
  shippingMethodOption->setText(GLWUIUtils::getShippingTitleTextFromCode("UFC"));
  shippingPrice->setText(money(shipping));

  createDateTitle->setText(t(isFromOrderToHandleController ? "Order placed date:" : "Create Date:"));
  createDateValue->setText(nullGuard(o.invoiceDate));

  orderStatusTitle->setText(t("Order Status:"));
  // A non-empty orderStatusString set by the caller replaces the order's own status text.
  if (orderStatusString.empty() && o.status == GLWOrderStatus::UNKNOWN)
    platform::logWarning(kLog, "an order of a status the kit does not know shows as \"" + o.statusString() + "\"");
  orderStatus->setText(orderStatusString.empty() ? t(o.statusString()) : orderStatusString);

  paymentWayTitle->setText(t("Way of Payment:"));
  paymentWay->setText(t(o.shippingOption == std::string("COD") ? "COD" : "CNL"));

  // A positive coupon sum writes the coupon label text into the order's couponCode, so that row is
  // shown.
  if (couponTotal > 0) o.couponCode = couponText;
  if (!blank(o.couponCode)) {
    couponCodeTitle->setText(t("Coupon Code:"));
    couponCode->setText(*o.couponCode);
    couponAmount->setText(couponTotal > 0 ? GLWOrderSummaryUtils::formatPromoDiscount(money(-couponTotal)) : "");
  } else {
    for (platform::View* v : {static_cast<platform::View*>(couponCodeTitle.get()), static_cast<platform::View*>(couponCode.get()),
                              static_cast<platform::View*>(couponAmount.get()), static_cast<platform::View*>(couponCodeLine.get())})
      v->setHidden(true);
    // With no coupon, the rows below move up by the gap between the two lines: 340 - 300 = 40
    // points in orderInfoNib.
    const float shift = static_cast<float>(couponCodeLine->frame().origin.y - paymentWayLine->frame().origin.y);
    for (platform::View* v : {static_cast<platform::View*>(taxTitle.get()), static_cast<platform::View*>(taxAmount.get()),
                              static_cast<platform::View*>(totalTitle.get()), static_cast<platform::View*>(totalAmount.get()),
                              static_cast<platform::View*>(totalLine.get())})
      moveY(v, -shift);
  }

  // A zero tax hides the tax row and lifts the total row 13 points, after any coupon shift already
  // applied.
  if (tax != 0) {
    taxTitle->setText(t("TAX:"));
    taxAmount->setText(money(tax));
  } else {
    taxTitle->setHidden(true);
    taxAmount->setHidden(true);
    moveY(totalTitle.get(), -13);
    moveY(totalAmount.get(), -13);
  }

  totalTitle->setText(t("ORDER TOTAL:"));
  totalAmount->setText(money(total));
}
