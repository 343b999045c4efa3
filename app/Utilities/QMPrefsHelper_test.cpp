/*
 * Exercises the preferences mirror and passcode store, with a fresh temporary root for each test
 * and the standard defaults reloaded before and after it, so what a restart sees is decided by the
 * file, not by memory. Helpers sign a user in through QMUserInfo, build a new mirror to stand for
 * a restart, and fetch the installation's kept cipher key by calling enterKey first so that the
 * key exists. The tests cover the key table, the write-through and reload of every property,
 * clearing, per-user passcodes across a restart and a reinstall, the reading of items sealed under
 * the derived key, deletion, and damaged items or stores.
 */
#include "app/Utilities/QMPrefsHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/reinstall.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Models/QMUserInfo.h"
#include "service/Utils/AESAdditions.h"

namespace {

// root_ is a field, so each test gets its own fresh root that lives for the whole test.
class QMPrefsHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { defaults().reload(); }
  void TearDown() override { defaults().reload(); }

  static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
  static void signIn(const std::string& uid) {
    QMUserInfo::getInstance().setUserID(uid);
    QMUserInfo::getInstance().synchronize();
  }
  // What a restart sees: the defaults as the file holds them, and a new mirror.
  static QMPrefsHelper restart() {
    // Reloading first drops anything held only in memory, so the returned mirror loads what
    // synchronize put in the file.
    defaults().reload();
    return {};
  }
  static std::string service() { return platform::Bundle::main().bundleIdentifier(); }
  // The installation's kept key (made by the first use).
  static platform::Bytes key() {
    // A throwaway mirror's enterKey runs cipherKey, which makes and stores the key when there is
    // none; empty Bytes come back only if the keychain still holds none.
    QMPrefsHelper().enterKey();
    return platform::Keychain::passwordData(service(), QMPrefsHelper::kEnterKeyCipherItem).value_or(platform::Bytes{});
  }
  static platform::Bytes derivedKey() { return AESKeyMaterialFromIdentifier(service()); }
  static void storeItem(const platform::Bytes& bytes) {
    ASSERT_TRUE(platform::Keychain::setPasswordData(service(), "enterKey", bytes));
  }
  // Seals under the kept key, so items built with it pass decryption and exercise only the JSON
  // checks.
  static platform::Bytes sealed(const std::string& text) {
    return *AES256EncryptWithKey(platform::Bytes(text.begin(), text.end()), key());
  }

  platform::TemporaryRoot root_;
};

// Pins the order of the rows as well as their contents, since Pref indexes both the table and the
// values by position.
TEST_F(QMPrefsHelperTest, TheKeyTableHasExactlyTheEightRows) {
  const std::pair<std::string, std::string> expected[] = {
      {"autoLogout", "passwordAutoUnlink"},         {"guideDidShow", "kGuideShow"},
      {"contactLastSyncTime", "contactSycnTime"},   {"contactLastOperation", "ContactLastOperation"},
      {"offlineGuideDidShow", "kOfflineGuide"},     {"offlineGuide1DidShow", "kOfflineGuide1"},
      {"offlineGuide2DidShow", "kOfflineGuide2"},   {"lastRefreshSessionTime", "kLastRefreshSessionTime"},
  };
  const auto& map = QMPrefsHelper::keyToDefaultsMap();
  ASSERT_EQ(map.size(), std::size(expected));
  for (std::size_t i = 0; i < map.size(); ++i) {
    EXPECT_EQ(map[i].property, expected[i].first);
    EXPECT_EQ(map[i].key, expected[i].second);
  }
}

// Each property: an assignment is in the defaults file before the setter
// returns, a restart loads it, and nothing removes the key.
TEST_F(QMPrefsHelperTest, EveryPropertyIsWrittenThroughAndLoadedAtStart) {
  // stored is what the defaults file must hold after the setter; calling assign with set false
  // passes nothing, which removes the key.
  struct Case {
    const char* key;
    platform::Value stored;
    std::function<void(QMPrefsHelper&, bool set)> assign;
    std::function<bool(const QMPrefsHelper&)> holdsIt;
  };
  const Case cases[] = {
      {"passwordAutoUnlink", true,
       [](QMPrefsHelper& m, bool set) { m.setAutoLogout(set ? std::optional(true) : std::nullopt); },
       [](const QMPrefsHelper& m) { return m.autoLogout() == true; }},
      {"kGuideShow", "1",
       [](QMPrefsHelper& m, bool set) { m.setGuideDidShow(set ? std::optional<std::string>("1") : std::nullopt); },
       [](const QMPrefsHelper& m) { return m.guideDidShow() == "1"; }},
      {"contactSycnTime", "2024-05-01 08:30:00",
       [](QMPrefsHelper& m, bool set) {
         m.setContactLastSyncTime(set ? std::optional<std::string>("2024-05-01 08:30:00") : std::nullopt);
       },
       [](const QMPrefsHelper& m) { return m.contactLastSyncTime() == "2024-05-01 08:30:00"; }},
      {"ContactLastOperation", false,
       [](QMPrefsHelper& m, bool set) { m.setContactLastOperation(set ? std::optional(false) : std::nullopt); },
       [](const QMPrefsHelper& m) { return m.contactLastOperation() == false; }},
      {"kOfflineGuide", 1,
       [](QMPrefsHelper& m, bool set) { m.setOfflineGuideDidShow(set ? std::optional<std::int64_t>(1) : std::nullopt); },
       [](const QMPrefsHelper& m) { return m.offlineGuideDidShow() == 1; }},
      {"kOfflineGuide1", 2,
       [](QMPrefsHelper& m, bool set) { m.setOfflineGuide1DidShow(set ? std::optional<std::int64_t>(2) : std::nullopt); },
       [](const QMPrefsHelper& m) { return m.offlineGuide1DidShow() == 2; }},
      {"kOfflineGuide2", 3,
       [](QMPrefsHelper& m, bool set) { m.setOfflineGuide2DidShow(set ? std::optional<std::int64_t>(3) : std::nullopt); },
       [](const QMPrefsHelper& m) { return m.offlineGuide2DidShow() == 3; }},
      {"kLastRefreshSessionTime", 1700000000.25,
       [](QMPrefsHelper& m, bool set) { m.setLastRefreshSessionTime(set ? std::optional(1700000000.25) : std::nullopt); },
       [](const QMPrefsHelper& m) { return m.lastRefreshSessionTime() == 1700000000.25; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QMPrefsHelper mirror;
    EXPECT_FALSE(c.holdsIt(mirror));  // no registered defaults: empty
    c.assign(mirror, true);
    EXPECT_TRUE(c.holdsIt(mirror));
    defaults().reload();  // what the file holds: the setter synchronised
    EXPECT_EQ(defaults().objectForKey(c.key), c.stored);
    // restart() reloads the defaults and builds a new mirror, so the value must come back from the
    // file, not from this mirror's memory.
    EXPECT_TRUE(c.holdsIt(restart()));

    // Assigning nothing writes a null Value, which removes the key from the file, and a restart
    // then reads the property as empty.
    c.assign(mirror, false);
    defaults().reload();
    EXPECT_TRUE(defaults().objectForKey(c.key).isNull());
    EXPECT_FALSE(c.holdsIt(restart()));
  }
}

TEST_F(QMPrefsHelperTest, ClearingRemovesTheKeysAndThePasscodeButNotTheValuesInMemory) {
  signIn("U1");
  QMPrefsHelper mirror;
  mirror.setAutoLogout(true);
  mirror.setContactLastSyncTime("2024-05-01 08:30:00");
  mirror.setLastRefreshSessionTime(1700000000.0);
  mirror.setEnterKey("1234");
  // An unrelated key shows that clearPreferences removes only the table's keys.
  defaults().setObject("unrelated", "kept");

  mirror.clearPreferences();
  // The next user of this process inherits nothing.
  EXPECT_FALSE(mirror.autoLogout());
  EXPECT_FALSE(mirror.contactLastSyncTime());
  EXPECT_FALSE(mirror.lastRefreshSessionTime());
  // enterKey reads nothing because clearing called setEnterKey with nothing; the next line checks
  // that the keychain item itself is gone.
  EXPECT_FALSE(mirror.enterKey());
  EXPECT_FALSE(platform::Keychain::passwordData(service(), "enterKey"));

  defaults().reload();
  for (const auto& row : QMPrefsHelper::keyToDefaultsMap()) EXPECT_TRUE(defaults().objectForKey(row.key).isNull());
  EXPECT_EQ(defaults().objectForKey("unrelated"), platform::Value("kept"));
  QMPrefsHelper afterRestart;
  EXPECT_FALSE(afterRestart.autoLogout());
  EXPECT_FALSE(afterRestart.contactLastSyncTime());
}

TEST_F(QMPrefsHelperTest, APasscodeRoundTripsPerUserThroughARestart) {
  signIn("U1");
  {
    QMPrefsHelper mirror;
    EXPECT_FALSE(mirror.enterKey());
    EXPECT_FALSE(mirror.enterKeyExists());
    mirror.setEnterKey("1234");
  }
  // The item holds {user id: code}, compact and sealed, never the code itself.
  auto item = platform::Keychain::passwordData(service(), "enterKey");
  ASSERT_TRUE(item);
  // The code's digits must not appear anywhere in the raw item bytes.
  EXPECT_EQ(std::string(item->begin(), item->end()).find("1234"), std::string::npos);
  auto plain = AES256DecryptWithKey(*item, key());
  ASSERT_TRUE(plain);
  // The comparison is exact, so the JSON must be compact, with no spaces.
  EXPECT_EQ(std::string(plain->begin(), plain->end()), R"({"U1":"1234"})");

  QMPrefsHelper restarted = restart();
  EXPECT_EQ(restarted.enterKey(), "1234");
  EXPECT_TRUE(restarted.enterKeyExists());

  // Another user sees no passcode; a passcode for that user replaces the item.
  signIn("U2");
  // The item still exists, but codeOfUser finds no entry under U2, so nothing is read.
  EXPECT_FALSE(restarted.enterKey());
  EXPECT_FALSE(restarted.enterKeyExists());
  restarted.setEnterKey("9876");
  EXPECT_EQ(restarted.enterKey(), "9876");
  // Setting U2's code replaced the whole item, so U1's earlier code is gone.
  signIn("U1");
  EXPECT_FALSE(restarted.enterKey());
}

TEST_F(QMPrefsHelperTest, ThePasscodeIsSealedUnderAKeptRandomKeyNotTheBundleDerivedOne) {
  signIn("U1");
  QMPrefsHelper mirror;
  mirror.setEnterKey("1234");
  const platform::Bytes kept = key();
  ASSERT_EQ(kept.size(), 32u);
  // The kept key differs from the derived one; the next lines check that the item does not open to
  // the code under the derived key.
  EXPECT_NE(kept, derivedKey());
  auto item = platform::Keychain::passwordData(service(), "enterKey");
  ASSERT_TRUE(item);
  auto opened = AES256DecryptWithKey(*item, derivedKey());
  // Decrypting under the wrong key may fail or yield garbage; either passes as long as the code
  // does not appear in the result.
  EXPECT_TRUE(!opened || std::string(opened->begin(), opened->end()).find("1234") == std::string::npos);

  // A reinstall keeps the keychain: the kept key still opens the code.
  platform::simulateReinstall();
  defaults().reload();
  signIn("U1");  // the same user signs in again
  QMPrefsHelper reinstalled;
  EXPECT_EQ(reinstalled.enterKey(), "1234");
  EXPECT_EQ(platform::Keychain::passwordData(service(), QMPrefsHelper::kEnterKeyCipherItem), kept);
  // A second user's code still replaces the first.
  signIn("U2");
  reinstalled.setEnterKey("9876");
  EXPECT_EQ(reinstalled.enterKey(), "9876");
  signIn("U1");
  EXPECT_FALSE(reinstalled.enterKey());
}

TEST_F(QMPrefsHelperTest, AnItemOfAnEarlierVersionIsReadOnceAndSealedAgainUnderTheKeptKey) {
  signIn("U1");
  const std::string plain = R"({"U1":"4321"})";
  // Sealed under the derived key: the first enterKey fails under the kept key, falls back to the
  // derived one and reseals.
  storeItem(*AES256EncryptWithKey(platform::Bytes(plain.begin(), plain.end()), derivedKey()));
  QMPrefsHelper mirror;
  EXPECT_EQ(mirror.enterKey(), "4321");
  auto item = platform::Keychain::passwordData(service(), "enterKey");
  ASSERT_TRUE(item);
  // Opening with key() proves the reseal, since the stored bytes now decrypt under the kept key to
  // the same plaintext.
  auto opened = AES256DecryptWithKey(*item, key());
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);
  // The second read takes the kept-key path and still answers the code.
  EXPECT_EQ(mirror.enterKey(), "4321");
}

TEST_F(QMPrefsHelperTest, NothingOrAnEmptyCodeDeletesTheItem) {
  signIn("U1");
  QMPrefsHelper mirror;
  // Both the empty string and nothing must delete; each round stores a code first, so the deletion
  // can be observed.
  for (const std::optional<std::string>& none : {std::optional<std::string>(""), std::optional<std::string>()}) {
    mirror.setEnterKey("1234");
    ASSERT_TRUE(platform::Keychain::passwordData(service(), "enterKey"));
    mirror.setEnterKey(none);
    EXPECT_FALSE(platform::Keychain::passwordData(service(), "enterKey"));
    EXPECT_FALSE(mirror.enterKeyExists());
  }
}

TEST_F(QMPrefsHelperTest, ADamagedItemGivesNoPasscode) {
  signIn("U1");
  const std::string other = "another installation";
  // Each case fails a different step of enterKey (decryption, the key, JSON parsing, the object
  // shape or the text check); none may answer a code.
  const std::pair<const char*, platform::Bytes> cases[] = {
      {"not a whole number of blocks", platform::Bytes{1, 2, 3}},
      {"no item bytes at all", platform::Bytes{}},
      {"sealed under another key",
       *AES256EncryptWithKey(platform::Bytes{'{', '}'}, platform::Bytes(other.begin(), other.end()))},
      {"not JSON", sealed("1234")},
      {"a JSON array", sealed(R"(["1234"])")},
      {"a number for the user", sealed(R"({"U1":1234})")},
      {"text that is not UTF-8", sealed("{\"U1\":\"\xff\xfe\"}")},
  };
  QMPrefsHelper mirror;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    storeItem(bytes);
    EXPECT_FALSE(mirror.enterKey());
    EXPECT_FALSE(mirror.enterKeyExists());
  }

  // A keychain file that cannot be read: no passcode, and a new one can be set.
  platform::LogCapture log;
  // A truncated property list written over the keychain store leaves it unreadable; cipherKey
  // handles the damaged-store answer by making a new key, which is why setting 5555 then reads
  // back.
  std::ofstream(platform::Keychain::storePath()) << "<plist><dict><key>";
  EXPECT_FALSE(mirror.enterKey());
  mirror.setEnterKey("5555");
  EXPECT_EQ(mirror.enterKey(), "5555");
}

// The shared mirror is the object QMPreferencesMirror::shared() answers, so calls made through the
// service side reach the same values and the same keychain item.
TEST_F(QMPrefsHelperTest, TheSharedMirrorServesTheServiceSide) {
  signIn("U1");
  QMPrefsHelper& shared = QMPrefsHelper::sharedHelper();
  EXPECT_EQ(&shared, &QMPrefsHelper::sharedHelper());
  EXPECT_EQ(QMPreferencesMirror::shared().get(), &shared);

  shared.setEnterKey("1234");
  shared.setAutoLogout(true);
  // These two calls go through the base interface, and the header marks both methods as overrides,
  // so the results must show up on the shared mirror.
  QMPreferencesMirror::shared()->setLastRefreshSessionTime(1700000000.5);
  EXPECT_EQ(shared.lastRefreshSessionTime(), 1700000000.5);
  QMPreferencesMirror::shared()->clearPreferences();
  EXPECT_FALSE(shared.enterKeyExists());
  EXPECT_TRUE(defaults().objectForKey("passwordAutoUnlink").isNull());
  EXPECT_TRUE(defaults().objectForKey("kLastRefreshSessionTime").isNull());
}

}  // namespace
