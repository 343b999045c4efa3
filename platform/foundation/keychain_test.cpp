/*
 * Tests the Keychain through its public calls and by looking at the files it leaves on disk. The
 * tests cover password items by service and account, items found by their generic attribute, file
 * and folder modes, writers in several child processes, damaged files kept aside, leftover
 * temporary files, and the move of an old library keychain into the device root. Each test first
 * creates a TemporaryRoot. The helpers in the anonymous namespace read modes, folder listings and
 * file contents directly, so the tests check the disk as well as the answers.
 */
#include "platform/foundation/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/clock.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/test_support.h"

using namespace platform;

namespace {
// Returns only the permission bits, with file type and special bits masked off. The result of stat
// is ignored and `st` starts zeroed, so a missing path reads as mode 0 and fails any mode check.
unsigned keychainModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Builds the folder from Paths independently of Keychain::storePath, so the tests check where the
// files really land.
std::string keychainFolder() { return Paths::deviceRoot() + "/Keychains"; }

// Names in the keychain folder that start with `prefix`.
std::vector<std::string> namesStartingWith(const std::string& prefix) {
  std::vector<std::string> names;
  // std::filesystem::directory_iterator throws if the folder does not exist, so callers use this
  // only after the keychain has made its folder.
  for (auto& e : std::filesystem::directory_iterator(keychainFolder())) {
    std::string name = e.path().filename().string();
    // rfind with position 0 matches only at the start of the name, which makes this a starts-with
    // test.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Reads the whole file as it is on disk; a missing file yields an empty string.
std::string contentOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(Keychain, StoresItemsByServiceAndAccount) {
  TemporaryRoot root;
  EXPECT_EQ(Keychain::storePath(), Paths::deviceRoot() + "/Keychains/keychain.plist");
  OptionalError err;
  // A lookup with nothing stored answers nothing, and the EXPECT_FALSE(err) below checks that this
  // is not reported as a failure.
  EXPECT_FALSE(Keychain::passwordData("com.verdix.plimbo", "plimbo_access_token", &err));
  EXPECT_FALSE(err);  // a missing item is no error

  // The zero and 0xFF bytes check that binary data comes back byte for byte, without being cut at
  // a zero or changed by a text encoding.
  Bytes token{0, 1, 2, 0xFF};
  ASSERT_TRUE(Keychain::setPasswordData("com.verdix.plimbo", "plimbo_access_token", token, &err));
  ASSERT_TRUE(Keychain::setPassword("com.verdix.plimbo", "plimbo_username", "alice"));
  // The same account under another service is a separate item, checked by the two different
  // answers below.
  ASSERT_TRUE(Keychain::setPassword("other", "plimbo_username", "bob"));
  EXPECT_EQ(*Keychain::passwordData("com.verdix.plimbo", "plimbo_access_token"), token);
  EXPECT_EQ(*Keychain::password("com.verdix.plimbo", "plimbo_username"), "alice");
  EXPECT_EQ(*Keychain::password("other", "plimbo_username"), "bob");

  ASSERT_TRUE(Keychain::setPassword("other", "plimbo_username", "carol"));  // replaces
  EXPECT_EQ(*Keychain::password("other", "plimbo_username"), "carol");

  EXPECT_TRUE(Keychain::deleteItem("com.verdix.plimbo", "plimbo_username"));
  EXPECT_FALSE(Keychain::password("com.verdix.plimbo", "plimbo_username"));
  // Deleting an item that never existed still reports success.
  EXPECT_TRUE(Keychain::deleteItem("com.verdix.plimbo", "never-there"));
  // Deleting one account left the other item of the same service in place.
  EXPECT_EQ(*Keychain::passwordData("com.verdix.plimbo", "plimbo_access_token"), token);
}

TEST(Keychain, TheFileIsPrivateToItsOwner) {
  TemporaryRoot root;
  ASSERT_TRUE(Keychain::setPassword("s", "a", "secret"));
  EXPECT_EQ(keychainModeOf(Keychain::storePath()), 0600u);
  EXPECT_EQ(keychainModeOf(keychainFolder()), 0700u);
  ::chmod(Keychain::storePath().c_str(), 0644);
  EXPECT_EQ(*Keychain::password("s", "a"), "secret");  // a read repairs the mode
  EXPECT_EQ(keychainModeOf(Keychain::storePath()), 0600u);
  ::chmod(Keychain::storePath().c_str(), 0666);
  ASSERT_TRUE(Keychain::setPassword("s", "b", "x"));
  EXPECT_EQ(keychainModeOf(Keychain::storePath()), 0600u);
  // The folder too is brought back on every access, a read included.
  ::chmod(keychainFolder().c_str(), 0755);
  EXPECT_EQ(*Keychain::password("s", "a"), "secret");
  EXPECT_EQ(keychainModeOf(keychainFolder()), 0700u);
}

// Two child processes each write 50 distinct accounts under service "s". A read-modify-write that
// overwrote another process's change would leave fewer than 2 × 50 = 100 entries.
TEST(Keychain, WritersInSeveralProcessesLoseNothing) {
  TemporaryRoot root;
  constexpr int kWriters = 2, kItems = 50;
  auto statuses = runInChildProcesses(kWriters, [](int writer) {
    bool ok = true;
    for (int i = 0; i < kItems; ++i) {
      // The call comes before `&& ok`, so every write still runs after an earlier failure.
      ok = Keychain::setPassword("s", std::to_string(writer) + "-" + std::to_string(i), "x") && ok;
    }
    return ok;
  });
  for (int status : statuses) EXPECT_TRUE(exitedWithSuccess(status));
  // Reads the file directly as a property list, where "s" holds a dictionary keyed by account.
  auto stored = PropertyList::dictionaryWithContentsOfFile(Keychain::storePath());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("s").dict().size(), std::size_t{kWriters * kItems});
}

TEST(Keychain, ADamagedFileIsReportedAndSetAside) {
  TemporaryRoot root;
  ASSERT_TRUE(Paths::ensureFolder(keychainFolder()));
  // A property list cut off in the middle, which the keychain must treat as damaged.
  std::ofstream(Keychain::storePath()) << "<plist><dict><key>s</key>";
  OptionalError err;
  EXPECT_FALSE(Keychain::password("s", "a", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain, "KeychainErrorDomain");
  // A change keeps the damaged bytes aside and starts a new store.
  ASSERT_TRUE(Keychain::setPassword("s", "a", "new"));
  EXPECT_EQ(*Keychain::password("s", "a"), "new");
  // Exactly one moved-aside copy exists after the failed read and the following write, so the read
  // itself moved nothing.
  EXPECT_EQ(namesStartingWith("keychain.plist.damaged-").size(), 1u);
}

TEST(Keychain, EveryDamagedCopyIsKeptUnderItsOwnName) {
  TemporaryRoot root;
  // With virtual time both damages fall in the same second, so the names built from the time
  // collide and the second copy needs its own suffix.
  Clock::useVirtualTime();  // both damages within the same second
  ASSERT_TRUE(Paths::ensureFolder(keychainFolder()));
  for (std::string damage : {"<plist><dict>first", "<plist><dict>second"}) {
    std::ofstream(Keychain::storePath()) << damage;
    ASSERT_TRUE(Keychain::setPassword("s", "a", "new"));
  }
  Clock::useRealTime();
  std::vector<std::string> kept;
  for (const auto& name : namesStartingWith("keychain.plist.damaged-")) {
    kept.push_back(contentOf(keychainFolder() + "/" + name));
  }
  // The folder listing order is unspecified, so the kept contents are sorted before comparing.
  std::sort(kept.begin(), kept.end());
  // Both damaged files survive with their bytes unchanged; neither copy overwrote the other.
  EXPECT_EQ(kept, (std::vector<std::string>{"<plist><dict>first", "<plist><dict>second"}));
}

TEST(Keychain, StaleTemporaryFilesAreRemovedWhenTheStoreIsOpened) {
  TemporaryRoot root;
  ASSERT_TRUE(Keychain::setPassword("s", "a", "1"));
  // What a writer killed before its rename leaves behind.
  std::ofstream(keychainFolder() + "/.keychain.plist.0123456789abcdef.tmp") << "<plist><dict>";
  std::ofstream(keychainFolder() + "/.other.plist.0123456789abcdef.tmp") << "not ours";
  // A plain read opens the store, and opening the store is what cleans up its own stale temporary
  // files.
  EXPECT_EQ(*Keychain::password("s", "a"), "1");
  EXPECT_TRUE(namesStartingWith(".keychain.plist.").empty());
  EXPECT_EQ(namesStartingWith(".other.plist.").size(), 1u);  // another store's file is left alone
}

TEST(Keychain, AFileWithADateOutOfRangeIsDamagedAndWritesCarryTheirMessage) {
  TemporaryRoot root;
  ASSERT_TRUE(Paths::ensureFolder(keychainFolder()));
  // The XML is well formed, but the date is out of range, so the file still counts as damaged
  // (code -26275).
  std::ofstream(Keychain::storePath()) << "<plist><dict><key>s</key><dict><key>a</key><data>MQ==</data></dict>"
                                          "<key>when</key><date>9999-12-31T23:59:60Z</date></dict></plist>";
  OptionalError err;
  EXPECT_FALSE(Keychain::password("s", "a", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -26275);
  // The store works again: the file is moved aside, not written over and over in vain.
  ASSERT_TRUE(Keychain::setPassword("s", "a", "2", &err)) << err->localizedDescription();
  EXPECT_EQ(*Keychain::password("s", "a"), "2");
  EXPECT_EQ(namesStartingWith("keychain.plist.damaged-").size(), 1u);

  // A write that fails says why.
  FaultInjectingFileSystem faults;
  ScopedFileSystem use(faults);
  faults.inject(FileOperation::Append, FileFault::DiskFull);
  EXPECT_FALSE(Keychain::setPassword("s", "b", "3", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -36);
  EXPECT_NE(err->localizedDescription().find("No space left"), std::string::npos) << err->localizedDescription();
}

TEST(Keychain, UnwritableStoreFails) {
  TemporaryRoot root;
  ASSERT_TRUE(Paths::ensureFolder(Paths::deviceRoot()));
  // A plain file where the folder should be, so the store can neither make nor use its folder.
  std::ofstream(keychainFolder()) << "a file where the folder should be";
  OptionalError err;
  EXPECT_FALSE(Keychain::setPassword("s", "a", "x", &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain, "KeychainErrorDomain");
}

TEST(Keychain, ItemsFoundByTheirGenericAttributeKeepTheirAttributes) {
  TemporaryRoot root;
  OptionalError err;
  // A missing generic item answers nothing and leaves `err` empty, like a missing password item.
  EXPECT_FALSE(Keychain::attributesForGeneric("Zerph", &err));
  EXPECT_FALSE(err);

  // Text that is itself a property list must survive as plain text inside the store's own
  // property-list file.
  const std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>c</key><data>AQI=</data></dict></plist>";
  ASSERT_TRUE(Keychain::setAttributesForGeneric(
      "Zerph", {{kSecAttrService, Value(plist)}, {kSecAttrAccount, ""}, {kSecAttrLabel, "device"}}, &err));
  ASSERT_TRUE(Keychain::setAttributesForGeneric("K_appkey", {{kSecAttrService, Value(Bytes{1, 2})}}));
  auto item = Keychain::attributesForGeneric("Zerph");
  ASSERT_TRUE(item);
  // The answer holds "gena" set to the name the item was found by, although the written attributes
  // had none.
  EXPECT_EQ(*item, (Dict{{kSecAttrService, Value(plist)},
                         {kSecAttrAccount, ""},
                         {kSecAttrGeneric, "Zerph"},
                         {kSecAttrLabel, "device"}}));

  // Writing replaces the attributes; the generic attribute stays the one it is found by.
  ASSERT_TRUE(Keychain::setAttributesForGeneric("Zerph", {{kSecAttrComment, "c"}, {kSecAttrGeneric, "other"}}));
  EXPECT_EQ(*Keychain::attributesForGeneric("Zerph"), (Dict{{kSecAttrComment, "c"}, {kSecAttrGeneric, "Zerph"}}));
  // Changing one item leaves the other item's bytes attribute untouched.
  EXPECT_EQ((*Keychain::attributesForGeneric("K_appkey"))[kSecAttrService], Value(Bytes{1, 2}));

  // Attributes a keychain item does not hold are refused, and nothing is written.
  for (const Dict& bad : {Dict{{"v_Data", "x"}}, Dict{{kSecAttrLabel, 7}}, Dict{{kSecAttrService, List{}}}}) {
    EXPECT_FALSE(Keychain::setAttributesForGeneric("Zerph", bad, &err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, -50);
  }
  // The comment is still "c", so each refused write left the stored item unchanged.
  EXPECT_EQ((*Keychain::attributesForGeneric("Zerph"))[kSecAttrComment], Value("c"));

  ASSERT_TRUE(Keychain::deleteItemWithGeneric("Zerph"));
  ASSERT_TRUE(Keychain::deleteItemWithGeneric("Zerph"));  // a missing item: no failure
  EXPECT_FALSE(Keychain::attributesForGeneric("Zerph"));
  EXPECT_TRUE(Keychain::attributesForGeneric("K_appkey"));
  EXPECT_EQ(keychainModeOf(Keychain::genericItemsPath()), 0600u);
}

TEST(Keychain, AnItemIsAnsweredWithTheGenericAttributeItIsFoundByWhateverTheFileHolds) {
  TemporaryRoot root;
  ASSERT_TRUE(Paths::ensureFolder(keychainFolder()));
  // A file changed by hand: one item without "gena", one whose "gena" names another.
  std::ofstream(Keychain::genericItemsPath())
      << "<plist><dict>"
         "<key>Zerph</key><dict><key>svce</key><string>s</string><key>labl</key><data>AQI=</data></dict>"
         "<key>K_appkey</key><dict><key>gena</key><string>other</string><key>acct</key><string>a</string></dict>"
         "</dict></plist>";
  // Each case pairs the generic name looked up with the exact attribute dictionary expected back.
  struct Case {
    const char* generic;
    Dict attributes;
  };
  // The first item lacks "gena" and gets one added. Its label, stored as data, reads back as
  // Bytes. The second item's stored "gena" of "other" is answered as "K_appkey".
  const Case cases[] = {
      {"Zerph", {{kSecAttrService, "s"}, {kSecAttrLabel, Value(Bytes{1, 2})}, {kSecAttrGeneric, "Zerph"}}},
      {"K_appkey", {{kSecAttrGeneric, "K_appkey"}, {kSecAttrAccount, "a"}}},
  };
  for (const Case& c : cases) {
    OptionalError err;
    EXPECT_EQ(Keychain::attributesForGeneric(c.generic, &err), c.attributes) << c.generic;
    EXPECT_FALSE(err) << c.generic;
  }
  // Items are found by the key they are stored under, not by a "gena" value inside them, so
  // "other" finds nothing.
  EXPECT_FALSE(Keychain::attributesForGeneric("other"));
}

TEST(Keychain, AKeychainFileInTheLibraryMovesToTheDeviceRootOnce) {
  TemporaryRoot root;
  // The folder an earlier version used, below the library instead of the device root.
  const std::string oldFolder = Paths::library() + "/Keychains";
  ASSERT_TRUE(Paths::ensureFolder(oldFolder));
  std::ofstream(oldFolder + "/keychain.plist")
      << "<plist><dict><key>s</key><dict><key>a</key><data>MQ==</data></dict></dict></plist>";
  // The first call finds the old file and no file in the device root, so it moves the file and
  // reads the item from it.
  EXPECT_EQ(*Keychain::password("s", "a"), "1");
  EXPECT_FALSE(std::filesystem::exists(oldFolder + "/keychain.plist"));
  EXPECT_TRUE(std::filesystem::exists(Keychain::storePath()));

  // A later file in the library does not replace the keychain of the device root.
  std::ofstream(oldFolder + "/keychain.plist") << "<plist><dict/></plist>";
  EXPECT_EQ(*Keychain::password("s", "a"), "1");
  EXPECT_TRUE(std::filesystem::exists(oldFolder + "/keychain.plist"));
}
