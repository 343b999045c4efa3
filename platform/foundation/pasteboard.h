// Pasteboard: the phone's named pasteboards, which the applications of one
// device share: an application finds a pasteboard by name, creating it or
// not, and reads and writes bytes per type ("com.QKDID", "K_1427156438").
//
// All named pasteboards of the device are kept in one property-list store in
// the device root ("<device root>/Pasteboards/pasteboards.plist", paths.h),
// read and written whole under the store's lock at every call, so that what
// another application (or process) wrote is seen at once and nothing written
// at the same time is lost; a test plants what another application wrote
// through the same calls. A pasteboard is persistent or not: a reinstall of
// the application (reinstall.h) removes the pasteboards that are not.
// Writing replaces the pasteboard's content with one item of the given type,
// as the platform's `setData:forPasteboardType:` does.
//
// Threads: every call from any thread. Ownership: a Pasteboard is a handle
// (its name); any number of handles may name one pasteboard.
// Failure: a store that cannot be read or written gives no pasteboard, no
// data and false, with a log line; a damaged store is moved aside (and
// logged) and the pasteboards start empty.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace platform {

class Pasteboard {
 public:
  // The pasteboard of that name, made (not persistent, empty) when missing
  // and `create` holds; nullptr when it is missing and not made, or when the
  // name is empty.
  static std::shared_ptr<Pasteboard> withName(const std::string& name, bool create);
  // Removes the pasteboards that are not persistent (a reinstall).
  static void removeTransient();

  const std::string& name() const { return name_; }
  bool isPersistent() const;
  bool setPersistent(bool persistent);
  // The bytes of `type`; none when the pasteboard holds no item of it.
  std::optional<Bytes> dataForPasteboardType(const std::string& type) const;
  bool setData(const Bytes& data, const std::string& type);
  std::vector<std::string> pasteboardTypes() const;

  explicit Pasteboard(std::string name) : name_(std::move(name)) {}

 private:
  // The pasteboard's record in the store ({"persistent", "items"}), or null.
  Value record() const;

  std::string name_;
};

}  // namespace platform
