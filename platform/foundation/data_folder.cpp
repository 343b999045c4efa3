/*
 * `claim` sets the process's file-creation mask to 077, makes the folder, forces it to 0700 and
 * takes the lock file without waiting. On any failure it restores the earlier mask before
 * returning null. The DataFolder it returns keeps the lock and the earlier mask, and its
 * destructor releases the lock and then brings the mask back.
 */
#include "platform/foundation/data_folder.h"

#include <cerrno>

#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"

namespace platform {

namespace {
constexpr unsigned kPrivateFolderMode = 0700;
constexpr unsigned kPrivateMask = 077;
}  // namespace

std::unique_ptr<DataFolder> DataFolder::claim(const std::string& path, OptionalError* error) {
  FileSystem& files = fileSystem();
  // Set before anything is made, so the folder and the lock file are created private too.
  const unsigned previousMask = setFileCreationMask(kPrivateMask);
  auto fail = [&] {
    setFileCreationMask(previousMask);
    return nullptr;
  };
  if (!files.makeFolder(path, error)) return fail();
  // A folder made by an earlier run under a wider mask closes too: what it
  // holds is out of others' reach once they cannot enter it.
  if (!files.setPermissions(path, kPrivateFolderMode, error)) return fail();
  OptionalError lockError;
  auto lock = files.lock(Paths::join(path, kLockFileName), 0, &lockError);
  if (!lock) {
    // A busy lock is reported as the folder being in use; any other lock error is passed through
    // as the file system gave it.
    if (fileErrorNumber(lockError) == EAGAIN || fileErrorNumber(lockError) == EWOULDBLOCK) {
      if (error) {
        *error = Error(kCocoaErrorDomain, kFileWriteUnknownError,
                       Value(Dict{{kLocalizedDescriptionKey,
                                   Value("the data folder \"" + path +
                                         "\" is in use by another process; one process at a time may use it")},
                                  {"NSFilePath", Value(path)},
                                  {"NSUnderlyingErrorCode", Value(EAGAIN)}}));
      }
    } else if (error) {
      *error = lockError;
    }
    return fail();
  }
  return std::unique_ptr<DataFolder>(new DataFolder(path, std::move(lock), previousMask));
}

DataFolder::DataFolder(std::string path, std::unique_ptr<FileLock> lock, unsigned previousMask)
    : path_(std::move(path)), lock_(std::move(lock)), previousMask_(previousMask) {}

DataFolder::~DataFolder() {
  // The lock is released before the mask is restored.
  lock_.reset();
  setFileCreationMask(previousMask_);
}

}  // namespace platform
