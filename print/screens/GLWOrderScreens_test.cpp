// The order success and order error screens, driven as a person meets them
// at the end of the checkout: the success screen at the root of the kit's
// stack presented over a host screen, the error screen pushed over it by a
// failure of the order's processing.
#include "print/screens/GLWOrderErrorController.h"
#include "print/screens/GLWOrderSuccessViewController.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/notification_center.h"
#include "platform/foundation/test_support.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "print/PXPrintPhotoViewController.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectBase.h"
#include "print/test_support.h"

namespace {

using platform::Rect;
using platform::Value;

using printtest::tx;
// The lower edge of a view in its superview's coordinates, origin plus height; a frame at y 100
// and 20 high gives 120. The layout checks measure 10-point gaps from it.
double bottomOf(const platform::View& v) { return v.frame().origin.y + v.frame().size.height; }

// Name, province, city and street are always set. The two flags decide only whether a phone and a
// postal code exist, so a test can cover the rows the success screen shows, omits or replaces.
std::shared_ptr<GLWOrderAddress> address(bool withPostalCode, bool withPhone) {
  auto a = std::make_shared<GLWOrderAddress>();
  a->name = "Li Lei";
  a->province = "Zhejiang";
  a->city = "Hangzhou";
  a->street1 = "1 West Lake Road";
  if (withPhone) a->phone = "13800138000";
  if (withPostalCode) a->postalCode = "310000";
  return a;
}

// Keeps the host, the success screen and its navigation stack alive between the helpers and the
// checks. `observations` holds the notification registrations a test makes, so they end in
// TearDown.
class GLWOrderScreensTest : public PrintKitTest {
 protected:
  // Settling first lets queued transitions finish while the screens still exist. Observations are
  // released before the screens, so observers whose callbacks refer to a test's locals stop before
  // anything else goes away. The driver goes last, after everything created through it.
  void TearDown() override {
    if (driver) driver->settle();
    observations.clear();
    screen.reset();
    host.reset();
    driver.reset();
    PrintKitTest::TearDown();
  }

  // The success screen of an order of `images` photos with `orderId`, at the
  // root of the kit's stack presented over a host screen.
  GLWOrderSuccessViewController& open(int images, const std::string& orderId = "x_y_1234",
                                      std::shared_ptr<GLWOrderAddress> to = address(true, true),
                                      const platform::ScreenProfile& profile = platform::ScreenProfile::phone375x667) {
    // The profile chosen here sets the device class, and with it the area and button sizes checked
    // in the device-class test.
    host = printtest::hostScreenOn(driver, profile);
    // The number of photos decides the first progress text: one photo gives the single-photo text,
    // more give the counted form.
    auto project = GLWProjectBase::create<GLWProjectPrints>(1);
    std::vector<std::shared_ptr<GLWImage>> photos;
    for (int i = 0; i < images; ++i) photos.push_back(GLWImage::imageFromGlimperaId("G-" + std::to_string(i)));
    project->setPhotoList(photos);
    // Project, order and e-mail go to the kit before the screen is made and presented, because the
    // rows checked right after presentation come from them.
    controller().setProject(project);
    auto order = std::make_shared<GLWOrder>();
    order->orderId = orderId;
    order->shippingOption = "UFC";
    order->shippingAddress = std::move(to);
    controller().setServerOrder(order);
    controller().setEmailAddress(std::string("ann@example.com"));
    screen = std::make_shared<GLWOrderSuccessViewController>();
    // The success screen is the root of the kit's own stack. Registering that stack with the kit
    // lets close and cancel clear it later.
    nav = std::make_shared<GLWNavigationController>(screen);
    controller().setNavigationController(nav);
    // Presented without animation; the settle afterwards finishes layout so callers can read
    // frames and the dump at once.
    host->presentViewController(nav, false);
    driver->settle();
    return *screen;
  }

  // A processing object of the open order with the success screen as its
  // delegate; without an account it sends nothing to the service.
  std::shared_ptr<GLWImageUploadWrapper> processing() {
    // Only the order is given; the null and zero arguments leave it without an account. It becomes
    // the success screen's delegate so its failure calls reach that screen.
    auto w = std::make_shared<GLWImageUploadWrapper>(nullptr, 0, nullptr, controller().serverOrder(), nullptr);
    w->setDelegate(screen);
    return w;
  }

  // The first failure of the order: the error screen on top, shown.
  GLWOrderErrorController& failOnce(const std::shared_ptr<GLWImageUploadWrapper>& w) {
    // orderFailed pushes the error screen animated. Advancing by the push duration completes the
    // transition before the stack's top is read.
    screen->orderFailed(*w);
    driver->advance(platform::kPushTransitionDuration);
    driver->settle();
    auto* error = dynamic_cast<GLWOrderErrorController*>(nav->topViewController());
    EXPECT_TRUE(error);
    return *error;
  }

  // The driver's text dump of the visible hierarchy. `shows` matches a whole quoted text value, so
  // shows(d, "SHIP TO:") is true only for a view whose text is exactly that, not one that merely
  // contains it.
  std::string dump() const { return driver->dump(); }
  static bool shows(const std::string& dump, const std::string& text) {
    return dump.find("text=\"" + text + "\"") != std::string::npos;
  }

  // Optional, so TearDown settles it only when it holds a driver.
  std::optional<platform::UiDriver> driver;
  std::shared_ptr<platform::ViewController> host;
  std::shared_ptr<GLWOrderSuccessViewController> screen;
  std::shared_ptr<platform::NavigationController> nav;
  std::vector<platform::Observation> observations;
};

// --- the success screen ---

TEST_F(GLWOrderScreensTest, SuccessTextsAndBarFollowTheUploadOfOneAndOfThreeImages) {
  // One delegate call, the text that must show after it, and the bar value after it.
  struct Step {
    std::function<void(GLWOrderSuccessViewController&)> call;
    std::string text;
    float bar;
  };
  // Builds a step that reports image n of t as uploaded.
  const auto uploaded = [](int n, int t) { return [n, t](GLWOrderSuccessViewController& s) { s.uploadingImageOutOf(n, t); }; };
  const auto completed = [](GLWOrderSuccessViewController& s) { s.uploadCompleted(); };
  const auto finished = [](GLWOrderSuccessViewController& s) { s.orderCompleted(); };
  const std::string of3 = tx("Processing %d of %d images...");
  // Fills the counted text with n and 3.
  const auto processing3 = [&](int n) { return GLWFillFormat(of3, {std::to_string(n), "3"}); };
  struct Row {
    int images;
    std::string first;
    std::vector<Step> steps;
  };
  // During uploads the bar runs n/t*0.8+0.1, from 0.1 toward 0.9, and reaches 1.0 only at
  // orderCompleted. After image n of 3 the text names the next image, capped at 3. After 1 of 3
  // the bar is 1/3*0.8+0.1 ≈ 0.367 and the text reads 2 of 3. With a single image, 1 of 1 gives
  // 0.9 and the text stays the single-photo one.
  const std::vector<Row> rows = {
      {1,
       tx("Processing photo..."),
       {{uploaded(1, 1), tx("Processing photo..."), 0.9f},
        {completed, tx("Finalizing order ...."), 0.9f},
        {finished, tx("Your order has been finished."), 1.0f}}},
      {3,
       processing3(1),
       {{uploaded(1, 3), processing3(2), 1.0f / 3.0f * 0.8f + 0.1f},
        {uploaded(2, 3), processing3(3), 2.0f / 3.0f * 0.8f + 0.1f},
        {uploaded(3, 3), processing3(3), 0.9f},
        {completed, tx("Finalizing order ...."), 0.9f},
        {finished, tx("Your order has been finished."), 1.0f}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.images);
    auto& s = open(row.images);
    EXPECT_TRUE(shows(dump(), row.first)) << dump();
    // Before any call the bar starts at 0.1, not 0.
    EXPECT_EQ(s.orderProgressView->progress(), 0.1);
    for (const Step& step : row.steps) {
      step.call(s);
      // Settling after each call puts the new text into the dump before it is read.
      driver->settle();
      EXPECT_TRUE(shows(dump(), step.text)) << dump();
      EXPECT_FLOAT_EQ(static_cast<float>(s.orderProgressView->progress()), step.bar);
    }
    if (row.images == 3) {
      // Checks the table's formula against its worked value: 0.2667 + 0.1 ≈ 0.367.
      EXPECT_NEAR(1.0f / 3.0f * 0.8f + 0.1f, 0.367, 0.001);
    }
    // The bar and the note fade out in one second; the content shrinks to the progress text.
    driver->advance(1.0);
    driver->settle();
    EXPECT_EQ(s.orderProgressView->alpha(), 0);
    EXPECT_EQ(s.orderProcessingIndicator->alpha(), 0);
    // Once the bar and note are gone, the content ends 10 below the progress text, then the close
    // button, then 10 more.
    EXPECT_EQ(s.mainScrollView->contentSize().height,
              bottomOf(*s.progressLabel) + 10 + s.closeButton->frame().size.height + 10);
  }
}

// `number` is the order number the screen derives from `orderId`. With three or more
// underscore-separated fields the third is shown ("x_y_1234" gives 1234, "A_B_77_9" gives 77).
// With fewer, the whole id is shown ("1234", "ab_12").
TEST_F(GLWOrderScreensTest, SuccessRowsOrderNumbersAndAnAddressWithoutPostalCode) {
  struct Row {
    const char* what;
    std::string orderId;
    bool postalCode;
    bool phone;
    std::string number;
  };
  const std::vector<Row> rows = {
      {"three fields", "x_y_1234", true, true, "1234"},
      {"more fields", "A_B_77_9", true, false, "77"},
      {"no field", "1234", false, true, "1234"},
      {"two fields", "ab_12", false, false, "ab_12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Two images each time, with the address built from the row's flags.
    auto& s = open(2, row.orderId, address(row.postalCode, row.phone));
    const std::string d = dump();
    EXPECT_TRUE(shows(d, tx("Your order received by Glimpera."))) << d;
    EXPECT_TRUE(shows(d, tx("SHIP TO:"))) << d;
    EXPECT_TRUE(shows(d, tx("Received Name:") + "Li Lei")) << d;
    // Each row is its label followed directly by the values, with no separators between them.
    EXPECT_TRUE(shows(d, tx("Ship Address:china") + "ZhejiangHangzhou1 West Lake Road")) << d;
    // Without a phone the row keeps its label and shows the no-phone text.
    EXPECT_TRUE(shows(d, tx("Phone Number:") + (row.phone ? "13800138000" : tx("No Phone")))) << d;
    // The postal code row exists exactly when the address has one.
    EXPECT_EQ(shows(d, tx("Zip Code:") + "310000"), row.postalCode) << d;
    EXPECT_TRUE(shows(d, tx("Order Number:") + row.number)) << d;
    // The expected date comes from the same helper, for the order's shipping option.
    EXPECT_TRUE(shows(d, tx("Estimated Ship Date:") +
                             GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingType("UFC")))
        << d;
    EXPECT_TRUE(shows(d, tx("Order Processing Indicator"))) << d;
    EXPECT_TRUE(shows(d, tx("We will send a email to the address after cargos are sent:") + "ann@example.com")) << d;
    EXPECT_NE(d.find("NavigationBar {"), std::string::npos);
    // Searching only from the navigation bar's entry onward requires the title to appear there,
    // not just anywhere in the dump.
    EXPECT_TRUE(shows(d.substr(d.find("NavigationBar {")), tx("THANK YOU"))) << d;
    // The e-mail row: 10 under the postal code, or under the phone without one.
    auto& phone = driver->oneWithText(tx("Phone Number:") + (row.phone ? "13800138000" : tx("No Phone")));
    const std::string prompt = tx("We will send a email to the address after cargos are sent:");
    platform::View* mail = nullptr;
    // The e-mail row's text is the prompt followed by the address, so it is found by prefix.
    // rfind(prompt, 0) == 0 is a starts-with test.
    for (const auto& v : s.mainScrollView->subviews())
      if (v->displayedText().rfind(prompt, 0) == 0) mail = v.get();
    ASSERT_TRUE(mail);
    // The row directly above the e-mail row: the postal code when present, otherwise the phone.
    const double above = row.postalCode ? bottomOf(driver->oneWithText(tx("Zip Code:") + "310000")) : bottomOf(phone);
    EXPECT_EQ(mail->frame().origin.y, above + 10);
    // While the bar and note are visible, content ends 10 below the note, then the close button,
    // then 10 more.
    EXPECT_EQ(s.mainScrollView->contentSize().height,
              bottomOf(*s.orderProcessingIndicator) + 10 + s.closeButton->frame().size.height + 10);
  }
}

// The bar as the kit's resources draw it: its two images, four times as
// high about its middle (9 points scaled to 36), and the note 10 under the
// bar's own bottom.
TEST_F(GLWOrderScreensTest, SuccessBarShowsTheKitsImagesFourTimesAsHigh) {
  // The resource root is swapped to the source tree with only the print folder registered, so the
  // dump names the kit's real images. The previous root is restored at the end.
  const std::string previousRoot = platform::Resources::root();
  platform::Resources::unregisterAll();
  platform::Resources::setRoot(platform::sourceRoot() + "/resources");
  platform::Resources::registerFolder("print");
  // Clears cached images so names resolve against the new root.
  platform::resetNamedImages();
  auto& s = open(3);
  const std::string d = dump();
  const auto bar = d.find("ProgressView {");
  ASSERT_NE(bar, std::string::npos) << d;
  // Only the ProgressView's own line, from its start to the next newline.
  const std::string barLine = d.substr(bar, d.find('\n', bar) - bar);
  const Rect barFrame = s.orderProgressView->frame();
  // Its y and width are read from the frame itself, so the check fixes only x 15, height 36,
  // clipping, the starting progress and both image names.
  EXPECT_EQ(barLine, "ProgressView {{15, " + platform::formatNumber(barFrame.origin.y) + "}, {" +
                         platform::formatNumber(barFrame.size.width) +
                         ", 36}} clips progress=0.1 progress-image=\"progbar_prog_center.png\" "
                         "track-image=\"progbar_track_center.png\"");
  EXPECT_EQ(s.orderProgressView->bounds().size.height, 9);
  // The 4.5 is half the unscaled 9-point height, so the note is measured from the bar's unscaled
  // bottom, not its 36-point frame. With midY 200 the note sits at 214.5.
  EXPECT_EQ(s.orderProcessingIndicator->frame().origin.y, barFrame.midY() + 4.5 + 10);
  platform::Resources::unregisterAll();
  platform::Resources::setRoot(previousRoot);
  platform::resetNamedImages();
}

// For each profile, the area the screen lays out in and the close button frame. The button is
// centred: for 320, 21 + 278 + 21 = 320; for 375, 12 + 351 + 12. On phones the area height is the
// profile height less 20, e.g. 667 gives 647.
TEST_F(GLWOrderScreensTest, SuccessAreaAndCloseButtonByDeviceClass) {
  struct Row {
    const char* what;
    const platform::ScreenProfile* profile;
    double width, height;
    double x, inset, buttonW, buttonH;
  };
  const std::vector<Row> rows = {
      {"tablet", &platform::ScreenProfile::tablet768x1024, 540, 620, 12, 12, 516, 48},
      {"375 phone", &platform::ScreenProfile::phone375x667, 375, 647, 12, 12, 351, 48},
      {"414 phone", &platform::ScreenProfile::phone414x736, 414, 716, 13, 13, 388, 53},
      {"320 phone", &platform::ScreenProfile::phone320x568, 320, 548, 21, 10, 278, 41},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto& s = open(1, "x_y_1", address(true, true), *row.profile);
    EXPECT_EQ(s.appScreenSize().width, row.width);
    EXPECT_EQ(s.appScreenSize().height, row.height);
    const double h = s.mainScrollView->frame().size.height;
    // The scroll view fills the area below the navigation bar.
    EXPECT_EQ(h, row.height - nav->navigationBar().frame().size.height);
    // The button sits `inset` above the scroll view's bottom. On the 375 phone, y = h − 12 − 48.
    EXPECT_EQ(s.closeButton->frame(), Rect::make(row.x, h - row.inset - row.buttonH, row.buttonW, row.buttonH));
    EXPECT_TRUE(shows(dump(), tx("Close widget"))) << dump();
  }
}

// A second failure while the error screen is on top pushes nothing more; the stack stays the
// success screen plus one error screen.
TEST_F(GLWOrderScreensTest, TwoFailuresPushOneErrorScreen) {
  open(3);
  auto w = processing();
  auto& error = failOnce(w);
  // The error screen keeps the wrapper that failed, so its retry and cancel act on that order.
  EXPECT_EQ(error.imageUploadWrapper(), w);
  screen->orderFailed(*w);
  driver->advance(platform::kPushTransitionDuration);
  driver->settle();
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_TRUE(shows(dump(), tx("Try again"))) << dump();
}

TEST_F(GLWOrderScreensTest, CloseWidgetResetsTheKitPostsBackToAppAndSilencesTheScreen) {
  auto& s = open(3);
  int heard = 0;
  // Counts back-to-app notices; the registration ends in TearDown.
  observations.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      kGLWBackToAppNotification, nullptr, nullptr, [&](const platform::Notification&) { ++heard; }));
  driver->tap(*s.closeButton);
  driver->settle();
  EXPECT_EQ(heard, 1);
  // After close, the screen is marked as in the background and the kit drops its stack and
  // project.
  EXPECT_TRUE(s.isSDKBackground());
  EXPECT_FALSE(controller().navigationController());
  EXPECT_FALSE(controller().project()) << "the order's state was reset";
  // The processing goes on without the screen: its calls change nothing.
  const std::string before = dump();
  const double bar = s.orderProgressView->progress();
  auto w = std::make_shared<GLWImageUploadWrapper>();
  s.uploadingImageOutOf(2, 3);
  s.uploadCompleted();
  s.orderCompleted();
  s.orderFailed(*w);
  // Advancing by the push duration would complete any push, so a pushed screen could not hide from
  // the comparison.
  driver->advance(platform::kPushTransitionDuration);
  driver->settle();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(s.orderProgressView->progress(), bar);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// --- the error screen ---

TEST_F(GLWOrderScreensTest, ErrorSupportRowFromThreeConsecutiveErrors) {
  // The support row depends on the consecutive error count. At 2 it stays hidden. At 3 without a
  // record it shows "-1". At 3 with a record it shows the record's id.
  struct Row {
    int count;
    bool record;
    bool shown;
    std::string errorId;
  };
  const std::vector<Row> rows = {{2, true, false, ""}, {3, false, true, "-1"}, {3, true, true, "E-42"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.count) + (row.record ? " with a record" : ""));
    open(1);
    // Set before the failure, so the error screen it creates sees them.
    controller().setConsecutiveOrderErrors(row.count);
    // An error record with the service's error id, or one made of no error.
    controller().setOrderErrorWithErrorObj(
        row.record ? platform::OptionalError(platform::Error{
                         "com.glimpera.PublisherAuth", 57,
                         Value(platform::Dict{{"errorid", Value("E-42")},
                                              {"errorCause", Value(platform::Dict{})},
                                              {"errorDescription", Value("upload refused")}})})
                   : std::nullopt);
    auto& error = failOnce(processing());
    // The support button, divider and both id labels are shown or hidden together.
    for (platform::View* v : {static_cast<platform::View*>(error.contactGlimperaButton.get()),
                              static_cast<platform::View*>(error.dividerImageView.get()),
                              static_cast<platform::View*>(error.glimperaErrorIDLabel.get()),
                              static_cast<platform::View*>(error.glimperaErrorID.get())})
      EXPECT_EQ(v->isHidden(), !row.shown);
    const std::string d = dump();
    EXPECT_EQ(shows(d, tx("CONTACT GLIMPERA")), row.shown) << d;
    if (row.shown) {
      EXPECT_TRUE(shows(d, row.errorId)) << d;
    }
    // The record is copied only when the row shows.
    EXPECT_EQ(error.errorID().has_value(), row.shown && row.record);
  }
}

TEST_F(GLWOrderScreensTest, ErrorTextsFromTheOrderOrFromTheContext) {
  struct Row {
    const char* what;
    Value context;
    std::string sorry;
    std::string retry;
  };
  // Without a context, the sorry text is built from the order number (1234 from the default
  // "x_y_1234") and the retry text is the default. With one, the sorry text is upper-cased and the
  // retry text is used as given.
  const std::vector<Row> rows = {
      {"none", Value(), tx("Order") + "1234" + tx("Order Failed"), tx("Please try again.")},
      {"both", Value(platform::Dict{{"sorryText", Value("payment was cancelled")}, {"retryText", Value("pay again?")}}),
       "PAYMENT WAS CANCELLED", "pay again?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    open(1);
    // Built directly from the device nib name and the context, so it has no wrapper.
    auto error = std::make_shared<GLWOrderErrorController>(GLWUIUtils::deviceNibName("GLWIphone6OrderErrorController"),
                                                           row.context);
    nav->pushViewController(error, false);
    driver->settle();
    const std::string d = dump();
    EXPECT_TRUE(shows(d, row.sorry)) << d;
    EXPECT_TRUE(shows(d, row.retry)) << d;
    EXPECT_TRUE(shows(d, tx("Try again"))) << d;
    EXPECT_TRUE(shows(d, tx("Cancel Order"))) << d;
    // The back button is hidden, so only the screen's own buttons leave it.
    EXPECT_TRUE(error->navigationItem().hidesBackButton());
  }
}

TEST_F(GLWOrderScreensTest, RetryRemovesTheScreenBeforeTheOrderIsRetried) {
  open(1);
  auto w = processing();
  auto& error = failOnce(w);
  const platform::ViewController* first = &error;
  // Kept alive, so a fresh screen cannot take its address.
  std::shared_ptr<platform::ViewController> firstKept;
  for (const auto& c : nav->viewControllers())
    if (c.get() == first) firstKept = c;
  ASSERT_TRUE(firstKept);
  // When the retry starts (its progress notice), the error screen is off the stack.
  std::vector<bool> errorOnStack;
  // At each processing notice, records whether the first error screen is still stacked. A false
  // first entry shows it is popped before the retry posts progress.
  observations.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      kGLWOrderProcessingNotification, nullptr, nullptr, [&](const platform::Notification&) {
        bool found = false;
        for (const auto& c : nav->viewControllers()) found = found || c.get() == first;
        errorOnStack.push_back(found);
      }));
  driver->tap(*error.retryButton);
  driver->settle();
  ASSERT_FALSE(errorOnStack.empty());
  EXPECT_FALSE(errorOnStack.front());
  // The wrapper records the calls it receives; retry must be the first.
  EXPECT_EQ(w->calls.front(), "retryOrder");
  EXPECT_EQ(nav->topViewController(), screen.get());
  // Back on the success screen, which shows the finalizing text.
  EXPECT_TRUE(shows(dump(), tx("Finalizing order ....")));
  // A new failure pushes a fresh error screen.
  screen->orderFailed(*w);
  driver->advance(platform::kPushTransitionDuration);
  driver->settle();
  auto* second = dynamic_cast<GLWOrderErrorController*>(nav->topViewController());
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
}

TEST_F(GLWOrderScreensTest, CancelDropsAnUnpaidOrderAndClosesTheKitAndWithoutAnOrderNothingHappens) {
  open(1);
  auto w = processing();
  // Registering the wrapper lets the check below see cancel remove it from the kit's processing
  // list.
  controller().addProcessingImageUploadWrapper(w);
  auto& error = failOnce(w);
  driver->tap(*error.cancelButton);
  // Cancel dismisses the kit from the host modally, so the modal duration is advanced.
  driver->advance(platform::kModalTransitionDuration);
  driver->settle();
  EXPECT_EQ(w->calls.back(), "cancelOrder");
  EXPECT_TRUE(controller().processingImageUploadWrappers().empty());
  EXPECT_FALSE(controller().navigationController());
  EXPECT_EQ(host->presentedViewController(), nullptr);

  // A screen the factory made has no order: cancel does nothing, retry only leaves.
  open(1);
  // An error screen made through the kit's factory; it holds no wrapper.
  controller().showUIScreen(8, nullptr);
  driver->advance(platform::kPushTransitionDuration);
  driver->settle();
  auto* made = dynamic_cast<GLWOrderErrorController*>(nav->topViewController());
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->imageUploadWrapper());
  driver->tap(*made->cancelButton);
  driver->settle();
  // Without a wrapper, cancel leaves the screen on top, while retry still pops back to the success
  // screen.
  EXPECT_EQ(nav->topViewController(), made);
  driver->tap(*made->retryButton);
  driver->settle();
  EXPECT_EQ(nav->topViewController(), screen.get());
}

TEST_F(GLWOrderScreensTest, DisabledControlsAreHalfTransparentAndSupportStaysAsItWas) {
  open(1);
  controller().setConsecutiveOrderErrors(3);
  auto& error = failOnce(processing());
  // Disabling touches only retry and cancel, which drop to half alpha; the support button keeps
  // its enabled state and full alpha.
  error.enableControls(false);
  for (auto* button : {error.retryButton.get(), error.cancelButton.get()}) {
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->alpha(), 0.5);
  }
  EXPECT_TRUE(error.contactGlimperaButton->isEnabled());
  EXPECT_EQ(error.contactGlimperaButton->alpha(), 1.0);
  error.enableControls(true);
  for (auto* button : {error.retryButton.get(), error.cancelButton.get()}) {
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->alpha(), 1.0);
  }
}

TEST_F(GLWOrderScreensTest, SupportMailOrTheAlertWhenNoMailCanBeSent) {
  for (bool canSend : {true, false}) {
    SCOPED_TRACE(canSend ? "mail" : "alert");
    open(1);
    // This flag decides whether the support button opens a composer or an alert.
    platform::MailComposeViewController::setCanSendMail(canSend);
    controller().setConsecutiveOrderErrors(3);
    controller().setOrderErrorWithErrorObj(platform::Error{
        "com.glimpera.PublisherAuth", 57,
        Value(platform::Dict{{"errorid", Value("E-42")},
                             {"errorCause", Value(platform::Dict{})},
                             {"errorDescription", Value("upload refused")}})});
    auto& error = failOnce(processing());
    // Empty when there is no user name; the same value is expected in the mail body and in the
    // alert.
    const std::string user = error.userName().value_or("");
    driver->tap(*error.contactGlimperaButton);
    driver->advance(platform::kModalTransitionDuration);
    driver->settle();
    if (canSend) {
      auto record = platform::ComposeRecorder::last();
      ASSERT_TRUE(record);
      EXPECT_EQ(record->recipients, std::vector<std::string>{kGLWDefaultSupportMail});
      EXPECT_EQ(record->subject, tx("SDKERR:error report"));
      // The body starts with user, error id and description joined by colons, followed by a fixed
      // request for more details.
      EXPECT_EQ(record->body,
                GLWFillFormat(tx("%@:%@:%@\nGlimpera cares about your experience.\nPlease provide additional "
                                 "information below.\n\n"),
                              {user, "E-42", "upload refused"}));
      EXPECT_FALSE(record->bodyIsHTML);
      // Cancelling the mail dismisses it and leaves the screen as it was.
      driver->finishComposer(static_cast<long>(platform::MailComposeResult::Cancelled));
      driver->advance(platform::kModalTransitionDuration);
      driver->settle();
      EXPECT_TRUE(record->dismissed);
      EXPECT_EQ(nav->topViewController(), &error);
      EXPECT_TRUE(shows(dump(), tx("CONTACT GLIMPERA")));
    } else {
      // When no mail can be sent, no composer is made. The alert shows the support address, a
      // blank line, then user, id and description joined by colons.
      EXPECT_FALSE(platform::ComposeRecorder::last());
      auto alert = driver->alert();
      EXPECT_EQ(alert.title(), tx("Contact Glimpera"));
      EXPECT_EQ(alert.message(), std::string(kGLWDefaultSupportMail) + "\n\n" + user + ":E-42:upload refused");
      EXPECT_EQ(alert.buttons(), std::vector<std::string>{tx("Ok")});
      alert.tap(tx("Ok"));
    }
  }
}

}  // namespace
