/*
 * Tests the order-summary checkout screen through a UI driver. It covers the layout metrics and
 * rows for each device profile, the placeholder state right after loading, and the start-up chain
 * that fetches the detail sheet and then app info, prices and shipping options before handing over
 * once. It also covers the alerts that close the kit, the cash-on-delivery lookup over a province
 * and city list, and the factory going back to a checkout already on the stack. The fixture opens
 * the kit over a host screen and waits on the main loop for the hand-over or an alert. SetUp makes
 * the checkout rest after its hand-over, and TearDown drains owed answers before dropping the host
 * and driver.
 */
#include "print/screens/GLWOrderSummaryViewController.h"

#include <gtest/gtest.h>

#include "platform/foundation/network_monitor.h"
#include "platform/text/resources.h"
#include "platform/ui/durations.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "print/Utilities/GLWBillingPickerView.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/test_support.h"

namespace {

using platform::Rect;
using platform::Size;

using printtest::tx;

// The fixture keeps the driver and host screen between open() and TearDown. The driver is optional
// so that a test can reset it partway through and call open() again, which builds a new one
// through hostScreenOn.
class GLWOrderSummaryTest : public PrintOrdersTest {
 protected:
  void SetUp() override {
    PrintOrdersTest::SetUp();
    // The start-up chain alone: the checkout rests after its hand-over
    // (the recipients, pricing and code tests are GLWOrderSummaryFill_test).
    GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(true);
    platform::Resources::registerFolder("print");
    controller().setGlobalLocale("zh_CN");
    // Every test starts reachable. The no-connection test changes this and TearDown sets it back,
    // so the next test is not affected.
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  }
  void TearDown() override {
    // The driver is checked because a test may have reset it. Settling first lets queued UI work
    // finish before the loop waits on answers.
    if (driver) driver->settle();
    // Answers still under way reach a screen that may be gone.
    platform::MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    // The host goes after the loop is drained and before the driver and the base fixture are torn
    // down.
    host.reset();
    driver.reset();
    PrintOrdersTest::TearDown();
  }

  // Prints of the catalogue's 4x6 product, two photos.
  static std::shared_ptr<GLWProjectPrints> project() {
    // The project is created with id 1. The two photos come from gallery ids, so the checkout
    // counts two prints.
    auto p = GLWProjectBase::create<GLWProjectPrints>(1);
    p->setPhotoList({GLWImage::imageFromGlimperaId("ALB-1;G-1"), GLWImage::imageFromGlimperaId("ALB-1;G-2")});
    return p;
  }

  // The kit opened over a host screen, as the entry object opens it.
  std::shared_ptr<GLWOrderSummaryViewController> open(
      const platform::ScreenProfile& profile = platform::ScreenProfile::phone375x667) {
    // hostScreenOn fills the driver for the given profile, so each call replaces the host and
    // driver of an earlier open.
    host = printtest::hostScreenOn(driver, profile);
    // A kit still open from before goes first: the factory would return to it.
    controller().setNavigationController(nullptr);
    // Closing the kit forgot the website and locale; the host sets them again.
    controller().setGlobalWebsite("glimpera_cn");
    controller().setGlobalLocale("zh_CN");
    // A project a test set beforehand is kept; a new one is made only when the slot is empty.
    if (!controller().project()) controller().setProject(project());
    // A null parent leaves the built navigation stack on the controller. If none was built, the
    // EXPECT records it and the nullptr return lets the caller's ASSERT_TRUE end the test instead
    // of presenting nothing.
    controller().showUIScreen(5, nullptr);
    auto nav = controller().navigationController();
    EXPECT_TRUE(nav);
    if (!nav) return nullptr;
    host->presentViewController(nav, false);
    // Settling here runs the screen's load and appearance, so callers can check labels and
    // keyboard observers right after open().
    driver->settle();
    // Yields nullptr if the stack's root is not the checkout.
    return std::dynamic_pointer_cast<GLWOrderSummaryViewController>(nav->viewControllers().front());
  }

  // A detail sheet held for the project's product.
  std::shared_ptr<GLWProjectSpec> heldSpec() {
    controller().setGlobalWebsite("glimpera_cn");
    controller().setGlobalLocale("zh_CN");
    if (!controller().project()) controller().setProject(project());
    // The sheet wraps the project's merchant id. Setting it on the controller before open() makes
    // the chain skip the projectSpec fetch and the spinner.
    return std::make_shared<GLWProjectSpec>(platform::Value(controller().project()->getMrchId()));
  }

  bool waitForHandOver(const GLWOrderSummaryViewController& screen) {
    // The hand-over list becomes non-empty only once the chain finishes; false means it did not
    // within the loop's limit.
    return platform::MainLoop::shared().runUntil([&] { return !screen.handOvers().empty(); }, 10);
  }
  static bool waitForAlert() {
    return platform::MainLoop::shared().runUntil([] { return platform::ModalRegistry::front() != nullptr; }, 10);
  }
  // The catalogue and shipping calls the service heard, by name.
  std::vector<std::string> startupCalls() {
    std::vector<std::string> out;
    // The request log keeps growing across opens within one test, so callers slice it by an
    // earlier size. No name's path is contained in another's, so each request is counted at most
    // once.
    for (const auto& r : service.requests())
      for (const char* call : {"projectSpec", "appMrchInfo", "mrchPrice", "shippingOptions"})
        if (r.path.find(std::string("/services/rest/v2/") + call) != std::string::npos) out.push_back(call);
    return out;
  }
  // Taps the alert's one button; the kit goes and the host shows again.
  void closeWithAlert() {
    driver->alert().tap(tx("Close"));
    // Advancing past the modal transition completes the dismissal, so the host no longer presents
    // anything.
    driver->advance(platform::kModalTransitionDuration);
    driver->settle();
    EXPECT_FALSE(controller().navigationController()) << "the kit closed";
    EXPECT_EQ(host->presentedViewController(), nullptr);
  }
  bool spinnerShows(GLWOrderSummaryViewController& screen) const {
    // The spinner is found by its tag on the screen's own view, not by its type.
    return screen.view()->viewWithTag(kGLWSpinnerIndicatorTag) != nullptr;
  }

  std::optional<platform::UiDriver> driver;
  std::shared_ptr<platform::ViewController> host;
};

// --- layout ---

TEST_F(GLWOrderSummaryTest, MetricsAndRowsFollowTheDeviceClass) {
  // One row per profile. On the tablet the checkout is a 540 x 620 form sheet, while the toolbar
  // and the flexible space (0.65 x 768 = 499.2) follow the full 768 width.
  struct Expected {
    const char* what;
    const platform::ScreenProfile* profile;
    double appW, appH, gapL, gapT, origH, coverW, coverH, arrowW, arrowH, pvH, placeH, placeB, toolbarH;
    Rect segment;
    double flexible, totalGap;
    Size keyboard;
    double lastToKeyboard, toolbarW;
    double top;  // the navigation bar's bottom: status bar and bar on a phone, the bar in the form sheet
  };
  const Expected cases[] = {
      {"320 x 568", &platform::ScreenProfile::phone320x568, 320, 548, 10, 8, 100, 60, 70, 10, 18, 55, 41, 10, 44,
       Rect::make(6, 9, 130, 29), 120, 5, {320, 260}, 53, 320, 64},
      {"375 x 667", &platform::ScreenProfile::phone375x667, 375, 647, 12, 12, 117, 70, 82, 12, 21, 65, 48, 12, 52,
       Rect::make(7, 11, 153, 34), 141, 6, {375, 305}, 62, 375, 64},
      {"414 x 736", &platform::ScreenProfile::phone414x736, 414, 716, 13, 10, 130, 78, 91, 13, 23, 71, 53, 13, 57,
       Rect::make(8, 12, 168, 38), 155, 7, {414, 337}, 69, 414, 64},
      {"tablet", &platform::ScreenProfile::tablet768x1024, 540, 620, 13, 10, 130, 78, 91, 13, 23, 71, 53, 10, 57,
       Rect::make(8, 12, 168, 38), 0.65 * 768, 7, {540, 260}, 53, 768, 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case opens a fresh kit, and open() drops the stack of the previous case.
    auto screen = open(*c.profile);
    ASSERT_TRUE(screen);
    const auto& m = screen->metrics();
    EXPECT_EQ(m.appScreenSize, (Size{c.appW, c.appH}));
    EXPECT_EQ(m.gapToLeftEdge, c.gapL);
    EXPECT_EQ(m.gapToTopEdge, c.gapT);
    EXPECT_EQ(m.originalAddressButtonHeight, c.origH);
    EXPECT_EQ((Size{m.coverWidth, m.coverHeight}), (Size{c.coverW, c.coverH}));
    EXPECT_EQ((Size{m.arrowWidth, m.arrowHeight}), (Size{c.arrowW, c.arrowH}));
    EXPECT_EQ(m.photoValueButtonHeight, c.pvH);
    EXPECT_EQ(m.placeOrderButtonHeight, c.placeH);
    EXPECT_EQ(m.placeButtonToViewBottom, c.placeB);
    EXPECT_EQ(m.toolbarHeight, c.toolbarH);
    EXPECT_EQ(m.segmentedControlFrame, c.segment);
    EXPECT_EQ(m.flexibleSpaceWidth, c.flexible);
    EXPECT_EQ(m.orderTotalToPlaceButtonView, c.totalGap);
    EXPECT_EQ(m.mKeyBoardSize, c.keyboard);
    EXPECT_EQ(m.scrollViewLastViewToKeyboard, c.lastToKeyboard);

    // The rows, each directly under the previous one.
    const double rowW = c.appW - 2 * c.gapL;
    const double navH = m.navigationBarSize.height;
    // The scroll area starts below the navigation bar; the rows keep their places inside it.
    EXPECT_EQ(screen->mainScrollView->frame(), Rect::make(0, c.top, c.appW, c.appH - navH));
    EXPECT_EQ(screen->addressView->frame(), Rect::make(c.gapL, 0, rowW, c.origH + 2));
    EXPECT_EQ(screen->coverImageView->frame(), Rect::make(0, (c.origH - c.coverH) / 2, c.coverW, c.coverH));
    // For 375 x 667, the rows start at 117 + 2 = 119 and each is 65 + 1 = 66 tall, so after five
    // rows y = 449.
    double y = c.origH + 2;
    for (const auto& row : {screen->photoValueView, screen->shippingView, screen->payMethodView, screen->couponCodeView,
                            screen->orderTotalView}) {
      EXPECT_EQ(row->frame(), Rect::make(c.gapL, y, rowW, c.pvH + 1));
      y += c.pvH + 1;
    }
    // The bottom bar over the scroll area's bottom; the totals clear it.
    const double barH = c.placeH + 2 * c.placeB + 1;
    EXPECT_EQ(screen->placeOrderButtonView->superview(), screen->view().get());
    EXPECT_EQ(screen->placeOrderButtonView->frame(), Rect::make(c.gapL, c.top + c.appH - navH - barH, rowW, barH));
    EXPECT_EQ(m.placeButtonToLeft, c.gapL);
    EXPECT_EQ(screen->placeOrderButton->frame(), Rect::make(c.gapL, 1 + c.placeB, rowW - 2 * c.gapL, c.placeH));
    // For 375 x 667 the content height is 449 + 6 + 73 = 528, so the totals can scroll clear of
    // the bottom bar.
    EXPECT_EQ(screen->mainScrollView->contentSize(), (Size{c.appW, y + c.totalGap + barH}));
    // The keyboard toolbar: hidden previous/next, the space, then "Done".
    EXPECT_EQ(screen->keyboardToolbar->frame().size, (Size{c.toolbarW, c.toolbarH}));
    EXPECT_TRUE(screen->prevNextControl->isHidden());
    EXPECT_EQ(screen->keyboardDoneItem->title(), tx("Done"));
    // Each case lets the chain hand over before the next case reopens, so no answer reaches a
    // closed screen.
    driver->advance(platform::kModalTransitionDuration);
    EXPECT_TRUE(waitForHandOver(*screen));
  }
}

TEST_F(GLWOrderSummaryTest, TheAddressRowsTopAndPlaceOrderAreTappableAndTheBarEndsAtTheScreensBottom) {
  // With the sheet held, the chain skips its first fetch.
  controller().setProjectSpec(heldSpec());
  auto screen = open(platform::ScreenProfile::phone375x667);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForHandOver(*screen));
  auto nav = controller().navigationController();
  const auto& bar = nav->navigationBar();
  EXPECT_EQ(bar.frame().origin.y + bar.frame().size.height, 64) << "status bar and navigation bar";
  // In the window: the scroll area from the bar's bottom, the bottom bar down to the screen's bottom.
  const auto& window = driver->window();
  // Converting to window coordinates shows the real edges despite the navigation controller's
  // insets.
  const Rect scroll = screen->mainScrollView->convertRectToView(screen->mainScrollView->bounds(), &window);
  EXPECT_EQ(scroll.minY(), 64);
  EXPECT_EQ(scroll.maxY(), 667);
  const Rect bottomBar =
      screen->placeOrderButtonView->convertRectToView(screen->placeOrderButtonView->bounds(), &window);
  EXPECT_EQ(bottomBar.maxY(), 667);

  // Near the address row's top (within the bar's height of it): with no
  // address it opens the add screen.
  const auto& addressButton = *screen->addressButton;
  // The tap lands 30 points below the button's top, inside the navigation bar's 64-point height of
  // it.
  driver->tap(addressButton, {addressButton.frame().size.width / 2, 30});
  driver->advance(platform::kPushTransitionDuration);
  driver->settle();
  // A second controller on the stack is the add screen; the dump prints the view tree if it is
  // missing.
  EXPECT_EQ(nav->viewControllers().size(), 2u) << "the add screen\n" << driver->dump();
  // The driver is dropped before the next open() builds a new host and driver.
  driver.reset();
  controller().setNavigationController(nullptr);

  // PLACE ORDER, on a fresh checkout.
  screen = open(platform::ScreenProfile::phone375x667);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForHandOver(*screen));
  // The counter is shared with the action, so it outlives the lambda's copies.
  auto taps = std::make_shared<int>(0);
  screen->placeOrderButton->addTarget(platform::ControlAction{"counted", [taps] { ++*taps; }},
                                      platform::kControlEventTouchUpInside);
  EXPECT_NE(driver->dump().find(tx("PLACE ORDER")), std::string::npos);
  driver->tap(*screen->placeOrderButton);
  // Only the added target is counted, so one tap must fire it exactly once.
  EXPECT_EQ(*taps, 1);
}

TEST_F(GLWOrderSummaryTest, RightAfterLoadingEveryAmountIsAPlaceholder) {
  // A stale created-project id; opening a new checkout must clear it.
  controller().setCreatedProjectId(4711);
  auto screen = open();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(controller().createdProjectId()) << "a new checkout has created no project yet";
  const std::string dump = driver->dump();
  EXPECT_NE(dump.find(tx("ORDER SUMMARY")), std::string::npos) << dump;
  EXPECT_FALSE(screen->pleaseAddAddressLabel->isHidden());
  EXPECT_EQ(screen->pleaseAddAddressLabel->text(), tx("Please add an address"));
  // Every amount label shows "--" until prices and shipping are known.
  for (const auto& l : {screen->quantitySummaryLabel, screen->photoPriceLabel, screen->discountLabel,
                        screen->discountPriceLabel, screen->shippingMethodLabel, screen->shippingPriceLabel,
                        screen->payMethodLabel, screen->taxLabel, screen->orderTotalLabel})
    EXPECT_EQ(l->text(), "--");
  EXPECT_EQ(screen->paymentOption(), 0);
  EXPECT_TRUE(screen->couponCodeText->isHidden());
  EXPECT_EQ(screen->coverImageView->image()->name(), "plimboPicture.png");
  // The keyboard observers come with the appearance and go with it.
  EXPECT_TRUE(screen->observesKeyboard());
  EXPECT_TRUE(waitForHandOver(*screen));
  // Calling viewDidDisappear directly is enough to remove the observers; no dismissal is needed.
  screen->viewDidDisappear(false);
  EXPECT_FALSE(screen->observesKeyboard());
}

// --- start-up chain ---

TEST_F(GLWOrderSummaryTest, TheChainFetchesTheFourThingsAndHandsOverOnce) {
  auto screen = open();
  ASSERT_TRUE(screen);
  // With no sheet held, the spinner is up as soon as the screen shows.
  EXPECT_TRUE(spinnerShows(*screen)) << "while the detail sheet is fetched";
  ASSERT_TRUE(waitForHandOver(*screen));
  platform::MainLoop::shared().runUntilIdle();
  // One hand-over records these two steps in this order.
  EXPECT_EQ(screen->handOvers(), (std::vector<std::string>{"updateDeliveryChoiceView", "onGetContacts"}));
  auto calls = startupCalls();
  ASSERT_EQ(calls.size(), 4u);
  // The sheet comes first. The other three run together and may answer in any order, so only the
  // tail is sorted.
  EXPECT_EQ(calls[0], "projectSpec");
  std::sort(calls.begin() + 1, calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"projectSpec", "appMrchInfo", "mrchPrice", "shippingOptions"}));
  EXPECT_TRUE(controller().projectSpec());
  EXPECT_TRUE(controller().appInfo());
  EXPECT_TRUE(controller().priceInfo());
  EXPECT_TRUE(controller().shippingOptions());
  // The chain's count of calls still under way is back to zero once all answers are in.
  EXPECT_EQ(screen->numAPICallsMade(), 0);
  EXPECT_EQ(platform::ModalRegistry::front(), nullptr) << "no alert";
}

TEST_F(GLWOrderSummaryTest, HeldResultsAreNotFetchedAgain) {
  // A held detail sheet: no spinner, straight to the three others.
  controller().setProjectSpec(heldSpec());
  auto screen = open();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(spinnerShows(*screen));
  ASSERT_TRUE(waitForHandOver(*screen));
  EXPECT_EQ(startupCalls().size(), 3u);
  driver.reset();

  // App info held too: the count covers the two tasks started.
  const auto before = startupCalls().size();
  // App info and the sheet stay held from the first round; only prices and shipping are cleared,
  // so two tasks start.
  controller().setPriceInfo(nullptr);
  controller().setShippingOptions(nullptr);
  screen = open();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForHandOver(*screen));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(screen->handOvers().size(), 2u) << "once, after the two answers";
  auto calls = startupCalls();
  // Drops the calls made in earlier rounds.
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"mrchPrice", "shippingOptions"}));
  driver.reset();

  // Everything held: nothing to wait for, the hand-over comes at once.
  const auto all = startupCalls().size();
  screen = open();
  ASSERT_TRUE(screen);
  // With nothing to fetch, the hand-over is already recorded when open() returns, without running
  // the loop.
  EXPECT_EQ(screen->handOvers(), (std::vector<std::string>{"updateDeliveryChoiceView", "onGetContacts"}));
  EXPECT_EQ(startupCalls().size(), all);
}

TEST_F(GLWOrderSummaryTest, AllThreeRemainingTasksFailingStillHandsOverOnceAfterTheLast) {
  // Each of the three calls is answered with this error name.
  for (const char* call : {"appMrchInfo", "mrchPrice", "shippingOptions"}) print->failCall(call, "SYSTEM_EXCEPTION");
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForHandOver(*screen));
  // Four calls means the sheet plus the three failed ones.
  EXPECT_EQ(startupCalls().size(), 4u) << "each of the three was asked and answered";
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(screen->handOvers().size(), 2u) << "once";
  // A failed task leaves its slot on the controller empty.
  EXPECT_FALSE(controller().appInfo());
  EXPECT_FALSE(controller().priceInfo());
  EXPECT_FALSE(controller().shippingOptions());
  EXPECT_EQ(platform::ModalRegistry::front(), nullptr) << "these failures show nothing";
}

TEST_F(GLWOrderSummaryTest, NoConnectionShowsOnlyItsAlertAndItsButtonClosesTheKit) {
  // Set before open(), so the check runs as the screen starts.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_NE(platform::ModalRegistry::front(), nullptr);
  EXPECT_EQ(driver->alert().title(), tx("Network Connection"));
  EXPECT_EQ(driver->alert().message(), tx("No Network Connection. Please connect to Wi-fi or Wireless Data Provider"));
  EXPECT_EQ(driver->alert().buttons(), (std::vector<std::string>{tx("Close")}));
  // The chain never starts, so no spinner appears and nothing is fetched.
  EXPECT_FALSE(spinnerShows(*screen));
  closeWithAlert();
  EXPECT_TRUE(startupCalls().empty()) << "no task";
  EXPECT_TRUE(screen->handOvers().empty());
}

TEST_F(GLWOrderSummaryTest, EachSpecificationErrorHasItsAlertAndClosesTheKit) {
  const struct {
    const char* errorName;  // "" : status 503
    const char* title;
    const char* message;
  } cases[] = {
      {"MRCH_OID_NOT_SUPPORTED", "Product is not available", "This product is currently not available"},
      {"SYSTEM_EXCEPTION", "Temporary Error", "We are experiencing some temporary problems. Please try later"},
      {"", "Work in Progress", "We are updating our app. Please come back later"},
      {"MRCH_ID_NOT_SUPPORTED", "Error Initializing", "Initialization failed. Please try again later."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errorName);
    // Removes the failure set by the previous round before setting this one.
    print->clearCallFailures();
    print->failCall("projectSpec", c.errorName);
    // A fresh project each round, since open() only fills an empty slot.
    controller().setProject(project());
    auto screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(driver->alert().title(), tx(c.title));
    EXPECT_EQ(driver->alert().message(), tx(c.message));
    // The spinner is removed when the sheet's fetch fails.
    EXPECT_FALSE(spinnerShows(*screen));
    closeWithAlert();
    EXPECT_TRUE(screen->handOvers().empty());
  }
}

TEST_F(GLWOrderSummaryTest, StartUpAlertsByCode) {
  controller().setProjectSpec(heldSpec());
  const struct {
    std::int64_t code;
    const char* title;
    const char* message;
  } cases[] = {
      {14, "Product is not available", "This product is currently not available"},
      {20, "Error Initializing", "Your image cannot be used!"},
      {23, "Temporary Error", "We are experiencing some temporary problems. Please try later"},
      {57, "Temporary Error", "We are experiencing some temporary problems. Please try later"},
      {503, "Work in Progress", "We are updating our app. Please come back later"},
      {46, "Error Initializing", "Initialization failed. Please try again later."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The held sheet lets the chain hand over first; the error is then passed in directly.
    auto screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitForHandOver(*screen));
    // Codes 23 and 57 share one alert. Code 46 is not in the listed cases and gets the generic
    // initialization alert.
    screen->initializationFailed(platform::Error(kGLWPublisherAuthDomain, c.code));
    ASSERT_NE(platform::ModalRegistry::front(), nullptr);
    EXPECT_EQ(driver->alert().title(), tx(c.title));
    EXPECT_EQ(driver->alert().message(), tx(c.message));
    closeWithAlert();
    // The sheet and project are set again before the next round opens.
    controller().setProjectSpec(heldSpec());
    controller().setProject(project());
  }
}

TEST_F(GLWOrderSummaryTest, BadRepliesNeverCrashTheStartUp) {
  // A price tier without its amount and shipping options of the wrong type:
  // the chain goes on without what it could not read, and shows nothing.
  answerOnce("GET", "/services/rest/v2/mrchPrice", 200,
             R"({"entry": {"typeName": "mrchPrice", "currencyCode": "CNY", "fulfillers": [
               {"typeName": "fulfillerType", "retailer": "MAILORDER", "prices": {"typeName": "tagValueRateTierPrice",
                 "priceTier": [{"typeName": "priceTier", "low": 1, "high": 49, "units": 1}]}}]}})");
  answerOnce("GET", "/services/rest/v2/shippingOptions", 200, R"({"entry": {"typeName": "notShipping"}})");
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForHandOver(*screen));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(screen->handOvers().size(), 2u);
  // The unreadable shipping reply leaves its slot empty, while the sheet, fetched normally, is
  // kept.
  EXPECT_FALSE(controller().shippingOptions());
  EXPECT_TRUE(controller().projectSpec());
  EXPECT_EQ(platform::ModalRegistry::front(), nullptr);

  // A detail sheet that is not JSON: the alert of the task layer's code
  // (none of the listed ones: the generic one), and the kit closes.
  controller().setProjectSpec(nullptr);
  answerOnce("GET", "/services/rest/v2/projectSpec/1001", 200, "this is not JSON");
  screen = open();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(driver->alert().title(), tx("Error Initializing"));
  EXPECT_EQ(driver->alert().message(), tx("Initialization failed. Please try again later."));
  closeWithAlert();
  EXPECT_TRUE(screen->handOvers().empty());
}

// --- cash on delivery ---

TEST_F(GLWOrderSummaryTest, CashOnDeliveryFollowsTheListsLastMatch) {
  controller().setProjectSpec(heldSpec());
  auto screen = open();
  ASSERT_TRUE(screen);
  // The list read from the bundle at load is then replaced by the document below.
  EXPECT_FALSE(screen->states().empty()) << "the bundle's list is read at load";
  // The document covers a city with cod "1", with "null", with no cod, with "null" split by CDATA,
  // and with "yes", and a province listed twice with different answers for the same city.
  screen->setStates(GLWProvinceCityList::readDocument(R"(<?xml version="1.0" encoding="UTF-8"?>
<China>
  <Province name="浙江省">
    <city name="杭州市"><cod>1</cod></city>
    <city name="宁波市"><cod>null</cod></city>
    <city name="温州市"></city>
    <city name="绍兴市"><cod>nu<![CDATA[ll]]></cod></city>
  </Province>
  <Province name="江苏省">
    <city name="南京市"><cod>1</cod></city>
  </Province>
  <Province name="江苏省">
    <city name="南京市"><cod>null</cod></city>
    <city name="苏州市"><cod>yes</cod></city>
  </Province>
</China>)"));
  // Builds a contact that has only a province and a city.
  auto contact = [](GLWText province, GLWText city) {
    auto c = std::make_shared<GLWAddressBook>();
    c->address = std::make_shared<GLWAddressBookAddress>();
    c->address->province = std::move(province);
    c->address->city = std::move(city);
    return c;
  };
  const struct {
    const char* what;
    std::shared_ptr<GLWAddressBook> contact;
    bool offered;
  } cases[] = {
      {"a listed city", contact("浙江省", "杭州市"), true},
      {"a blank city", contact("浙江省", "   "), false},
      {"an empty province", contact("", "杭州市"), false},
      {"no city", contact("浙江省", std::nullopt), false},
      {"\"null\"", contact("浙江省", "宁波市"), false},
      {"no cod", contact("浙江省", "温州市"), true},
      {"a split \"null\"", contact("浙江省", "绍兴市"), false},
      {"a name spelled otherwise", contact("浙江省", "杭州市 "), false},
      {"a province listed twice: the last match", contact("江苏省", "南京市"), false},
      {"a city only in the second entry", contact("江苏省", "苏州市"), true},
      {"no address", std::make_shared<GLWAddressBook>(), false},
  };
  for (const auto& c : cases) {
    // The flag starts opposite to the expected result, so a judge that left it untouched would
    // fail.
    screen->setIsCodSupported(!c.offered);
    screen->judgeIsCodSupported(c.contact.get());
    EXPECT_EQ(screen->isCodSupported(), c.offered) << c.what;
  }
  screen->setIsCodSupported(true);
  // A null contact turns the flag off even when it was on.
  screen->judgeIsCodSupported(nullptr);
  EXPECT_FALSE(screen->isCodSupported()) << "no order address";
}

// --- the factory ---

TEST_F(GLWOrderSummaryTest, TheFactoryReturnsToTheCheckoutOnTheStack) {
  controller().setProjectSpec(heldSpec());
  auto screen = open();
  ASSERT_TRUE(screen);
  auto nav = controller().navigationController();
  // A second screen is pushed with an empty dictionary, making the stack two deep.
  controller().showUIScreen(12, nullptr, platform::Value(platform::Dict{}));
  driver->settle();
  driver->advance(platform::kPushTransitionDuration);
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  // Asking for the checkout again pops back to the existing one instead of building a new stack.
  controller().showUIScreen(5, nullptr);
  driver->settle();
  driver->advance(platform::kPushTransitionDuration);
  EXPECT_EQ(nav, controller().navigationController()) << "no new stack";
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->topViewController(), screen.get());
}

}  // namespace
