// Keychain: generic password items, found by service and account.
//
// Items live in "<library>/Keychains/keychain.plist", a property-list store
// (property_list_store.h): the file 0600 and its folder 0700, brought back at
// every call, so that only its owner can read it (the phone's keychain is
// private to the application; this stand-in is private to the user running
// it); each change is one read-modify-write under the store's lock, so
// processes changing the keychain at once lose nothing.
//
// Threads: every call from any thread (one lock per process, the store's lock
// between processes; each call reads the file, so another process's changes
// are seen).
// Failure: `passwordData` answers nothing for a missing item (no error);
// every call answers nothing / false and fills `error` (domain
// "KeychainErrorDomain") when the store cannot be used: -26275 for a damaged
// file, -36 with the reason for a file or folder that cannot be read or
// written. Deleting a missing item succeeds. A damaged file reads as an
// error; the next change moves it aside ("keychain.plist.damaged-<time>",
// with "-2", "-3" ... when taken, logged) and starts a new store, so that the
// keychain works again without destroying the old bytes.
#pragma once

#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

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
  // The file that holds the items.
  static std::string storePath();
};

}  // namespace platform
