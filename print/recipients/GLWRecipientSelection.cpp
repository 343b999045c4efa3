// The contact list's recipient selection: taps on contacts and on the own
// address, the postal-code check, ticking through the selection
// notification, the header, and the recipient set saved as an address group.
#include "platform/core/notification_center.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/codec.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/recipients/GLWAddressBookTasks.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/recipients/GLWKitContactListController.h"
#include "print/recipients/GLWRecipientNotifications.h"

using platform::Dict;
using platform::List;
using platform::Value;

namespace {

std::string tx(const std::string& key) { return GLWUIUtils::text(key); }

// Hears the list's save tasks and passes their answers on while it lives.
class SelectionTasks : public GLWTaskDelegate {
 public:
  // The list is held weakly, so a task that outlives the list screen neither keeps it alive nor
  // calls into it.
  explicit SelectionTasks(std::weak_ptr<GLWKitContactListController> list) : list_(std::move(list)) {}
  // Only the four save outcomes are claimed: success and failure for an address-book save, and the
  // same pair for an address-group save.
  bool respondsTo(std::string_view s) const override {
    return s == kGLWSaveAddressBookSucceeded || s == kGLWSaveAddressBookFailed || s == kGLWSaveAddressGroupSucceeded ||
           s == kGLWSaveAddressGroupFailed;
  }
  // An address-book success passes the value's contact object, which may be null; a group success
  // passes nothing. If the list is gone, the result is dropped.
  void performWithObject(std::string_view s, const Value& object) override {
    auto list = list_.lock();
    if (!list) return;
    if (s == kGLWSaveAddressBookSucceeded)
      list->saveAddressBookSuccededWithData(object.object<GLWAddressBook>());
    else if (s == kGLWSaveAddressGroupSucceeded)
      list->saveAddressGroupSuccededWithData();
  }
  // Each failure goes to its matching handler, and that handler re-enables interaction.
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto list = list_.lock();
    if (!list) return;
    if (s == kGLWSaveAddressBookFailed)
      list->saveAddressBookFailedWithError(error);
    else if (s == kGLWSaveAddressGroupFailed)
      list->saveAddressGroupFailedWithError(error);
  }

 private:
  std::weak_ptr<GLWKitContactListController> list_;
};

// The poster is the notification's object. The cell key is added only for a known cell;
// notifyNewMultiContactSelect uses its presence to choose between ticking a row and its other
// branches.
void postSelected(const void* poster, const std::shared_ptr<GLWAddressBook>& contact,
                  const std::shared_ptr<GLWKitContactListCell>& cell) {
  Dict info{{kGLWSelectedContactKey, Value::object(contact)}};
  if (cell) info[kGLWSelectedContactCellKey] = Value::object(cell);
  platform::NotificationCenter::defaultCenter().post(kGLWContactSelectedNotification, poster, Value(std::move(info)));
}

// Creates an empty set when none exists, so callers can push or remove without a null check.
GLWWidgetController::ContactList& recipientSet() {
  auto& set = GLWWidgetController::sharedController().selectedContactsList();
  if (!set) set.emplace();
  return *set;
}

// Accepts only one to nine ASCII digits. The limit keeps the later std::stoul within even a 32-bit
// unsigned long: "999999999" passes, while "1234567890" and "3a" fail.
bool isDecimal(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Both save tasks take their authentication from here: the kit's dummy one when the logged-in
// state is 2, otherwise the regular one.
std::shared_ptr<GLWAuthentication> GLWKitContactListController::taskAuth() {
  auto& kit = GLWWidgetController::sharedController();
  return GLWAuthUtils::currentLoggedInState() == 2 ? kit.dummyAuth() : kit.auth();
}

// Images are compared by their PNG encodings, byte for byte. A null image or a failed encoding
// counts as unequal. A cell's tick state is read this way.
bool GLWKitContactListController::imageIsEqualTo(const platform::ImagePtr& a, const platform::ImagePtr& b) {
  if (!a || !b) return false;
  auto first = platform::imagePNGRepresentation(*a);
  auto second = platform::imagePNGRepresentation(*b);
  return first && second && *first == *second;
}

// Matches only publisher-auth-domain errors whose errorCode is text equal to
// CONTACT_ALREADY_EXISTS, ignoring case.
bool GLWKitContactListController::isContactAlreadyExistsError(const platform::Error& error) {
  if (error.domain != kGLWPublisherAuthDomain) return false;
  const Value* code = error.userInfo.find("errorCode");
  return code && code->isText() && platform::caseInsensitiveCompare(code->text(), "CONTACT_ALREADY_EXISTS") == 0;
}

// Hears selections from any poster. The controller is held weakly, so a late notification does
// nothing. showOrderSummary removes this registration.
void GLWKitContactListController::observeSelections() {
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  platform::NotificationCenter::defaultCenter().addObserver(
      this, kGLWContactSelectedNotification, nullptr, nullptr, [weak](const platform::Notification& n) {
        if (auto s = std::dynamic_pointer_cast<GLWKitContactListController>(weak.lock()))
          s->notifyNewMultiContactSelect(n);
      });
}

// --- taps ---

void GLWKitContactListController::handleAddressSelection(const std::shared_ptr<GLWPeople>& person) {
  if (!person) return;
  const GLWContactAddress* first =
      person->addressList && !person->addressList->empty() ? person->addressList->front().get() : nullptr;
  // The view is tagged with the tapped section and row when one is recorded, plus the all-contacts
  // tag, so an edit can be routed back to this row.
  auto contact = GLWAddressBook::withPeopleContact(person.get(), first);
  contact->deviceRecordId = person->deviceRecordId;
  if (selectedIndex_) contact->contactListIndex = std::make_pair(selectedIndex_->section, selectedIndex_->row);
  contact->contactList = kGLWContactListAll;
  // A person already marked selected is posted again with the tapped cell, without any check, and
  // the observer then unticks that cell.
  if (person->isSelected) {
    contact->isSelected = true;
    postSelected(this, contact, selectedCell_);
    return;
  }
  // In "mailOrder" the contact is remembered for the task outcome. Local errors open screen 12;
  // otherwise the contact is saved and interaction stays off until a save outcome arrives.
  if (orderType_ == "mailOrder") {
    const auto errors = GLWContactUtils::validateAddressBookToReturnErrorList(*contact);
    selectedContact_ = contact;
    if (!errors.empty()) {
      editInvalidAddress(contact, errors);
      return;
    }
    auto me = std::static_pointer_cast<GLWKitContactListController>(shared_from_this());
    std::make_shared<GLWSaveAddressBookTask>(taskAuth(), contact, std::make_shared<SelectionTasks>(me))->start();
    setInteractionEnabled(false);
  } else if (mailForMe()) {
    validateAddressBookWithGoogleAPI(contact);
  }
}

void GLWKitContactListController::selectMyAddress() {
  // Does nothing when the button is missing or disabled, or when there is no own address.
  if (!myAddressButton || !myAddressButton->isEnabled() || !myAddress_) return;
  if (mailForMe()) {
    // A ticked own address is unticked at once, with no notification. An unticked one goes through
    // contact validation with no cell, so the observer takes its own-address branch.
    if (myAddress_->isSelected) {
      GLWContactUtils::removeContactFromArray(*myAddress_, recipientSet());
      myAddrCheckImg->setImage(platform::imageNamed("check_select_off.png"));
      myAddress_->isSelected = false;
    } else {
      selectedContact_ = myAddress_;
      selectedCell_.reset();
      // A row left under correction does not stand for the own address.
      selectedIndex_.reset();
      validateAddressBookWithGoogleAPI(myAddress_);
    }
    // In the validation path the header is refreshed again once the selection notification
    // arrives.
    updateHeaderAfterContactSelection();
    return;
  }
  // Outside "mailForMe" the own address becomes the order address without any validation.
  GLWWidgetController::sharedController().setOrderAddress(myAddress_);
  GLWContactUtils::evaluateContactCountryAndProceedToSummaryScreen(*myAddress_);
}

void GLWKitContactListController::addContact() {
  // The user's shipping address is passed as the starting contact only when it exists and
  // converts.
  Dict context{{"orderType", Value(orderType_)}};
  if (const auto& info = GLWWidgetController::sharedController().userInfo(); info && info->shippingAddress)
    if (auto contact = GLWCommonUtilities::marshalAddress(info->shippingAddress))
      context["editContact"] = Value::object(contact);
  GLWWidgetController::sharedController().showUIScreen(12, nullptr, Value(std::move(context)));
}

// --- checks ---

void GLWKitContactListController::validateAddressBookWithGoogleAPI(const std::shared_ptr<GLWAddressBook>& contact) {
  // Local errors go to the edit screen before any lookup. selectedContact_ is set only after they
  // pass, and the lookup outcome applies to whatever it holds then.
  if (!contact) return;
  const auto errors = GLWContactUtils::validateAddressBookToReturnErrorList(*contact);
  if (!errors.empty()) {
    editInvalidAddress(contact, errors);
    return;
  }
  selectedContact_ = contact;
  // A contact without an address or postal code is looked up with an empty code.
  const std::string code = contact->address ? contact->address->postalCode.value_or("") : std::string();
  auto me = std::static_pointer_cast<GLWLocationByZipCodeTaskDelegate>(
      std::static_pointer_cast<GLWKitContactListController>(shared_from_this()));
  std::make_shared<GLWLocationByZipCodeTask>(code, me)->start();
}

// Passes only when the postal code and city are non-empty, the looked-up state equals the
// province, and the looked-up country code equals the country. For example, a lookup with no state
// fails, and the contact goes to the edit screen with province and postal code flagged.
void GLWKitContactListController::locationSucceededWithData(const std::shared_ptr<GLWLocationByZipCode>& location) {
  if (!selectedContact_) return;
  const auto& a = selectedContact_->address;
  const bool accepted = a && a->postalCode && !a->postalCode->empty() && a->city && !a->city->empty() && location &&
                        a->province && location->state && *a->province == *location->state && a->country &&
                        location->countryCode && *a->country == *location->countryCode;
  if (!accepted) {
    editInvalidAddress(selectedContact_, {kGLWAddressErrorProvince, kGLWAddressErrorPostalCode});
    return;
  }
  // Passing marks the contact selected and posts it with the remembered cell; that post is what
  // ticks the row.
  selectedContact_->isSelected = true;
  postSelected(this, selectedContact_, selectedCell_);
}

void GLWKitContactListController::locationFailedWithError(const platform::Error&) {
  // A lookup that could not be made does not hold the contact back.
  if (!selectedContact_) return;
  selectedContact_->isSelected = true;
  postSelected(this, selectedContact_, selectedCell_);
}

// Screen 12 receives the contact, the order type, the flagged field names as a list of texts and,
// if one is remembered, the cell.
void GLWKitContactListController::editInvalidAddress(const std::shared_ptr<GLWAddressBook>& contact,
                                                     const std::vector<std::string>& errors) {
  List keys;
  for (const auto& e : errors) keys.emplace_back(e);
  Dict context{{"editContact", Value::object(contact)},
               {"orderType", Value(orderType_)},
               {"invalidAddressErrorFields", Value(std::move(keys))}};
  if (selectedCell_) context["selectedCell"] = Value::object(selectedCell_);
  GLWWidgetController::sharedController().showUIScreen(12, nullptr, Value(std::move(context)));
}

// --- ticking ---

void GLWKitContactListController::notifyNewMultiContactSelect(const platform::Notification& n) {
  // Each entry may be absent and is then treated as null.
  const Value* r = n.userInfo.find(kGLWSelectedContactKey);
  const Value* c = n.userInfo.find(kGLWSelectedContactCellKey);
  const Value* e = n.userInfo.find(kGLWIsContactEditedKey);
  auto contact = r ? r->object<GLWAddressBook>() : nullptr;
  auto cell = c ? c->object<GLWKitContactListCell>() : nullptr;
  auto edited = e ? e->object<GLWAddressBook>() : nullptr;
  std::shared_ptr<GLWPeople> person;
  const auto& data = dataInUse();
  // The person behind the last tapped row is used only while the recorded index still falls inside
  // the data in use, so that the person's selected flag can follow the tick.
  if (selectedIndex_ && selectedIndex_->section >= 0 && static_cast<std::size_t>(selectedIndex_->section) < data.size()) {
    const auto& section = data[static_cast<std::size_t>(selectedIndex_->section)];
    if (selectedIndex_->row >= 0 && static_cast<std::size_t>(selectedIndex_->row) < section.size())
      person = section[static_cast<std::size_t>(selectedIndex_->row)];
  }
  // Where there is a cell, its current image decides. On means remove the contact from the set and
  // untick; off means tick and append. A repeat tap on a ticked row arrives here and is unticked.
  if (cell && cell->checkboxImgView) {
    if (imageIsEqualTo(cell->checkboxImgView->image(), platform::imageNamed("check_select_on.png"))) {
      if (contact) {
        GLWContactUtils::removeContactFromArray(*contact, recipientSet());
        contact->isSelected = false;
      }
      cell->checkboxImgView->setImage(platform::imageNamed("check_select_off.png"));
      if (person) person->isSelected = false;
    } else {
      cell->checkboxImgView->setImage(platform::imageNamed("check_select_on.png"));
      if (person) person->isSelected = true;
      if (contact) {
        // The email is cleared before the contact joins the set; the own-address and edited
        // branches do the same.
        contact->email.reset();
        recipientSet().push_back(contact);
      }
    }
    // After an edit, the row's person also takes the edited names and address.
    if (edited && person) GLWRecentContactsTableViewController::takeContactData(*person, *edited);
  } else if (selectedContact_ && !selectedIndex_) {
    // No cell, no recorded row and a pending contact means the own address passed validation, so
    // it is ticked and added.
    if (myAddress_) {
      myAddrCheckImg->setImage(platform::imageNamed("check_select_on.png"));
      myAddress_->isSelected = true;
      myAddress_->email.reset();
      recipientSet().push_back(myAddress_);
    }
  } else if (edited) {
    edited->email.reset();
    recipientSet().push_back(edited);
    insertNewContactRowInTable(GLWContactUtils::addressBook2GlwPeople(edited.get()));
  }
  // Each path clears the pending row and contact, so the next tap starts fresh.
  selectedIndex_.reset();
  selectedContact_.reset();
  updateHeaderAfterContactSelection();
}

void GLWKitContactListController::notifyContactEdited(const platform::Notification& n) {
  const Value* c = n.userInfo.find(kGLWEditedContactKey);
  auto contact = c ? c->object<GLWAddressBook>() : nullptr;
  // Only indexed contacts tagged with the all-contacts list are handled here; recent-list edits go
  // to the recent table.
  if (!contact || !contact->contactListIndex || contact->contactList != std::optional<std::string>(kGLWContactListAll))
    return;
  // Both parts of the index are range-checked, and an index out of range returns without clearing
  // the pending selection.
  const auto [sectionIndex, row] = *contact->contactListIndex;
  const auto& data = dataInUse();
  if (sectionIndex < 0 || static_cast<std::size_t>(sectionIndex) >= data.size()) return;
  const auto& section = data[static_cast<std::size_t>(sectionIndex)];
  if (row < 0 || static_cast<std::size_t>(row) >= section.size()) return;
  if (const auto& person = section[static_cast<std::size_t>(row)])
    GLWRecentContactsTableViewController::takeContactData(*person, *contact);
  selectedIndex_.reset();
  selectedContact_.reset();
}

// An absent or empty set restores the RECIPIENTS title and removes Done. Otherwise the title shows
// the count; for example, 3 gives "3 " followed by the translated SELECTED.
void GLWKitContactListController::updateHeaderAfterContactSelection() {
  const auto& set = GLWWidgetController::sharedController().selectedContactsList();
  const long n = set ? static_cast<long>(set->size()) : 0;
  if (n == 0) {
    navigationItem().setRightBarButtonItem(nullptr);
    GLWUIUtils::initTitle(tx("RECIPIENTS"), navigationItem());
    return;
  }
  GLWUIUtils::initTitle(platform::stringWithFormat("%ld %@", n, tx("SELECTED")), navigationItem());
  // Done is created once and stays while the set is non-empty. It is bound through a weak
  // reference to this controller.
  if (navigationItem().rightBarButtonItem()) return;
  auto button = GLWUIUtils::createRightContinueNavButtonWithTitle(
      tx("Done"), platform::ControlAction{"doneSelectingContacts",
                                          platform::bindWeak(platform::weakFrom(this),
                                                             &GLWKitContactListController::doneSelectingContacts)});
  navigationItem().setRightBarButtonItem(std::make_shared<platform::BarButtonItem>(button));
}

// --- single-recipient save ---

void GLWKitContactListController::proceedWithSavedContact(const std::shared_ptr<GLWAddressBook>& saved) {
  // A null contact stops here. Otherwise the contact becomes the order address and the summary
  // path follows, the same step used outside "mailForMe".
  if (!saved) return;
  GLWWidgetController::sharedController().setOrderAddress(saved);
  GLWContactUtils::evaluateContactCountryAndProceedToSummaryScreen(*saved);
}

void GLWKitContactListController::saveAddressBookSuccededWithData(const std::shared_ptr<GLWAddressBook>& saved) {
  setInteractionEnabled(true);
  // When the task returns no contact, the contact that was sent is used.
  proceedWithSavedContact(saved ? saved : selectedContact_);
}

void GLWKitContactListController::saveAddressBookFailedWithError(const platform::Error& error) {
  setInteractionEnabled(true);
  if (!selectedContact_) return;
  // An existing contact does not stop the order. The errorDescription text, when present, is
  // stored as its id, and the order goes on with the contact as sent.
  if (isContactAlreadyExistsError(error)) {
    const Value* id = error.userInfo.find("errorDescription");
    if (id && id->isText()) selectedContact_->contactId = id->text();
    proceedWithSavedContact(selectedContact_);
    return;
  }
  // Other failures are turned into error fields and sent to the edit screen.
  editInvalidAddress(selectedContact_, GLWContactUtils::handleAddressBookError(error, true));
}

// --- the recipient set ---

void GLWKitContactListController::doneSelectingContacts() {
  // Interaction stays off until a group-save outcome arrives.
  setInteractionEnabled(false);
  // A copy is taken so the failure handler can map result positions back to the contacts as they
  // were sent.
  sentContacts_ = recipientSet();
  auto group = std::make_shared<GLWAddressGroup>(sentContacts_);
  auto me = std::static_pointer_cast<GLWKitContactListController>(shared_from_this());
  std::make_shared<GLWSaveAddressGroupTask>(taskAuth(), group, std::make_shared<SelectionTasks>(me))->start();
}

void GLWKitContactListController::showOrderSummary() {
  // Stops hearing selections before leaving, so no more ticks reach this list.
  platform::NotificationCenter::defaultCenter().removeObserver(this, kGLWContactSelectedNotification);
  GLWWidgetController::sharedController().showUIScreen(
      5, nullptr, Value(Dict{{"ORDERSUMMARY_MODE", Value("M2H")}, {"orderType", Value(orderType_)}}));
}

void GLWKitContactListController::saveAddressGroupSuccededWithData() {
  setInteractionEnabled(true);
  showOrderSummary();
}

void GLWKitContactListController::saveAddressGroupFailedWithError(const platform::Error& error) {
  setInteractionEnabled(true);
  bool needsCorrection = false;
  const Value* description = error.userInfo.find("errorDescription");
  // The description is read as &-separated position=value entries. For example,
  // "0=CONTACT_ALREADY_EXISTS,123&2=X" gives contact 0 the id 123 and contact 2 the message X. Any
  // other error code, or a description that is not text, goes straight to the summary.
  if (error.code == kGLWErrorAddressGroup && description && description->isText()) {
    for (const auto& entry : platform::componentsSeparatedByString(description->text(), "&")) {
      const auto pair = platform::componentsSeparatedByString(entry, "=");
      // Skipped: entries without "=", entries with a non-decimal position, positions past the sent
      // copy, and empty slots.
      if (pair.size() < 2 || !isDecimal(pair[0])) continue;
      const auto position = static_cast<std::size_t>(std::stoul(pair[0]));
      if (position >= sentContacts_.size() || !sentContacts_[position]) continue;
      const auto& contact = sentContacts_[position];
      const std::string& value = pair[1];
      // A value with neither marker is an address problem. It is stored on the contact and leads
      // to the alert path.
      if (value.find("CONTACT_ALREADY_EXISTS") == std::string::npos &&
          value.find("ADDED_NEW_CONTACT") == std::string::npos) {
        contact->addressErrorMsg = value;
        needsCorrection = true;
        continue;
      }
      // Existing or newly added contacts take the second comma-separated part as their id, when it
      // is present.
      const auto parts = platform::componentsSeparatedByString(value, ",");
      if (parts.size() >= 2) contact->contactId = parts[1];
    }
  }
  // With no entry needing correction (for example, when all contacts existed or were added), the
  // summary follows as it does on success.
  if (!needsCorrection) {
    showOrderSummary();
    return;
  }
  GLWUIUtils::showModalAlertWithTitle(tx("Whoops!"), tx("Some recipients need\ncorrections to their address."),
                                      tx("Ok"));
  // The recipient-corrections screen is not part of the kit: the list stays,
  // its contacts marked, still ticking and unticking, and hears the contacts
  // corrected on the edit screen.
  auto& center = platform::NotificationCenter::defaultCenter();
  // The list, and the recent table when there is one, now hear edited contacts. Each checks the
  // contact's list tag, so an edit updates only the table it came from.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  center.addObserver(this, kGLWContactEditedNotification, nullptr, nullptr, [weak](const platform::Notification& n) {
    if (auto s = std::dynamic_pointer_cast<GLWKitContactListController>(weak.lock())) s->notifyContactEdited(n);
  });
  if (recentContactsController_) {
    std::weak_ptr<platform::ViewController> recent = recentContactsController_;
    center.addObserver(recentContactsController_.get(), kGLWContactEditedNotification, nullptr, nullptr,
                       [recent](const platform::Notification& n) {
                         if (auto r = std::dynamic_pointer_cast<GLWRecentContactsTableViewController>(recent.lock()))
                           r->notifyContactEdited(n);
                       });
  }
}
