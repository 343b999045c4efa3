// The print kit's recipients as the print service keeps them in the user's
// address book:
// - GLWAddressBook ("contactType"): one contact, the recipient type of the
//   whole kit, with its postal address GLWAddressBookAddress
//   ("addressType"); the last five fields are the screens' own state and
//   never travel.
// - GLWAddressGroup: contacts saved in one call; its JSON form is a bare
//   array of contact objects.
// - GLWPeople ("Person") with GLWContactName ("Name") and GLWContactAddress
//   ("addressType"): a person of the user's circle as the people call
//   returns it (read only).
// - GLWAddress: the plain checkout address of the kit's user info.
//
// Wire rules:
// - Writers put "typeName" first and only the fields that are present (an
//   empty text is written as the empty text).
// - Readers type-check with the task layer's check (error 21 built from the
//   offending value). A field given as anything but text reads as absent.
//   The service's placeholder "--GLWNA--" in an address field reads as
//   absent, so it is never written back.
// - A contact whose "address" is missing or of the wrong kind is still
//   returned, without address, with the error 21 beside it (a task reading
//   such a reply fails).
// - People: a single object is a list of one, built without a type check; in
//   a list, an element of another kind is skipped and error 21 stays set.
//   A person whose "address" is not of the right kind gets no address list.
// - Groups: a single contact object is a group of one; a list is read with
//   the task layer's array reader (the last element read decides the error,
//   the first refused one ends the list, leaving no contacts). A single
//   object of another kind gives a group without contacts and error 21.
// - Equality: "loose" fields count an absent text and the empty text as
//   equal. A contact equals another when the four name and contact texts
//   are loosely equal and both have equal addresses (a contact without
//   address equals no contact); `contactId` takes no part.
//
// Threads: plain values, no locks: one thread at a time (the main thread in
// the kit). Ownership: shared models; a copied contact shares its address
// object. Failure: error values, never a throw for bad input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

inline constexpr const char* kGLWAddressPlaceholder = "--GLWNA--";
inline constexpr const char* kGLWContactListAll = "glwcontactlistall";
inline constexpr const char* kGLWContactListRecent = "glwcontactlistrecent";

using GLWText = std::optional<std::string>;

// Absent and empty count as the same text.
bool GLWLooselyEqual(const GLWText& a, const GLWText& b);

// The checkout address of the kit's user info (accessors only).
struct GLWAddress {
  GLWText fName, lName, street1, street2, street3, city, province, postalCode, country;
};

class GLWContactAddress;

class GLWAddressBookAddress {
 public:
  GLWAddressBookAddress() = default;
  // A person's address; all absent for nullptr.
  static std::shared_ptr<GLWAddressBookAddress> withContactAddress(const GLWContactAddress* address);

  GLWText city, country, province, postalCode, street1, street2, street3, phone;

  platform::Dict toJSON() const;
  // Nothing (and error 21) for a value that is not an "addressType".
  static std::shared_ptr<GLWAddressBookAddress> addressFromJSON(const platform::Value& json,
                                                                platform::OptionalError* error);
  bool isEqual(const GLWAddressBookAddress& other) const;
  friend bool operator==(const GLWAddressBookAddress& a, const GLWAddressBookAddress& b) { return a.isEqual(b); }
  static bool compareAndMatchNilToEmptyString(const GLWText& a, const GLWText& b) { return GLWLooselyEqual(a, b); }
  std::string description() const;
};

class GLWPeople;

class GLWAddressBook {
 public:
  GLWAddressBook() = default;
  virtual ~GLWAddressBook() = default;
  // The service record of `other` (its address object shared); the
  // screens' state starts empty.
  static std::shared_ptr<GLWAddressBook> withAddressBook(const GLWAddressBook& other);
  // The contact a chosen person stands for; all absent for a null person.
  static std::shared_ptr<GLWAddressBook> withPeopleContact(const GLWPeople* person, const GLWContactAddress* address);

  GLWText contactId, firstName, lastName, email, phoneNumber;
  std::shared_ptr<GLWAddressBookAddress> address;
  // The screens' state.
  std::int32_t deviceRecordId = 0;
  bool isSelected = false;
  GLWText contactList;
  GLWText addressErrorMsg;
  std::optional<std::pair<std::int64_t, std::int64_t>> contactListIndex;  // section, row

  virtual platform::Value toJSON() const;
  // A contact, or nothing for a value of another kind; see the wire rules
  // for a contact without its address.
  static std::shared_ptr<GLWAddressBook> addressFromJSON(const platform::Value& json, platform::OptionalError* error);
  bool isEqual(const GLWAddressBook& other) const;
  static bool compareAndMatchNilToEmptyString(const GLWText& a, const GLWText& b) { return GLWLooselyEqual(a, b); }
  std::string description() const;
};

class GLWAddressGroup : public GLWAddressBook {
 public:
  GLWAddressGroup() = default;
  explicit GLWAddressGroup(std::vector<std::shared_ptr<GLWAddressBook>> contacts)
      : contactsArray(std::move(contacts)) {}
  // Absent after a list whose reading stopped at a refused element.
  std::optional<std::vector<std::shared_ptr<GLWAddressBook>>> contactsArray;

  // The bare array of contact objects.
  platform::Value toJSON() const override;
  // Always a group; the outcome is in `error`.
  static std::shared_ptr<GLWAddressGroup> addressGroupFromJSON(const platform::Value& json,
                                                               platform::OptionalError* error);
};

class GLWContactName {
 public:
  GLWText givenName, formatted;
  static std::shared_ptr<GLWContactName> nameFromJSON(const platform::Value& json, platform::OptionalError* error);
  bool isEqual(const GLWContactName& other) const;
  static bool checkParam(const GLWText& a, const GLWText& b) { return GLWLooselyEqual(a, b); }
};

class GLWContactAddress {
 public:
  GLWText city, country, postalCode, province, street1, street2, street3, phone;
  static std::shared_ptr<GLWContactAddress> addressFromJSON(const platform::Value& json,
                                                            platform::OptionalError* error);
  bool isEqual(const GLWContactAddress& other) const;
  static bool checkParam(const GLWText& a, const GLWText& b) { return GLWLooselyEqual(a, b); }
};

class GLWPeople {
 public:
  bool isSelected = false;
  std::int32_t deviceRecordId = 0;
  GLWText displayName, email, lastName, glimperaid, nickname, preferredUsername;
  std::shared_ptr<GLWContactName> name;
  // The one address the service sends; absent when the record has none.
  std::optional<std::vector<std::shared_ptr<GLWContactAddress>>> addressList;

  // One person object or a list of them.
  static std::vector<std::shared_ptr<GLWPeople>> contactsFromJSON(const platform::Value& json,
                                                                  platform::OptionalError* error);
  // One person, without a type check.
  static std::shared_ptr<GLWPeople> buildContact(const platform::Value& json, platform::OptionalError* error);
  bool isEqual(const GLWPeople& other) const;
  static bool checkParam(const GLWText& a, const GLWText& b) { return GLWLooselyEqual(a, b); }
};
