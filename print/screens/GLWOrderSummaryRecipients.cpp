// The checkout's recipient: the product wording of mail delivery, the first
// shipping contact (a complete host address, the newest recent address, or
// the first of the user's contacts by name), its save to the address book
// before it becomes the order address, and the address row's sheet and the
// contact screens it opens.
#include <algorithm>
#include <unordered_map>

#include "platform/core/log.h"
#include "platform/text/string_ops.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWStringUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWServerProject.h"
#include "print/recipients/GLWAddressBookTasks.h"
#include "print/recipients/GLWContactListTable.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/screens/GLWOrderSummaryParts.h"
#include "print/screens/GLWOrderSummaryViewController.h"

using glw_checkout::tx;
using platform::Value;

namespace {

// Sets the project's product wording for mail delivery, picks a first shipping recipient for the
// checkout, and drives the address row's action sheet and the contact screens it opens.
// onGetContacts marks the order as mail order and may adopt a complete host shipping address at
// once. It then either collects contacts, when the held detail sheet is of this product or was
// already fetched again, or fetches the sheet anew. contactCollectionSuccessful sorts, filters and
// groups the contacts and hands the newest usable recent contact, or else the alphabetically first
// one, to handleAddressSelection. That method saves the contact to the address book, and both save
// callbacks set the order address and refresh the view. The goToSelectAddress_ flag sends the next
// collection result to the contact list instead.
constexpr const char* kMailOrder = "mailOrder";

// A text counts as present only when it is set and still non-empty after trimming whitespace and
// newlines, so "  " counts as absent.
bool present(const GLWText& t) { return t && !GLWOrderSummaryViewController::trimStrings(*t).empty(); }

// A person the checkout may choose by itself: a name to address and an
// address that is more than blanks.
bool usableRecipient(const GLWPeople& person) {
  // A person with no address list, an empty list or a null first entry is rejected before any
  // contact is built.
  if (!person.addressList || person.addressList->empty() || !person.addressList->front()) return false;
  // Only the first address is examined, so later addresses never make a person usable.
  auto contact = GLWAddressBook::withPeopleContact(&person, person.addressList->front().get());
  // Either a first or a last name is enough.
  if (!present(contact->firstName) && !present(contact->lastName)) return false;
  const auto& a = contact->address;
  return a && (present(a->street1) || present(a->street2) || present(a->street3) || present(a->city) ||
               present(a->province) || present(a->postalCode));
}

// Unknown keys and unset fields give "", so such people compare equal on that key.
std::string propertyOf(const GLWPeople& person, const std::string& key) {
  if (key == "lastName") return person.lastName.value_or("");
  if (key == "displayName") return person.displayName.value_or("");
  if (key == "email") return person.email.value_or("");
  return "";
}

}  // namespace

// Gives the project a description and unit names from the product info for mail order in the
// device's country, falling back to "mailForMe". It changes nothing when the project or store is
// missing or when neither lookup finds info.
void GLWOrderSummaryViewController::updateDeliveryChoiceView() {
  auto& controller = GLWWidgetController::sharedController();
  const auto& project = controller.project();
  const auto& store = controller.productInfoUtil();
  if (!project || !store) return;
  // For product type 3000, the type is first replaced by the SDK product id found for the server
  // project's leading mrch id (-1 when there is none). If no info is found, the type stays 3000.
  if (project->productType() == 3000) {
    const auto& server = controller.serverProject();
    if (auto info = store->getProductInfoWithMrchId(server ? server->leadingMrchId : -1))
      project->setProductType(static_cast<std::int32_t>(info->sdkProductId));
  }
  const std::string country = GLWUIUtils::getCountryCode();
  auto info = store->getProductInfo(project->productType(), std::string(kMailOrder), country);
  if (!info) info = store->getProductInfo(project->productType(), std::string("mailForMe"), country);
  if (!info) return;
  // Example: with 3 items, displayNamePlural "Prints" and displaySize "4x6" give "Prints 4x6".
  // Unset parts become "" but the space remains.
  const auto name = project->getNumberOfItems() > 1 ? info->displayNamePlural : info->displayName;
  project->setProductDescription(name.value_or("") + " " + info->displaySize.value_or(""));
  project->setProductUnitsSingular(info->displayName);
  project->setProductUnitsPlural(info->displayNamePlural);
}

// Trims both ends of the text; inner whitespace is kept.
std::string GLWOrderSummaryViewController::trimStrings(const std::string& text) {
  return platform::trimming(text, platform::CharacterSet::whitespaceAndNewline());
}

// Blank-only fields are reset to unset, so presence checks such as the completeness test in
// onGetContacts treat them as missing.
void GLWOrderSummaryViewController::setToNilIfEmpty(GLWAddress& a) {
  for (GLWText* field : {&a.fName, &a.lName, &a.street1, &a.street2, &a.street3, &a.city, &a.province, &a.country,
                         &a.postalCode})
    if (*field && trimStrings(**field).empty()) field->reset();
}

// Marks the order as mail order, may adopt the host's address, then starts either contact
// collection or a new fetch of the detail sheet; both paths show the spinner and disable controls.
void GLWOrderSummaryViewController::onGetContacts() {
  auto& controller = GLWWidgetController::sharedController();
  const auto& project = controller.project();
  if (project) project->setDeliveryOption(std::string(kMailOrder));

  if (const auto& user = controller.userInfo(); user && user->shippingAddress) {
    GLWAddress& host = *user->shippingAddress;
    // host refers to the user's stored shipping address itself, so its blank fields are cleared
    // there too.
    setToNilIfEmpty(host);
    const std::string& locale = controller.globalLocale();
    // For these two locales street2 is also required.
    const bool needsStreet2 = locale == "de_DE" || locale == "fr_FR";
    // A complete address becomes the order address directly, without an address-book save. The
    // contact collection below still runs and may replace it through handleAddressSelection.
    if (host.fName && host.lName && host.street1 && host.postalCode && host.city && host.province && host.country &&
        (!needsStreet2 || host.street2)) {
      auto contact = std::make_shared<GLWAddressBook>();
      contact->firstName = host.fName;
      contact->lastName = host.lName;
      contact->address = std::make_shared<GLWAddressBookAddress>();
      contact->address->street1 = host.street1;
      contact->address->street2 = host.street2;
      contact->address->street3 = host.street3;
      contact->address->postalCode = host.postalCode;
      contact->address->city = host.city;
      contact->address->province = host.province;
      contact->address->country = host.country;
      controller.setOrderAddress(contact);
    }
  }

  // -1 when there is no project.
  const std::int64_t mrchId = project ? project->getMrchId() : -1;
  const auto& spec = controller.projectSpec();
  // The sheet matches only when its mrchId is a number equal to the project's.
  const bool sameProduct = spec && spec->mrchId.isNumber() && spec->mrchId.intValue() == mrchId;
  // A second mismatch after the sheet was fetched again would only fetch it
  // once more: the contacts are collected then.
  if (sameProduct || specReloaded_) {
    // The wrapper is kept as a member; its results come back through contactCollectionSuccessful
    // or contactCollectionFailed.
    contactWrapper_ = GLWContactCollectionWrapper::create(std::weak_ptr<GLWContactCollectionWrapperDelegate>(fillListener()));
    GLWSpinner::startActivityIndicator(*this);
    enableControls(false);
    contactWrapper_->getGlimperaContactCollection();
    return;
  }
  if (spec) platform::logWarning(glw_checkout::kLog, " the detail sheet held is of another product; fetching it again");
  specReloaded_ = true;
  // The cached order, price and shipping options are dropped so they are rebuilt for this product.
  controller.setServerOrder(nullptr);
  // A server-backed project keeps its server project, repointed at this product's mrch id; any
  // other project drops it.
  if (project && std::dynamic_pointer_cast<GLWProjectServerProject>(project)) {
    if (const auto& server = controller.serverProject()) server->leadingMrchId = mrchId;
  } else {
    controller.setServerProject(nullptr);
  }
  controller.setPriceInfo(nullptr);
  controller.setShippingOptions(nullptr);
  GLWSpinner::startActivityIndicator(*this);
  enableControls(false);
  startProjectSpecTask(mrchId);
  if (const auto& tracker = controller.tracker()) {
    platform::Dict props;
    GLWTrackingHelper::addProperty(props, "DeliveryOption", std::string("ShipTo"));
    tracker->trackEventOnce("DeliveryOptionSelected", props);
  }
}

// Chooses a recipient from the collected contacts; an absent list leaves everything as it is.
void GLWOrderSummaryViewController::contactCollectionSuccessful(const std::optional<GLWPeopleList>& list) {
  if (!list) return;
  // When the call comes from Select Address, the list is only shown and the flag cleared; no
  // recipient is chosen.
  if (goToSelectAddress_) {
    GLWContactCollectionWrapper::showContactList(list);
    goToSelectAddress_ = false;
    GLWSpinner::stopActivityIndicatorOnSameThread(*this);
    enableControls(true);
    return;
  }
  const Value context = GLWContactCollectionWrapper::assemblyContextData(list);
  inputContactList_.clear();
  // Entries that are not GLWPeople objects are skipped.
  for (const auto& v : context["contactList"].list())
    if (auto person = v.object<GLWPeople>()) inputContactList_.push_back(person);
  recentContactList_.clear();
  const Value& recent = context["recentContactList"];
  // Only the newest recent contact is considered, and only when it is usable; older recent
  // contacts are never kept.
  if (recent.isList() && recent.size() > 0)
    if (auto newest = recent.at(0).object<GLWPeople>(); newest && usableRecipient(*newest))
      recentContactList_.push_back(newest);
  populateCharIndex();
  // The contacts are sorted by last name then display name, duplicates and unusable entries are
  // dropped, and the rest are bucketed by index letter.
  groupedContactList_ = populateDictionaryWithGroupedDataFromArray(
      filteredListFromSortedList(getSortedArrayFrom(inputContactList_, "lastName", "displayName")));
  // The candidate is the first person of the first non-empty group in index order (A to Z, then
  // #).
  std::shared_ptr<GLWPeople> candidate;
  for (const auto& group : groupedContactList_)
    if (!group.empty()) {
      candidate = group.front();
      break;
    }
  // A recent contact wins over the candidate. With neither, the view refreshes directly and keeps
  // any host address set earlier.
  if (!recentContactList_.empty())
    handleAddressSelection(recentContactList_.front(), true);
  else if (candidate)
    handleAddressSelection(candidate, false);
  else
    orderViewWillAppear();
}

void GLWOrderSummaryViewController::contactCollectionFailed(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  if (auto right = navigationItem().rightBarButtonItem()) right->setEnabled(true);
  GLWUIUtils::showModalAlertWithTitle(
      tx("Contact Retrieval"),
      tx("Unable to get contact lists from your device, or from Glimpera. You can still add contacts manually."),
      tx("Okay"));
}

// The ("lastName", "displayName") pair uses the contact table's own order. Any other pair uses a
// stable sort here that drops null entries and compares key1, then key2, case-insensitively under
// the locale.
GLWPeopleList GLWOrderSummaryViewController::getSortedArrayFrom(const GLWPeopleList& list, const std::string& key1,
                                                                const std::string& key2) {
  if (key1 == "lastName" && key2 == "displayName") return GLWContactListTable::sorted(list);
  GLWPeopleList out;
  for (const auto& p : list)
    if (p) out.push_back(p);
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    const int first = platform::localizedCaseInsensitiveCompare(propertyOf(*a, key1), propertyOf(*b, key1));
    if (first != 0) return first < 0;
    return platform::localizedCaseInsensitiveCompare(propertyOf(*a, key2), propertyOf(*b, key2)) < 0;
  });
  return out;
}

// A person is dropped when it has no address, when its first-address record has a phone number
// that is non-empty once spaces are removed, when a kept record with the same name is a base
// contact of it, or when it is unusable. Because the input is sorted, the first of several equals
// is the one kept.
GLWPeopleList GLWOrderSummaryViewController::filteredListFromSortedList(const GLWPeopleList& sorted) {
  GLWPeopleList kept;
  // Kept records by their names: equal base contacts have equal names, so
  // only those are compared.
  std::unordered_map<std::string, std::vector<std::shared_ptr<GLWAddressBook>>> keptRecords;
  for (const auto& person : sorted) {
    if (!person || !person->addressList || person->addressList->empty()) continue;
    auto record = GLWAddressBook::withPeopleContact(person.get(), person->addressList->front().get());
    if (record->phoneNumber && !platform::replacingOccurrences(*record->phoneNumber, " ", "").empty()) continue;
    // The NUL between the names keeps "Ann"+"Lee" and "AnnL"+"ee" apart.
    auto& same = keptRecords[record->firstName.value_or("") + '\0' + record->lastName.value_or("")];
    if (std::any_of(same.begin(), same.end(),
                    [&](const auto& other) { return GLWContactUtils::isBaseContact(*other, *record); }))
      continue;
    // An unusable person is never recorded, so it cannot block a later person with the same name.
    if (!usableRecipient(*person)) continue;
    same.push_back(record);
    kept.push_back(person);
  }
  return kept;
}

// Groups run parallel to charIndex_, so populateCharIndex must run first; with an empty index
// every person is dropped. A person whose key is not in the index is dropped, and an empty key
// goes to "N".
std::vector<GLWPeopleList> GLWOrderSummaryViewController::populateDictionaryWithGroupedDataFromArray(
    const GLWPeopleList& list) const {
  std::vector<GLWPeopleList> groups(charIndex_.size());
  for (const auto& person : list) {
    std::string key = GLWContactListTable::groupKey(*person);
    if (key.empty()) key = "N";
    auto at = std::find(charIndex_.begin(), charIndex_.end(), key);
    if (at != charIndex_.end()) groups[static_cast<std::size_t>(at - charIndex_.begin())].push_back(person);
  }
  return groups;
}

// Builds 27 labels, A to Z then "#", each passed through tx. Group keys must equal these
// translated labels to be placed.
std::vector<std::string> GLWOrderSummaryViewController::createDefaultCharArray() {
  std::vector<std::string> index;
  for (char c = 'A'; c <= 'Z'; ++c) index.push_back(tx(std::string(1, c)));
  index.push_back(tx("#"));
  return index;
}

void GLWOrderSummaryViewController::populateCharIndex() { charIndex_ = createDefaultCharArray(); }

// Builds the contact from the first address, or from none, and carries over the device record id.
// It clears a "UIN" shipping option on the server order and keeps the contact pending while the
// save runs; the order address is set only in the save callbacks.
void GLWOrderSummaryViewController::handleAddressSelection(const std::shared_ptr<GLWPeople>& person, bool) {
  if (!person) return;
  auto& controller = GLWWidgetController::sharedController();
  const GLWContactAddress* first =
      person->addressList && !person->addressList->empty() ? person->addressList->front().get() : nullptr;
  auto contact = GLWAddressBook::withPeopleContact(person.get(), first);
  contact->deviceRecordId = person->deviceRecordId;
  if (const auto& order = controller.serverOrder(); order && order->shippingOption == std::optional<std::string>("UIN"))
    order->shippingOption.reset();
  currentAddressBookObj_ = contact;
  std::make_shared<GLWSaveAddressBookTask>(controller.auth(), contact, fillListener())->start();
}

void GLWOrderSummaryViewController::saveAddressBookSuccededWithData(const std::shared_ptr<GLWAddressBook>& contact) {
  // The contact the save returns is preferred; a null one falls back to the pending contact.
  GLWWidgetController::sharedController().setOrderAddress(contact ? contact : currentAddressBookObj_);
  currentAddressBookObj_.reset();
  orderViewWillAppear();
}

void GLWOrderSummaryViewController::saveAddressBookFailedWithError(const platform::Error& error) {
  platform::logInfo(glw_checkout::kLog, " the chosen contact was not saved to the address book (" + std::to_string(error.code) +
                    "); it is used unsaved");
  // The pending contact is used unsaved; if none is pending, only the view refreshes.
  if (currentAddressBookObj_) {
    GLWWidgetController::sharedController().setOrderAddress(currentAddressBookObj_);
    currentAddressBookObj_.reset();
  }
  orderViewWillAppear();
}

// --- the address row ---

void GLWOrderSummaryViewController::addressButtonClicked() {
  couponCodeText->resignFirstResponder();
  restoreCouponInfoView();
  // Logged-in state 1 is treated as signed in, here and when the sheet's buttons are read back.
  const bool signedIn = GLWAuthUtils::currentLoggedInState() == 1;
  const bool haveAddress = GLWWidgetController::sharedController().orderAddress() != nullptr;
  // With no order address the add screen opens at once; otherwise the sheet offers Edit, Select
  // (signed-in only) and Add.
  if (!haveAddress) {
    goToAddAddressScreen();
    return;
  }
  std::vector<std::string> buttons{tx("Edit Address")};
  if (signedIn) buttons.push_back(tx("Select Address"));
  buttons.push_back(tx("Add Address"));
  addressActionSheet = platform::ActionSheet::create("", std::weak_ptr<platform::ActionSheetDelegate>(self()),
                                                     tx("Cancel"), std::nullopt, std::move(buttons));
  addressActionSheet->showInView(*view());
}

void GLWOrderSummaryViewController::actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, long index) {
  if (&sheet == userOperationSheet.get()) {
    userOperationSheetClickedButtonAtIndex(index);
    return;
  }
  if (&sheet != addressActionSheet.get()) return;
  if (!GLWWidgetController::sharedController().orderAddress()) return;
  // Button indices follow the signed-in state at tap time: signed in gives 0 Edit, 1 Select, 2
  // Add; otherwise 0 Edit, 1 Add.
  if (GLWAuthUtils::currentLoggedInState() == 1) {
    if (index == 0) goToEditAddressScreen();
    if (index == 1) goToSelectAddressScreen();
    if (index == 2) goToAddAddressScreen();
    return;
  }
  if (index == 0) goToEditAddressScreen();
  if (index == 1) goToAddAddressScreen();
}

void GLWOrderSummaryViewController::goToAddAddressScreen() {
  // Opens screen 12 with only the mail-order type and no contact to edit.
  GLWWidgetController::sharedController().showUIScreen(12, nullptr,
                                                       Value(platform::Dict{{"orderType", Value(kMailOrder)}}));
}

void GLWOrderSummaryViewController::goToEditAddressScreen() {
  auto& controller = GLWWidgetController::sharedController();
  const auto& address = controller.orderAddress();
  if (!address) return;
  const auto& project = controller.project();
  // The edit screen gets the current order address and a title; the order type is added only when
  // the project has a delivery option.
  platform::Dict context{{"editContactTitle", Value(tx("EDIT CONTACT"))}, {"editContact", Value::object(address)}};
  if (project && project->deliveryOption()) context["orderType"] = Value(*project->deliveryOption());
  controller.showUIScreen(12, nullptr, Value(std::move(context)));
}

void GLWOrderSummaryViewController::goToSelectAddressScreen() {
  // The flag is set first so that the collection result opens the contact list instead of choosing
  // a recipient.
  goToSelectAddress_ = true;
  contactWrapper_ = GLWContactCollectionWrapper::create(std::weak_ptr<GLWContactCollectionWrapperDelegate>(fillListener()));
  contactWrapper_->getGlimperaContactCollection();
  GLWSpinner::startActivityIndicator(*this);
  enableControls(false);
}
