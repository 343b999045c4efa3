// QMAddressRecord: the portable form of one contact, between a person of the
// device address book and the dictionary the contact store of the gateway
// keeps.
//
// Fields (all absent when the person lacks them):
//   nickname, note         texts
//   phones, emails, webUrls  [label, value] pairs; phone labels translated
//                          by the table of `mapPhones`
//   IMs                    [group label, [[service, username], ...]] for the
//                          home, work and other groups that have entries
//   addresses              [label, [street, "", "", city, state, ZIP, country,
//                          country code]]
//   events                 ["birthday", seconds] first, then [label, seconds]
//                          per date entry; seconds are whole seconds since
//                          1970 UTC, truncated toward zero, as decimal text
//   names                  8 texts: prefix, first, middle, last, suffix, first
//                          phonetic, middle phonetic, last phonetic ("" absent)
//   organiztions           [[work label, [organisation, department, job title]]]
//   modifTime              the modification date in the default date text
// A label is the label's display text in the device's language, "" for an
// entry without one. Inner parts that the person lacks (a street, a
// department, an IM username) are written as "", so every part keeps its
// place; on the way back only non-empty parts are set, and an entry whose
// label is "" gets no label.
//
// Dictionary form (`toDict`, `recordFromDict`): every value is the Base64 of
// the UTF-8 JSON of the field's value, under "nickname" ([nickname]), "note"
// ([note]), "phone", "email", "website", "im", "name", "postaladdress",
// "organization" and "event", written in that order (`kDictKeys`) when the
// field is present and not empty; `modifTime` is not part of it. Reading
// takes a text value as Base64 of JSON and any other value as it stands;
// "photo" and unknown keys are ignored; "nickname" takes the list's first
// text, "note" its texts joined. A value that does not decode, or decodes to
// the wrong shape (`hasShape`: a number for a list, a pair of one element, a
// "name" not of 8 texts ...), leaves its field absent; the other fields are
// read as usual.
//
// Threads: any; a record is a plain value used on one thread at a time, and
// the conversions touch only the person they are given (on its book's
// thread).
// Ownership: records are shared (`std::shared_ptr`); a person made by
// `recordRefFromRecord` belongs to no book until the caller adds it to one.
// Failure: the platform's refusal to set a property is ignored (the person
// keeps the others); nothing here throws or crashes on bad input.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/addressbook/person.h"
#include "platform/core/value.h"

class QMAddressRecord {
 public:
  // The keys of the dictionary form, in the order they are written.
  static constexpr std::array<const char*, 10> kDictKeys = {
      "nickname", "note", "phone", "email", "website", "im", "name", "postaladdress", "organization", "event"};

  std::optional<std::string> nickname;
  std::optional<std::string> note;
  std::optional<platform::List> phones;
  std::optional<platform::List> emails;
  std::optional<platform::List> webUrls;
  std::optional<platform::List> IMs;
  std::optional<platform::List> addresses;
  std::optional<platform::List> events;
  std::optional<platform::List> names;
  std::optional<platform::List> organiztions;
  std::optional<std::string> modifTime;

  // --- between a person and a record ---
  static std::shared_ptr<QMAddressRecord> recordFromABRecordRef(const platform::ABPerson& person);
  // A new person of no book.
  static std::shared_ptr<platform::ABPerson> recordRefFromRecord(const QMAddressRecord& record);

  // --- the dictionary form ---
  static std::shared_ptr<QMAddressRecord> recordFromDict(const platform::Value& dict);
  platform::Dict toDict() const;
  void setRecordInfo(const platform::Value& dict);
  // The JSON value of one received field: a text is read as Base64 of JSON,
  // anything else stands as it is; nothing when it does not decode.
  static std::optional<platform::Value> decodeField(const std::string& key, const platform::Value& value);
  // Whether a decoded value has the shape of the key's field (unknown keys
  // and "photo" have any shape).
  static bool hasShape(const std::string& key, const platform::Value& value);
  // Why the dictionary is not a well-formed contact (not a dictionary, a
  // field that does not decode or has the wrong shape); nothing when it is.
  static std::optional<std::string> faultOfDict(const platform::Value& dict);

  // Phone labels: a label of the left column of the table becomes its code,
  // else a code becomes its label, else it stays.
  static platform::List mapPhones(const platform::List& phones);
  static std::string mapPhoneLabel(const std::string& label);

  // --- reading a person ---
  static std::optional<std::string> stringValueForProperty(platform::ABPropertyID property,
                                                           const platform::ABPerson& person);
  // [label, value] per entry (dates as seconds text); nothing without the property.
  static std::optional<platform::List> mutiValueForProperty(platform::ABPropertyID property,
                                                            const platform::ABPerson& person);
  static std::optional<platform::List> IMsofRecord(const platform::ABPerson& person);
  static std::optional<platform::List> addressOfRecord(const platform::ABPerson& person);
  static std::optional<platform::List> eventOfRecord(const platform::ABPerson& person);
  static std::optional<platform::List> organiztionsOfRecord(const platform::ABPerson& person);
  static platform::List namesOfRecord(const platform::ABPerson& person);
  static std::optional<std::string> modifTimeOfRecord(const platform::ABPerson& person);

  // --- writing a person ---
  static void setValue(const platform::Value& value, platform::ABPerson& person, platform::ABPropertyID property);
  // A new multi-value of `type` from [label, value] pairs (pairs without a
  // value are skipped).
  static void setMutiValue(const platform::List& pairs, platform::ABPerson& person, platform::ABPropertyID property,
                           platform::ABPropertyType type);
};
