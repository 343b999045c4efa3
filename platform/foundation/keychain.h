// Keychain: generic password items, found by service and account, and items
// kept with their attributes, found by their generic attribute.
//
// The keychain lives in the device root ("<device root>/Keychains", paths.h),
// so that it outlives a reinstall of the application, as the phone's does; a
// keychain file that an earlier version left in "<library>/Keychains" is
// moved there by the first call that finds it (and no file in the device
// root). Password items are in "keychain.plist"; items found by their generic
// attribute in "generic-items.plist" beside it. Both are property-list
// stores (property_list_store.h): each file 0600 and its folder 0700,
// brought back at every call, so that only its owner can read it (the
// phone's keychain is private to the application; this stand-in is private
// to the user running it); each change is one read-modify-write under the
// store's lock, so processes changing the keychain at once lose nothing.
//
// An item found by its generic attribute has the attributes service
// ("svce"), account ("acct"), generic ("gena"), label ("labl") and comment
// ("icmt"), each a text or bytes, read and written as one dictionary: the
// attributes written replace the item's, and the generic attribute is always
// the one the item is found by (also when a file changed by hand holds
// another for it, or none).
//
// Threads: every call from any thread (one lock per process, the store's lock
// between processes; each call reads the file, so another process's changes
// are seen).
// Failure: `passwordData` and `attributesForGeneric` answer nothing for a
// missing item (no error); every call answers nothing / false and fills
// `error` (domain "KeychainErrorDomain") when the store cannot be used:
// -26275 for a damaged file, -36 with the reason for a file or folder that
// cannot be read or written; -50 for an attribute that is not one of the five
// or not a text or bytes (nothing is written). Deleting a missing item
// succeeds. A damaged file reads as an error; the next change moves it aside
// ("keychain.plist.damaged-<time>", with "-2", "-3" ... when taken, logged)
// and starts a new store, so that the keychain works again without
// destroying the old bytes.
#pragma once

#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

// The attributes of an item found by its generic attribute.
inline constexpr const char* kSecAttrService = "svce";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrGeneric = "gena";
inline constexpr const char* kSecAttrLabel = "labl";
inline constexpr const char* kSecAttrComment = "icmt";

class Keychain {
 public:
  static std::optional<Bytes> passwordData(const std::string& service, const std::string& account,
                                           OptionalError* error = nullptr);
  static std::optional<std::string> password(const std::string& service, const std::string& account,
                                             OptionalError* error = nullptr);
  static bool setPasswordData(const std::string& service, const std::string& account, const Bytes& data,
                              OptionalError* error = nullptr);
  static bool setPassword(const std::string& service, const std::string& account, const std::string& password,
                          OptionalError* error = nullptr);
  static bool deleteItem(const std::string& service, const std::string& account, OptionalError* error = nullptr);

  // The attributes of the item whose generic attribute is `generic` ("gena"
  // among them).
  static std::optional<Dict> attributesForGeneric(const std::string& generic, OptionalError* error = nullptr);
  // Makes the item, or replaces its attributes.
  static bool setAttributesForGeneric(const std::string& generic, const Dict& attributes,
                                      OptionalError* error = nullptr);
  static bool deleteItemWithGeneric(const std::string& generic, OptionalError* error = nullptr);

  // The files that hold the password items and the items found by their
  // generic attribute.
  static std::string storePath();
  static std::string genericItemsPath();
};

}  // namespace platform
