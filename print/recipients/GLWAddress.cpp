/*
 * Reads and writes the kit's recipient models as JSON values and compares them. Writers start a
 * Dict with "typeName" and add each present text through put. Readers first check the kind with
 * typeIs, which fills the caller's error and yields nothing for another kind, then copy texts with
 * textAt; address fields also turn the placeholder into absent. Contacts nest one address, groups
 * a list of contacts, people a name and one address, and each reader passes the same error pointer
 * down, so a nested failure reaches the caller even when the outer model is returned.
 */
#include "print/recipients/GLWAddress.h"

#include "platform/foundation/json.h"
#include "print/orders/GLWModelReading.h"

using glw_model::textAt;
using glw_model::typeIs;
using platform::Dict;
using platform::List;
using platform::OptionalError;
using platform::Value;

namespace {

// Only a present text is written; an empty string is present, so {"city": ""} round-trips while an
// absent city leaves no key at all.
void put(Dict& out, const char* key, const GLWText& value) {
  if (value) out[key] = Value(*value);
}

// An address field: absent for the service's placeholder.
GLWText addressText(const Value& json, const char* key) {
  // For {"city": "--GLWNA--"} the field reads as absent, so a later toJSON omits "city" instead of
  // echoing the placeholder.
  auto text = textAt(json, key);
  if (text && *text == kGLWAddressPlaceholder) return std::nullopt;
  return text;
}

// A value the serialiser refuses gives the empty string rather than an error.
std::string jsonText(const Value& json) {
  return platform::JSONSerialization::stringWithJSONObject(json).value_or("");
}

}  // namespace

// Absent becomes "" before comparing: absent vs "" is equal, absent vs "x" is not.
bool GLWLooselyEqual(const GLWText& a, const GLWText& b) { return a.value_or("") == b.value_or(""); }

// ---- contact address ----

std::shared_ptr<GLWAddressBookAddress> GLWAddressBookAddress::withContactAddress(const GLWContactAddress* address) {
  // Always returns an object, so a contact built from it never has a null address; for a null
  // input every field stays absent.
  auto out = std::make_shared<GLWAddressBookAddress>();
  if (!address) return out;
  out->city = address->city;
  out->country = address->country;
  out->province = address->province;
  out->postalCode = address->postalCode;
  out->street1 = address->street1;
  out->street2 = address->street2;
  out->street3 = address->street3;
  out->phone = address->phone;
  return out;
}

Dict GLWAddressBookAddress::toJSON() const {
  // "typeName" is put in first so it leads the written object; the fields follow in this order.
  Dict out{{"typeName", Value("addressType")}};
  put(out, "city", city);
  put(out, "country", country);
  put(out, "province", province);
  put(out, "postalCode", postalCode);
  put(out, "street1", street1);
  put(out, "street2", street2);
  put(out, "street3", street3);
  put(out, "phone", phone);
  return out;
}

std::shared_ptr<GLWAddressBookAddress> GLWAddressBookAddress::addressFromJSON(const Value& json, OptionalError* error) {
  // On another kind the error is already set by typeIs and the caller gets nullptr.
  if (!typeIs(json, "addressType", error)) return nullptr;
  auto a = std::make_shared<GLWAddressBookAddress>();
  a->city = addressText(json, "city");
  a->country = addressText(json, "country");
  a->province = addressText(json, "province");
  a->postalCode = addressText(json, "postalCode");
  a->street1 = addressText(json, "street1");
  a->street2 = addressText(json, "street2");
  a->street3 = addressText(json, "street3");
  a->phone = addressText(json, "phone");
  return a;
}

bool GLWAddressBookAddress::isEqual(const GLWAddressBookAddress& o) const {
  return GLWLooselyEqual(city, o.city) && GLWLooselyEqual(country, o.country) &&
         GLWLooselyEqual(province, o.province) && GLWLooselyEqual(postalCode, o.postalCode) &&
         GLWLooselyEqual(street1, o.street1) && GLWLooselyEqual(street2, o.street2) &&
         GLWLooselyEqual(street3, o.street3) && GLWLooselyEqual(phone, o.phone);
}

// The JSON text of toJSON, for logs and test messages.
std::string GLWAddressBookAddress::description() const { return jsonText(Value(toJSON())); }

// ---- contact ----

std::shared_ptr<GLWAddressBook> GLWAddressBook::withAddressBook(const GLWAddressBook& other) {
  // Copies the service fields only; `address` is the same shared object, so editing one copy's
  // address edits the other, and the screens' state keeps its defaults.
  auto out = std::make_shared<GLWAddressBook>();
  out->contactId = other.contactId;
  out->firstName = other.firstName;
  out->lastName = other.lastName;
  out->email = other.email;
  out->phoneNumber = other.phoneNumber;
  out->address = other.address;
  return out;
}

std::shared_ptr<GLWAddressBook> GLWAddressBook::withPeopleContact(const GLWPeople* person,
                                                                  const GLWContactAddress* address) {
  auto out = std::make_shared<GLWAddressBook>();
  // A null person gives an empty contact whose address stays null, unlike a null address below,
  // which still yields an empty address object.
  if (!person) return out;
  // The person's id becomes the contact id and the display name becomes the first name.
  out->contactId = person->glimperaid;
  out->firstName = person->displayName;
  out->lastName = person->lastName;
  out->email = person->email;
  // The phone number comes only from the chosen address; without one it stays absent.
  if (address) out->phoneNumber = address->phone;
  out->address = GLWAddressBookAddress::withContactAddress(address);
  return out;
}

Value GLWAddressBook::toJSON() const {
  Dict out{{"typeName", Value("contactType")}};
  put(out, "contactId", contactId);
  put(out, "firstName", firstName);
  put(out, "lastName", lastName);
  put(out, "email", email);
  put(out, "phoneNumber", phoneNumber);
  // A contact without address is written without the "address" key.
  if (address) out["address"] = Value(address->toJSON());
  return Value(std::move(out));
}

std::shared_ptr<GLWAddressBook> GLWAddressBook::addressFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "contactType", error)) return nullptr;
  auto c = std::make_shared<GLWAddressBook>();
  c->contactId = textAt(json, "contactId");
  c->firstName = textAt(json, "firstName");
  c->lastName = textAt(json, "lastName");
  c->email = textAt(json, "email");
  c->phoneNumber = textAt(json, "phoneNumber");
  // A missing address is checked as a null value: error 21 beside the
  // contact.
  c->address = GLWAddressBookAddress::addressFromJSON(json["address"], error);
  return c;
}

bool GLWAddressBook::isEqual(const GLWAddressBook& o) const {
  // contactId takes no part, so two records of one person under different ids compare equal.
  if (!GLWLooselyEqual(firstName, o.firstName) || !GLWLooselyEqual(lastName, o.lastName) ||
      !GLWLooselyEqual(email, o.email) || !GLWLooselyEqual(phoneNumber, o.phoneNumber))
    return false;
  // Both addresses must exist: two contacts that both lack an address are not equal.
  return address && o.address && address->isEqual(*o.address);
}

std::string GLWAddressBook::description() const { return jsonText(toJSON()); }

// ---- group ----

Value GLWAddressGroup::toJSON() const {
  // Null entries are skipped and an absent list writes [].
  List out;
  if (contactsArray)
    for (const auto& c : *contactsArray)
      if (c) out.push_back(c->toJSON());
  return Value(std::move(out));
}

std::shared_ptr<GLWAddressGroup> GLWAddressGroup::addressGroupFromJSON(const Value& json, OptionalError* error) {
  auto group = std::make_shared<GLWAddressGroup>();
  // A list is given whole to the model reader with the contact reader per element; the group
  // object is returned whatever that reading reports.
  if (json.isList()) {
    group->contactsArray = glw_model::readModels<GLWAddressBook>(
        json.list(), [](const Value& e, OptionalError* err) { return GLWAddressBook::addressFromJSON(e, err); }, error);
    return group;
  }
  // One object: a group of that contact, or none of another kind.
  if (auto contact = GLWAddressBook::addressFromJSON(json, error))
    group->contactsArray = std::vector<std::shared_ptr<GLWAddressBook>>{contact};
  // A single object of another kind leaves contactsArray absent, with the error from the contact
  // reader.
  return group;
}

// ---- people ----

std::shared_ptr<GLWContactName> GLWContactName::nameFromJSON(const Value& json, OptionalError* error) {
  // Only a "Name" object is read; any other kind gives nullptr and sets the error.
  if (!typeIs(json, "Name", error)) return nullptr;
  auto n = std::make_shared<GLWContactName>();
  n->givenName = textAt(json, "givenName");
  n->formatted = textAt(json, "formatted");
  return n;
}

bool GLWContactName::isEqual(const GLWContactName& o) const {
  return GLWLooselyEqual(givenName, o.givenName) && GLWLooselyEqual(formatted, o.formatted);
}

std::shared_ptr<GLWContactAddress> GLWContactAddress::addressFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "addressType", error)) return nullptr;
  auto a = std::make_shared<GLWContactAddress>();
  a->city = addressText(json, "city");
  a->country = addressText(json, "country");
  a->postalCode = addressText(json, "postalCode");
  a->province = addressText(json, "province");
  a->street1 = addressText(json, "street1");
  a->street2 = addressText(json, "street2");
  a->street3 = addressText(json, "street3");
  a->phone = addressText(json, "phone");
  return a;
}

bool GLWContactAddress::isEqual(const GLWContactAddress& o) const {
  return GLWLooselyEqual(city, o.city) && GLWLooselyEqual(country, o.country) &&
         GLWLooselyEqual(postalCode, o.postalCode) && GLWLooselyEqual(street1, o.street1) &&
         GLWLooselyEqual(street2, o.street2) && GLWLooselyEqual(street3, o.street3) &&
         GLWLooselyEqual(province, o.province) && GLWLooselyEqual(phone, o.phone);
}

// No kind check here; "name" and "address" are read only when their keys exist, and a name of the
// wrong kind leaves `name` null with the error set.
std::shared_ptr<GLWPeople> GLWPeople::buildContact(const Value& json, OptionalError* error) {
  auto p = std::make_shared<GLWPeople>();
  p->displayName = textAt(json, "displayName");
  p->email = textAt(json, "email");
  p->lastName = textAt(json, "lastName");
  p->glimperaid = textAt(json, "id");
  p->nickname = textAt(json, "nickname");
  p->preferredUsername = textAt(json, "preferredUsername");
  if (const Value* name = json.find("name")) p->name = GLWContactName::nameFromJSON(*name, error);
  if (const Value* address = json.find("address")) {
    // An address of the wrong kind leaves the person without a list (the
    // error stays set).
    if (auto a = GLWContactAddress::addressFromJSON(*address, error))
      p->addressList = std::vector<std::shared_ptr<GLWContactAddress>>{a};
  }
  return p;
}

std::vector<std::shared_ptr<GLWPeople>> GLWPeople::contactsFromJSON(const Value& json, OptionalError* error) {
  std::vector<std::shared_ptr<GLWPeople>> out;
  // A lone object is built directly, without the "Person" check the list elements get.
  if (json.isDict()) {
    out.push_back(buildContact(json, error));
    return out;
  }
  for (const auto& element : json.list()) {
    // Each element is checked into its own holder, so a null caller pointer works and a refusal
    // reaches the caller only by the copy below.
    OptionalError refused;
    if (!typeIs(element, "Person", &refused)) {
      if (error) *error = refused;
      continue;
    }
    out.push_back(buildContact(element, error));
  }
  return out;
}

bool GLWPeople::isEqual(const GLWPeople& o) const {
  if (!GLWLooselyEqual(displayName, o.displayName) || !GLWLooselyEqual(email, o.email)) return false;
  // Unlike the loose fields, the last name must be present on both sides: absent on either one
  // makes the people unequal.
  if (!lastName || !o.lastName || *lastName != *o.lastName) return false;
  // A name is required on both sides, so two people without names are never equal.
  if (!name || !o.name || !name->isEqual(*o.name)) return false;
  if (!GLWLooselyEqual(nickname, o.nickname) || !GLWLooselyEqual(preferredUsername, o.preferredUsername)) return false;
  // Only the first address is compared; e.g. an absent list and an empty one match, while one
  // address against none does not.
  const bool mine = addressList && !addressList->empty();
  const bool theirs = o.addressList && !o.addressList->empty();
  if (mine && theirs) {
    const auto& a = addressList->front();
    const auto& b = o.addressList->front();
    return a && b && a->isEqual(*b);
  }
  return mine == theirs;
}
