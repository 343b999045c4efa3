// The order flow over real HTTP against the local print service: the main
// road from a client project to a placed order, the upload's retry pass,
// its failures, a cancel during a device-library read, the background time
// running out, the checkout's three ways of calling the flow and the flow's
// edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/core/background_task.h"
#include "platform/core/log.h"
#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "print/orders/GLWOrderWrapper.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/orders/test_support.h"

using platform::Bytes;
using platform::Value;

namespace {

// Tests drive GLWOrderWrapper through the shared widget controller and the local print service,
// then check three things together: the delegate messages gathered by WrapperHeard or Checkout,
// the controller's progress and upload states, and what the service stored. SetUp writes a device
// library of three JPEGs and gives the controller a client project of four photos, the last of
// them already stored by id, so upload progress counts three of four. Tests that need scripted
// service answers set them from projectCreated, because the upload paths hold the new project id.
// Background tasks are watched through a recording host scoped to one test.
Bytes jpeg(int width, int height) {
  platform::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  // Four bytes per pixel, all set to mid grey; for example 90 by 60 gives 21600 bytes before
  // encoding.
  bitmap.pixels.assign(static_cast<std::size_t>(4 * width * height), 0x80);
  auto image = platform::Image::withBitmap(std::move(bitmap));
  // An encoding failure gives empty bytes rather than ending the test here.
  return platform::imageJPEGRepresentation(*image, 0.9).value_or(Bytes{});
}

std::shared_ptr<GLWImage> asset(const std::string& id) {
  // The id goes into the library URL's query; SetUp's library holds A1 to A3, so other ids name no
  // photo.
  return GLWImage::imageFromURL(*platform::URL::parse("assets-library://asset/asset.JPG?id=" + id + "&ext=JPG"));
}

// What the flow told its delegate, in order.
struct WrapperHeard : GLWOrderWrapperDelegate {
  void orderWrapperLoginFailedWithError(const platform::Error& e) override { note("loginFailed", e); }
  // Besides recording the call, it runs the test's hook at the one moment the server project
  // exists.
  void projectCreated() override {
    calls.push_back("projectCreated");
    // The hook lets a test script answers for paths that carry the project id, which is unknown
    // until now.
    if (onProjectCreated) onProjectCreated();
  }
  // Pairs are kept in arrival order, so a test can compare the whole sequence of progress reports.
  void uploadingImage(std::int32_t uploaded, std::int32_t outOf) override { progress.emplace_back(uploaded, outOf); }
  void uploadCompleted() override { calls.push_back("uploadCompleted"); }
  void uploadFailed(const platform::OptionalError& e) override {
    calls.push_back("uploadFailed");
    // An upload failure may come without an error, hence the optional type.
    error = e;
  }
  void orderCreated() override { calls.push_back("orderCreated"); }
  void orderPlaced(const std::shared_ptr<GLWOrder>& o) override {
    calls.push_back("orderPlaced");
    order = o;
  }
  void orderRetrieved(const std::shared_ptr<GLWOrder>& o) override {
    calls.push_back("orderRetrieved");
    order = o;
  }
  void orderFailedWithError(const platform::Error& e) override { note("orderFailed", e); }
  void orderRetrievalFailedWithError(const platform::Error& e) override { note("orderRetrievalFailed", e); }
  // Shared by the three error messages, so the last error heard is the one kept.
  void note(const char* what, const platform::Error& e) {
    calls.push_back(what);
    error = e;
  }
  bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  // Only messages that finish a run count; projectCreated, uploadCompleted and orderCreated are
  // steps along the way, so waiting on this does not stop early.
  bool ended() const {
    return has("orderPlaced") || has("orderRetrieved") || has("uploadFailed") || has("orderRetrievalFailed") ||
           has("orderFailed") || has("loginFailed");
  }
  std::vector<std::string> calls;
  std::vector<std::pair<int, int>> progress;
  platform::OptionalError error;
  std::shared_ptr<GLWOrder> order;
  // Empty unless a test sets it, and then checked before it is called.
  std::function<void()> onProjectCreated;
};

// The checkout screen's calls of the flow, one per quantity set.
struct Checkout : GLWOrderWrapperDelegate, GLWTaskDelegate, std::enable_shared_from_this<Checkout> {
  // Picks one of three calls by what the controller holds: a server order gets a quantity update,
  // a server project alone gets an order created for it, and with neither the whole flow runs in
  // background-upload mode.
  void updateOrderWithQuantity(std::int32_t quantity) {
    auto& c = GLWWidgetController::sharedController();
    // The last argument is true whenever the logged-in state is anything but 1.
    auto wrapper = GLWOrderWrapper::create(c.project(), quantity, shared_from_this(),
                                           GLWAuthUtils::currentLoggedInState() != 1);
    const auto options = GLWShippingOptionUtils::getShippingOptionsArray();
    // Falls back to "UFC" when no shipping options are stored or the first has no code; otherwise
    // the first option's code is used.
    wrapper->shippingOption =
        options.empty() || !options.front()->shippingCode ? std::string("UFC") : *options.front()->shippingCode;
    // The order is given the wrapper's shipping option and the controller's address before the
    // quantity is saved, so the save sends both.
    if (auto order = c.serverOrder()) {
      order->shippingOption = wrapper->shippingOption;
      // Without an address in the controller, the order's shipping address is cleared.
      order->shippingAddress = c.orderAddress() ? GLWOrderAddress::withAddressBook(*c.orderAddress()) : nullptr;
      // The index 0 names the first line item of the order.
      wrapper->updateQuantity(quantity, order, 0, shared_from_this());
    } else if (auto project = c.serverProject()) {
      wrapper->createOrderForProject(project, shared_from_this());
    } else {
      wrapper->processOrderWithUploadInBackground();
    }
  }
  // The flow's messages.
  void orderWrapperLoginFailedWithError(const platform::Error&) override { ++failures; }
  void orderRetrieved(const std::shared_ptr<GLWOrder>& o) override {
    ++retrieved;
    order = o;
  }
  void orderRetrievalFailedWithError(const platform::Error& e) override {
    ++failures;
    error = e;
  }
  // The saves it started itself.
  bool respondsTo(std::string_view s) const override {
    return s == kGLWSaveOrderSucceeded || s == kGLWSaveOrderFailed;
  }
  void performWithObject(std::string_view, const Value& object) override {
    ++saved;
    // A successful save carries the saved order, which is kept for the test to read its line
    // items.
    order = object.object<GLWOrder>();
  }
  void performWithError(std::string_view, const platform::Error& e) override {
    ++failures;
    error = e;
  }
  // Tests wait on the sum of these counters, so any answer, good or bad, ends a wait.
  int retrieved = 0, saved = 0, failures = 0;
  std::shared_ptr<GLWOrder> order;
  platform::OptionalError error;
};

class GLWOrderWrapperTest : public PrintOrdersTest {
 protected:
  void SetUp() override {
    PrintOrdersTest::SetUp();
    // The resource root is saved here and restored in TearDown, so this fixture's root does not
    // leak into other tests.
    previousRoot_ = platform::Resources::root();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(platform::sourceRoot() + "/resources");
    platform::Resources::registerFolder("print");
    // Three photos of different shapes, landscape, portrait and square, each under its own asset
    // id.
    photostest::writeLibrary(platform::ALAssetsLibrary::defaultFolder(),
                             {{"A1", "IMG_0001.JPG", jpeg(90, 60)},
                              {"A2", "IMG_0002.JPG", jpeg(60, 90)},
                              {"A3", "IMG_0003.JPG", jpeg(80, 80)}});
    platform::Application::shared();
    auto client = GLWProjectBase::create<GLWProjectPrints>(1);
    // Three library photos and one already stored by a Glimpera id; the id's part before ";"
    // becomes the album id and the part after it the picture id.
    client->setPhotoList({asset("A1"), asset("A2"), asset("A3"), GLWImage::imageFromGlimperaId("A77;P77")});
    controller().setProject(client);
    controller().setAreGlimperaImagesOnly(true);
    // A fresh upload manager per test, so no queue or cancel state carries over from an earlier
    // test.
    GLWUploadManager::removeInstance();
  }
  void TearDown() override {
    // One test moves the application to background; without this the next test would start in that
    // state.
    platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
    GLWUploadManager::removeInstance();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousRoot_);
    PrintOrdersTest::TearDown();
  }

  // Runs the main loop until the predicate holds or 30 seconds pass; false on time out, which is
  // why callers wrap it in ASSERT_TRUE.
  bool waitFor(const std::function<bool()>& done) { return platform::MainLoop::shared().runUntil(done, 30); }

  std::string category() const {
    // Empty when the first category has no name, which would give a path with an empty segment.
    return GLWWidgetController::sharedController().projectSpec()->firstSurfaceCategory()->categoryName.value_or("");
  }
  // The upload path of surface `n` of the project `id` (decoded).
  std::string uploadPath(const Value& id, int n) const {
    // For project 42, category Prints and surface 1: kGLWProjectPath +
    // "/42/surfaceCategory/Prints/surface/1/userPhotoImage/Prints_1".
    return std::string(kGLWProjectPath) + "/" + std::to_string(id.intValue()) + "/surfaceCategory/" + category() +
           "/surface/" + std::to_string(n) + "/userPhotoImage/" + category() + "_" + std::to_string(n);
  }
  // Counts every request to the path, failed ones included, which is how retries are counted.
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : service.requests())
      if (r.path == path) ++n;
    return n;
  }
  // Also checks that every stored upload is a JPEG; surfaces come back in arrival order.
  std::vector<long long> uploadedSurfaces() {
    std::vector<long long> out;
    for (const auto& u : print->photoUploads()) {
      EXPECT_EQ(u.kind, "jpeg");
      out.push_back(u.surface);
    }
    return out;
  }
  // Starts the foreground flow; the caller lets go of the wrapper unless it keeps it.
  std::shared_ptr<GLWOrderWrapper> start(const std::shared_ptr<WrapperHeard>& heard) {
    // Quantity 2 is what the order's line item is checked for later.
    auto wrapper = GLWOrderWrapper::create(controller().project(), 2, heard, false);
    wrapper->shippingOption = "UFC";
    std::weak_ptr<GLWOrderWrapper> weak = wrapper;
    wrapper->processOrderWithUpload(true);
    return wrapper;
  }

  // A detail sheet of the 4x6 prints held by the controller.
  static std::shared_ptr<GLWProjectSpec> localSpec() {
    // The id 1001 matches the detail sheet path read by the flow when the controller holds no
    // spec.
    auto spec = std::make_shared<GLWProjectSpec>(Value(1001));
    auto category = std::make_shared<GLWProjectSpecSurfaceCategory>();
    category->categoryName = "Prints";
    // Only the size and name are set, enough for the flow to build surfaces without reading a
    // detail sheet.
    category->setSize({1200, 1800});
    spec->surfaceCategories = std::vector<std::shared_ptr<GLWProjectSpecSurfaceCategory>>{category};
    return spec;
  }

  std::string previousRoot_;
};

TEST_F(GLWOrderWrapperTest, FromAClientProjectToAPlacedOrderWithThreeUploads) {
  auto heard = std::make_shared<WrapperHeard>();
  // The wrapper is dropped at once, and the test still expects the flow to finish, as a checkout
  // that lets go would see.
  start(heard).reset();  // the checkout lets go at once
  ASSERT_TRUE(waitFor([&] { return heard->ended(); }));
  EXPECT_EQ(heard->calls, (std::vector<std::string>{"projectCreated", "uploadCompleted", "orderCreated", "orderPlaced"}))
      << (heard->error ? heard->error->localizedDescription() : "");
  // Only three reports, because the fourth photo is already stored and is not uploaded.
  EXPECT_EQ(heard->progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}}));
  // State 6 follows a placed order and upload status 2 a finished upload, as the edge test also
  // shows.
  EXPECT_EQ(controller().currentOrderProgressState(), 6);
  EXPECT_EQ(controller().uploadStatus(), 2);
  const auto notifications = platform::Application::shared().presentedLocalNotifications();
  ASSERT_FALSE(notifications.empty());
  EXPECT_EQ(notifications.back().alertBody,
            controller().localizedString("Your order was submitted.\nWe will send an email when your order ships."));

  // The service: the detail sheet read, the project posted, three JPEG surfaces and the known photo.
  EXPECT_EQ(uploadedSurfaces(), (std::vector<long long>{1, 2, 3}));
  ASSERT_TRUE(controller().serverProject());
  const Value id = controller().serverProject()->projectId;
  auto held = print->projectOf(kUser, id.intValue());
  ASSERT_TRUE(held);
  const Value& surfaces = (*held)["surfaceCategories"].at(0)["surfaces"];
  // Four surfaces, one per photo in the client project, the stored photo included.
  ASSERT_EQ(surfaces.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(surfaces.at(i)["userPhotoImages"].size(), 1u) << i;
  const Value& known = surfaces.at(3)["userPhotoImages"].at(0);
  EXPECT_EQ(known["albumId"], Value("A77"));
  EXPECT_EQ(known["pictId"], Value("P77"));
  // The stored photo's layout id is its surface number, 4.
  EXPECT_EQ(known["layoutId"], Value("4"));
  const auto orders = print->ordersOf(kUser);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["status"], Value("CONFIRMED"));
  // The quantity given in start reaches the order's line item.
  EXPECT_EQ(orders[0]["lineItems"].at(0)["quantity"].intValue(), 2);
  EXPECT_EQ(orders[0]["lineItems"].at(0)["projectId"].intValue(), id.intValue());
  EXPECT_EQ(heard->order->statusCode(), "CONFIRMED");
}

TEST_F(GLWOrderWrapperTest, AFailedImageGetsOneMorePassAndASecondFailureIsReportedThenRetried) {
  struct Case {
    const char* name;
    int failures;  // answers of the first surface's upload that fail
    localsvc::Fault fault;
  };
  // One and two failures, each as an error answer and as a cut connection, so both kinds of
  // failure go through the same retry pass.
  for (const Case& c : {Case{"refused once", 1, localsvc::Fault::None},
                        Case{"cut once", 1, localsvc::Fault::CloseConnection},
                        Case{"refused twice", 2, localsvc::Fault::None},
                        Case{"cut twice", 2, localsvc::Fault::CloseConnection}}) {
    SCOPED_TRACE(c.name);
    // The controller is reset so each case starts with no server project or order and a fresh
    // upload manager.
    controller().setServerProject(nullptr);
    controller().setServerOrder(nullptr);
    controller().setUploadStatus(0);
    GLWUploadManager::removeInstance();
    // The service keeps uploads from earlier cases, so counts are taken as differences from here.
    const std::size_t uploadsBefore = print->photoUploads().size();
    auto heard = std::make_shared<WrapperHeard>();
    std::string firstPath;
    std::shared_ptr<GLWOrderWrapper> wrapper;
    heard->onProjectCreated = [&] {
      firstPath = uploadPath(wrapper->project->projectId, 1);
      localsvc::ScriptedAnswer answer;
      answer.status = 500;
      answer.body = R"({"error":"SERVER_ERROR","error_description":"try again","errorid":"E-1"})";
      answer.fault = c.fault;
      // The first surface fails this many times, then is answered normally.
      answer.times = c.failures;
      service.script("POST", firstPath, answer);
    };
    wrapper = start(heard);
    ASSERT_TRUE(waitFor([&] { return heard->ended(); }));
    // One failure is healed by the flow's second pass; two failures outlast it and end the run.
    if (c.failures == 1) {
      EXPECT_TRUE(heard->has("orderPlaced"));
      EXPECT_EQ(requestsTo(firstPath), 2u) << "one failure, one good retry";
    } else {
      EXPECT_EQ(heard->calls, (std::vector<std::string>{"projectCreated", "uploadFailed"}));
      ASSERT_TRUE(heard->error) << "the failure comes with the upload's error";
      // Upload status 3 and progress state 2 mark a run stopped by a failed upload.
      EXPECT_EQ(controller().uploadStatus(), 3);
      EXPECT_EQ(controller().currentOrderProgressState(), 2);
      // The other two photos arrived in the first pass; only the first surface is missing.
      EXPECT_EQ(print->photoUploads().size() - uploadsBefore, 2u);
      // The retry sends only the photo that did not arrive.
      heard->calls.clear();
      wrapper->retryOrder();
      ASSERT_TRUE(waitFor([&] { return heard->ended(); }));
      EXPECT_TRUE(heard->has("orderPlaced"));
      // Two failed requests and the retry's good one.
      EXPECT_EQ(requestsTo(firstPath), 3u);
    }
    EXPECT_EQ(print->photoUploads().size() - uploadsBefore, 3u) << "each photo arrived once";
    // Scripts are cleared so the next case starts with an unscripted service.
    service.clearScripts();
  }
}

TEST_F(GLWOrderWrapperTest, ACancelWhileAPhotoIsReadStartsNoUploadAndEndsTheBackgroundTask) {
  platform::RecordingBackgroundTaskHost recorder;
  platform::ScopedBackgroundTaskHost scope(&recorder);
  platform::LogCapture log;
  // The library's queue is held until the cancel was made.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> holding{false};
  auto library = platform::ALAssetsLibrary::create();
  // A job placed on the library's queue blocks it until released, or for 20 seconds at most, so
  // the photo read waits behind it.
  library->queue()->async([&] {
    holding = true;
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
  });
  // Waiting until the blocker runs makes sure the read queues behind it and not before.
  ASSERT_TRUE(waitFor([&] { return holding.load(); }));
  auto heard = std::make_shared<WrapperHeard>();
  auto wrapper = start(heard);
  // Status 1 means the upload started; a run that ended instead fails the next assertion.
  ASSERT_TRUE(waitFor([&] { return controller().uploadStatus() == 1 || heard->ended(); }));
  ASSERT_EQ(recorder.begun().size(), 1u) << "the upload of the first photo began";
  // The cancel happens while the first photo's read is still held on the library's queue.
  GLWUploadManager::sharedUploadMgr()->cancelImageUploads();
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // The read finishes after the cancel, and the log line shows its result was dropped instead of
  // uploaded.
  ASSERT_TRUE(waitFor([&] { return log.contains("a photo read for a cancelled run is dropped"); }));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(print->photoUploads().empty());
  // Status 4 marks a cancelled upload, and no finishing delegate message is sent.
  EXPECT_EQ(controller().uploadStatus(), 4);
  EXPECT_FALSE(heard->ended());
  EXPECT_EQ(recorder.ended(), recorder.begun()) << "the background task ended with the cancel";
  // Photos stored by id are skipped; the others are reset to status 0 so a later start uploads
  // them again.
  for (const auto& surface : *controller().serverProject()->surfaceCategories->at(0)->surfaces) {
    const auto& photo = surface->userPhotoImages->at(0);
    if (!photo->img->hasGlimperaId()) {
      EXPECT_EQ(photo->uploadStatus, 0) << "ready for the next start";
    }
  }
}

TEST_F(GLWOrderWrapperTest, TheBackgroundTimeRunningOutCancelsAndEndsEveryTask) {
  // Unlike the other recorders here, this one is given the current background task host.
  platform::RecordingBackgroundTaskHost recorder(platform::backgroundTaskHost());
  platform::ScopedBackgroundTaskHost scope(&recorder);
  auto heard = std::make_shared<WrapperHeard>();
  std::string secondPath;
  std::shared_ptr<GLWOrderWrapper> wrapper;
  heard->onProjectCreated = [&] {
    secondPath = uploadPath(wrapper->project->projectId, 2);
    localsvc::ScriptedAnswer stall;
    // The second surface's upload gets no answer, keeping a second task open when background time
    // runs out.
    stall.fault = localsvc::Fault::Stall;
    service.script("POST", secondPath, stall);
  };
  wrapper = start(heard);
  // Waits until the stalled request reached the service once, so the first photo is already
  // stored.
  ASSERT_TRUE(waitFor([&] { return !secondPath.empty() && requestsTo(secondPath) == 1; }));
  platform::Application::shared().setApplicationState(platform::ApplicationState::Background);
  // The main loop's clock moves 181 seconds ahead after the switch to background, past the time
  // the test's name says runs out.
  platform::MainLoop::shared().advanceTime(181);
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(controller().uploadStatus(), 4);
  EXPECT_EQ(uploadedSurfaces(), std::vector<long long>{1});
  EXPECT_FALSE(heard->ended());
  const auto begun = recorder.begun();
  // One task for the first photo and one for the stalled second; the third was never begun.
  EXPECT_EQ(begun.size(), 2u);
  EXPECT_EQ(recorder.ended(), begun) << "each begun task ended once, none left open";
  // No task id is held after the expiry.
  EXPECT_EQ(GLWUploadManager::sharedUploadMgr()->backgroundTaskId(), platform::kBackgroundTaskIdInvalid);
}

TEST_F(GLWOrderWrapperTest, TheCheckoutsThreeCallsAndTheQuantityUpdate) {
  auto checkout = std::make_shared<Checkout>();
  // No server project: the flow saves the project and the order, the photos left for later.
  checkout->updateOrderWithQuantity(1);
  ASSERT_TRUE(waitFor([&] { return checkout->retrieved + checkout->failures > 0; }));
  ASSERT_EQ(checkout->failures, 0) << (checkout->error ? checkout->error->localizedDescription() : "");
  EXPECT_EQ(controller().currentOrderProgressState(), 1) << "background-upload mode returns to state 1";
  EXPECT_TRUE(print->photoUploads().empty());
  ASSERT_TRUE(controller().serverOrder());
  EXPECT_EQ(controller().serverOrder()->statusCode(), "BROWSING");
  EXPECT_EQ(print->ordersOf(kUser).at(0)["status"], Value("BROWSING"));

  // A server order: the quantity of a copy is saved, with the coupon rule.
  const auto held = controller().serverOrder();
  // An empty coupon entry and a set one, to check both sides of the coupon rule.
  for (const char* coupon : {"", "SPRING"}) {
    SCOPED_TRACE(coupon);
    controller().couponDic()["MailOrder"] = coupon;
    // Set on the order passed in, to show later that the flow works on a copy of it.
    held->couponCode = "OLD";
    const int saved = checkout->saved;
    checkout->updateOrderWithQuantity(3);
    // Each pass waits for a save beyond the count taken before it, so the first pass's save does
    // not satisfy the second.
    ASSERT_TRUE(waitFor([&] { return checkout->saved > saved || checkout->failures > 0; }));
    ASSERT_EQ(checkout->failures, 0);
    EXPECT_EQ(checkout->order->lineItems.at(0)->quantity.intValue(), 3);
    EXPECT_EQ(held->lineItems.at(0)->quantity.intValue(), 1) << "the order passed in is not changed";
    EXPECT_EQ(held->couponCode, std::optional<std::string>("OLD"));
    // The last REST request is the save, and its body shows what coupon was sent.
    const auto sent = body(restRequests().back());
    if (*coupon)
      EXPECT_EQ(sent["couponCode"], Value(coupon));
    else
      EXPECT_FALSE(sent.find("couponCode")) << "an empty entry clears the coupon";
  }

  // An index that names no line item: reported, nothing saved.
  const std::size_t before = restRequests().size();
  auto wrapper = GLWOrderWrapper::create(controller().project(), 3, checkout, false);
  // The order has one line item, so index 1 names none; the error comes back before the main loop
  // runs.
  wrapper->updateQuantity(3, held, 1, checkout);
  EXPECT_EQ(checkout->failures, 1);
  ASSERT_TRUE(checkout->error);
  EXPECT_EQ(checkout->error->code, kGLWErrorInvalidInput);
  // Running the loop shows no request was queued for later either.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(restRequests().size(), before);

  // Only a server project: the order is created for it.
  controller().setServerOrder(nullptr);
  const int saved = checkout->saved;
  // With the order cleared but the project kept, the Checkout takes its second road.
  checkout->updateOrderWithQuantity(2);
  ASSERT_TRUE(waitFor([&] { return checkout->saved > saved || checkout->failures > 1; }));
  // The first order from the background-upload run plus this one.
  EXPECT_EQ(print->ordersOf(kUser).size(), 2u);
}

TEST_F(GLWOrderWrapperTest, EdgesOfTheFlow) {
  auto heard = std::make_shared<WrapperHeard>();
  // Creating a wrapper resets the progress state.
  controller().setCurrentOrderProgressState(5);
  auto wrapper = GLWOrderWrapper::create(controller().project(), 1, heard, false);
  // The state set just before is lost by merely creating the wrapper.
  EXPECT_EQ(controller().currentOrderProgressState(), 0);

  // Retry in states 3 and 6, and in 5 in dummy mode, sends nothing.
  auto order = std::make_shared<GLWOrder>();
  order->status = GLWOrderStatus::CONFIRMED;
  controller().setServerOrder(order);
  const std::size_t before = restRequests().size();
  // States 3 and 6 make retry do nothing, and so does 5 with the dummy account.
  for (int state : {3, 6}) {
    controller().setCurrentOrderProgressState(state);
    wrapper->retryOrder();
  }
  wrapper->isUsingDummyAccount = true;
  controller().setCurrentOrderProgressState(5);
  wrapper->retryOrder();
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(restRequests().size(), before);
  // In state 5 otherwise the controller's order is placed.
  wrapper->isUsingDummyAccount = false;
  wrapper->retryOrder();
  // Place-order mode is set before any answer, while the call returns.
  EXPECT_TRUE(wrapper->isPlaceOrderMode);
  ASSERT_TRUE(waitFor([&] { return heard->ended(); }));
  // Only the placement is reported; no project or upload step runs in this road.
  EXPECT_EQ(heard->calls, std::vector<std::string>{"orderPlaced"});
  EXPECT_EQ(controller().currentOrderProgressState(), 6);

  // A successful upload while the order is to be cancelled creates none.
  heard->calls.clear();
  wrapper->shouldCancelOrder = true;
  const std::size_t beforeUpload = restRequests().size();
  // Called directly, as the upload manager would on success, while the cancel flag is set.
  wrapper->imageUploadsSuccessful();
  platform::MainLoop::shared().runUntilIdle();
  // The flag is cleared, the upload is still reported and marked done, but no order request
  // follows.
  EXPECT_FALSE(wrapper->shouldCancelOrder);
  EXPECT_EQ(heard->calls, std::vector<std::string>{"uploadCompleted"});
  EXPECT_EQ(controller().uploadStatus(), 2);
  EXPECT_EQ(restRequests().size(), beforeUpload);

  // Surfaces: numbered from 1; a stored photo's layout is its number; an id without ";" is no stored photo.
  auto stored = GLWOrderWrapper::addNewSurfaceWithNumber(3, GLWImage::imageFromGlimperaId("A1;P2"));
  ASSERT_TRUE(stored->userPhotoImages);
  EXPECT_EQ(stored->surfaceNumber.intValue(), 3);
  EXPECT_EQ(stored->userPhotoImages->at(0)->layoutId, std::optional<std::string>("3"));
  EXPECT_EQ(stored->userPhotoImages->at(0)->albumId, std::optional<std::string>("A1"));
  EXPECT_EQ(stored->userPhotoImages->at(0)->pictId, std::optional<std::string>("P2"));
  // "P2" has no ";", so the surface gets no user photo at all.
  EXPECT_FALSE(GLWOrderWrapper::addNewSurfaceWithNumber(1, GLWImage::imageFromGlimperaId("P2"))->userPhotoImages);

  // Guest photo ids live in the per-user store, one map for every product.
  controller().setDummyEmailAddress(std::string("guest@example.com"));
  // The key follows "DummyAcct_" + email + "_PhotoId_" + product id, as the lookup below shows.
  wrapper->_setPhotoId("P5", "A5", 1001);
  EXPECT_EQ(wrapper->_getPhotoIdForMrchId(1001), std::optional<std::string>("P5"));
  EXPECT_EQ(wrapper->_getAlbumIdForMrchId(1001), std::optional<std::string>("A5"));
  // Product 1002 was never set, so it has no id.
  EXPECT_FALSE(wrapper->_getPhotoIdForMrchId(1002));
  EXPECT_EQ(controller().objectForKey(kGLWDummyPhotoAlbumIdsKey)["DummyAcct_guest@example.com_PhotoId_1001"],
            Value("P5"));
  // After a reset the stored id is gone.
  wrapper->_resetPhotoIds();
  EXPECT_FALSE(wrapper->_getPhotoIdForMrchId(1001));

  // The zero-price filter keeps the priced items in order.
  GLWOrder priced;
  // Prices 0, 5, 0, 7: the filter keeps 5 and 7 in that order, so index 1 is 7.
  for (int price : {0, 5, 0, 7}) {
    priced.lineItems.push_back(std::make_shared<GLWOrderLineItem>());
    priced.lineItems.back()->itemPrice = Value(price);
  }
  GLWOrderWrapper::_ignoreItemsWithZeroPrice(priced);
  ASSERT_EQ(priced.lineItems.size(), 2u);
  EXPECT_EQ(priced.lineItems[1]->itemPrice.intValue(), 7);
}

TEST_F(GLWOrderWrapperTest, AFailedDetailSheetRequestIsReported) {
  // Without a spec the flow reads the detail sheet for product 1001 first, and that read gets the
  // error answer.
  controller().setProjectSpec(nullptr);
  answerOnce("GET", "/services/rest/v2/projectSpec/1001", 500,
             R"({"error":"SERVER_ERROR","error_description":"down","errorid":"E-2"})");
  auto heard = std::make_shared<WrapperHeard>();
  start(heard);
  ASSERT_TRUE(waitFor([&] { return heard->ended(); }));
  // The failure arrives as an order retrieval failure, before any project is created.
  EXPECT_EQ(heard->calls, std::vector<std::string>{"orderRetrievalFailed"});
  EXPECT_TRUE(heard->error);
  EXPECT_FALSE(controller().serverProject());
}

TEST_F(GLWOrderWrapperTest, APhotoTheLibraryDoesNotDeliverFailsBothPassesWithAnError) {
  platform::RecordingBackgroundTaskHost recorder;
  platform::ScopedBackgroundTaskHost scope(&recorder);
  auto library = platform::ALAssetsLibrary::create();
  // Every asset read now fails, so no photo reaches the service.
  library->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL, platform::ALAssetsLibraryBehaviour::Fail);
  auto heard = std::make_shared<WrapperHeard>();
  auto wrapper = start(heard);
  ASSERT_TRUE(waitFor([&] { return heard->ended(); }));
  // Reads work again from here, before the assertions, so the retry below can upload.
  library->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL, platform::ALAssetsLibraryBehaviour::Answer);
  EXPECT_EQ(heard->calls, (std::vector<std::string>{"projectCreated", "uploadFailed"}));
  ASSERT_TRUE(heard->error);
  EXPECT_EQ(heard->error->code, kGLWErrorImageNotDelivered);
  EXPECT_TRUE(print->photoUploads().empty());
  EXPECT_EQ(controller().uploadStatus(), 3);
  // Three photos, two passes: six tasks begun, and each ended as the next line checks.
  EXPECT_EQ(recorder.begun().size(), 6u) << "three photos, two passes";
  EXPECT_EQ(recorder.ended(), recorder.begun());

  // Once the library delivers, the retry uploads the three.
  heard->calls.clear();
  // The retry starts from the failed state and uploads all three, since none arrived.
  wrapper->retryOrder();
  ASSERT_TRUE(waitFor([&] { return heard->ended(); }));
  EXPECT_TRUE(heard->has("orderPlaced"));
  EXPECT_EQ(uploadedSurfaces(), (std::vector<long long>{1, 2, 3}));
}

TEST_F(GLWOrderWrapperTest, TransferResultsArePairedByPositionAndAFailureStopsTheFlow) {
  GLWWidgetController::ContactList contacts;
  // Eleven contacts, old0 to old10, so a two-digit position can be tested.
  for (int i = 0; i < 11; ++i) {
    contacts.push_back(std::make_shared<GLWAddressBook>());
    contacts.back()->contactId = "old" + std::to_string(i);
  }
  controller().setSelectedContactsList(contacts);
  auto heard = std::make_shared<WrapperHeard>();
  auto wrapper = GLWOrderWrapper::create(controller().project(), 1, heard, false);
  // A local spec saves a detail sheet read when the flow goes on.
  controller().setProjectSpec(localSpec());

  // A failed result: the kit's alert, nothing saved.
  const std::size_t before = restRequests().size();
  // An invalid postal address in any result stops the flow with an alert, and no request is sent.
  wrapper->addressTransferFailed({{"0", "ADDED_NEW_CONTACT,n0"}, {"1", "INVALID_POSTAL_ADDRESS"}});
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_FALSE(platform::AlertView::visibleAlerts().empty());
  EXPECT_EQ(restRequests().size(), before);

  // Results by position, whatever the order of their keys; a result without "," keeps the id.
  wrapper->addressTransferFailed({{"10", "ADDED_NEW_CONTACT,n10"},
                                  {"2", "CONTACT_ALREADY_EXISTS,n2"},
                                  {"3", "ADDED_NEW_CONTACT"},
                                  {"1", "ADDED_NEW_CONTACT,n1"}});
  // A result's text after "," becomes the contact id; "ADDED_NEW_CONTACT" alone leaves old3
  // unchanged.
  const auto& selected = *controller().selectedContactsList();
  EXPECT_EQ(selected[10]->contactId, std::optional<std::string>("n10"));
  EXPECT_EQ(selected[2]->contactId, std::optional<std::string>("n2"));
  EXPECT_EQ(selected[3]->contactId, std::optional<std::string>("old3"));
  EXPECT_EQ(selected[1]->contactId, std::optional<std::string>("n1"));
  // With no failed result the flow goes on and creates the project.
  ASSERT_TRUE(waitFor([&] { return heard->ended(); }));
  EXPECT_TRUE(heard->has("projectCreated")) << "the flow goes on with the project";
}

TEST_F(GLWOrderWrapperTest, TheReturnAddressKeepsItsIdWhenItsSaveFails) {
  auto returnAddress = std::make_shared<GLWAddressBook>();
  returnAddress->contactId = "R1";
  returnAddress->firstName = "Ann";
  controller().setReturnAddress(returnAddress);
  auto heard = std::make_shared<WrapperHeard>();
  auto wrapper = GLWOrderWrapper::create(controller().project(), 1, heard, false);
  // A failed save of the return address gets an alert, keeps the id and does not go on.
  answerOnce("POST", "/services/rest/v2/addressBook", 500,
             R"({"error":"SERVER_ERROR","error_description":"down","errorid":"E-3"})");
  const std::size_t alerts = platform::AlertView::visibleAlerts().size();
  wrapper->addReturnAddressToAccount();
  ASSERT_TRUE(waitFor([&] { return platform::AlertView::visibleAlerts().size() > alerts; }));
  EXPECT_EQ(controller().returnAddress()->contactId, std::optional<std::string>("R1"));
  EXPECT_FALSE(heard->has("projectCreated"));

  // A contact the account holds already: its id, and the flow goes on.
  answerOnce("POST", "/services/rest/v2/addressBook", 400,
             R"({"error":"CONTACT_ALREADY_EXISTS","error_description":"C-9","errorid":"E-4"})");
  wrapper->addReturnAddressToAccount();
  ASSERT_TRUE(waitFor([&] { return heard->has("projectCreated") || heard->ended(); }));
  // The return address takes the existing contact's id, C-9.
  EXPECT_EQ(controller().returnAddress()->contactId, std::optional<std::string>("C-9"));
}

// What the controller's processing delegate heard of a background upload.
struct Processing : GLWProcessingDelegate {
  // True, so the controller passes progress reports to this delegate.
  bool respondsToUploadingImage() const override { return true; }
  void uploadingImage(std::int32_t uploaded, std::int32_t outOf) override { progress.emplace_back(uploaded, outOf); }
  std::vector<std::pair<int, int>> progress;
};

TEST_F(GLWOrderWrapperTest, TheBackgroundWorkerBuildsAndUploadsOnlyForASignedInUser) {
  controller().setProjectSpec(localSpec());
  auto processing = std::make_shared<Processing>();
  controller().setProcessingDelegate(processing);

  auto wrapper = GLWOrderWrapper::create(controller().project(), 1, std::make_shared<WrapperHeard>(), false);
  // Starts the controller's background worker, which builds the project and uploads the photos.
  wrapper->startBackgroundUpload();
  auto worker = controller().backProcess();
  ASSERT_TRUE(worker);
  ASSERT_TRUE(waitFor([&] { return !worker->isRunning(); }));
  EXPECT_EQ(controller().uploadStatus(), 2);
  EXPECT_EQ(uploadedSurfaces(), (std::vector<long long>{1, 2, 3}));
  // Same progress as the foreground flow: three of four, the stored photo left out.
  EXPECT_EQ(processing->progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}}));

  // Signed out: nothing is sent.
  controller().auth()->logout();
  controller().setServerProject(nullptr);
  controller().setUploadStatus(0);
  const std::size_t before = service.requests().size();
  // A worker made here directly, not through the wrapper, still checks the sign-in.
  auto idle = std::make_shared<GLWBackgroundProcessWrapper>();
  idle->startBackgroundThread();
  ASSERT_TRUE(waitFor([&] { return !idle->isRunning(); }));
  // No request at all reaches the service, and the upload status stays 0.
  EXPECT_EQ(service.requests().size(), before);
  EXPECT_EQ(controller().uploadStatus(), 0);
}

}  // namespace
