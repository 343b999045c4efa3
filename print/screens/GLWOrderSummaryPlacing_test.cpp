// The checkout's last step against the local print service and the local
// payment page: PLACE ORDER and the processing record, the hand-off to the
// upload wrapper under the success screen, the controls, the cover
// picture, and the way of payment with its two rules.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/network_monitor.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/image/named_images.h"
#include "platform/image/test_support.h"
#include "platform/outside/payment_client.h"
#include "platform/text/resources.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/durations.h"
#include "platform/ui/application.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view_driver.h"
#include "platform/ui/web_view_screen.h"
#include "platform/ui/status_bar_message.h"
#include "print/GLWTracker.h"
#include "print/PXPrintPhotoService.h"
#include "print/PXPrintPhotoViewController.h"
#include "print/GLWWidget.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectBase.h"
#include "print/screens/GLWGuestRegistrationController.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWProjectTasks.h"
#include "print/orders/GLWServerProject.h"
#include "print/orders/test_support.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/screens/GLWGuestRegistrationController.h"
#include "print/screens/GLWOrderErrorController.h"
#include "print/screens/GLWOrderSuccessViewController.h"
#include "print/screens/checkout_fixture.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/payment_service.h"

namespace {

using platform::Bytes;
using platform::Dict;
using platform::MainLoop;
using platform::Value;

using printtest::tx;

// Builds a 4-byte-per-pixel bitmap whose red rises from 0 at the left edge to near 255 at the
// right, and whose green rises top to bottom. The cover test uses this to tell a stretch from a
// crop. Returns empty bytes if encoding fails.
Bytes jpeg(int width, int height) {
  platform::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.resize(static_cast<std::size_t>(4 * width * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* p = &bitmap.pixels[static_cast<std::size_t>(4 * (y * width + x))];
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = 0x60;
      p[3] = 0xff;
    }
  return platform::imageJPEGRepresentation(*platform::Image::withBitmap(std::move(bitmap)), 0.9).value_or(Bytes{});
}

using Router = printtest::KitRouter;

// Each test starts the local payment page on the print service, points the environment table at it
// and at the developer site, and makes sure a tracker exists.
class GLWOrderSummaryPlacingTest : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    ASSERT_TRUE(pay.start(*print));
    payment = pay.service;
    // The guest registration screen reads the promotions mapping from the
    // developer site as it loads.
    QMEnvConfig::overrideTableText("{\"print_kit\": {" + pay.configEntry('"') + ", \"developer_site\": {\"default\": \"" +
                                   service.baseURL() + "\"}}}");
    // Marks the kit as opened from the app, which decides how the payment page's return is routed.
    controller().setUserData(Dict{{"urlType", Value("PXPrintoApp")}});
    if (!controller().tracker()) controller().setTracker(std::make_shared<GLWTracker>());
  }
  void beforeScreensGo() override {
    // Iterates over a copy, because removing a wrapper changes the controller's list.
    for (const auto& w : std::vector(controller().processingImageUploadWrappers()))
      controller().removeProcessingImageUploadWrapper(w);
  }
  // Undoes SetUp's global changes (application delegate, payment client, environment table) and
  // stops the payment page, so the next test starts clean.
  void afterScreensGo() override {
    platform::Application::shared().setDelegate(nullptr);
    platform::PaymentClient::defaultService().reset();
    QMEnvConfig::overrideTableText(std::nullopt);
    pay.stop();
  }
  // The driver makes a fresh application: the return of the payment page reaches the kit.
  void readyApplication() override { platform::Application::shared().setDelegate(router); }

  // The kit over a host screen with prints of `photos` pictures. `atRest`:
  // the start-up results are held and the checkout stops after its
  // start-up; else it runs against the service (detail sheet, prices,
  // shipping, the first recipient and the priced order).
  std::shared_ptr<GLWOrderSummaryViewController> open(bool atRest, int photos = 2,
                                                      const platform::ScreenProfile& profile =
                                                          platform::ScreenProfile::phone375x667) {
    // Each photo is one pixel wider than the last, so no two pictures are the same.
    auto p = GLWProjectBase::create<GLWProjectPrints>(1);
    std::vector<std::shared_ptr<GLWImage>> list;
    for (int i = 0; i < photos; ++i) list.push_back(GLWImage::imageFromData(jpeg(120 + i, 180)));
    p->setPhotoList(list);
    return showCheckout(p, atRest, profile, atRest);
  }
  // A recipient on the service in `city` of `province`.
  void addRecipient(const std::string& province = "浙江省", const std::string& city = "杭州市") {
    // The province and city are spliced into the JSON text unescaped, so they must not contain
    // quotes.
    print->addRecipient(kUser, json(R"({"typeName": "contactType", "firstName": "Bob", "lastName": "Young",
        "address": {"typeName": "addressType", "street1": "文一路 1 号", "city": ")" + city +
                                    R"(", "province": ")" + province + R"(", "postalCode": "310000",
        "country": "CN"}})"));
  }
  // A checkout run against the service up to its priced order.
  std::shared_ptr<GLWOrderSummaryViewController> priced(int photos = 2) {
    addRecipient();
    auto screen = open(false, photos);
    if (!screen) return nullptr;
    // The order is priced once the server order has an id, the project exists, the price label no
    // longer shows "--" and the spinner is gone. A nullptr is returned if that does not happen
    // within 20.
    const bool ready = MainLoop::shared().runUntil(
        [&] {
          return controller().serverOrder() && controller().serverOrder()->orderId && controller().serverProject() &&
                 screen->photoPriceLabel->text() != "--" && !screen->view()->viewWithTag(kGLWSpinnerIndicatorTag);
        },
        20);
    EXPECT_TRUE(ready) << "order " << (controller().serverOrder() != nullptr) << " project "
                       << (controller().serverProject() != nullptr) << " spinner "
                       << (screen->view()->viewWithTag(kGLWSpinnerIndicatorTag) != nullptr);
    return ready ? screen : nullptr;
  }
  std::shared_ptr<GLWImageUploadWrapper> placed() {
    // Waits for the first upload wrapper; the last one registered is the one just placed.
    if (!MainLoop::shared().runUntil([&] { return !controller().processingImageUploadWrappers().empty(); }, 20))
      return nullptr;
    return controller().processingImageUploadWrappers().back();
  }
  // The processing record on the service, joined from its segments.
  Value record(const std::string& orderId) {
    // Rebuilds the record from its segment keys in index order: with a count of 3, segments 0, 1
    // and 2 are concatenated and parsed as JSON. A missing count or segment gives an empty Value.
    const Dict data = print->appDataOf(kUser);
    auto count = data.find(orderId + kGLWSegmentedNumberSuffix);
    if (count == data.end()) return Value();
    std::string text;
    for (std::int64_t i = 0; i < count->second.intValue(); ++i) {
      auto part = data.find(orderId + kGLWSegmentInfix + std::to_string(i));
      if (part == data.end()) return Value();
      text += part->second.stringValue();
    }
    return json(text);
  }
  std::int64_t segmentsOnService(const std::string& orderId) {
    const Dict data = print->appDataOf(kUser);
    auto count = data.find(orderId + kGLWSegmentedNumberSuffix);
    // -1 means no record exists; the refused-save case expects this.
    return count == data.end() ? -1 : count->second.intValue();
  }
  platform::NavigationController* kitStack() { return controller().navigationController().get(); }
  // Walks the chain of presented screens for a navigation stack whose top is the web page. It
  // falls back to the first presented stack's top.
  platform::WebViewScreen* page() const {
    auto* nav = dynamic_cast<platform::NavigationController*>(host->presentedViewController());
    for (auto* vc = host->presentedViewController(); vc; vc = vc->presentedViewController())
      if (auto* stack = dynamic_cast<platform::NavigationController*>(vc))
        if (auto* web = dynamic_cast<platform::WebViewScreen*>(stack->topViewController())) return web;
    return nav ? dynamic_cast<platform::WebViewScreen*>(nav->topViewController()) : nullptr;
  }
  // Only PUTs to appData count; these are the processing record's saves.
  std::vector<localsvc::RecordedRequest> appDataPuts() {
    std::vector<localsvc::RecordedRequest> out;
    for (auto& r : restRequests())
      if (r.method == "PUT" && r.path.find("appData") != std::string::npos) out.push_back(r);
    return out;
  }

  printtest::PaymentPage pay;
  std::shared_ptr<localsvc::PaymentService> payment;
  std::shared_ptr<Router> router = std::make_shared<Router>();
};

// --- placing the order ---

TEST_F(GLWOrderSummaryPlacingTest, WithoutAnAddressOnlyTheHintShows) {
  // At rest no address is set, so PLACE ORDER must stop at the hint.
  auto screen = open(true);
  ASSERT_TRUE(screen);
  ASSERT_FALSE(controller().orderAddress());
  driver->tap(*screen->placeOrderButton);
  driver->settle();
  ASSERT_TRUE(platform::ModalRegistry::front()) << driver->dump();
  EXPECT_EQ(driver->alert().title(), tx("Hint"));
  EXPECT_EQ(driver->alert().message(), tx("Please fill in your address"));
  driver->alert().tap(tx("OK"));
  driver->settle();
  EXPECT_FALSE(controller().tracker()->wasUsed("OrderReviewed"));
  EXPECT_TRUE(appDataPuts().empty());
  // Only the checkout itself is on the kit's stack; nothing was pushed.
  EXPECT_EQ(kitStack()->viewControllers().size(), 1u);
}

TEST_F(GLWOrderSummaryPlacingTest, AGuestNotSignedInGoesToTheGuestStepAndSavesNothing) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  // Logged out, with guest checkout turned on in the user info and an empty address book, so the
  // address check passes and the guest rule applies.
  controller().auth()->logout();
  auto info = std::make_shared<GLWUserInfo>();
  info->isGuestCheckout = true;
  controller().setUserInfo(info);
  auto address = std::make_shared<GLWAddressBook>();
  controller().setOrderAddress(address);
  driver->tap(*screen->placeOrderButton);
  driver->settle();
  driver->advance(platform::kPushTransitionDuration);
  auto* guest = dynamic_cast<GLWGuestRegistrationController*>(kitStack()->topViewController());
  ASSERT_TRUE(guest) << "the guest step shows the guest registration screen\n" << driver->dump();
  // Its promotions mapping answers before the test ends.
  EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return guest->nextButton->isEnabled(); }, 10));
  EXPECT_TRUE(controller().tracker()->wasUsed("OrderReviewed"));
  EXPECT_TRUE(appDataPuts().empty());
  EXPECT_TRUE(controller().processingImageUploadWrappers().empty());
}

// Without shipping options the order takes "UFC"; a detail sheet that lists
// no surface category fails the order on its error screen (nothing is read
// from an absent first entry).
TEST_F(GLWOrderSummaryPlacingTest, NoShippingOptionsGiveUFCAndNoSurfaceCategoryFailsTheOrder) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  // The checkout at rest has a detail sheet without surface categories, which drives the failure
  // branch of startImageUpload.
  ASSERT_FALSE(controller().projectSpec()->surfaceCategories);
  auto address = std::make_shared<GLWAddressBook>();
  controller().setOrderAddress(address);
  auto order = std::make_shared<GLWOrder>();
  order->orderId = "PLB_ann_1234_x";
  order->total = Value(12.0);
  controller().setServerOrder(order);
  driver->tap(*screen->placeOrderButton);
  auto wrapper = placed();
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(order->shippingOption, std::optional<std::string>("UFC"));
  EXPECT_TRUE(wrapper->isFailed());
  EXPECT_EQ(wrapper->imagesUploaded(), 0);
  driver->settle();
  EXPECT_TRUE(dynamic_cast<GLWOrderErrorController*>(kitStack()->topViewController())) << driver->dump();
  // The failed save path still re-enables the controls.
  EXPECT_TRUE(screen->placeOrderButton->isEnabled());
}

// The way of payment decides the record's kind and the wrapper's place
// state; the save's segment count reaches the wrapper; a save the service
// refuses still pushes the success screen and starts the upload.
struct PlacingCase {
  // kind is the expected place state, checked on both the wrapper and the saved record.
  const char* name;
  std::int32_t paymentOption;
  bool refuseSave;
  std::int64_t kind;
};

class GLWOrderSummaryPlacingCases : public GLWOrderSummaryPlacingTest,
                                    public ::testing::WithParamInterface<PlacingCase> {};

INSTANTIATE_TEST_SUITE_P(Table, GLWOrderSummaryPlacingCases,
                         ::testing::Values(PlacingCase{"CashOnDelivery", 1, false, 1},
                                           PlacingCase{"Online", 0, false, 2},
                                           PlacingCase{"ARefusedSave", 0, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(GLWOrderSummaryPlacingCases, PlacingSavesTheRecordAndHandsTheOrderToItsWrapper) {
  const PlacingCase& c = GetParam();
  auto screen = priced();
  ASSERT_TRUE(screen);
  screen->setPaymentOption(c.paymentOption);
  const std::string orderId = *controller().serverOrder()->orderId;
  // One refused appData PUT makes the record's save fail while the rest of the order runs.
  if (c.refuseSave) answerOnce("PUT", kGLWAppDataPath, 500, "{}");
  platform::LogCapture log;
  // Called as the button calls it, so the save's answer cannot come before the check.
  screen->placeOrder();
  // Checked right after the call, before the main loop runs, so the controls must be off at once.
  EXPECT_FALSE(screen->placeOrderButton->isEnabled()) << "off while the record is saved";
  EXPECT_TRUE(screen->view()->viewWithTag(kGLWSpinnerIndicatorTag));
  auto wrapper = placed();
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(wrapper->orderPlaceState(), c.kind);
  EXPECT_EQ(wrapper->calls.front(), "startUpload");
  EXPECT_TRUE(wrapper->isFromSDK);
  EXPECT_EQ(wrapper->imageCount(), 2);
  EXPECT_EQ(wrapper->serverOrder(), controller().serverOrder());
  EXPECT_EQ(wrapper->delegate().get(), kitStack()->topViewController());
  EXPECT_TRUE(dynamic_cast<GLWOrderSuccessViewController*>(kitStack()->topViewController()));
  EXPECT_TRUE(screen->placeOrderButton->isEnabled());
  EXPECT_TRUE(controller().tracker()->wasUsed("OrderReviewed"));
  // The segment count reaches the wrapper even when the service refuses the save; in that case no
  // record exists on the service.
  EXPECT_GE(wrapper->segmentedNumber, 1);
  EXPECT_EQ(wrapper->segmentedNumber, screen->segmentedNumber());
  if (c.refuseSave) {
    EXPECT_EQ(segmentsOnService(orderId), -1);
  } else {
    EXPECT_EQ(segmentsOnService(orderId), wrapper->segmentedNumber);
    EXPECT_EQ(record(orderId)["kGLWProcessingOrderType"].intValue(), c.kind);
  }
  // The setters in their order; no record and no token in the log.
  EXPECT_TRUE(log.contains(
      "upload wrapper configured: setOrderPlaceState:, setDelegate:, setAppName:, setGlobalWebsite:, "
      "setMediaItemCount:, setProductDescription:, setProjectMrchId:, setProductType:, setDeliveryOption:, "
      "setSegmentedNumber:, setIsFromSDK:"));
  // The record's key prefix must never reach the log.
  EXPECT_FALSE(log.contains("kGLWProcessingOrder"));
  // No access or refresh token from the login settings may appear in the log.
  if (auto settings = controller().auth()->getLoginSettings())
    for (const char* k : {"accessToken", "refreshToken", "access_token", "refresh_token"})
      if (auto t = settings->find(k); t != settings->end() && t->second.isText() && !t->second.text().empty()) {
        EXPECT_FALSE(log.contains(t->second.text())) << k;
      }
  // The recipient is the newest recent address.
  EXPECT_FALSE(GLWContactUtils::readFromCacheForKey(kGLWRecentAddressesKey).list().empty());
  // The order runs out before the fixture ends.
  EXPECT_TRUE(MainLoop::shared().runUntil(
      [&] { return wrapper->isFailed() || wrapper->isCoinloProcessing() || wrapper->calls.back() == "confirmOrder"; },
      20));
  driver->settle();
}

// --- controls, cancel, cover ---

TEST_F(GLWOrderSummaryPlacingTest, DisabledControlsAreHalfTransparentAndCancelClosesTheKit) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  // A disabled control shows at alpha 0.5. The six buttons and both bar items are checked.
  screen->enableControls(false);
  EXPECT_DOUBLE_EQ(screen->placeOrderButton->alpha(), 0.5);
  for (const auto& b : {screen->addressButton, screen->photoValueButton, screen->shippingButton,
                        screen->payMethodButton, screen->couponCodeButton, screen->placeOrderButton})
    EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(screen->navigationItem().leftBarButtonItem()->isEnabled());
  EXPECT_FALSE(screen->navigationItem().rightBarButtonItem()->isEnabled());
  screen->enableControls(true);
  EXPECT_DOUBLE_EQ(screen->placeOrderButton->alpha(), 1.0);
  EXPECT_TRUE(screen->payMethodButton->isEnabled());

  // The flag is set first so the test can see cancelOrder clear it.
  screen->setIsFromQuantityUpdate(true);
  screen->cancelOrder();
  driver->settle();
  EXPECT_FALSE(screen->isFromQuantityUpdate());
  EXPECT_FALSE(controller().navigationController());
  EXPECT_FALSE(controller().project());
}

TEST_F(GLWOrderSummaryPlacingTest, TheCoverIsThePictureStretchedToTheCoverSizeOfEachDeviceClass) {
  struct Case {
    const char* name;
    const platform::ScreenProfile& profile;
    int width, height;
  };
  // The expected cover size for each device class, in pixels.
  const Case cases[] = {
      {"other phones", platform::ScreenProfile::phone320x568, 60, 70},
      {"375-point phone", platform::ScreenProfile::phone375x667, 70, 82},
      {"414-point phone", platform::ScreenProfile::phone414x736, 78, 91},
  };
  platform::TemporaryFolder temp;
  const std::string folder = temp.path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before open, since the cover is set as the screen loads.
    controller().setImageData(jpeg(300, 100));
    auto screen = open(true, 2, c.profile);
    ASSERT_TRUE(screen);
    auto image = screen->coverImageView->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
    auto sized = screen->sizeImageData(jpeg(300, 100));
    ASSERT_TRUE(sized);
    ASSERT_GE(sized->size(), 2u);
    // 0xFF 0xD8 starts every JPEG stream.
    EXPECT_EQ((*sized)[0], 0xff);
    EXPECT_EQ((*sized)[1], 0xd8);
    const std::string in = folder + "/cover.jpg", out = folder + "/cover.rgba";
    ASSERT_TRUE(platform::image_test::writeBytes(in, *sized));
    // Decodes the bytes with an outside tool to raw RGBA, so the size and pixels are checked
    // independently of the platform codec.
    ASSERT_TRUE(platform::image_test::oracle("rgba '" + in + "' '" + out + "'"));
    auto read = platform::image_test::readRaw(out);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, c.width);
    EXPECT_EQ(read->height, c.height);
    // Stretched, not cropped: the left edge holds no red, the right edge is red.
    const auto* left = &read->pixels[static_cast<std::size_t>(4 * (read->width * (c.height / 2)))];
    const auto* right = &read->pixels[static_cast<std::size_t>(4 * (read->width * (c.height / 2) + c.width - 1))];
    EXPECT_LT(left[0], 40);
    EXPECT_GT(right[0], 215);
    // Closes the kit so the next device class opens a fresh checkout.
    controller().closeWidget();
    driver->settle();
  }
}

TEST_F(GLWOrderSummaryPlacingTest, ACoverThatDoesNotDecodeGivesTheDefaultCover) {
  controller().setImageData(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  auto screen = open(true);
  ASSERT_TRUE(screen);
  // The bytes do not decode, so sizeImageData gives nothing and setCoverImage falls back to the
  // default picture.
  EXPECT_FALSE(screen->sizeImageData(*controller().getImageData()));
  auto image = screen->coverImageView->image();
  ASSERT_TRUE(image);
  auto fallback = platform::imageNamed("plimboPicture.png");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(image->pixelWidth(), fallback->pixelWidth());
  EXPECT_EQ(image->pixelHeight(), fallback->pixelHeight());
}

// --- the way of payment ---

TEST_F(GLWOrderSummaryPlacingTest, ThePaymentRowFollowsItsTwoRules) {
  auto screen = open(true);
  ASSERT_TRUE(screen);
  auto address = [](const char* province, const char* city) {
    auto a = std::make_shared<GLWAddressBook>();
    a->address = std::make_shared<GLWAddressBookAddress>();
    a->address->province = province;
    a->address->city = city;
    return a;
  };
  auto order = [](double total) {
    GLWOrder o;
    o.total = Value(total);
    return o;
  };
  struct Case {
    const char* name;
    const char* province;
    const char* city;
    double total;
    std::int32_t before;
    bool arrow;
    std::int32_t after;
    bool sheet;
  };
  // before is the choice set ahead of the rules, arrow is whether the arrow shows, after is the
  // expected choice, and sheet is whether tapping the row opens the sheet. The rows are a paid and
  // a free order where cash on delivery is not allowed, a free order where it is, and a paid order
  // where both are.
  const Case cases[] = {
      {"no cash on delivery here", "浙江省", "温州市", 12, 1, false, 0, false},
      {"free, no cash on delivery here", "浙江省", "温州市", 0, 0, false, 1, false},
      {"free, cash on delivery here", "浙江省", "杭州市", 0, 0, false, 1, false},
      {"both allowed, the choice kept", "浙江省", "杭州市", 12, 1, true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller().setOrderAddress(address(c.province, c.city));
    auto o = std::make_shared<GLWOrder>(order(c.total));
    controller().setServerOrder(o);
    screen->setPaymentOption(c.before);
    screen->applyPaymentRules(*o);
    EXPECT_EQ(screen->payMethodArrowImageView->isHidden(), !c.arrow);
    EXPECT_EQ(screen->paymentOption(), c.after);
    EXPECT_EQ(screen->payMethodLabel->text(), tx(c.after == 1 ? "Cash on Delivery" : "Coinlo"));
    // Forgotten so a sheet left over from the previous case cannot be counted as opened.
    screen->payOptionSheet.reset();
    driver->tap(*screen->payMethodButton);
    driver->settle();
    auto sheet = std::dynamic_pointer_cast<platform::ActionSheet>(platform::ModalRegistry::front());
    // The sheet opens only in the case with a positive total and cash on delivery allowed.
    EXPECT_EQ(sheet != nullptr, c.sheet) << driver->dump();
    if (sheet) {
      const std::string dump = driver->dump();
      EXPECT_NE(dump.find(tx("Choose Way of Payment")), std::string::npos) << dump;
      EXPECT_NE(dump.find(tx("Coinlo")), std::string::npos) << dump;
      EXPECT_NE(dump.find(tx("Cash on Delivery")), std::string::npos) << dump;
      driver->alert().tap(tx("Cancel"));
      driver->settle();
      EXPECT_EQ(screen->paymentOption(), c.after) << "cancelling keeps the choice";
      // Chosen from the sheet: online, then cash on delivery.
      driver->tap(*screen->payMethodButton);
      driver->settle();
      // Picks online, then cash on delivery, so the last case ends with option 1, which the check
      // after the loop relies on.
      driver->alert().tap(tx("Coinlo"));
      driver->settle();
      EXPECT_EQ(screen->paymentOption(), 0);
      EXPECT_EQ(screen->payMethodLabel->text(), tx("Coinlo"));
      driver->tap(*screen->payMethodButton);
      driver->settle();
      driver->alert().tap(tx("Cash on Delivery"));
      driver->settle();
      EXPECT_EQ(screen->paymentOption(), 1);
    }
  }
  // A new address without cash on delivery: the next pricing switches back.
  ASSERT_EQ(screen->paymentOption(), 1);
  controller().setOrderAddress(address("四川省", "绵阳市"));
  auto o = std::make_shared<GLWOrder>(order(12));
  // A new pricing must apply the rules again: the new address does not allow cash on delivery, so
  // the choice drops to online and the arrow hides.
  screen->updateForShipTo(o, 3.0f);
  EXPECT_EQ(screen->paymentOption(), 0);
  EXPECT_EQ(screen->payMethodLabel->text(), tx("Coinlo"));
  EXPECT_TRUE(screen->payMethodArrowImageView->isHidden());
}

// --- the driven road ---

// The road through the local print service and the local payment page: the
// payment row, PLACE ORDER, the success screen following the upload, the
// payment page, the signed return, the confirmation, "Close widget".
class GLWOrderSummaryPlacingRoad : public GLWOrderSummaryPlacingTest {
 protected:
  // Records a screen dump on each processing notification, and counts each return to the app.
  void SetUp() override {
    GLWOrderSummaryPlacingTest::SetUp();
    // The album's print service turns the order notifications into status-bar texts.
    PXPrintPhotoService::sharedInstance();
    observations.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        kGLWOrderProcessingNotification, nullptr, nullptr, [this](const platform::Notification&) {
          if (driver) progressDumps.push_back(driver->dump());
        }));
    observations.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        kGLWBackToAppNotification, nullptr, nullptr, [this](const platform::Notification&) { ++backToApp; }));
  }
  void TearDown() override {
    // The observers' callbacks capture this, so they are removed before the base teardown.
    observations.clear();
    GLWOrderSummaryPlacingTest::TearDown();
  }

  // Chooses `label` ("Coinlo" or "Cash on Delivery") on the payment row's sheet.
  void choose(GLWOrderSummaryViewController& screen, const std::string& label) {
    driver->tap(*screen.payMethodButton);
    driver->settle();
    // The sheet must be open before the label is tapped.
    ASSERT_TRUE(std::dynamic_pointer_cast<platform::ActionSheet>(platform::ModalRegistry::front())) << driver->dump();
    driver->alert().tap(tx(label));
    driver->settle();
    EXPECT_EQ(screen.payMethodLabel->text(), tx(label));
  }
  // Taps PLACE ORDER: the success screen on top and the order's wrapper.
  std::shared_ptr<GLWImageUploadWrapper> placeOrder(GLWOrderSummaryViewController& screen) {
    // Tapped by its visible text, as a user would.
    driver->tap(driver->oneWithText("PLACE ORDER"));
    auto wrapper = placed();
    EXPECT_TRUE(wrapper);
    return wrapper;
  }
  GLWOrderSuccessViewController* successOnTop() {
    auto* nav = kitStack();
    return nav ? dynamic_cast<GLWOrderSuccessViewController*>(nav->topViewController()) : nullptr;
  }
  // Gives an empty text when the service has no such order.
  std::string servedStatus(const std::string& orderId) {
    for (const auto& o : print->ordersOf(kUser))
      if (o["orderId"].text() == orderId) return o["status"].stringValue();
    return "";
  }
  bool confirmed(const std::string& orderId) {
    return MainLoop::shared().runUntil([&] { return servedStatus(orderId) == "CONFIRMED"; }, 20);
  }
  bool pageShown() {
    // The page is ready once it is shown, has stopped loading and its progress is complete.
    return MainLoop::shared().runUntil(
        [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 20);
  }
  // The order finished on the success screen; its close button closes the kit.
  void finishAndClose(const std::shared_ptr<GLWImageUploadWrapper>& wrapper) {
    const std::string number = wrapper->orderNumber();
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return successOnTop() && successOnTop()->progressLabel->text() == tx("Your order has been finished."); },
        20))
        << driver->dump();
    // The bar shows the text a moment after the notification.
    const std::string done = "冲印订单" + number + "下单成功";
    // Advances driven time in steps of 0.1, up to 20 steps, until the status bar shows the
    // finished text.
    for (int i = 0; i < 20 && platform::StatusBarMessage::shared().text() != done; ++i) driver->advance(0.1);
    EXPECT_EQ(platform::StatusBarMessage::shared().text(), done);
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return !print->appDataOf(kUser).count(
                                                     *wrapper->serverOrder()->orderId + kGLWSegmentedNumberSuffix); },
                                            10))
        << "the record goes once the order is confirmed";
    // The success screen's close button closes the kit and sends exactly one return-to-app
    // notification.
    driver->tap(driver->oneWithText(tx("Close widget")));
    driver->settle();
    EXPECT_EQ(backToApp, 1);
    EXPECT_FALSE(controller().navigationController());
    EXPECT_FALSE(controller().project());
  }

  std::vector<platform::Observation> observations;
  std::vector<std::string> progressDumps;
  int backToApp = 0;
};

TEST_F(GLWOrderSummaryPlacingRoad, OnlinePaymentThroughThePaymentPage) {
  auto screen = priced(3);
  ASSERT_TRUE(screen);
  choose(*screen, "Coinlo");
  auto wrapper = placeOrder(*screen);
  ASSERT_TRUE(wrapper);
  const std::string orderId = *wrapper->serverOrder()->orderId;
  // Held weakly so the test itself does not keep the success screen alive; the wrapper must do
  // that.
  std::weak_ptr<platform::ViewController> success = wrapper->delegate();

  // The upload as the service receives the photos.
  ASSERT_TRUE(pageShown()) << [&] {
    std::string out;
    for (const auto& c : wrapper->calls) out += c + " ";
    out += wrapper->isCoinloProcessing() ? "paying " : "not paying ";
    for (auto* vc = host->presentedViewController(); vc; vc = vc->presentedViewController()) out += typeid(*vc).name() + std::string(" ");
    return out + "\n" + driver->dump();
  }();
  // One upload for each of the three photos.
  EXPECT_EQ(print->photoUploads().size(), 3u);
  ASSERT_GE(progressDumps.size(), 3u);
  bool sawSecond = false;
  // Looks for the dump taken while the second of three images was processing, with its progress
  // value.
  for (const auto& dump : progressDumps)
    if (dump.find("text=\"" + GLWFillFormat(tx("Processing %d of %d images..."), {"2", "3"}) + "\"") !=
            std::string::npos &&
        dump.find("progress=0.366") != std::string::npos)
      sawSecond = true;
  EXPECT_TRUE(sawSecond) << progressDumps[1];

  // The page: the order's number and amount. Off the kit's stack, the
  // success screen lives on with the order.
  const std::string pageDump = driver->dump();
  EXPECT_NE(pageDump.find("page="), std::string::npos) << pageDump;
  EXPECT_NE(pageDump.find(orderId), std::string::npos) << pageDump;
  char amount[32];
  // Formatted with two decimals to match the amount shown on the page.
  std::snprintf(amount, sizeof amount, "%.2f", wrapper->serverOrder()->total.doubleValue());
  EXPECT_NE(pageDump.find(amount), std::string::npos) << pageDump;
  // While the page is up, the success screen is off the kit's stack, but it must still be alive.
  EXPECT_FALSE(successOnTop());
  ASSERT_FALSE(success.expired()) << "the order keeps its success screen while paying";

  // "付款": the application reopened with the signed return.
  const auto payments = payment->payments();
  ASSERT_FALSE(payments.empty());
  platform::LogCapture log;
  // Pays the most recent payment, the one this order made.
  platform::tapWebLink(*driver, page()->webView(),
                       "/pay/confirm?payment=" + std::to_string(payments.size() - 1) + "&action=pay");
  ASSERT_TRUE(confirmed(orderId)) << [&] {
    std::string out;
    for (const auto& l : log.lines()) out += l.message + "\n";
    for (const auto& u : router->opened) out += u + "\n";
    out += std::string("delegate ") + (platform::Application::shared().delegate() == router ? "router" : "other") + "\n";
    out += "payments " + std::to_string(payment->payments().size()) + "\n";
    out += servedStatus(orderId) + " refused " + std::to_string(print->refusedConfirms()) + " calls ";
    for (const auto& c : wrapper->calls) out += c + " ";
    return out;
  }();
  // After the return, the same success screen is back on top.
  EXPECT_EQ(successOnTop(), success.lock().get());
  finishAndClose(wrapper);
}

TEST_F(GLWOrderSummaryPlacingRoad, CashOnDeliveryConfirmsWithoutThePage) {
  auto screen = priced(2);
  ASSERT_TRUE(screen);
  choose(*screen, "Cash on Delivery");
  auto wrapper = placeOrder(*screen);
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(wrapper->orderPlaceState(), kGLWOrderPlaceStateCashOnDelivery);
  ASSERT_TRUE(confirmed(*wrapper->serverOrder()->orderId)) << driver->dump();
  // Cash on delivery makes no payment and never opens the page.
  EXPECT_TRUE(payment->payments().empty());
  EXPECT_FALSE(page());
  finishAndClose(wrapper);
}

TEST_F(GLWOrderSummaryPlacingRoad, AnUploadRefusedTwiceEndsOnTheErrorScreenAndRetryCompletes) {
  auto screen = priced(2);
  ASSERT_TRUE(screen);
  choose(*screen, "Cash on Delivery");
  // The upload path below is built from the server project's id and the first surface category's
  // name.
  const auto projectId = controller().serverProject()->projectId;
  localsvc::ScriptedAnswer refused;
  refused.status = 500;
  refused.body = "{}";
  // Two refusals of the second photo's upload make the wrapper give up on its error screen; Try
  // again then uploads and confirms.
  refused.times = 2;
  const auto& category = controller().serverProject()->surfaceCategories->front();
  service.script("POST",
                 std::string(kGLWProjectPath) + "/" + std::to_string(projectId.intValue()) + "/surfaceCategory/" +
                     category->name.value_or("") + "/surface/2/userPhotoImage/" + category->name.value_or("") + "_2",
                 refused);
  auto wrapper = placeOrder(*screen);
  ASSERT_TRUE(wrapper);
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return dynamic_cast<GLWOrderErrorController*>(kitStack()->topViewController()) != nullptr; }, 20))
      << driver->dump();
  driver->settle();
  EXPECT_TRUE(wrapper->isFailed());
  EXPECT_NE(servedStatus(*wrapper->serverOrder()->orderId), "CONFIRMED");
  driver->tap(driver->oneWithText(tx("Try again")));
  ASSERT_TRUE(confirmed(*wrapper->serverOrder()->orderId)) << driver->dump();
  finishAndClose(wrapper);
}

// The page's "取消" fails the order on its error screen; a forged return
// (wrong signature, another order, another amount) confirms nothing.
struct ReturnCase {
  // action is the page's link action; outcome is what the payment service puts in its signed
  // return.
  const char* name;
  localsvc::PaymentService::Outcome outcome;
  const char* action;
};

class GLWOrderSummaryPlacingReturns : public GLWOrderSummaryPlacingRoad,
                                      public ::testing::WithParamInterface<ReturnCase> {};

INSTANTIATE_TEST_SUITE_P(
    Table, GLWOrderSummaryPlacingReturns,
    ::testing::Values(ReturnCase{"Cancel", localsvc::PaymentService::Outcome::AsAsked, "cancel"},
                      ReturnCase{"WrongSignature", localsvc::PaymentService::Outcome::WrongSignature, "pay"},
                      ReturnCase{"OtherOrder", localsvc::PaymentService::Outcome::OtherOrderId, "pay"},
                      ReturnCase{"OtherAmount", localsvc::PaymentService::Outcome::OtherAmount, "pay"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(GLWOrderSummaryPlacingReturns, ACancelledOrForgedPaymentLeavesTheOrderUnconfirmed) {
  const ReturnCase& c = GetParam();
  auto screen = priced(1);
  ASSERT_TRUE(screen);
  choose(*screen, "Coinlo");
  auto wrapper = placeOrder(*screen);
  ASSERT_TRUE(wrapper);
  const std::string orderId = *wrapper->serverOrder()->orderId;
  ASSERT_TRUE(pageShown()) << driver->dump();
  // Scripted before the tap, so the return that this tap produces carries the chosen outcome.
  payment->scriptNextPayment(c.outcome);
  platform::LogCapture log;
  const auto payments = payment->payments();
  platform::tapWebLink(*driver, page()->webView(),
                       "/pay/confirm?payment=" + std::to_string(payments.size() - 1) + "&action=" + c.action);
  // The return handled: the order failed, or the reason it was not taken logged.
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return wrapper->isFailed() || log.contains("payment result") || log.contains("payment return"); }, 20))
      << driver->dump();
  // Waits until no replies are still owed, so none arrives during teardown.
  MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
  driver->settle();
  EXPECT_NE(servedStatus(orderId), "CONFIRMED");
  EXPECT_NE(servedStatus(orderId), "PRECONFIRMED");
  // Neither a cancel nor a forged return deletes the processing record.
  EXPECT_TRUE(print->appDataOf(kUser).count(orderId + kGLWSegmentedNumberSuffix)) << "the record stays";
  if (std::string(c.action) == "cancel") {
    EXPECT_TRUE(wrapper->isFailed());
    EXPECT_TRUE(dynamic_cast<GLWOrderErrorController*>(kitStack()->topViewController())) << driver->dump();
  } else {
    std::string lines;
    for (const auto& l : log.lines()) lines += l.message + "\n";
    // A forged return must log why it was not taken and leave the order as it was.
    EXPECT_NE(lines.find("not"), std::string::npos) << "why the return was not taken:\n" << lines;
    EXPECT_FALSE(wrapper->isFailed()) << "a forged return changes nothing";
  }
}

}  // namespace
