// The disk-backed string cache: entries that outlive the process, whole or
// absent after a writer is killed, damaged entries read as misses, and file
// names no key can lead out of the folder.
#include "platform/foundation/string_cache.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"

namespace platform {
namespace {

// Sorted, so comparisons do not depend on directory order. With the error code, a missing folder
// yields an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StringCache, AnEntryWrittenByAnotherProcessIsReadAfterItEnds) {
  TemporaryRoot root;
  // The write happens in a child, so the parent's read proves the entry is on disk, not in memory.
  auto statuses = runInChildProcesses(1, [](int) { return StringCache("PlaceNames").setString("A1B2", "外滩"); });
  ASSERT_TRUE(exitedWithSuccess(statuses[0]));

  StringCache cache("PlaceNames");
  EXPECT_EQ(cache.stringForKey("A1B2"), "外滩");
  EXPECT_EQ(cache.folder(), Paths::caches() + "/PlaceNames");
  // The file is named by the key's lower-case MD5 (and "abc" by RFC 1321's).
  EXPECT_EQ(filesIn(cache.folder()), std::vector<std::string>{"b11314c241aaba884c653737325de797"});
  EXPECT_EQ(cache.pathForKey("abc"), cache.folder() + "/900150983cd24fb0d6963f7d28e17f72");

  // A key never written is a miss.
  EXPECT_FALSE(cache.stringForKey("other"));
  EXPECT_TRUE(cache.setString("A1B2", ""));  // an empty text is a text
  EXPECT_EQ(cache.stringForKey("A1B2"), "");
  EXPECT_TRUE(cache.removeString("A1B2"));
  EXPECT_FALSE(cache.stringForKey("A1B2"));
  // Removing an absent entry still answers true.
  EXPECT_TRUE(cache.removeString("A1B2"));  // already gone
  ASSERT_TRUE(cache.setString("k1", "v1"));
  ASSERT_TRUE(cache.setString("k2", "v2"));
  // `clear` removes the folder itself; the later `setString` recreates it.
  EXPECT_TRUE(cache.clear());
  EXPECT_FALSE(cache.stringForKey("k1"));
  EXPECT_FALSE(cache.stringForKey("k2"));
  EXPECT_TRUE(cache.setString("k1", "again"));
  EXPECT_EQ(cache.stringForKey("k1"), "again");
}

TEST(StringCache, AWriterKilledMidWriteLeavesTheOldEntryOrNone) {
  // Each kill point gets a fresh root, so entries and leftovers from one round do not reach the
  // next.
  for (FileOperation killedAt : {FileOperation::Append, FileOperation::Sync, FileOperation::Rename}) {
    SCOPED_TRACE(static_cast<int>(killedAt));
    TemporaryRoot root;
    StringCache cache("PlaceNames");
    ASSERT_TRUE(cache.setString("old", "旧的"));
    auto statuses = runInChildProcesses(1, [killedAt](int) {
      FaultInjectingFileSystem faults;
      faults.inject(killedAt, FileFault::Kill);
      ScopedFileSystem use(faults);
      StringCache("PlaceNames").setString("old", std::string(100000, 'x'));  // never returns
      // Never reached, so "new" must stay absent.
      return StringCache("PlaceNames").setString("new", "新的");
    });
    // The child must have died by SIGKILL, not exited; otherwise the fault did not fire.
    ASSERT_TRUE(WIFSIGNALED(statuses[0]) && WTERMSIG(statuses[0]) == SIGKILL) << statuses[0];
    // The killed write left its temporary file beside the entries.
    EXPECT_EQ(filesIn(cache.folder()).size(), 2u);
    // Whichever step was killed, the old entry is still read back intact.
    EXPECT_EQ(cache.stringForKey("old"), "旧的");
    EXPECT_FALSE(cache.stringForKey("new"));
  }
}

TEST(StringCache, ADamagedOrCutEntryReadsAsAMiss) {
  TemporaryRoot root;
  StringCache cache;
  ASSERT_TRUE(cache.setString("key", "a place name"));
  const std::string path = cache.pathForKey("key");
  const Bytes whole = *readFile(path);
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;
  } cases[] = {
      {"cut in the text", [](Bytes b) { b.resize(b.size() - 7); return b; }},
      {"cut in the header", [](Bytes b) { b.resize(6); return b; }},
      {"empty", [](Bytes) { return Bytes{}; }},
      {"a flipped byte", [](Bytes b) { b[b.size() / 2] ^= 0x20; return b; }},
      {"another mark", [](Bytes b) { b[0] = 'X'; return b; }},
      {"bytes added", [](Bytes b) { b.push_back(0); return b; }},
  };
  // For "key" and "a place name" the entry is 12 + 3 + 12 + 4 = 31 bytes. The flipped byte at
  // index 15 is the text's first letter, so the CRC fails. A cut or added byte breaks the length
  // check, and six bytes fall under the 16-byte minimum.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes damaged = c.damage(whole);
    ASSERT_TRUE(writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(damaged.data()),
                                                           damaged.size())));
    EXPECT_FALSE(cache.stringForKey("key"));
  }
  // An entry written for another key, under this key's name, is no answer.
  ASSERT_TRUE(cache.setString("other", "not mine"));
  // The copied file has valid lengths and CRC; only the stored-key comparison turns it away.
  ASSERT_TRUE(std::filesystem::copy_file(cache.pathForKey("other"), path,
                                         std::filesystem::copy_options::overwrite_existing));
  EXPECT_FALSE(cache.stringForKey("key"));
  // A normal write replaces the foreign file, and reads succeed again.
  EXPECT_TRUE(cache.setString("key", "whole again"));
  EXPECT_EQ(cache.stringForKey("key"), "whole again");
}

TEST(StringCache, NoKeyOrNameLeadsOutOfTheFolder) {
  TemporaryRoot root;
  StringCache cache("PlaceNames");
  // Path-like keys, an empty key and a key with an inner NUL are all hashed, so each names a file
  // directly in the folder.
  for (const std::string& key : std::vector<std::string>{"../x", "/", "", "../../../etc/passwd", std::string("a\0b", 3), "..", "子/../.."}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(cache.setString(key, "v:" + key));
    EXPECT_EQ(cache.stringForKey(key), "v:" + key);
    EXPECT_EQ(std::filesystem::path(cache.pathForKey(key)).parent_path().string(), cache.folder());
  }
  // No key created anything beside the cache's own folder.
  EXPECT_EQ(filesIn(Paths::caches()), std::vector<std::string>{"PlaceNames"});
  // Seven distinct keys give seven distinct file names.
  EXPECT_EQ(filesIn(cache.folder()).size(), 7u);
  for (const char* name : {"..", "a/b", "", "."}) {
    EXPECT_EQ(StringCache(name).folder(), Paths::caches() + "/" + StringCache::kDefaultName) << name;
  }
}

// Each of four threads writes 20 times a text whose letter and length both encode the thread. A
// torn or mixed entry would fail the CRC or the final equality.
TEST(StringCache, ThreadsWritingOneKeyLeaveOneWholeText) {
  TemporaryRoot root;
  StringCache cache;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&cache, t] {
      for (int i = 0; i < 20; ++i) cache.setString("shared", std::string(1000 + t, static_cast<char>('a' + t)));
    });
  }
  for (auto& w : writers) w.join();
  auto text = cache.stringForKey("shared");
  ASSERT_TRUE(text);
  // The first letter names the writer: a 'c' means thread 2, so the whole text must be 1002 'c'
  // characters.
  const int t = (*text)[0] - 'a';
  EXPECT_EQ(*text, std::string(1000 + t, static_cast<char>('a' + t)));
}

}  // namespace
}  // namespace platform
