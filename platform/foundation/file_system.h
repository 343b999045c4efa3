// FileSystem: the one road to files. Every file operation of the system
// (whole-file reads and atomic writes, the keychain and defaults files,
// downloads, the transfer engine, the photo library, content ids) goes through
// this interface, so that tests can make any of them fail.
//
// Stores shared between processes (the keychain, the user defaults) take an
// advisory `lock` around each read-modify-write. It is flock(2), not fcntl(2):
// a flock belongs to the open file, so two lock objects exclude each other
// even inside one process, and no other descriptor of the lock file that the
// process closes drops it (an fcntl lock is the process's and goes with the
// first close of any descriptor of the file); the kernel drops it when the
// holder dies, so a killed writer never leaves its store locked.
//
// `fileSystem()` is the one in use: the operating system's
// (`FileSystem::system()`) unless a test installed another with a
// `ScopedFileSystem`. `FaultInjectingFileSystem` wraps another file system and
// makes a chosen call fail: a short read, a full disk, a failed rename, a
// missing file:
//
//   platform::FaultInjectingFileSystem faults;
//   faults.inject(FileOperation::Read, FileFault::ShortRead, 2);  // the 2nd read
//   platform::ScopedFileSystem use(faults);
//   EXPECT_FALSE(QMGCIDUtils::gcidForURL(path));
//
// Creation dates are the platform clock's (`Clock::now()`, virtual in tests):
// a file the seam makes (`openForWriting` of a missing file) is stamped with
// the time in the extended attribute "com.plimbo.CreationDate" (decimal
// seconds since 1970), or, where the file system keeps no extended
// attributes, in a side record "<path>.creation-date" that renames and
// removals of the file carry along; `info` answers that stamp, else the file
// system's birth time of the file (statx), else none. A file replaced by an
// atomic write (file_util.h) is a new file with a new date.
//
// Operations answer nothing / false on failure and fill `error` in
// "NSCocoaErrorDomain" with the platform's file codes: 260 no such file, 256
// other read failure, 513 no permission to write, 640 disk full, 512 other
// write failure; the user info holds "NSFilePath" and the errno under
// "NSUnderlyingErrorCode".
//
// Threads: every call from any thread; a file object is used by one thread at
// a time. `ScopedFileSystem` is for tests, set up before the code under test
// runs and kept until it is done.
// Ownership: file objects close their file when destroyed; the file system
// outlives the files it opened.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

inline constexpr std::int64_t kFileReadUnknownError = 256;
inline constexpr std::int64_t kFileReadNoSuchFileError = 260;
inline constexpr std::int64_t kFileWriteUnknownError = 512;
inline constexpr std::int64_t kFileWriteNoPermissionError = 513;
inline constexpr std::int64_t kFileWriteOutOfSpaceError = 640;

// A file error for `err` (an errno) on `path`, reading or writing, in the
// codes above; `what` opens the description ("Cannot read").
Error fileError(int err, const std::string& path, bool writing, const std::string& what);
// The errno behind a file error (EIO when it names none).
int fileErrorNumber(const OptionalError& error);

// A file open for reading at any offset.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // Reads up to `length` bytes at `offset` into `buffer`: the count read,
  // fewer only at the end of the file; nothing on failure.
  virtual std::optional<std::size_t> read(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                          OptionalError* error = nullptr) = 0;
  // The file's size now; nothing on failure.
  virtual std::optional<std::int64_t> size(OptionalError* error = nullptr) = 0;
};

// An advisory lock on a lock file, held while the object lives.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A file open for writing at its end.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool append(const void* data, std::size_t size, OptionalError* error = nullptr) = 0;
  // Makes what was written durable.
  virtual bool sync(OptionalError* error = nullptr) = 0;
  // Closes the file (also when destroyed, without a report).
  virtual bool close(OptionalError* error = nullptr) = 0;
};

enum class WriteMode {
  Truncate,  // made or emptied
  Append,    // made or continued at its end
  CreateNew  // made; fails when the file exists
};

inline constexpr const char* kCreationDateAttribute = "com.plimbo.CreationDate";
inline constexpr const char* kCreationDateSideRecordSuffix = ".creation-date";

struct FileInfo {
  std::int64_t size = 0;
  bool isDirectory = false;
  unsigned mode = 0;  // permission bits
  // When its content last changed, on the file system's own clock.
  Date modificationDate;
  // When the file was made (see above); none when nothing records it.
  std::optional<Date> creationDate;
};

class FileSystem {
 public:
  // The operating system's files.
  static FileSystem& system();

  virtual ~FileSystem() = default;

  virtual std::unique_ptr<RandomAccessFile> openForReading(const std::string& path, OptionalError* error = nullptr) = 0;
  // `permissions` for a file that is made (before the umask).
  virtual std::unique_ptr<WritableFile> openForWriting(const std::string& path, WriteMode mode,
                                                       unsigned permissions = 0644,
                                                       OptionalError* error = nullptr) = 0;
  // Replaces `to` with `from` at once (same folder or file system).
  virtual bool rename(const std::string& from, const std::string& to, OptionalError* error = nullptr) = 0;
  // Makes `to` a hard link to the file `existing` (`to` must not exist).
  virtual bool link(const std::string& existing, const std::string& to, OptionalError* error = nullptr) = 0;
  // Removes a file or an empty folder.
  virtual bool remove(const std::string& path, OptionalError* error = nullptr) = 0;
  // Cuts (or extends with zero bytes) the file to `size` bytes.
  virtual bool truncate(const std::string& path, std::int64_t size, OptionalError* error = nullptr) = 0;
  virtual std::optional<FileInfo> info(const std::string& path, OptionalError* error = nullptr) = 0;
  // Sets the permission bits exactly (no umask).
  virtual bool setPermissions(const std::string& path, unsigned permissions, OptionalError* error = nullptr) = 0;
  // Makes the folder and its missing parents; true when it exists afterwards.
  virtual bool makeFolder(const std::string& path, OptionalError* error = nullptr) = 0;
  // The names in a folder (without "." and ".."), sorted.
  virtual std::optional<std::vector<std::string>> list(const std::string& folder,
                                                       OptionalError* error = nullptr) = 0;
  // Bytes free for the user on the file system holding `path`.
  virtual std::optional<std::int64_t> freeSpace(const std::string& path, OptionalError* error = nullptr) = 0;
  // Takes the exclusive advisory lock of the lock file `path` (made 0600 when
  // missing), waiting while another lock object (of any process) holds it, at
  // most about `timeoutSeconds` of real time in all; then fails with EAGAIN
  // (512).
  virtual std::unique_ptr<FileLock> lock(const std::string& path, double timeoutSeconds,
                                         OptionalError* error = nullptr) = 0;
  // Makes the names in a folder durable: after a rename into it, a power loss
  // cannot bring the old file back.
  virtual bool syncFolder(const std::string& path, OptionalError* error = nullptr) = 0;
  // Extended attributes of a file or folder, in the user's namespace: sets
  // `name` to `value`; answers the value of `name`, or nothing without an
  // error when the file has no such attribute. Where the file system keeps
  // none, both fail with ENOTSUP (512 writing, 256 reading).
  virtual bool setExtendedAttribute(const std::string& path, const std::string& name,
                                    const std::vector<std::uint8_t>& value, OptionalError* error = nullptr) = 0;
  virtual std::optional<std::vector<std::uint8_t>> extendedAttribute(const std::string& path, const std::string& name,
                                                                     OptionalError* error = nullptr) = 0;

  // Writes that a library makes through descriptors of its own (the pages
  // and logs of the databases, platform/db) are announced here first, with
  // the file's path, and go ahead only when this answers true; false, with
  // the reason in `error`, makes the library's write fail with that errno.
  // The operating system's file system answers true (the write itself then
  // meets a full disk or a failing device).
  virtual bool admitWrite(const std::string& path, OptionalError* error = nullptr);

  bool exists(const std::string& path) { return info(path).has_value(); }
};

// The file system in use.
FileSystem& fileSystem();

// Makes `fs` the file system in use while it lives (tests); the one before
// comes back after.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Tests: while it lives, the operating system's file system acts as one that
// keeps no extended attributes (their calls fail with ENOTSUP), so creation
// dates go to side records.
class ScopedWithoutExtendedAttributes {
 public:
  ScopedWithoutExtendedAttributes();
  ~ScopedWithoutExtendedAttributes();
  ScopedWithoutExtendedAttributes(const ScopedWithoutExtendedAttributes&) = delete;
  ScopedWithoutExtendedAttributes& operator=(const ScopedWithoutExtendedAttributes&) = delete;
};

enum class FileOperation {
  OpenForReading,
  OpenForWriting,
  Read,
  Append,
  Sync,
  Close,
  Rename,
  Remove,
  Info,
  SetPermissions,
  MakeFolder,
  List,
  FreeSpace,
  Lock,
  SyncFolder,
  Truncate,
  SetExtendedAttribute,
  ExtendedAttribute,
  Link,
  Write  // a write announced by `admitWrite` (a database page or log)
};

enum class FileFault {
  ShortRead,    // a read answers half of what it could (at least one byte less), without error
  DiskFull,     // ENOSPC (640); for FreeSpace: 0 bytes free
  Failure,      // EIO (256 reading, 512 writing)
  MissingFile,  // ENOENT (260)
  NoPermission,  // EACCES (513 writing, 256 reading)
  Unsupported,   // ENOTSUP: a file system without the feature (extended attributes)
  Kill           // the process is killed (SIGKILL) at the call: what a crash leaves (tests, in a child process)
};

// Passes every call to `base`, except the calls chosen to fail.
class FaultInjectingFileSystem : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& base = FileSystem::system());
  ~FaultInjectingFileSystem() override;

  // The `nth` call (1: the next) of `operation` from now on whose path
  // contains `pathPart` (any path when empty) fails with `fault`, once.
  void inject(FileOperation operation, FileFault fault, int nth = 1, std::string pathPart = {});
  // Every such call fails from now on, until `clear`.
  void injectAlways(FileOperation operation, FileFault fault, std::string pathPart = {});
  void clear();
  // Calls of `operation` so far, and faults injected so far.
  int calls(FileOperation operation) const;
  int faultsInjected() const;

  std::unique_ptr<RandomAccessFile> openForReading(const std::string& path, OptionalError* error = nullptr) override;
  std::unique_ptr<WritableFile> openForWriting(const std::string& path, WriteMode mode, unsigned permissions = 0644,
                                               OptionalError* error = nullptr) override;
  bool rename(const std::string& from, const std::string& to, OptionalError* error = nullptr) override;
  bool link(const std::string& existing, const std::string& to, OptionalError* error = nullptr) override;
  bool remove(const std::string& path, OptionalError* error = nullptr) override;
  bool truncate(const std::string& path, std::int64_t size, OptionalError* error = nullptr) override;
  std::optional<FileInfo> info(const std::string& path, OptionalError* error = nullptr) override;
  bool setPermissions(const std::string& path, unsigned permissions, OptionalError* error = nullptr) override;
  bool makeFolder(const std::string& path, OptionalError* error = nullptr) override;
  std::optional<std::vector<std::string>> list(const std::string& folder, OptionalError* error = nullptr) override;
  std::optional<std::int64_t> freeSpace(const std::string& path, OptionalError* error = nullptr) override;
  std::unique_ptr<FileLock> lock(const std::string& path, double timeoutSeconds,
                                 OptionalError* error = nullptr) override;
  bool syncFolder(const std::string& path, OptionalError* error = nullptr) override;
  bool setExtendedAttribute(const std::string& path, const std::string& name, const std::vector<std::uint8_t>& value,
                            OptionalError* error = nullptr) override;
  std::optional<std::vector<std::uint8_t>> extendedAttribute(const std::string& path, const std::string& name,
                                                             OptionalError* error = nullptr) override;
  bool admitWrite(const std::string& path, OptionalError* error = nullptr) override;

 private:
  struct State;  // shared with the files it opened
  class ReadFile;
  class WriteFile;
  FileSystem& base_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
