/*
 * Gathers the people a checkout may offer as recipients, then either hands them to a delegate or
 * opens the contact list with a prepared context. The sign-in state decides whether the service's
 * people are fetched, a sign-in runs first, or the guest goes straight on. After sign-in, any
 * selected contacts are transferred as one group before people are fetched again. People results
 * go straight to assembly in service-only mode, or otherwise through a device address-book
 * permission check. All progress lives in one static CollectionState shared by every wrapper, and
 * callbacks arrive through the login, transfer, task and app-listener interfaces.
 */
#include "print/recipients/GLWContactCollectionWrapper.h"

#include "platform/addressbook/address_book.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/text/string_ops.h"
#include "platform/ui/application.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProjectBase.h"
#include "print/recipients/GLWAddressBookTasks.h"
#include "print/recipients/GLWContactUtils.h"

using platform::Dict;
using platform::List;
using platform::Value;

namespace {

struct CollectionState {
  std::optional<GLWPeopleList> deviceContacts;
  std::optional<GLWPeopleList> glimperaContacts;
  // Set by getGlimperaContactCollection; it makes peopleSucceededWithData skip the permission
  // check and makes assembly leave device contacts out.
  bool shouldReturnGlimperaContactsOnly = false;
  // Decides whether getContactsFromServerAndDevice fetches people again or goes straight to the
  // permission check.
  bool loggedInWithRealAccount = false;
  // Set when a grant arrives and cleared on an active grant or the next activation; the
  // constructor leaves it as it is, so it carries across wrappers.
  bool isDeviceListPending = false;
};

// Function-local static, so there is one instance for the whole process; resetForTesting replaces
// it wholesale, including the pending flag.
CollectionState& state() {
  static CollectionState s;
  return s;
}

GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }

// Returns nullopt when there is no project; otherwise it returns the project's own optional, which
// may also be empty.
std::optional<std::string> deliveryOption() {
  const auto& project = controller().project();
  return project ? project->deliveryOption() : std::nullopt;
}

// Comparing the optional with a literal is false both when there is no project and when there is
// no option.
bool isMailForMe() { return deliveryOption() == "mailForMe"; }

// A fetched but empty people list counts the same as none.
bool hasGlimperaContacts() { return state().glimperaContacts && !state().glimperaContacts->empty(); }

// Systems before 6.0 ask nothing before the book is read.
bool offersNoAccessRequest() { return Value(platform::Device::current().systemVersion()).doubleValue() < 6.0; }

}  // namespace

std::shared_ptr<GLWContactCollectionWrapper> GLWContactCollectionWrapper::create(
    std::weak_ptr<GLWContactCollectionWrapperDelegate> delegate) {
  // The constructor is private, so the wrapper is built with new inside a shared_ptr;
  // shared_from_this, which every callback path uses, needs that owner.
  return std::shared_ptr<GLWContactCollectionWrapper>(new GLWContactCollectionWrapper(std::move(delegate)));
}

GLWContactCollectionWrapper::GLWContactCollectionWrapper(std::weak_ptr<GLWContactCollectionWrapperDelegate> delegate)
    : delegate_(std::move(delegate)) {
  // Clears the previous gathering's results so they never join this one's list.
  auto& s = state();
  s.deviceContacts.reset();
  s.glimperaContacts.reset();
  s.shouldReturnGlimperaContactsOnly = false;
  s.loggedInWithRealAccount = false;
}

// ---- starting ----

void GLWContactCollectionWrapper::getGlimperaContactCollection(bool allowLoginScreen) {
  // Nothing in this file clears this again except the constructor and resetForTesting.
  state().shouldReturnGlimperaContactsOnly = true;
  getContactCollection(allowLoginScreen);
}

void GLWContactCollectionWrapper::getContactCollection(bool allowLoginScreen) {
  // State 1 wins even when the screen is allowed, and the screen is used for every other state
  // when allowed. Only then does 2 go on as signed in, and anything else signs the guest in
  // silently.
  const int loggedIn = GLWAuthUtils::currentLoggedInState();
  if (loggedIn == 1) {
    state().loggedInWithRealAccount = true;
    startPeopleTask();
  } else if (allowLoginScreen) {
    auto login = GLWLoginWrapper::create(shared_from_this(), false);
    // Marked before the sign-in answers; a cancel or failure still goes on, through
    // peopleSucceededWithData with no people.
    state().loggedInWithRealAccount = true;
    login->loginAndAllowUI(true);
  } else if (loggedIn == 2) {
    // The guest skips the people fetch and takes the post-sign-in path directly.
    loginWrapperLoginSucceeded();
  } else {
    state().loggedInWithRealAccount = false;
    GLWLoginWrapper::create(shared_from_this(), true)->loginAndAllowUI(false);
  }
}

void GLWContactCollectionWrapper::startPeopleTask() {
  // The task holds the wrapper as its delegate; its answer returns through performWithObject or
  // performWithError.
  std::make_shared<GLWPeopleTask>(controller().auth(), shared_from_this())->start();
}

// ---- callbacks ----

void GLWContactCollectionWrapper::loginWrapperLoginSucceeded() {
  const auto& selected = controller().selectedContactsList();
  // With nothing selected there is nothing to transfer, so assembly runs on the current state;
  // after a reset that gives an empty list, not nullopt.
  if (!selected) {
    setupDeviceList();
    return;
  }
  // The result comes back through addressTransferSucceded or addressTransferFailed.
  std::make_shared<GLWAddressTransferWrapper>(*selected, shared_from_this())->startTransfer();
}

void GLWContactCollectionWrapper::loginWrapperLoginFailedWithError(const platform::Error&) {
  // A failed sign-in continues as an empty people result rather than stopping the gathering.
  peopleSucceededWithData({});
}

void GLWContactCollectionWrapper::loginWrapperLoginCancelled() { peopleSucceededWithData({}); }

void GLWContactCollectionWrapper::peopleFailedWithError(const platform::Error&) { peopleSucceededWithData({}); }

void GLWContactCollectionWrapper::peopleSucceededWithData(const GLWPeopleList& people) {
  // Null entries are left untouched; for example "Bo" with "(null)" ends with an empty last name.
  for (const auto& person : people)
    if (person && person->lastName == std::optional<std::string>("(null)")) person->lastName = "";
  // Stored even when empty, in which case hasGlimperaContacts is false.
  state().glimperaContacts = people;
  if (state().shouldReturnGlimperaContactsOnly)
    setupDeviceList();
  else
    checkForContactsAccess();
}

void GLWContactCollectionWrapper::addressTransferSucceded(const GLWContacts& contacts) {
  // The service's saved contacts replace the selection before people are fetched again.
  controller().setSelectedContactsList(contacts);
  getContactsFromServerAndDevice();
}

void GLWContactCollectionWrapper::addressTransferFailed(const GLWAddressTransferResults& results) {
  // Each key is the position of its contact in the group as it was sent;
  // walk them in that order, whatever order the map keeps.
  std::map<std::size_t, std::string> byPosition;
  // Keys that positionOfResultKey cannot read are dropped. The std::map orders keys numerically,
  // so keys "11", "2", "0" are walked as 0, 2, 11.
  for (const auto& [key, result] : results)
    if (auto position = GLWAddressTransferWrapper::positionOfResultKey(key)) byPosition.emplace(*position, result);
  auto& selected = controller().selectedContactsList();
  for (const auto& [position, result] : byPosition) {
    // The first result that is not saved alerts and returns, so later positions get no id and the
    // delegate hears nothing.
    if (!GLWAddressTransferWrapper::isSavedResult(result)) {
      GLWUIUtils::showModalAlertWithTitle(
          GLWUIUtils::text("Error!"),
          GLWUIUtils::text("Failed to transfer selected contacts. Please go back and select contacts again."),
          GLWUIUtils::text("Ok"));
      return;
    }
    auto id = GLWAddressTransferWrapper::contactIdOfResult(result);
    // Each guard must hold, otherwise that result is skipped without a message.
    if (id && selected && position < selected->size() && (*selected)[position]) (*selected)[position]->contactId = id;
  }
  getContactsFromServerAndDevice();
}

void GLWContactCollectionWrapper::getContactsFromServerAndDevice() {
  // The guest does not fetch people again but goes to the permission check with the state it has.
  if (!state().loggedInWithRealAccount) {
    checkForContactsAccess();
    return;
  }
  // Clears the server project and order before the real account's people are fetched again.
  controller().setServerProject(nullptr);
  controller().setServerOrder(nullptr);
  startPeopleTask();
}

// ---- device access ----

void GLWContactCollectionWrapper::trackDeviceContacts(const char* result) {
  Dict props;
  GLWTrackingHelper::addProperty(props, "Result", std::string(result));
  // With no tracker nothing is recorded.
  if (const auto& tracker = controller().tracker()) tracker->trackEventOnce("DeviceContacts", props);
}

void GLWContactCollectionWrapper::checkForContactsAccess() {
  // On these systems the list is assembled at once and nothing is tracked.
  if (offersNoAccessRequest()) {
    setupDeviceList();
    return;
  }
  const auto status = platform::ABAddressBook::authorizationStatus();
  if (status == platform::kABAuthorizationStatusNotDetermined) {
    auto book = platform::ABAddressBook::createWithOptions();
    // Without a book the request cannot be made.
    if (!book) {
      // No book to ask through: as a refusal.
      accessAnswered(false);
      return;
    }
    // The app listener is registered before asking, so an answer that arrives while inactive can
    // be finished on the next activation.
    GLWApp::notifyMe(shared_from_this());
    // The callback captures only a weak reference, so a pending question does not keep the wrapper
    // alive.
    std::weak_ptr<GLWContactCollectionWrapper> weak = weak_from_this();
    book->requestAccess([weak](bool granted, const platform::OptionalError&) {
      // A worker thread: the answer is handled on the main thread.
      platform::MainLoop::shared().post(platform::bindWeak(weak, &GLWContactCollectionWrapper::accessAnswered, granted));
    });
    return;
  }
  if (status == platform::kABAuthorizationStatusAuthorized) {
    trackDeviceContacts("PreviouslyAccessGranted");
    // Posted rather than called, so the delegate always hears on a later main-loop turn.
    platform::MainLoop::shared().post(platform::bindWeak(weak_from_this(), &GLWContactCollectionWrapper::setupDeviceList));
    return;
  }
  // Every other status lands here. Mail-for-me assembles the list; otherwise the service's people
  // open the contact list, an order address assembles, and else the landing request is made.
  trackDeviceContacts("PreviouslyAccessDenied");
  if (isMailForMe()) {
    assembeContactLists();
  } else if (hasGlimperaContacts()) {
    // The delegate gets nullopt, meaning no list, before the screen opens.
    tellDelegate(std::nullopt);
    _showContactList();
  } else if (controller().orderAddress()) {
    assembeContactLists();
  } else {
    tellDelegate(std::nullopt);
    showContactsLandingScreen();
  }
}

void GLWContactCollectionWrapper::accessAnswered(bool granted) {
  if (granted) {
    trackDeviceContacts("AccessGranted");
    // The flag is set first; if the application is not active it stays set for
    // appEnteredForeground.
    state().isDeviceListPending = true;
    // Granted while the application is already active: no activation is
    // coming to assemble the list, so it is assembled now.
    if (platform::Application::shared().applicationState() == platform::ApplicationState::Active) {
      state().isDeviceListPending = false;
      // Removed through its AppListener base pointer.
      GLWApp::dontNotifyMe(static_cast<const AppListener*>(this));
      setupDeviceList();
    }
    return;
  }
  trackDeviceContacts("AccessDenied");
  // In the refusal branch the screen is shown before the delegate is told, unlike the
  // denied-status branch.
  if (isMailForMe()) {
    setupDeviceList();
    return;
  }
  if (hasGlimperaContacts())
    _showContactList();
  else
    showContactsLandingScreen();
  tellDelegate(std::nullopt);
}

void GLWContactCollectionWrapper::appEnteredForeground() {
  // Keep this wrapper alive while it leaves the list that holds it.
  auto self = shared_from_this();
  // Assembly runs before the flag is cleared.
  if (state().isDeviceListPending) {
    setupDeviceList();
    state().isDeviceListPending = false;
  }
  // The wrapper is removed on every activation, even with nothing pending, so an unanswered
  // question does not keep it registered.
  GLWApp::dontNotifyMe(static_cast<const AppListener*>(this));
}

void GLWContactCollectionWrapper::assembeContactLists() {
  GLWPeopleList list;
  const auto& s = state();
  // Device contacts come first, then the service's people. A missing slot adds nothing, and with
  // both missing the delegate still gets an empty list.
  if (s.deviceContacts && !s.shouldReturnGlimperaContactsOnly)
    list.insert(list.end(), s.deviceContacts->begin(), s.deviceContacts->end());
  if (s.glimperaContacts) list.insert(list.end(), s.glimperaContacts->begin(), s.glimperaContacts->end());
  tellDelegate(list);
}

void GLWContactCollectionWrapper::tellDelegate(const std::optional<GLWPeopleList>& list) {
  // If the delegate is gone, the result is dropped.
  if (auto d = delegate_.lock()) d->contactCollectionSuccessful(list);
}

void GLWContactCollectionWrapper::_showContactList() { showContactList(state().glimperaContacts); }

// ---- the people task ----

bool GLWContactCollectionWrapper::respondsTo(std::string_view selector) const {
  return selector == kGLWPeopleSucceeded || selector == kGLWPeopleFailed;
}

void GLWContactCollectionWrapper::performWithObject(std::string_view selector, const Value& object) {
  if (selector != kGLWPeopleSucceeded) return;
  GLWPeopleList people;
  // A non-list object or elements that are not GLWPeople give fewer people, or none, but are still
  // reported as success.
  if (object.isList())
    for (const auto& element : object.list())
      if (auto person = element.object<GLWPeople>()) people.push_back(std::move(person));
  peopleSucceededWithData(people);
}

void GLWContactCollectionWrapper::performWithError(std::string_view selector, const platform::Error& error) {
  if (selector == kGLWPeopleFailed) peopleFailedWithError(error);
}

// ---- the contact list's context ----

bool GLWContactCollectionWrapper::isCountryInternationalForContact(const GLWPeople& person) {
  // Only the first address is checked; a missing list, an empty list or a null first entry counts
  // as international.
  if (!person.addressList || person.addressList->empty() || !person.addressList->front()) return true;
  const auto& address = *person.addressList->front();
  if (!address.country) return true;
  return !GLWContactUtils::isAddressDomestic(address);
}

bool GLWContactCollectionWrapper::shouldFilterInternationalCountries() {
  const auto& project = controller().project();
  // A mail-for-me project or that product type always filters.
  if (project && (project->deliveryOption() == "mailForMe" || project->productType() == 1003)) return true;
  // Otherwise filtering is on unless the kit's country is US in any case; "us" gives no filter and
  // "CN" filters.
  return platform::caseInsensitiveCompare(GLWUIUtils::getCountryCode(), "US") != 0;
}

GLWPeopleList GLWContactCollectionWrapper::filterOutInternationalContacts(const GLWPeopleList& people) {
  if (!shouldFilterInternationalCountries()) return people;
  GLWPeopleList out;
  for (const auto& p : people) {
    const bool hasAddress = p && p->addressList && !p->addressList->empty();
    // Persons without an address are kept even though isCountryInternationalForContact calls them
    // international; a non-empty list with a null first entry is dropped.
    if (hasAddress && isCountryInternationalForContact(*p)) continue;
    out.push_back(p);
  }
  return out;
}

Value GLWContactCollectionWrapper::assemblyContextData(const std::optional<GLWPeopleList>& list) {
  Dict context;
  if (auto option = deliveryOption()) context["orderType"] = Value(*option);
  // The filter is computed once and applies to the recent addresses and myAddress, never to
  // contactList.
  const bool filter = shouldFilterInternationalCountries();
  // nullopt omits "contactList", while an empty list gives an empty array.
  if (list) {
    List people;
    for (const auto& p : *list) people.push_back(Value::object(p));
    context["contactList"] = Value(std::move(people));
  }
  Value recent = controller().objectForKey(kGLWRecentAddressesKey);
  // The key is present whenever a stored value exists, and holds an empty array when that value is
  // not a list.
  if (!recent.isNull()) {
    List people;
    if (recent.isList())
      for (const auto& json : recent.list()) {
        auto contact = GLWAddressBook::addressFromJSON(json, nullptr);
        auto person = GLWContactUtils::addressBook2GlwPeople(contact.get());
        // Entries that do not convert to a person are skipped.
        if (!person || (filter && isCountryInternationalForContact(*person))) continue;
        people.push_back(Value::object(person));
      }
    context["recentContactList"] = Value(std::move(people));
  }
  if (auto mine = GLWAddressBook::addressFromJSON(controller().objectForKey(kGLWMyAddressKey), nullptr)) {
    auto person = GLWContactUtils::addressBook2GlwPeople(mine.get());
    // The stored address object is what goes in, not the converted person; it is left out only
    // when filtering and the conversion gives an international person.
    if (!(filter && person && isCountryInternationalForContact(*person))) context["myAddress"] = Value::object(mine);
  }
  return Value(std::move(context));
}

void GLWContactCollectionWrapper::showContactList(const std::optional<GLWPeopleList>& list) {
  // The context is built at call time from the current per-user store.
  controller().showUIScreen(10, nullptr, assemblyContextData(list));
}

// ---- shared state ----

const std::optional<GLWPeopleList>& GLWContactCollectionWrapper::glimperaContacts() { return state().glimperaContacts; }
const std::optional<GLWPeopleList>& GLWContactCollectionWrapper::deviceContacts() { return state().deviceContacts; }
bool GLWContactCollectionWrapper::isDeviceListPending() { return state().isDeviceListPending; }
bool GLWContactCollectionWrapper::loggedInWithRealAccount() { return state().loggedInWithRealAccount; }
// Unlike the constructor, this also clears the pending flag.
void GLWContactCollectionWrapper::resetForTesting() { state() = CollectionState{}; }
