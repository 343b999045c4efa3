// QMUserDataFolder: one user's data folder, and the paths of what lives in
// it: application support / <bundle id> / "u_<user id>" holds the database
// "cache.db", the folder "Downloads" and the album module's archives.
//
// The user id comes from the server; it is checked once, here, when the value
// is made: only an id that is one plain folder name
// (CommonUtil::isSafePathComponent) gets a folder, so every path handed out
// lies inside it.
//
// Threads: a value; any thread. `ensure` touches the disk.
// Failure: `forUser` answers nothing for an id that cannot be a folder name;
// `ensure` answers false when the folder cannot be made. Both fill `error`.
#pragma once

#include <optional>
#include <string>

#include "platform/core/error.h"

// Domain of a user id that cannot name a folder (code 1).
inline constexpr const char* QMUserDataFolderErrorDomain = "QMUserDataFolderErrorDomain";

class QMUserDataFolder {
 public:
  static std::optional<QMUserDataFolder> forUser(const std::string& userId, platform::OptionalError* error = nullptr);

  const std::string& userId() const { return userId_; }
  const std::string& path() const { return path_; }
  // "cache.db" in the folder.
  std::string databasePath() const;
  // The folder "Downloads" in the folder.
  std::string downloadsPath() const;

  // Makes the folder when missing. When only the older place (application
  // support / "u_<user id>") exists, it is moved here first; a failed move is
  // logged and leaves the older folder where it is (a new, empty folder is
  // then made). False (with `error`) when the folder cannot be made.
  bool ensure(platform::OptionalError* error = nullptr) const;

 private:
  QMUserDataFolder(std::string userId, std::string path) : userId_(std::move(userId)), path_(std::move(path)) {}
  std::string userId_;
  std::string path_;
};
