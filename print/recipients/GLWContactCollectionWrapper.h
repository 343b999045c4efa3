// GLWContactCollectionWrapper: gathers the people the checkout may offer as
// recipients and hands them to its delegate, or opens the contact list
// (screen 10) with a prepared context.
//
// - Start, by the kit's login state: 1 fetches the service's people; with
//   the sign-in screen allowed the kit's sign-in runs first (a real
//   account); 2 (the guest) goes on as signed in; 0 signs the guest account
//   in without any screen.
// - Once signed in: chosen recipients (the controller's
//   `selectedContactsList`) are first posted as one group
//   (GLWAddressTransferWrapper); the saved contacts replace the selection.
//   A failure's per-contact results are matched to the selection by their
//   keys read as positions in the group as sent (keys that are not positions
//   are ignored); a result that is neither saved nor existing shows "Error!"
//   and ends the gathering.
// - People: a last name "(null)" reads as empty; a failed call or sign-in
//   goes on with no people.
// - Device access: without an access request (older systems) the list is
//   assembled at once; authorised: assembled on the next main-loop turn;
//   denied or restricted: the service's people, the contact list or
//   nothing to list (the landing request, which has no screen and does
//   nothing); not determined: the wrapper listens to GLWApp and asks. The
//   answer comes on a worker thread and is handled on the main thread: a
//   grant while the application is active assembles the list at once, a
//   grant while it is not waits for the next activation (once); a refusal
//   shows what the denied case shows. "DeviceContacts" is tracked once per
//   tracker with its "Result"; for a question it is tracked when the
//   answer comes.
// - The device contacts slot is never filled: the list handed over is the
//   service's people.
// - `assemblyContextData`: "orderType", "contactList", "recentContactList"
//   and "myAddress" from the per-user store, international persons left out
//   when the project or the kit's country asks for it.
//
// The collection state is shared by all wrappers (one gathering at a time);
// a new wrapper resets it, except the pending flag.
//
// Threads: main thread; the access answer is moved there. Ownership: made
// shared (`create`); the wrapper holds its delegate weakly; tasks, the
// login and transfer wrappers and GLWApp's listener list hold the wrapper
// while they run; a late answer for a wrapper that is gone is dropped.
// Failure: none reported; failures end in an empty or missing list.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/GLWLoginWrapper.h"
#include "print/Networking/GLWTask.h"
#include "print/Utilities/GLWApp.h"
#include "print/recipients/GLWAddress.h"
#include "print/recipients/GLWAddressTransferWrapper.h"

using GLWPeopleList = std::vector<std::shared_ptr<GLWPeople>>;

class GLWContactCollectionWrapperDelegate {
 public:
  virtual ~GLWContactCollectionWrapperDelegate() = default;
  virtual void contactCollectionSuccessful(const std::optional<GLWPeopleList>& list) = 0;
  virtual void contactCollectionFailed(const platform::Error& error) = 0;
};

class GLWContactCollectionWrapper : public GLWLoginWrapperDelegate,
                                    public GLWTaskDelegate,
                                    public GLWAddressTransferWrapperDelegate,
                                    public AppListener,
                                    public std::enable_shared_from_this<GLWContactCollectionWrapper> {
 public:
  static std::shared_ptr<GLWContactCollectionWrapper> create(std::weak_ptr<GLWContactCollectionWrapperDelegate> delegate);

  std::shared_ptr<GLWContactCollectionWrapperDelegate> delegate() const { return delegate_.lock(); }

  void getContactCollection() { getContactCollection(false); }
  void getContactCollection(bool allowLoginScreen);
  void getGlimperaContactCollection() { getGlimperaContactCollection(false); }
  void getGlimperaContactCollection(bool allowLoginScreen);
  void getContactsFromServerAndDevice();
  void checkForContactsAccess();
  void setupDeviceList() { assembeContactLists(); }
  void assembeContactLists();
  void _showContactList();
  // Screen 13 does not exist: the request has no effect.
  void showContactsLandingScreen() {}

  // GLWLoginWrapperDelegate
  void loginWrapperLoginSucceeded() override;
  void loginWrapperLoginFailedWithError(const platform::Error& error) override;
  bool respondsToLoginWrapperLoginCancelled() const override { return true; }
  void loginWrapperLoginCancelled() override;
  // People.
  void peopleSucceededWithData(const GLWPeopleList& people);
  void peopleFailedWithError(const platform::Error& error);
  // GLWAddressTransferWrapperDelegate
  void addressTransferSucceded(const GLWContacts& contacts) override;
  void addressTransferFailed(const GLWAddressTransferResults& results) override;
  // AppListener
  void appEnteredBackground() override {}
  void appEnteredForeground() override;
  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;

  static platform::Value assemblyContextData(const std::optional<GLWPeopleList>& list);
  static void showContactList(const std::optional<GLWPeopleList>& list);
  static bool isCountryInternationalForContact(const GLWPeople& person);
  static bool shouldFilterInternationalCountries();
  static GLWPeopleList filterOutInternationalContacts(const GLWPeopleList& people);

  // The shared state (tests read it).
  static const std::optional<GLWPeopleList>& glimperaContacts();
  static const std::optional<GLWPeopleList>& deviceContacts();
  static bool isDeviceListPending();
  static bool loggedInWithRealAccount();
  static void resetForTesting();

 private:
  explicit GLWContactCollectionWrapper(std::weak_ptr<GLWContactCollectionWrapperDelegate> delegate);
  void startPeopleTask();
  // The access answer, on the main thread.
  void accessAnswered(bool granted);
  void trackDeviceContacts(const char* result);
  void tellDelegate(const std::optional<GLWPeopleList>& list);

  std::weak_ptr<GLWContactCollectionWrapperDelegate> delegate_;
};
