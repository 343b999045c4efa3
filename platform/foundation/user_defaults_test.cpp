/*
 * Tests of UserDefaults, each run inside a TemporaryRoot so that its files land in a fresh folder.
 * They check the typed getters and their conversions, and that registered defaults answer for
 * unset keys but are never stored. They check saving through synchronize and the destructor, and
 * how damaged, unreadable and unwritable files are handled. They check the 0600 file and 0700
 * folder, merging when several processes or threads save at once, removal of leftover temporary
 * files, the standard store following the paths root, and the write at normal exit. The three
 * helpers read a file's permission bits, a folder's sorted names and a file's text.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/test_support.h"

using namespace platform;

namespace {
// Gives only the permission bits of a path; the stat result is not checked, so with the zeroed
// buffer a missing path reads as mode 0 and fails the comparison.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  // Directory order is not specified, so the names are sorted to give the same list on every run.
  for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(UserDefaults, TypedValuesAndRegisteredDefaults) {
  TemporaryRoot root;
  UserDefaults d(root.path() + "/d.plist");
  d.registerDefaults({{"photoBackUpLowPowerEnable", Value(true)}, {"kLocalAddressBookVersion", Value("0")}});
  EXPECT_TRUE(d.boolForKey("photoBackUpLowPowerEnable"));
  EXPECT_EQ(d.stringForKey("kLocalAddressBookVersion"), "0");
  EXPECT_TRUE(d.objectForKey("missing").isNull());
  // An unset key with no registered default reads as 0 from the integer getter and as null from
  // objectForKey.
  EXPECT_EQ(d.integerForKey("missing"), 0);

  d.setString("username", "alice");
  d.setInteger("QMUnreadEventsCount", 3);
  d.setDouble("kLastRefreshSessionTime", 1700000000.5);
  d.setBool("photoBackUpLowPowerEnable", false);
  d.setObject("blob", Value(Bytes{1, 2}));
  d.setObject("list", Value(List{Value("a")}));
  EXPECT_EQ(d.stringForKey("username"), "alice");
  EXPECT_EQ(d.integerForKey("QMUnreadEventsCount"), 3);
  // Getters convert where they can: the integer 3 reads as the string "3", while a string read as
  // data and a list read as a string both give empty results.
  EXPECT_EQ(d.stringForKey("QMUnreadEventsCount"), "3");
  EXPECT_DOUBLE_EQ(d.doubleForKey("kLastRefreshSessionTime"), 1700000000.5);
  EXPECT_FALSE(d.boolForKey("photoBackUpLowPowerEnable"));  // a set value hides the default
  EXPECT_EQ(d.dataForKey("blob"), (Bytes{1, 2}));
  EXPECT_TRUE(d.dataForKey("username").empty());
  EXPECT_EQ(d.stringForKey("list"), "");
  // Seven entries: the six keys set above plus the registered kLocalAddressBookVersion, so the
  // representation includes registered defaults; photoBackUpLowPowerEnable counts once although it
  // is both set and registered.
  EXPECT_EQ(d.dictionaryRepresentation().size(), 7u);

  d.removeObjectForKey("photoBackUpLowPowerEnable");
  EXPECT_TRUE(d.boolForKey("photoBackUpLowPowerEnable"));  // the default again
  // Setting a null value removes the key just as removeObjectForKey does; username has no default,
  // so it reads as null afterwards.
  d.setObject("username", Value());
  EXPECT_TRUE(d.objectForKey("username").isNull());

  // Values without a property-list form are not stored.
  struct Thing {};
  d.setObject("obj", Value::object(std::make_shared<Thing>()));
  // A list that holds a null has no property-list form either, so the whole value is not stored,
  // not just its null element.
  d.setObject("withNull", Value(List{Value()}));
  EXPECT_TRUE(d.objectForKey("obj").isNull());
  EXPECT_TRUE(d.objectForKey("withNull").isNull());
}

TEST(UserDefaults, SynchronizeWritesTheFileAndDefaultsAreNotStored) {
  TemporaryRoot root;
  std::string file = root.path() + "/Library/Preferences/x.plist";
  {
    UserDefaults d(file);
    d.registerDefaults({{"reg", Value(1)}});
    d.setString("k", "v");
    EXPECT_TRUE(d.synchronize());
    // Reading the file directly shows only the key that was set; the registered reg is absent from
    // it.
    auto stored = PropertyList::dictionaryWithContentsOfFile(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (Dict{{"k", Value("v")}}));
    // Set after the last synchronize and never saved explicitly, so finding it in again shows that
    // the destructor writes pending changes.
    d.setInteger("later", 5);
  }  // the destructor writes what is left
  UserDefaults again(file);
  EXPECT_EQ(again.stringForKey("k"), "v");
  EXPECT_EQ(again.integerForKey("later"), 5);
  EXPECT_TRUE(again.objectForKey("reg").isNull());
}

TEST(UserDefaults, ADamagedFileIsMovedAsideAndLoggedAndFailedWritesAreReported) {
  TemporaryRoot root;
  const std::string folder = root.path() + "/Library/Preferences";
  const std::string file = folder + "/x.plist";
  ASSERT_TRUE(Paths::ensureFolder(folder));
  struct Case {
    const char* content;
  } cases[] = {{"<plist><dict><key>userId</key><string>42</string><key>sessionId</key>"},  // cut short
               {"<plist><array/></plist>"}};                                                    // no dictionary
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // Each case overwrites the same file with its damaged bytes before a new store opens it.
    std::ofstream(file) << c.content;
    LogCapture log;
    UserDefaults d(file);
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    // LogCapture collects the log lines written while the store opened the damaged file.
    EXPECT_TRUE(log.contains("moved aside"));
    d.setString("a", "b");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(PropertyList::dictionaryWithContentsOfFile(file)->at("a"), Value("b"));
    // The damaged bytes are kept beside the store.
    std::vector<std::string> kept;
    for (const auto& name : namesIn(folder)) {
      // rfind at position 0 is a starts-with test that picks out the moved-aside copies.
      if (name.rfind("x.plist.damaged-", 0) == 0) kept.push_back(contentOf(folder + "/" + name));
    }
    // Copies from the earlier case stay in the folder as well, so the check looks for one copy
    // holding exactly this case's bytes rather than expecting a single file.
    EXPECT_NE(std::find(kept.begin(), kept.end(), c.content), kept.end());
  }

  // A file that exists but cannot be read is never replaced by a save.
  FaultInjectingFileSystem faults;
  ScopedFileSystem use(faults);
  // Every open for reading of x.plist now fails with no permission: synchronize must answer false,
  // and the file must still hold only a=b from the last case's save.
  faults.injectAlways(FileOperation::OpenForReading, FileFault::NoPermission, "x.plist");
  UserDefaults locked(file);
  locked.setString("c", "d");
  EXPECT_FALSE(locked.synchronize());
  faults.clear();
  EXPECT_EQ(*PropertyList::dictionaryWithContentsOfFile(file), (Dict{{"a", Value("b")}}));

  // The parent folder would be x.plist, which is a regular file, so the folder cannot be made and
  // the save fails.
  UserDefaults blocked(root.path() + "/Library/Preferences/x.plist/inside.plist");  // parent is a file
  blocked.setString("a", "b");
  EXPECT_FALSE(blocked.synchronize());
  EXPECT_EQ(blocked.stringForKey("a"), "b");  // kept in memory
}

TEST(UserDefaults, TheFileIsPrivateToItsOwner) {
  TemporaryRoot root;
  const std::string folder = root.path() + "/Library/Preferences";
  ASSERT_TRUE(Paths::ensureFolder(folder));
  ::chmod(folder.c_str(), 0755);
  UserDefaults d(folder + "/x.plist");
  d.setString("sessionId", "secret");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(modeOf(folder + "/x.plist"), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(UserDefaults, WritersInSeveralProcessesLoseNothing) {
  TemporaryRoot root;
  const std::string file = root.path() + "/Library/Preferences/x.plist";
  constexpr int kWriters = 2, kKeys = 50;
  // Each child process saves after every key, so both writers repeatedly read and rewrite the
  // shared file while the other does the same; each returns whether all its saves succeeded.
  auto statuses = runInChildProcesses(kWriters, [&](int writer) {
    UserDefaults d(file);
    bool ok = true;
    for (int i = 0; i < kKeys; ++i) {
      d.setInteger(std::to_string(writer) + "-" + std::to_string(i), i);
      ok = d.synchronize() && ok;
    }
    return ok;
  });
  for (int status : statuses) EXPECT_TRUE(exitedWithSuccess(status));
  UserDefaults back(file);
  // 2 writers times 50 keys gives 100 distinct keys, all of which must survive the concurrent
  // saves.
  EXPECT_EQ(back.dictionaryRepresentation().size(), std::size_t{kWriters * kKeys});
  // A key removed here is not brought back by the values another writer read before.
  UserDefaults other(file);
  back.removeObjectForKey("0-0");
  ASSERT_TRUE(back.synchronize());
  other.setInteger("late", 1);
  ASSERT_TRUE(other.synchronize());
  UserDefaults last(file);
  EXPECT_TRUE(last.objectForKey("0-0").isNull());
  EXPECT_EQ(last.integerForKey("late"), 1);
  // Still 100: one key removed (0-0) and one added (late).
  EXPECT_EQ(last.dictionaryRepresentation().size(), std::size_t{kWriters * kKeys});
}

TEST(UserDefaults, StaleTemporaryFilesAreRemovedWhenTheStoreIsOpened) {
  TemporaryRoot root;
  const std::string folder = root.path() + "/Library/Preferences";
  {
    UserDefaults d(folder + "/x.plist");
    d.setString("k", "v");
    ASSERT_TRUE(d.synchronize());
  }
  // A leftover temporary file named like the store's own, holding an unfinished document; opening
  // the store must remove it and still read the saved k.
  std::ofstream(folder + "/.x.plist.0123456789abcdef.tmp") << "<plist><dict>";
  UserDefaults again(folder + "/x.plist");
  EXPECT_EQ(again.stringForKey("k"), "v");
  for (const auto& name : namesIn(folder)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(UserDefaults, StandardFollowsThePathsRootAndBundleId) {
  TemporaryRoot root;
  UserDefaults& s = UserDefaults::standard();
  // The shared standard store is re-read so that it reflects this root and not the state left by
  // earlier tests.
  s.reload();
  EXPECT_TRUE(s.dictionaryRepresentation().empty());
  s.registerDefaults({{"reg", Value("r")}});
  s.setString("QMEnvType", "test");
  ASSERT_TRUE(s.synchronize());
  // The expected path is built the way standard() names its file: the preferences folder plus the
  // bundle identifier.
  std::string file = Paths::preferences() + "/" + Bundle::main().bundleIdentifier() + ".plist";
  EXPECT_EQ(PropertyList::dictionaryWithContentsOfFile(file)->at("QMEnvType"), Value("test"));
  s.reload();  // re-read: values kept, registered defaults forgotten
  EXPECT_EQ(s.stringForKey("QMEnvType"), "test");
  EXPECT_TRUE(s.objectForKey("reg").isNull());
  {
    TemporaryRoot other;
    // Under a second root the standard store reads a different file, which is empty.
    s.reload();
    EXPECT_TRUE(s.objectForKey("QMEnvType").isNull());
  }
  // Re-read once the inner root is gone, so that the shared store is left on the outer root.
  s.reload();
}

TEST(UserDefaults, ManyThreadsAtOnce) {
  TemporaryRoot root;
  UserDefaults d(root.path() + "/t.plist");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&d, t] {
      for (int i = 0; i < 200; ++i) {
        // The key comes from the thread number and i % 10; for example, thread 3 at i = 57 writes
        // k3_7.
        std::string key = std::string("k") + char('0' + t) + '_' + char('0' + i % 10);
        d.setInteger(key, i);
        (void)d.integerForKey(key);
        if (i % 50 == 0) d.synchronize();
        (void)d.dictionaryRepresentation();
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads each cycle through 10 keys (i % 10), giving 80 distinct keys.
  EXPECT_EQ(d.dictionaryRepresentation().size(), 80u);
  EXPECT_TRUE(d.synchronize());
  UserDefaults back(root.path() + "/t.plist");
  // k3_9 was last set at i = 199, the last i with remainder 9, so the saved value is 199.
  EXPECT_EQ(back.integerForKey("k3_9"), 199);
}

TEST(UserDefaultsDeathTest, UnsavedChangesAreWrittenAtNormalExitButNoRemovedRootIsMadeAgain) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's root
  TemporaryRoot root;
  std::string file = Paths::preferences() + "/" + Bundle::main().bundleIdentifier() + ".plist";
  // std::exit runs the normal exit path, so the value must be saved without any call to
  // synchronize.
  EXPECT_EXIT(
      {
        UserDefaults::standard().reload();
        UserDefaults::standard().setString("atExit", "written");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  auto stored = PropertyList::dictionaryWithContentsOfFile(file);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("atExit"), Value("written"));

  std::string gone;
  {
    TemporaryRoot removed;
    gone = removed.path();
  }
  // This root was removed above; the child's exit-time save must not make its folder again, which
  // the check below confirms.
  EXPECT_EXIT(
      {
        Paths::setRoot(gone);
        UserDefaults::standard().reload();
        UserDefaults::standard().setString("k", "v");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(gone));
  // Re-reads the parent's shared store under the current root before the next test.
  UserDefaults::standard().reload();
}
