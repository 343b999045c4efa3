/*
 * Converts one contact between a device address-book person, a record of optional fields, and a
 * dictionary whose values are Base64 of each field's JSON. recordFromABRecordRef fills the record
 * through the per-field readers, which turn each multi-value into [label, value] pairs with
 * display labels and dates as seconds text. toDict writes each present, non-empty field under its
 * key in kDictKeys order, while recordFromDict and setRecordInfo decode each known key with
 * decodeField, check it with hasShape, and keep only fields that pass. recordRefFromRecord builds
 * a new person from a record, turning "" labels into no label and skipping empty parts. Phone
 * labels pass through mapPhones both when reading and when writing, and the only state shared
 * across calls is the constant tables below.
 */
#include "contacts/QMAddressRecord.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/addressbook/address_book.h"
#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/text/date_format.h"
#include "service/Core/Common/CommonUtil.h"

using platform::ABMultiValue;
using platform::ABPerson;
using platform::ABPropertyID;
using platform::Dict;
using platform::List;
using platform::Value;

namespace {

// Category used by every warning logged in this file; failures are logged, never thrown.
constexpr platform::LogCategory kLog{"contacts"};

// The phone labels of the device and the codes the store keeps for them.
constexpr std::pair<const char*, const char*> kPhoneLabels[] = {
    {"回拨电话", "callback"},  {"车载电话", "car"},       {"公司总机", "companymain"}, {"ISDN", "ISDN"},
    {"总机", "main"},          {"其他传真", "otherfax"},  {"无线装置", "radio"},       {"电报", "telex"},
    {"TTY TDD", "TTY TDD"},    {"单位手机", "workmobile"}, {"单位寻呼机", "workpager"}, {"助理", "assistant"},
    {"彩信", "mms"},
};

// The eight name properties in the order of the "name" list.
constexpr ABPropertyID kNameProperties[] = {
    platform::kABPersonPrefixProperty,           platform::kABPersonFirstNameProperty,
    platform::kABPersonMiddleNameProperty,       platform::kABPersonLastNameProperty,
    platform::kABPersonSuffixProperty,           platform::kABPersonFirstNamePhoneticProperty,
    platform::kABPersonMiddleNamePhoneticProperty, platform::kABPersonLastNamePhoneticProperty,
};

// Address keys by their place in the part list; places 1 and 2 are fixed "".
constexpr const char* kAddressKeys[] = {
    platform::kABPersonAddressStreetKey, nullptr, nullptr, platform::kABPersonAddressCityKey,
    platform::kABPersonAddressStateKey,  platform::kABPersonAddressZIPKey, platform::kABPersonAddressCountryKey,
    platform::kABPersonAddressCountryCodeKey,
};

// When reading, the person's birthday is listed first under this label. When writing, every event
// carrying exactly this label is routed to the birthday property instead of the date multi-value.
constexpr const char* kBirthdayLabel = "birthday";

// An entry without a label becomes "", which storedLabel turns back into no label when writing.
std::string labelText(const std::optional<std::string>& label) {
  return label ? platform::ABAddressBook::localizedLabel(*label) : std::string();
}

// "" stands for an entry without a label.
std::optional<std::string> storedLabel(const Value& label) {
  // A non-text label is treated the same as an empty one, so the entry is stored without a label.
  if (!label.isText() || label.text().empty()) return std::nullopt;
  return label.text();
}

// Whole seconds since 1970, truncated toward zero.
std::string secondsText(platform::Date date) {
  // Truncation toward zero gives -0.5 → "0" and -86400.5 → "-86400". The negated comparisons send
  // NaN to the first branch, and the ±9.2e18 bounds keep the cast below 2^63.
  const double s = std::trunc(date.seconds);
  if (!(s > -9.2e18)) return std::to_string(INT64_MIN);
  if (!(s < 9.2e18)) return std::to_string(INT64_MAX);
  return std::to_string(static_cast<std::int64_t>(s));
}

// The text under `key` of an entry's dictionary, "" when it has none.
std::string partOf(const Value& dict, const char* key) {
  // A missing key or a non-text value yields "", so the part still keeps its position in the list.
  const Value* v = dict.find(key);
  return v && v->isText() ? v->text() : std::string();
}

// An empty list counts as a list of texts.
bool isTexts(const Value& v) {
  if (!v.isList()) return false;
  for (const Value& e : v.list())
    if (!e.isText()) return false;
  return true;
}

bool isDecimalText(const Value& v) {
  // The empty check is needed because strtod on "" consumes nothing and leaves end at the
  // terminator, which would otherwise pass.
  if (!v.isText() || v.text().empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(v.text().c_str(), &end);
  // The whole text must be consumed, so "tomorrow" fails with end still at its start; results such
  // as "inf" fail the finiteness check.
  return end && *end == '\0' && std::isfinite(d);
}

// A list of [label, x] pairs whose second element passes `second`.
template <typename F>
bool isLabelledList(const Value& v, F second) {
  if (!v.isList()) return false;
  for (const Value& pair : v.list()) {
    // Each element must be exactly two elements long with a text label, so [["手机"]] and
    // [["a","b","c"]] both fail.
    if (!pair.isList() || pair.size() != 2 || !pair.at(0).isText() || !second(pair.at(1))) return false;
  }
  return true;
}

// Linear scan over the ten dictionary keys; "photo" is not among them.
bool isKnownKey(const std::string& key) {
  for (const char* k : QMAddressRecord::kDictKeys)
    if (key == k) return true;
  return false;
}

void setText(ABPerson& person, ABPropertyID property, const Value& part) {
  // Empty or non-text parts are skipped, so "" placeholders never set a property.
  if (part.isText() && !part.text().empty()) QMAddressRecord::setValue(part, person, property);
}

}  // namespace

// ---------------------------------------------------------------- phone labels

std::string QMAddressRecord::mapPhoneLabel(const std::string& label) {
  // Label→code is tried before code→label, so "ISDN" and "TTY TDD" map to themselves. A device
  // label "car" is stored as 车载电话 and restores as "car", while 车载电话 is stored as "car" and
  // restores as 车载电话.
  for (const auto& [text, code] : kPhoneLabels)
    if (label == text) return code;
  for (const auto& [text, code] : kPhoneLabels)
    if (label == code) return text;
  return label;
}

List QMAddressRecord::mapPhones(const List& phones) {
  List mapped;
  mapped.reserve(phones.size());
  for (const Value& pair : phones) {
    Value copy = pair;
    // Entries that are not lists, are empty, or have a non-text first element are copied
    // unchanged.
    if (copy.isList() && copy.size() > 0 && copy.at(0).isText())
      copy.mutableList()[0] = Value(mapPhoneLabel(copy.at(0).text()));
    mapped.push_back(std::move(copy));
  }
  return mapped;
}

// ---------------------------------------------------------------- reading a person

std::optional<std::string> QMAddressRecord::stringValueForProperty(ABPropertyID property, const ABPerson& person) {
  auto v = person.value(property);
  // A property holding a non-text value is reported as absent.
  if (!v || !v->isText()) return std::nullopt;
  return v->text();
}

std::optional<List> QMAddressRecord::mutiValueForProperty(ABPropertyID property, const ABPerson& person) {
  auto multi = person.multiValue(property);
  if (!multi) return std::nullopt;
  List pairs;
  for (const auto& entry : multi->entries()) {
    // Dates become seconds text so the value survives JSON; every other value is copied as it is.
    Value value = entry.value.isDate() ? Value(secondsText(entry.value.date())) : entry.value;
    pairs.push_back(List{Value(labelText(entry.label)), std::move(value)});
  }
  return pairs;
}

// The pairs of a multi-value of texts; entries of another kind are left out.
static std::optional<List> textPairs(ABPropertyID property, const ABPerson& person) {
  auto pairs = QMAddressRecord::mutiValueForProperty(property, person);
  // at(1) is present because mutiValueForProperty builds every pair with two elements.
  if (pairs) std::erase_if(*pairs, [](const Value& pair) { return !pair.at(1).isText(); });
  return pairs;
}

// Entries are grouped by comparing their display label with the localized home, work and other
// labels; any other label, or none, goes to the other group. For entries Other/QQ, Home/Skype,
// unlabeled/MSN and Work/AIM, the result is home [Skype], work [AIM], other [QQ, MSN]. An empty
// multi-value gives an empty list, not nothing.
std::optional<List> QMAddressRecord::IMsofRecord(const ABPerson& person) {
  auto multi = person.multiValue(platform::kABPersonInstantMessageProperty);
  if (!multi) return std::nullopt;
  const std::string groupLabels[] = {platform::ABAddressBook::localizedLabel(platform::kABHomeLabel),
                                     platform::ABAddressBook::localizedLabel(platform::kABWorkLabel),
                                     platform::ABAddressBook::localizedLabel(platform::kABOtherLabel)};
  List groups[3];
  for (const auto& entry : multi->entries()) {
    const std::string label = labelText(entry.label);
    const std::size_t group = label == groupLabels[0] ? 0 : label == groupLabels[1] ? 1 : 2;
    // A missing service or username is written as "", so each entry always has two texts.
    groups[group].push_back(List{Value(partOf(entry.value, platform::kABPersonInstantMessageServiceKey)),
                                 Value(partOf(entry.value, platform::kABPersonInstantMessageUsernameKey))});
  }
  List result;
  for (std::size_t g = 0; g < 3; ++g) {
    if (!groups[g].empty()) result.push_back(List{Value(groupLabels[g]), Value(std::move(groups[g]))});
  }
  return result;
}

std::optional<List> QMAddressRecord::addressOfRecord(const ABPerson& person) {
  auto multi = person.multiValue(platform::kABPersonAddressProperty);
  if (!multi) return std::nullopt;
  List result;
  for (const auto& entry : multi->entries()) {
    List parts;
    // The null keys at places 1 and 2 give "" placeholders, so every address has exactly eight
    // parts.
    for (const char* key : kAddressKeys) parts.push_back(Value(key ? partOf(entry.value, key) : std::string()));
    result.push_back(List{Value(labelText(entry.label)), Value(std::move(parts))});
  }
  return result;
}

// Unlike the other readers, this returns nothing rather than an empty list when there is neither a
// birthday nor a dated entry. Date entries whose value is not a date are skipped.
std::optional<List> QMAddressRecord::eventOfRecord(const ABPerson& person) {
  List result;
  if (auto birthday = person.value(platform::kABPersonBirthdayProperty); birthday && birthday->isDate())
    result.push_back(List{Value(kBirthdayLabel), Value(secondsText(birthday->date()))});
  if (auto multi = person.multiValue(platform::kABPersonDateProperty)) {
    for (const auto& entry : multi->entries()) {
      if (entry.value.isDate())
        result.push_back(List{Value(labelText(entry.label)), Value(secondsText(entry.value.date()))});
    }
  }
  if (result.empty()) return std::nullopt;
  return result;
}

std::optional<List> QMAddressRecord::organiztionsOfRecord(const ABPerson& person) {
  auto organisation = stringValueForProperty(platform::kABPersonOrganizationProperty, person);
  auto department = stringValueForProperty(platform::kABPersonDepartmentProperty, person);
  auto jobTitle = stringValueForProperty(platform::kABPersonJobTitleProperty, person);
  // A single work-labelled group is produced as soon as any one of the three texts exists. For
  // example, a department alone gives ["", "D", ""].
  if (!organisation && !department && !jobTitle) return std::nullopt;
  List parts{Value(organisation.value_or("")), Value(department.value_or("")), Value(jobTitle.value_or(""))};
  return List{Value(List{Value(platform::ABAddressBook::localizedLabel(platform::kABWorkLabel)), Value(parts)})};
}

List QMAddressRecord::namesOfRecord(const ABPerson& person) {
  List names;
  // This always yields eight texts, even for a person with no names, so toDict always writes
  // "name".
  for (ABPropertyID property : kNameProperties) names.push_back(Value(stringValueForProperty(property, person).value_or("")));
  return names;
}

std::optional<std::string> QMAddressRecord::modifTimeOfRecord(const ABPerson& person) {
  auto date = person.value(platform::kABPersonModificationDateProperty);
  if (!date || !date->isDate()) return std::nullopt;
  // This text is kept on the record only and is never written by toDict.
  return platform::defaultDateText(date->date());
}

std::shared_ptr<QMAddressRecord> QMAddressRecord::recordFromABRecordRef(const ABPerson& person) {
  auto record = std::make_shared<QMAddressRecord>();
  record->nickname = stringValueForProperty(platform::kABPersonNicknameProperty, person);
  record->note = stringValueForProperty(platform::kABPersonNoteProperty, person);
  // Table labels are swapped to codes before storing; emails and URLs are not mapped.
  if (auto phones = textPairs(platform::kABPersonPhoneProperty, person)) record->phones = mapPhones(*phones);
  record->emails = textPairs(platform::kABPersonEmailProperty, person);
  record->webUrls = textPairs(platform::kABPersonURLProperty, person);
  record->IMs = IMsofRecord(person);
  record->addresses = addressOfRecord(person);
  record->events = eventOfRecord(person);
  record->organiztions = organiztionsOfRecord(person);
  record->names = namesOfRecord(person);
  record->modifTime = modifTimeOfRecord(person);
  return record;
}

// ---------------------------------------------------------------- the dictionary form

Dict QMAddressRecord::toDict() const {
  // Nickname and note are wrapped in one-element lists. List fields give nothing when absent or
  // empty, and any key not matched falls through to events, which is the last key "event".
  auto fieldValue = [this](std::string_view key) -> std::optional<Value> {
    auto list = [](const std::optional<List>& l) -> std::optional<Value> {
      if (!l || l->empty()) return std::nullopt;
      return Value(*l);
    };
    if (key == "nickname") return nickname ? std::optional<Value>(List{Value(*nickname)}) : std::nullopt;
    if (key == "note") return note ? std::optional<Value>(List{Value(*note)}) : std::nullopt;
    if (key == "phone") return list(phones);
    if (key == "email") return list(emails);
    if (key == "website") return list(webUrls);
    if (key == "im") return list(IMs);
    if (key == "name") return list(names);
    if (key == "postaladdress") return list(addresses);
    if (key == "organization") return list(organiztions);
    return list(events);
  };
  Dict dict;
  for (const char* key : kDictKeys) {
    auto value = fieldValue(key);
    if (!value) continue;
    platform::OptionalError error;
    // A field that fails to serialise is logged and left out, and the other keys are still
    // written.
    auto json = platform::JSONSerialization::stringWithJSONObject(*value, 0, &error);
    if (!json) {
      platform::logWarning(kLog, std::string("a contact's \"") + key + "\" cannot be written as JSON: " +
                                     error->localizedDescription());
      continue;
    }
    dict[key] = Value(CommonUtil::encBase64Str(*json));
  }
  return dict;
}

std::optional<Value> QMAddressRecord::decodeField(const std::string& key, const Value& value) {
  // Non-text values, and "photo" whatever its type, are returned unchanged. Only text is treated
  // as Base64 of JSON, and a Base64 failure yields nothing.
  if (!value.isText() || key == "photo") return value;
  auto text = CommonUtil::decBase64Str(value.text());
  if (!text) return std::nullopt;
  return platform::JSONSerialization::JSONObjectWithString(*text);
}

bool QMAddressRecord::hasShape(const std::string& key, const Value& v) {
  if (key == "nickname" || key == "note") return isTexts(v);
  // Exactly eight texts are required, matching the order of kNameProperties.
  if (key == "name") return isTexts(v) && v.size() == 8;
  if (key == "phone" || key == "email" || key == "website")
    return isLabelledList(v, [](const Value& s) { return s.isText(); });
  // Seconds must be decimal text, so a JSON number such as 5 is rejected.
  if (key == "event") return isLabelledList(v, isDecimalText);
  if (key == "postaladdress" || key == "organization") return isLabelledList(v, isTexts);
  if (key == "im") {
    // An IM entry may hold zero, one or two texts, so [] and ["QQ"] pass while a three-element
    // entry fails.
    return isLabelledList(v, [](const Value& entries) {
      if (!entries.isList()) return false;
      for (const Value& e : entries.list())
        if (!isTexts(e) || e.size() > 2) return false;
      return true;
    });
  }
  return true;
}

std::optional<std::string> QMAddressRecord::faultOfDict(const Value& dict) {
  // Keys are checked in the dictionary's iteration order, and the first fault found is reported.
  // Unknown keys and "photo" are never checked, so they can never cause a fault.
  if (!dict.isDict()) return "the contact is not a dictionary";
  for (const auto& [key, value] : dict.dict()) {
    if (!isKnownKey(key)) continue;
    auto decoded = decodeField(key, value);
    if (!decoded) return "\"" + key + "\" is not Base64 of JSON";
    if (!hasShape(key, *decoded)) return "\"" + key + "\" has the wrong shape";
  }
  return std::nullopt;
}

void QMAddressRecord::setRecordInfo(const Value& dict) {
  for (const auto& [key, value] : dict.dict()) {
    // Fields present in the dictionary overwrite the record's fields, while fields absent from it
    // keep their current values.
    if (!isKnownKey(key)) continue;  // "photo" and keys of later versions
    auto decoded = decodeField(key, value);
    if (!decoded || !hasShape(key, *decoded)) {
      platform::logWarning(kLog, "a received contact's \"" + key + "\" is malformed and left out");
      continue;
    }
    // Every known key's shape check requires a list, so list() is reached only on a list.
    const List& list = decoded->list();
    if (key == "nickname") {
      // An empty nickname list leaves the nickname as it was.
      if (!list.empty()) nickname = list.front().text();
    } else if (key == "note") {
      std::string joined;
      // The texts are concatenated without a separator, so ["one ", "two"] becomes "one two".
      for (const Value& part : list) joined += part.text();
      note = std::move(joined);
    } else if (key == "phone") {
      phones = list;
    } else if (key == "email") {
      emails = list;
    } else if (key == "website") {
      webUrls = list;
    } else if (key == "im") {
      IMs = list;
    } else if (key == "name") {
      names = list;
    } else if (key == "postaladdress") {
      addresses = list;
    } else if (key == "organization") {
      organiztions = list;
    } else if (key == "event") {
      events = list;
    }
  }
}

std::shared_ptr<QMAddressRecord> QMAddressRecord::recordFromDict(const Value& dict) {
  auto record = std::make_shared<QMAddressRecord>();
  record->setRecordInfo(dict);
  return record;
}

// ---------------------------------------------------------------- writing a person

void QMAddressRecord::setValue(const Value& value, ABPerson& person, ABPropertyID property) {
  platform::OptionalError error;
  // A refused property is logged, and the person keeps every other property already set.
  if (!person.setValue(property, value, &error))
    platform::logWarning(kLog, "a restored contact's property " + std::to_string(property) + " was refused: " +
                                   error->localizedDescription());
}

void QMAddressRecord::setMutiValue(const List& pairs, ABPerson& person, ABPropertyID property,
                                   platform::ABPropertyType type) {
  ABMultiValue multi(type);
  for (const Value& pair : pairs) {
    // Entries without a value are skipped, elements past the second are ignored, and a "" label is
    // stored as no label.
    if (!pair.isList() || pair.size() < 2) continue;
    multi.addValueAndLabel(pair.at(1), storedLabel(pair.at(0)));
  }
  platform::OptionalError error;
  if (!person.setMultiValue(property, std::move(multi), &error))
    platform::logWarning(kLog, "a restored contact's property " + std::to_string(property) + " was refused: " +
                                   error->localizedDescription());
}

std::shared_ptr<ABPerson> QMAddressRecord::recordRefFromRecord(const QMAddressRecord& record) {
  auto person = ABPerson::create();
  if (record.nickname) setValue(Value(*record.nickname), *person, platform::kABPersonNicknameProperty);
  if (record.note) setValue(Value(*record.note), *person, platform::kABPersonNoteProperty);
  if (record.phones)
    setMutiValue(mapPhones(*record.phones), *person, platform::kABPersonPhoneProperty, platform::kABStringPropertyType);
  if (record.emails) setMutiValue(*record.emails, *person, platform::kABPersonEmailProperty, platform::kABStringPropertyType);
  if (record.webUrls) setMutiValue(*record.webUrls, *person, platform::kABPersonURLProperty, platform::kABStringPropertyType);

  if (record.IMs) {
    List pairs;
    for (const Value& group : *record.IMs) {
      if (group.size() < 2) continue;
      // Each IM entry becomes its own pair under its group's label, so two entries in the "other"
      // group restore as two entries labelled other. Empty service or username parts are left out
      // of the entry's dictionary.
      for (const Value& entry : group.at(1).list()) {
        Dict parts;
        if (const Value& s = entry.at(0); s.isText() && !s.text().empty())
          parts[platform::kABPersonInstantMessageServiceKey] = s;
        if (const Value& u = entry.at(1); u.isText() && !u.text().empty())
          parts[platform::kABPersonInstantMessageUsernameKey] = u;
        pairs.push_back(List{group.at(0), Value(std::move(parts))});
      }
    }
    setMutiValue(pairs, *person, platform::kABPersonInstantMessageProperty, platform::kABStringPropertyType);
  }

  if (record.addresses) {
    List pairs;
    for (const Value& address : *record.addresses) {
      if (address.size() < 2) continue;
      Dict parts;
      const List& texts = address.at(1).list();
      // Shorter part lists set fewer keys, and places 1 and 2 are never set because their keys are
      // null.
      for (std::size_t i = 0; i < texts.size() && i < std::size(kAddressKeys); ++i) {
        if (kAddressKeys[i] && texts[i].isText() && !texts[i].text().empty()) parts[kAddressKeys[i]] = texts[i];
      }
      pairs.push_back(List{address.at(0), Value(std::move(parts))});
    }
    setMutiValue(pairs, *person, platform::kABPersonAddressProperty, platform::kABStringPropertyType);
  }

  if (record.events) {
    List dates;
    for (const Value& event : *record.events) {
      if (event.size() < 2) continue;
      // Seconds text is read as a number, and events whose value is not finite are skipped.
      const double seconds = event.at(1).doubleValue();
      if (!std::isfinite(seconds)) continue;
      if (event.at(0) == Value(kBirthdayLabel)) {
        // If several events carry the birthday label, each one overwrites the last, so the final
        // one wins.
        setValue(Value(platform::Date{seconds}), *person, platform::kABPersonBirthdayProperty);
      } else {
        dates.push_back(List{event.at(0), Value(platform::Date{seconds})});
      }
    }
    // The date multi-value is set only when there is at least one event other than a birthday.
    if (!dates.empty()) setMutiValue(dates, *person, platform::kABPersonDateProperty, platform::kABDateTimePropertyType);
  }

  if (record.organiztions && !record.organiztions->empty()) {
    // Only the first organisation group is written; its parts 0 to 2 map to organisation,
    // department and job title.
    const Value& parts = record.organiztions->front().at(1);
    setText(*person, platform::kABPersonOrganizationProperty, parts.at(0));
    setText(*person, platform::kABPersonDepartmentProperty, parts.at(1));
    setText(*person, platform::kABPersonJobTitleProperty, parts.at(2));
  }

  if (record.names) {
    // Writing stops at the shorter of the names list and the eight name properties.
    for (std::size_t i = 0; i < record.names->size() && i < std::size(kNameProperties); ++i)
      setText(*person, kNameProperties[i], (*record.names)[i]);
  }
  return person;
}
