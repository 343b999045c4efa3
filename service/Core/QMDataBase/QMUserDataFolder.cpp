/*
 * Builds the path of one user's data folder under the application support folder and the bundle
 * identifier, and creates that folder on demand. `forUser` is the only way to make a value, and it
 * refuses any user id that is not a single safe path component. `ensure` must run before the
 * database or download paths are used on disk. When a folder is found only at the older place,
 * directly under application support, `ensure` moves it into place before creating anything.
 */
#include "service/Core/QMDataBase/QMUserDataFolder.h"

#include <cerrno>
#include <filesystem>

#include "platform/core/log.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "service/Core/Common/CommonUtil.h"

namespace fs = std::filesystem;

namespace {

// The same name is used at the current and at the older location, e.g. id "42" gives "u_42".
std::string folderName(const std::string& userId) { return "u_" + userId; }

// A missing path, a plain file and a stat error all count as "not a folder"; the error code is
// dropped, not thrown.
bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::optional<QMUserDataFolder> QMUserDataFolder::forUser(const std::string& userId, platform::OptionalError* error) {
  if (!CommonUtil::isSafePathComponent(userId)) {
    platform::logWarning(platform::kDbLog, "refusing user id as a folder name: \"" + userId + "\"");
    if (error) *error = platform::Error(QMUserDataFolderErrorDomain, 1, std::string("the user id cannot name a folder"));
    return std::nullopt;
  }
  const std::string parent =
      platform::Paths::join(CommonUtil::applicationSupportPath(), platform::Bundle::main().bundleIdentifier());
  return QMUserDataFolder(userId, platform::Paths::join(parent, folderName(userId)));
}

std::string QMUserDataFolder::databasePath() const { return platform::Paths::join(path_, "cache.db"); }

std::string QMUserDataFolder::downloadsPath() const { return platform::Paths::join(path_, "Downloads"); }

bool QMUserDataFolder::ensure(platform::OptionalError* error) const {
  if (isFolder(path_)) return true;
  const std::string older = platform::Paths::join(CommonUtil::applicationSupportPath(), folderName(userId_));
  std::error_code ec;
  if (isFolder(older)) {
    // The bundle-identifier folder may not exist yet and rename needs it; an error from making it
    // is replaced by the rename's own result.
    fs::create_directories(fs::path(path_).parent_path(), ec);
    fs::rename(older, path_, ec);
    if (ec) platform::logWarning(platform::kDbLog, "moving " + older + " failed: " + ec.message());
  }
  // Cleared so a failed move is not reported as a failure to create the folder.
  ec.clear();
  if (!isFolder(path_)) fs::create_directories(path_, ec);
  if (isFolder(path_)) return true;
  // With no error code and still no folder, the failure is reported as EEXIST with the text "a
  // file is in the way".
  const std::string reason = ec ? ec.message() : std::string("a file is in the way");
  platform::logWarning(platform::kDbLog, "cannot make the data folder " + path_ + ": " + reason);
  if (error) *error = platform::Error(platform::kPOSIXErrorDomain, ec ? ec.value() : EEXIST, reason);
  return false;
}
