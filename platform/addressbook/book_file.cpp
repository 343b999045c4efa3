/*
 * Converts between the stored form of an address book, a Value object with "persons" and
 * "nextRecordID", and a StoredBook in memory. decodeBook checks the top-level keys, then each
 * person's id and each property against the kProperties table, and builds either a single Value or
 * an ABMultiValue for each property; the first problem ends decoding and its reason goes to `why`.
 * encodeBook walks the same table the other way. Dates are plain numbers of seconds in storage and
 * Date values in memory: dateFrom converts on the way in and stored converts on the way out.
 * propertyKind exposes the same table so that person.cpp can check values set on a person.
 */
#include "platform/addressbook/book_file.h"

#include <cmath>
#include <limits>
#include <set>

namespace platform::addressbook {
namespace {

// One row of the table: a property id, its key in the stored object and the kind its value must
// have.
struct PropertyInfo {
  ABPropertyID id;
  const char* key;
  PropertyKind kind;
};

// Every property of a person and its key in the stored book.
constexpr PropertyInfo kProperties[] = {
    {kABPersonFirstNameProperty, "firstName", PropertyKind::Text},
    {kABPersonLastNameProperty, "lastName", PropertyKind::Text},
    {kABPersonMiddleNameProperty, "middleName", PropertyKind::Text},
    {kABPersonPrefixProperty, "prefix", PropertyKind::Text},
    {kABPersonSuffixProperty, "suffix", PropertyKind::Text},
    {kABPersonNicknameProperty, "nickname", PropertyKind::Text},
    {kABPersonFirstNamePhoneticProperty, "firstNamePhonetic", PropertyKind::Text},
    {kABPersonLastNamePhoneticProperty, "lastNamePhonetic", PropertyKind::Text},
    {kABPersonMiddleNamePhoneticProperty, "middleNamePhonetic", PropertyKind::Text},
    {kABPersonOrganizationProperty, "organization", PropertyKind::Text},
    {kABPersonDepartmentProperty, "department", PropertyKind::Text},
    {kABPersonJobTitleProperty, "jobTitle", PropertyKind::Text},
    {kABPersonNoteProperty, "note", PropertyKind::Text},
    {kABPersonBirthdayProperty, "birthday", PropertyKind::Date},
    {kABPersonModificationDateProperty, "modificationDate", PropertyKind::Date},
    {kABPersonEmailProperty, "email", PropertyKind::MultiText},
    {kABPersonPhoneProperty, "phone", PropertyKind::MultiText},
    {kABPersonURLProperty, "url", PropertyKind::MultiText},
    {kABPersonDateProperty, "date", PropertyKind::MultiDate},
    {kABPersonInstantMessageProperty, "instantMessage", PropertyKind::MultiDictionary},
    {kABPersonAddressProperty, "address", PropertyKind::MultiDictionary},
};

// Linear search by stored key. An unknown key gives nullptr, which decodeBook turns into a failure
// naming the key.
const PropertyInfo* infoForKey(std::string_view key) {
  for (const auto& p : kProperties) {
    if (key == p.key) return &p;
  }
  return nullptr;
}

// Only the three multi kinds reach this from propertyValue. MultiText falls to the default, the
// string type.
ABPropertyType multiValueType(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::MultiDate: return kABDateTimePropertyType;
    case PropertyKind::MultiDictionary: return kABDictionaryPropertyType;
    default: return kABStringPropertyType;
  }
}

// A stored date: any finite number.
std::optional<Date> dateFrom(const Value& v) {
  // Integers and reals are both accepted, so -86400.5 becomes Date{-86400.5}. The isfinite test
  // rejects NaN and infinities.
  if (!(v.isInteger() || v.isReal()) || !std::isfinite(v.doubleValue())) return std::nullopt;
  return Date{v.doubleValue()};
}

// The stored form of a single value or an entry value: dates become numbers.
Value stored(const Value& v) { return v.isDate() ? Value(v.date().seconds) : v; }

// Checks one multi-value entry's value against the property's kind. A MultiDate number becomes a
// Date, so entries in memory hold dates while the stored entries hold numbers. The default branch
// is MultiDictionary, which needs every part to be a text; an empty dictionary passes.
std::optional<Value> entryValue(PropertyKind kind, const Value& v) {
  switch (kind) {
    case PropertyKind::MultiText:
      if (v.isText()) return v;
      return std::nullopt;
    case PropertyKind::MultiDate:
      if (auto d = dateFrom(v)) return Value(*d);
      return std::nullopt;
    default:
      if (isDictionaryOfTexts(v)) return v;
      return std::nullopt;
  }
}

// Builds a person's property from its stored value. On failure `why` gets the quoted key, as in
// "\"phone\": not a list of entries", so `why` must not be null.
std::optional<ABPerson::PropertyValue> propertyValue(const PropertyInfo& info, const Value& v, std::string* why) {
  auto fail = [&](const std::string& what) -> std::optional<ABPerson::PropertyValue> {
    *why = std::string("\"") + info.key + "\": " + what;
    return std::nullopt;
  };
  switch (info.kind) {
    case PropertyKind::Text:
      if (!v.isText()) return fail("not a text");
      return ABPerson::PropertyValue(v);
    case PropertyKind::Date:
      if (auto d = dateFrom(v)) return ABPerson::PropertyValue(Value(*d));
      return fail("not a date");
    default: break;
  }
  // Only the multi kinds get here; Text and Date have already returned.
  if (!v.isList()) return fail("not a list of entries");
  ABMultiValue multi(multiValueType(info.kind));
  for (const Value& entry : v.list()) {
    const Value* label = entry.find("label");
    const Value* value = entry.find("value");
    // An entry holds "value" and, optionally, "label", and nothing else. {"value": "10086"} has
    // size 1 with no label and passes; a third key makes the size 3 and fails.
    if (!entry.isDict() || !value || entry.size() != (label ? 2u : 1u)) return fail("an entry is not {label, value}");
    if (label && !label->isText()) return fail("a label is not a text");
    auto ev = entryValue(info.kind, *value);
    if (!ev) return fail("an entry value of the wrong kind");
    // entryValue has already checked the value, and multiValueType picks a type that takes it, so
    // the result of addValueAndLabel is not looked at.
    multi.addValueAndLabel(std::move(*ev), label ? std::optional<std::string>(label->text()) : std::nullopt);
  }
  return ABPerson::PropertyValue(std::move(multi));
}

// Accepts integers from 1 up to one below the type's maximum. Keeping the maximum out lets
// decodeBook compute highest + 1 without overflow.
std::optional<ABRecordID> recordID(const Value& v) {
  if (!v.isInteger() || v.intValue() < 1 || v.intValue() >= std::numeric_limits<ABRecordID>::max()) {
    return std::nullopt;
  }
  return static_cast<ABRecordID>(v.intValue());
}

}  // namespace

// True only for a dictionary whose every part is a text; an empty dictionary counts.
bool isDictionaryOfTexts(const Value& v) {
  if (!v.isDict()) return false;
  for (const auto& [key, part] : v.dict()) {
    if (!part.isText()) return false;
  }
  return true;
}

// Linear search over the same table that decodeBook and encodeBook use.
std::optional<PropertyKind> propertyKind(ABPropertyID property) {
  for (const auto& p : kProperties) {
    if (p.id == property) return p.kind;
  }
  return std::nullopt;
}

// Checks run in order: the object, its keys, "persons", then each person (its id, then its
// properties), then "nextRecordID". The first failure returns nothing.
std::optional<StoredBook> decodeBook(const Value& stored, std::string* why) {
  auto fail = [&](std::string what) -> std::optional<StoredBook> {
    *why = std::move(what);
    return std::nullopt;
  };
  if (!stored.isDict()) return fail("not an object");
  for (const auto& [key, value] : stored.dict()) {
    // Only these two top-level keys are allowed; any other key makes the file damaged.
    if (key != "persons" && key != "nextRecordID") return fail("unknown key \"" + key + "\"");
  }
  const Value& persons = stored["persons"];
  if (!persons.isNull() && !persons.isList()) return fail("\"persons\" is not a list");
  StoredBook book;
  // `ids` catches an id given twice, and `highest` feeds the floor for nextRecordID.
  std::set<ABRecordID> ids;
  ABRecordID highest = 0;
  for (const Value& p : persons.list()) {
    if (!p.isDict()) return fail("a person is not an object");
    StoredPerson person;
    auto id = recordID(p["id"]);
    if (!id) return fail("a person without a valid \"id\"");
    // insert reports second == false when the id is already in the set.
    if (!ids.insert(*id).second) return fail("the id " + std::to_string(*id) + " is given twice");
    person.id = *id;
    highest = std::max(highest, *id);
    for (const auto& [key, value] : p.dict()) {
      if (key == "id") continue;
      const PropertyInfo* info = infoForKey(key);
      if (!info) return fail("unknown property \"" + key + "\"");
      auto v = propertyValue(*info, value, why);
      // propertyValue has already written `why`, so this returns without calling fail.
      if (!v) return std::nullopt;
      person.properties.emplace(info->id, std::move(*v));
    }
    book.persons.push_back(std::move(person));
  }
  const Value* next = stored.find("nextRecordID");
  // A "nextRecordID" that is present but not a valid id fails. A missing one defaults to 1.
  if (next && !recordID(*next)) return fail("\"nextRecordID\" is not a valid id");
  // For example, a stored 3 with ids 1 and 5 gives max(3, 6) = 6. An empty book with no
  // "nextRecordID" gives 1.
  book.nextRecordID = std::max(next ? *recordID(*next) : 1, static_cast<ABRecordID>(highest + 1));
  return book;
}

// The inverse of decodeBook. Each person becomes {"id", then one key per property in map order}; a
// multi-value becomes a list of {"value"} entries that carry "label" only when the entry has one.
Dict encodeBook(const StoredBook& book) {
  List persons;
  for (const StoredPerson& person : book.persons) {
    Dict p{{"id", Value(person.id)}};
    for (const auto& [id, value] : person.properties) {
      const char* key = nullptr;
      for (const auto& info : kProperties) {
        if (info.id == id) key = info.key;
      }
      if (const Value* single = std::get_if<Value>(&value)) {
        // stored turns a Date into its seconds, so a birthday goes back out as a number.
        p[key] = stored(*single);
        continue;
      }
      List entries;
      for (const auto& entry : std::get<ABMultiValue>(value).entries()) {
        Dict e{{"value", stored(entry.value)}};
        if (entry.label) e["label"] = Value(*entry.label);
        entries.push_back(Value(std::move(e)));
      }
      p[key] = Value(std::move(entries));
    }
    persons.push_back(Value(std::move(p)));
  }
  return Dict{{"nextRecordID", Value(book.nextRecordID)}, {"persons", Value(std::move(persons))}};
}

}  // namespace platform::addressbook
