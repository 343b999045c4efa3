// The stored form of an address book: one JSON object, which is also the
// form of the fixtures that tests seed a book from.
//
//   {"nextRecordID": 3,
//    "persons": [
//      {"id": 1, "firstName": "Lei", "lastName": "Li", "birthday": -86400.5,
//       "modificationDate": 1700000000,
//       "phone": [{"label": "_$!<Mobile>!$_", "value": "138 0013 8000"}, {"value": "10086"}],
//       "address": [{"label": "_$!<Home>!$_", "value": {"Street": "1 Road", "City": "Beijing"}}],
//       "date": [{"label": "anniversary", "value": 0}]}]}
//
// Persons are listed in book order. A property is stored under its key
// (the table in book_file.cpp); texts as JSON strings, dates as seconds since
// 1970 (numbers, negative before 1970), multi-values as lists of entries with
// an optional "label" (absent: no label) and a "value" of the property's
// kind. "nextRecordID" is the id the next saved person gets; when it is
// missing or not above every id, the id above the highest is used.
//
// Threads: pure functions. Failure: `decodeBook` answers nothing and says why
// for anything else (an unknown key, a value of the wrong kind, an id out of
// range or given twice): such a file is damaged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/person.h"

namespace platform::addressbook {

// What a property holds.
enum class PropertyKind { Text, Date, MultiText, MultiDate, MultiDictionary };

// The kind of a property; nothing for an id outside the table.
std::optional<PropertyKind> propertyKind(ABPropertyID property);

// The value of an instant-message or address entry: a dictionary of texts.
bool isDictionaryOfTexts(const Value& v);

struct StoredPerson {
  ABRecordID id = kABRecordInvalidID;
  std::map<ABPropertyID, ABPerson::PropertyValue> properties;
};

struct StoredBook {
  ABRecordID nextRecordID = 1;
  std::vector<StoredPerson> persons;
};

std::optional<StoredBook> decodeBook(const Value& stored, std::string* why);
Dict encodeBook(const StoredBook& book);

}  // namespace platform::addressbook
