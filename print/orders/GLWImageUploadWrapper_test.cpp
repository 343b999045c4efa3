// The order processing after checkout against the local print service and
// the local payment page: uploads and their progress, the update slot, the
// payment through the page and by handed results, confirm, void and cancel,
// and the orders to handle.
#include "print/orders/GLWImageUploadWrapper.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <thread>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/outside/payment_client.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view_driver.h"
#include "platform/ui/web_view_screen.h"
#include "print/GLWWidget.h"
#include "print/orders/GLWOrdersToHandle.h"
#include "print/orders/GLWPaymentResult.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectTasks.h"
#include "print/orders/GLWServerProject.h"
#include "print/orders/test_support.h"
#include "print/screens/GLWKitScreens.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/payment_service.h"

namespace {

using platform::Bytes;
using platform::Dict;
using platform::List;
using platform::MainLoop;
using platform::Value;
using Outcome = localsvc::PaymentService::Outcome;

// Builds a width by height bitmap in which every byte is 0x40, at 4 bytes a pixel (60 by 90 gives
// 21600 bytes), and encodes it as a JPEG at quality 0.9. If encoding fails, `value_or` returns
// empty bytes instead of failing the test, so a photo made from it still exists but has no data.
Bytes jpeg(int width, int height) {
  platform::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.assign(static_cast<std::size_t>(4 * width * height), 0x40);
  return platform::imageJPEGRepresentation(*platform::Image::withBitmap(std::move(bitmap)), 0.9).value_or(Bytes{});
}

// Hands the application's URLs to the kit, as the application's routing does.
class Router : public platform::ApplicationDelegate {
 public:
  // Passes every URL the application receives to a fresh GLWWidget along with the application, and
  // answers true for all of them. Payment returns given to `Application::deliverURL` reach the kit
  // only through this delegate.
  bool openURL(platform::Application& application, const platform::URL& url, const std::string&,
               const Value&) override {
    GLWWidget().parse(url, application);
    return true;
  }
};

// One notification as heard. A progress of -1 or an empty indicator means the userInfo had no
// "glwProgress" or "glwProgressIndicator" entry.
struct Posted {
  std::string name;
  double progress = -1;
  std::string indicator;
};

// Runs orders against the base fixture's local print service and against a payment service hosted
// on `payHost`. Every notification the wrapper posts is recorded in `posted`, oldest first.
class ImageUploadWrapperTest : public PrintOrdersTest {
 protected:
  // The order of these steps matters. The key is made first, because the payment service signs
  // with it, the print service is given it, and its public half goes into the config table under
  // print_kit.payment_public_key. The wrapper checks results against that entry, so a result
  // signed here verifies and a result signed with any other key does not.
  void SetUp() override {
    PrintOrdersTest::SetUp();
    platform::PaymentClient::defaultService().reset();
    auto made = localsvc::RSATestKey::generate();
    ASSERT_TRUE(made);
    key = *made;
    payment = std::make_shared<localsvc::PaymentService>(key);
    payHost.addService(payment);
    ASSERT_TRUE(payHost.start());
    platform::PaymentClient::setPageAddress(payHost.baseURL() + "/pay");
    print->setPaymentKey(key);
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"payment_public_key\": {\"default\": \"" +
                                   key.publicKeyBase64 + "\"}}}");
    // The "PXPrintoApp" URL type set here is the same one `result` and the tests pass to
    // `resultURL`, so a return that is built or delivered names this application.
    controller().setUserData(Dict{{"urlType", Value("PXPrintoApp")}});
    platform::Application::shared().setDelegate(router);
    // A plain root on the window. The payment page is presented over it, and `page()` looks for it
    // there.
    root = std::make_shared<platform::ViewController>();
    driver.window().setRootViewController(root);
    driver.settle();
    // Observes all six order notifications with no object filter. Each one is recorded with its
    // progress and indicator, so `ended()` and the checks can read the whole sequence in the order
    // it was posted.
    for (const char* name : {kGLWOrderProcessingNotification, kGLWOrderCompletedNotification,
                             kGLWOrderFailedNotification, kGLWOrderCancellingNotification,
                             kGLWOrderCancelSucceededNotification, kGLWOrderCancelFailedNotification})
      observations.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this](const platform::Notification& n) {
            Posted p{n.name};
            if (const Value* v = n.userInfo.find("glwProgress")) p.progress = v->doubleValue();
            if (const Value* v = n.userInfo.find("glwProgressIndicator")) p.indicator = v->text();
            posted.push_back(p);
          }));
  }
  // Undoes SetUp in reverse order. Observations go first, so no late notification can be pushed
  // into `posted` while the fixture is torn down. Then the router, the payment client, the config
  // override (nullopt restores the table) and the pay host are removed before the base fixture.
  void TearDown() override {
    observations.clear();
    platform::Application::shared().setDelegate(nullptr);
    platform::PaymentClient::defaultService().reset();
    QMEnvConfig::overrideTableText(std::nullopt);
    payHost.stop();
    PrintOrdersTest::TearDown();
  }

  // A project on the service with `uploads` photos to send and `atService` already there.
  std::shared_ptr<GLWProject> project(int uploads, int atService = 0) {
    // A local project with one "Prints" category. It gets one surface for each photo, numbered
    // from 1: with uploads 1 and atService 2, surfaces 1, 2 and 3 are made.
    auto local = std::make_shared<GLWProject>(std::string("Prints"), 1001, 1, 1.0);
    auto c = std::make_shared<GLWSurfaceCategory>();
    c->name = "Prints";
    c->surfaces.emplace();
    for (int i = 1; i <= uploads + atService; ++i) {
      c->surfaces->push_back(std::make_shared<GLWSurface>());
      c->surfaces->back()->surfaceNumber = Value(i);
    }
    local->surfaceCategories = std::vector<std::shared_ptr<GLWSurfaceCategory>>{c};
    // The project is saved on the service, so its surfaces gain the server numbering used in
    // upload paths. If the save fails, the EXPECT records it and the unsaved local project is
    // returned, so the caller still receives a project.
    auto heard = run([&](auto d) { return std::make_shared<GLWSaveProjectTask>(controller().auth(), local, d); });
    auto saved = heard->object.object<GLWProject>();
    EXPECT_TRUE(saved);
    if (!saved) return local;
    int n = 0;
    for (auto& surface : *saved->surfaceCategories->front()->surfaces) {
      auto photo = std::make_shared<GLWUserPhotoImage>();
      // The first `uploads` surfaces get photos that have to be sent, either as bytes or, with
      // `photosByURL`, as web addresses. The surfaces after them get Glimpera ids, and the test at
      // 725 shows those are not uploaded again.
      if (n >= uploads)
        photo->img = GLWImage::imageFromGlimperaId("A7;P" + std::to_string(n));
      else if (photosByURL)
        photo->img = GLWImage::imageFromURL(*platform::URL::parse("https://photos.example/" + std::to_string(n) + ".jpg"));
      else
        photo->img = GLWImage::imageFromData(jpeg(60, 90));
      surface->userPhotoImages = std::vector<std::shared_ptr<GLWUserPhotoImage>>{photo};
      ++n;
    }
    return saved;
  }
  // A new order of 12.50 on the service (or of `total`, as the service
  // sets it), with its processing record stored.
  std::shared_ptr<GLWOrder> order(const std::shared_ptr<GLWProject>& p, const Value& total = Value()) {
    // One line item of 2 at 6.25, so the service totals the order at 12.50, which is the amount
    // the payment page later shows.
    auto local = std::make_shared<GLWOrder>();
    auto item = std::make_shared<GLWOrderLineItem>();
    item->quantity = Value(2);
    item->itemPrice = Value(6.25);
    item->projectId = p->projectId;
    local->lineItems.push_back(item);
    auto heard = run([&](auto d) { return std::make_shared<GLWSaveOrderTask>(controller().auth(), local, d); });
    auto saved = heard->object.object<GLWOrder>();
    EXPECT_TRUE(saved && saved->orderId && saved->signature);
    // When a total is given, the service is told to set it and the order is saved again. The
    // answer then carries that total and the signature the service made for it. The EXPECT checks
    // the total came back exactly as given, whether a number or a text.
    if (saved && saved->orderId && !total.isNull()) {
      print->setOrderTotals(*saved->orderId, Dict{{"total", total}});
      heard = run([&](auto d) { return std::make_shared<GLWSaveOrderTask>(controller().auth(), saved, d); });
      saved = heard->object.object<GLWOrder>();
      EXPECT_TRUE(saved && saved->total == total);
    }
    // Stores the checkout's processing record (the order's JSON plus a placed date) so that
    // `hasRecord` finds it until the wrapper deletes it.
    Dict record = saved->toJSON();
    record["orderPlacedDate"] = Value(800000000.0);
    run([&](auto d) { return std::make_shared<GLWSaveProcessingOrderTask>(controller().auth(), record, d); });
    return saved;
  }
  std::shared_ptr<GLWImageUploadWrapper> wrapper(int uploads, int atService, int placeState,
                                                 std::shared_ptr<platform::ViewController> delegate,
                                                 const Value& total = Value()) {
    // The wrapper's image count is every surface, sent or not. `mediaItemCount` is the count
    // already at the service. Place state 1 confirms after the update with cash on delivery (see
    // 716), and state 2 goes through the payment page. Adding the wrapper to the controller's list
    // lets the update slot and `fetchImageUploadWrapperWithOrderId` see it.
    auto p = project(uploads, atService);
    auto w = std::make_shared<GLWImageUploadWrapper>(controller().auth(), uploads + atService, p, order(p, total),
                                                     nullptr);
    w->setOrderPlaceState(placeState);
    w->mediaItemCount = static_cast<std::uint64_t>(atService);
    w->segmentedNumber = 1;
    w->isFromSDK = true;
    w->setDelegate(delegate);
    controller().addProcessingImageUploadWrapper(w);
    return w;
  }
  // The order as the service keeps it.
  Value served(const std::shared_ptr<GLWImageUploadWrapper>& w) {
    // Finds the order by id among the user's orders at the service. If there is none it returns a
    // null Value, so a status check then fails instead of crashing.
    for (const auto& o : print->ordersOf(kUser))
      if (o["orderId"].text() == w->serverOrder()->orderId) return o;
    return Value();
  }
  bool hasRecord(const std::shared_ptr<GLWImageUploadWrapper>& w) {
    // The record is stored under the order id plus `kGLWSegmentedNumberSuffix`. Its presence means
    // the order has not been finished or given up.
    return print->appDataOf(kUser).count(*w->serverOrder()->orderId + kGLWSegmentedNumberSuffix) > 0;
  }
  // Waits up to 20 s for any notification other than progress and cancelling, which means
  // completed, failed, cancel succeeded or cancel failed. `posted` must be cleared before each
  // case, or an earlier case's end would make this true at once.
  bool ended(const std::shared_ptr<GLWImageUploadWrapper>& w) {
    return MainLoop::shared().runUntil(
        [&] {
          for (const auto& p : posted)
            if (p.name != kGLWOrderProcessingNotification && p.name != kGLWOrderCancellingNotification) return true;
          return false;
        },
        20);
  }
  // Waits until the record is gone (its deletion is not awaited by the wrapper).
  bool recordGone(const std::shared_ptr<GLWImageUploadWrapper>& w) {
    return MainLoop::shared().runUntil([&] { return !hasRecord(w); }, 10);
  }
  // The body of the last local notification presented, or "" when none has been presented.
  std::string lastLocalNotification() {
    auto notes = platform::Application::shared().presentedLocalNotifications();
    return notes.empty() ? "" : notes.back().alertBody;
  }
  // A payment result for the wrapper's order, as the client decodes a return.
  Value result(const std::shared_ptr<GLWImageUploadWrapper>& w, const localsvc::PaymentService& by,
               const std::string& status = "9000") {
    // Asks the payment service to build the return URL it would sign for the wrapper's current
    // order string with `status`, then decodes it as the payment client does. A URL that does not
    // parse gives a null Value, which the wrapper has to reject.
    auto url = platform::URL::parse(by.resultURL("PXPrintoApp", w->getOrderInfo(), status));
    return url ? platform::PaymentClient::decodeReturnURL(*url) : Value();
  }
  // `w` as it stands once the page has been left: paying, the slot held.
  void paying(const std::shared_ptr<GLWImageUploadWrapper>& w) {
    // Sets the two flags the page hand-off sets (paying, slot held) without opening the page, so
    // `handlePaymentResult` can be fed directly.
    w->setIsCoinloProcessing(true);
    controller().setIsProcessingOrderAfterUploadCompleted(true);
  }
  // `w` ended confirmed: announced, CONFIRMED at the service without a
  // refused confirm, the update slot free.
  void expectConfirmed(const std::shared_ptr<GLWImageUploadWrapper>& w) {
    // Because these are ASSERTs in a void helper, a failure returns only from the helper. Callers
    // therefore wrap it in ASSERT_NO_FATAL_FAILURE (1021, 1033) so the test stops too.
    ASSERT_TRUE(ended(w));
    EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
    EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
    EXPECT_FALSE(controller().isProcessingOrderAfterUploadCompleted());
    EXPECT_EQ(print->refusedConfirms(), 0);
  }
  platform::WebViewScreen* page() const {
    // The payment page is a WebViewScreen at the top of a navigation controller presented over
    // `root`. Anything else gives nullptr, so the waits keep polling until the page appears.
    auto* nav = dynamic_cast<platform::NavigationController*>(root->presentedViewController());
    return nav ? dynamic_cast<platform::WebViewScreen*>(nav->topViewController()) : nullptr;
  }

  platform::UiDriver driver;
  localsvc::RSATestKey key;
  localsvc::LocalService payHost;
  std::shared_ptr<localsvc::PaymentService> payment;
  std::shared_ptr<Router> router = std::make_shared<Router>();
  std::shared_ptr<platform::ViewController> root;
  std::vector<platform::Observation> observations;
  // Every order notification heard since the last `clear()`, oldest first.
  std::vector<Posted> posted;
  // Photos as web addresses (a record keeps them; bytes in memory do not survive a restart).
  bool photosByURL = false;
};

TEST_F(ImageUploadWrapperTest, ProgressOfOnePhotoAndOfFourThenCashOnDeliveryConfirmsAtOnce) {
  struct Row {
    int photos;
    std::vector<std::pair<double, std::string>> progress;
  };
  // Worked values, following the header's rule. One photo gives 0.1 at its step, then 0.9. Four
  // photos give 0.1 at each step and 0.1 + 0.8 x uploaded / 4 after each upload while photos
  // remain: 0.3, 0.5, 0.7. After the fourth upload the upload is done, so it shows 0.9.
  const std::vector<Row> rows = {
      {1, {{0.1, "Processing photo..."}, {0.9, "Finalizing order ...."}}},
      {4,
       {{0.1, "Processing 1 of 4 images..."},
        {0.3, "Processing 2 of 4 images..."},
        {0.1, "Processing 2 of 4 images..."},
        {0.5, "Processing 3 of 4 images..."},
        {0.1, "Processing 3 of 4 images..."},
        {0.7, "Processing 4 of 4 images..."},
        {0.1, "Processing 4 of 4 images..."},
        {0.9, "Finalizing order ...."}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.photos);
    posted.clear();
    auto screen = std::make_shared<GLWOrderSuccessViewController>();
    ASSERT_TRUE(screen->view());
    auto w = wrapper(row.photos, 0, 1, screen);
    w->startUpload();
    ASSERT_TRUE(ended(w));
    std::vector<std::pair<double, std::string>> progress;
    for (const auto& p : posted)
      if (p.name == kGLWOrderProcessingNotification)
        progress.emplace_back(std::round(p.progress * 1000) / 1000, p.indicator);
    EXPECT_EQ(progress, row.progress);
    EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
    // The screen heard the uploads and the confirmation.
    EXPECT_EQ(screen->progressLabel->text(), "Your order has been finished.");
    EXPECT_EQ(screen->orderProgressView->progress(), 1.0);
    EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
    // A state-1 order is confirmed with cash on delivery at once, without a payment page.
    EXPECT_EQ(served(w)["shippingOption"], Value("COD"));
    EXPECT_EQ(print->photoUploads().size(), static_cast<std::size_t>(row.photos == 1 ? 1 : 5));
    // The local notification names the order number, which is the third "_" field of the order id.
    EXPECT_EQ(lastLocalNotification(), "Order " + w->orderNumber() + " placed successfully!");
    EXPECT_TRUE(recordGone(w));
    // Once the order is confirmed, the wrapper is no longer in the controller's processing list.
    EXPECT_FALSE(controller().fetchImageUploadWrapperWithOrderId(*w->serverOrder()->orderId));
    EXPECT_FALSE(controller().isProcessingOrderAfterUploadCompleted());
  }
}

TEST_F(ImageUploadWrapperTest, PhotosAtTheServiceAreNotSentAndNoPhotoLeftStillEnds) {
  // One photo to send and two already at the service: only the one is uploaded.
  auto w = wrapper(1, 2, 1, nullptr);
  w->startUpload();
  ASSERT_TRUE(ended(w));
  EXPECT_EQ(print->photoUploads().size(), 1u);
  EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
  // Every photo already at the service: the step finds nothing and the order goes on.
  posted.clear();
  // No photo to send at all. The first upload step finds none and finishes the upload as a retry
  // does, so the order still reaches completed, and the upload count stays at the 1 from the first
  // order.
  auto all = wrapper(0, 2, 1, nullptr);
  all->startUpload();
  ASSERT_TRUE(ended(all));
  EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
  EXPECT_EQ(print->photoUploads().size(), 1u);
}

TEST_F(ImageUploadWrapperTest, AFailedUploadGetsOneMorePassAndTwoFailedPassesFailTheOrder) {
  auto screen = std::make_shared<GLWOrderSuccessViewController>();
  auto stack = std::make_shared<platform::NavigationController>(screen);
  auto w = wrapper(2, 0, 1, screen);
  // The upload path of surface 2's photo under this project's id. Answering it with 500 fails that
  // photo on the first pass only.
  const std::string path = std::string(kGLWProjectPath) + "/" + std::to_string(w->serverProject()->projectId.intValue()) +
                           "/surfaceCategory/Prints/surface/2/userPhotoImage/Prints_2";
  answerOnce("POST", path, 500, "{}");
  // Surface 1 uploads and surface 2 fails. The one automatic retry pass sends surface 2 again, it
  // succeeds, and the order confirms.
  w->startUpload();
  ASSERT_TRUE(ended(w));
  EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
  // Failing twice: the order fails, the next retry gets a pass of its own.
  posted.clear();
  auto failing = wrapper(2, 0, 1, screen);
  const std::string second = std::string(kGLWProjectPath) + "/" +
                             std::to_string(failing->serverProject()->projectId.intValue()) +
                             "/surfaceCategory/Prints/surface/2/userPhotoImage/Prints_2";
  localsvc::ScriptedAnswer refused;
  refused.status = 500;
  refused.body = "{}";
  // Two scripted refusals use up both the first pass and the retry pass, so the order fails.
  refused.times = 2;
  service.script("POST", second, refused);
  failing->startUpload();
  ASSERT_TRUE(ended(failing));
  EXPECT_EQ(posted.back().name, kGLWOrderFailedNotification);
  EXPECT_TRUE(failing->isFailed());
  // After a failed retry pass the retry count is back at 0, so a later `retryOrder` gets its own
  // automatic pass.
  EXPECT_EQ(failing->numberOfRetries(), 0);
  // The screen heard the failure: the error screen is over it.
  EXPECT_TRUE(dynamic_cast<GLWOrderErrorController*>(stack->topViewController()));
  // The order is never saved as confirmed and its record is kept for a later retry or cancel.
  EXPECT_EQ(served(failing)["status"], Value("BROWSING"));
  EXPECT_TRUE(hasRecord(failing));
  posted.clear();
  // The two scripted answers are used up, so this retry uploads surface 2 and confirms.
  failing->retryOrder();
  ASSERT_TRUE(ended(failing));
  EXPECT_EQ(served(failing)["status"], Value("CONFIRMED"));
}

TEST_F(ImageUploadWrapperTest, AChangedTotalAsksFirstAndItsCancelSendsNothing) {
  // The alert names the amount the payment page will ask (10.455 is signed as 10.46).
  const struct {
    const char* button;
    double total;
    const char* shown;
  } cases[] = {{"Continue to place order", 20.0, "20.00"},
               {"Cancel Order", 20.0, "20.00"},
               {"Continue to place order", 10.455, "10.46"}};
  for (const auto& [button, total, shown] : cases) {
    SCOPED_TRACE(std::string(button) + " " + shown);
    posted.clear();
    auto w = wrapper(1, 0, 1, nullptr);
    print->setOrderTotals(*w->serverOrder()->orderId, Dict{{"total", Value(total)}});
    w->startUpload();
    // Waits until the update has found the changed total and the wrapper has put up its "continue"
    // alert.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return w->continueAlertView() != nullptr; }, 20));
    driver.settle();
    auto alert = driver.alert();
    EXPECT_EQ(alert.title(), "Indicator Information");
    // The alert's text is checked exactly as the kit writes it, spelling included.
    EXPECT_EQ(alert.message(), "Beacuse the discounts of order " + w->orderNumber() +
                                   " changed or other reasons, the amount of order is " + shown);
    EXPECT_EQ(alert.buttons(), (std::vector<std::string>{"Continue to place order", "Cancel Order"}));
    // Counts the requests made so far. After "Cancel Order", every later request must be outside
    // the order path, because an unpaid order is cancelled without any order save.
    const auto saves = restRequests().size();
    alert.tap(button);
    ASSERT_TRUE(ended(w));
    if (std::string(button) == "Cancel Order") {
      EXPECT_EQ(posted.back().name, kGLWOrderCancelSucceededNotification);
      EXPECT_EQ(served(w)["status"], Value("BROWSING"));
      for (std::size_t i = saves; i < restRequests().size(); ++i)
        EXPECT_EQ(restRequests()[i].path.find(kGLWOrderPath), std::string::npos);
      EXPECT_EQ(lastLocalNotification(), "Order " + w->orderNumber() + " cancelled successfully!");
    } else {
      EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
    }
    // Both buttons end by deleting the record and freeing the update slot.
    EXPECT_TRUE(recordGone(w));
    EXPECT_FALSE(controller().isProcessingOrderAfterUploadCompleted());
  }
}

// A total the update changed is the one paid: the page shows it, and the
// signed result of that amount confirms the order.
TEST_F(ImageUploadWrapperTest, AChangedTotalIsTheAmountPaid) {
  auto screen = std::make_shared<GLWOrderSuccessViewController>();
  auto stack = std::make_shared<platform::NavigationController>(screen);
  // Place state 2 with a total changed to 20.00. After "Continue" the page asks for 20.00, not the
  // 12.50 the order was placed at, because the order string is built from the signature of the
  // order as last saved.
  auto w = wrapper(1, 0, 2, screen);
  print->setOrderTotals(*w->serverOrder()->orderId, Dict{{"total", Value(20.0)}});
  w->startUpload();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return w->continueAlertView() != nullptr; }, 20));
  driver.settle();
  driver.alert().tap("Continue to place order");
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 20));
  driver.settle();
  const std::string dump = driver.dump();
  EXPECT_NE(dump.find("20.00"), std::string::npos) << dump;
  const auto payments = payment->payments();
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].order.at("total_fee"), "20.00");
  // Taps the page's pay link for payment 0. The signed result of 20.00 matches the order string,
  // so the order confirms without a refused confirm.
  platform::tapWebLink(driver, page()->webView(), "/pay/confirm?payment=0&action=pay");
  ASSERT_TRUE(ended(w));
  EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
  EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
  EXPECT_EQ(print->refusedConfirms(), 0);
}

TEST_F(ImageUploadWrapperTest, TwoOrdersShareTheSlotOneAfterTheOther) {
  auto first = wrapper(1, 0, 1, nullptr);
  auto second = wrapper(1, 0, 1, nullptr);
  const auto before = restRequests().size();
  // Marks the slot as held by some other order, so both wrappers finish their uploads and then
  // wait with the start-needed flag set instead of updating.
  controller().setIsProcessingOrderAfterUploadCompleted(true);  // held by another order
  first->startUpload();
  second->startUpload();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] {
    return first->startOrderProcessingAfterUploadCompletedNeeded() &&
           second->startOrderProcessingAfterUploadCompletedNeeded();
  }, 20));
  // The holder hands the slot on: the first, then the second.
  first->notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] {
    int completed = 0;
    for (const auto& p : posted) completed += p.name == kGLWOrderCompletedNotification;
    return completed == 2;
  }, 20));
  std::vector<std::string> saves;
  const auto requests = restRequests();
  // Keeps only the PUTs to the order path and reads each one as order number and status. The
  // expected list shows the second order's update begins only after the first order's confirm.
  for (std::size_t i = before; i < requests.size(); ++i) {
    const auto& r = requests[i];
    if (r.method != "PUT" || r.path.find(kGLWOrderPath) != 0) continue;
    const Value b = body(r);
    saves.push_back(GLWOrderNumber(b["orderId"].text()) + " " + b["status"].text());
  }
  EXPECT_EQ(saves, (std::vector<std::string>{first->orderNumber() + " BROWSING", first->orderNumber() + " CONFIRMED",
                                             second->orderNumber() + " BROWSING",
                                             second->orderNumber() + " CONFIRMED"}));
}

TEST_F(ImageUploadWrapperTest, PaidOnThePageTheOrderIsConfirmedAndCancelledThereItFails) {
  // The same order flow for each link on the page. "pay" returns a good signed result, and
  // "cancel" returns a result the wrapper does not accept.
  for (const char* action : {"pay", "cancel"}) {
    SCOPED_TRACE(action);
    posted.clear();
    auto screen = std::make_shared<GLWOrderSuccessViewController>();
    auto stack = std::make_shared<platform::NavigationController>(screen);
    auto w = wrapper(1, 0, 2, screen);
    w->startUpload();
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 20));
    driver.settle();
    // Still paying while the page is shown. Paying is cleared once the page's answer has been
    // handled, in both cases.
    EXPECT_TRUE(w->isCoinloProcessing());
    const std::string dump = driver.dump();
    EXPECT_NE(dump.find(*w->serverOrder()->orderId), std::string::npos) << dump;
    EXPECT_NE(dump.find("12.50"), std::string::npos) << dump;
    const auto payments = payment->payments();
    ASSERT_FALSE(payments.empty());
    // The service's view of the payment request: trade number, amount and service name, and the
    // whole order string exactly as `getOrderInfo` built it.
    EXPECT_EQ(payments.back().order.at("out_trade_no"), *w->serverOrder()->orderId);
    EXPECT_EQ(payments.back().order.at("total_fee"), "12.50");
    EXPECT_EQ(payments.back().order.at("service"), "mobile.securitypay.pay");
    EXPECT_EQ(payments.back().orderString, w->getOrderInfo());
    platform::tapWebLink(driver, page()->webView(),
                         "/pay/confirm?payment=" + std::to_string(payments.size() - 1) + "&action=" + action);
    ASSERT_TRUE(ended(w));
    EXPECT_FALSE(w->isCoinloProcessing());
    if (std::string(action) == "pay") {
      EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
      EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
      EXPECT_TRUE(recordGone(w));
    } else {
      EXPECT_EQ(posted.back().name, kGLWOrderFailedNotification);
      // A cancelled payment fails the order. The error screen covers the success screen, the order
      // stays BROWSING, and the record is kept.
      EXPECT_TRUE(dynamic_cast<GLWOrderErrorController*>(stack->topViewController()));
      EXPECT_EQ(served(w)["status"], Value("BROWSING"));
      EXPECT_TRUE(hasRecord(w));
    }
    EXPECT_EQ(print->refusedConfirms(), 0);
    EXPECT_FALSE(controller().isProcessingOrderAfterUploadCompleted());
    // A failed wrapper stays in the controller's list, so it is removed before the next case adds
    // its own.
    controller().removeProcessingImageUploadWrapper(w);
  }
}

TEST_F(ImageUploadWrapperTest, OnlyAResultThatVerifiesAndNamesTheOrderConfirms) {
  auto otherKey = localsvc::RSATestKey::generate();
  ASSERT_TRUE(otherKey);
  // A payment service with its own key. Its results are well formed but do not verify under the
  // configured key.
  const localsvc::PaymentService foreign(*otherKey);
  // Another order of the same account, whose genuine result is handed back.
  auto earlier = wrapper(1, 0, 2, nullptr);
  controller().removeProcessingImageUploadWrapper(earlier);
  struct Row {
    const char* name;
    std::function<Value(const std::shared_ptr<GLWImageUploadWrapper>&)> make;
  };
  // Finds `&sign="` (7 characters) in the result text and takes everything up to the closing quote
  // as the signature. The signature is then changed and the text rebuilt around it, which assumes
  // the signature is the last, quoted pair.
  const auto withSignature = [&](const std::shared_ptr<GLWImageUploadWrapper>& w,
                                 const std::function<void(std::string&)>& change) {
    Value r = result(w, *payment);
    std::string text = r["result"].text();
    const auto at = text.find("&sign=\"") + 7;
    std::string signature = text.substr(at, text.size() - at - 1);
    change(signature);
    Dict d = r.dict();
    d["result"] = Value(text.substr(0, at) + signature + "\"");
    return Value(d);
  };
  const std::vector<Row> rows = {
      {"a flipped byte", [&](auto w) { return withSignature(w, [](std::string& s) { s[10] = s[10] == 'A' ? 'B' : 'A'; }); }},
      {"another key", [&](auto w) { return result(w, foreign); }},
      {"a truncated signature", [&](auto w) { return withSignature(w, [](std::string& s) { s.resize(s.size() - 4); }); }},
      {"no signature", [&](auto w) {
         Value r = result(w, *payment);
         Dict d = r.dict();
         // Cuts the result text at "&sign_type". In these results this drops the sign type and the
         // signature after it, leaving a result with nothing to verify.
         d["result"] = Value(r["result"].text().substr(0, r["result"].text().find("&sign_type")));
         return Value(d);
       }},
      {"refused", [&](auto w) { return result(w, *payment, "4000"); }},
      {"another order's genuine result", [&](auto) { return result(earlier, *payment); }},
      {"another amount", [&](auto w) {
         auto url =
             platform::URL::parse(payment->resultURL("PXPrintoApp", w->getOrderInfo(), "9000", Outcome::OtherAmount));
         return url ? platform::PaymentClient::decodeReturnURL(*url) : Value();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    posted.clear();
    auto w = wrapper(1, 0, 2, nullptr);
    paying(w);
    // Each bad result fails the order synchronously, before the main loop runs. That is why
    // `posted` is checked right away, without waiting for `ended`.
    w->handlePaymentResult(row.make(w));
    ASSERT_FALSE(posted.empty()) << "the order failed at once";
    EXPECT_TRUE(w->isFailed());
    EXPECT_FALSE(w->isCoinloProcessing());
    EXPECT_FALSE(w->coinloCompleted());
    // The failure gives up the payment flag and the update slot, so a waiting order is not
    // blocked.
    EXPECT_FALSE(controller().isProcessingOrderAfterUploadCompleted());
    EXPECT_EQ(posted.back().name, kGLWOrderFailedNotification);
    driver.settle();
    EXPECT_EQ(driver.alert().message(), "Order " + w->orderNumber() + " failed, try again?");
    // The order is unpaid, so "Cancel Order" sends no void and no confirm, and the service keeps
    // it as BROWSING.
    driver.alert().tap("Cancel Order");
    EXPECT_EQ(served(w)["status"], Value("BROWSING"));
    EXPECT_EQ(print->refusedConfirms(), 0) << "no confirm was sent";
  }
  // A good result handed over on a worker thread is acted on on the main thread.
  posted.clear();
  auto w = wrapper(1, 0, 2, nullptr);
  paying(w);
  const Value good = result(w, *payment);
  // A good result handed over on a worker thread. The wrapper queues the handling onto the main
  // thread and does no work here.
  std::thread worker([&] { w->handlePaymentResult(good); });
  worker.join();
  // Checked right after join and before the main loop runs: the handling has not happened yet, so
  // the wrapper is still paying.
  EXPECT_TRUE(w->isCoinloProcessing());  // not yet: it waits for the main thread
  ASSERT_TRUE(ended(w));
  EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
  EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
  // After a good result, `coinloOrderDic` holds the signed pairs, including this order's id as
  // out_trade_no.
  EXPECT_EQ(w->coinloOrderDic().at("out_trade_no"), Value(*w->serverOrder()->orderId));
  EXPECT_EQ(print->refusedConfirms(), 0);
}

// The service signs the order string with the total to the cent: a total
// with more decimals is asked as the service wrote it, and the result of
// that amount confirms the order, returned through the page (by URL) and
// handed to the pay call's completion.
TEST_F(ImageUploadWrapperTest, ATotalWithMoreDecimalsIsPaidAsTheOrderStringAskedAndConfirmed) {
  struct Row {
    const char* name;
    Value total;
    const char* asked;  // the order string's total_fee, as the service signed it
  };
  // `asked` is exactly what the service wrote into the signed order string. The wrapper copies
  // that text and does no rounding of its own, so 0.125 is asked as "0.12", and a text total is
  // signed like a number.
  const std::vector<Row> rows = {
      {"10.455", Value(10.455), "10.46"},
      {"0.125", Value(0.125), "0.12"},
      {"0.1 + 0.2", Value(0.1 + 0.2), "0.30"},
      {"10.455 as a text", Value("10.455"), "10.46"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // On the page: the success screen comes back showing the order finished.
    posted.clear();
    auto screen = std::make_shared<GLWOrderSuccessViewController>();
    ASSERT_TRUE(screen->view());
    auto stack = std::make_shared<platform::NavigationController>(screen);
    auto w = wrapper(1, 0, 2, screen, row.total);
    w->startUpload();
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 20));
    driver.settle();
    const std::string dump = driver.dump();
    // The page loads the order string URL-encoded, so total_fee="x" shows up as
    // total_fee%3D%22x%22 in the dump.
    EXPECT_NE(dump.find(std::string("total_fee%3D%22") + row.asked + "%22"), std::string::npos) << dump;
    const auto payments = payment->payments();
    ASSERT_FALSE(payments.empty());
    EXPECT_EQ(payments.back().order.at("total_fee"), row.asked);
    platform::tapWebLink(driver, page()->webView(),
                         "/pay/confirm?payment=" + std::to_string(payments.size() - 1) + "&action=pay");
    ASSERT_NO_FATAL_FAILURE(expectConfirmed(w));
    // The success screen, taken off its stack by the payment hand-off, is back on top once the
    // answer came.
    EXPECT_EQ(stack->topViewController(), screen.get());
    EXPECT_EQ(screen->progressLabel->text(), "Your order has been finished.");
    // The service keeps the total unrounded. Only the order string and the signed result carry the
    // two-decimal amount.
    EXPECT_EQ(served(w)["total"], row.total);
    EXPECT_TRUE(recordGone(w));
    EXPECT_FALSE(controller().fetchImageUploadWrapperWithOrderId(*w->serverOrder()->orderId));

    // Handed to the pay call's completion.
    posted.clear();
    // The same amount handed straight to `handlePaymentResult`, as the pay call's completion
    // would, with no page involved.
    auto direct = wrapper(1, 0, 2, nullptr, row.total);
    paying(direct);
    direct->handlePaymentResult(result(direct, *payment));
    ASSERT_NO_FATAL_FAILURE(expectConfirmed(direct));
  }
}

// A result the payment service signed for an amount other than the one the
// order string asked, returned through the page, confirms nothing: the order
// stays in processing, its slot held. Its own result then confirms it.
TEST_F(ImageUploadWrapperTest, AGenuineResultForAnotherAmountConfirmsNothing) {
  // The rejection reasons are only logged, so the log is captured in order to wait for them.
  platform::LogCapture log;
  auto screen = std::make_shared<GLWOrderSuccessViewController>();
  ASSERT_TRUE(screen->view());
  auto stack = std::make_shared<platform::NavigationController>(screen);
  auto w = wrapper(1, 0, 2, screen, Value(0.125));
  w->startUpload();
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 20));
  // The order string asks 0.12 for a total of 0.125.
  ASSERT_EQ(w->getCoinloValueWithKey("total_fee"), std::optional<std::string>("0.12"));
  // The page pays another amount; then the next cent up is handed back.
  std::string nextCent = w->getOrderInfo();
  const std::string asked = "total_fee=\"0.12\"";
  nextCent.replace(nextCent.find(asked), asked.size(), "total_fee=\"0.13\"");
  // The page's next payment is signed for an amount other than the one asked. It is rejected with
  // "it names another amount" and nothing else happens.
  payment->scriptNextPayment(Outcome::OtherAmount);
  platform::tapWebLink(driver, page()->webView(), "/pay/confirm?payment=0&action=pay");
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return log.contains("it names another amount"); }, 20));
  // Cleared, so the next wait detects the second rejection and not the first.
  log.clear();
  auto next = platform::URL::parse(payment->resultURL("PXPrintoApp", nextCent, "9000"));
  ASSERT_TRUE(next);
  // The 0.13 result is delivered by URL as if it came from the payment application, and it is
  // rejected the same way.
  platform::Application::shared().deliverURL(*next, platform::kPaymentSourceApplication);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return log.contains("it names another amount"); }, 20));
  // Lets any queued work finish, so the checks below see the final state rather than a moment
  // before a late failure or completion.
  MainLoop::shared().runUntilIdle();
  ASSERT_FALSE(posted.empty());
  // A rejected result neither completes nor fails the order. It stays paying, unfailed and
  // unconfirmed, with the slot held, until a result it accepts arrives.
  EXPECT_EQ(posted.back().name, kGLWOrderProcessingNotification) << "neither completed nor failed";
  EXPECT_TRUE(w->isCoinloProcessing()) << "still paying: it stays among the orders in processing";
  EXPECT_FALSE(w->coinloCompleted());
  EXPECT_FALSE(w->isFailed());
  EXPECT_TRUE(controller().isProcessingOrderAfterUploadCompleted());
  EXPECT_EQ(served(w)["status"], Value("BROWSING"));
  for (const auto& r : restRequests())
    if (r.method == "PUT" && r.path == std::string(kGLWOrderPath) + "/" + *w->serverOrder()->orderId) {
      EXPECT_NE(body(r)["status"], Value("CONFIRMED")) << "no confirm was sent";
    }
  EXPECT_TRUE(hasRecord(w));

  // The order's own result, signed for 0.12, is delivered the same way and confirms the order.
  auto own = platform::URL::parse(payment->resultURL("PXPrintoApp", w->getOrderInfo(), "9000"));
  ASSERT_TRUE(own);
  platform::Application::shared().deliverURL(*own, platform::kPaymentSourceApplication);
  ASSERT_NO_FATAL_FAILURE(expectConfirmed(w));
}

// The result's amount against the order string's, both read as decimals
// digit by digit: the same amount written otherwise is taken, any other
// amount or a text that is not a plain decimal is not.
TEST_F(ImageUploadWrapperTest, TheResultsAmountIsTheOrderStringsReadExactly) {
  struct Row {
    std::optional<std::string> asked;  // the signature's total_fee, or none
    std::string paid;                  // the result's total_fee
    bool taken;
  };
  // The amounts are compared as plain decimals: "0.3" matches "0.30", "010.450" matches "10.45",
  // and "0" matches "0.00". An exponent, a sign, spaces, an empty text, a bare or leading dot, or
  // two dots are not accepted. When the signature has no amount, or an empty one, nothing is
  // accepted.
  const std::vector<Row> rows = {
      {"10.45", "10.45", true},   {"0.30", "0.3", true},      {"10.45", "010.450", true},
      {"12", "12.00", true},      {"0.00", "0", true},        {"10.45", "10.46", false},
      {"10.45", "10.455", false}, {"10.45", "1.045e1", false}, {"10.45", " 10.45", false},
      {"10.45", "+10.45", false}, {"10.45", "", false},       {"10.45", "10.", false},
      {"0.30", ".3", false},      {"0.30", "0.3.0", false},   {"", "0", false},
      {std::nullopt, "0", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked.value_or("(none)") + " paid as " + row.paid);
    auto order = std::make_shared<GLWOrder>();
    order->orderId = "PLB_1_100001_1";
    // The order total is 10.455, but "10.45" is accepted as long as the signature asks 10.45. This
    // shows the check reads the signature's total_fee, not the order's total.
    order->total = Value(10.455);
    order->signature = "out_trade_no=\"PLB_1_100001_1\"" +
                       (row.asked ? "&total_fee=\"" + *row.asked + "\"" : std::string()) + "&sign=\"S\"";
    // A wrapper with no authentication is enough here: the check reads only its order and
    // signature.
    const GLWImageUploadWrapper w(nullptr, 1, nullptr, order, nullptr);
    const Dict pairs{{"out_trade_no", Value("PLB_1_100001_1")}, {"total_fee", Value(row.paid)},
                     {"success", Value("true")}};
    std::string why;
    EXPECT_EQ(GLWPaymentResultNamesOrder(pairs, w, &why), row.taken) << why;
    if (!row.taken) {
      // The reason distinguishes a signature without an amount (missing or empty) from one that
      // asks a different amount.
      EXPECT_EQ(why, row.asked && !row.asked->empty() ? "it names another amount" : "the order string names no amount");
    }
  }
}

TEST_F(ImageUploadWrapperTest, ARefusedConfirmIsRepeatedOnceThenTheOrderFails) {
  // With one refusal, the repeated confirm succeeds. With two, the repeat fails as well, and the
  // order read back is still BROWSING, so the order fails.
  for (int refusals : {1, 2}) {
    SCOPED_TRACE(refusals);
    posted.clear();
    auto w = wrapper(1, 0, 2, nullptr);
    paying(w);
    localsvc::ScriptedAnswer refused;
    refused.status = 500;
    refused.body = "{\"error\": \"API_ERROR\", \"error_description\": \"busy\", \"errorid\": \"E1\"}";
    refused.times = refusals;
    service.script("PUT", std::string(kGLWOrderPath) + "/" + *w->serverOrder()->orderId, refused);
    w->handlePaymentResult(result(w, *payment));
    ASSERT_TRUE(ended(w));
    if (refusals == 1) {
      EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
      EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
    } else {
      EXPECT_EQ(posted.back().name, kGLWOrderFailedNotification);
      EXPECT_EQ(served(w)["status"], Value("BROWSING"));
      // The payment stays recorded after the failure, so a retry goes straight to update and
      // confirm.
      EXPECT_TRUE(w->coinloCompleted());
      driver.settle();
      posted.clear();
      driver.alert().tap("Try again");  // a paid order skips the upload: update, then confirm
      ASSERT_TRUE(ended(w));
      EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
      EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
      // No photo was uploaded anywhere in this test: `paying` skipped the upload, and the retry of
      // a paid order skips it too.
      EXPECT_TRUE(print->photoUploads().empty());
    }
    // Scripts are cleared so any left over do not answer the next case's requests.
    service.clearScripts();
  }
}

// The payment page hands back the genuine signed result of an order paid
// before while another is paying: the return reaches the kit controller by
// URL, which takes it for no order; the paying order's own result confirms it.
TEST_F(ImageUploadWrapperTest, AnEarlierOrdersGenuineResultConfirmsNothingForTheOrderPaying) {
  platform::LogCapture log;
  std::vector<std::shared_ptr<GLWImageUploadWrapper>> orders;
  std::vector<std::shared_ptr<platform::NavigationController>> stacks;
  // The first order is paid as asked and confirms. For the second, the page is scripted to hand
  // back the first order's signed return.
  for (Outcome outcome : {Outcome::AsAsked, Outcome::EarlierResult}) {
    auto screen = std::make_shared<GLWOrderSuccessViewController>();
    stacks.push_back(std::make_shared<platform::NavigationController>(screen));
    orders.push_back(wrapper(1, 0, 2, screen));
    orders.back()->startUpload();
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 20));
    payment->scriptNextPayment(outcome);
    platform::tapWebLink(driver, page()->webView(),
                         "/pay/confirm?payment=" + std::to_string(payment->payments().size() - 1) + "&action=pay");
    // Only the first order is waited on. The second must not end, so waiting for it would just
    // time out.
    if (outcome == Outcome::AsAsked) {
      ASSERT_TRUE(ended(orders.back()));
    }
  }
  const auto& first = orders[0];
  const auto& second = orders[1];
  ASSERT_EQ(served(first)["status"], Value("CONFIRMED"));
  // The kit controller gets the return by URL and logs that it matched no order. The
  // run-until-idle then lets any follow-on work finish before the checks.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return log.contains("not taken for order"); }, 20));
  MainLoop::shared().runUntilIdle();
  const auto payments = payment->payments();
  ASSERT_EQ(payments.size(), 2u);
  // Both payments returned the identical URL, which shows the second was answered with the first
  // order's genuine result.
  EXPECT_EQ(payments[1].returnURL, payments[0].returnURL) << "the first order's return, handed back as it was signed";
  EXPECT_TRUE(log.contains("it names another order")) << "why it was not taken";
  // The wrong result leaves the second order paying, unconfirmed, with its record kept, and no
  // confirm of it was sent.
  EXPECT_TRUE(second->isCoinloProcessing()) << "still paying: it stays among the orders in processing";
  EXPECT_FALSE(second->coinloCompleted());
  EXPECT_FALSE(second->isFailed());
  EXPECT_EQ(served(second)["status"], Value("BROWSING"));
  for (const auto& r : restRequests())
    if (r.method == "PUT" && r.path == std::string(kGLWOrderPath) + "/" + *second->serverOrder()->orderId) {
      EXPECT_NE(body(r)["status"], Value("CONFIRMED")) << "no confirm of the second order was sent";
    }
  EXPECT_EQ(print->refusedConfirms(), 0);
  EXPECT_TRUE(hasRecord(second));

  // Its own result, returned by URL as the page would: confirmed.
  posted.clear();
  // The second order's own result, delivered the same way, confirms it and leaves the first order
  // confirmed too.
  auto own = platform::URL::parse(payment->resultURL("PXPrintoApp", second->getOrderInfo(), "9000"));
  ASSERT_TRUE(own);
  platform::Application::shared().deliverURL(*own, platform::kPaymentSourceApplication);
  ASSERT_TRUE(ended(second));
  EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
  EXPECT_EQ(served(second)["status"], Value("CONFIRMED"));
  EXPECT_EQ(served(first)["status"], Value("CONFIRMED"));
}

// The service confirms the paid order and stores it, but the confirm's
// answer is lost, on the first send and on its repeat: the order is read
// back, and the success screen shows it finished. Only an order the service
// does not hold as confirmed ends on the error screen.
TEST_F(ImageUploadWrapperTest, AConfirmWhoseAnswerIsLostIsReadBackBeforeItFails) {
  using Lost = localsvc::PrintService::LostAnswer;
  struct Row {
    const char* name;
    std::optional<Lost> lost;  // none: the service refuses, nothing is stored
    bool confirmed;
  };
  // In each "lost" kind the service stores the confirm but the answer never arrives intact. That
  // happens on both sends, and the read-back then shows CONFIRMED. In the refused row nothing is
  // stored, so the read-back shows BROWSING.
  const std::vector<Row> rows = {
      {"500 with an error page", Lost::ServerError, true},
      {"a body that is not JSON", Lost::NotJSON, true},
      {"a body cut short", Lost::CutShort, true},
      {"a body of 100 MiB", Lost::TooLong, true},
      {"refused, not stored", std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    posted.clear();
    auto screen = std::make_shared<GLWOrderSuccessViewController>();
    auto stack = std::make_shared<platform::NavigationController>(screen);
    // The success screen's stack is made the window's root, so the dump shows what the user would
    // see at the end.
    driver.window().setRootViewController(stack);
    driver.settle();
    auto w = wrapper(1, 0, 2, screen);
    const std::string path = std::string(kGLWOrderPath) + "/" + *w->serverOrder()->orderId;
    paying(w);
    if (row.lost) {
      // The next two confirm answers are lost in this way, which covers the first send and its one
      // repeat.
      print->loseConfirmAnswers(*row.lost, 2);
    } else {
      localsvc::ScriptedAnswer refused;
      refused.status = 503;
      refused.body = "{}";
      refused.times = 2;
      service.script("PUT", path, refused);
    }
    const auto before = restRequests().size();
    w->handlePaymentResult(result(w, *payment));
    ASSERT_TRUE(ended(w));
    driver.settle();
    std::vector<std::string> calls;
    const auto requests = restRequests();
    for (std::size_t i = before; i < requests.size(); ++i)
      if (requests[i].path == path) calls.push_back(requests[i].method);
    // Exactly three calls are made to the order: the confirm, its one repeat, and one read. There
    // is no further retry after the read.
    EXPECT_EQ(calls, (std::vector<std::string>{"PUT", "PUT", "GET"})) << "the confirm, its repeat, one read";
    const std::string shown = driver.dump();
    if (row.confirmed) {
      EXPECT_EQ(served(w)["status"], Value("CONFIRMED"));
      EXPECT_EQ(posted.back().name, kGLWOrderCompletedNotification);
      // A confirm found on read-back ends like a normal success: the success screen stays, a local
      // notification is sent, the record is deleted, and the wrapper leaves the list.
      EXPECT_EQ(stack->topViewController(), screen.get()) << shown;
      EXPECT_NE(shown.find("Your order has been finished."), std::string::npos) << shown;
      EXPECT_EQ(shown.find("Order Failed"), std::string::npos) << shown;
      EXPECT_EQ(lastLocalNotification(), "Order " + w->orderNumber() + " placed successfully!");
      EXPECT_TRUE(recordGone(w));
      EXPECT_FALSE(controller().fetchImageUploadWrapperWithOrderId(*w->serverOrder()->orderId));
    } else {
      EXPECT_EQ(served(w)["status"], Value("BROWSING"));
      EXPECT_EQ(posted.back().name, kGLWOrderFailedNotification);
      EXPECT_TRUE(dynamic_cast<GLWOrderErrorController*>(stack->topViewController())) << shown;
      EXPECT_NE(shown.find("Order Failed"), std::string::npos) << shown;
      EXPECT_TRUE(hasRecord(w));
      EXPECT_TRUE(w->isFailed());
      // The failed wrapper stays in the controller's list, so it is removed before the next case.
      controller().removeProcessingImageUploadWrapper(w);
    }
    // The read-back hands the slot on whether it ends the order confirmed or failed.
    EXPECT_FALSE(controller().isProcessingOrderAfterUploadCompleted()) << "the slot is handed on either way";
    service.clearScripts();
  }
}

TEST_F(ImageUploadWrapperTest, APaidOrderIsVoidedOnAServiceErrorAndFailsOnADroppedConnection) {
  struct Row {
    const char* name;
    localsvc::Fault fault;
    const char* end;
    const char* status;
  };
  // Both rows first fail the confirm. The retry then updates the paid order. An API error from
  // that update voids the payment and the order. A dropped connection only fails the order, and a
  // paid order is voided later when the user cancels it.
  const std::vector<Row> rows = {
      {"service error", localsvc::Fault::None, kGLWOrderCancelSucceededNotification, "VOIDED"},
      {"dropped connection", localsvc::Fault::CloseConnection, kGLWOrderFailedNotification, "BROWSING"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    posted.clear();
    auto w = wrapper(1, 0, 2, nullptr);
    paying(w);
    // Paid, then the confirm does not reach the service: the retry updates first.
    localsvc::ScriptedAnswer down;
    down.status = 503;
    down.body = "{}";
    down.times = 2;
    // Two refusals fail the confirm and its repeat. The read-back that follows is not scripted and
    // finds BROWSING, so the order fails while still paid.
    service.script("PUT", std::string(kGLWOrderPath) + "/" + *w->serverOrder()->orderId, down);
    w->handlePaymentResult(result(w, *payment));
    ASSERT_TRUE(ended(w));
    service.clearScripts();
    localsvc::ScriptedAnswer update;
    update.status = 500;
    update.body = "{\"error\": \"API_ERROR\", \"error_description\": \"no\", \"errorid\": \"E2\"}";
    update.fault = row.fault;
    update.times = 1;
    // The next order PUT is the retry's update. It is answered once with an API error, or with its
    // connection closed when the row sets that fault.
    service.script("PUT", std::string(kGLWOrderPath) + "/" + *w->serverOrder()->orderId, update);
    driver.settle();
    posted.clear();
    driver.alert().tap("Try again");
    ASSERT_TRUE(ended(w));
    EXPECT_EQ(posted.back().name, row.end);
    EXPECT_EQ(served(w)["status"], Value(row.status));
    if (std::string(row.status) == "VOIDED") {
      // The voided order's notification adds that the cost goes back to the payment account.
      EXPECT_EQ(lastLocalNotification(), "Order " + w->orderNumber() +
                                             " cancelled successfully! Costs will be returned to your coinlo account!");
      EXPECT_TRUE(recordGone(w));
    } else {
      EXPECT_TRUE(hasRecord(w));
      driver.settle();
      posted.clear();
      // The order is still paid, so cancelling it here voids it at the service.
      driver.alert().tap("Cancel Order");  // paid: voided on the service
      ASSERT_TRUE(ended(w));
      EXPECT_EQ(served(w)["status"], Value("VOIDED"));
    }
    service.clearScripts();
  }
}

TEST_F(ImageUploadWrapperTest, CancelOfAnUnpaidOrderStaysLocalAndOfAPaidOneVoidsIt) {
  // The order is unpaid. Cancelling only deletes its record: every later request goes to the
  // application-data path, and the order stays BROWSING.
  auto unpaid = wrapper(1, 0, 2, nullptr);
  const auto before = restRequests().size();
  unpaid->cancelOrder();
  ASSERT_TRUE(ended(unpaid));
  EXPECT_EQ(posted.back().name, kGLWOrderCancelSucceededNotification);
  ASSERT_TRUE(recordGone(unpaid));
  for (std::size_t i = before; i < restRequests().size(); ++i)
    EXPECT_EQ(restRequests()[i].path, kGLWAppDataPath);
  EXPECT_EQ(served(unpaid)["status"], Value("BROWSING"));

  posted.clear();
  auto paid = wrapper(1, 0, 2, nullptr);
  // The wrapper is marked paid, with signed pairs holding only the trade number, which is what the
  // void carries.
  paid->setCoinloCompleted(true);
  paid->setCoinloOrderDic(Dict{{"out_trade_no", Value(*paid->serverOrder()->orderId)}});
  paid->cancelOrder();
  ASSERT_TRUE(ended(paid));
  // A paid cancel announces "cancelling" first and only ends after the void has succeeded.
  EXPECT_EQ(posted.front().name, kGLWOrderCancellingNotification);
  EXPECT_EQ(posted.back().name, kGLWOrderCancelSucceededNotification);
  EXPECT_EQ(served(paid)["status"], Value("VOIDED"));
  // The record's removal may still be under way: the void is the last
  // request that is not to the application data.
  ASSERT_TRUE(recordGone(paid));
  const auto requests = restRequests();
  // Searches from the end for the last request not to application data. This skips the record
  // deletion, which may come after the void.
  const auto voidRequest = std::find_if(requests.rbegin(), requests.rend(),
                                        [](const auto& r) { return r.path != kGLWAppDataPath; });
  ASSERT_NE(voidRequest, requests.rend());
  EXPECT_EQ(body(*voidRequest)["out_trade_no"], Value(*paid->serverOrder()->orderId));
}

TEST_F(ImageUploadWrapperTest, TheOrderStringTakesOnlyExactPairsOfTheSignature) {
  auto order = std::make_shared<GLWOrder>();
  order->orderId = "AB";
  // Only pairs of the exact form key="value" count. subject=x has no quotes and the trailing
  // notify_url=" never closes, so both are missing. body="" is present and empty.
  order->signature = "sign_type=\"RSA\"&sign=\"S1\"&partner=\"P\"&total_fee=\"3.00\"&subject=x&body=\"\"&notify_url=\"";
  GLWImageUploadWrapper w(nullptr, 1, nullptr, order, nullptr);
  EXPECT_EQ(w.getCoinloValueWithKey("sign"), std::optional<std::string>("S1"));
  EXPECT_EQ(w.getCoinloValueWithKey("partner"), std::optional<std::string>("P"));
  EXPECT_EQ(w.getCoinloValueWithKey("subject"), std::nullopt);
  EXPECT_EQ(w.getCoinloValueWithKey("body"), std::optional<std::string>(""));
  EXPECT_EQ(w.getCoinloValueWithKey("notify_url"), std::nullopt);
  EXPECT_EQ(w.getCoinloValueWithKey("seller"), std::nullopt);
  // The order string lists its keys in a fixed order, with the signed values and "" for any that
  // are missing. out_trade_no comes from the signature, so it is "" here even though the order id
  // is "AB". service, charset, payment type and validity are constants, and sign and sign_type
  // come last.
  EXPECT_EQ(w.getOrderInfo(),
            "partner=\"P\"&out_trade_no=\"\"&subject=\"\"&body=\"\"&total_fee=\"3.00\"&notify_url=\"\"&"
            "service=\"mobile.securitypay.pay\"&_input_charset=\"utf-8\"&payment_type=\"1\"&seller_id=\"\"&"
            "it_b_pay=\"1d\"&sign=\"S1\"&sign_type=\"RSA\"");
  // "AB" has no "_" fields, so the order number is the whole id.
  EXPECT_EQ(w.orderNumber(), "AB");
}

// --- orders to handle ---

class OrdersToHandleTest : public ImageUploadWrapperTest {
 protected:
  // The record of `w` as read back from the service.
  Dict record(const std::shared_ptr<GLWImageUploadWrapper>& w) {
    // Builds the record the checkout stores: the order plus its payment kind, image count and the
    // project in its retry form. It is then read back through `GLWRecordsFromAppData`, so the test
    // uses the form the next process would see.
    Dict r = w->serverOrder()->toJSON();
    r["orderPlacedDate"] = Value(800000000.0);
    r["kGLWProcessingOrderType"] = Value(w->orderPlaceState());
    r["kGLWProcessingOrderProjectImageCount"] = Value(w->imageCount());
    r["kGLWProcessingOrderServerProject"] = Value(w->serverProject()->toJSONForRetry());
    run([&](auto d) { return std::make_shared<GLWSaveProcessingOrderTask>(controller().auth(), r, d); });
    for (const auto& back : GLWRecordsFromAppData(Value(print->appDataOf(kUser))))
      if (back["orderId"] == r["orderId"]) return back.dict();
    // If no record comes back, the test is failed and the local record is returned, so the caller
    // can go on and report further.
    ADD_FAILURE() << "no record read back";
    return r;
  }
  // The orders-to-handle screen showing `r`, so its row shows what it hears.
  std::shared_ptr<GLWOrderToHandleController> screen(const Dict& r) {
    auto s = std::make_shared<GLWOrderToHandleController>();
    // The screen's work runs on the global queue, so the rebuilt wrapper creates its tasks there.
    s->setChildThread(platform::DispatchQueue::globalQueue());
    s->setOrdersToHandle({Value(r)});
    driver.window().setRootViewController(std::make_shared<platform::NavigationController>(s));
    driver.settle();
    EXPECT_TRUE(s->statusLabelOf(r.at("orderId").text())) << driver.dump();
    return s;
  }
  // The text the row of `orderId` shows.
  static std::string rowText(const std::shared_ptr<GLWOrderToHandleController>& s, const std::string& orderId) {
    // A missing or hidden label reads as "", so `said` keeps waiting.
    auto* label = s->statusLabelOf(orderId);
    return label && !label->isHidden() ? label->text() : "";
  }
  bool said(const std::shared_ptr<GLWOrderToHandleController>& s, const Dict& r, const std::string& message) {
    const std::string id = r.at("orderId").text();
    // Polls for up to 20 s until the row of the record's order shows exactly `message`.
    return MainLoop::shared().runUntil([&] { return rowText(s, id) == message; }, 20);
  }
};

TEST_F(OrdersToHandleTest, AnUnfinishedOrderIsRebuiltAndRetriedWithoutNotifications) {
  // Photos as web addresses, because the retry rebuilds them from the record.
  photosByURL = true;
  auto placed = wrapper(2, 0, 1, nullptr);
  // Taken off the controller's list, so the retry has to rebuild the order from its record alone.
  controller().removeProcessingImageUploadWrapper(placed);  // as after a restart
  const Dict r = record(placed);
  auto s = screen(r);
  GLWReadOrderTaskForOrderToHandleDelegate::handleOrder(s, r, true);
  // The row shows the read in progress immediately, before the main loop runs.
  EXPECT_EQ(rowText(s, r.at("orderId").text()), "Fetching order status");
  ASSERT_TRUE(said(s, r, "Succeed to submit order"));
  EXPECT_EQ(served(placed)["status"], Value("CONFIRMED"));
  EXPECT_EQ(print->photoUploads().size(), 2u);
  // A wrapper rebuilt from a record posts no notifications, but still presents the local
  // notification.
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(lastLocalNotification(), "Order " + placed->orderNumber() + " placed successfully!");
  EXPECT_TRUE(recordGone(placed));
}

TEST_F(OrdersToHandleTest, EachStateOfTheOrderAsTabulated) {
  struct Row {
    const char* name;
    const char* status;  // as the service answers the read; "" as it stands
    bool retry;
    const char* message;
    bool recordKept;
  };
  // Each stored status leads to a row message. PRECONFIRMED with retry is confirmed without
  // uploading. CONFIRMED, SHIPPED and VOIDED are refused for what was asked. An unknown status
  // keeps the record. The order as placed (BROWSING), when cancelled, is reported as already
  // cancelled, and its record is deleted.
  const std::vector<Row> rows = {
      {"preconfirmed, retry", "PRECONFIRMED", true, "Succeed to submit order", false},
      {"confirmed, retry", "CONFIRMED", true, "Order has been confirmed and can't be submitted again", false},
      {"shipped, cancel", "SHIPPED", false, "Order has been confirmed and can't be cancelled", false},
      {"voided, cancel", "VOIDED", false, "Order has been cancelled and can't be cancelled again", false},
      {"voided, retry", "VOIDED", true, "Order has been cancelled and can't be submitted again", false},
      {"unknown", "LOST", true, "Order's status unknown", true},
      {"browsing, cancel", "", false, "Order already cancelled", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto placed = wrapper(1, 0, 2, nullptr);
    controller().removeProcessingImageUploadWrapper(placed);
    const Dict r = record(placed);
    const std::string path = std::string(kGLWOrderPath) + "/" + *placed->serverOrder()->orderId;
    // PRECONFIRMED is reached for real: the order is saved as paid with place state 2 and the
    // signed result, so the service checks the payment as it would for the interrupted process.
    if (std::string(row.status) == "PRECONFIRMED") {
      // Paid and checked by the service before the process ended.
      auto paid = std::make_shared<GLWOrder>(*placed->serverOrder());
      paid->status = GLWOrderStatus::PRECONFIRMED;
      const Value signedResult = result(placed, *payment);
      auto heard = run([&](auto d) {
        auto task = std::make_shared<GLWSaveOrderTask>(controller().auth(), paid, d);
        task->setOrderPlaceState(2);
        task->setCoinloOrderDic(Dict{{"result", signedResult["result"]}});
        return task;
      });
      ASSERT_EQ(heard->selector, kGLWSaveOrderSucceeded);
    } else if (*row.status) {
      Dict answer = served(placed).dict();
      answer["status"] = Value(row.status);
      // The other statuses are faked for one read only, with the order as served and its status
      // replaced, wrapped in an "entry" the way the service answers.
      answerOnce("GET", path, 200, text(Value(Dict{{"entry", Value(answer)}})));
    }
    const auto uploads = print->photoUploads().size();
    auto s = screen(r);
    GLWReadOrderTaskForOrderToHandleDelegate::handleOrder(s, r, row.retry);
    ASSERT_TRUE(said(s, r, row.message));
    if (std::string(row.status) == "PRECONFIRMED") {
      EXPECT_EQ(print->photoUploads().size(), uploads);  // the upload is skipped
      EXPECT_EQ(served(placed)["status"], Value("CONFIRMED"));
    }
    if (row.recordKept) {
      // The record is expected to remain, so there is nothing to wait for: the loop just goes idle
      // before the check.
      MainLoop::shared().runUntilIdle();
      EXPECT_TRUE(hasRecord(placed));
    } else {
      EXPECT_TRUE(recordGone(placed));
    }
  }
}

TEST_F(OrdersToHandleTest, TheStartUpAlertOpensTheScreenWhileSignedIn) {
  // A placed order leaves one record, which is what the start-up alert offers to handle.
  auto placed = wrapper(1, 0, 1, nullptr);
  const List records = GLWRecordsFromAppData(Value(print->appDataOf(kUser)));
  ASSERT_EQ(records.size(), 1u);
  // Shows the "orders to handle" alert over `root` for the stored records. The handler keeps the
  // screen it presents, so the test can inspect it.
  auto handler = GLWHandleProcessingOrdersAlertViewDelegate::showAlert(records, root, std::nullopt);
  driver.settle();
  auto alert = driver.alert();
  EXPECT_EQ(alert.title(), "Glimpera Indicator Information");
  EXPECT_EQ(alert.message(), "You have orders to handle, please handle");
  EXPECT_EQ(alert.buttons(), (std::vector<std::string>{"Handle now", "I have known"}));
  alert.tap("Handle now");
  driver.settle();
  auto shown = handler->presented();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->ordersToHandle().size(), 1u);
  // The presented screen hands its work to the global queue, the same queue the orders-to-handle
  // tests set by hand.
  EXPECT_EQ(shown->childThread(), platform::DispatchQueue::globalQueue());
  EXPECT_NE(driver.dump().find("text=\"Orders to handle\""), std::string::npos) << driver.dump();
}

}  // namespace
