// DataFolder: the client's data folder (the root of its folders, paths.h)
// as one process holds it. One data folder is used by one process at a
// time, and everything in it is private to its owner:
//
//   OptionalError error;
//   auto held = DataFolder::claim(path, &error);
//   if (!held) { /* another process uses it: error says so */ }
//
// `claim` makes the folder when missing and sets it 0700; from then on the
// process makes every file 0600 and every folder 0700 (its file-creation
// mask becomes 077, file_util.h), whoever makes them (the file system seam,
// SQLite, the standard library); and it takes the advisory lock of
// "<folder>/.lock" (file_system.h) without waiting: while another process
// (or another DataFolder of this one) holds it, `claim` answers nothing at
// once. The kernel drops the lock when its holder dies, so a killed process
// never leaves its folder locked.
//
// Threads: `claim` at start-up, before other threads make files (it sets the
// process's file-creation mask); the object may be destroyed on any thread.
// Ownership: the caller keeps the object for as long as it uses the folder
// (the process's life); destroying it releases the lock and brings the
// file-creation mask back.
// Failure: nothing, with `error` in "NSCocoaErrorDomain": 512 naming the
// folder as in use by another process, or the file error of making the
// folder or its lock file.
#pragma once

#include <memory>
#include <string>

#include "platform/core/error.h"
#include "platform/foundation/file_system.h"

namespace platform {

class DataFolder {
 public:
  // The name of the lock file in the folder.
  static constexpr const char* kLockFileName = ".lock";

  static std::unique_ptr<DataFolder> claim(const std::string& path, OptionalError* error = nullptr);
  ~DataFolder();
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  DataFolder(std::string path, std::unique_ptr<FileLock> lock, unsigned previousMask);

  std::string path_;
  std::unique_ptr<FileLock> lock_;
  unsigned previousMask_;
};

}  // namespace platform
