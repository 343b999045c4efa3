// The checkout filling in: the refresh with its binding and grant decision,
// the first recipient, the priced order and its quantity, and the promotion
// code, against the local print service pricing the orders.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/core/notification_center.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/durations.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/string_picker_sheet.h"
#include "platform/ui/ui_driver.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "platform/text/string_ops.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/test_support.h"
#include "print/screens/GLWAccountScreens.h"
#include "print/screens/checkout_fixture.h"
#include "print/recipients/GLWKitContactListController.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/geocoding_service.h"

namespace {

using platform::Value;

using printtest::tx;

// A host that answers the binding call with a fixed result.
class BindingHost : public GLWWidgetDelegate {
 public:
  explicit BindingHost(int result) : result_(result) {}
  // Each md5 asked is recorded, so a case can check both whether binding was asked and with which
  // id.
  int bindUserIdWithPlimbo(const std::string& md5) override {
    asked.push_back(md5);
    return result_;
  }
  std::vector<std::string> asked;

 private:
  int result_;
};

class GLWOrderSummaryFillTest : public CheckoutTest {
 protected:
  // Matches the method exactly and the path by substring. "order/@me/@self" therefore also matches
  // the PUT paths ending in "/", and the method is what keeps creation (POST) apart from updates
  // (PUT).
  std::vector<localsvc::RecordedRequest> calls(const std::string& method, const std::string& part) {
    std::vector<localsvc::RecordedRequest> out;
    for (auto& r : restRequests())
      if (r.method == method && r.path.find(part) != std::string::npos) out.push_back(r);
    return out;
  }
  // One product line, plus a line of type UNKNOWN priced 5 that per-item pricing must skip. The
  // total is unit times quantity plus 8 shipping plus tax; for example, (3, 1, 0) gives 11.
  static std::shared_ptr<GLWOrder> pricedOrder(double unit, std::int64_t quantity, double tax) {
    auto order = std::make_shared<GLWOrder>();
    auto item = std::make_shared<GLWOrderLineItem>();
    item->itemPrice = Value(unit);
    item->quantity = Value(quantity);
    auto shipping = std::make_shared<GLWOrderLineItem>();
    shipping->type = GLWOrderLineItemType::UNKNOWN;
    shipping->itemPrice = Value(5.0);
    order->lineItems = {item, shipping};
    order->shipping = Value(8.0);
    order->tax = Value(tax);
    order->total = Value(unit * static_cast<double>(quantity) + 8.0 + tax);
    return order;
  }
  // A contact with one address. A street of only spaces (or an empty one) also blanks the city,
  // province and postal code. The phone is set only when one is given.
  static std::shared_ptr<GLWPeople> person(const std::string& last, const std::string& display,
                                           const std::string& street, const std::string& phone = "") {
    auto p = std::make_shared<GLWPeople>();
    p->lastName = last;
    p->displayName = display;
    p->name = std::make_shared<GLWContactName>();
    p->name->givenName = display;
    auto address = std::make_shared<GLWContactAddress>();
    const bool blanks = street.find_first_not_of(' ') == std::string::npos;
    address->street1 = street;
    address->city = blanks ? "  " : "杭州市";
    address->province = blanks ? "  " : "浙江省";
    address->postalCode = blanks ? " " : "310000";
    address->country = "CN";
    if (!phone.empty()) address->phone = phone;
    p->addressList = std::vector<std::shared_ptr<GLWContactAddress>>{address};
    return p;
  }
};

// --- refresh ---

TEST_F(GLWOrderSummaryFillTest, TheRefreshGrowsTheAddressRowAndPutsEveryAmountBack) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  const auto& m = screen->metrics();
  // The photo row's position and the address row's height at open show how far the address row
  // grows and that the rows below move with it.
  const double photoY = screen->photoValueView->frame().origin.y;
  const double addressH = screen->addressView->frame().size.height;

  struct Case {
    const char* what;
    std::string street, addressPhone, contactPhone, expectedPhone;
  };
  // The address's own phone is preferred over the contact's. With neither, the localized "No
  // Phone" text follows the prefix.
  const Case cases[] = {
      {"a long address, its own phone", std::string(30, 'X') + "路一百二十三号某某小区九幢三单元七〇一室", "0571-1", "138", "0571-1"},
      {"a short address, the contact's phone", "文一路", "", "13800138000", "13800138000"},
      {"no phone at all", "文一路", "", "", tx("No Phone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto contact = std::make_shared<GLWAddressBook>();
    contact->firstName = "Bob";
    if (!c.contactPhone.empty()) contact->phoneNumber = c.contactPhone;
    contact->address = std::make_shared<GLWAddressBookAddress>();
    contact->address->province = "浙江省";
    contact->address->city = "杭州市";
    contact->address->street1 = c.street;
    contact->address->postalCode = "310000";
    if (!c.addressPhone.empty()) contact->address->phone = c.addressPhone;
    controller().setOrderAddress(contact);
    screen->refreshOrderView();
    EXPECT_EQ(screen->phoneLabel->text(), tx("Phone Number:") + c.expectedPhone);
    EXPECT_TRUE(screen->pleaseAddAddressLabel->isHidden());
    // The labels' heights and gaps: the block grows the row by what it needs.
    double block = 3 * m.vAddressLabelsGap;
    for (const auto& l : {screen->nameLabel, screen->addressLabel, screen->phoneLabel, screen->zipCodeLabel})
      block += l->frame().size.height;
    const double button = screen->addressButton->frame().size.height;
    if (m.originalAddressButtonHeight > block + 2 * m.gapToTopEdge) {
      EXPECT_EQ(button, m.originalAddressButtonHeight) << "centred";
      EXPECT_DOUBLE_EQ(screen->nameLabel->frame().origin.y, (m.originalAddressButtonHeight - block) / 2);
    } else {
      EXPECT_DOUBLE_EQ(button, block + 2 * m.gapToTopEdge);
    }
    // Every pixel the address row grew moves the photo row down by the same amount, and the total
    // view sits right under the code row.
    const double grown = screen->addressView->frame().size.height - addressH;
    EXPECT_DOUBLE_EQ(screen->photoValueView->frame().origin.y, photoY + grown);
    EXPECT_DOUBLE_EQ(screen->orderTotalView->frame().origin.y,
                     screen->couponCodeView->frame().origin.y + screen->couponCodeView->frame().size.height);
    // Until the update answers.
    EXPECT_EQ(screen->quantityLabel->text(), tx("QTY: %d").replace(tx("QTY: %d").find("%d"), 2, "1"));
    for (const auto& l : {screen->photoPriceLabel, screen->shippingPriceLabel, screen->taxLabel, screen->orderTotalLabel})
      EXPECT_EQ(l->text(), "--");
    ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  }
  // Only the first case's long street can make the row taller than it was at open.
  EXPECT_GT(screen->addressView->frame().size.height, addressH) << "the long address grew the row";
}

TEST_F(GLWOrderSummaryFillTest, TheBindingAndGrantDecision) {
  // The logged-in user's id as md5. A host is expected to be asked with it, and the host data's
  // userId is compared with it.
  const std::string md5 = GLWWidgetController::md5(controller().auth()->getLoginSettings()->at("userId").text()).value();
  struct Case {
    const char* what;
    std::optional<int> host;  // none: no host delegate
    bool serverOrder;
    std::string bound;  // the host data's user id
    bool flags;
    bool asked;
    std::int64_t hintTag;  // 0: none
    bool grant;
  };
  // Per the table, host results 0, 32001, -5 and -1 lead to bound, bound to another, treated as no
  // host, and failed. Without a host, the stored userId decides. With a server order, the host is
  // never asked and only a binding to this user grants.
  const Case cases[] = {
      {"bound now", 0, false, "", true, true, 0, true},
      {"bound to another, flag on", 32001, false, "", true, true, 1001, false},
      {"bound to another, flag off", 32001, false, "", false, true, 0, false},
      {"-5: as without a host", -5, false, "", true, true, 0, false},
      {"-1: binding failed", -1, false, "", true, true, 0, false},
      {"no host, bound to this user", std::nullopt, false, md5, true, false, 0, true},
      {"no host, bound to another user, flag on", std::nullopt, false, "other", true, false, 1000, false},
      {"no host, bound to another user, flag off", std::nullopt, false, "other", false, false, 0, false},
      {"a server order, bound to this user", 0, true, md5, true, false, 0, true},
      {"a server order, not bound", 0, true, "", true, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen = open(true);
    ASSERT_TRUE(screen);
    // No host result means a null delegate, so binding can only be judged from the user data.
    auto hostDelegate = c.host ? std::make_shared<BindingHost>(*c.host) : nullptr;
    controller().setDelegate(hostDelegate);
    // An empty bound id gives empty user data rather than an empty userId.
    controller().setUserData(c.bound.empty() ? platform::Dict{} : platform::Dict{{"userId", Value(c.bound)}});
    controller().setPromotionIds({"P-101"});
    if (c.serverOrder) controller().setServerOrder(pricedOrder(3, 1, 0));
    // One flag drives both hint defaults, so the hint tag shows only when the flags are on.
    platform::UserDefaults::standard().setBool(kGLWAccountNotBindedHintKey, c.flags);
    platform::UserDefaults::standard().setBool(kGLWAccountBindAnotherHintKey, c.flags);
    // The grant count before the refresh lets each case expect exactly zero or one more grant.
    const auto grantsBefore = print->promotionGrants().size();
    screen->refreshOrderView();
    EXPECT_EQ(hostDelegate && !hostDelegate->asked.empty(), c.asked);
    if (hostDelegate && c.asked) {
      EXPECT_EQ(hostDelegate->asked.front(), md5);
    }
    // Only the two hint tags count. If several alerts show, the last one in the list decides.
    std::int64_t shownTag = 0;
    for (const auto& alert : platform::AlertView::visibleAlerts())
      if (alert->tag() == 1000 || alert->tag() == 1001) shownTag = alert->tag();
    EXPECT_EQ(shownTag, c.hintTag);
    // Without a server order, the refresh creates and prices one. With one, it only needs the
    // spinner to go.
    if (!c.serverOrder) ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
    else
      ASSERT_TRUE(platform::MainLoop::shared().runUntil(
          [&] { return !screen->view()->viewWithTag(kGLWSpinnerIndicatorTag); }, 10));
    EXPECT_EQ(print->promotionGrants().size(), grantsBefore + (c.grant ? 1 : 0));
    // The promotion ids are emptied exactly when a grant was recorded; a refused or skipped grant
    // keeps them.
    EXPECT_EQ(controller().promotionIds().empty(), c.grant) << "a granted list is cleared";
    // The next case opens a new kit.
    driver->settle();
    driver.reset();
    controller().setNavigationController(nullptr);
    controller().setServerOrder(nullptr);
    controller().setServerProject(nullptr);
    controller().setDelegate(nullptr);
  }
}

// --- recipients ---

TEST_F(GLWOrderSummaryFillTest, TheFirstRecipientByNameSkipsPhonesDuplicatesAndBlanks) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  screen->populateCharIndex();
  // 27 letter groups. The assertions below use index 1 for B, 13 for N and 25 for Z.
  ASSERT_EQ(screen->charIndex().size(), 27u);
  // Aaron is dropped for his phone, the second Bob as a duplicate, and the blank address for its
  // blanks. Sorting by last name then display name puts Zoe (Adams) before Bob (Young).
  const GLWPeopleList people{
      person("Young", "Bob", "文一路 1 号"),
      person("Adams", "Zoe", "文二路 2 号"),
      person("Adams", "Aaron", "文三路 3 号", "13800138000"),  // a phone: left out
      person("Young", "Bob", "文一路 1 号"),                    // the same contact again
      person("Blank", "   ", "   "),                          // an address of blanks
      person("", "", "天目山路 9 号"),                          // no name: "N", but never chosen
  };
  auto kept = GLWOrderSummaryViewController::filteredListFromSortedList(
      GLWOrderSummaryViewController::getSortedArrayFrom(people, "lastName", "displayName"));
  // On failure, the message names the third kept person to show what slipped through.
  ASSERT_EQ(kept.size(), 2u) << (kept.size() > 2 ? kept[2]->lastName.value_or("?") + "/" + kept[2]->displayName.value_or("?") : "");
  EXPECT_EQ(*kept[0]->displayName, "Zoe") << "Adams sorts first";
  EXPECT_EQ(*kept[1]->displayName, "Bob");
  auto groups = screen->populateDictionaryWithGroupedDataFromArray(kept);
  ASSERT_EQ(groups.size(), 27u);
  EXPECT_EQ(groups[1].size(), 1u) << "Bob under B";
  EXPECT_EQ(groups[25].size(), 1u) << "Zoe under Z";
  // A person with no display name, given name or e-mail files under "N".
  auto nameless = person("", "", "x");
  nameless->lastName.reset();
  nameless->displayName.reset();
  nameless->name.reset();
  EXPECT_EQ(screen->populateDictionaryWithGroupedDataFromArray({nameless})[13].size(), 1u);

  // The collection's answer: Bob is saved to the address book and becomes
  // the order address; "UIN" is cleared first.
  auto order = pricedOrder(3, 1, 0);
  order->shippingOption = "UIN";
  controller().setServerOrder(order);
  GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(false);
  screen->contactCollectionSuccessful(people);
  EXPECT_FALSE(order->shippingOption);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return controller().orderAddress() != nullptr; }, 10));
  EXPECT_EQ(controller().orderAddress()->firstName, std::optional<std::string>("Bob"));
  // Saving the chosen contact to the address book is the one POST expected.
  EXPECT_EQ(calls("POST", "addressBook").size(), 1u);
  // The collection is done only when the spinner is gone and the summary has appeared again.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return !screen->view()->viewWithTag(kGLWSpinnerIndicatorTag) && screen->orderViewWillAppearCount() > 0; },
      10));
}

TEST_F(GLWOrderSummaryFillTest, AHostAddressCountsOnlyWhenComplete) {
  struct Case {
    const char* locale;
    bool street2;
    bool used;
  };
  // The locale decides whether a host address with a blank second street line is complete.
  // zh_Hans_CN accepts it, while de_DE needs a real street2.
  const Case cases[] = {{"zh_Hans_CN", false, true}, {"de_DE", false, false}, {"de_DE", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    controller().setOrderAddress(nullptr);
    auto screen = open(true);
    ASSERT_TRUE(screen);
    controller().setGlobalLocale(c.locale);
    auto info = std::make_shared<GLWUserInfo>();
    // A second street line of spaces is expected to be cleared to nothing before the check.
    info->shippingAddress = std::make_shared<GLWAddress>(
        GLWAddress{"Bob", "Young", "文一路", c.street2 ? GLWText("2F") : GLWText("  "), std::nullopt, "杭州市", "浙江省",
                   "310000", "CN"});
    controller().setUserInfo(info);
    controller().setProjectSpec(std::make_shared<GLWProjectSpec>(Value(std::int64_t{-2})));  // no collection
    // Either outcome counts: a new hand-over, or the summary appearing again.
    const auto handedOver = screen->handOvers().size();
    const int returns = screen->orderViewWillAppearCount();
    screen->onGetContacts();
    EXPECT_EQ(info->shippingAddress->street2.has_value(), c.street2) << "blanks are set to nothing";
    EXPECT_EQ(controller().orderAddress() != nullptr, c.used);
    // The other product's sheet is fetched again and the chain hands over
    // anew (or, once fetched, the contacts are collected and the summary
    // comes back).
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return screen->handOvers().size() > handedOver || screen->orderViewWillAppearCount() > returns; }, 10));
    driver->settle();
    driver.reset();
    controller().setNavigationController(nullptr);
  }
}

TEST_F(GLWOrderSummaryFillTest, TheAddressSheetOffersThreeTwoOrNoActions) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  controller().setOrderAddress(std::make_shared<GLWAddressBook>());
  screen->addressButtonClicked();
  // Signed in and with an address, all three actions are offered before Cancel.
  EXPECT_EQ(driver->alert().buttons(),
            (std::vector<std::string>{tx("Edit Address"), tx("Select Address"), tx("Add Address"), tx("Cancel")}));
  driver->alert().tap(tx("Cancel"));
  driver->settle();
}

// --- prices ---

TEST_F(GLWOrderSummaryFillTest, PricesPerItemAndTheTotalsRow) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  auto& project = *controller().project();
  // The sheet's set size multiplies the photo price. For example, unit 3, quantity 3 and n = 2
  // show 18.
  const std::int64_t n = project.getSoldInSetsOf();
  // Prints: no division by the set size.
  controller().setQuantity(3);
  auto order = pricedOrder(3, 3, 0);
  controller().setServerOrder(order);
  EXPECT_FLOAT_EQ(screen->currentPricePerItem(), 3.0f) << "other line types do not count";
  screen->orderUpdated(order);
  EXPECT_EQ(screen->photoPriceLabel->text(), GLWUIUtils::localizeCurrency(3.0f * 3 * static_cast<float>(n)));
  EXPECT_TRUE(screen->taxTitle->isHidden()) << "a zero tax hides its line";
  // A zero tax also centres the total title vertically in its button.
  EXPECT_DOUBLE_EQ(screen->orderTotalTitle->frame().origin.y,
                   (screen->orderTotalButton->frame().size.height - screen->orderTotalTitle->frame().size.height) * 0.5);
  // A tax shows its line; a missing total and a negative shipping show "--".
  order->tax = Value(1.5);
  order->total = Value();
  order->shipping = Value(-1.0);
  screen->orderUpdated(order);
  EXPECT_FALSE(screen->taxTitle->isHidden());
  EXPECT_EQ(screen->orderTotalLabel->text(), "--");
  EXPECT_EQ(screen->shippingPriceLabel->text(), "--");
}

TEST_F(GLWOrderSummaryFillTest, TheUpdateBranchesAndTheErrorRules) {
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  // From scratch: a project and an order were made.
  EXPECT_EQ(calls("POST", "project/@me/@self").size(), 1u);
  EXPECT_EQ(calls("POST", "order/@me/@self").size(), 1u);
  EXPECT_EQ(screen->photoPriceLabel->text(), GLWUIUtils::localizeCurrency(3.0f * 2));
  // A saved order: its quantity is saved (PUT).
  screen->updateOrderWithQuantity(3);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return screen->quantityLabel->text().find('3') != std::string::npos; }, 10));
  EXPECT_EQ(calls("PUT", "order/@me/@self/").size(), 1u);

  // A first error is retried silently; after a cure the next one closes.
  print->failNextOrderSave("API_ERROR", "Bad data from client, project_id passed does not matched with created project.");
  screen->updateOrderWithQuantity(2);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return screen->quantityLabel->text().find('2') != std::string::npos; }, 10));
  // Only the first failure is counted, and it is cured by a silent retry with no alert.
  EXPECT_EQ(screen->failureCount(), 1u);
  EXPECT_EQ(platform::ModalRegistry::front(), nullptr) << "no message";
  // The count is still 1 after the cure. This failure therefore gets the pricing alert, and
  // tapping it closes the kit.
  print->failNextOrderSave("API_ERROR", "still wrong");
  screen->updateOrderWithQuantity(4);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return platform::ModalRegistry::front() != nullptr; }, 10));
  EXPECT_EQ(driver->alert().message(), tx("Failed to retrieve pricing information!"));
  driver->alert().tap(tx("Ok"));
  // The kit's closing waits for the alert's dismissal transition.
  driver->advance(platform::kModalTransitionDuration);
  driver->settle();
  EXPECT_FALSE(controller().navigationController()) << "the kit closed";
}

TEST_F(GLWOrderSummaryFillTest, AStoreErrorClosesTheKitAtOnce) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  // Code 43 lies outside the code-error range. handleError closes the kit, and no alert is left
  // standing.
  screen->handleError(platform::Error(kGLWPublisherAuthDomain, 43));
  driver->advance(platform::kModalTransitionDuration);
  driver->settle();
  EXPECT_FALSE(controller().navigationController());
  EXPECT_EQ(platform::ModalRegistry::front(), nullptr);
}

// --- promotion code ---

TEST_F(GLWOrderSummaryFillTest, ACodeIsSentUpperCasedAndARefusalKeepsTheEarlierOne) {
  localsvc::PrintService::CheckoutPricing pricing;
  // "SPRING 10" is accepted, "EXPIRED" is refused with an EXPIRED_COUPON answer, and any code not
  // listed here is refused.
  pricing.coupons["SPRING 10"] = {1.0, "", 0, 0};
  pricing.coupons["EXPIRED"] = {1.0, "EXPIRED_COUPON", 0, 0};
  print->setCheckoutPricing(pricing);
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();

  struct Case {
    std::string typed;
    bool sent;
    std::string shownCode;  // the row's code after the answer
    bool alert;
  };
  // Blanks send nothing. An accepted code is shown upper-cased, and every later refusal alerts
  // while "SPRING 10" stays applied.
  const Case cases[] = {
      {"   ", false, "", false},
      {"spring 10", true, "SPRING 10", false},
      {"nothing", true, "SPRING 10", true},  // 49: the earlier code stays
      {"expired", true, "SPRING 10", true},
      {std::string(200, 'a'), true, "SPRING 10", true},
  };
  for (const auto& c : cases) {
    const std::string& typed = c.typed;
    SCOPED_TRACE(typed.substr(0, 20));
    // The PUT count before the entry shows that the blank case adds no request.
    const auto puts = calls("PUT", "order/@me/@self/").size();
    screen->couponCodeButtonClicked();
    ASSERT_FALSE(screen->couponCodeText->isHidden());
    screen->couponCodeText->setText(typed);
    screen->updateCouponCode();
    if (c.sent) {
      // The answer: the refusal's alert, or the discount line of the order shown.
      ASSERT_TRUE(platform::MainLoop::shared().runUntil(
          [&] {
            return c.alert ? platform::ModalRegistry::front() != nullptr
                           : !screen->discountLabel->isHidden() && screen->couponCodeLabel->text() == c.shownCode;
          },
          10));
      // The body carries the typed text upper-cased with its spaces, as updateCouponCode sends it.
      EXPECT_EQ(body(calls("PUT", "order/@me/@self/").back())["couponCode"].stringValue(),
                platform::uppercaseString(typed));
    } else {
      EXPECT_EQ(calls("PUT", "order/@me/@self/").size(), puts);
    }
    platform::MainLoop::shared().runUntilIdle();
    if (c.alert) {
      ASSERT_NE(platform::ModalRegistry::front(), nullptr);
      EXPECT_EQ(driver->alert().title(), tx("Error Hint"));
      driver->alert().tap(tx("OK"));
      driver->settle();
    }
    // After every case, including refusals, the row keeps the expected code. Whenever a code
    // stands, the discount line and couponDic agree with it.
    EXPECT_EQ(screen->couponCodeLabel->text(), c.shownCode);
    if (!c.shownCode.empty()) {
      EXPECT_FALSE(screen->discountLabel->isHidden()) << driver->dump();
      EXPECT_EQ(controller().couponDic()["MailOrder"], c.shownCode);
    }
  }
}

}  // namespace

namespace {

TEST_F(GLWOrderSummaryFillTest, TheQuantitySheetRepricesTheOrder) {
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  driver->tap(*screen->photoValueButton);
  driver->settle();
  auto sheet = std::dynamic_pointer_cast<platform::StringPickerSheet>(platform::ModalRegistry::front());
  ASSERT_TRUE(sheet) << driver->dump();
  // Quantities 1 to 1000 are offered. The selection is zero-based, so the current quantity sits at
  // its value minus 1.
  EXPECT_EQ(sheet->rows().size(), 1000u);
  EXPECT_EQ(sheet->rows().back(), "1000");
  EXPECT_EQ(sheet->initialSelection(), controller().quantity() - 1);
  // Row 2 of column 0 is quantity 3.
  driver->spin(*sheet->pickerView(), 0, 2);
  driver->alert().tap(tx("Done"));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return screen->quantityLabel->text().find('3') != std::string::npos; }, 10));
  const auto puts = calls("PUT", "order/@me/@self/");
  ASSERT_FALSE(puts.empty());
  // The first line item of the last saved order carries the new quantity.
  EXPECT_EQ(body(puts.back())["lineItems"].at(0)["quantity"].intValue(), 3);
  const std::int64_t n = controller().project()->getSoldInSetsOf();
  EXPECT_EQ(screen->photoPriceLabel->text(), GLWUIUtils::localizeCurrency(3.0f * 3 * static_cast<float>(n)));
}

TEST_F(GLWOrderSummaryFillTest, AQuantityChangeResendsTheCodeAndARefusalSavesTheOrderAgain) {
  localsvc::PrintService::CheckoutPricing pricing;
  // "TWO" is refused once the quantity drops to 1. "SMALL" is dropped once the quantity grows to
  // 3.
  pricing.coupons["TWO"] = {1.0, "", 2, 0};
  pricing.coupons["SMALL"] = {1.0, "", 0, 2};
  print->setCheckoutPricing(pricing);
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  // Applies a code through the row. Success means the label shows the code; a refusal would leave
  // the label as it was.
  auto apply = [&](const std::string& code) {
    screen->couponCodeButtonClicked();
    screen->couponCodeText->setText(code);
    screen->updateCouponCode();
    return platform::MainLoop::shared().runUntil([&] { return screen->couponCodeLabel->text() == code; }, 10);
  };
  // The flag tells saveOrderFailedWithError that a code error came from this quantity save, so the
  // earlier order is saved again.
  auto changeQuantity = [&](int q) {
    screen->setIsFromQuantityUpdate(true);
    screen->updateOrderWithQuantity(q);
  };
  changeQuantity(2);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return screen->quantityLabel->text().find('2') != std::string::npos; }, 10));
  ASSERT_TRUE(apply("TWO"));

  // Down to 1: the code goes with it, is refused, and the order as saved
  // before is saved again.
  const auto before = calls("PUT", "order/@me/@self/").size();
  changeQuantity(1);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return platform::ModalRegistry::front() != nullptr; }, 10));
  EXPECT_EQ(driver->alert().title(), tx("Error Hint"));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return calls("PUT", "order/@me/@self/").size() == before + 2; }, 10));
  const auto puts = calls("PUT", "order/@me/@self/");
  EXPECT_EQ(body(puts[before])["couponCode"].stringValue(), "TWO");
  EXPECT_EQ(body(puts[before])["lineItems"].at(0)["quantity"].intValue(), 1);
  EXPECT_EQ(body(puts[before + 1])["lineItems"].at(0)["quantity"].intValue(), 2) << "the order saved before";
  driver->alert().tap(tx("OK"));
  driver->settle();

  // A code the service drops when the quantity grows: the row goes back
  // and the drained explanation shows.
  ASSERT_TRUE(apply("SMALL"));
  changeQuantity(3);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return platform::ModalRegistry::front() != nullptr; }, 10));
  EXPECT_EQ(driver->alert().message(), tx("The amount of the coupon code has been drained"));
  EXPECT_EQ(screen->couponCodeTitle->text(), tx("ENTER PROMOTION CODE"));
  EXPECT_EQ(controller().couponDic()["MailOrder"], "");
  driver->alert().tap(tx("OK"));
  driver->settle();
}

}  // namespace

namespace {

// The road a signed-in user with recipients on the service walks on the
// checkout: the first recipient and a priced order, the quantity sheet,
// the promotion code typed into its row.
TEST_F(GLWOrderSummaryFillTest, TheDrivenCheckoutWithRecipientsQuantityAndCode) {
  localsvc::PrintService::CheckoutPricing pricing;
  pricing.coupons["SPRING 10"] = {1.0, "", 0, 0};
  print->setCheckoutPricing(pricing);
  // Zoe's postal code is one the lookup knows, so picking her passes its check.
  // Bob's phone number is the contact's own (the people list does not carry
  // it), as the contact edit screen saves one.
  for (const auto& [first, last, street, city, province, postalCode, phone] :
       {std::tuple{"Zoe", "Adams", "文二路 2 号", "Wuhan", "Hubei", "430000", ""},
        std::tuple{"Bob", "Young", "文一路 1 号", "杭州市", "浙江省", "310000", "13800138000"}})
    print->addRecipient(kUser, json(std::string(R"({"typeName": "contactType", "firstName": ")") + first +
                                    R"(", "phoneNumber": ")" + phone +
                                    R"(", "lastName": ")" + last + R"(", "address": {"typeName": "addressType",
                                    "street1": ")" + street + R"(", "city": ")" + city + R"(", "province": ")" +
                                    province + R"(", "postalCode": ")" + postalCode + R"(", "country": "CN"}})"));
  localsvc::LocalService geo;
  geo.addService(std::make_shared<localsvc::GeocodingService>());
  ASSERT_TRUE(geo.start());
  // The kit's geocoding endpoint points at the local lookup. Restore's destructor removes the
  // override and stops the service even when an assertion returns early.
  QMEnvConfig::overrideTableText("{\"print_kit\": {\"geocoding_endpoint\": {\"default\": \"" + geo.baseURL() +
                                 "\"}}}");
  struct Restore {
    localsvc::LocalService& geo;
    ~Restore() {
      QMEnvConfig::overrideTableText(std::nullopt);
      geo.stop();
    }
  } restore{geo};
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return controller().orderAddress() != nullptr; }, 10));
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  // Bob is picked because his B group comes before Zoe's Z group.
  EXPECT_EQ(controller().orderAddress()->firstName, std::optional<std::string>("Bob")) << "B before Z";
  std::string dump = driver->dump();
  EXPECT_NE(dump.find(tx("Received Name:") + "Bob"), std::string::npos) << dump;
  EXPECT_NE(dump.find(tx("Phone Number:") + "13800138000"), std::string::npos) << "the number kept on the service";
  EXPECT_NE(dump.find(screen->orderTotalLabel->text()), std::string::npos);

  // The product row, the wheel to 3, "Done".
  driver->tap(*screen->photoValueButton);
  driver->settle();
  auto sheet = std::dynamic_pointer_cast<platform::StringPickerSheet>(platform::ModalRegistry::front());
  ASSERT_TRUE(sheet);
  driver->spin(*sheet->pickerView(), 0, 2);
  driver->alert().tap(tx("Done"));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return screen->quantityLabel->text().find('3') != std::string::npos; }, 10));
  const std::int64_t n = controller().project()->getSoldInSetsOf();
  EXPECT_EQ(screen->photoPriceLabel->text(), GLWUIUtils::localizeCurrency(3.0f * 3 * static_cast<float>(n)));

  // The code row: "spring 10" typed and sent with the return key.
  driver->tap(*screen->couponCodeButton);
  driver->settle();
  ASSERT_TRUE(screen->couponCodeText->isFirstResponder());
  driver->type("spring 10");
  // The return key ends editing, which upper-cases the code and sends it.
  driver->pressReturn();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return !screen->discountLabel->isHidden() && screen->couponCodeLabel->text() == "SPRING 10"; }, 10));
  dump = driver->dump();
  EXPECT_NE(dump.find("text=\"" + tx("Discount") + "\""), std::string::npos) << dump;
  // Kept to show that the refusal below leaves the applied discount as it was.
  const std::string discount = screen->discountPriceLabel->text();

  // An unknown code: the service's text, and the discount stays.
  driver->tap(*screen->couponCodeButton);
  driver->settle();
  driver->type("nothing");
  driver->pressReturn();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return platform::ModalRegistry::front() != nullptr; }, 10));
  EXPECT_EQ(driver->alert().title(), tx("Error Hint"));
  driver->alert().tap(tx("OK"));
  driver->settle();
  EXPECT_EQ(screen->couponCodeLabel->text(), "SPRING 10");
  EXPECT_EQ(screen->discountPriceLabel->text(), discount);

  // The address row, "Select Address", Zoe from the list: the checkout
  // refreshes with her.
  const auto& addressButton = *screen->addressButton;
  driver->tap(addressButton, {addressButton.frame().size.width / 2, addressButton.frame().size.height - 10});
  driver->settle();
  EXPECT_EQ(driver->alert().buttons(),
            (std::vector<std::string>{tx("Edit Address"), tx("Select Address"), tx("Add Address"), tx("Cancel")}));
  driver->alert().tap(tx("Select Address"));
  GLWKitContactListController* list = nullptr;
  // The list is found by polling the top view controller, and the pointer is captured as the
  // condition holds.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return (list = dynamic_cast<GLWKitContactListController*>(controller().getTopViewController())); }, 10))
      << driver->dump();
  driver->advance(platform::kPushTransitionDuration);
  driver->settle();
  // Opening the list alone must not change the order address.
  EXPECT_EQ(controller().orderAddress()->firstName, std::optional<std::string>("Bob")) << "no choice made by itself";
  auto& table = *list->sfContactListTableView;
  std::optional<platform::IndexPath> zoe;
  // Every row of each section is scanned for a cell naming Zoe, stopping after the section where
  // she is found.
  for (std::int64_t section = 0; section < table.numberOfSections() && !zoe; ++section)
    for (std::int64_t row = 0; row < table.numberOfRowsInSection(section); ++row)
      if (auto* cell = dynamic_cast<GLWKitContactListCell*>(table.cellForRowAtIndexPath({section, row}));
          cell && cell->cellLabel->text().find("Zoe") != std::string::npos)
        zoe = platform::IndexPath{section, row};
  ASSERT_TRUE(zoe) << driver->dump();
  // The return is proven by a new appearance, a new PUT, shown prices and the spinner gone.
  const int returns = screen->orderViewWillAppearCount();
  const auto puts = calls("PUT", "order/@me/@self/").size();
  driver->tapRow(table, *zoe);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] {
        return controller().getTopViewController() == screen.get() && screen->orderViewWillAppearCount() > returns &&
               calls("PUT", "order/@me/@self/").size() > puts && screen->photoPriceLabel->text() != "--" &&
               !screen->view()->viewWithTag(kGLWSpinnerIndicatorTag);
      },
      10))
      << driver->dump();
  driver->advance(platform::kPushTransitionDuration);
  driver->settle();
  EXPECT_EQ(controller().orderAddress()->firstName, std::optional<std::string>("Zoe"));
  // The repriced order was saved with Zoe's city.
  EXPECT_EQ(body(calls("PUT", "order/@me/@self/").back())["shippingAddress"]["city"].stringValue(), "Wuhan");
  dump = driver->dump();
  EXPECT_NE(dump.find(tx("Received Name:") + "Zoe"), std::string::npos) << dump;
  EXPECT_NE(dump.find(screen->orderTotalLabel->text()), std::string::npos) << dump;
}

}  // namespace

namespace {

// --- the cases around the main road ---

// While a code is typed the rows scroll so the code row stands just above
// the keyboard; the keyboard going down puts the rows back.
TEST_F(GLWOrderSummaryFillTest, TheCodeRowStandsAboveTheKeyboard) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  auto& scroll = *screen->mainScrollView;
  const auto& m = screen->metrics();
  auto bottom = [](const platform::View& v) { return v.frame().origin.y + v.frame().size.height; };
  const double restingHeight = scroll.contentSize().height;
  // Taps the code row and lets the keyboard and scroll animations finish. Returns whether the
  // field took focus.
  auto enter = [&] {
    driver->tap(*screen->couponCodeButton);
    driver->advance(platform::kKeyboardAnimationDuration);
    driver->advance(platform::kScrollAnimationDuration);
    driver->settle();
    return screen->couponCodeText->isFirstResponder();
  };
  auto leave = [&] {
    // With nothing typed, updateCouponCode restores the display look, and the keyboard going down
    // resets the content size and offset.
    driver->pressReturn();  // nothing typed: the row comes back
    driver->advance(platform::kKeyboardAnimationDuration);
    driver->settle();
  };

  // The first entry: the keyboard's size is known once it has come up.
  ASSERT_TRUE(enter());
  const platform::Rect keyboard = platform::Keyboard::shared().frame();
  const double h = keyboard.size.height;
  ASSERT_GT(h, 0);
  // keyboardWillShow stored the keyboard's full height.
  EXPECT_EQ(screen->metrics().mKeyBoardSize.height, h);
  EXPECT_DOUBLE_EQ(scroll.contentSize().height, bottom(*screen->orderTotalView) + m.scrollViewLastViewToKeyboard + h);
  // The code view's bottom in window coordinates must not fall below the keyboard's top.
  const double rowBottomOnScreen =
      scroll.convertPointToView({0, bottom(*screen->couponCodeView)}, nullptr).y;
  EXPECT_LE(rowBottomOnScreen, keyboard.origin.y) << driver->dump();

  leave();
  EXPECT_FALSE(screen->couponCodeText->isFirstResponder());
  EXPECT_TRUE(screen->couponCodeText->isHidden());
  EXPECT_FALSE(screen->couponCodeTitle->isHidden());
  EXPECT_DOUBLE_EQ(scroll.contentSize().height, restingHeight);
  EXPECT_EQ(scroll.contentOffset().y, 0);

  // Again: the row stands the set gap above the keyboard.
  ASSERT_TRUE(enter());
  // On this entry the height was stored before textFieldDidBeginEditing ran, so the offset matches
  // the formula exactly.
  EXPECT_DOUBLE_EQ(scroll.contentOffset().y,
                   bottom(*screen->couponCodeView) + m.scrollViewLastViewToKeyboard + h - scroll.frame().size.height);
  leave();
  EXPECT_EQ(scroll.contentOffset().y, 0);
}

// A grant started outside the checkout: coming back does not refresh until
// its completion is told.
TEST_F(GLWOrderSummaryFillTest, TheRefreshWaitsForAGrantStartedOutside) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(false);
  controller().setIsGrantingPromotionOutside(true);
  // A marker text that would be overwritten by "--" if a refresh ran.
  screen->photoPriceLabel->setText("before");
  const auto before = restRequests().size();
  screen->orderViewWillAppear();
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(screen->photoPriceLabel->text(), "before") << "no refresh yet";
  EXPECT_EQ(restRequests().size(), before);

  controller().setIsGrantingPromotionOutside(false);
  platform::NotificationCenter::defaultCenter().post(kGLWPromotionGrantCompleteOutsideNotification);
  // The notification triggers the refresh at once, which blanks the amounts before pricing
  // answers.
  EXPECT_EQ(screen->photoPriceLabel->text(), "--") << "the refresh ran";
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  const auto orders = calls("POST", "order/@me/@self").size();
  // The observation ended with that refresh.
  platform::NotificationCenter::defaultCenter().post(kGLWPromotionGrantCompleteOutsideNotification);
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_NE(screen->photoPriceLabel->text(), "--");
  EXPECT_EQ(calls("POST", "order/@me/@self").size(), orders);
}

// A grant the service refuses: the order is priced all the same, the hint
// shows, and the ids wait for the next refresh, which grants them.
TEST_F(GLWOrderSummaryFillTest, AFailedGrantKeepsItsIdsForTheNextRefresh) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(false);
  const std::string md5 = GLWWidgetController::md5(controller().auth()->getLoginSettings()->at("userId").text()).value();
  // The stored userId is this user's md5, so the grant is attempted without asking a host.
  controller().setUserData(platform::Dict{{"userId", Value(md5)}});
  controller().setPromotionIds({"P-101"});
  // Only the first grant request answers with 500. The second refresh's grant goes through.
  answerOnce("*", "/services/rest/v2/grantPromotion", 500, "");
  screen->refreshOrderView();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return platform::ModalRegistry::front() != nullptr; }, 10));
  EXPECT_EQ(driver->alert().title(), tx("Error Hint"));
  EXPECT_EQ(driver->alert().message(), tx("Grant promotion failed"));
  driver->alert().tap(tx("OK"));
  driver->settle();
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  // The refused grant leaves its ids for the next refresh and records no grant.
  EXPECT_EQ(controller().promotionIds(), std::vector<std::string>{"P-101"});
  EXPECT_TRUE(print->promotionGrants().empty());

  screen->refreshOrderView();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !print->promotionGrants().empty(); }, 10));
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  EXPECT_TRUE(controller().promotionIds().empty());
  EXPECT_EQ(platform::ModalRegistry::front(), nullptr);
}

// A code the service dropped: which explanation shows depends on what is
// left of the order without tax and shipping.
TEST_F(GLWOrderSummaryFillTest, ADroppedCodeIsExplainedByWhatIsLeftOfTheOrder) {
  struct Case {
    double total, tax, shipping;
    std::string title, message;
  };
  // What is left is total minus tax minus shipping: 20 - 1 - 8 = 11 drains, while 9 - 1 - 8 = 0
  // and 8 - 0 - 8 = 0 count as insufficient.
  const Case cases[] = {
      {20, 1, 8, tx("Error Hint"), tx("The amount of the coupon code has been drained")},
      {9, 1, 8, tx("Hint"), tx("The order amount is insufficient. Your coupon code has been cancelled.")},
      {8, 0, 8, tx("Hint"), tx("The order amount is insufficient. Your coupon code has been cancelled.")},
  };
  auto screen = open(true);
  ASSERT_TRUE(screen);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    // pricedOrder has no discount line, so c is 0. With "SPRING" in the field, the dropped branch
    // runs.
    auto order = pricedOrder(3, 1, c.tax);
    order->total = Value(c.total);
    order->shipping = Value(c.shipping);
    order->couponCode = "SPRING";
    controller().couponDic()["MailOrder"] = "SPRING";
    screen->couponCodeText->setText("SPRING");
    screen->updateCouponInfoWithErrorText("", order);
    ASSERT_NE(platform::ModalRegistry::front(), nullptr);
    EXPECT_EQ(driver->alert().title(), c.title);
    EXPECT_EQ(driver->alert().message(), c.message);
    driver->alert().tap(tx("OK"));
    driver->settle();
    // The code is removed from the order, couponDic is emptied, and the row is back to its idle
    // look.
    EXPECT_FALSE(order->couponCode);
    EXPECT_EQ(controller().couponDic()["MailOrder"], "");
    EXPECT_EQ(screen->couponCodeTitle->text(), tx("ENTER PROMOTION CODE"));
    EXPECT_TRUE(screen->couponCodeLabel->isHidden());
  }
}

// Codes 48 to 56 of the kit's domain are code errors; 47, 57 and any other
// domain go to the order error handling (a first one: the silent retry).
TEST_F(GLWOrderSummaryFillTest, OnlyTheCodeErrorsAreCodeErrors) {
  struct Case {
    std::string domain;
    std::int64_t code;
    bool coupon;
  };
  // The cases check both edges of the range and a code inside it under another domain.
  const Case cases[] = {{kGLWPublisherAuthDomain, 47, false}, {kGLWPublisherAuthDomain, 48, true},
                        {kGLWPublisherAuthDomain, 52, true},  {kGLWPublisherAuthDomain, 56, true},
                        {kGLWPublisherAuthDomain, 57, false}, {"other.domain", 49, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain + " " + std::to_string(c.code));
    EXPECT_EQ(GLWOrderSummaryViewController::isCouponError(platform::Error(c.domain, c.code)), c.coupon);
  }

  // 47 while a code is saved: an order error, retried without a word.
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  const auto puts = calls("PUT", "order/@me/@self/").size();
  // The code row is open when the error comes. A 47 is still an order error, retried silently,
  // with no code alert.
  screen->couponCodeButtonClicked();
  screen->saveOrderFailedWithError(platform::Error(kGLWPublisherAuthDomain, 47));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return calls("PUT", "order/@me/@self/").size() > puts && screen->failureCount() == 1; }, 10));
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  EXPECT_EQ(platform::ModalRegistry::front(), nullptr) << "no code alert";
}

// The first failure's description decides what the retry builds again.
TEST_F(GLWOrderSummaryFillTest, TheRetryRebuildsWhatTheServiceNoLongerHas) {
  struct Case {
    const char* what;
    std::string description;
    std::size_t projects, orders, puts;  // more requests than before
  };
  // Per the cases: a project mismatch creates a new order, a NOCART order creates a new project
  // and order, and anything else saves again with another PUT.
  const Case cases[] = {
      {"the project does not match",
       "Bad data from client, project_id passed does not matched with created project.", 0, 1, 0},
      {"no cart any more", "Order 7 cannot be updated because it's already in NOCART state", 1, 1, 0},
      {"another failure", "something else", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen = open(false);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
    const auto projects = calls("POST", "project/@me/@self").size();
    const auto orders = calls("POST", "order/@me/@self").size();
    const auto puts = calls("PUT", "order/@me/@self/").size();
    print->failNextOrderSave("API_ERROR", c.description);
    screen->updateOrderWithQuantity(2);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] {
          return screen->failureCount() == 1 && screen->quantityLabel->text().find('2') != std::string::npos &&
                 !screen->view()->viewWithTag(kGLWSpinnerIndicatorTag);
        },
        10))
        << driver->dump();
    EXPECT_EQ(platform::ModalRegistry::front(), nullptr);
    EXPECT_EQ(calls("POST", "project/@me/@self").size(), projects + c.projects);
    EXPECT_EQ(calls("POST", "order/@me/@self").size(), orders + c.orders);
    // The extra PUT is the refused save. Each case then adds what its retry rebuilds.
    EXPECT_EQ(calls("PUT", "order/@me/@self/").size(), puts + 1 + c.puts) << "the refused save and the retry";
    driver->settle();
    driver.reset();
    controller().setNavigationController(nullptr);
    controller().setServerOrder(nullptr);
    controller().setServerProject(nullptr);
  }
}

// The address row without a signed-in user: two actions with an address,
// the add screen at once without one (and with one, signed in: three).
TEST_F(GLWOrderSummaryFillTest, TheAddressRowOffersTwoOrNoActionsWhenSignedOut) {
  struct Case {
    const char* what;
    bool signedIn, address;
    std::vector<std::string> buttons;  // empty: the add screen at once
  };
  // Signed out, "Select Address" is not offered. Without an address the add screen is pushed at
  // once, whether signed in or not.
  const Case cases[] = {
      {"signed in, no address", true, false, {}},
      {"signed out, an address", false, true, {tx("Edit Address"), tx("Add Address"), tx("Cancel")}},
      {"signed out, no address", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Signing out happens before open, so the screen starts signed out; later cases stay signed
    // out.
    if (!c.signedIn) controller().auth()->logout();
    auto screen = open(true);
    ASSERT_TRUE(screen);
    controller().setOrderAddress(c.address ? std::make_shared<GLWAddressBook>() : nullptr);
    auto nav = controller().navigationController();
    // Only the summary is on the stack, so the pushed add screen makes 2.
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    const auto& button = *screen->addressButton;
    driver->tap(button, {button.frame().size.width / 2, button.frame().size.height - 10});
    driver->settle();
    if (!c.buttons.empty()) {
      EXPECT_EQ(driver->alert().buttons(), c.buttons);
      driver->alert().tap(tx("Add Address"));  // index 1 when signed out
      driver->settle();
    }
    driver->advance(platform::kPushTransitionDuration);
    driver->settle();
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "the add screen\n" << driver->dump();
    driver.reset();
    controller().setNavigationController(nullptr);
    controller().setOrderAddress(nullptr);
  }
}

}  // namespace
