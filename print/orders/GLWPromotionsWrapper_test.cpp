// The grant flow and the promotion tasks over real HTTP against the local
// print service: the cached map, a fresh mapping, the guest account, the
// host's binding, the notification before the delegate, bad documents and a
// refused grant (all code 66), and the account's promotions.
#include "print/orders/GLWPromotionsWrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/orders/promotions_test_support.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;

// Records every answer into the fixture's shared log, keeps each error, and notes whether the
// answer arrived on the main thread.
struct PromotionsHeard : GLWPromotionsWrapperDelegate {
  void grantPromotionsToAppSucceeded() override {
    log->push_back("succeeded");
    onMain = platform::isMainThread();
  }
  void grantPromotionsToAppFailedWithError(const platform::Error& error) override {
    log->push_back("failed " + std::to_string(error.code));
    errors.push_back(error);
    onMain = platform::isMainThread();
  }
  // Lets a test switch the wrapper into no-UI mode per run.
  bool noUI() const override { return runsWithoutScreens; }
  // Points at the fixture's log, which the notification observer also writes to, so the order of
  // the two entries can be checked.
  std::vector<std::string>* log = nullptr;
  std::vector<platform::Error> errors;
  bool runsWithoutScreens = false;
  bool onMain = false;
};

// Adds a notification observer and a ready delegate on top of the print-service fixture.
class PromotionsWrapperTest : public PromotionsTest {
 protected:
  void SetUp() override {
    PromotionsTest::SetUp();
    heard->log = &log;
    // Observes with no object filter and appends "notification", placing the post in the same log
    // as the delegate's answer.
    observation = platform::NotificationCenter::defaultCenter().addObserver(
        kGLWPromotionGrantCompleteOutsideNotification, nullptr, nullptr,
        [this](const platform::Notification&) { log.push_back("notification"); });
  }
  void TearDown() override {
    // Removed here so the center never calls into a fixture that has been destroyed.
    observation.remove();
    PromotionsTest::TearDown();
  }
  // Runs a wrapper for `events` to its one answer.
  void grant(const std::vector<std::string>& events) {
    // Cleared so each run's checks see only that run's two entries.
    log.clear();
    auto wrapper = GLWPromotionsWrapper::create(controller().auth(), appKey, events, heard);
    wrapper->start();
    // Waits until the notification has been posted and at least one more entry exists.
    // runUntilIdle then lets any stray second answer land, so the size check below catches a
    // duplicate.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return std::find(log.begin(), log.end(), "notification") != log.end() && log.size() >= 2; }, 10));
    platform::MainLoop::shared().runUntilIdle();
    // The wrapper clears the flag before answering, so it must be false by now.
    EXPECT_FALSE(controller().isGrantingPromotionOutside());
    ASSERT_EQ(log.size(), 2u) << "the notification once, then the delegate once";
    EXPECT_EQ(log[0], "notification");
    EXPECT_TRUE(heard->onMain);
  }
  void setCache(Dict map) {
    platform::UserDefaults::standard().setObject(kGLWPromotionMappingDicKey, Value(std::move(map)));
  }

  std::vector<std::string> log;
  std::shared_ptr<PromotionsHeard> heard = std::make_shared<PromotionsHeard>();
  platform::Observation observation;
};

TEST_F(PromotionsWrapperTest, CachedNamesSendNoMappingRequestAndGrantInTheirOrder) {
  // Both events are named in the cache, so no mapping request is sent. The ids come out in event
  // order, P-102 then P-101, not sorted.
  setCache(Dict{{"a", Value("P-102")}, {"b", Value("P-101")}});
  bindHostToUser();
  grant({"a", "b"});
  EXPECT_EQ(log[1], "succeeded");
  EXPECT_EQ(requestsTo(kGLWPromotionsMappingPath), 0);
  EXPECT_EQ(print->promotionGrants(),
            (std::vector<localsvc::PrintService::PromotionGrant>{{kUser, {"P-102", "P-101"}}}));
  const auto sent = service.requests();
  // The grant goes out as a PUT whose body lists the ids in event order.
  auto put = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.path == kGLWGrantPromotionPath; });
  ASSERT_NE(put, sent.end());
  EXPECT_EQ(put->method, "PUT");
  EXPECT_EQ(put->body, R"({"promotions":["P-102","P-101"]})");
  // A success for the bound account empties the controller's `promotionIds`.
  EXPECT_TRUE(controller().promotionIds().empty()) << "granted to the bound account";
}

TEST_F(PromotionsWrapperTest, AFreshMappingIsCachedAndItsIdsGranted) {
  bindHostToUser();
  grant({"after_upgrade", "after_signup"});
  EXPECT_EQ(log[1], "succeeded");
  EXPECT_EQ(requestsTo(kGLWPromotionsMappingPath), 1);
  // The service's default document for this app key yields these three names. The entry from
  // another section must not appear.
  EXPECT_EQ(cachedMap(), Value(Dict{{"20141212_level1", Value("P-103")},
                                     {"after_signup", Value("P-101")},
                                     {"after_upgrade", Value("P-102")}}))
      << "the foreign section's P-999 is not ours";
  ASSERT_EQ(print->promotionGrants().size(), 1u);
  EXPECT_EQ(print->promotionGrants()[0].ids, (std::vector<std::string>{"P-102", "P-101"}));
}

TEST_F(PromotionsWrapperTest, AnEventTheFreshMappingLacksRewritesTheCacheAndFails) {
  // The cache does not name "a", so the mapping is fetched. The new document names only "a", so
  // "c" fails. The cache is still replaced, and "old" is gone.
  setCache(Dict{{"old", Value("P-7")}});
  print->setPromotionMapping("<m><key>" + appKey + "</key><name>a</name><promotion><id>P-101</id></promotion></m>");
  bindHostToUser();
  grant({"a", "c"});
  EXPECT_EQ(log[1], "failed 66");
  EXPECT_EQ(heard->errors[0].domain, kGLWPublisherAuthDomain);
  EXPECT_EQ(heard->errors[0].localizedDescription(), "Promotions could not be granted.");
  EXPECT_EQ(cachedMap(), Value(Dict{{"a", Value("P-101")}}));
  EXPECT_TRUE(print->promotionGrants().empty());
}

TEST_F(PromotionsWrapperTest, AnEmptyListFailsWithoutAGrant) {
  // An empty event list fails with neither a mapping request nor a grant request, even though the
  // cache is filled.
  setCache(Dict{{"a", Value("P-101")}});
  bindHostToUser();
  grant({});
  EXPECT_EQ(log[1], "failed 66");
  EXPECT_EQ(requestsTo(kGLWPromotionsMappingPath), 0);
  EXPECT_EQ(requestsTo(kGLWGrantPromotionPath), 0);
}

TEST_F(PromotionsWrapperTest, NobodySignedInGrantsToTheGuestAndKeepsTheIds) {
  // State 0 means nobody signed in; state 2, checked after the grant, is the guest.
  controller().auth()->logout();
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 0);
  setCache(Dict{{"a", Value("P-101")}});
  grant({"a"});
  EXPECT_EQ(log[1], "succeeded");
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 2) << "the guest signed in";
  ASSERT_EQ(print->promotionGrants().size(), 1u);
  const std::string guest = print->promotionGrants()[0].account;
  // The grant's account is the controller's dummy email address, not the test user.
  EXPECT_EQ(std::optional<std::string>(guest), controller().dummyEmailAddress()) << "the guest's own account";
  EXPECT_NE(guest, kUser);
  EXPECT_EQ(controller().promotionIds(), (std::vector<std::string>{"P-101"})) << "kept for a later sign-in";

  // With the guest signed in, the next grant goes out with its token at once.
  setCache(Dict{{"a", Value("P-101")}, {"b", Value("P-102")}});
  grant({"b"});
  EXPECT_EQ(log[1], "succeeded");
  ASSERT_EQ(print->promotionGrants().size(), 2u);
  EXPECT_EQ(print->promotionGrants()[1], (localsvc::PrintService::PromotionGrant{guest, {"P-102"}}));
  // `promotionIds` is replaced by the new run's ids, not appended to.
  EXPECT_EQ(controller().promotionIds(), (std::vector<std::string>{"P-102"}));
}

TEST_F(PromotionsWrapperTest, AHostBoundToAnotherAccountIsRefused) {
  setCache(Dict{{"a", Value("P-101")}});
  // Each case leaves the cache naming "a", so only the binding decides the outcome.
  const std::string own = *controller().getCurrentUserIdMD5String();
  const struct {
    const char* name;
    std::optional<std::string> binding;
  } cases[] = {{"another account's MD5", GLWWidgetController::md5(std::string("U-999"))},
               {"the MD5 in capitals", [&] {
                  std::string upper = own;
                  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                  return upper;
                }()},
               {"no binding", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller().setUserData(c.binding ? Dict{{"userId", Value(*c.binding)}} : Dict{});
    grant({"a"});
    EXPECT_EQ(log[1], "failed 66");
    // `promotionIds` are set before the binding check, so they stay after the refusal.
    EXPECT_EQ(controller().promotionIds(), (std::vector<std::string>{"P-101"}));
  }
  // No case reaches the grant request.
  EXPECT_EQ(requestsTo(kGLWGrantPromotionPath), 0);
}

TEST(PromotionBindingTest, TheBindingIsTheMD5OfTheUserIdAsRFC1321Gives) {
  const std::pair<const char*, const char*> vectors[] = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"}};
  // Compares md5 against the expected lowercase hex text for each input.
  for (const auto& [text, md5] : vectors) EXPECT_EQ(GLWWidgetController::md5(std::string(text)), md5) << text;
}

// Before each case, the cache is emptied and the default document restored, then `arrange` changes
// one thing. `cacheAfter` is null when nothing was stored (failed request, empty body). It is an
// empty map when a document was parsed but gave no usable entry for this key and event.
TEST_F(PromotionsWrapperTest, BadDocumentsAndARefusedGrantEndInSixtySix) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    Value cacheAfter;
  } cases[] = {
      {"the mapping request fails",
       [&] { answerOnce("GET", kGLWPromotionsMappingPath, 500, R"({"error": "API_ERROR"})"); }, Value()},
      {"a document declaring an entity",
       [&] {
         print->setPromotionMapping("<!DOCTYPE m [<!ENTITY x \"P-101\">]><m><key>" + appKey +
                                    "</key><name>a</name><promotion><id>&x;</id></promotion></m>");
       },
       Value(Dict{})},
      {"a document cut before the event's id",
       [&] { print->setPromotionMapping("<m><key>" + appKey + "</key><name>a</name><promotion><i"); },
       Value(Dict{})},
      {"another application's section only",
       [&] { print->setPromotionMapping(localsvc::PrintService::promotionMapping("someone-else")); }, Value(Dict{})},
      {"an empty body", [&] { print->setPromotionMapping(""); }, Value()},
      {"the grant refused",
       [&] { answerOnce("PUT", kGLWGrantPromotionPath, 400, R"({"error": "INVALID_INPUT"})"); },
       Value(Dict{{"20141212_level1", Value("P-103")},
                  {"after_signup", Value("P-101")},
                  {"after_upgrade", Value("P-102")}})},
  };
  bindHostToUser();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UserDefaults::standard().removeObjectForKey(kGLWPromotionMappingDicKey);
    print->setPromotionMapping(localsvc::PrintService::promotionMapping(appKey));
    c.arrange();
    grant({"after_upgrade"});
    EXPECT_EQ(log[1], "failed 66");
    EXPECT_EQ(cachedMap(), c.cacheAfter);
  }
  EXPECT_TRUE(print->promotionGrants().empty());
  // Set by the last case, whose grant was refused; a refused grant keeps the ids.
  EXPECT_EQ(controller().promotionIds(), (std::vector<std::string>{"P-102"})) << "kept after the refused grant";
}

TEST_F(PromotionsWrapperTest, WithoutScreensOnlyASignedInUserIsGranted) {
  // In no-UI mode, the grant and any mapping fetch start from the background queue. Their answers
  // are still checked on the main thread by `grant`.
  heard->runsWithoutScreens = true;
  setCache(Dict{{"a", Value("P-101")}});
  bindHostToUser();
  grant({"a"});
  EXPECT_EQ(log[1], "succeeded") << "the grant made and started on the background queue";
  ASSERT_EQ(print->promotionGrants().size(), 1u);

  // Without the cache the mapping is fetched from the background queue too.
  platform::UserDefaults::standard().removeObjectForKey(kGLWPromotionMappingDicKey);
  grant({"after_signup"});
  EXPECT_EQ(log[1], "succeeded");

  // Signed out without screens, the guest sign-in is not tried, so the grant count stays at two.
  controller().auth()->logout();
  grant({"a"});
  EXPECT_EQ(log[1], "failed 66") << "nobody signed in: no guest without screens";
  EXPECT_EQ(print->promotionGrants().size(), 2u);
}

TEST_F(PromotionsWrapperTest, TheFlagIsSetWhileTheGrantRuns) {
  setCache(Dict{{"a", Value("P-101")}});
  bindHostToUser();
  auto wrapper = GLWPromotionsWrapper::create(controller().auth(), appKey, {"a"}, heard);
  wrapper->start();
  // With a cached map, start reaches the grant synchronously, and the grant sets the flag before
  // any run of the loop.
  EXPECT_TRUE(controller().isGrantingPromotionOutside());
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return log.size() >= 2; }, 10));
  EXPECT_FALSE(controller().isGrantingPromotionOutside());
  // Only the pass-through to the controller's setting is checked.
  GLWPromotionsWrapper::setGrantPromotionForGuest(true);
  EXPECT_TRUE(controller().isPromotionGrantToGuestEnabled());
}

TEST_F(PromotionsWrapperTest, TheAccountsPromotionsInReplyOrder) {
  // Promotions come back in the order the service stored them. Field values keep their JSON type,
  // so "0" stays text.
  print->addAccountPromotion(kUser, json(R"({"promotionOid": "P-2", "remainingQuantity": 1,
      "grantedDate": 1418400000000, "expireDate": 1421000000000, "mrchDescription": "Prints 4x6"})"));
  print->addAccountPromotion(kUser, json(R"({"promotionOid": "P-1", "remainingQuantity": "0"})"));
  auto heardTask = run([](auto d) { return std::make_shared<GLWAccountPromotionTask>(
                                        GLWWidgetController::sharedController().auth(), d); });
  ASSERT_FALSE(heardTask->error);
  EXPECT_EQ(heardTask->selector, kGLWFetchAccountPromotionSucceeded);
  auto promotions = GLWAccountPromotionTask::promotionsIn(heardTask->object);
  ASSERT_EQ(promotions.size(), 2u);
  EXPECT_EQ(promotions[0]->promotionOid, Value("P-2"));
  EXPECT_EQ(promotions[0]->grantedDate.intValue(), 1418400000000LL);
  EXPECT_EQ(promotions[1]->remainingQuantity, Value("0"));

  // A reply without the list is a success without data; a body that is no
  // JSON fails.
  answerOnce("GET", kGLWAccountPromotionPath, 200, R"({"entry": {}})");
  auto empty = run([](auto d) { return std::make_shared<GLWAccountPromotionTask>(
                                    GLWWidgetController::sharedController().auth(), d); });
  EXPECT_EQ(empty->selector, kGLWFetchAccountPromotionSucceeded);
  EXPECT_TRUE(empty->object.isNull());
  answerOnce("GET", kGLWAccountPromotionPath, 200, "<html>");
  auto bad = run([](auto d) { return std::make_shared<GLWAccountPromotionTask>(
                                  GLWWidgetController::sharedController().auth(), d); });
  EXPECT_EQ(bad->selector, kGLWFetchAccountPromotionFailed);

  // Nobody signed in: error 19 and no request.
  controller().auth()->logout();
  // The count before, compared after, shows the signed-out task sent no request.
  const int before = requestsTo(kGLWAccountPromotionPath);
  auto refused = run([](auto d) { return std::make_shared<GLWAccountPromotionTask>(
                                      GLWWidgetController::sharedController().auth(), d); });
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->code, 19);
  EXPECT_EQ(requestsTo(kGLWAccountPromotionPath), before);
}

}  // namespace

namespace {

TEST(PromotionsMappingTaskTest, TheDocumentsAddressIsTheDeveloperSitesSchemeAndHost) {
  // Only the scheme, host and port of the configured site are kept; path and query are dropped and
  // the fixed path appended. Unparsable or empty text gives no address.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/mobilesdk/keypromos"},
      {"https://developer.example.test/any/path?q=1", "https://developer.example.test/mobilesdk/keypromos"},
      {"not a url", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [site, expected] : cases) {
    QMEnvConfig::overrideTableText(std::string("{\"print_kit\": {\"developer_site\": {\"default\": \"") + site +
                                   "\"}}}");
    EXPECT_EQ(GLWPromotionsMappingTask::mappingURL(), expected) << site;
  }
  // The built-in table's placeholder.
  QMEnvConfig::overrideTableText(std::nullopt);
  EXPECT_EQ(GLWPromotionsMappingTask::mappingURL(), "https://developer.glimpera.invalid/mobilesdk/keypromos");
}

}  // namespace

namespace {

// A description the reader hands over in a piece per line end (512 KiB of
// "a\n": 262,144 pieces) is read whole, in well under a second (each piece
// used to copy the text so far, which took more than fifteen minutes).
TEST_F(PromotionsWrapperTest, ADescriptionOfManyLinesIsReadWhole) {
  std::string description;
  // 2^18 = 262,144 repeats of "a\n" make 524,288 bytes, which must come back at full length and
  // with equal content.
  for (int i = 0; i < (1 << 18); ++i) description += "a\n";
  print->setPromotionMapping("<m><key>" + appKey +
                             "</key><name>after_upgrade</name><promotion><id>P-1</id><description>" + description +
                             "</description></promotion></m>");
  // This local `heard` hides the fixture's member of the same name.
  auto heard = run([&](auto d) { return std::make_shared<GLWPromotionsMappingTask>(controller().auth(), appKey, d); });
  ASSERT_EQ(heard->selector, kGLWPromotionsMappingSucceeded);
  auto mapping = GLWPromotionsMappingTask::mappingIn(heard->object);
  ASSERT_TRUE(mapping && mapping->eventPromoMapping());
  const auto& entries = mapping->eventPromoMapping()->at("after_upgrade");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, std::optional<std::string>("P-1"));
  ASSERT_TRUE(entries[0].description);
  EXPECT_EQ(entries[0].description->size(), description.size());
  EXPECT_TRUE(*entries[0].description == description);
}

TEST_F(PromotionsWrapperTest, TheGrantTaskSendsItsListAndReadsIsAddedExactly) {
  // "isAdded" counts only as exact lowercase "true". "TRUE" reads as false, and expiryDate stays
  // text.
  answerOnce("PUT", kGLWGrantPromotionPath, 200,
             R"({"entry": {"promotion": [{"promotionOid": "P-1", "isAdded": "TRUE", "description": "caps"},
                                         {"promotionOid": "P-2", "isAdded": "true", "expiryDate": "1710100000000"}]}})");
  auto heardTask = run([](auto d) {
    return std::make_shared<GLWGrantPromotionsTask>(GLWWidgetController::sharedController().auth(),
                                                    GLWGrantPromotionsTask::listOf({"P-1", "P-2"}), d);
  });
  EXPECT_EQ(heardTask->selector, kGLWGrantPromotionsSucceeded);
  auto grants = GLWGrantPromotionsTask::grantsIn(heardTask->object);
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_FALSE(grants[0]->isAdded) << "\"TRUE\" in capitals";
  EXPECT_TRUE(grants[1]->isAdded);
  EXPECT_EQ(grants[1]->expiryDate, "1710100000000");
  auto put = service.lastRequest();
  ASSERT_TRUE(put);
  EXPECT_EQ(put->method, "PUT");
  EXPECT_EQ(put->body, R"({"promotions":["P-1","P-2"]})");
  // The grant request carries an Authorization header starting with "OAuth ".
  EXPECT_EQ(put->header("Authorization").rfind("OAuth ", 0), 0u);

  // Nothing to grant, or nobody signed in: no request, a failure.
  const int before = requestsTo(kGLWGrantPromotionPath);
  // An empty list, a dictionary without "promotions", and "promotions" given as one string instead
  // of a list are each refused without a request.
  for (const Dict& list : {GLWGrantPromotionsTask::listOf({}), Dict{}, Dict{{"promotions", Value("P-1")}}}) {
    auto refused = run([&](auto d) {
      return std::make_shared<GLWGrantPromotionsTask>(GLWWidgetController::sharedController().auth(), list, d);
    });
    EXPECT_EQ(refused->selector, kGLWGrantPromotionsFailed);
  }
  // Signed out, even a valid list is refused, and the request count stays at `before`.
  controller().auth()->logout();
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 0);
  auto loggedOut = run([](auto d) {
    return std::make_shared<GLWGrantPromotionsTask>(GLWWidgetController::sharedController().auth(),
                                                    GLWGrantPromotionsTask::listOf({"P-1"}), d);
  });
  EXPECT_EQ(loggedOut->selector, kGLWGrantPromotionsFailed);
  EXPECT_EQ(requestsTo(kGLWGrantPromotionPath), before);
}

}  // namespace
