// The device address book's records: persons, their properties, multi-values
// and labels.
//
// A person (`ABPerson`) holds properties by id: single texts (the eight name
// parts, nickname, note, organisation, department, job title), dates
// (birthday, modification date) and multi-values (phones, e-mails, URLs and
// dates, whose values are texts or dates; instant messages and addresses,
// whose values are dictionaries of texts under the keys below). A
// multi-value (`ABMultiValue`) is an ordered list of entries, each a value
// with a label or none; labels are raw texts, the platform's constants below
// or any text of the user's own (a custom label), and are shown through
// `ABAddressBook::localizedLabel`.
//
// The composite name (`compositeName`), the one text that names a person in
// lists and pickers, joins the name parts by this rule:
//   - when the family, middle or given name holds a CJK character
//     (platform/text/script.h): family name, middle name and given name,
//     the parts present, without blanks ("张" and "伟" give "张伟");
//   - else the given, middle and family names present, joined by one blank
//     ("John" and "Smith" give "John Smith");
//   - with no name part set (or only empty ones), the organisation;
//   - with neither, nothing.
//
// A new person belongs to no book; `ABAddressBook::addRecord` adds it to one
// and the book's save gives it its record id. A person read from a book is
// that book's own object: setting its properties changes the book (unsaved
// until the book saves, see address_book.h).
//
// Threads: a person is used on one thread at a time, the thread of its book.
// Multi-values are plain values (copied in and out of a person).
// Ownership: persons are shared (`std::shared_ptr`); a book keeps its persons
// while they are in it.
// Failure: setting a value that does not fit the property (a date for a
// text, a multi-value for a single property, an entry value of the wrong
// kind) answers false and fills `error` ("ABAddressBookErrorDomain",
// `kABOperationNotPermittedByStoreError`), and the person is unchanged.
// Reading a property the person lacks answers nothing. `addValueAndLabel`
// answers false for a value the multi-value's type does not take.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

class ABAddressBook;

// Record ids: 32-bit, given by a book at save, stable and never reused in it.
using ABRecordID = std::int32_t;
inline constexpr ABRecordID kABRecordInvalidID = -1;

inline constexpr const char* kABAddressBookErrorDomain = "ABAddressBookErrorDomain";
// The store refused the operation (or cannot be opened).
inline constexpr std::int64_t kABOperationNotPermittedByStoreError = 0;
// The user has not granted access to the book.
inline constexpr std::int64_t kABOperationNotPermittedByUserError = 1;

enum ABPropertyID : std::int32_t {
  kABPersonFirstNameProperty,
  kABPersonLastNameProperty,
  kABPersonMiddleNameProperty,
  kABPersonPrefixProperty,
  kABPersonSuffixProperty,
  kABPersonNicknameProperty,
  kABPersonFirstNamePhoneticProperty,
  kABPersonLastNamePhoneticProperty,
  kABPersonMiddleNamePhoneticProperty,
  kABPersonOrganizationProperty,
  kABPersonDepartmentProperty,
  kABPersonJobTitleProperty,
  kABPersonNoteProperty,
  kABPersonBirthdayProperty,          // date
  kABPersonModificationDateProperty,  // date, stamped by the book at save
  kABPersonEmailProperty,             // multi-value of texts
  kABPersonPhoneProperty,             // multi-value of texts
  kABPersonURLProperty,               // multi-value of texts
  kABPersonDateProperty,              // multi-value of dates
  kABPersonInstantMessageProperty,    // multi-value of dictionaries
  kABPersonAddressProperty,           // multi-value of dictionaries
};

// The value types of a multi-value. A text multi-value also takes
// dictionaries, as instant messages and addresses are written with it.
enum ABPropertyType : std::uint32_t {
  kABStringPropertyType = 1,
  kABDateTimePropertyType = 4,
  kABDictionaryPropertyType = 5,
};

// Keys of an instant-message entry.
inline constexpr const char* kABPersonInstantMessageServiceKey = "service";
inline constexpr const char* kABPersonInstantMessageUsernameKey = "username";
// Keys of an address entry.
inline constexpr const char* kABPersonAddressStreetKey = "Street";
inline constexpr const char* kABPersonAddressCityKey = "City";
inline constexpr const char* kABPersonAddressStateKey = "State";
inline constexpr const char* kABPersonAddressZIPKey = "ZIP";
inline constexpr const char* kABPersonAddressCountryKey = "Country";
inline constexpr const char* kABPersonAddressCountryCodeKey = "CountryCode";

// Labels, as the raw texts the platform stores.
inline constexpr const char* kABHomeLabel = "_$!<Home>!$_";
inline constexpr const char* kABWorkLabel = "_$!<Work>!$_";
inline constexpr const char* kABOtherLabel = "_$!<Other>!$_";
inline constexpr const char* kABPersonPhoneMobileLabel = "_$!<Mobile>!$_";
inline constexpr const char* kABPersonPhoneMainLabel = "_$!<Main>!$_";
inline constexpr const char* kABPersonPhoneHomeFAXLabel = "_$!<HomeFAX>!$_";
inline constexpr const char* kABPersonPhoneWorkFAXLabel = "_$!<WorkFAX>!$_";
inline constexpr const char* kABPersonPhoneOtherFAXLabel = "_$!<OtherFAX>!$_";
inline constexpr const char* kABPersonPhonePagerLabel = "_$!<Pager>!$_";
inline constexpr const char* kABPersonPhoneCallbackLabel = "_$!<Callback>!$_";
inline constexpr const char* kABPersonPhoneCarLabel = "_$!<Car>!$_";
inline constexpr const char* kABPersonPhoneCompanyMainLabel = "_$!<CompanyMain>!$_";
inline constexpr const char* kABPersonPhoneISDNLabel = "_$!<ISDN>!$_";
inline constexpr const char* kABPersonPhoneRadioLabel = "_$!<Radio>!$_";
inline constexpr const char* kABPersonPhoneTelexLabel = "_$!<Telex>!$_";
inline constexpr const char* kABPersonPhoneTTYTDDLabel = "_$!<TTYTDD>!$_";
inline constexpr const char* kABPersonPhoneWorkMobileLabel = "_$!<WorkMobile>!$_";
inline constexpr const char* kABPersonPhoneWorkPagerLabel = "_$!<WorkPager>!$_";
inline constexpr const char* kABPersonPhoneAssistantLabel = "_$!<Assistant>!$_";
inline constexpr const char* kABPersonPhoneMMSLabel = "_$!<MMS>!$_";

class ABMultiValue {
 public:
  struct Entry {
    std::optional<std::string> label;  // none: the entry has no label
    Value value;                       // Text, Date or Dict of texts
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  explicit ABMultiValue(ABPropertyType type) : type_(type) {}

  ABPropertyType propertyType() const { return type_; }
  std::size_t count() const { return entries_.size(); }
  // Nothing for an index out of range or an entry without label.
  std::optional<std::string> labelAtIndex(std::size_t index) const;
  // A null Value for an index out of range.
  Value valueAtIndex(std::size_t index) const;
  const std::vector<Entry>& entries() const { return entries_; }

  // Appends an entry; false when the type does not take the value (a text
  // type takes texts and dictionaries of texts, the date type dates, the
  // dictionary type dictionaries of texts).
  bool addValueAndLabel(Value value, std::optional<std::string> label);

  friend bool operator==(const ABMultiValue&, const ABMultiValue&) = default;

 private:
  ABPropertyType type_;
  std::vector<Entry> entries_;
};

class ABPerson {
 public:
  using PropertyValue = std::variant<Value, ABMultiValue>;

  // A new person of no book, without properties.
  static std::shared_ptr<ABPerson> create();

  // Given when the person's book saves it; kABRecordInvalidID before.
  ABRecordID recordID() const { return id_; }

  // A single property's value (Text or Date); nothing when absent or when
  // the property is a multi-value.
  std::optional<Value> value(ABPropertyID property) const;
  // A multi-value property's value (a copy); nothing when absent.
  std::optional<ABMultiValue> multiValue(ABPropertyID property) const;

  // The name that lists show (the rule above); nothing without a name part
  // or an organisation.
  std::optional<std::string> compositeName() const;

  // Sets a single property: a text, or a date for the date properties.
  bool setValue(ABPropertyID property, Value value, OptionalError* error = nullptr);
  // Sets a multi-value property; every entry must fit it.
  bool setMultiValue(ABPropertyID property, ABMultiValue value, OptionalError* error = nullptr);

  ABPerson(const ABPerson&) = delete;
  ABPerson& operator=(const ABPerson&) = delete;

 private:
  friend class ABAddressBook;
  ABPerson() = default;
  bool set(ABPropertyID property, PropertyValue value, OptionalError* error);

  ABRecordID id_ = kABRecordInvalidID;
  std::map<ABPropertyID, PropertyValue> properties_;
  // The book that holds the person (its serial number), 0 for none, and
  // whether it changed since the book's last save or revert.
  std::uint64_t book_ = 0;
  bool changed_ = false;
};

}  // namespace platform
