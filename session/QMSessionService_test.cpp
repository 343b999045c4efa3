// The session service over real HTTP: password sign-ins at the local account
// service and gateway, users taking turns on one device, the order in which a
// user record is applied, and photo deletion against the user's database.
#include "session/QMSessionService.h"

#include <gtest/gtest.h>

#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "session/QMAPIClient.h"
#include "session/test_support.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"

namespace {

using session_test::SessionFixture;

// Adds a gateway action, "probe", that answers an empty dictionary, so a test can see which ids
// the shared client attaches to an ordinary action.
class QMSessionServiceTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    gateway_->addAction("probe", [](const platform::Value&) { return platform::Value(platform::Dict{}); });
  }

  // One gateway action through the shared client; answers the PARA the gateway received.
  platform::Value probe() {
    // Calls are cleared first, so the PARA returned is this probe's; an empty value means the
    // gateway recorded no probe.
    gateway_->clearCalls();
    bool done = false;
    QMRPCClient::sharedClient()->invokeAction("probe", platform::Value(platform::Dict{}), QMRPCCallOptions{},
                                              [&](const XRAPIResponsePtr&, bool, const platform::Value&) { done = true; });
    // EXPECT, not ASSERT: gtest's fatal assertions only fit functions returning void.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }));
    for (const auto& call : gateway_->calls())
      if (call.action == "probe") return call.para;
    return {};
  }

  // Sign-in as the login screen does it: the password sign-in, then the session.
  void signIn(QMSessionService& session, const std::string& name) {
    // In this void helper a failed ASSERT leaves only the helper; the test goes on and fails at
    // its next checks.
    ASSERT_TRUE(passwordSignIn(name));
    session.processUserLogin(QMUserInfo::getInstance());
  }
  // The account screen's sign-out, and its delivery to the session.
  void signOut() {
    QMAPIClient::sharedInstance().logout();
    // The sign-out notice reaches the session through the main queue, so the loop must drain
    // before the session's state is checked.
    platform::MainLoop::shared().runUntilIdle();
  }

  static std::string openDatabasePath() { return platform::RecordStore::shared().path(); }
};

TEST_F(QMSessionServiceTest, TheNextGatewayActionAfterAPasswordSignInCarriesTheUsersIds) {
  QMSessionService session(QMUserInfo::getInstance());  // nobody signed in yet
  ASSERT_TRUE(passwordSignIn("alice"));
  // The gateway client's own model of the sign-in answer names neither.
  EXPECT_EQ(probe().find("uid"), nullptr);
  // The ids reach the shared client only when the session applies the record.
  session.processUserLogin(QMUserInfo::getInstance());
  const platform::Value para = probe();
  EXPECT_EQ(para["uid"].stringValue(), "U-alice");
  EXPECT_FALSE(para["sid"].stringValue().empty());
  EXPECT_EQ(para["sid"].stringValue(), QMUserInfo::getInstance().sessionID());
  // The gateway maps the sid back to alice, so the sid handed on is the live one of this sign-in.
  EXPECT_EQ(gateway_->userOfSession(para["sid"].stringValue()), "U-alice");
}

TEST_F(QMSessionServiceTest, UsersTakingTurnsEachGetTheirOwnDatabaseFolderAndSettings) {
  QMSessionService session(QMUserInfo::getInstance());
  int loginSuccesses = 0;
  // Counts login-success notices while the observation lives; the three sign-ins below make three.
  auto observation = count(kNotifiLoginSuccess, loginSuccesses);

  signIn(session, "alice");
  ASSERT_EQ(session.userID(), "U-alice");
  ASSERT_TRUE(session.databaseManager());
  const std::string aliceDatabase = openDatabasePath();
  const std::string aliceDownloads = queues_->downloadDirectoryPath();
  // Both the open database and the download directory lie in alice's own data folder.
  EXPECT_EQ(aliceDatabase, session.databaseManager()->dataFolder().databasePath());
  EXPECT_EQ(aliceDownloads, session.databaseManager()->dataFolder().downloadsPath());
  EXPECT_TRUE(platform::fileSystem().exists(aliceDownloads));
  // A per-user setting turned on for alice, to show below that bob does not see it and alice gets
  // it back.
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  // Kept to show that alice's next sign-in gets a new session.
  const std::string aliceSid = QMUserInfo::getInstance().sessionID();

  signOut();
  // Sign-out empties every per-user field, and the shared database manager as well.
  EXPECT_FALSE(session.userID());
  EXPECT_FALSE(session.sessionID());
  EXPECT_FALSE(session.databaseManager());
  EXPECT_FALSE(session.backupManager());
  EXPECT_FALSE(session.momentSyncManager());
  EXPECT_FALSE(QMDBManager::sharedInstance());
  EXPECT_FALSE(QMUserInfo::getInstance().accessToken());
  EXPECT_FALSE(QMUserInfo::getInstance().refreshToken());
  EXPECT_FALSE(QMUserInfo(nullptr).refreshToken());  // nothing left in the keychain either
  const platform::Value afterAlice = probe();
  EXPECT_EQ(afterAlice.find("uid"), nullptr);
  EXPECT_EQ(afterAlice.find("sid"), nullptr);

  signIn(session, "bob");
  EXPECT_EQ(session.userID(), "U-bob");
  EXPECT_NE(openDatabasePath(), aliceDatabase);
  EXPECT_NE(queues_->downloadDirectoryPath(), aliceDownloads);
  // bob starts from his own settings, not with alice's auto backup.
  EXPECT_FALSE(QMConfig::sharedInstance().autoBackupEnable());
  EXPECT_EQ(probe()["uid"].stringValue(), "U-bob");
  signOut();

  signIn(session, "alice");
  EXPECT_EQ(session.userID(), "U-alice");
  // alice's second turn reopens the same database and folder under a new sid; her userID_ was
  // forgotten at sign-out, so her record passed processUserLogin's guard.
  EXPECT_EQ(openDatabasePath(), aliceDatabase);
  EXPECT_EQ(queues_->downloadDirectoryPath(), aliceDownloads);
  EXPECT_TRUE(QMConfig::sharedInstance().autoBackupEnable());
  EXPECT_NE(QMUserInfo::getInstance().sessionID(), aliceSid);
  // One notice per sign-in: alice, bob and alice again.
  EXPECT_EQ(loginSuccesses, 3);
}

TEST_F(QMSessionServiceTest, TheDownloadQueueFollowsTheSignedInUserAndPausesAtSignOut) {
  QMTransferQueues::install(nullptr);  // the application's own: the real download queue
  QMSessionService session(QMUserInfo::getInstance());
  std::vector<std::int64_t> downloadStates;
  // Only state changes of download tasks are recorded.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      QMTransferTaskStateNotification, platform::classObject<QMDownloadTask>(), nullptr,
      [&](const platform::Notification& n) { downloadStates.push_back(n.userInfo[QMTransferTaskStateKey].intValue()); });

  signIn(session, "alice");
  const std::string aliceDownloads = session.databaseManager()->dataFolder().downloadsPath();
  EXPECT_EQ(QMDownloadTask::downloadDirectoryPath(), aliceDownloads);
  // States from the sign-in are dropped, so only the sign-out's are compared.
  downloadStates.clear();
  signOut();
  // Sign-out moves the download queue to idle exactly once.
  EXPECT_EQ(downloadStates, std::vector<std::int64_t>{QMTransferTaskStateIdle});

  signIn(session, "bob");
  EXPECT_EQ(QMDownloadTask::downloadDirectoryPath(), session.databaseManager()->dataFolder().downloadsPath());
  EXPECT_NE(QMDownloadTask::downloadDirectoryPath(), aliceDownloads);
  // The download path is class-wide, so it is reset for later tests.
  QMDownloadTask::setDownloadDirectoryPath(std::nullopt);
}

TEST_F(QMSessionServiceTest, SigningInAgainAsTheAppliedUserChangesNothing) {
  ASSERT_TRUE(passwordSignIn("alice"));
  // Built after the sign-in, the session applies alice's record at once and opens her database.
  QMSessionService session(QMUserInfo::getInstance());  // a stored, signed-in record
  const auto database = session.databaseManager();
  ASSERT_TRUE(database);
  int loginSuccesses = 0;
  auto observation = count(kNotifiLoginSuccess, loginSuccesses);
  journal_->clear();

  // Returns true, yet the user id equals the applied one, so processUserLogin returns at its
  // guard, here and in the call after it: same database manager, no notice, no journal entry.
  EXPECT_TRUE(session.checkUserLoginAfterBootup());
  session.processUserLogin(QMUserInfo::getInstance());
  EXPECT_EQ(session.databaseManager(), database);
  EXPECT_EQ(loginSuccesses, 0);
  EXPECT_TRUE(journal_->empty());
}

TEST_F(QMSessionServiceTest, AUserRecordIsAppliedInOrder) {
  ASSERT_TRUE(passwordSignIn("alice"));
  QMSessionService session(QMUserInfo::getInstance());
  // The journal follows the usage tracker's "usage account <name> <id>" and then step 4 of
  // applying a record; the entries come from the fixture's recording doubles.
  EXPECT_EQ(*journal_, (std::vector<std::string>{"usage account alice U-alice", "reload fast hashes",
                                                  "download folder", "transfer services", "new backup manager",
                                                  "refresh backup path", "new moment sync", "cancel share uploads"}));
  EXPECT_TRUE(session.isUserLogin());
  EXPECT_TRUE(session.backupManager());
  EXPECT_TRUE(session.momentSyncManager());

  journal_->clear();
  signOut();
  // Sign-out pauses the queues first, then the session's teardown releases the album's shared
  // moment sync.
  EXPECT_EQ(*journal_, (std::vector<std::string>{"pause queues", "release moment sync"}));
  EXPECT_FALSE(session.isUserLogin());
}

TEST_F(QMSessionServiceTest, ARecordWithoutAUserIdOpensNothing) {
  QMSessionService session(QMUserInfo::getInstance());
  EXPECT_FALSE(session.userID());
  EXPECT_FALSE(session.databaseManager());
  EXPECT_FALSE(session.checkUserLoginAfterBootup());
  // A blank record journals the usage tracker with an empty name and id ("usage account" plus two
  // spaces) and nothing more, because setByUserInfo stops at the missing id.
  EXPECT_EQ(*journal_, (std::vector<std::string>{"usage account  "}));
}

// --- photo deletion ----------------------------------------------------------

class PhotoDeletionTest : public QMSessionServiceTest {
 protected:
  void SetUp() override {
    QMSessionServiceTest::SetUp();
    // alice is signed in before the session is built, so it has a database and, from the fixture's
    // album module, a backup manager.
    ASSERT_TRUE(passwordSignIn("alice"));
    session_ = std::make_unique<QMSessionService>(QMUserInfo::getInstance());
    ASSERT_TRUE(session_->databaseManager());
    seedRows();
    // Records how many photos each deletion notice carried, 0 when no list can be read from it.
    observation_ = platform::NotificationCenter::defaultCenter().addObserver(
        kPhotoDeletedNotification, nullptr, nullptr, [this](const platform::Notification& n) {
          auto photos = n.userInfo["photos"].object<const std::vector<QMDeletedPhoto>>();
          events_.push_back("deleted " + std::to_string(photos ? photos->size() : 0));
        });
  }

  // Two stored photos with their memberships, and two camera-roll memberships.
  void seedRows() {
    // The doubles and events are reset too, so each case of a loop starts from the same state.
    album_->deleteCalls.clear();
    backup()->removed.clear();
    events_.clear();
    platform::RecordStore::shared().inDatabase([](platform::SQLiteDatabase* db) {
      db->execute("DELETE FROM QMPicture");
      db->execute("DELETE FROM PXMomentMembership");
      // R1 and R2 are stored photos; the two asset URLs are camera-roll photos with memberships
      // only.
      for (const char* id : {"R1", "R2"})
        db->execute("INSERT INTO QMPicture (photoID, time, lastModifyTime, aspectRatio, lat, lng, fileSize, hasExif) "
                    "VALUES (?, 0, 0, 1, 0, 0, 0, 0)",
                    {id});
      for (const char* id : {"R1", "R2", "assets-library://L1", "assets-library://L2"})
        db->execute("INSERT INTO PXMomentMembership (photoID, momentID) VALUES (?, 1)", {id});
    });
  }

  struct Outcome {
    bool success = false;
    platform::OptionalError error;
  };
  template <typename Call>
  Outcome run(Call call) {
    bool done = false;
    Outcome outcome;
    // The completion must arrive on the main thread; events_ shows whether it came after the
    // notice.
    call([&](bool success, const platform::OptionalError& error) {
      EXPECT_TRUE(platform::isMainThread());
      events_.push_back("completion");
      outcome = {success, error};
      done = true;
    });
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }));
    return outcome;
  }
  static std::vector<std::string> rows(const char* table) {
    std::vector<std::string> ids;
    platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
      auto found = db->query(std::string("SELECT photoID FROM ") + table + " ORDER BY photoID");
      if (found)
        for (const auto& row : *found) ids.push_back(row["photoID"].stringValue());
    });
    return ids;
  }
  std::shared_ptr<session_test::RecordingBackupManager> backup() const {
    return std::static_pointer_cast<session_test::RecordingBackupManager>(session_->backupManager());
  }

  std::unique_ptr<QMSessionService> session_;
  platform::Observation observation_;
  std::vector<std::string> events_;
};

TEST_F(PhotoDeletionTest, ListsOfLocalPhotosStoredPhotosOrNoneAreDeletedEverywhere) {
  struct Case {
    const char* name;
    std::vector<QMDeletedPhoto> photos;
    std::vector<std::vector<std::string>> serviceCalls;
    std::vector<std::string> pictures, memberships, leftBackup;
  };
  // In the mixed case, R1 has a remote id, so it goes to the service as one call {R1} and loses
  // both rows. L2 has none, so only its membership goes and it leaves the backup. R2 and L1 stay.
  const Case cases[] = {
      {"nothing", {}, {}, {"R1", "R2"}, {"R1", "R2", "assets-library://L1", "assets-library://L2"}, {}},
      {"camera roll only",
       {{std::nullopt, "assets-library://L1"}},
       {},
       {"R1", "R2"},
       {"R1", "R2", "assets-library://L2"},
       {"assets-library://L1"}},
      {"stored and local",
       {{std::string("R1"), "assets-library://R1"}, {std::nullopt, "assets-library://L2"}},
       {{"R1"}},
       {"R2"},
       {"R2", "assets-library://L1"},
       {"assets-library://L2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedRows();
    const Outcome outcome = run([&](auto done) { session_->deletePhotoArray(c.photos, done); });
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(album_->deleteCalls, c.serviceCalls);
    EXPECT_EQ(rows("QMPicture"), c.pictures);
    EXPECT_EQ(rows("PXMomentMembership"), c.memberships);
    EXPECT_EQ(backup()->removed, c.leftBackup);
    // Even an empty list posts a notice, with zero photos, before the completion.
    EXPECT_EQ(events_, (std::vector<std::string>{"deleted " + std::to_string(c.photos.size()), "completion"}));
  }
}

TEST_F(PhotoDeletionTest, AFailureAtThePhotoServiceChangesNothingLocally) {
  // With the service failing, the local photo L1 in the same list keeps its membership and stays
  // in the backup, and no notice is posted.
  album_->deletionError = platform::Error("QMRPCServerErrorDomain", 10003);
  const Outcome outcome = run([&](auto done) {
    session_->deletePhotoArray({{std::string("R1"), ""}, {std::nullopt, "assets-library://L1"}}, done);
  });
  EXPECT_FALSE(outcome.success);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->is("QMRPCServerErrorDomain", 10003));
  EXPECT_EQ(rows("QMPicture"), (std::vector<std::string>{"R1", "R2"}));
  EXPECT_EQ(rows("PXMomentMembership").size(), 4u);
  EXPECT_TRUE(backup()->removed.empty());
  EXPECT_EQ(events_, std::vector<std::string>{"completion"});
}

TEST_F(PhotoDeletionTest, OnePhotoLosesItsRowsButALocalOneStaysInTheBackup) {
  // A stored photo alone: one service call, and its QMPicture row goes.
  Outcome outcome = run([&](auto done) { session_->deletePhoto({std::string("R2"), ""}, done); });
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(album_->deleteCalls, (std::vector<std::vector<std::string>>{{"R2"}}));
  EXPECT_EQ(rows("QMPicture"), std::vector<std::string>{"R1"});

  // A single camera-roll photo loses its membership but is not removed from the backup, unlike in
  // a list.
  outcome = run([&](auto done) { session_->deletePhoto({std::nullopt, "assets-library://L1"}, done); });
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(rows("PXMomentMembership"), (std::vector<std::string>{"R1", "assets-library://L2"}));
  EXPECT_TRUE(backup()->removed.empty());
  EXPECT_EQ(events_, (std::vector<std::string>{"deleted 1", "completion", "deleted 1", "completion"}));
}

TEST_F(PhotoDeletionTest, StoredPhotosCannotBeDeletedWithoutTheAlbumModule) {
  // Removing the album module makes deletion of a stored photo fail with the module's own error
  // before any row is touched.
  QMAlbumModule::install(nullptr);
  const Outcome outcome = run([&](auto done) { session_->deletePhoto({std::string("R1"), ""}, done); });
  EXPECT_FALSE(outcome.success);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->is(QMAlbumModuleErrorDomain, 1));
  EXPECT_EQ(rows("QMPicture").size(), 2u);
}

}  // namespace
