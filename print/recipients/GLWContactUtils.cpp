/*
 * Converts device address-book persons into the kit's contact types and back, checks contacts and
 * maps the service's errors to error keys, and keeps the recent, own and last-order addresses in
 * the controller's store. Reads from the device go through the helpers textOf, firstEmail,
 * postalAddresses, field, deviceCountry and deviceProvince. Writes back go through deviceAddressOf
 * and setNames. Each device-book operation opens its own book, so edits and removals find the
 * person again by record ID and rebuild the whole address multi-value before saving. Shipping
 * decisions read the shared controller's project, shipping options and order.
 */
#include "print/recipients/GLWContactUtils.h"

#include "platform/addressbook/address_book.h"
#include "platform/addressbook/person.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/string_ops.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWModelReading.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/screens/GLWKitScreens.h"

using platform::ABMultiValue;
using platform::ABPerson;
using platform::Dict;
using platform::List;
using platform::Value;

namespace {

GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }

// A text counts as blank when it is absent or has nothing left once whitespace is trimmed.
// Validation uses this for names and address lines, so "  " is rejected there.
bool blank(const GLWText& text) {
  return !text || platform::trimming(*text, platform::CharacterSet::whitespace()).empty();
}

// Unlike blank, only absence or a zero length counts, so a country of " " passes the country
// check.
bool empty(const GLWText& text) { return !text || text->empty(); }

bool equalIgnoringCase(std::string_view a, std::string_view b) { return platform::caseInsensitiveCompare(a, b) == 0; }

// Lower-cased, without spaces, tabs, carriage returns and line feeds at either end.
std::string prepared(const std::string& text) {
  return platform::trimming(platform::lowercaseString(text), platform::CharacterSet::characters(" \t\r\n"));
}

// A property that is missing, or that holds a value other than text, reads as absent.
GLWText textOf(const ABPerson& person, platform::ABPropertyID property) {
  auto v = person.value(property);
  if (v && v->isText()) return v->text();
  return std::nullopt;
}

// Only the first e-mail entry is used; further addresses on the person are ignored.
GLWText firstEmail(const ABPerson& person) {
  auto emails = person.multiValue(platform::kABPersonEmailProperty);
  if (!emails || emails->count() == 0) return std::nullopt;
  Value v = emails->valueAtIndex(0);
  if (v.isText()) return v.text();
  return std::nullopt;
}

std::vector<Dict> postalAddresses(const ABPerson& person) {
  std::vector<Dict> out;
  auto addresses = person.multiValue(platform::kABPersonAddressProperty);
  if (!addresses) return out;
  // Each entry keeps its slot even when it is not a dictionary, so indexes here line up with the
  // multi-value's entry indexes that the edit and delete calls use.
  for (const auto& entry : addresses->entries()) out.push_back(entry.value.isDict() ? entry.value.dict() : Dict{});
  return out;
}

GLWText field(const Dict& address, const char* key) {
  auto found = address.find(key);
  if (found != address.end() && found->second.isText()) return found->second.text();
  return std::nullopt;
}

// The country of a device address: its code, else its name's code, else the kit's own.
GLWText deviceCountry(const Dict& address) {
  // The code field wins over the name. If the name is not found in the kit's list, the kit's own
  // country is used, so the result is never absent.
  GLWText country;
  if (auto code = field(address, platform::kABPersonAddressCountryCodeKey))
    country = platform::uppercaseString(*code);
  else if (auto name = field(address, platform::kABPersonAddressCountryKey))
    country = GLWContactUtils::getCountryCodeFromString(name);
  if (!country) country = platform::uppercaseString(GLWUIUtils::getCountryCode());
  return country;
}

GLWText deviceProvince(const Dict& address, const GLWText& country) {
  GLWText province = field(address, platform::kABPersonAddressStateKey);
  // Only US provinces are mapped. "california" becomes its code if the state list names it; a text
  // the list does not know stays as written.
  if (province && country == "US")
    if (auto code = GLWContactUtils::getStateCodeFromString(province)) province = code;
  return province;
}

// The store's value of `key` as a list (empty when absent or of another kind).
List storedList(const std::string& key) {
  // A stored value of any other kind reads as an empty list, so the next write to the recent list
  // replaces it.
  Value v = controller().objectForKey(key);
  return v.isList() ? v.list() : List{};
}

// Called after every cache write so the stored value is flushed at once.
void flush() { platform::UserDefaults::standard().synchronize(); }

}  // namespace

// ---- the device book ----

std::vector<std::shared_ptr<GLWPeople>> GLWContactUtils::getDeviceContactList() {
  std::vector<std::shared_ptr<GLWPeople>> out;
  // If the book cannot be opened, the result is an empty list, with no error shown.
  auto book = platform::ABAddressBook::createWithOptions();
  if (!book) return out;
  for (const auto& person : book->allPeople()) {
    // One device person can yield several entries, one for each postal address.
    auto people = ABPerson2glwPeople(*person);
    out.insert(out.end(), people.begin(), people.end());
  }
  return out;
}

std::vector<std::shared_ptr<GLWPeople>> GLWContactUtils::ABPerson2glwPeople(const ABPerson& person) {
  const GLWText first = textOf(person, platform::kABPersonFirstNameProperty);
  const GLWText last = textOf(person, platform::kABPersonLastNameProperty);
  const GLWText email = firstEmail(person);
  auto makePerson = [&] {
    auto p = std::make_shared<GLWPeople>();
    p->displayName = first;
    p->lastName = last;
    p->email = email;
    p->deviceRecordId = person.recordID();
    return p;
  };
  std::vector<std::shared_ptr<GLWPeople>> out;
  const auto addresses = postalAddresses(person);
  // A person without postal addresses still yields one entry, which has names and e-mail but no
  // address list.
  if (addresses.empty()) {
    out.push_back(makePerson());
    return out;
  }
  for (const auto& address : addresses) {
    auto p = makePerson();
    auto a = std::make_shared<GLWContactAddress>();
    if (auto street = field(address, platform::kABPersonAddressStreetKey)) {
      const auto lines = platform::componentsSeparatedByString(*street, "\n");
      if (lines.size() > 0) a->street1 = lines[0];
      if (lines.size() > 1) a->street2 = lines[1];
      // Lines after the third are folded into street3. For "a\nb\nc\nd\ne", street3 becomes
      // "c;d;e". deviceAddressOf with undoJoining turns ';' back into line breaks.
      if (lines.size() > 2) {
        std::string third = lines[2];
        for (std::size_t i = 3; i < lines.size(); ++i) third += ";" + lines[i];
        // Only one trailing ';' is dropped. This happens when the last street line is empty, as in
        // "a\nb\nc\n", which gives "c".
        if (!third.empty() && third.back() == ';') third.pop_back();
        a->street3 = third;
      }
    }
    GLWText country = deviceCountry(address);
    // "GB" is stored as "UK" here, but ABPerson2glwAddress keeps "GB".
    if (country && equalIgnoringCase(*country, "GB")) country = "UK";
    a->country = country;
    a->city = field(address, platform::kABPersonAddressCityKey);
    // The province lookup sees the already-mapped country, so only "US" triggers the state-code
    // mapping.
    a->province = deviceProvince(address, country);
    a->postalCode = field(address, platform::kABPersonAddressZIPKey);
    p->addressList = std::vector<std::shared_ptr<GLWContactAddress>>{a};
    out.push_back(std::move(p));
  }
  return out;
}

std::shared_ptr<GLWAddressBook> GLWContactUtils::ABPerson2glwAddress(const ABPerson& person, std::size_t index) {
  auto contact = std::make_shared<GLWAddressBook>();
  contact->firstName = textOf(person, platform::kABPersonFirstNameProperty);
  contact->lastName = textOf(person, platform::kABPersonLastNameProperty);
  contact->email = firstEmail(person);
  const auto addresses = postalAddresses(person);
  // An index past the last address returns the contact with names and e-mail only; the address
  // stays null.
  if (index >= addresses.size()) return contact;
  const Dict& address = addresses[index];
  auto a = std::make_shared<GLWAddressBookAddress>();
  if (auto street = field(address, platform::kABPersonAddressStreetKey)) {
    const auto lines = platform::componentsSeparatedByString(*street, "\n");
    if (lines.size() > 0) a->street1 = lines[0];
    if (lines.size() > 1) a->street2 = lines[1];
    // Unlike ABPerson2glwPeople, lines after the third are dropped rather than joined.
    if (lines.size() > 2) a->street3 = lines[2];
  }
  a->country = deviceCountry(address);
  a->city = field(address, platform::kABPersonAddressCityKey);
  a->province = deviceProvince(address, a->country);
  a->postalCode = field(address, platform::kABPersonAddressZIPKey);
  contact->address = std::move(a);
  return contact;
}

namespace {

Dict deviceAddressOf(const GLWAddressBook& contact, bool undoJoining) {
  Dict d;
  const auto& a = contact.address;
  if (!a) return d;
  // A missing street1 becomes an empty first line. street2 and street3 each add a line only when
  // present.
  std::string street = a->street1.value_or("");
  if (a->street2) street += "\n" + *a->street2;
  if (a->street3) {
    std::string third = *a->street3;
    // A literal ';' in street3 is kept when undoJoining is false, which is what
    // glwAddress2ABPerson passes.
    if (undoJoining)
      for (auto& c : third)
        if (c == ';') c = '\n';
    street += "\n" + third;
  }
  d[platform::kABPersonAddressStreetKey] = Value(street);
  auto put = [&](const char* key, const GLWText& v) {
    // Absent fields are left out of the dictionary instead of being stored as empty texts.
    if (v) d[key] = Value(*v);
  };
  put(platform::kABPersonAddressCityKey, a->city);
  put(platform::kABPersonAddressStateKey, a->province);
  put(platform::kABPersonAddressZIPKey, a->postalCode);
  put(platform::kABPersonAddressCountryKey, a->country);
  return d;
}

void setNames(ABPerson& person, const GLWAddressBook& contact) {
  // Absent names leave the person's existing values alone, which matters when editing a stored
  // record.
  if (contact.firstName) person.setValue(platform::kABPersonFirstNameProperty, Value(*contact.firstName));
  if (contact.lastName) person.setValue(platform::kABPersonLastNameProperty, Value(*contact.lastName));
}

}  // namespace

std::shared_ptr<ABPerson> GLWContactUtils::glwAddress2ABPerson(const GLWAddressBook& contact,
                                                               const std::optional<std::string>& label) {
  auto person = ABPerson::create();
  setNames(*person, contact);
  ABMultiValue addresses(platform::kABDictionaryPropertyType);
  // An absent label falls back to the home label.
  addresses.addValueAndLabel(Value(deviceAddressOf(contact, false)), label.value_or(platform::kABHomeLabel));
  person->setMultiValue(platform::kABPersonAddressProperty, std::move(addresses));
  return person;
}

void GLWContactUtils::editRecordInAddressBookWithContact(const GLWAddressBook& contact, std::int32_t index) {
  auto book = platform::ABAddressBook::createWithOptions();
  if (!book) return;
  auto person = book->personWithRecordID(contact.deviceRecordId);
  if (!person) return;
  setNames(*person, contact);
  auto old = person->multiValue(platform::kABPersonAddressProperty);
  // The list is rebuilt in full. Only the entry at `index` is replaced, and every entry keeps its
  // label. A negative or out-of-range index leaves all entries unchanged, but the book is still
  // saved.
  ABMultiValue addresses(old ? old->propertyType() : platform::kABDictionaryPropertyType);
  const std::size_t count = old ? old->count() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& entry = old->entries()[i];
    addresses.addValueAndLabel(index >= 0 && i == static_cast<std::size_t>(index) ? Value(deviceAddressOf(contact, true))
                                                                                 : entry.value,
                               entry.label);
  }
  person->setMultiValue(platform::kABPersonAddressProperty, std::move(addresses));
  book->save();
}

void GLWContactUtils::saveContactToAddressBook(const std::shared_ptr<ABPerson>& person) {
  platform::OptionalError error;
  auto book = platform::ABAddressBook::createWithOptions({}, &error);
  // A null book or person skips addRecord, so both cases lead to the alert below, just like a
  // failed add or save.
  bool saved = book && person && book->addRecord(person, &error);
  if (saved) saved = book->save(&error);
  if (!saved)
    GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Save Contact Error"),
                                        GLWUIUtils::text("Sorry, could not save contact to device"),
                                        GLWUIUtils::text("Ok"));
}

void GLWContactUtils::deleteAddressFromRecordInAddressBookWithRocordId(std::int32_t recordId, std::int32_t index) {
  auto book = platform::ABAddressBook::createWithOptions();
  if (!book) return;
  auto person = book->personWithRecordID(recordId);
  if (!person) return;
  auto old = person->multiValue(platform::kABPersonAddressProperty);
  // An out-of-range index returns before anything is saved. Removing an entry shifts the indexes
  // of later addresses down by one.
  if (!old || index < 0 || static_cast<std::size_t>(index) >= old->count()) return;
  ABMultiValue addresses(old->propertyType());
  for (std::size_t i = 0; i < old->count(); ++i)
    if (i != static_cast<std::size_t>(index)) addresses.addValueAndLabel(old->entries()[i].value, old->entries()[i].label);
  person->setMultiValue(platform::kABPersonAddressProperty, std::move(addresses));
  book->save();
}

// ---- validation ----

std::vector<std::string> GLWContactUtils::validateAddressBookToReturnErrorList(const GLWAddressBook& contact) {
  // A contact without an address is checked against this empty one, so it reports every address
  // key.
  static const GLWAddressBookAddress kNoAddress;
  const GLWAddressBookAddress& a = contact.address ? *contact.address : kNoAddress;
  std::vector<std::string> keys;
  // Keys come in this fixed order: country, first name, street1, street2, city, province, postal
  // code. The last name is never checked here.
  if (empty(a.country)) keys.emplace_back(kGLWAddressErrorCountry);
  if (blank(contact.firstName)) keys.emplace_back(kGLWAddressErrorFirstName);
  if (blank(a.street1)) keys.emplace_back(kGLWAddressErrorStreet1);
  const std::string& locale = controller().globalLocale();
  if ((locale == "de_DE" || locale == "fr_FR") && blank(a.street2)) keys.emplace_back(kGLWAddressErrorStreet2);
  if (blank(a.city)) keys.emplace_back(kGLWAddressErrorCity);
  if (blank(a.province)) {
    const auto code = getCountryCodeFromString(a.country);
    // The province may be blank only when the country maps to "DE", "FR" or "UK". An absent or
    // unknown country still requires it.
    if (code != "DE" && code != "FR" && code != "UK") keys.emplace_back(kGLWAddressErrorProvince);
  }
  if (blank(a.postalCode)) keys.emplace_back(kGLWAddressErrorPostalCode);
  return keys;
}

bool GLWContactUtils::validateAddressBook(const GLWAddressBook& contact) {
  return validateAddressBookToReturnErrorList(contact).empty();
}

bool GLWContactUtils::validatePeopleObject(const GLWPeople& person) {
  // Only the first address is checked. A missing list, an empty list or a null first entry fails.
  if (!person.addressList || person.addressList->empty() || !person.addressList->front()) return false;
  const GLWContactAddress& a = *person.addressList->front();
  const bool named = !empty(person.displayName) || (person.name && !empty(person.name->givenName));
  if (!named || empty(person.lastName) || empty(a.country) || empty(a.street1)) return false;
  // A US address also needs a city, a postal code and a province the state list can map, so
  // "Texas" passes if the list names it and "Tx." fails.
  if (a.country == "US")
    return !empty(a.city) && !empty(a.province) && !empty(a.postalCode) && getStateCodeFromString(a.province);
  return true;
}

std::vector<std::string> GLWContactUtils::handleAddressBookError(const platform::Error& error, bool ignoreDuplicates) {
  // An error from any other domain maps to the single unknown key.
  if (error.domain != kGLWPublisherAuthDomain) return {kGLWAddressErrorUnknown};
  switch (error.code) {
    case kGLWErrorContactAlreadyExists:
      // With ignoreDuplicates set, an existing contact yields no keys, so the caller sees success.
      if (ignoreDuplicates) return {};
      return {kGLWAddressErrorDuplicate};
    case kGLWErrorInvalidFirstName:
      return {kGLWAddressErrorFirstName};
    case kGLWErrorInvalidLastName:
      return {kGLWAddressErrorLastName};
    case kGLWErrorInvalidPostalAddress:
    case kGLWErrorInvalidInput: {
      const Value& description = error.userInfo["errorDescription"];
      // A missing or non-text description parses as "", which yields no keys.
      return parseErrorMsgAndDetails(description.isText() ? description.text() : "");
    }
    default:
      return {kGLWAddressErrorUnknown};
  }
}

std::vector<std::string> GLWContactUtils::parseErrorMsgAndDetails(const std::string& message) {
  auto has = [&](const char* part) { return message.find(part) != std::string::npos; };
  std::vector<std::string> keys;
  if (has("First Name")) keys.emplace_back(kGLWAddressErrorFirstName);
  if (has("Last Name")) keys.emplace_back(kGLWAddressErrorLastName);
  // "streetmailing2" is tested first because it contains "streetmailing". A message naming both
  // therefore yields only the Street2 key.
  if (has("streetmailing2"))
    keys.emplace_back(kGLWAddressErrorStreet2);
  else if (has("streetmailing"))
    keys.emplace_back(kGLWAddressErrorStreet1);
  if (has("citymailing")) keys.emplace_back(kGLWAddressErrorCity);
  if (has("statemailing")) keys.emplace_back(kGLWAddressErrorProvince);
  // A postal-code complaint maps to the combined province and postal code key.
  if (has("zipmailing")) keys.emplace_back(kGLWAddressErrorProvincePostalCode);
  return keys;
}

// ---- codes and names ----

std::optional<std::string> GLWContactUtils::getStateCodeFromString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string wanted = prepared(*text);
  // The list is loaded once, on the first call, and reused afterwards.
  static const List states = GLWUIUtils::listOfStates();  // a fixed list
  for (const auto& entry : states) {
    const std::string code = entry["stateCode"].stringValue();
    const std::string name = entry["stateName"].stringValue();
    // Both sides are lower-cased, so " TX\n" matches the code "TX" and returns it in the list's
    // own casing.
    if (platform::lowercaseString(code) == wanted || platform::lowercaseString(name) == wanted) return code;
  }
  return std::nullopt;
}

std::optional<std::string> GLWContactUtils::getCountryCodeFromString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string wanted = prepared(*text);
  static const List countries = GLWUIUtils::listOfCountries();  // a fixed list
  for (const auto& entry : countries) {
    const std::string code = entry["countryCode"].stringValue();
    const std::string name = entry["countryName"].stringValue();
    // The first entry whose code or name matches wins. The returned code is upper-cased whatever
    // the list holds.
    if (equalIgnoringCase(code, wanted) || equalIgnoringCase(name, wanted)) return platform::uppercaseString(code);
  }
  // These spellings are tried only after the list has no match.
  if (wanted == "united states of america" || wanted == "usa") return "US";
  return std::nullopt;
}

std::string GLWContactUtils::getFirstNameForContact(const GLWPeople& person) {
  // The given name is preferred over the display name. An empty e-mail is still returned, unlike
  // the empty names.
  if (person.name && !empty(person.name->givenName)) return *person.name->givenName;
  if (!empty(person.displayName)) return *person.displayName;
  if (person.email) return *person.email;
  return "";
}

std::string GLWContactUtils::getFullNameForContact(const GLWPeople& person) {
  GLWText first;
  if (person.name && !empty(person.name->givenName))
    first = person.name->givenName;
  else if (!empty(person.displayName))
    first = person.displayName;
  // With given name "Ann" and last name "Lee" this gives "Ann Lee". With no last name it gives
  // "Ann".
  if (first) return person.lastName ? *first + " " + *person.lastName : *first;
  if (person.email) return *person.email;
  if (person.lastName) return *person.lastName;
  return "";
}

std::string GLWContactUtils::getFullNameForAddrbook(const GLWAddressBook& contact) {
  // An empty last name counts differently from an absent one. First "Ann" with last "" falls
  // through to the e-mail, while an absent last name returns "Ann".
  if (contact.firstName && contact.lastName != std::optional<std::string>("")) {
    return contact.lastName ? *contact.firstName + " " + *contact.lastName : *contact.firstName;
  }
  if (contact.email) return *contact.email;
  if (contact.lastName) return *contact.lastName;
  return "";
}

// ---- comparison ----

bool GLWContactUtils::isBaseContact(const GLWAddressBook& a, const GLWAddressBook& b) {
  // Absent never equals absent, so two contacts that both lack, for example, a city never match.
  auto same = [](const GLWText& x, const GLWText& y) { return x && y && *x == *y; };
  if (!same(a.firstName, b.firstName) || !same(a.lastName, b.lastName)) return false;
  if (!a.address || !b.address) return false;
  const auto& x = *a.address;
  const auto& y = *b.address;
  if (!same(x.street1, y.street1)) return false;
  // street2 matches when both texts are equal or both are absent. This is the only field with that
  // rule.
  if (!(same(x.street2, y.street2) || (!x.street2 && !y.street2))) return false;
  return same(x.city, y.city) && same(x.province, y.province) && same(x.postalCode, y.postalCode) &&
         same(x.country, y.country);
}

bool GLWContactUtils::doesContactExistsInAddressArray(const GLWAddressBook& contact, const List& list) {
  for (const auto& element : list) {
    std::shared_ptr<GLWAddressBook> other;
    // Dictionary elements are parsed as contact JSON. Elements that are neither yield null and are
    // skipped.
    if (element.isDict())
      other = GLWAddressBook::addressFromJSON(element, nullptr);
    else
      other = element.object<GLWAddressBook>();
    if (other && isBaseContact(contact, *other)) return true;
  }
  return false;
}

void GLWContactUtils::removeContactFromArray(const GLWAddressBook& contact, GLWContacts& list) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    // Only the first matching contact is removed. Null entries are passed over.
    if (*it && isBaseContact(contact, **it)) {
      list.erase(it);
      return;
    }
  }
}

// ---- the per-user caches ----

void GLWContactUtils::writeMyAddressToCache(const GLWAddressBook& contact) {
  // The contact is stored as its JSON form and replaces whatever the key held.
  controller().setObject(contact.toJSON(), kGLWMyAddressKey);
  flush();
}

void GLWContactUtils::writeLastMailOrderAddressToCache(const GLWAddressBook& contact) {
  controller().setObject(contact.toJSON(), kGLWLastMailOrderAddressKey);
  flush();
}

void GLWContactUtils::writeRecentAddressToCache(const GLWAddressBook& contact) {
  // Invalid contacts are never cached.
  if (!validateAddressBook(contact)) return;
  List recent = storedList(kGLWRecentAddressesKey);
  // A contact that is already present keeps its place instead of moving to the front.
  if (doesContactExistsInAddressArray(contact, recent)) return;
  recent.insert(recent.begin(), contact.toJSON());
  // The newest goes first. When the list grows past the limit of 5, the oldest entry is dropped.
  if (recent.size() > kGLWRecentAddressesLimit) recent.pop_back();
  controller().setObject(Value(std::move(recent)), kGLWRecentAddressesKey);
  flush();
}

void GLWContactUtils::writeRecentAddressesToCache(const GLWContacts& contacts) {
  // Contacts are written in turn, so the last one in `contacts` ends up first in the stored list.
  for (const auto& c : contacts)
    if (c) writeRecentAddressToCache(*c);
}

Value GLWContactUtils::readLastMailOrderAddressFromCache() { return readFromCacheForKey(kGLWLastMailOrderAddressKey); }

Value GLWContactUtils::readFromCacheForKey(const std::string& key) { return controller().objectForKey(key); }

// ---- conversions ----

std::shared_ptr<GLWAddressBook> GLWContactUtils::convertOrderAddressToAddressBook(const GLWOrderAddress* order) {
  if (!order) return nullptr;
  auto contact = std::make_shared<GLWAddressBook>();
  // Without a name, the placeholders " " and "." stand in for the first and last name.
  if (!order->name) {
    contact->firstName = " ";
    contact->lastName = ".";
  } else {
    // Only the first two space-separated pieces are used. "Mary Ann Smith" gives "Mary" and "Ann",
    // and a single word gets the last name ".".
    const auto pieces = platform::componentsSeparatedByString(*order->name, " ");
    contact->firstName = pieces.empty() ? std::string() : pieces[0];
    contact->lastName = pieces.size() > 1 ? pieces[1] : std::string(".");
  }
  auto a = std::make_shared<GLWAddressBookAddress>();
  a->street1 = order->street1;
  a->street2 = order->street2;
  a->street3 = order->street3;
  a->city = order->city;
  a->province = order->province;
  a->postalCode = order->postalCode;
  a->country = order->country;
  contact->address = std::move(a);
  return contact;
}

std::shared_ptr<GLWPeople> GLWContactUtils::addressBook2GlwPeople(const GLWAddressBook* contact) {
  if (!contact) return nullptr;
  auto person = std::make_shared<GLWPeople>();
  person->displayName = contact->firstName;
  person->lastName = contact->lastName;
  person->glimperaid = contact->contactId;
  auto a = std::make_shared<GLWContactAddress>();
  if (const auto& from = contact->address) {
    a->street1 = from->street1;
    a->street2 = from->street2;
    a->street3 = from->street3;
    a->city = from->city;
    a->province = from->province;
    a->postalCode = from->postalCode;
    a->country = from->country;
    // The address's phone is used when not empty; otherwise the contact's phoneNumber fills in
    // below.
    if (!empty(from->phone)) a->phone = from->phone;
  }
  if (!a->phone && !empty(contact->phoneNumber)) a->phone = contact->phoneNumber;
  person->addressList = std::vector<std::shared_ptr<GLWContactAddress>>{a};
  return person;
}

// ---- shipping rules ----

bool GLWContactUtils::isAddressDomestic(const std::optional<std::string>& country) {
  if (!country) return false;
  // "GB" is looked up as "UK", just as device addresses store it.
  const std::string read = equalIgnoringCase(*country, "GB") ? std::string("UK") : *country;
  const auto code = getCountryCodeFromString(read);
  if (!code) return false;
  return GLWUIUtils::isShippingCountryDomestic(code, false);
}

bool GLWContactUtils::isInternationalShippingAvailable() {
  auto& c = controller();
  const auto& options = c.shippingOptions();
  // Missing shipping options, merchant list or project means no international shipping.
  if (!options || !options->shippingMrchIds || !c.project()) return false;
  const std::int64_t mrchId = c.project()->getMrchId();
  std::shared_ptr<GLWShippingOptionsShippingMrch> chosen;
  for (const auto& mrch : *options->shippingMrchIds)
    if (mrch->mrchId.isNumber() && glw_model::wholeInt64(mrch->mrchId.doubleValue()) == mrchId) chosen = mrch;
  if (!chosen || !chosen->mrchIdShippingOptions) return false;
  for (const auto& method : *chosen->mrchIdShippingOptions)
    if (method->shippingCode == "UIN") return true;
  return false;
}

bool GLWContactUtils::restrictShippingToLocalAddress() {
  const auto& project = controller().project();
  // A project of product type 1003 is always restricted. Otherwise the restriction applies
  // whenever the kit's country is not "US".
  if (project && project->productType() == 1003) return true;
  return !equalIgnoringCase(GLWUIUtils::getCountryCode(), "US");
}

bool GLWContactUtils::changeShippingToLocalAddress() {
  if (!restrictShippingToLocalAddress()) return false;
  const auto& address = controller().orderAddress();
  if (address && address->address) {
    const auto code = getCountryCodeFromString(address->address->country);
    // The switch is needed only when the current order address is missing or its country does not
    // map to a domestic code.
    if (code && GLWUIUtils::isShippingCountryDomestic(code, false)) return false;
  }
  return true;
}

void GLWContactUtils::evaluateContactCountryAndProceedToSummaryScreen(const GLWAddressBook& contact) {
  auto& c = controller();
  const GLWText country = contact.address ? contact.address->country : std::nullopt;
  const auto& order = c.serverOrder();
  // For a domestic address, the "UIN" option is cleared, the view returns to the order summary,
  // and it is refreshed if it is the top screen.
  if (GLWUIUtils::isShippingCountryDomestic(country, false)) {
    if (order && order->shippingOption == "UIN") order->shippingOption.reset();
    c.popToOrderSummaryController();
    if (const auto& nav = c.navigationController())
      if (auto* summary = dynamic_cast<GLWOrderSummaryViewController*>(nav->topViewController()))
        summary->orderViewWillAppear();
    return;
  }
  if (isInternationalShippingAvailable()) {
    // When international shipping is available, any chosen option is cleared before screen 5 opens
    // in "M2H" mode.
    if (order && order->shippingOption) order->shippingOption.reset();
    c.showUIScreen(5, nullptr, Value(Dict{{"ORDERSUMMARY_MODE", Value("M2H")}}));
    return;
  }
  // With no international shipping, the alert is shown and the view returns to the info screen.
  GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Address Error"),
                                      GLWUIUtils::text("Sorry, International shipping is not available for this product"),
                                      GLWUIUtils::text("Okay"));
  c.popToInfoScreen();
}

bool GLWContactUtils::basicValidateZip(const std::optional<std::string>& text) {
  if (!text) return false;
  // Bytes are read as unsigned, so any non-ASCII byte fails. An empty text passes, while an absent
  // one fails.
  for (unsigned char ch : *text) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ';
    if (!ok) return false;
  }
  return true;
}
