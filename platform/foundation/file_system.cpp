/*
 * Implements file access over POSIX calls and maps each failing errno to a Cocoa-domain Error. It
 * also provides a fault-injecting wrapper for tests. fileSystem() answers the file system
 * installed by the innermost ScopedFileSystem, else the process-wide system one. New files get a
 * creation stamp, kept in a user extended attribute or, where the file system reports no attribute
 * support, in a side file next to them that later renames, links and removals carry along.
 * FaultInjectingFileSystem forwards each call to a base file system unless one of its rules picks
 * that call, which then fails with the rule's errno; the files it opens are wrapped so their own
 * calls can fail as well.
 */
#include "platform/foundation/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/core/clock.h"

namespace platform {

// Picks the Cocoa code from errno and whether the call was writing: when writing, EACCES, EPERM
// and EROFS give no permission, ENOSPC and EDQUOT give out of space, anything else unknown; when
// reading only ENOENT is told apart. Writing "a.db" with ENOSPC and what "Cannot write" gives the
// out-of-space code, a description starting Cannot write "a.db": followed by the system's text,
// and ENOSPC kept under NSUnderlyingErrorCode.
Error fileError(int err, const std::string& path, bool writing, const std::string& what) {
  std::int64_t code;
  if (writing) {
    code = (err == EACCES || err == EPERM || err == EROFS) ? kFileWriteNoPermissionError
           : (err == ENOSPC || err == EDQUOT)              ? kFileWriteOutOfSpaceError
                                                           : kFileWriteUnknownError;
  } else {
    code = err == ENOENT ? kFileReadNoSuchFileError : kFileReadUnknownError;
  }
  return Error(kCocoaErrorDomain, code,
               Value(Dict{{kLocalizedDescriptionKey, Value(what + " \"" + path + "\": " + std::strerror(err))},
                          {"NSFilePath", Value(path)},
                          {"NSUnderlyingErrorCode", Value(err)}}));
}

// Recovers the errno that fileError stored; with no error, or an error lacking that key, it
// answers EIO.
int fileErrorNumber(const OptionalError& error) {
  const Value* n = error ? error->userInfo.find("NSUnderlyingErrorCode") : nullptr;
  return n ? static_cast<int>(n->intValue()) : EIO;
}

namespace {

// Fills `error` and answers `failed`.
template <typename T>
T fail(OptionalError* error, int err, const std::string& path, bool writing, const char* what, T failed) {
  // A null error pointer means the caller wants no details; the failure value is returned either
  // way.
  if (error) *error = fileError(err, path, writing, what);
  return failed;
}

// Reads through one descriptor that it owns and closes when destroyed.
class SystemReadFile final : public RandomAccessFile {
 public:
  SystemReadFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~SystemReadFile() override { ::close(fd_); }

  std::optional<std::size_t> read(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                   OptionalError* error) override {
    // pread leaves the descriptor's own offset untouched, so each call depends only on its
    // arguments. The loop reads until length bytes arrived or the end was reached, so a count
    // below length means the file ended: 100 bytes asked at offset 950 of a 1000-byte file answer
    // 50.
    std::size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
      // An interrupted call is retried rather than reported.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(error, errno, path_, false, "Cannot read", std::optional<std::size_t>());
      if (n == 0) break;  // the end of the file
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  std::optional<std::int64_t> size(OptionalError* error) override {
    struct stat st {};
    // The size is taken afresh on each call, so it reflects growth by other writers.
    if (::fstat(fd_, &st) != 0) return fail(error, errno, path_, false, "Cannot read", std::optional<std::int64_t>());
    return static_cast<std::int64_t>(st.st_size);
  }

 private:
  int fd_;
  std::string path_;
};

// Writes through one descriptor; after close it is -1, so append and sync then fail with EBADF
// while a second close answers true.
class SystemWritableFile final : public WritableFile {
 public:
  SystemWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~SystemWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool append(const void* data, std::size_t size, OptionalError* error) override {
    if (fd_ < 0) return fail(error, EBADF, path_, true, "Cannot write", false);
    const auto* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked; the loop advances past what was written until all is
    // out, or fails on the first error with the earlier bytes already in the file.
    while (size > 0) {
      ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(error, errno, path_, true, "Cannot write", false);
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool sync(OptionalError* error) override {
    // A closed file reports EBADF instead of calling fsync.
    if (fd_ >= 0 && ::fsync(fd_) == 0) return true;
    return fail(error, fd_ < 0 ? EBADF : errno, path_, true, "Cannot write", false);
  }
  bool close(OptionalError* error) override {
    if (fd_ < 0) return true;
    // The descriptor is marked closed even when close fails, so it is never closed twice.
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || fail(error, errno, path_, true, "Cannot write", false);
  }

 private:
  int fd_;
  std::string path_;
};

// The flock stays held on the descriptor for as long as this object lives.
class SystemFileLock final : public FileLock {
 public:
  explicit SystemFileLock(int fd) : fd_(fd) {}
  ~SystemFileLock() override { ::close(fd_); }  // closing the file drops its lock

 private:
  int fd_;
};

// Tests switch extended attributes off (ScopedWithoutExtendedAttributes).
std::atomic<int> gWithoutExtendedAttributes{0};
// Set once a creation date went to a side record: from then on renames and
// removals carry side records along (never on a file system with extended
// attributes).
std::atomic<bool> gSideRecordsInUse{false};

std::string sideRecordOf(const std::string& path) { return path + kCreationDateSideRecordSuffix; }

// to_chars writes the shortest text that reads back as the same double, so stampValue recovers
// exactly the stamp written.
std::string stampText(double seconds) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
  return std::string(buffer, end);
}

// Accepts only text that parses completely as a finite number: "12.5" gives Date{12.5}, while
// "12.5x" or "inf" give none.
std::optional<Date> stampValue(std::string_view text) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) return std::nullopt;
  return Date{seconds};
}

// The side record's text, or none.
std::optional<std::string> readSideRecord(const std::string& path) {
  // A missing or unreadable side record answers none; a single read of up to 64 bytes is taken as
  // the whole text.
  int fd = ::open(sideRecordOf(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[64];
  ssize_t n;
  do n = ::read(fd, buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool writeSideRecord(const std::string& path, const std::string& text) {
  // Created or emptied with owner-only permissions; success needs the whole text written and the
  // close to succeed.
  int fd = ::open(sideRecordOf(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Stamps the file just made with the platform clock's now; a file that
// cannot take the stamp simply answers its birth time later.
void stampCreation(int fd, const std::string& path) {
  const std::string text = stampText(Clock::now());
  // The attribute lives in the user namespace of extended attributes.
  const std::string key = std::string("user.") + kCreationDateAttribute;
  int err = ENOTSUP;
  if (gWithoutExtendedAttributes.load() == 0) {
    if (::fsetxattr(fd, key.c_str(), text.data(), text.size(), 0) == 0) return;
    err = errno;
  }
  // Only a file system without extended attribute support, or attributes switched off by a test,
  // falls back to a side record; any other failure leaves the file unstamped.
  if (err != ENOTSUP) return;
  // The flag is set before the record is written and never cleared, so from then on renames, links
  // and removals look for side records.
  gSideRecordsInUse = true;
  writeSideRecord(path, text);
}

// The stamp of `path`: its extended attribute, else its side record.
std::optional<Date> creationStamp(const std::string& path) {
  if (gWithoutExtendedAttributes.load() == 0) {
    const std::string key = std::string("user.") + kCreationDateAttribute;
    char buffer[64];
    // A present attribute decides the answer even if its text fails to parse; any error other than
    // ENOTSUP, such as a missing attribute, answers none without a side-record lookup.
    ssize_t n = ::getxattr(path.c_str(), key.c_str(), buffer, sizeof buffer);
    if (n >= 0) return stampValue(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (errno != ENOTSUP) return std::nullopt;
  }
  // While no side record was ever written in this process, the side file is not looked for.
  if (!gSideRecordsInUse.load()) return std::nullopt;
  auto text = readSideRecord(path);
  return text ? stampValue(*text) : std::nullopt;
}

class SystemFileSystem final : public FileSystem {
 public:
  std::unique_ptr<RandomAccessFile> openForReading(const std::string& path, OptionalError* error) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, errno, path, false, "Cannot open", std::unique_ptr<RandomAccessFile>());
    // open with O_RDONLY succeeds on a folder, so fstat catches that case and reports it as
    // EISDIR.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return fail(error, EISDIR, path, false, "Cannot read", std::unique_ptr<RandomAccessFile>());
    }
    return std::make_unique<SystemReadFile>(fd, path);
  }

  std::unique_ptr<WritableFile> openForWriting(const std::string& path, WriteMode mode, unsigned permissions,
                                               OptionalError* error) override {
    // Truncate empties an existing file, Append writes at its end, and the other modes open it as
    // it is.
    const int flags = O_WRONLY | O_CLOEXEC | (mode == WriteMode::Truncate ? O_TRUNC
                                              : mode == WriteMode::Append ? O_APPEND
                                                                          : 0);
    // Made here (stamped) or opened as it is: try to make it first, so that
    // the two cases are told apart without a race.
    int fd = -1;
    for (;;) {
      // O_EXCL makes creation fail with EEXIST if the file is there, so success means this call
      // made the file and only then is it stamped; permissions apply only to a file made here.
      fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, permissions);
      if (fd >= 0) {
        stampCreation(fd, path);
        break;
      }
      // CreateNew stops at an existing file and reports EEXIST; the other modes go on to open it.
      if (errno != EEXIST || mode == WriteMode::CreateNew) break;
      fd = ::open(path.c_str(), flags);
      if (fd >= 0 || errno != ENOENT) break;  // else removed in between: make it after all
    }
    // errno still holds the error of the last failed open here.
    if (fd < 0) return fail(error, errno, path, true, "Cannot write", std::unique_ptr<WritableFile>());
    return std::make_unique<SystemWritableFile>(fd, path);
  }

  bool rename(const std::string& from, const std::string& to, OptionalError* error) override {
    // The error names the destination path.
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(error, errno, to, true, "Cannot write", false);
    if (gSideRecordsInUse.load() && ::rename(sideRecordOf(from).c_str(), sideRecordOf(to).c_str()) != 0) {
      ::unlink(sideRecordOf(to).c_str());  // the file that came has no stamp
    }
    return true;
  }
  bool link(const std::string& existing, const std::string& to, OptionalError* error) override {
    if (::link(existing.c_str(), to.c_str()) != 0) return fail(error, errno, to, true, "Cannot write", false);
    // The new name gets its own copy of the source's side record, since side records follow paths
    // rather than files.
    if (gSideRecordsInUse.load()) {
      if (auto text = readSideRecord(existing)) writeSideRecord(to, *text);
    }
    return true;
  }

  bool remove(const std::string& path, OptionalError* error) override {
    if (::remove(path.c_str()) != 0) return fail(error, errno, path, true, "Cannot remove", false);
    // The side record is removed whether or not one existed; a failure there is ignored.
    if (gSideRecordsInUse.load()) ::unlink(sideRecordOf(path).c_str());
    return true;
  }

  bool truncate(const std::string& path, std::int64_t size, OptionalError* error) override {
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0 ||
           fail(error, errno, path, true, "Cannot write", false);
  }

  std::optional<FileInfo> info(const std::string& path, OptionalError* error) override {
    struct statx sx {};
    // statx is asked for the birth time too; stx_mask reports whether the file system could give
    // it.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
      return fail(error, errno, path, false, "Cannot read", std::optional<FileInfo>());
    }
    auto seconds = [](const statx_timestamp& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; };
    // Permissions keep the low twelve mode bits, so a regular file with mode 0100644 reports 0644.
    FileInfo info{static_cast<std::int64_t>(sx.stx_size), S_ISDIR(sx.stx_mode), static_cast<unsigned>(sx.stx_mode & 07777),
                  Date{seconds(sx.stx_mtime)}};
    // The stamp written at creation wins; the file system's birth time is used only without a
    // stamp, and with neither the date stays none.
    info.creationDate = creationStamp(path);
    if (!info.creationDate && (sx.stx_mask & STATX_BTIME)) info.creationDate = Date{seconds(sx.stx_btime)};
    return info;
  }

  bool setPermissions(const std::string& path, unsigned permissions, OptionalError* error) override {
    return ::chmod(path.c_str(), permissions) == 0 || fail(error, errno, path, true, "Cannot change", false);
  }

  bool makeFolder(const std::string& path, OptionalError* error) override {
    std::error_code ec;
    // create_directories makes missing parents too. Success is judged by a folder being there
    // afterwards, so an existing folder counts; a plain file at the path fails with ENOTDIR when
    // no error code came back.
    std::filesystem::create_directories(path, ec);
    if (std::filesystem::is_directory(path)) return true;
    return fail(error, ec ? ec.value() : ENOTDIR, path, true, "Cannot make the folder", false);
  }

  std::optional<std::vector<std::string>> list(const std::string& folder, OptionalError* error) override {
    std::error_code ec;
    std::vector<std::string> names;
    // The iterator skips . and .., any error while iterating fails the whole listing, and names
    // are sorted so the answer does not depend on the directory's order.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) return fail(error, ec.value(), folder, false, "Cannot list", std::optional<std::vector<std::string>>());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::optional<std::int64_t> freeSpace(const std::string& path, OptionalError* error) override {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) {
      return fail(error, errno, path, false, "Cannot read", std::optional<std::int64_t>());
    }
    // Blocks free for unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
    // 4,096,000 bytes.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
  }

  std::unique_ptr<FileLock> lock(const std::string& path, double timeoutSeconds, OptionalError* error) override {
    // The lock file is made if missing and stays; only the lock goes away when released.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(error, errno, path, true, "Cannot lock", std::unique_ptr<FileLock>());
    // flock has no time limit of its own: try, and wait a little between
    // tries (holders keep a store's lock for one read and one write).
    using namespace std::chrono;
    // A negative timeout counts as zero, which allows exactly one try.
    const auto limit = duration_cast<microseconds>(duration<double>(std::max(timeoutSeconds, 0.0)));
    microseconds waited{0}, pause{200};
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<SystemFileLock>(fd);
      int err = errno;
      // EINTR retries at once; any error other than the lock being held fails without waiting.
      if (err == EINTR) continue;
      if (err != EWOULDBLOCK || waited >= limit) {
        ::close(fd);
        return fail(error, err, path, true, "Cannot lock", std::unique_ptr<FileLock>());
      }
      std::this_thread::sleep_for(pause);
      waited += pause;
      // Pauses double from 200 µs up to 5 ms and add up in waited. With a 0.01 s limit the pauses
      // 200, 400, 800, 1600, 3200 and 5000 µs sum to 11,200, so the seventh failed try gives up
      // with EWOULDBLOCK.
      pause = std::min(pause * 2, microseconds(5000));
    }
  }

  bool syncFolder(const std::string& path, OptionalError* error) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(error, errno, path, true, "Cannot write", false);
    // Syncing the folder's descriptor makes entries added, renamed or removed in it durable.
    bool synced = ::fsync(fd) == 0;
    // errno is saved before close, which could change it.
    int err = errno;
    ::close(fd);
    return synced || fail(error, err, path, true, "Cannot write", false);
  }

  bool setExtendedAttribute(const std::string& path, const std::string& name, const std::vector<std::uint8_t>& value,
                            OptionalError* error) override {
    // With attributes switched off by a test, setting one fails as unsupported.
    if (gWithoutExtendedAttributes.load() != 0) return fail(error, ENOTSUP, path, true, "Cannot write", false);
    // Names go into the user namespace, the same one the creation stamp uses.
    const std::string key = "user." + name;
    return ::setxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) == 0 ||
           fail(error, errno, path, true, "Cannot write", false);
  }

  std::optional<std::vector<std::uint8_t>> extendedAttribute(const std::string& path, const std::string& name,
                                                             OptionalError* error) override {
    using Answer = std::optional<std::vector<std::uint8_t>>;
    if (gWithoutExtendedAttributes.load() != 0) return fail(error, ENOTSUP, path, false, "Cannot read", Answer());
    const std::string key = "user." + name;
    for (;;) {
      // A call with no buffer asks for the size; a missing attribute answers none without filling
      // error, which tells absence apart from failure.
      ssize_t size = ::getxattr(path.c_str(), key.c_str(), nullptr, 0);
      if (size < 0) {
        if (errno == ENODATA) return std::nullopt;
        return fail(error, errno, path, false, "Cannot read", Answer());
      }
      std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
      ssize_t got = ::getxattr(path.c_str(), key.c_str(), value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        return value;
      }
      if (errno != ERANGE) return fail(error, errno, path, false, "Cannot read", Answer());
      // The attribute grew between the two calls: ask again.
    }
  }
};

// Set by ScopedFileSystem; null means the system file system.
std::atomic<FileSystem*> gCurrent{nullptr};

}  // namespace

// The base admits every write; the fault-injecting file system overrides it so a Write rule can
// refuse one.
bool FileSystem::admitWrite(const std::string&, OptionalError*) { return true; }

FileSystem& FileSystem::system() {
  static SystemFileSystem* fs = new SystemFileSystem();  // lives for the whole process
  return *fs;
}

FileSystem& fileSystem() {
  FileSystem* fs = gCurrent.load(std::memory_order_acquire);
  return fs ? *fs : FileSystem::system();
}

// Each scope saves what it replaced and puts it back, so nested scopes have to end in the reverse
// order of their start.
ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(gCurrent.exchange(&fs)) {}
ScopedFileSystem::~ScopedFileSystem() { gCurrent.store(previous_); }

// A counter rather than a flag, so nested scopes keep attributes off until the outermost one ends.
ScopedWithoutExtendedAttributes::ScopedWithoutExtendedAttributes() { ++gWithoutExtendedAttributes; }
ScopedWithoutExtendedAttributes::~ScopedWithoutExtendedAttributes() { --gWithoutExtendedAttributes; }

// ---------------------------------------------------------------- faults

namespace {

// Faults without an errno of their own, such as ShortRead or Kill, map to EIO.
int errnoOf(FileFault fault) {
  switch (fault) {
    case FileFault::DiskFull: return ENOSPC;
    case FileFault::MissingFile: return ENOENT;
    case FileFault::NoPermission: return EACCES;
    case FileFault::Unsupported: return ENOTSUP;
    default: return EIO;
  }
}

}  // namespace

// Rules and counters, guarded by mu, shared by the wrapper and every file it opened; files hold it
// by shared_ptr, so it lives on while they exist.
struct FaultInjectingFileSystem::State {
  struct Rule {
    FileOperation operation;
    FileFault fault;
    int left;  // matching calls until it fires; 0: every one
    std::string pathPart;
  };
  mutable std::mutex mu;
  std::vector<Rule> rules;
  // One counter per operation, indexed by its enum value up to Write.
  std::vector<int> calls = std::vector<int>(static_cast<std::size_t>(FileOperation::Write) + 1, 0);
  int injected = 0;

  // The fault chosen for this call, if any (counts the call). A Kill ends
  // the process here.
  std::optional<FileFault> take(FileOperation operation, const std::string& path) {
    auto fault = choose(operation, path);
    // SIGKILL cannot be caught, so the process stops without destructors or flushing, as in a
    // crash.
    if (fault == FileFault::Kill) ::kill(::getpid(), SIGKILL);
    return fault;
  }

  std::optional<FileFault> choose(FileOperation operation, const std::string& path) {
    std::lock_guard lock(mu);
    // Every call is counted, whether or not a fault is chosen.
    ++calls[static_cast<std::size_t>(operation)];
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      // An empty path part matches every path. Rules are tried in the order added, and the first
      // to fire wins.
      if (it->operation != operation || path.find(it->pathPart) == std::string::npos) continue;
      if (it->left == 0) {
        ++injected;
        return it->fault;
      }
      // A counted rule fires on its left-th matching call and is then dropped: with 3 it lets two
      // matching calls through and fails the third. Matching counted rules earlier in the list
      // than the one that fires are decremented too.
      if (--it->left == 0) {
        FileFault f = it->fault;
        rules.erase(it);
        ++injected;
        return f;
      }
    }
    return std::nullopt;
  }

  // Answers `call()`, unless a fault was chosen for this call: then fills
  // `error` and answers `failed`.
  template <typename T, typename Call>
  T run(FileOperation operation, const std::string& path, bool writing, const char* what, OptionalError* error,
        T failed, Call&& call) {
    if (auto f = take(operation, path)) return fail(error, errnoOf(*f), path, writing, what, std::move(failed));
    return call();
  }
};

// Files of the fault-injecting file system: their calls can fail too.
class FaultInjectingFileSystem::ReadFile final : public RandomAccessFile {
 public:
  ReadFile(std::unique_ptr<RandomAccessFile> base, std::string path, std::shared_ptr<State> state)
      : base_(std::move(base)), path_(std::move(path)), state_(std::move(state)) {}
  std::optional<std::size_t> read(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                  OptionalError* error) override {
    // A read takes its fault before the base file is touched.
    auto fault = state_->take(FileOperation::Read, path_);
    if (fault && *fault != FileFault::ShortRead) {
      return fail(error, errnoOf(*fault), path_, false, "Cannot read", std::optional<std::size_t>());
    }
    auto got = base_->read(offset, buffer, length, error);
    // With ShortRead, 10 bytes read become 5, and error is not filled.
    if (got && fault) *got /= 2;  // a short read: half of it, without error
    return got;
  }
  std::optional<std::int64_t> size(OptionalError* error) override {
    // A file's size is counted and faulted as an Info call.
    return state_->run(FileOperation::Info, path_, false, "Cannot read", error, std::optional<std::int64_t>(),
                       [&] { return base_->size(error); });
  }

 private:
  std::unique_ptr<RandomAccessFile> base_;
  std::string path_;
  std::shared_ptr<State> state_;
};

class FaultInjectingFileSystem::WriteFile final : public WritableFile {
 public:
  WriteFile(std::unique_ptr<WritableFile> base, std::string path, std::shared_ptr<State> state)
      : base_(std::move(base)), path_(std::move(path)), state_(std::move(state)) {}
  bool append(const void* data, std::size_t size, OptionalError* error) override {
    return state_->run(FileOperation::Append, path_, true, "Cannot write", error, false,
                       [&] { return base_->append(data, size, error); });
  }
  bool sync(OptionalError* error) override {
    return state_->run(FileOperation::Sync, path_, true, "Cannot write", error, false,
                       [&] { return base_->sync(error); });
  }
  bool close(OptionalError* error) override {
    // On a fault the base file is still closed, so its descriptor does not stay open, and then the
    // fault is reported.
    if (auto f = state_->take(FileOperation::Close, path_)) {
      base_->close();
      return fail(error, errnoOf(*f), path_, true, "Cannot write", false);
    }
    return base_->close(error);
  }

 private:
  std::unique_ptr<WritableFile> base_;
  std::string path_;
  std::shared_ptr<State> state_;
};

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& base)
    : base_(base), state_(std::make_shared<State>()) {}
FaultInjectingFileSystem::~FaultInjectingFileSystem() = default;

void FaultInjectingFileSystem::inject(FileOperation operation, FileFault fault, int nth, std::string pathPart) {
  std::lock_guard lock(state_->mu);
  // An nth of zero or less is taken as 1, the next matching call.
  state_->rules.push_back({operation, fault, nth > 0 ? nth : 1, std::move(pathPart)});
}

void FaultInjectingFileSystem::injectAlways(FileOperation operation, FileFault fault, std::string pathPart) {
  std::lock_guard lock(state_->mu);
  // left 0 makes the rule fire on every matching call until clear().
  state_->rules.push_back({operation, fault, 0, std::move(pathPart)});
}

void FaultInjectingFileSystem::clear() {
  std::lock_guard lock(state_->mu);
  // Only rules go; call and fault counts are kept.
  state_->rules.clear();
}

int FaultInjectingFileSystem::calls(FileOperation operation) const {
  std::lock_guard lock(state_->mu);
  return state_->calls[static_cast<std::size_t>(operation)];
}

int FaultInjectingFileSystem::faultsInjected() const {
  std::lock_guard lock(state_->mu);
  return state_->injected;
}

std::unique_ptr<RandomAccessFile> FaultInjectingFileSystem::openForReading(const std::string& path,
                                                                           OptionalError* error) {
  // A fault on opening returns before the base is asked; a file the base opened is wrapped with
  // this state so its own calls can be faulted too.
  return state_->run(FileOperation::OpenForReading, path, false, "Cannot open", error,
                     std::unique_ptr<RandomAccessFile>(), [&]() -> std::unique_ptr<RandomAccessFile> {
                       auto file = base_.openForReading(path, error);
                       if (!file) return nullptr;
                       return std::make_unique<ReadFile>(std::move(file), path, state_);
                     });
}

std::unique_ptr<WritableFile> FaultInjectingFileSystem::openForWriting(const std::string& path, WriteMode mode,
                                                                       unsigned permissions, OptionalError* error) {
  return state_->run(FileOperation::OpenForWriting, path, true, "Cannot write", error, std::unique_ptr<WritableFile>(),
                     [&]() -> std::unique_ptr<WritableFile> {
                       auto file = base_.openForWriting(path, mode, permissions, error);
                       if (!file) return nullptr;
                       return std::make_unique<WriteFile>(std::move(file), path, state_);
                     });
}

bool FaultInjectingFileSystem::rename(const std::string& from, const std::string& to, OptionalError* error) {
  // Rules match on the destination path, and the error names it too.
  return state_->run(FileOperation::Rename, to, true, "Cannot write", error, false,
                     [&] { return base_.rename(from, to, error); });
}

bool FaultInjectingFileSystem::link(const std::string& existing, const std::string& to, OptionalError* error) {
  // As with rename, the new name is the path rules match against.
  return state_->run(FileOperation::Link, to, true, "Cannot write", error, false,
                     [&] { return base_.link(existing, to, error); });
}

bool FaultInjectingFileSystem::remove(const std::string& path, OptionalError* error) {
  return state_->run(FileOperation::Remove, path, true, "Cannot remove", error, false,
                     [&] { return base_.remove(path, error); });
}

bool FaultInjectingFileSystem::truncate(const std::string& path, std::int64_t size, OptionalError* error) {
  return state_->run(FileOperation::Truncate, path, true, "Cannot write", error, false,
                     [&] { return base_.truncate(path, size, error); });
}

std::optional<FileInfo> FaultInjectingFileSystem::info(const std::string& path, OptionalError* error) {
  return state_->run(FileOperation::Info, path, false, "Cannot read", error, std::optional<FileInfo>(),
                     [&] { return base_.info(path, error); });
}

bool FaultInjectingFileSystem::setPermissions(const std::string& path, unsigned permissions, OptionalError* error) {
  return state_->run(FileOperation::SetPermissions, path, true, "Cannot change", error, false,
                     [&] { return base_.setPermissions(path, permissions, error); });
}

bool FaultInjectingFileSystem::makeFolder(const std::string& path, OptionalError* error) {
  return state_->run(FileOperation::MakeFolder, path, true, "Cannot make the folder", error, false,
                     [&] { return base_.makeFolder(path, error); });
}

std::optional<std::vector<std::string>> FaultInjectingFileSystem::list(const std::string& folder,
                                                                       OptionalError* error) {
  return state_->run(FileOperation::List, folder, false, "Cannot list", error,
                     std::optional<std::vector<std::string>>(), [&] { return base_.list(folder, error); });
}

std::unique_ptr<FileLock> FaultInjectingFileSystem::lock(const std::string& path, double timeoutSeconds,
                                                         OptionalError* error) {
  return state_->run(FileOperation::Lock, path, true, "Cannot lock", error, std::unique_ptr<FileLock>(),
                     [&] { return base_.lock(path, timeoutSeconds, error); });
}

bool FaultInjectingFileSystem::syncFolder(const std::string& path, OptionalError* error) {
  return state_->run(FileOperation::SyncFolder, path, true, "Cannot write", error, false,
                     [&] { return base_.syncFolder(path, error); });
}

bool FaultInjectingFileSystem::setExtendedAttribute(const std::string& path, const std::string& name,
                                                    const std::vector<std::uint8_t>& value, OptionalError* error) {
  return state_->run(FileOperation::SetExtendedAttribute, path, true, "Cannot write", error, false,
                     [&] { return base_.setExtendedAttribute(path, name, value, error); });
}

std::optional<std::vector<std::uint8_t>> FaultInjectingFileSystem::extendedAttribute(const std::string& path,
                                                                                     const std::string& name,
                                                                                     OptionalError* error) {
  return state_->run(FileOperation::ExtendedAttribute, path, false, "Cannot read", error,
                     std::optional<std::vector<std::uint8_t>>(), [&] { return base_.extendedAttribute(path, name, error); });
}

bool FaultInjectingFileSystem::admitWrite(const std::string& path, OptionalError* error) {
  // A Write rule can refuse the admission; otherwise the base decides.
  return state_->run(FileOperation::Write, path, true, "Cannot write", error, false,
                     [&] { return base_.admitWrite(path, error); });
}

std::optional<std::int64_t> FaultInjectingFileSystem::freeSpace(const std::string& path, OptionalError* error) {
  if (auto f = state_->take(FileOperation::FreeSpace, path)) {
    // A DiskFull fault reads as no free space rather than as an error; other faults fail the call.
    if (*f == FileFault::DiskFull) return 0;
    return fail(error, errnoOf(*f), path, false, "Cannot read", std::optional<std::int64_t>());
  }
  return base_.freeSpace(path, error);
}

}  // namespace platform
