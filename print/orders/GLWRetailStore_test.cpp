// Retail stores, the store locator over real HTTP against the local print
// service, and the device position for a store search.
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/foundation/location_manager.h"
#include "print/orders/GLWLocation.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWRetailStore.h"
#include "print/orders/test_support.h"

using platform::Value;

namespace {

// A store reply built to exercise each reading rule. "TRUE" and "yes" are not exactly "true", so
// status and isCardRequired read false, while pickupAllOrders reads true. The address gives its
// phone under "phone", and the logo's file name has a dot inside it.
constexpr const char* kStoreJSON = R"({"typeName":"retailStore","name":"Shop","retailer":"walgreens",
  "storeLogo":"images/logos/store.one.jpg","status":"TRUE","pickupAllOrders":"true","isCardRequired":"yes",
  "paperFinishOrders":[],"storeHours":["Mon 9-5"],
  "address":{"typeName":"storeAddress","line1":"1 Road","city":"Shenzhen","phone":"0755","distanceFromSource":1.5}})";

// Reads kStoreJSON and checks the derived and boolean fields. It then writes the store back and
// reads that text again, to show the written form is stable.
TEST(GLWRetailStoreModel, AStoreFromItsJSON) {
  platform::OptionalError error;
  auto store = GLWRetailStore::retailStoreFromJSON(PrintOrdersTest::json(kStoreJSON), &error);
  ASSERT_TRUE(store) << error->code;
  // Trace: "images/logos/store.one.jpg" keeps its last component "store.one.jpg" and loses only
  // ".jpg". "store.one" then gets ".png", or the "retailer_logo_smry_" prefix plus ".png".
  EXPECT_EQ(store->storeLogoAsPng, "store.one.png");
  EXPECT_EQ(store->storeNameImage, "retailer_logo_smry_store.one.png");
  EXPECT_FALSE(store->status) << "only exactly \"true\" is true";
  EXPECT_TRUE(store->pickupAllOrders);
  EXPECT_FALSE(store->isCardRequired);
  // The retailer "walgreens" matches "WALGREENS" in any letter case, so the fixed display name is
  // used instead of the store's name.
  EXPECT_EQ(store->genDisplayName(), "Walgreens");
  EXPECT_EQ(store->address->phoneNumber, "0755");
  // A retailer that does not match falls back to the name, "Shop".
  store->retailer = "STORE-1";
  EXPECT_EQ(store->genDisplayName(), "Shop");

  // Written back: booleans always, empty lists and derived names never.
  const Value written(store->toJSON());
  // status read false from "TRUE" and is written as the text "false", so the upper-case form does
  // not survive a round trip.
  EXPECT_EQ(written["status"].text(), "false");
  EXPECT_EQ(written["isCardRequired"].text(), "false");
  EXPECT_EQ(written["pickupAllOrders"].text(), "true");
  // The list was present but empty in the reply, and empty lists are left out. storeLogoAsPng is
  // derived and never written.
  EXPECT_FALSE(written.find("paperFinishOrders"));
  EXPECT_FALSE(written.find("storeLogoAsPng"));
  EXPECT_EQ(written["address"]["phone"].text(), "0755");
  // Reading the written form must succeed even though paperFinishOrders is now absent. Writing
  // that second store must give the same text.
  auto again = GLWRetailStore::retailStoreFromJSON(written, &error);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->paperFinishOrders.empty());
  EXPECT_EQ(PrintOrdersTest::text(Value(again->toJSON())), PrintOrdersTest::text(written));
}

// Three ways to lose the address: none at all, an address tagged with a typeName other than
// "storeAddress", and a store whose own typeName is not "retailStore". Each must fail with an
// error, not a partly read store.
TEST(GLWRetailStoreModel, AStoreWithoutItsAddressIsRefused) {
  const char* cases[] = {
      R"({"typeName":"retailStore","name":"Shop"})",
      R"({"typeName":"retailStore","name":"Shop","address":{"typeName":"addressType"}})",
      R"({"typeName":"store","address":{"typeName":"storeAddress"}})",
  };
  for (const char* json : cases) {
    platform::OptionalError error;
    EXPECT_FALSE(GLWRetailStore::retailStoreFromJSON(PrintOrdersTest::json(json), &error)) << json;
    ASSERT_TRUE(error) << json;
    // Every case, the wrong store kind included, reports kGLWErrorUnexpectedReply.
    EXPECT_EQ(error->code, kGLWErrorUnexpectedReply) << json;
  }
  // A locator reply holding such a store fails as a whole.
  platform::OptionalError error;
  // The first store reads, but the second (cases[0]) has no address, so the whole response is
  // refused instead of keeping one store.
  EXPECT_FALSE(GLWStoreLocatorResponse::storeLocatorResponseFromJSON(
      PrintOrdersTest::json(std::string(R"({"typeName":"publisherOrderStores","retailStore":[)") + kStoreJSON + "," +
                            cases[0] + "]}"),
      &error));
  EXPECT_TRUE(error);
}

// Fixture on PrintOrdersTest, whose controller, run, restRequests and answerOnce talk to the local
// print service.
class GLWStoreLocatorTest : public PrintOrdersTest {
 protected:
  // An order of the signed-in user, as the locator by order needs one.
  std::string placeOrder() {
    // An empty order is enough, because the service gives it an orderId when it is saved. An empty
    // string comes back if the save answered no order or no id, and the caller rejects that.
    auto order = std::make_shared<GLWOrder>();
    // run builds the task from the handler it passes in. The returned record carries the error,
    // selector and object the delegate got.
    auto heard = run([&](auto h) { return std::make_shared<GLWSaveOrderTask>(controller().auth(), order, h); });
    EXPECT_FALSE(heard->error);
    auto saved = heard->object.object<GLWOrder>();
    return saved && saved->orderId ? *saved->orderId : "";
  }
};

// Stores the chosen store's JSON under kGLWRetailStoreKey and reads it back. storeNameImage is not
// in the stored form, so its equality shows it is derived again from storeLogo on read.
TEST_F(GLWStoreLocatorTest, TheChosenStoreIsKeptInThePerUserStore) {
  auto store = GLWRetailStore::retailStoreFromJSON(json(kStoreJSON), nullptr);
  controller().setObject(Value(store->toJSON()), kGLWRetailStoreKey);
  auto kept = GLWRetailStore::retailStoreFromJSON(controller().objectForKey(kGLWRetailStoreKey), nullptr);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->storeNameImage, store->storeNameImage);
  EXPECT_EQ(text(Value(kept->toJSON())), text(Value(store->toJSON())));
}

// The address carries "&" and "#". Sent raw, these would split off another parameter or start a
// fragment; the test checks the service sees the whole text as the single "address" value.
TEST_F(GLWStoreLocatorTest, AnAddressWithQueryCharactersArrivesAsOneValue) {
  const std::string orderId = placeOrder();
  ASSERT_FALSE(orderId.empty());
  const std::string address = "1 Keyuan Road & Sons #5";
  struct Case {
    std::shared_ptr<GLWStoreLocatorByOrderRequest> request;
    const char* key;
    std::string value;
  };
  // One request by address and one by position. The position is sent as "latitude,longitude", here
  // "22.54,113.95".
  const Case cases[] = {
      {std::make_shared<GLWStoreLocatorByOrderRequest>(address, Value(2), orderId), "address", address},
      {std::make_shared<GLWStoreLocatorByOrderRequest>("22.54", "113.95", Value(2), orderId), "latlng",
       "22.54,113.95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto heard =
        run([&](auto h) { return std::make_shared<GLWStoreLocatorByOrderTask>(controller().auth(), c.request, h); });
    ASSERT_FALSE(heard->error) << heard->error->code;
    EXPECT_EQ(heard->selector, kGLWStoreLocatorSucceeded);
    auto response = heard->object.object<GLWStoreLocatorResponse>();
    ASSERT_TRUE(response);
    // The test expects the service to honour numberOfStores 2 and echo it back as a number.
    ASSERT_EQ(response->retailStores.size(), 2u);
    EXPECT_EQ(response->numberOfStores.intValue(), 2);
    EXPECT_EQ(response->retailStores[0]->storeLogoAsPng, "store1.png");
    auto sent = restRequests().back();
    // The order id is appended to the pickup path as its own segment.
    EXPECT_EQ(sent.path, std::string(kGLWPickupLocationPath) + "/" + orderId);
    ASSERT_EQ(sent.queryParams.count(c.key), 1u) << sent.query;
    EXPECT_EQ(sent.queryParams.find(c.key)->second, c.value);
    // Exactly three values are sent: the address or latlng, numberOfStores and glw_cobrand.
    EXPECT_EQ(sent.queryParams.size(), 3u) << sent.query;
    EXPECT_EQ(sent.queryParams.find("numberOfStores")->second, "2");
  }
  // An address wins over a position.
  auto both = std::make_shared<GLWStoreLocatorByOrderRequest>("22.54", "113.95", Value(1), orderId);
  both->address = "Futian";
  auto heard = run([&](auto h) { return std::make_shared<GLWStoreLocatorByOrderTask>(controller().auth(), both, h); });
  ASSERT_FALSE(heard->error);
  EXPECT_EQ(restRequests().back().queryParams.count("latlng"), 0u);
  EXPECT_EQ(restRequests().back().queryParams.find("address")->second, "Futian");
}

// Locating stores for merchandise before any order exists: a PUT with the request as its body and
// only the cobrand in the query.
TEST_F(GLWStoreLocatorTest, StoresForMerchandiseBeforeAnOrder) {
  auto request = std::make_shared<GLWOrderlessStoreLocatorRequest>(
      "22.54", "113.95", Value(5), Value(12),
      std::vector<std::shared_ptr<GLWMrchQuantity>>{std::make_shared<GLWMrchQuantity>(Value(1001), Value(12))});
  auto heard =
      run([&](auto h) { return std::make_shared<GLWOrderLessStoreLocatorTask>(controller().auth(), request, h); });
  ASSERT_FALSE(heard->error) << heard->error->code;
  EXPECT_EQ(heard->object.object<GLWStoreLocatorResponse>()->retailStores.size(), 3u);
  auto sent = restRequests().back();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.path, kGLWPickupLocationByMrchIdPath);
  EXPECT_EQ(sent.query, "glw_cobrand=plimbo");
  // The body is compared as exact text, so key order (alphabetical here) and number forms matter.
  // numberOfStores 5 and orderImagesSize 12 stay numbers, while latitude and longitude stay texts.
  EXPECT_EQ(sent.body,
            R"({"latitude":"22.54","longitude":"113.95","mrchAndQuantity":[{"mrchId":1001,"quantity":12,)"
            R"("typeName":"mrchQuantity"}],"numberOfStores":5,"orderImagesSize":12,"typeName":"storeLocatorByUpcRequest"})");

  // A reply whose store cannot be read fails with that store's error.
  answerOnce("PUT", kGLWPickupLocationByMrchIdPath, 200,
             R"({"entry":{"typeName":"publisherOrderStores","retailStore":[{"typeName":"retailStore"}]}})");
  // The canned reply's only store has no address. Reading the response fails, and the delegate
  // gets the failure selector with the store's error code.
  heard = run([&](auto h) { return std::make_shared<GLWOrderLessStoreLocatorTask>(controller().auth(), request, h); });
  ASSERT_TRUE(heard->error);
  EXPECT_EQ(heard->selector, kGLWStoreLocatorFailed);
  EXPECT_EQ(heard->error->code, kGLWErrorUnexpectedReply);
}

// ---- the device position ----

class HeardLocation : public GLWLocationDelegate {
 public:
  // Records each fix passed on, stale ones included.
  void didUpdateToLocation(const platform::CLLocation& location) override { updates.push_back(location); }
  void didFailLocationWithError(const platform::Error& error) override { failures.push_back(error); }
  std::vector<platform::CLLocation> updates;
  std::vector<platform::Error> failures;
};

// Binds the main loop to the test thread and switches to virtual time so fix ages are exact.
// TearDown drains pending main-loop work before resetting the simulator and restoring real time.
class GLWLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::Clock::useVirtualTime();
    platform::LocationSimulator::reset();
  }
  void TearDown() override {
    platform::MainLoop::shared().runUntilIdle();
    platform::LocationSimulator::reset();
    platform::Clock::useRealTime();
  }
};

// A fresh fix is reported and kept as currentLocation. An older one is reported but leaves
// currentLocation alone.
TEST_F(GLWLocationTest, AStaleFixReachesTheDelegateButIsNotKept) {
  using platform::LocationSimulator;
  LocationSimulator::setAuthorizationStatus(platform::CLAuthorizationStatus::AuthorizedAlways);
  LocationSimulator::placeDevice({22.54, 113.95});
  EXPECT_TRUE(GLWLocation::isLocationEnabled());
  EXPECT_TRUE(GLWLocation::isLocationAllowed());
  auto location = std::make_shared<GLWLocation>();
  auto heard = std::make_shared<HeardLocation>();
  location->setDelegate(heard);
  EXPECT_FALSE(location->currentLocation());
  EXPECT_TRUE(location->startUpdating());
  // startUpdating asks for kilometre accuracy and a distance filter of 500.
  EXPECT_EQ(location->locationManager().desiredAccuracy(), platform::kCLLocationAccuracyKilometer);
  EXPECT_EQ(location->locationManager().distanceFilter(), 500);
  // runUntil returns false when the condition is not met within its limit, so a missing first
  // update fails the test here.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !heard->updates.empty(); }, 10));
  ASSERT_TRUE(location->currentLocation());
  EXPECT_EQ(location->currentLocation()->coordinate().latitude, 22.54);

  // A fix 20 seconds old (as a device hands a cached one): told, not kept.
  const platform::CLLocation old({23.13, 113.26}, platform::Date{platform::Clock::now() - 20});
  // Feeds the fix straight in, as the location manager's callback would, bypassing the simulator.
  location->didUpdateLocations(location->locationManager(), {old});
  ASSERT_EQ(heard->updates.size(), 2u);
  EXPECT_EQ(heard->updates[1].coordinate().latitude, 23.13);
  EXPECT_EQ(location->currentLocation()->coordinate().latitude, 22.54);
  // 14 whole seconds is still recent.
  location->saveLocationIfRecent(platform::CLLocation({23.13, 113.26}, platform::Date{platform::Clock::now() - 14.9}));
  EXPECT_EQ(location->currentLocation()->coordinate().latitude, 23.13);
}

// Revoking permission while updating must stop the location manager. Granting it again and
// starting again resumes updates.
TEST_F(GLWLocationTest, ARefusedPermissionStopsTheUpdates) {
  using platform::LocationSimulator;
  LocationSimulator::setAuthorizationStatus(platform::CLAuthorizationStatus::AuthorizedAlways);
  auto location = std::make_shared<GLWLocation>();
  auto heard = std::make_shared<HeardLocation>();
  location->setDelegate(heard);
  location->startUpdating();
  ASSERT_TRUE(location->locationManager().isUpdatingLocation());
  LocationSimulator::setAuthorizationStatus(platform::CLAuthorizationStatus::Denied);
  EXPECT_FALSE(GLWLocation::isLocationAllowed());
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !location->locationManager().isUpdatingLocation(); }, 10));
  // Granted again, it updates again; a failure while updating reaches the
  // delegate.
  LocationSimulator::setAuthorizationStatus(platform::CLAuthorizationStatus::AuthorizedAlways);
  location->startUpdating();
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(location->locationManager().isUpdatingLocation());
  // Earlier failures are dropped, so the next one seen comes from injectFailure.
  heard->failures.clear();
  LocationSimulator::injectFailure();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !heard->failures.empty(); }, 10));
  // The simulated failure arrives through the main loop and reaches the delegate as
  // kCLErrorDomain, kCLErrorLocationUnknown.
  EXPECT_TRUE(heard->failures.back().is("kCLErrorDomain", platform::kCLErrorLocationUnknown));
}

}  // namespace
