/*
 * Implements multi-value entries and a person's reads, composite name and setters. Both setters go
 * through set, which looks up the property's kind in the book_file table and tests the value with
 * fits. Only a value that fits replaces the property and marks the person changed, so a refused
 * value leaves the person untouched. The composite name reads the three name parts as texts,
 * treating any absent or non-text part as empty.
 */
#include "platform/addressbook/person.h"

#include "platform/addressbook/book_file.h"
#include "platform/text/script.h"

namespace platform {
namespace {

using addressbook::isDictionaryOfTexts;
using addressbook::PropertyKind;

// One value test shared by single and multi kinds. Dates must be Date values here, not the numbers
// of the stored form.
bool fits(PropertyKind kind, const Value& v) {
  switch (kind) {
    case PropertyKind::Text:
    case PropertyKind::MultiText: return v.isText();
    case PropertyKind::Date:
    case PropertyKind::MultiDate: return v.isDate();
    case PropertyKind::MultiDictionary: return isDictionaryOfTexts(v);
  }
  return false;
}

// A single Value fits only Text and Date properties, and an ABMultiValue fits only the three multi
// kinds, with every entry tested. An empty multi-value fits. The multi-value's own declared type
// is not compared with the kind.
bool fits(PropertyKind kind, const ABPerson::PropertyValue& value) {
  const bool multi = kind != PropertyKind::Text && kind != PropertyKind::Date;
  if (const Value* single = std::get_if<Value>(&value)) return !multi && fits(kind, *single);
  if (!multi) return false;
  for (const auto& entry : std::get<ABMultiValue>(value).entries()) {
    if (!fits(kind, entry.value)) return false;
  }
  return true;
}

}  // namespace

// An index out of range and an entry without a label both give nothing; count() tells the two
// cases apart.
std::optional<std::string> ABMultiValue::labelAtIndex(std::size_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  return entries_[index].label;
}

Value ABMultiValue::valueAtIndex(std::size_t index) const {
  return index < entries_.size() ? entries_[index].value : Value();
}

// The string type also takes dictionaries of texts. A refused value leaves the entries as they
// were.
bool ABMultiValue::addValueAndLabel(Value value, std::optional<std::string> label) {
  bool takes = false;
  switch (type_) {
    case kABStringPropertyType: takes = value.isText() || isDictionaryOfTexts(value); break;
    case kABDateTimePropertyType: takes = value.isDate(); break;
    case kABDictionaryPropertyType: takes = isDictionaryOfTexts(value); break;
  }
  if (!takes) return false;
  entries_.push_back({std::move(label), std::move(value)});
  return true;
}

// Uses new because the constructor is private; std::make_shared could not reach it.
std::shared_ptr<ABPerson> ABPerson::create() { return std::shared_ptr<ABPerson>(new ABPerson()); }

// A property that holds a multi-value answers nothing here; multiValue reads it.
std::optional<Value> ABPerson::value(ABPropertyID property) const {
  auto it = properties_.find(property);
  if (it == properties_.end()) return std::nullopt;
  if (const Value* single = std::get_if<Value>(&it->second)) return *single;
  return std::nullopt;
}

std::optional<ABMultiValue> ABPerson::multiValue(ABPropertyID property) const {
  auto it = properties_.find(property);
  if (it == properties_.end()) return std::nullopt;
  if (const auto* multi = std::get_if<ABMultiValue>(&it->second)) return *multi;
  return std::nullopt;
}

// For example, "John", "", "Smith" gives "John Smith", while "Wei" with the family name "张" turns
// the order and drops the blanks, giving "张Wei". With no name part, an empty organisation still
// answers nothing.
std::optional<std::string> ABPerson::compositeName() const {
  auto text = [&](ABPropertyID property) {
    auto v = value(property);
    return v && v->isText() ? v->text() : std::string();
  };
  const std::string family = text(kABPersonLastNameProperty);
  const std::string middle = text(kABPersonMiddleNameProperty);
  const std::string given = text(kABPersonFirstNameProperty);
  if (family.empty() && middle.empty() && given.empty()) {
    std::string organisation = text(kABPersonOrganizationProperty);
    if (organisation.empty()) return std::nullopt;
    return organisation;
  }
  const bool cjk = containsCJK(family) || containsCJK(middle) || containsCJK(given);
  // Family first when any part is CJK, otherwise given first; the middle name stays in the middle
  // either way.
  const std::string parts[3] = {cjk ? family : given, middle, cjk ? given : family};
  std::string name;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // A blank goes only between two non-empty parts, never before the first.
    if (!name.empty() && !cjk) name += ' ';
    name += part;
  }
  return name;
}

bool ABPerson::setValue(ABPropertyID property, Value value, OptionalError* error) {
  return set(property, PropertyValue(std::move(value)), error);
}

bool ABPerson::setMultiValue(ABPropertyID property, ABMultiValue value, OptionalError* error) {
  return set(property, PropertyValue(std::move(value)), error);
}

// `error` may be null, and it is written only on refusal. An id outside the table is refused in
// the same way as a wrong value.
bool ABPerson::set(ABPropertyID property, PropertyValue value, OptionalError* error) {
  auto kind = addressbook::propertyKind(property);
  if (!kind || !fits(*kind, value)) {
    if (error) {
      *error = Error(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError,
                     "the value does not fit the property " + std::to_string(property));
    }
    return false;
  }
  // Replaces any earlier value of the property, and changed_ is set only on this path.
  properties_[property] = std::move(value);
  changed_ = true;
  return true;
}

}  // namespace platform
