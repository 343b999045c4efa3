// The checkout's account: the signed-in user's menu, the answers of the
// checkout's alerts, a change of account through the kit's sign-in screens
// and what the checkout saves and prices again for the new user, against
// the local print service pricing the orders.
#include <gtest/gtest.h>

#include <iostream>

#include "platform/foundation/network_monitor.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWLoginWrapper.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWCouponViewControllers.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/test_support.h"
#include "print/screens/GLWAccountScreens.h"
#include "print/screens/GLWGuestRegistrationController.h"
#include "print/screens/GLWOrderHistoryController.h"
#include "print/screens/checkout_fixture.h"

namespace {

using platform::Value;

using printtest::tx;

constexpr const char* kOtherUser = "bob@example.com";
constexpr const char* kOtherPassword = "bobs-secret";

// Every test has a second account on the print service and the first user's e-mail stored, which
// is what My Account shows.
class GLWOrderSummaryAccountTest : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    print->addAccount(kOtherUser, kOtherPassword);
    controller().setEmailAddress(std::string(kUser));
  }

  // Only the first name and the street vary; city, province, postal code and country are the same
  // for every recipient added.
  void addRecipient(const std::string& account, const std::string& first, const std::string& street) {
    print->addRecipient(account, json(R"({"typeName": "contactType", "firstName": ")" + first +
                                      R"(", "lastName": "Lee", "address": {"typeName": "addressType", "street1": ")" +
                                      street +
                                      R"(", "city": "杭州市", "province": "浙江省", "postalCode": "310000",
                                      "country": "CN"}})"));
  }

  // The controller presented over the checkout (the kit's stack), if any.
  platform::NavigationController* presentedStack(GLWOrderSummaryViewController& screen) {
    // This is null when nothing is presented or when the presented controller is not a navigation
    // stack.
    return dynamic_cast<platform::NavigationController*>(screen.presentedViewController());
  }

  void openMenu(GLWOrderSummaryViewController& screen) {
    // The menu is reached through the right bar item's custom view, as a tap would reach it.
    auto item = screen.navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    driver->tap(*item->customView());
    driver->settle();
  }

  // The sign-in screen over the checkout after "Change Account".
  GLWLoginController* signInScreen(GLWOrderSummaryViewController& screen) {
    auto* nav = presentedStack(screen);
    return nav ? dynamic_cast<GLWLoginController*>(nav->topViewController()) : nullptr;
  }

  void typeInto(platform::TextField& field, const std::string& text) {
    driver->tap(field);
    // Clears any earlier text by its UTF-16 length, so non-ASCII text is fully removed before
    // typing.
    if (!field.text().empty()) driver->backspace(platform::utf16Length(field.text()));
    driver->type(text);
  }

  // Menu, "Change Account", its question's "Change Account", then the other
  // user typed into the sign-in screen and sent.
  void changeAccountTo(GLWOrderSummaryViewController& screen, const std::string& email, const std::string& password) {
    openMenu(screen);
    driver->alert().tap(tx("Change Account"));
    driver->settle();
    // Tag 1003 shows that the menu's choice raised the change-account question rather than some
    // other alert.
    ASSERT_EQ(driver->alert().tag(), 1003);
    // Its second button (index 1) is the one that starts changeAccount; the first only cancels.
    driver->alert().tap(tx("Change Account"));
    // Lets the sign-in stack's presentation finish before looking for it.
    driver->advance(1);
    GLWLoginController* login = signInScreen(screen);
    ASSERT_TRUE(login) << driver->dump();
    typeInto(*login->userNameField, email);
    typeInto(*login->passwordField, password);
    driver->tap(*login->signInButton);
  }

};

// --- the menu ---

TEST_F(GLWOrderSummaryAccountTest, SignedOutThereIsNoMenuAndItsRepliesDoNothing) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  // Signed in: the menu shows its three actions.
  openMenu(*screen);
  ASSERT_TRUE(screen->userOperationSheet);
  EXPECT_EQ(driver->alert().buttons(),
            (std::vector<std::string>{tx("My Account"), tx("Order History"), tx("Change Account"), tx("Cancel")}));
  auto sheet = screen->userOperationSheet;

  // Signed out while the menu stands: none of its actions is taken.
  GLWLoginWrapper::logout();
  // Replaces the kit's authentication so the screen's signed-in check no longer passes.
  controller().setAuth(std::make_shared<GLWAuthentication>());
  // Each menu index is delivered straight to the delegate; with no user signed in, each returns
  // without acting.
  for (long index : {0, 1, 2}) screen->actionSheetClickedButtonAtIndex(*sheet, index);
  // The menu still on screen is tapped too, and it must also raise no alert.
  driver->alert().tap(tx("My Account"));
  driver->settle();
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << driver->dump();
  EXPECT_FALSE(screen->presentedViewController());

  // And the menu itself is not offered.
  screen->userOperationSheet.reset();
  screen->displayUserOperationSheet();
  driver->settle();
  EXPECT_FALSE(screen->userOperationSheet);
  EXPECT_FALSE(platform::ModalRegistry::front());
}

TEST_F(GLWOrderSummaryAccountTest, MyAccountShowsTheStoredEmailAndLeadsToTheCoupons) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  openMenu(*screen);
  driver->alert().tap(tx("My Account"));
  driver->settle();
  ASSERT_TRUE(screen->myAccountAlertView);
  EXPECT_EQ(driver->alert().title(), tx("My Account"));
  // The alert's message is the e-mail stored in SetUp.
  EXPECT_EQ(driver->alert().message(), kUser);
  EXPECT_NE(driver->dump().find(kUser), std::string::npos) << driver->dump();

  // "Confirm": nothing more.
  driver->alert().tap(tx("Confirm"));
  driver->settle();
  EXPECT_FALSE(screen->presentedViewController());
  // "Confirm" closes only the alert; the kit's stack is still set.
  EXPECT_TRUE(controller().navigationController()) << "the kit stays open";

  // "View Coupons": the coupon list in the kit's stack.
  openMenu(*screen);
  driver->alert().tap(tx("My Account"));
  driver->settle();
  driver->alert().tap(tx("View Coupons"));
  driver->advance(1);
  auto* stack = presentedStack(*screen);
  ASSERT_TRUE(stack) << driver->dump();
  EXPECT_TRUE(dynamic_cast<GLWCouponListViewController*>(stack->topViewController()));
  // On a phone the coupon stack covers the full screen.
  EXPECT_EQ(stack->modalPresentationStyle(), platform::ModalPresentationStyle::FullScreen);
}

TEST_F(GLWOrderSummaryAccountTest, OrderHistoryOpensOverTheCheckoutAndCancelDoesNothing) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  openMenu(*screen);
  // The sheet's own cancel button reaches no branch of the menu handler.
  driver->alert().tap(tx("Cancel"));
  driver->settle();
  EXPECT_FALSE(platform::ModalRegistry::front());
  EXPECT_FALSE(screen->presentedViewController());

  openMenu(*screen);
  driver->alert().tap(tx("Order History"));
  driver->advance(1);
  auto* stack = presentedStack(*screen);
  ASSERT_TRUE(stack) << driver->dump();
  EXPECT_TRUE(dynamic_cast<GLWOrderHistoryController*>(stack->topViewController()));
}

TEST_F(GLWOrderSummaryAccountTest, OnATabletHistoryAndCouponsAreFormSheetsOverTheKit) {
  // The tablet screen profile makes GLWUIUtils::isTablet true, which selects the tablet branch
  // when the history is opened.
  auto screen = open(true, platform::ScreenProfile::tablet768x1024);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(GLWUIUtils::isTablet());
  openMenu(*screen);
  driver->alert().tap(tx("Order History"));
  driver->advance(1);
  auto* stack = presentedStack(*screen);
  ASSERT_TRUE(stack) << driver->dump();
  EXPECT_TRUE(dynamic_cast<GLWOrderHistoryController*>(stack->topViewController()));
  EXPECT_EQ(stack->modalPresentationStyle(), platform::ModalPresentationStyle::FormSheet);
  EXPECT_EQ(stack->modalTransitionStyle(), platform::ModalTransitionStyle::FlipHorizontal);
  // The kit itself is still presented under the sheet.
  EXPECT_EQ(host->presentedViewController(), controller().navigationController().get());

  // With the history standing, the history is asked for again: the
  // standing one goes first and a new one takes its place.
  screen->userOperationSheetClickedButtonAtIndex(1);
  driver->advance(2);
  auto* again = presentedStack(*screen);
  ASSERT_TRUE(again) << driver->dump();
  // A different stack pointer shows the history was replaced rather than kept.
  EXPECT_NE(again, stack);
  EXPECT_TRUE(dynamic_cast<GLWOrderHistoryController*>(again->topViewController()));
  // Clears the sheet so the coupon check that follows starts from a checkout presenting nothing.
  screen->dismissViewControllerAnimated(false);
  driver->advance(1);

  // The coupons through my account.
  openMenu(*screen);
  driver->alert().tap(tx("My Account"));
  driver->settle();
  driver->alert().tap(tx("View Coupons"));
  driver->advance(1);
  stack = presentedStack(*screen);
  ASSERT_TRUE(stack) << driver->dump();
  EXPECT_TRUE(dynamic_cast<GLWCouponListViewController*>(stack->topViewController()));
  EXPECT_EQ(stack->modalPresentationStyle(), platform::ModalPresentationStyle::FormSheet);
}

// --- the alerts ---

TEST_F(GLWOrderSummaryAccountTest, TheTagTable) {
  enum class Then { Nothing, StoresNotBoundNo, StoresBindAnotherNo, SignInShown, GuestScreenShown };
  struct Case {
    long tag;
    long index;
    Then then;
  };
  // Each case follows the handler's switch. For 1000 and 1001, index 0 stores "no" for that tag's
  // key, while index 1 starts the sign-in (1000) or the guest step (1001). For 1003 only index 1
  // acts. Index 2 of the first two tags and index 0 of 1003 do nothing.
  const Case cases[] = {
      {1000, 0, Then::StoresNotBoundNo}, {1000, 1, Then::SignInShown},      {1000, 2, Then::Nothing},
      {1001, 0, Then::StoresBindAnotherNo}, {1001, 1, Then::GuestScreenShown}, {1001, 2, Then::Nothing},
      {1003, 0, Then::Nothing},          {1003, 1, Then::SignInShown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " / " + std::to_string(c.index));
    auto screen = open(true);
    ASSERT_TRUE(screen);
    auto& defaults = platform::UserDefaults::standard();
    // Both keys start true in every case, so a false value afterwards can only come from the
    // case's own store.
    defaults.setBool(kGLWAccountNotBindedHintKey, true);
    defaults.setBool(kGLWAccountBindAnotherHintKey, true);
    // Cancel "a" is index 0 and "b" and "c" are 1 and 2, the same order the handler's indices
    // follow.
    auto alert = platform::AlertView::create("hint", "", std::weak_ptr<platform::AlertViewDelegate>(screen), "a",
                                             {"b", "c"});
    alert->setTag(c.tag);
    alert->show();
    driver->settle();
    driver->alert().tap(c.index);
    driver->advance(1);

    EXPECT_EQ(defaults.boolForKey(kGLWAccountNotBindedHintKey), c.then != Then::StoresNotBoundNo);
    EXPECT_EQ(defaults.boolForKey(kGLWAccountBindAnotherHintKey), c.then != Then::StoresBindAnotherNo);
    EXPECT_EQ(signInScreen(*screen) != nullptr, c.then == Then::SignInShown) << driver->dump();
    if (c.then == Then::SignInShown) {
      // changeAccount turns the controls off before the sign-in appears, so the place-order button
      // is off.
      EXPECT_FALSE(screen->placeOrderButton->isEnabled()) << "controls off";
    }
    auto kit = controller().navigationController();
    ASSERT_TRUE(kit) << "no hint closes the kit";
    EXPECT_EQ(dynamic_cast<GLWGuestRegistrationController*>(kit->topViewController()) != nullptr,
              c.then == Then::GuestScreenShown);
    if (auto* guest = dynamic_cast<GLWGuestRegistrationController*>(kit->topViewController())) {
      EXPECT_NE(driver->dump().find(tx("Guest Registration")), std::string::npos) << driver->dump();
      // The guest screen's promotions mapping answers before the next case.
      ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return guest->nextButton->isEnabled(); }, 10));
    }

    driver->settle();
    // Each case tears down its driver, alerts and kit stack, so the next open starts with nothing
    // left over.
    driver.reset();
    platform::AlertView::resetRegistry();
    controller().setNavigationController(nullptr);
  }
}

// An alert with no tag falls to the default branch, which cancels the order for any button.
TEST_F(GLWOrderSummaryAccountTest, AnUntaggedAlertClosesTheKitWhicheverButton) {
  for (long index : {0, 1}) {
    SCOPED_TRACE(index);
    auto screen = open(true);
    ASSERT_TRUE(screen);
    auto alert = platform::AlertView::create("failure", "", std::weak_ptr<platform::AlertViewDelegate>(screen),
                                             "Close", {"Other"});
    alert->show();
    driver->settle();
    driver->alert().tap(index);
    driver->advance(1);
    // With the kit closed, the host presents nothing.
    EXPECT_FALSE(host->presentedViewController()) << driver->dump();
    driver.reset();
    controller().setNavigationController(nullptr);
  }
}

// --- a change of account ---

TEST_F(GLWOrderSummaryAccountTest, ACancelledOrFailedSignInLeavesTheCheckoutAsItWas) {
  addRecipient(kUser, "Ann", "文一路 1 号");
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  // The priced total and the order address are kept to show later that a cancelled or failed
  // sign-in changes neither.
  const std::string total = screen->orderTotalLabel->text();
  const auto address = controller().orderAddress();

  screen->changeAccount();
  driver->advance(1);
  GLWLoginController* login = signInScreen(*screen);
  ASSERT_TRUE(login) << driver->dump();
  EXPECT_FALSE(screen->placeOrderButton->isEnabled());
  auto back = login->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(back && back->customView());
  // The sign-in screen's back button cancels the sign-in, which turns the controls back on.
  driver->tap(*back->customView());
  driver->advance(1);
  EXPECT_FALSE(screen->presentedViewController()) << driver->dump();
  EXPECT_TRUE(screen->placeOrderButton->isEnabled());
  EXPECT_EQ(screen->orderTotalLabel->text(), total);
  EXPECT_EQ(controller().orderAddress(), address);

  // The failure path is driven directly: controls off, then the failure callback must turn them
  // back on and leave the total as it was.
  screen->enableControls(false);
  screen->loginWrapperLoginFailedWithError(platform::Error("GLWErrorDomain", 19, std::string("user_not_loggedin")));
  EXPECT_TRUE(screen->placeOrderButton->isEnabled());
  EXPECT_EQ(screen->orderTotalLabel->text(), total);
}

TEST_F(GLWOrderSummaryAccountTest, ANewSignInSavesTheAddressForTheNewUserAndPricesAgain) {
  addRecipient(kUser, "Ann", "文一路 1 号");
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  std::cout << "screen: checkout, signed in\n" << driver->dump() << "\n";
  ASSERT_TRUE(controller().serverOrder());
  ASSERT_TRUE(controller().orderAddress());
  const auto before = controller().serverOrder();
  // The other user's address book must be empty beforehand, so the one contact found later can
  // only be the copy.
  EXPECT_TRUE(print->contactsOf(kOtherUser).empty());

  ASSERT_NO_FATAL_FAILURE(changeAccountTo(*screen, kOtherUser, kOtherPassword));
  // Right after the sign-in: everything priced for Ann is gone.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return controller().serverOrder() != before; }, 10));
  // The placeholders show "--" and the default promotion title until the new user's prices arrive.
  EXPECT_EQ(screen->orderTotalLabel->text(), "--");
  EXPECT_EQ(screen->photoPriceLabel->text(), "--");
  EXPECT_EQ(screen->couponCodeTitle->text(), tx("ENTER PROMOTION CODE"));
  EXPECT_FALSE(screen->placeOrderButton->isEnabled());

  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  driver->advance(1);
  std::cout << "screen: checkout, signed in as another user\n" << driver->dump() << "\n";
  // Bob now has Ann's address as a contact of his own, and it is the order's.
  const auto contacts = print->contactsOf(kOtherUser);
  // Exactly one contact is saved: the first user's order address copied with its contact id
  // cleared, so the service gives it a new one.
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts.front()["address"]["street1"].stringValue(), "文一路 1 号");
  ASSERT_TRUE(controller().orderAddress()->contactId);
  // The order address now carries the id the service assigned for the other user's copy.
  EXPECT_EQ(*controller().orderAddress()->contactId, contacts.front()["contactId"].stringValue());
  // The first user's book still holds its single contact.
  EXPECT_EQ(print->contactsOf(kUser).size(), 1u) << "Ann's book is untouched";
  // The new order is Bob's.
  ASSERT_TRUE(controller().serverOrder());
  EXPECT_NE(controller().serverOrder(), before);
  EXPECT_FALSE(print->ordersOf(kOtherUser).empty());
  EXPECT_TRUE(screen->placeOrderButton->isEnabled());
  EXPECT_NE(driver->dump().find(screen->orderTotalLabel->text()), std::string::npos);
}

TEST_F(GLWOrderSummaryAccountTest, WithoutAnAddressTheRecipientIsChosenFromTheNewUsersContacts) {
  addRecipient(kOtherUser, "Bob", "文三路 3 号");
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  // The first user has no contacts, so the order has no address and the sign-in takes the path
  // that loads the new user's contacts.
  ASSERT_FALSE(controller().orderAddress()) << "Ann has no contacts";

  ASSERT_NO_FATAL_FAILURE(changeAccountTo(*screen, kOtherUser, kOtherPassword));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return controller().orderAddress() != nullptr; }, 10))
      << driver->dump();
  // The recipient chosen is the other user's only contact.
  EXPECT_EQ(controller().orderAddress()->firstName, std::optional<std::string>("Bob"));
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  EXPECT_NE(driver->dump().find(tx("Received Name:") + "Bob"), std::string::npos) << driver->dump();
}

TEST_F(GLWOrderSummaryAccountTest, AFailedSaveAfterASignInKeepsTheAddressAsItWas) {
  addRecipient(kUser, "Ann", "文一路 1 号");
  auto screen = open(false);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  const auto address = controller().orderAddress();
  ASSERT_TRUE(address);
  // The next address-book save fails with status 500, so the copy is never stored.
  answerOnce("POST", "/services/rest/v2/addressBook", 500, "{}");
  screen->loginWrapperLoginSucceeded();
  // The server order is dropped synchronously by the callback, before the save's answer arrives.
  EXPECT_FALSE(controller().serverOrder());
  EXPECT_EQ(screen->orderTotalLabel->text(), "--");
  ASSERT_TRUE(waitForPrices(*screen)) << driver->dump();
  // After the failed save, pricing still completes and the order address is the same object as
  // before.
  EXPECT_EQ(controller().orderAddress(), address);
  EXPECT_TRUE(screen->placeOrderButton->isEnabled());
}

// --- the guest step and the MD5 text ---

TEST_F(GLWOrderSummaryAccountTest, TheGuestStepShowsTheGuestRegistrationScreen) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  // Opens the guest registration screen on the kit's own stack, not as a presented stack.
  screen->showGuestEmailTextDialog();
  driver->advance(1);
  auto kit = controller().navigationController();
  ASSERT_TRUE(kit);
  auto* guest = dynamic_cast<GLWGuestRegistrationController*>(kit->topViewController());
  ASSERT_TRUE(guest) << driver->dump();
  // Its promotions mapping answers before the test ends.
  EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return guest->nextButton->isEnabled(); }, 10));
}

// An absent text and an empty text both give no digest; the other texts must match the fixed hex
// digests exactly.
TEST(GLWOrderSummaryAccountMD5, Texts) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> md5;
  };
  // The Chinese text's digest as `md5sum` gives it.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"照片冲印", "4f26bc7a2ebbed999efc91235a63ea9e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(GLWOrderSummaryViewController::md5(c.text), c.md5);
  }
}

}  // namespace
