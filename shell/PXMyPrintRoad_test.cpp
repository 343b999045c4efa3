// The road from the account screen into the print kit's order screens, as a
// person takes it, through the UI driver against the local print service:
// an order placed earlier (a service fixture: no placing screen is built
// yet) and one whose processing record stayed behind although the service
// confirmed it. The account screen's first row shows the coupon lines; the
// order history lists the placed order and opens its detail; the orders to
// handle retry the unfinished one until its row shows the confirmed text.
// Signed out of the print service, the same button brings the sign-in first.
#include <gtest/gtest.h>

#include "app/Navigation/QMBaseNav.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWLoginWrapper.h"
#include "print/GLWWidget.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/PXMyPrintViewController.h"
#include "print/PXPrintPhotoService.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/screens/GLWKitScreens.h"
#include "shell/PXAccountViewController.h"
#include "shell/test_support.h"
#include "testing/print_service.h"
#include "testing/print_service_account.h"

namespace {

using namespace shell_test;
using platform::Dict;
using platform::MainLoop;
using platform::Value;

constexpr const char* kPrintUser = "ann@example.com";

// The print service's host, and the drive's side of the print account on
// the program's gateway (its actions stay installed there, so it lives as
// long as the program).
struct PrintHost {
  localsvc::LocalService host;
  std::shared_ptr<localsvc::PrintService> print = std::make_shared<localsvc::PrintService>();
  std::shared_ptr<localsvc::PrintAccountService> accounts;
  PrintHost() {
    accounts = std::make_shared<localsvc::PrintAccountService>(sharedLocalServices().gateway);
    host.addService(print);
    host.addService(accounts);
    started = host.start();
    print->addClient("pk", "ps");
    print->addAccount(kPrintUser, "secret");
    ProgramServices::keep(host);
  }
  bool started = false;
};
PrintHost& printHost() {
  static auto* host = new PrintHost();
  return *host;
}

class MyPrintRoadTest : public SignedInContainerTest {
 protected:
  std::string extraTableEntries() const override {
    const std::string base = printHost().host.baseURL();
    return ", 'web_api': {'default': '" + base + "'}, 'print_kit': {'endpoint': {'default': '" + base +
           "/'}, 'app_key': {'default': 'pk'}, 'app_secret': {'default': 'ps'}, 'developer_site': {'default': '" +
           base + "'}, 'guest_mail_domain': {'default': 'guests.print.test'}, 'image_scheme': {'default': 'http'}}";
  }
  void beforeLaunch() override {
    ASSERT_TRUE(printHost().started);
    GLWWidgetController::sharedController().resetForTesting();
    platform::UserDefaults::standard().setBool(kGLWIsNotInitialKey, true);
  }
  void afterContainerGone() override {
    printHost().host.releaseStalls();
    MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
    GLWWidgetController::sharedController().resetForTesting();
  }
  localsvc::PrintService& print() { return *printHost().print; }

  // Signs the print account in as the kit's sign-in screen does, bound to
  // this drive user.
  void signIn() {
    ASSERT_TRUE(PXPrintPhotoService::sharedInstance().createGlimperaWidget());
    struct Login : GLWTaskDelegate {
      bool respondsTo(std::string_view) const override { return true; }
      void performWithObject(std::string_view, const Value&) override { ++calls; }
      void performWithError(std::string_view, const platform::Error&) override { ++calls, failed = true; }
      int calls = 0;
      bool failed = false;
    };
    auto& kit = GLWWidgetController::sharedController();
    auto login = std::make_shared<Login>();
    std::make_shared<GLWLoginTask>(kit.auth(), kPrintUser, "secret", login)->start();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return login->calls > 0; }, 10));
    ASSERT_FALSE(login->failed);
    kit.setEmailAddress(kPrintUser);
    kit.auth()->oAuth2()->saveLoginSettingsToCache(*kit.auth()->getLoginSettings());
    printHost().accounts->bind(kUid, *GLWWidget::md5(kit.auth()->getLoginSettings()->at("userId").text()));
  }
  // The record of an order whose processing did not finish, saved as the
  // checkout saves it.
  void leaveRecord(const std::string& orderId) {
    struct Heard : GLWTaskDelegate {
      bool respondsTo(std::string_view) const override { return true; }
      void performWithObject(std::string_view, const Value&) override { ++calls; }
      void performWithError(std::string_view, const platform::Error&) override { ++calls; }
      int calls = 0;
    };
    auto heard = std::make_shared<Heard>();
    const Dict record{{"orderId", Value(orderId)}, {"status", Value("BROWSING")},
                      {"orderPlacedDate", Value(800000000.0)}, {"total", Value(12.0)}};
    std::make_shared<GLWSaveProcessingOrderTask>(GLWWidgetController::sharedController().auth(), record, heard)
        ->start();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 10));
    ASSERT_FALSE(print().appDataOf(kPrintUser).empty());
  }
  std::shared_ptr<PXMyPrintViewController> openMyPrints() {
    auto account = std::make_shared<PXAccountViewController>();
    shell_->root->presentViewController(std::make_shared<QMBaseNav>(account), true);
    ui_.advance(platform::kModalTransitionDuration);
    ui_.tapRow(*account->tableView(), platform::IndexPath{0, 0});
    ui_.advance(platform::kPushTransitionDuration);
    auto screen = std::dynamic_pointer_cast<PXMyPrintViewController>(
        account->navigationController()->topViewController()->shared_from_this());
    EXPECT_TRUE(screen);
    return screen;
  }
  template <typename Screen>
  Screen* presentedOver(platform::ViewController& parent) {
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return parent.presentedViewController() != nullptr; }, 10));
    ui_.advance(platform::kModalTransitionDuration);
    auto* nav = dynamic_cast<platform::NavigationController*>(parent.presentedViewController());
    return nav ? dynamic_cast<Screen*>(nav->topViewController()) : nullptr;
  }
  bool shows(const std::string& text) { return ui_.dump().find("text=\"" + text + "\"") != std::string::npos; }
};

TEST_F(MyPrintRoadTest, CouponsHistoryDetailAndTheUnfinishedOrderConfirmed) {
  signIn();
  for (int i = 0; i < 20; ++i)  // earlier orders: the placed one is scrolled to
    print().addOrder(kPrintUser, Dict{{"status", Value("SHIPPED")}, {"total", Value(1.0)}});
  const std::string placed = print().addOrder(
      kPrintUser, Dict{{"status", Value("CONFIRMED")}, {"total", Value(27.5)}, {"shipping", Value(6.0)},
                       {"tax", Value(0.0)}});
  const std::string unfinished = print().addOrder(kPrintUser, Dict{{"status", Value("CONFIRMED")}, {"total", Value(12.0)}});
  leaveRecord(unfinished);
  print().setHistoryFields(placed, Dict{{"invoiceDate", Value("Mar 05, 2015")}});
  print().addAccountPromotion(kPrintUser, localsvc::PrintService::promotionRecord("P-1", 3, 4'102'444'800'000));

  // The account screen's first row: the coupon lines.
  auto screen = openMyPrints();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return screen->freePrintingLabel->text() == "3张免费冲印"; }, 20))
      << ui_.dump();
  ui_.settle();
  EXPECT_TRUE(shows("3张免费冲印")) << ui_.dump();
  EXPECT_FALSE(taken("E3086").empty());

  // The order history: scrolled to the placed order, its detail.
  ui_.tap(*screen->orderHistoryButton);
  auto* history = presentedOver<GLWOrderHistoryController>(*screen);
  ASSERT_TRUE(history) << ui_.dump();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return history->historyOrders().size() == 22; }, 10));
  ui_.settle();
  std::int64_t row = 0;
  while (history->historyOrders()[static_cast<std::size_t>(row)]->orderId != placed) ++row;
  ui_.tapRow(*history->orderHistoryTable(), platform::IndexPath{0, row});
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return dynamic_cast<GLWOrderSummaryInfoController*>(history->navigationController()->topViewController()); },
      10));
  ui_.advance(platform::kPushTransitionDuration);
  const std::string detail = ui_.dump();
  for (const std::string& text : {std::string("2015-03-06"), GLWUIUtils::text("Order Info"),
                                  GLWUIUtils::localizeCurrency(27.5f)})
    EXPECT_NE(detail.find("text=\"" + text + "\""), std::string::npos) << text << "\n" << detail;

  // Back to the my-prints screen, then the orders to handle.
  ui_.tap(*history->navigationController()->topViewController()->navigationItem().leftBarButtonItem()->customView());
  ui_.advance(platform::kPushTransitionDuration);
  ui_.tap(*history->navigationItem().leftBarButtonItem()->customView());
  ui_.advance(platform::kModalTransitionDuration);
  ASSERT_FALSE(screen->presentedViewController());
  ui_.tap(*screen->processingOrderButton);
  auto* toHandle = presentedOver<GLWOrderToHandleController>(*screen);
  ASSERT_TRUE(toHandle) << ui_.dump();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return toHandle->offersButtons(unfinished); }, 10)) << ui_.dump();
  ui_.tap(*toHandle->orderCellControlDic().at(unfinished).at(4));  // "Try again"
  const std::string confirmed = GLWUIUtils::text("Order has been confirmed and can't be submitted again");
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return toHandle->statusLabelOf(unfinished)->text() == confirmed; }, 10));
  ui_.settle();
  EXPECT_TRUE(shows(confirmed)) << ui_.dump();
  EXPECT_TRUE(MainLoop::shared().runUntil([&] { return print().appDataOf(kPrintUser).empty(); }, 10));
  ui_.tap(*toHandle->navigationItem().leftBarButtonItem()->customView());
  ui_.advance(platform::kModalTransitionDuration);

  // Signed out of the print service, the same button brings the sign-in.
  GLWLoginWrapper::logout();
  ui_.tap(*screen->processingOrderButton);
  auto* login = presentedOver<GLWLoginController>(*screen);
  EXPECT_TRUE(login) << ui_.dump();
}

}  // namespace
