// Per-user settings: registered defaults, the move into a per-user property
// list at sign-out and back at the next setup for that user, the wait for a
// user id, and the switches' observation.
#include "service/Models/QMConfig.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Models/QMUserInfo.h"

namespace {

class QMConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    QMUserInfo::getInstance().reset();
    signIn("");
  }
  void TearDown() override {
    signOut();
    platform::UserDefaults::standard().reload();
  }

  // What the sign-in and sign-out leave in the user record, as far as the
  // settings are concerned: the user id.
  static void signIn(const std::string& userId) {
    QMUserInfo::getInstance().setUserID(userId.empty() ? std::nullopt : std::optional(userId));
  }
  static void signOut() {
    QMConfig::sharedInstance().reset();
    QMUserInfo::getInstance().reset();
  }
  static std::string listPath(const std::string& userId) {
    return platform::Paths::join(platform::Paths::preferences(),
                                 platform::Bundle::main().bundleIdentifier() + "." + userId + ".plist");
  }

  platform::TemporaryRoot root_;
};

TEST_F(QMConfigTest, AFreshInstallAnswersTheRegisteredDefaults) {
  signIn("U1");
  QMConfig& config = QMConfig::sharedInstance();
  EXPECT_FALSE(config.autoBackupEnable());
  EXPECT_TRUE(config.enableBackupWithoutCharging());
  EXPECT_EQ(config.localAddressBookVersion(), "0");
  EXPECT_EQ(config.photoBackupVersion(), 0);
  EXPECT_FALSE(config.hasBackupJob());
  EXPECT_EQ(config.lastCheckAssetTimestamp(), 0);
  config.setEnableBackupVia3G(true);
  EXPECT_FALSE(config.enableBackupVia3G());
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("photoBackUp3GEnable"));
}

TEST_F(QMConfigTest, EachUserFindsTheirOwnSettingsAgain) {
  signIn("A");
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  QMConfig::sharedInstance().setLocalAddressBookVersion("7");
  QMConfig::sharedInstance().setLastCheckAssetTimestamp(1234);
  QMConfig::sharedInstance().setHasBackupJob(true);
  signOut();
  ASSERT_TRUE(platform::fileSystem().exists(listPath("A")));

  signIn("B");
  EXPECT_FALSE(QMConfig::sharedInstance().autoBackupEnable());
  EXPECT_EQ(QMConfig::sharedInstance().localAddressBookVersion(), "0");
  EXPECT_EQ(QMConfig::sharedInstance().lastCheckAssetTimestamp(), 0);  // removed, not saved
  EXPECT_TRUE(QMConfig::sharedInstance().hasBackupJob());              // stays for the next user
  signOut();

  signIn("A");
  EXPECT_TRUE(QMConfig::sharedInstance().autoBackupEnable());
  EXPECT_EQ(QMConfig::sharedInstance().localAddressBookVersion(), "7");
  EXPECT_FALSE(platform::fileSystem().exists(listPath("A")));
  EXPECT_TRUE(platform::fileSystem().exists(listPath("B")));
}

TEST_F(QMConfigTest, ASwitchNeverTouchedIsSavedWithItsRegisteredDefault) {
  signIn("A");
  QMConfig::sharedInstance().setPhotoBackupVersion(3);
  signOut();
  auto saved = platform::PropertyList::dictionaryWithContentsOfFile(listPath("A"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("photoBackUpLowPowerEnable"), platform::Value(true));
  EXPECT_EQ(saved->at("photoBackupEnable"), platform::Value(false));
  EXPECT_EQ(saved->at("kPhotoBackupVersion"), platform::Value(std::int64_t{3}));
  EXPECT_EQ(saved->count("kLastCheckAssetTimestmap"), 0u);
  EXPECT_EQ(saved->count("photoBackupPath"), 0u);  // no value, no entry
}

// Settings first used after a sign-out and before the next sign-in must not
// count as set up: the next user's list would stay unread, and that user's
// next sign-out would overwrite it with the defaults.
TEST_F(QMConfigTest, SetupWaitsUntilAUserIdIsKnown) {
  signIn("A");
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  signOut();

  QMConfig& config = QMConfig::sharedInstance();  // nobody signed in
  EXPECT_FALSE(config.isSetUp());
  EXPECT_FALSE(config.autoBackupEnable());
  EXPECT_TRUE(config.enableBackupWithoutCharging());  // the defaults are registered meanwhile

  signIn("A");
  EXPECT_TRUE(QMConfig::sharedInstance().isSetUp());
  EXPECT_TRUE(QMConfig::sharedInstance().autoBackupEnable());
  signOut();
  signIn("A");
  EXPECT_TRUE(QMConfig::sharedInstance().autoBackupEnable());
}

TEST_F(QMConfigTest, AUserIdThatCannotNameAFileGetsNoPropertyList) {
  signIn("../escape");
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  EXPECT_FALSE(QMConfig::prefFilePathForCurrentUser());
  signOut();
  EXPECT_FALSE(platform::fileSystem().exists(platform::Paths::join(platform::Paths::library(), "escape.plist")));
  EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("photoBackupEnable"));
}

TEST_F(QMConfigTest, TheSwitchesAnnounceOnlyAChange) {
  signIn("A");
  QMConfig& config = QMConfig::sharedInstance();
  std::vector<bool> autoBackup, withoutCharging;
  auto t1 = config.autoBackupEnableChanges().observe([&](bool, bool now) { autoBackup.push_back(now); });
  auto t2 = config.enableBackupWithoutChargingChanges().observe([&](bool, bool now) { withoutCharging.push_back(now); });
  config.setAutoBackupEnable(false);  // the stored value
  config.setAutoBackupEnable(true);
  config.setAutoBackupEnable(true);
  config.setEnableBackupWithoutCharging(true);  // the registered default
  config.setEnableBackupWithoutCharging(false);
  EXPECT_EQ(autoBackup, std::vector<bool>{true});
  EXPECT_EQ(withoutCharging, std::vector<bool>{false});
  EXPECT_FALSE(config.enableBackupWithoutCharging());
}

}  // namespace
