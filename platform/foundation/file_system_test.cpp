/*
 * Tests the file-system seam. They run each operation of the operating system's file system and
 * check its error codes and modification dates. They show that `FaultInjectingFileSystem` fails
 * only the chosen call and counts calls and faults. They drive the file_util helpers (atomic
 * writes, stale temporaries, moving aside, backup markers, removal, copies, comparisons) through
 * the file system in use. They check that locks exclude other holders across processes, and that
 * creation dates follow the virtual platform clock. Each test works in a fresh temporary folder,
 * and its checks go straight to the operating system's file system, so they see the files as they
 * really are even while a `ScopedFileSystem` routes the code under test through faults.
 */
#include "platform/foundation/file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>

#include "platform/core/clock.h"

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"

namespace platform {
namespace {

std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Opens, appends and closes, stopping at the first failure; it never syncs. Because it takes the
// file system explicitly, passing `fs` bypasses any installed `ScopedFileSystem`.
bool writeText(FileSystem& fs, const std::string& path, std::string_view text, WriteMode mode = WriteMode::Truncate) {
  auto file = fs.openForWriting(path, mode);
  return file && file->append(text.data(), text.size()) && file->close();
}

std::string readAll(const std::string& path) {
  auto data = readFile(path);
  return data ? textOf(*data) : "<none>";
}

class FileSystemTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder.path() + "/" + name; }
  TemporaryFolder folder;
  // Always the operating system's file system, not `fileSystem()`: an installed fault injector
  // never reaches the checks made through it.
  FileSystem& fs = FileSystem::system();
};

TEST_F(FileSystemTest, TheSystemsFilesDoEachOperation) {
  ASSERT_TRUE(fs.makeFolder(path("a/b")));
  ASSERT_TRUE(writeText(fs, path("a/f"), "hello"));
  ASSERT_TRUE(writeText(fs, path("a/f"), " world", WriteMode::Append));
  OptionalError error;
  // A CreateNew of an existing file has no code of its own, so the EEXIST falls into 512, the
  // other-write-failure code.
  EXPECT_FALSE(fs.openForWriting(path("a/f"), WriteMode::CreateNew, 0644, &error));
  EXPECT_EQ(error->code, kFileWriteUnknownError);  // it exists

  auto file = fs.openForReading(path("a/f"));
  ASSERT_TRUE(file);
  std::uint8_t buf[16];
  // The file holds "hello world", 11 bytes; from offset 6 only "world" remains, so 5 of the 16
  // requested bytes come back.
  EXPECT_EQ(file->read(6, buf, sizeof buf), 5u);  // at an offset, up to the end
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "world");
  EXPECT_EQ(file->read(11, buf, sizeof buf), 0u);  // at the end
  EXPECT_EQ(file->size(), 11);
  EXPECT_FALSE(fs.openForReading(path("a/b"), &error));  // a folder
  // Opening a folder for reading is a read failure other than a missing file, hence 256.
  EXPECT_EQ(error->code, kFileReadUnknownError);

  EXPECT_EQ(fs.info(path("a/f"))->size, 11);
  EXPECT_TRUE(fs.info(path("a/b"))->isDirectory);
  ASSERT_TRUE(fs.setPermissions(path("a/f"), 0600));
  EXPECT_EQ(fs.info(path("a/f"))->mode, 0600u);
  ASSERT_TRUE(fs.link(path("a/f"), path("a/h")));
  EXPECT_EQ(fs.info(path("a/h"))->size, 11);
  // Linking onto a taken name fails like CreateNew, with 512.
  EXPECT_FALSE(fs.link(path("a/f"), path("a/h"), &error));  // the name is taken
  EXPECT_EQ(error->code, kFileWriteUnknownError);
  ASSERT_TRUE(fs.remove(path("a/h")));
  ASSERT_TRUE(fs.rename(path("a/f"), path("a/g")));
  EXPECT_EQ(fs.list(path("a")), (std::vector<std::string>{"b", "g"}));
  ASSERT_TRUE(fs.remove(path("a/g")));
  EXPECT_FALSE(fs.info(path("a/g"), &error));
  EXPECT_EQ(error->code, kFileReadNoSuchFileError);
  EXPECT_EQ(error->userInfo["NSFilePath"].text(), path("a/g"));
  EXPECT_GT(fs.freeSpace(folder.path()).value_or(0), 0);
}

TEST_F(FileSystemTest, InfoAnswersTheModificationDate) {
  ASSERT_TRUE(writeText(fs, path("f"), "x"));
  // Sets the access and modification times directly; the 250000000 nanoseconds must show up as the
  // .25 fraction of the date's seconds.
  const timespec times[2] = {{1300000000, 0}, {1400000000, 250000000}};  // access, modification
  ASSERT_EQ(::utimensat(AT_FDCWD, path("f").c_str(), times, 0), 0);
  EXPECT_DOUBLE_EQ(fs.info(path("f"))->modificationDate.seconds, 1400000000.25);
  ASSERT_TRUE(writeText(fs, path("f"), "y", WriteMode::Append));  // a write moves it on
  // The modification date is on the file system's real clock, so the append moves it past the time
  // set above.
  EXPECT_GT(fs.info(path("f"))->modificationDate.seconds, 1400000000.25);
}

TEST_F(FileSystemTest, InjectedFaultsFailTheChosenCallOnly) {
  ASSERT_TRUE(writeText(fs, path("f"), "0123456789"));
  FaultInjectingFileSystem faults;
  OptionalError error;

  faults.inject(FileOperation::OpenForReading, FileFault::MissingFile, 2);
  // With nth 2 the first matching call passes and the second fails.
  EXPECT_TRUE(faults.openForReading(path("f")));  // the first passes
  EXPECT_FALSE(faults.openForReading(path("f"), &error));
  EXPECT_EQ(error->code, kFileReadNoSuchFileError);
  EXPECT_TRUE(faults.openForReading(path("f")));  // once only

  faults.inject(FileOperation::Read, FileFault::ShortRead);
  auto file = faults.openForReading(path("f"));
  std::uint8_t buf[10];
  // ShortRead answers half of the 10 bytes asked for, 5, with no error; the next read is whole
  // again.
  EXPECT_EQ(file->read(0, buf, 10), 5u);  // short, without error
  EXPECT_EQ(file->read(0, buf, 10), 10u);

  struct Case {
    FileOperation operation;
    FileFault fault;
    std::int64_t code;
  } cases[] = {
      {FileOperation::OpenForWriting, FileFault::NoPermission, kFileWriteNoPermissionError},
      {FileOperation::Append, FileFault::DiskFull, kFileWriteOutOfSpaceError},
      {FileOperation::Sync, FileFault::Failure, kFileWriteUnknownError},
      {FileOperation::Close, FileFault::DiskFull, kFileWriteOutOfSpaceError},
  };
  for (const auto& c : cases) {
    faults.inject(c.operation, c.fault);
    // Each case reopens "w" with Truncate, so every case starts from the same file, and the one
    // injected fault is spent in the step it names.
    auto out = faults.openForWriting(path("w"), WriteMode::Truncate, 0644, &error);
    // The chain stops at the first failing step, so `error` holds that step's code; for Close the
    // three earlier steps must pass.
    bool ok = out && out->append("x", 1, &error) && out->sync(&error) && out->close(&error);
    EXPECT_FALSE(ok) << static_cast<int>(c.operation);
    EXPECT_EQ(error->code, c.code) << static_cast<int>(c.operation);
  }

  // Only calls on the chosen path; every time until cleared.
  faults.injectAlways(FileOperation::Rename, FileFault::Failure, "target");
  // The destination "other" does not contain "target", so this rename passes, and "w" is gone
  // afterwards.
  EXPECT_TRUE(faults.rename(path("w"), path("other")));
  // Remakes "w", because the rename above moved it away.
  ASSERT_TRUE(writeText(fs, path("w"), "x"));
  EXPECT_FALSE(faults.rename(path("w"), path("target"), &error));
  // `injectAlways` keeps failing; `error` still holds the code from the call before.
  EXPECT_FALSE(faults.rename(path("w"), path("target")));
  EXPECT_EQ(error->code, kFileWriteUnknownError);
  faults.clear();
  EXPECT_TRUE(faults.rename(path("w"), path("target")));

  faults.inject(FileOperation::FreeSpace, FileFault::DiskFull);
  EXPECT_EQ(faults.freeSpace(folder.path()), 0);
  // The DiskFull fault was injected once, so the next call reaches the real file system again.
  EXPECT_GT(faults.freeSpace(folder.path()).value_or(0), 0);
  // Counts the renames at 407, 409, 410 and 413, failed ones included.
  EXPECT_EQ(faults.calls(FileOperation::Rename), 4);
  // Nine faults in all: one missing file, one short read, the four cases, two failed renames and
  // one free-space answer of 0.
  EXPECT_EQ(faults.faultsInjected(), 9);
}

// The foundation's own file code goes through the file system in use.
TEST_F(FileSystemTest, AtomicWritesSurviveAFullDiskAndAFailedRename) {
  FaultInjectingFileSystem faults;
  // Routes `writeFileAtomically`, `readFile` and the other file_util code through `faults` for
  // this test.
  ScopedFileSystem use(faults);
  const std::string file = path("settings.plist");
  ASSERT_TRUE(writeFileAtomically(file, "old"));

  for (FileOperation op : {FileOperation::Append, FileOperation::Rename}) {
    // The full disk hits the write of the temporary file, and the failure hits the rename onto the
    // target; either way the old content must stay.
    faults.inject(op, op == FileOperation::Append ? FileFault::DiskFull : FileFault::Failure);
    OptionalError error;
    EXPECT_FALSE(writeFileAtomically(file, "new", &error));
    EXPECT_EQ(error->code, op == FileOperation::Append ? kFileWriteOutOfSpaceError : kFileWriteUnknownError);
    // The error names the target path, not the temporary file in which the failure happened.
    EXPECT_EQ(error->userInfo["NSFilePath"].text(), file);  // the file asked for
    EXPECT_EQ(readAll(file), "old");
    EXPECT_EQ(fs.list(folder.path()), std::vector<std::string>{"settings.plist"});  // no temporary file left
  }

  // The rename is made durable; a folder that cannot be synced does not undo the write.
  const int synced = faults.calls(FileOperation::SyncFolder);
  ASSERT_TRUE(writeFileAtomically(file, "new"));
  // Exactly one folder sync per atomic write, made after the rename.
  EXPECT_EQ(faults.calls(FileOperation::SyncFolder), synced + 1);
  faults.inject(FileOperation::SyncFolder, FileFault::Failure);
  // A failed folder sync still reports success, because the rename has already replaced the file.
  ASSERT_TRUE(writeFileAtomically(file, "old"));

  faults.inject(FileOperation::Read, FileFault::ShortRead);
  // `readFile` keeps reading after the half-length answer and stops only at a read of 0 bytes.
  EXPECT_EQ(readAll(file), "old");  // a short read is no end of the file
  faults.inject(FileOperation::OpenForReading, FileFault::MissingFile);
  OptionalError error;
  EXPECT_FALSE(readFile(file, &error));
  EXPECT_EQ(error->code, kFileReadNoSuchFileError);
}

TEST_F(FileSystemTest, ALockExcludesEveryOtherHolderUntilReleased) {
  const std::string lockFile = path("store.lock");
  auto first = fs.lock(lockFile, 1);
  ASSERT_TRUE(first);
  // A missing lock file is made with 0600 whatever the umask.
  EXPECT_EQ(fs.info(lockFile)->mode, 0600u);
  OptionalError error;
  // flock belongs to the open file, so a second lock object in the same process is refused after
  // its 0.01 s wait.
  EXPECT_FALSE(fs.lock(lockFile, 0.01, &error));  // even in the same process
  EXPECT_EQ(error->code, kFileWriteUnknownError);
  // The wait ended with EWOULDBLOCK, reported under the generic write code 512.
  EXPECT_EQ(fileErrorNumber(error), EWOULDBLOCK);
  // A child process also fails to take the lock while `first` holds it; its exit status carries
  // the answer.
  auto other = runInChildProcesses(1, [&](int) { return fs.lock(lockFile, 0.01) == nullptr; });
  EXPECT_TRUE(exitedWithSuccess(other[0]));
  first.reset();
  // Once `first` is destroyed the lock is free, so even a zero timeout succeeds.
  EXPECT_TRUE(fs.lock(lockFile, 0));
  // The lock file cannot be made in a missing folder, so the failure is a write failure, 512.
  EXPECT_FALSE(fs.lock(path("missing/store.lock"), 0, &error));
  EXPECT_EQ(error->code, kFileWriteUnknownError);
}

TEST_F(FileSystemTest, StaleTemporariesOfOneFileAndUniqueNamesForDamagedCopies) {
  ASSERT_TRUE(writeText(fs, path("s.plist"), "damaged"));
  // Only the two temporaries with a leading dot, the file's exact name and a hex run (in either
  // case) before ".tmp" count as this file's. A non-hex letter, a missing run, another file's name
  // or no leading dot keep a name.
  for (const char* name : {".s.plist.0123456789abcdef.tmp", ".s.plist.0123456789ABCDEF.tmp", ".s.plist.tmp",
                           ".s.plist.0123456789abcdeg.tmp", ".t.plist.0123456789abcdef.tmp", "s.plist.0123456789abcdef.tmp"}) {
    ASSERT_TRUE(writeText(fs, path(name), "x"));
  }
  removeStaleTemporaries(path("s.plist"));
  EXPECT_EQ(fs.list(folder.path()),
            (std::vector<std::string>{".s.plist.0123456789abcdeg.tmp", ".s.plist.tmp", ".t.plist.0123456789abcdef.tmp",
                                      "s.plist", "s.plist.0123456789abcdef.tmp"}));

  std::vector<std::string> aside;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(writeText(fs, path("s.plist"), "damaged " + std::to_string(i)));
    // Each move renames the damaged file to a fresh name and answers that path; the content
    // travels with it.
    auto moved = moveAside(path("s.plist"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(readAll(*moved), "damaged " + std::to_string(i));
    aside.push_back(*moved);
  }
  std::sort(aside.begin(), aside.end());
  // After sorting, `unique` finds no adjacent repeat, so the three names differ.
  EXPECT_EQ(std::unique(aside.begin(), aside.end()), aside.end());
  EXPECT_FALSE(moveAside(path("s.plist")));  // nothing to move
}

TEST_F(FileSystemTest, ExtendedAttributesAndTheBackupExclusionMarker) {
  const std::string folderPath = path(".QKSystemConfig");
  ASSERT_TRUE(fs.makeFolder(folderPath));
  OptionalError err;
  EXPECT_FALSE(fs.extendedAttribute(folderPath, "com.example.note", &err));
  // An absent attribute answers nothing and leaves `err` empty, unlike a missing file (505).
  EXPECT_FALSE(err) << "no such attribute is no error";
  ASSERT_TRUE(fs.setExtendedAttribute(folderPath, "com.example.note", {'h', 'i'}, &err));
  EXPECT_EQ(fs.extendedAttribute(folderPath, "com.example.note"), (Bytes{'h', 'i'}));
  EXPECT_FALSE(fs.extendedAttribute(path("missing"), "com.example.note", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, kFileReadNoSuchFileError);

  EXPECT_FALSE(isExcludedFromBackup(folderPath));
  ASSERT_TRUE(setExcludedFromBackup(folderPath, true));
  EXPECT_TRUE(isExcludedFromBackup(folderPath));
  // The marker is stored as a single byte 1.
  EXPECT_EQ(fs.extendedAttribute(folderPath, kBackupExclusionAttribute), Bytes{1});
  ASSERT_TRUE(setExcludedFromBackup(folderPath, false));
  EXPECT_FALSE(isExcludedFromBackup(folderPath));
  EXPECT_FALSE(setExcludedFromBackup(path("missing"), true));
}

TEST_F(FileSystemTest, WithoutExtendedAttributesTheMarkerIsASideRecord) {
  FaultInjectingFileSystem faults;
  // Both attribute calls fail with ENOTSUP every time, like a file system without extended
  // attributes.
  faults.injectAlways(FileOperation::SetExtendedAttribute, FileFault::Unsupported);
  faults.injectAlways(FileOperation::ExtendedAttribute, FileFault::Unsupported);
  ScopedFileSystem use(faults);
  const std::string folderPath = path("Logs");
  ASSERT_TRUE(fs.makeFolder(folderPath));
  OptionalError err;
  // `fileSystem()` is the injector here, so this direct call sees ENOTSUP; `fs` below still
  // reaches the real attributes.
  EXPECT_FALSE(fileSystem().setExtendedAttribute(folderPath, "a", {1}, &err));
  EXPECT_EQ(fileErrorNumber(err), ENOTSUP);
  ASSERT_TRUE(setExcludedFromBackup(folderPath, true, &err));
  EXPECT_TRUE(isExcludedFromBackup(folderPath));
  // The marker falls back to a side record named after the folder.
  EXPECT_TRUE(fs.exists(folderPath + ".excluded-from-backup"));
  // Through `fs`, the real attributes, nothing was written, which proves the side record carried
  // the marker.
  EXPECT_FALSE(fs.extendedAttribute(folderPath, kBackupExclusionAttribute)) << "the file system itself holds none";
  ASSERT_TRUE(setExcludedFromBackup(folderPath, false));
  EXPECT_FALSE(isExcludedFromBackup(folderPath));
  EXPECT_FALSE(setExcludedFromBackup(path("missing"), true));
}

// 2025-03-01 08:00:00 UTC.
constexpr double kEight = 1740816000;

class CreationDateTest : public FileSystemTest {
 protected:
  // Every creation stamp made during the test comes from this virtual clock, which starts at
  // kEight and moves only by `Clock::advance`.
  void SetUp() override { Clock::useVirtualTime(kEight); }
  void TearDown() override { Clock::useRealTime(); }
  // Minutes between the file's creation date and now; -1 without a date.
  double ageInMinutes(const std::string& p) {
    auto info = fileSystem().info(p);
    if (!info || !info->creationDate) return -1;
    // For example, a file stamped at kEight, read after advancing 59*60 seconds, answers (3540)/60
    // = 59.
    return (Clock::now() - info->creationDate->seconds) / 60;
  }
};

TEST_F(CreationDateTest, AFileTheSeamMakesIsDatedByThePlatformClock) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
  };
  const Case cases[] = {
      {"truncate", [&](const std::string& p) { return writeText(fs, p, "a"); }},
      {"append", [&](const std::string& p) { return writeText(fs, p, "a", WriteMode::Append); }},
      {"create new", [&](const std::string& p) { return writeText(fs, p, "a", WriteMode::CreateNew); }},
      {"atomic write", [&](const std::string& p) { return writeFileAtomically(p, "a"); }},
  };
  // All four files are stamped at the same virtual instant, kEight.
  for (const Case& c : cases) ASSERT_TRUE(c.make(path(c.name))) << c.name;
  Clock::advance(59 * 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(ageInMinutes(path(c.name)), 59);
    // Writing into the file again keeps its date; a rename takes it along.
    ASSERT_TRUE(writeText(fs, path(c.name), "b", WriteMode::Append));
    // Reopening an existing file, appending or truncating, does not restamp it: only a file that
    // openForWriting makes gets a date.
    ASSERT_TRUE(writeText(fs, path(c.name), "c"));
    ASSERT_TRUE(fs.rename(path(c.name), path(c.name) + " moved"));
  }
  Clock::advance(2 * 60);
  // 59 plus 2 minutes gives 61, so the date was kept by the writes and carried by the rename.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ageInMinutes(path(c.name) + " moved"), 61) << c.name;

  // An atomic write replaces the file: a new file, a new date.
  ASSERT_TRUE(writeFileAtomically(path("truncate moved"), "d"));
  // The virtual clock did not move since the replacement, so the new date is now and the age is 0.
  EXPECT_DOUBLE_EQ(ageInMinutes(path("truncate moved")), 0);
}

TEST_F(CreationDateTest, AFileMadeOutsideTheSeamAnswersItsBirthTime) {
  // Measured on the real clock, because a file made outside the seam gets the kernel's birth time,
  // not a virtual stamp.
  const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::ofstream(path("outside")) << "x";
  auto info = fs.info(path("outside"));
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->creationDate) << "ext4 and tmpfs record birth times";
  EXPECT_NEAR(info->creationDate->seconds, before, 5) << "the real time, not the virtual " << Clock::now();
  EXPECT_NEAR(info->modificationDate.seconds, before, 5);
  // Folders answer a birth time as well.
  EXPECT_TRUE(fs.info(folder.path())->creationDate);
}

TEST_F(CreationDateTest, WithoutExtendedAttributesTheDateIsASideRecordThatMovesWithTheFile) {
  ScopedWithoutExtendedAttributes none;
  ASSERT_TRUE(writeFileAtomically(path("moment_sync"), "slices"));
  // With attributes disabled, the creation date lands in "<path>.creation-date" next to the file.
  EXPECT_TRUE(fs.exists(path("moment_sync") + kCreationDateSideRecordSuffix));
  Clock::advance(59 * 60);
  EXPECT_DOUBLE_EQ(ageInMinutes(path("moment_sync")), 59);
  ASSERT_TRUE(fs.link(path("moment_sync"), path("linked")));
  // A hard link made through the seam gets a side record of its own with the same date.
  EXPECT_DOUBLE_EQ(ageInMinutes(path("linked")), 59);
  // A file that came without a date replaces the record of the one it replaces.
  std::ofstream(path("plain")) << "x";
  // "plain" was made outside the seam and has no side record, so renaming it over "linked" removes
  // the record of "linked" instead of keeping a stale date.
  ASSERT_TRUE(fs.rename(path("plain"), path("linked")));
  EXPECT_FALSE(fs.exists(path("linked") + kCreationDateSideRecordSuffix));
  ASSERT_TRUE(fs.remove(path("moment_sync")));
  // Removing a file removes its side record too.
  EXPECT_FALSE(fs.exists(path("moment_sync") + kCreationDateSideRecordSuffix));
  // Only "linked" remains: "plain" moved onto it and no side record is left.
  EXPECT_EQ(fs.list(folder.path()), (std::vector<std::string>{"linked"}));
}

TEST_F(FileSystemTest, RemovingAFolderTakesEverythingInIt) {
  ASSERT_TRUE(fs.makeFolder(path("a/b/c")));
  ASSERT_TRUE(writeText(fs, path("a/b/c/file"), "x"));
  ASSERT_TRUE(writeText(fs, path("a/top"), "y"));
  ASSERT_TRUE(removeItem(path("a")));
  EXPECT_FALSE(fs.exists(path("a")));
  // Removing a path that is already gone answers success.
  EXPECT_TRUE(removeItem(path("a"))) << "nothing to remove is no failure";
  ASSERT_TRUE(writeText(fs, path("single"), "z"));
  EXPECT_TRUE(removeItem(path("single")));
  EXPECT_FALSE(fs.exists(path("single")));
}

TEST_F(FileSystemTest, CopiesNeverReplaceAndComparisonsGoByBlocks) {
  // Three blocks and a bit, so that both run past their first block.
  std::string big(3 * (1 << 20) + 17, 'a');
  // Every 4093rd byte gets a letter from its offset (offset 4093 gives 'a'+22, 'w'), so blocks
  // differ and a misplaced or skipped block shows.
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 23);
  ASSERT_TRUE(writeText(fs, path("big"), big));
  ASSERT_TRUE(copyFile(path("big"), path("copy")));
  EXPECT_EQ(readAll(path("copy")), big);
  // The comparison answers a value, true or false, and answers nothing only when it fails.
  EXPECT_EQ(sameFileContents(path("big"), path("copy")), true);

  // A copy onto a file that exists leaves it alone.
  ASSERT_TRUE(writeText(fs, path("taken"), "mine"));
  OptionalError error;
  EXPECT_FALSE(copyFile(path("big"), path("taken"), &error));
  // The copy refuses an existing destination with EEXIST instead of overwriting it.
  EXPECT_EQ(fileErrorNumber(error), EEXIST);
  EXPECT_EQ(readAll(path("taken")), "mine");

  // A full disk names itself and leaves no part of the copy.
  FaultInjectingFileSystem faults;
  {
    ScopedFileSystem use(faults);
    // The first append succeeds, so a partial file exists before the second append fails; the copy
    // must remove it.
    faults.inject(FileOperation::Append, FileFault::DiskFull, 2);
    EXPECT_FALSE(copyFile(path("big"), path("partial"), &error));
    EXPECT_EQ(error->code, kFileWriteOutOfSpaceError);
    EXPECT_FALSE(fs.exists(path("partial")));

    // Short reads are no difference; a byte in the last block, or a length, is.
    faults.inject(FileOperation::Read, FileFault::ShortRead, 3);
    EXPECT_EQ(sameFileContents(path("big"), path("copy")), true);
  }
  std::string changed = big;
  // Changes only the final byte, which sits in the short tail after the full blocks.
  changed.back() = 'z';
  ASSERT_TRUE(writeText(fs, path("changed"), changed));
  EXPECT_EQ(sameFileContents(path("big"), path("changed")), false);
  ASSERT_TRUE(writeText(fs, path("longer"), big + "x"));
  EXPECT_EQ(sameFileContents(path("big"), path("longer")), false);
  // The length difference is found in either order of the arguments.
  EXPECT_EQ(sameFileContents(path("longer"), path("big")), false);
  ASSERT_TRUE(writeText(fs, path("empty"), ""));
  ASSERT_TRUE(writeText(fs, path("empty2"), ""));
  EXPECT_EQ(sameFileContents(path("empty"), path("empty2")), true);
  // A missing file makes the comparison answer nothing, with 260, rather than false.
  EXPECT_FALSE(sameFileContents(path("big"), path("missing"), &error));
  EXPECT_EQ(error->code, kFileReadNoSuchFileError);
}

}  // namespace
}  // namespace platform
