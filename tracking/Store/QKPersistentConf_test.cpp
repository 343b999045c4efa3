/*
 * Tests QKPersistentConf against real keychain items and files under a temporary root. The fixture
 * writes each copy directly, in the layout the store uses: an XML property list in the item's
 * service attribute, and a file under "<documents>/.QKSystemConfig". Each test opens stores,
 * changes and commits them, then reads both copies back. The tests cover reconciliation at
 * opening, a reinstall, when a commit writes, merging between stores that share an identifier,
 * concurrent commits, separate identifiers, refused names, and whether the written files parse in
 * Python's plistlib.
 */
#include "tracking/Store/QKPersistentConf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/reinstall.h"
#include "platform/foundation/test_support.h"
#include "platform/text/encoding.h"
#include "tracking/Store/QKStoreNames.h"

using platform::Bytes;
using platform::Dict;
using platform::Keychain;
using platform::Value;

namespace {

// What a copy holds before the store opens.
enum class Copy { Missing, Garbage, Holds };

class QKPersistentConfTest : public ::testing::Test {
 protected:
  std::string folder() const { return platform::Paths::documents() + "/.QKSystemConfig"; }
  std::string filePath(std::string_view id = "Zerph") const { return folder() + "/" + std::string(id); }

  // Answers nothing both for a missing item or attribute and for bytes that do not parse as a
  // dictionary, so the table below expects nothing in either case.
  std::optional<Dict> keychainDict(std::string_view id = "Zerph") const {
    const auto item = Keychain::attributesForGeneric(std::string(id));
    if (!item || !item->contains(platform::kSecAttrService)) return std::nullopt;
    auto parsed = platform::PropertyList::parseXML(platform::bytesView(item->at(platform::kSecAttrService).bytes()));
    if (!parsed || !parsed->isDict()) return std::nullopt;
    return parsed->dict();
  }
  std::optional<Dict> fileDict(std::string_view id = "Zerph") const {
    return platform::PropertyList::dictionaryWithContentsOfFile(filePath(id));
  }

  void putKeychain(Copy copy, const Dict& dict, std::string_view id = "Zerph") {
    if (copy == Copy::Missing) return;
    // The truncated text does not parse, so opening has to treat the item as unreadable rather
    // than missing; Missing leaves any earlier item, so callers delete it first.
    const std::string text = copy == Copy::Garbage ? std::string("<plist><dict><key>") :
                                                     *platform::PropertyList::xmlString(Value(dict));
    ASSERT_TRUE(Keychain::setAttributesForGeneric(std::string(id),
                                                  Dict{{platform::kSecAttrService, Value(Bytes(text.begin(), text.end()))}}));
  }
  // Garbage writes plain text, which the file object moves aside when it opens, so the file path
  // then reads as nothing.
  void putFile(Copy copy, const Dict& dict, std::string_view id = "Zerph") {
    if (copy == Copy::Missing) return;
    ASSERT_TRUE(platform::Paths::ensureFolder(folder()));
    if (copy == Copy::Garbage) {
      ASSERT_TRUE(platform::writeFileAtomically(filePath(id), "not a property list"));
    } else {
      ASSERT_TRUE(platform::PropertyList::writeToFile(Value(dict), filePath(id)));
    }
  }

  // Uses the usage tracker's preset; stores opened with the device-id preset below share the same
  // identifier, item and file path.
  static std::shared_ptr<QKPersistentConf> open(std::string_view id = "Zerph") {
    return QKPersistentConf::initWithIdentifier(id, QKPersistentFile::trackerFile());
  }

  platform::TemporaryRoot root_;
};

TEST_F(QKPersistentConfTest, OpeningReconcilesTheTwoCopies) {
  const Dict inKeychain = {{"c", "from keychain"}};
  const Dict inFile = {{"c", "from file"}, {"x", 1}};
  // One row per pair of starting copies, with the content the store must show and what each copy
  // must hold right after opening.
  const struct {
    const char* name;
    Copy keychain, file;
    Dict content;
    std::optional<Dict> keychainAfter, fileAfter;
  } cases[] = {
      {"keychain wins", Copy::Holds, Copy::Holds, inKeychain, inKeychain, inKeychain},
      {"keychain only restores the file", Copy::Holds, Copy::Missing, inKeychain, inKeychain, inKeychain},
      {"file only is copied to the keychain", Copy::Missing, Copy::Holds, inFile, inFile, inFile},
      {"neither gives an empty store", Copy::Missing, Copy::Missing, {}, Dict{}, std::nullopt},
      {"an unreadable keychain falls back to the file", Copy::Garbage, Copy::Holds, inFile, inFile, inFile},
      {"an unreadable file is replaced from the keychain", Copy::Holds, Copy::Garbage, inKeychain, inKeychain,
       inKeychain},
      {"neither reads: empty, nothing written", Copy::Garbage, Copy::Garbage, {}, std::nullopt, std::nullopt},
  };
  // Each row starts with no item and no folder; removing the folder also removes the file, so no
  // row sees what an earlier row wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Keychain::deleteItemWithGeneric("Zerph");
    platform::removeItem(folder());
    putKeychain(c.keychain, inKeychain);
    putFile(c.file, inFile);
    // The capture starts before opening, because the repair is logged during opening.
    platform::LogCapture log;
    auto store = open();
    ASSERT_TRUE(store);
    for (const auto& [key, value] : c.content) EXPECT_EQ(store->objectForKey(key), value);
    // "x" exists only in the file's dictionary, so its presence tells whether the file's copy was
    // taken.
    EXPECT_EQ(store->objectForKey("x").has_value(), c.content.contains("x"));
    // Reconciliation writes the copies during opening, not as a pending change, so nothing waits
    // for a commit.
    EXPECT_FALSE(store->isModified());
    // In the "neither" row the keychain gains an empty dictionary but no file appears; in the
    // "neither reads" row both copies still read as nothing.
    EXPECT_EQ(keychainDict(), c.keychainAfter);
    EXPECT_EQ(fileDict(), c.fileAfter);
    if (c.keychain == Copy::Garbage && c.file == Copy::Holds) {
      EXPECT_TRUE(log.contains("repaired from the file"));
    }
  }
}

TEST_F(QKPersistentConfTest, AReinstallRestoresTheFileFromTheKeychain) {
  auto store = open();
  store->setObject(Value(Bytes{1, 2, 3}), "c");
  store->commit();
  EXPECT_EQ(fileDict(), (Dict{{"c", Bytes{1, 2, 3}}}));
  EXPECT_EQ(keychainDict(), fileDict());
  // The store is released before the simulated reinstall, so the next opening cannot take anything
  // from memory.
  store.reset();

  ASSERT_TRUE(platform::simulateReinstall());
  // The file is gone but the item stays, so the value below can only come from the keychain, and
  // opening writes the file again.
  EXPECT_FALSE(platform::fileSystem().info(filePath()));
  auto again = open();
  EXPECT_EQ(again->objectForKey("c"), Value(Bytes{1, 2, 3}));
  EXPECT_EQ(fileDict(), (Dict{{"c", Bytes{1, 2, 3}}}));
}

TEST_F(QKPersistentConfTest, CommitWritesOnlyChangesUnlessAlwaysSyncing) {
  auto store = open();
  store->setObject("1", "k");
  store->commit();
  // Copies removed behind the store's back show whether a commit writes.
  auto removeCopies = [&] {
    platform::removeItem(filePath());
    Keychain::deleteItemWithGeneric("Zerph");
  };

  // No change since the last commit and always-sync off: the commit writes nothing, so both
  // deleted copies stay missing.
  removeCopies();
  store->commit();
  EXPECT_FALSE(fileDict());
  EXPECT_FALSE(keychainDict());

  // A null value is no change; removing a missing key and clearing are.
  store->setObject(Value(), "k");
  EXPECT_FALSE(store->isModified());
  store->commit();
  EXPECT_FALSE(fileDict());
  // Removing an absent key still records a change; the commit then brings both copies back with
  // "k", which the store still holds.
  store->removeObjectForKey("never there");
  EXPECT_TRUE(store->isModified());
  store->commit();
  EXPECT_EQ(fileDict(), (Dict{{"k", "1"}}));
  EXPECT_EQ(keychainDict(), (Dict{{"k", "1"}}));
  EXPECT_FALSE(store->isModified());

  removeCopies();
  // With always-sync on, even a commit with no change rewrites both copies.
  store->setMAlwaysSyncWhenCommit(true);
  store->commit();
  EXPECT_EQ(fileDict(), (Dict{{"k", "1"}}));
  EXPECT_EQ(keychainDict(), (Dict{{"k", "1"}}));

  // Clear removes the keys this store held, here only "k", so the commit writes an empty
  // dictionary to both copies.
  store->clear();
  EXPECT_TRUE(store->isModified());
  EXPECT_FALSE(store->objectForKey("k"));
  store->commit();
  EXPECT_EQ(fileDict(), Dict{});
  EXPECT_EQ(keychainDict(), Dict{});
}

TEST_F(QKPersistentConfTest, TwoStoresOnOneIdentifierKeepEachOthersKeys) {
  // The device-id library's store and the usage tracker's, opened before
  // either wrote anything.
  auto deviceIdStore = QKDIDPersistentConf::initWithIdentifier("Zerph", QKPersistentFile::deviceIdFile());
  auto trackerStore = open();
  // Always-sync lets a later commit without its own change still reread and rewrite the stored
  // dictionary.
  trackerStore->setMAlwaysSyncWhenCommit(true);

  deviceIdStore->setObject(Value(Bytes{9, 9}), "c");
  deviceIdStore->commit();
  trackerStore->setObject(Value(Bytes{'i', 'd'}), "a");
  // The tracker store never saw "c", yet its commit rereads the stored dictionary and keeps it;
  // afterwards it also shows "c".
  trackerStore->commit();
  const Dict both = {{"a", Bytes{'i', 'd'}}, {"c", Bytes{9, 9}}};
  EXPECT_EQ(keychainDict(), both);
  EXPECT_EQ(fileDict(), both);
  EXPECT_EQ(trackerStore->objectForKey("c"), Value(Bytes{9, 9}));

  // A commit of the store that knew nothing of "a" keeps it; a removal
  // removes only what the store removed.
  deviceIdStore->setObject(Value(Bytes{7}), "c");
  // The device-id store never saw "a", and its commit keeps it; only "c" takes the new value.
  deviceIdStore->commit();
  EXPECT_EQ(keychainDict(), (Dict{{"a", Bytes{'i', 'd'}}, {"c", Bytes{7}}}));
  trackerStore->commit();  // always syncing, no change of its own
  EXPECT_EQ(fileDict(), (Dict{{"a", Bytes{'i', 'd'}}, {"c", Bytes{7}}}));
  // Removes only "a", so "c" from the other store survives in both copies.
  trackerStore->removeObjectForKey("a");
  trackerStore->commit();
  EXPECT_EQ(keychainDict(), (Dict{{"c", Bytes{7}}}));
  EXPECT_EQ(fileDict(), (Dict{{"c", Bytes{7}}}));

  // Both reopened, as at the next start: the device id is still there.
  deviceIdStore.reset();
  trackerStore.reset();
  // A fresh opening reads the reconciled copies, as at the next start.
  EXPECT_EQ(open()->objectForKey("c"), Value(Bytes{7}));
}

TEST_F(QKPersistentConfTest, CommitsFromManyThreadsLoseNoKey) {
  auto first = open();
  auto second = QKDIDPersistentConf::initWithIdentifier("Zerph", QKPersistentFile::deviceIdFile());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Threads 1 and 3 use first, threads 0 and 2 use second, so each store gets commits from two
    // threads at once. Each thread writes ten keys of its own ("t0_0" to "t3_9").
    threads.emplace_back([store = t % 2 ? first : second, t] {
      for (int i = 0; i < 10; ++i) {
        store->setObject(i, "t" + std::to_string(t) + "_" + std::to_string(i));
        store->commit();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads times ten distinct keys gives 40; a commit that dropped another store's or
  // thread's keys would leave fewer.
  EXPECT_EQ(keychainDict()->size(), 40u);
  EXPECT_EQ(fileDict()->size(), 40u);
}

TEST_F(QKPersistentConfTest, StoresAreSeparateItemsAndFilesAndRefuseBadIdentifiers) {
  auto device = open("Zerph");
  // The common store's identifier; the checks below find its file and item under "K_appkey1".
  auto common = open(QKCommonStoreIdentifier("appkey1"));
  common->setObject(3, "DSC");
  common->commit();
  device->setObject("x", "a");
  device->commit();
  EXPECT_EQ(fileDict("K_appkey1"), (Dict{{"DSC", 3}}));
  EXPECT_EQ(keychainDict("K_appkey1"), (Dict{{"DSC", 3}}));
  // Items are found by their generic attribute, so "Zerph" holds only the key written through its
  // own store.
  EXPECT_EQ(keychainDict("Zerph"), (Dict{{"a", "x"}}));

  // Each of these names gives no store, so no item or file outside the folder is touched.
  for (std::string_view bad : {"", ".", "..", "a/b", "../Zerph"}) EXPECT_FALSE(open(bad)) << bad;
}

TEST_F(QKPersistentConfTest, EveryFileReadsInPythonsPlistlib) {
  auto store = open();
  store->setObject(Value(Bytes{0, 255, 10}), "c");
  store->setObject("tëxt <&>", "a");
  store->setObject(Value(Dict{{"n", 1.5}, {"l", platform::List{true, 3}}}), "nested");
  store->commit();
  // A mini-tracker log file written directly by a file object, so one Python run can check both
  // presets' output.
  auto file = QKPersistentFile::createWithFile(".QKSystemConfig", "QKMCLog", QKPersistentFile::miniTrackerFile());
  file->setObject(Value(Bytes{1}), "_3_1700000000_7");
  ASSERT_TRUE(file->save());

  // One run of Python reads both files.
  EXPECT_EQ(platform::commandOutput("python3 -c \"import plistlib, sys\n"
                                    "z, q = (plistlib.load(open(p, 'rb')) for p in sys.argv[1:])\n"
                                    "print(z['c'].hex(), z['a'], z['nested']['l'], sorted(q))\" '" +
                                    filePath() + "' '" + filePath("QKMCLog") + "'"),
            "00ff0a tëxt <&> [True, 3] ['_3_1700000000_7']\n");
}

}  // namespace
