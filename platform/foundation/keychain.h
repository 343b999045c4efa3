// Keychain: generic password items, found by service and account.
//
// Items live in "<library>/Keychains/keychain.plist", a file made with mode
// 0600 so that only its owner can read it (the phone's keychain is private to
// the application; this stand-in is private to the user running it).
//
// Threads: every call from any thread (one lock; each call reads and writes the
// file, so another process's changes are seen).
// Failure: `passwordData` answers nothing for a missing item (no error);
// `setPasswordData` and `deleteItem` answer false and fill `error` (domain
// "KeychainErrorDomain", code -36 for a file that cannot be read or written,
// -26275 for a damaged one) when the file cannot be read or written. Deleting
// a missing item succeeds. A damaged file reads as an error; the next change
// moves it aside ("keychain.plist.damaged-<time>") and starts a new store, so
// that the keychain works again without destroying the old bytes. A file whose
// mode lets others read it is set back to 0600 on the next access.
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
