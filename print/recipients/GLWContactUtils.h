// GLWContactUtils: the print kit's address rules, class operations only.
//
// - Device book: persons to kit persons (one GLWPeople per postal address;
//   street lines 1 to 3, further lines joined to the third with ";", one
//   trailing ";" dropped; the country from "CountryCode" upper-cased, else
//   from the "Country" name, else the kit's country; "GB" read as "UK"; a US
//   state name becomes its code), a person's address to a contact (first
//   three lines only, no "GB" rule), a contact to a new person, and edits,
//   saves and removals in the device book (errors ignored; a failed save of
//   a new person shows "Save Contact Error").
// - Validation keys ("GLWAddressErrorCountry" ... in a fixed order; Street2
//   required for the locales "de_DE" and "fr_FR", the province not for
//   "DE", "FR" and "UK"); the service's errors to keys (29 duplicate, 27,
//   28 names, 24 and 31 parsed from "errorDescription", any other unknown).
// - Country and US state codes from names (the kit's lists), names for
//   display, the base-contact comparison (exact texts; `street2` absent on
//   both also matches).
// - Per-user caches in the controller's per-user store (login state 1
//   only): "kRecentAddresses" (newest first, at most 5, no two alike, an
//   existing one keeps its place), "kMyAddress", "kLastMailOrderAddress";
//   each write is followed by a flush of the user defaults.
// - Shipping rules (domestic test, international shipping of the product,
//   local-address restriction) and the navigation after a contact is chosen.
// - `basicValidateZip`: only ASCII letters, digits and the space.
//
// Threads: main thread (the device book is opened and used on the calling
// thread). Ownership: results are new objects; a person made by
// `glwAddress2ABPerson` is the caller's. Failure: values (keys, absent
// results, false), never a throw for bad input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/recipients/GLWAddress.h"

namespace platform {
class ABPerson;
}
class GLWOrderAddress;

inline constexpr const char* kGLWRecentAddressesKey = "kRecentAddresses";
inline constexpr const char* kGLWMyAddressKey = "kMyAddress";
inline constexpr const char* kGLWLastMailOrderAddressKey = "kLastMailOrderAddress";
inline constexpr const char* kGLWReturnAddressKey = "kReturnAddress";
inline constexpr std::size_t kGLWRecentAddressesLimit = 5;

inline constexpr const char* kGLWAddressErrorCountry = "GLWAddressErrorCountry";
inline constexpr const char* kGLWAddressErrorFirstName = "GLWAddressErrorFirstName";
inline constexpr const char* kGLWAddressErrorLastName = "GLWAddressErrorLastName";
inline constexpr const char* kGLWAddressErrorStreet1 = "GLWAddressErrorStreet1";
inline constexpr const char* kGLWAddressErrorStreet2 = "GLWAddressErrorStreet2";
inline constexpr const char* kGLWAddressErrorCity = "GLWAddressErrorCity";
inline constexpr const char* kGLWAddressErrorProvince = "GLWAddressErrorProvince";
inline constexpr const char* kGLWAddressErrorPostalCode = "GLWAddressErrorPostalCode";
inline constexpr const char* kGLWAddressErrorProvincePostalCode = "GLWAddressErrorProvincePostalCode";
inline constexpr const char* kGLWAddressErrorDuplicate = "GLWAddressErrorDuplicate";
inline constexpr const char* kGLWAddressErrorUnknown = "GLWAddressErrorUnknown";

// Codes of the service's address errors.
inline constexpr std::int64_t kGLWErrorInvalidPostalAddress = 24;
inline constexpr std::int64_t kGLWErrorInvalidFirstName = 27;
inline constexpr std::int64_t kGLWErrorInvalidLastName = 28;
inline constexpr std::int64_t kGLWErrorContactAlreadyExists = 29;
inline constexpr std::int64_t kGLWErrorInvalidInput = 31;
inline constexpr std::int64_t kGLWErrorAddressGroup = 47;

using GLWContacts = std::vector<std::shared_ptr<GLWAddressBook>>;

class GLWContactUtils {
 public:
  // --- the device book ---
  static std::vector<std::shared_ptr<GLWPeople>> getDeviceContactList();
  static std::vector<std::shared_ptr<GLWPeople>> ABPerson2glwPeople(const platform::ABPerson& person);
  static std::shared_ptr<GLWAddressBook> ABPerson2glwAddress(const platform::ABPerson& person, std::size_t index);
  static std::shared_ptr<platform::ABPerson> glwAddress2ABPerson(const GLWAddressBook& contact,
                                                                 const std::optional<std::string>& label);
  static void editRecordInAddressBookWithContact(const GLWAddressBook& contact, std::int32_t index);
  static void saveContactToAddressBook(const std::shared_ptr<platform::ABPerson>& person);
  static void deleteAddressFromRecordInAddressBookWithRocordId(std::int32_t recordId, std::int32_t index);

  // --- validation and the service's errors ---
  static std::vector<std::string> validateAddressBookToReturnErrorList(const GLWAddressBook& contact);
  static bool validateAddressBook(const GLWAddressBook& contact);
  static bool validatePeopleObject(const GLWPeople& person);
  static std::vector<std::string> handleAddressBookError(const platform::Error& error, bool ignoreDuplicates);
  static std::vector<std::string> parseErrorMsgAndDetails(const std::string& message);

  // --- codes and names ---
  static std::optional<std::string> getStateCodeFromString(const std::optional<std::string>& text);
  static std::optional<std::string> getCountryCodeFromString(const std::optional<std::string>& text);
  static std::string getFirstNameForContact(const GLWPeople& person);
  static std::string getFullNameForContact(const GLWPeople& person);
  static std::string getFullNameForAddrbook(const GLWAddressBook& contact);

  // --- comparison ---
  static bool isBaseContact(const GLWAddressBook& a, const GLWAddressBook& b);
  // Elements are contacts (Value::object of GLWAddressBook) or contact JSON forms.
  static bool doesContactExistsInAddressArray(const GLWAddressBook& contact, const platform::List& list);
  static void removeContactFromArray(const GLWAddressBook& contact, GLWContacts& list);

  // --- the per-user caches ---
  static void writeMyAddressToCache(const GLWAddressBook& contact);
  static void writeLastMailOrderAddressToCache(const GLWAddressBook& contact);
  static void writeRecentAddressToCache(const GLWAddressBook& contact);
  static void writeRecentAddressesToCache(const GLWContacts& contacts);
  static platform::Value readLastMailOrderAddressFromCache();
  static platform::Value readFromCacheForKey(const std::string& key);

  // --- conversions ---
  static std::shared_ptr<GLWAddressBook> convertOrderAddressToAddressBook(const GLWOrderAddress* address);
  static std::shared_ptr<GLWPeople> addressBook2GlwPeople(const GLWAddressBook* contact);

  // --- shipping rules ---
  static void evaluateContactCountryAndProceedToSummaryScreen(const GLWAddressBook& contact);
  static bool isInternationalShippingAvailable();
  static bool isAddressDomestic(const std::optional<std::string>& country);
  static bool isAddressDomestic(const GLWContactAddress& address) { return isAddressDomestic(address.country); }
  static bool restrictShippingToLocalAddress();
  static bool changeShippingToLocalAddress();

  static bool basicValidateZip(const std::optional<std::string>& text);
};
