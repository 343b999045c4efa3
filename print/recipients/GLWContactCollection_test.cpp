// The contact collection and the address transfer over real HTTP against
// the local print service, and the device permission through the address
// book's test surface.
#include "print/recipients/GLWContactCollectionWrapper.h"
#include "print/screens/checkout_test_support.h"
#include "print/recipients/GLWKitContactListController.h"

#include <gtest/gtest.h>

#include "platform/addressbook/address_book.h"
#include "platform/outside/analytics_client.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWTracker.h"
#include "print/Utilities/GLWApp.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/test_support.h"
#include "print/screens/GLWKitScreens.h"
#include "service/Core/Env/QMEnvConfig.h"

using platform::ABAddressBookTesting;
using platform::ApplicationState;
using platform::Dict;
using platform::Value;

namespace {

// Records every delegate call in order, so tests can count calls and tell nullopt from an empty
// list.
class RecordingCollectionDelegate : public GLWContactCollectionWrapperDelegate {
 public:
  void contactCollectionSuccessful(const std::optional<GLWPeopleList>& list) override { lists.push_back(list); }
  void contactCollectionFailed(const platform::Error& e) override { errors.push_back(e); }
  std::vector<std::optional<GLWPeopleList>> lists;
  std::vector<platform::Error> errors;
};

// Builds one recipient in the service's dictionary shape, always in country CN.
Value recipient(const std::string& first, const std::string& last, const std::string& city) {
  return Value(Dict{{"typeName", Value("contactType")},
                    {"firstName", Value(first)},
                    {"lastName", Value(last)},
                    {"address", Value(Dict{{"typeName", Value("addressType")},
                                           {"street1", Value("1 Road")},
                                           {"city", Value(city)},
                                           {"country", Value("CN")}})}});
}

// Builds a selection entry without a contactId, so tests can see which ones the transfer fills.
std::shared_ptr<GLWAddressBook> chosen(const std::string& first) {
  auto c = std::make_shared<GLWAddressBook>();
  c->firstName = first;
  c->lastName = "Li";
  c->address = std::make_shared<GLWAddressBookAddress>();
  c->address->street1 = "9 Road";
  c->address->city = "Wuhan";
  c->address->country = "CN";
  return c;
}

class ContactCollectionTest : public PrintOrdersTest {
 protected:
  void SetUp() override {
    PrintOrdersTest::SetUp();
    // Gives the guest account a mail domain so the silent guest sign-in can work.
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"guest_mail_domain\": {\"default\": \"guests.print.test\"}}}");
    // Listeners, shared collection state and address book answers are reset, so nothing carries
    // over from an earlier test.
    GLWApp::resetForTesting();
    GLWContactCollectionWrapper::resetForTesting();
    ABAddressBookTesting::reset();
    controller().setTracker(tracker);
    // The first recipient's "(null)" last name is what the cleanup turns into an empty one.
    print->addRecipient(kUser, recipient("Bo", "(null)", "Shenzhen"));
    print->addRecipient(kUser, recipient("Cai", "Wang", "Beijing"));
    // Starts active so a grant is handled at once unless a test says otherwise.
    setActive(true);
  }
  void TearDown() override {
    // Mirrors SetUp so no listener, shared state or held answer leaks into the next test.
    ABAddressBookTesting::reset();
    GLWApp::resetForTesting();
    GLWContactCollectionWrapper::resetForTesting();
    QMEnvConfig::overrideTableText(std::nullopt);
    driver_.reset();
    PrintOrdersTest::TearDown();
  }
  void setActive(bool active) {
    auto& app = platform::Application::shared();
    const auto wanted = active ? ApplicationState::Active : ApplicationState::Inactive;
    app.setApplicationState(wanted);
    // Waits until the state change is seen, then runs until idle so activation callbacks such as
    // appEnteredForeground have run.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return app.applicationState() == wanted; }, 10));
    platform::MainLoop::shared().runUntilIdle();
  }
  bool waitForLists(std::size_t n) {
    // True once at least n delegate calls have been recorded.
    return platform::MainLoop::shared().runUntil([&] { return delegate->lists.size() >= n; }, 10);
  }
  std::vector<std::string> names(const GLWPeopleList& people) {
    std::vector<std::string> out;
    // A missing last name shows as "-", so an empty one ("Bo/") stays distinguishable from an
    // absent one.
    for (const auto& p : people) out.push_back(p->displayName.value_or("") + "/" + p->lastName.value_or("-"));
    return out;
  }
  std::vector<std::string> restCalls() {
    std::vector<std::string> out;
    // The method and path of each request the local service received.
    for (const auto& r : restRequests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  std::vector<platform::AnalyticsCall> deviceEvents() {
    std::vector<platform::AnalyticsCall> out;
    // Keeps only the DeviceContacts analytics calls.
    for (const auto& c : client->recordedCalls())
      if (c.name == "DeviceContacts") out.push_back(c);
    return out;
  }
  // Keeps the wrapper as its owner (the checkout) would.
  std::shared_ptr<GLWContactCollectionWrapper> makeWrapper() {
    // Tasks and wrappers hold the wrapper only while they run, so the fixture keeps it alive as an
    // owner would.
    wrapper = GLWContactCollectionWrapper::create(delegate);
    return wrapper;
  }

  std::shared_ptr<platform::AnalyticsClient> client = std::make_shared<platform::AnalyticsClient>("t", 2);
  std::shared_ptr<GLWTracker> tracker = std::make_shared<GLWTracker>(client);
  std::shared_ptr<RecordingCollectionDelegate> delegate = std::make_shared<RecordingCollectionDelegate>();
  std::shared_ptr<GLWContactCollectionWrapper> wrapper;
  std::optional<platform::UiDriver> driver_;
};

TEST_F(ContactCollectionTest, ASignedInUsersPeopleReachTheDelegate) {
  // Service-only mode: the permission step is skipped entirely.
  makeWrapper()->getGlimperaContactCollection();
  ASSERT_TRUE(waitForLists(1));
  ASSERT_TRUE(delegate->lists[0]);
  EXPECT_EQ(names(*delegate->lists[0]), (std::vector<std::string>{"Bo/", "Cai/Wang"})) << "\"(null)\" reads as empty";
  // Exactly one friends fetch, with no extra requests.
  EXPECT_EQ(restCalls(), (std::vector<std::string>{"GET /services/rest/v2/people/@me/@friends"}));
  EXPECT_TRUE(GLWContactCollectionWrapper::loggedInWithRealAccount());
  EXPECT_TRUE(deviceEvents().empty()) << "the service's contacts only: no device step";
}

TEST_F(ContactCollectionTest, TheGuestAccountGoesOnWithoutSignInOrPeople) {
  const auto settings = controller().auth()->getLoginSettings();
  // Moving the settings from the real auth to the dummy auth gives state 2.
  controller().auth()->setLoginSettings(std::nullopt);
  controller().dummyAuth()->setLoginSettings(*settings);
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 2);
  const auto before = restRequests().size();
  makeWrapper()->getGlimperaContactCollection();
  // Guest path: loginWrapperLoginSucceeded finds no selection and assembles synchronously, without
  // a main-loop run.
  ASSERT_EQ(delegate->lists.size(), 1u) << "at once";
  ASSERT_TRUE(delegate->lists[0]);
  EXPECT_TRUE(delegate->lists[0]->empty());
  // No request was made.
  EXPECT_EQ(restRequests().size(), before);
}

TEST_F(ContactCollectionTest, NobodySignedInSignsTheGuestInWithoutAScreen) {
  // With nobody signed in the state is 0, which takes the silent guest sign-in.
  controller().auth()->setLoginSettings(std::nullopt);
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 0);
  makeWrapper()->getGlimperaContactCollection();
  ASSERT_TRUE(waitForLists(1));
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 2) << "the guest account is signed in";
  // The silent path leaves the real-account flag false, so no people are fetched afterwards.
  EXPECT_FALSE(GLWContactCollectionWrapper::loggedInWithRealAccount());
  ASSERT_TRUE(delegate->lists[0]);
  EXPECT_TRUE(delegate->lists[0]->empty());
  EXPECT_FALSE(controller().navigationController()) << "no screen";
  // No request to the people endpoint was made.
  for (const auto& call : restCalls()) EXPECT_EQ(call.find("people"), std::string::npos) << call;
}

TEST_F(ContactCollectionTest, ChosenRecipientsArePostedAsAGroupBeforePeopleAreFetchedOnce) {
  // The checkout's stack, as the order flow has it.
  driver_.emplace(platform::ScreenProfile::phone375x667);
  holdCheckoutStartUpResults();
  controller().initializeNavController(std::make_shared<GLWOrderSummaryViewController>());
  driver_->window().setRootViewController(controller().navigationController());
  driver_->settle();
  // Saved before clearing, so the sign-in screen can report success with them.
  const auto settings = controller().auth()->getLoginSettings();
  controller().auth()->setLoginSettings(std::nullopt);
  // Two chosen contacts make the sign-in path start with a group transfer.
  controller().setSelectedContactsList(GLWWidgetController::ContactList{chosen("Dan"), chosen("Eve")});
  const auto before = restRequests().size();
  // Passing true with nobody signed in puts up the kit's sign-in screen.
  makeWrapper()->getGlimperaContactCollection(true);
  // The kit's sign-in screen is up; the person signs in.
  const auto& nav = controller().navigationController();
  ASSERT_TRUE(nav);
  auto* login = dynamic_cast<GLWLoginController*>(nav->topViewController());
  ASSERT_TRUE(login);
  // Succeeding on the screen drives loginWrapperLoginSucceeded.
  login->reportSucceeded(kUser, *settings);
  ASSERT_TRUE(waitForLists(1));
  auto calls = restCalls();
  // Earlier requests are dropped so only this flow's calls are compared.
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(calls, (std::vector<std::string>{"POST /services/rest/v2/addressGroup",
                                             "GET /services/rest/v2/people/@me/@friends"}));
  const auto& selected = controller().selectedContactsList();
  ASSERT_TRUE(selected);
  ASSERT_EQ(selected->size(), 2u);
  EXPECT_EQ((*selected)[0]->firstName, "Dan");
  EXPECT_TRUE((*selected)[0]->contactId) << "the service's contacts replace the selection";
  ASSERT_TRUE(delegate->lists[0]);
  // The service's two recipients plus the two transferred contacts.
  EXPECT_EQ(delegate->lists[0]->size(), 4u) << "the two recipients and the two chosen ones";
}

TEST_F(ContactCollectionTest, AFailedGroupsResultsGoToTheContactsOfTheirPositions) {
  // Twelve chosen contacts; the results arrive in no particular order, and
  // "10" sorts before "2" as text.
  GLWWidgetController::ContactList list;
  std::string description;
  for (int i = 0; i < 12; ++i) list.push_back(chosen("C" + std::to_string(i)));
  // The order is shuffled; odd positions report an existing contact and even ones a new one, and
  // both count as saved.
  for (int i : {11, 2, 0, 10, 5, 1, 9, 3, 8, 4, 7, 6}) {
    if (!description.empty()) description += "&";
    description += std::to_string(i) + "=" + (i % 2 ? "CONTACT_ALREADY_EXISTS," : "ADDED_NEW_CONTACT,") + "id-" +
                   std::to_string(i);
  }
  // A key that is not a position, which must be ignored.
  description += "&note=ADDED_NEW_CONTACT,not-a-position";
  controller().setSelectedContactsList(list);
  // The group POST answers 400 once, with the per-contact results in its description.
  answerOnce("POST", "/services/rest/v2/addressGroup", 400,
             R"({"error": "ADDRESS_GROUP_ERROR", "error_description": ")" + description + R"(", "errorid": "E-1"})");
  // As the sign-in's answer would: the transfer first.
  makeWrapper()->loginWrapperLoginSucceeded();
  ASSERT_TRUE(waitForLists(1));
  // A fresh state is not a real account, so after the results the flow goes to the permission
  // check without fetching people.
  EXPECT_EQ(restCalls().back(), "POST /services/rest/v2/addressGroup");
  const auto& selected = *controller().selectedContactsList();
  // Each contact i gets id-i whatever order the results arrived in.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(selected[i]->contactId, "id-" + std::to_string(i)) << i;
}

TEST_F(ContactCollectionTest, AFailedContactInTheResultsStopsWithTheAlert) {
  driver_.emplace(platform::ScreenProfile::phone375x667);
  controller().setSelectedContactsList(GLWWidgetController::ContactList{chosen("A"), chosen("B"), chosen("C")});
  answerOnce("POST", "/services/rest/v2/addressGroup", 400,
             R"({"error": "ADDRESS_GROUP_ERROR", "error_description": "1=INVALID_INPUT&0=ADDED_NEW_CONTACT,id-0&2=ADDED_NEW_CONTACT,id-2"})");
  makeWrapper()->loginWrapperLoginSucceeded();
  // Waits for the alert text to show in the driver's dump.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return driver_->dump().find("Failed to transfer selected contacts.") != std::string::npos; }, 10));
  const auto& selected = *controller().selectedContactsList();
  EXPECT_EQ(selected[0]->contactId, "id-0");
  // Position 2 is never reached because the walk stops at position 1.
  EXPECT_FALSE(selected[2]->contactId) << "nothing after the failed one";
  platform::MainLoop::shared().runUntilIdle();
  // The alert ends the gathering, so no delegate call follows.
  EXPECT_TRUE(delegate->lists.empty());
  for (const auto& call : restCalls()) EXPECT_EQ(call.find("people"), std::string::npos) << call;
}

TEST_F(ContactCollectionTest, AGrantWhileTheApplicationIsActiveReachesTheDelegateAtOnce) {
  // The test address book grants by default here, and the application is active.
  makeWrapper()->getContactCollection();
  ASSERT_TRUE(waitForLists(1));
  EXPECT_EQ(names(*delegate->lists[0]), (std::vector<std::string>{"Bo/", "Cai/Wang"}));
  // Handled at once: no pending flag and no listener left.
  EXPECT_FALSE(GLWContactCollectionWrapper::isDeviceListPending());
  EXPECT_FALSE(GLWApp::isListening(wrapper.get()));
  const auto events = deviceEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].properties["Result"], Value("AccessGranted"));
  // A later activation adds nothing.
  setActive(false);
  setActive(true);
  EXPECT_EQ(delegate->lists.size(), 1u);
}

TEST_F(ContactCollectionTest, AGrantWhileInactiveWaitsForTheNextActivationOnce) {
  setActive(false);
  // Holding answers lets the grant arrive only after the application went inactive.
  ABAddressBookTesting::setAccessAnswersHeld(true);
  makeWrapper()->getContactCollection();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return ABAddressBookTesting::heldAccessRequests() == 1; }, 10));
  ABAddressBookTesting::setAccessAnswersHeld(false);
  // The released grant sets the pending flag, and nothing is delivered while inactive.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return GLWContactCollectionWrapper::isDeviceListPending(); }, 10));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(delegate->lists.empty());
  // Activation delivers the pending list once and removes the listener.
  setActive(true);
  ASSERT_EQ(delegate->lists.size(), 1u);
  EXPECT_FALSE(GLWContactCollectionWrapper::isDeviceListPending());
  EXPECT_EQ(GLWApp::listenerCount(), 0u);
  setActive(false);
  setActive(true);
  EXPECT_EQ(delegate->lists.size(), 1u) << "once";
  // Tracked once, when the answer came.
  ASSERT_EQ(deviceEvents().size(), 1u);
}

TEST_F(ContactCollectionTest, ARefusalOpensTheContactListWithTheServiceContacts) {
  driver_.emplace(platform::ScreenProfile::phone375x667);
  holdCheckoutStartUpResults();
  auto summary = std::make_shared<GLWOrderSummaryViewController>();
  controller().initializeNavController(summary);
  driver_->window().setRootViewController(controller().navigationController());
  driver_->settle();
  // The next permission question is refused.
  ABAddressBookTesting::setNextAccessAnswer(false);
  makeWrapper()->getContactCollection();
  ASSERT_TRUE(waitForLists(1));
  // The delegate gets nullopt while the contact list opens with the two service contacts.
  EXPECT_FALSE(delegate->lists[0]) << "no list";
  auto* list = dynamic_cast<GLWKitContactListController*>(controller().navigationController()->topViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->context()["contactList"].list().size(), 2u);
  const auto events = deviceEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].properties["Result"], Value("AccessDenied"));
}

TEST_F(ContactCollectionTest, AccessAlreadyGrantedLeavesTheDeviceSlotEmpty) {
  ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
  // Seeds a phone contact that must not appear, because the device slot is never filled.
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [{"id": 1, "firstName": "OnThePhone"}]})"));
  makeWrapper()->getContactCollection();
  ASSERT_TRUE(waitForLists(1));
  EXPECT_EQ(names(*delegate->lists[0]), (std::vector<std::string>{"Bo/", "Cai/Wang"}));
  EXPECT_FALSE(GLWContactCollectionWrapper::deviceContacts());
  // A second wrapper resets the state and runs the same authorised path.
  makeWrapper()->getContactCollection();
  ASSERT_TRUE(waitForLists(2));
  const auto events = deviceEvents();
  // The same tracker records the event only once.
  ASSERT_EQ(events.size(), 1u) << "once per tracker";
  EXPECT_EQ(events[0].properties["Result"], Value("PreviouslyAccessGranted"));
}

TEST_F(ContactCollectionTest, AQuestionNeverAnsweredEndsWithoutAStall) {
  // The question is held, so it is never answered during the wrapper's life.
  ABAddressBookTesting::setAccessAnswersHeld(true);
  makeWrapper()->getContactCollection();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return ABAddressBookTesting::heldAccessRequests() == 1; }, 10));
  std::weak_ptr<GLWContactCollectionWrapper> weak = wrapper;
  ASSERT_TRUE(GLWApp::isListening(wrapper.get()));
  // The next activation releases the wrapper from the listener list; its owner drops it.
  setActive(false);
  setActive(true);
  EXPECT_EQ(GLWApp::listenerCount(), 0u);
  wrapper.reset();
  EXPECT_TRUE(weak.expired());
  // The late answer finds nobody and does nothing.
  ABAddressBookTesting::setAccessAnswersHeld(false);
  // Waits until the answer has been given before checking that nothing reacted.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [] { return platform::ABAddressBook::authorizationStatus() == platform::kABAuthorizationStatusAuthorized; }, 10));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(delegate->lists.empty());
}

TEST_F(ContactCollectionTest, TheContextFiltersInternationalContacts) {
  auto project = std::make_shared<GLWProjectBase>();
  // A mail-for-me project turns filtering on whatever the kit's country.
  project->setDeliveryOption("mailForMe");
  controller().setProject(project);
  auto near = chosen("Near");
  near->address->province = "Hubei";
  near->address->postalCode = "430000";
  // Stored as a recent address; this one is domestic.
  GLWContactUtils::writeRecentAddressToCache(*near);
  auto foreign = chosen("Far");
  foreign->address->country = "DE";
  foreign->address->postalCode = "80331";
  GLWContactUtils::writeRecentAddressToCache(*foreign);
  // The same foreign address is also stored as the user's own.
  GLWContactUtils::writeMyAddressToCache(*foreign);
  auto person = std::make_shared<GLWPeople>();
  person->displayName = "NoAddress";
  // The contactList entry has no address, and that list is never filtered.
  const Value context = GLWContactCollectionWrapper::assemblyContextData(GLWPeopleList{person});
  EXPECT_EQ(context["orderType"], Value("mailForMe"));
  EXPECT_EQ(context["contactList"].list().size(), 1u);
  ASSERT_TRUE(context["recentContactList"].isList());
  EXPECT_EQ(context["recentContactList"].list().size(), 1u) << "the foreign recent address is left out";
  // The foreign own address is left out, so the key is absent.
  EXPECT_FALSE(context.find("myAddress")) << "a foreign own address is left out";
  EXPECT_TRUE(GLWContactCollectionWrapper::isCountryInternationalForContact(*person));
  // No address counts as international yet is kept, because filterOutInternationalContacts drops
  // only persons that have an address.
  EXPECT_EQ(GLWContactCollectionWrapper::filterOutInternationalContacts({person}).size(), 1u) << "no address: kept";
}

}  // namespace
