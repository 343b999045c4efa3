// The album manager over real HTTP against the local album service, on a
// real database file.
#include "album/model/Client/QMAlbumManager.h"

#include <gtest/gtest.h>

#include "album/model/Client/test_support.h"
#include "album/model/Models/QMTV.h"
#include "service/Core/Protocol/QMNotification.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"

namespace {

using platform::List;
using platform::Value;

// The outcome of a BOOL completion.
struct Outcome {
  // Set by the completion when it runs; wait() polls it.
  bool called = false;
  bool success = false;
  platform::OptionalError error;
  // The lambda captures this, so the Outcome must outlive the operation's answer.
  QMAlbumManager::BoolCompletion completion() {
    return [this](bool ok, const platform::OptionalError& e) {
      called = true;
      success = ok;
      error = e;
    };
  }
};

class AlbumManagerTest : public albumtest::AlbumServiceTest {
 protected:
  // The process-wide manager: the same instance, and its upload observer, serve every test.
  QMAlbumManager& manager() { return QMAlbumManager::sharedInstance(); }

  // Runs the loop until the outcome is there.
  bool wait(const Outcome& o) { return runUntil([&] { return o.called; }); }

  // Both tables as one text, with album rows tagged A and membership rows tagged M, sorted so that
  // a before/after comparison catches any change to either table.
  std::string tables() {
    return sqlite3("SELECT 'A', remoteID, name, pictureCount, IFNULL(coverGCID, '-') FROM QMAlbum UNION ALL SELECT "
                   "'M', albumID, photoID, '', '' FROM QMAlbumMembership ORDER BY 1, 2, 3");
  }
};

TEST_F(AlbumManagerTest, TheAlbumListIsMergedIntoTheTable) {
  // Two albums at the service; only the second is shared to device TV1 below.
  const auto first = serviceAlbum("旅行");
  const auto second = serviceAlbum("家");
  // Registers a device whose note is the Base64 of its name; the merge stores it as QMTV row TV1
  // with the plain name.
  call("addNewDevc", Value{{"devc_serial", "SER-00001"}, {"tv_note", b64("客厅")}});
  call("shareAlbumListToDevc", Value{{"albumIdList", List{second}}, {"tvUid", "TV1"}});
  album(99, "gone elsewhere");  // a probable fault kept on purpose: albums missing from the list stay
  Outcome o;
  manager().getAlbumListCompletion(o.completion());
  ASSERT_TRUE(wait(o));
  EXPECT_TRUE(o.success);
  EXPECT_FALSE(o.error);
  // Only the shared second album carries TV1 as its deviceUserId; the first album and album 99
  // have none.
  EXPECT_EQ(sqlite3("SELECT remoteID, name, IFNULL(deviceUserId, '-') FROM QMAlbum ORDER BY remoteID"),
            std::to_string(first) + "|旅行|-\n" + std::to_string(second) + "|家|TV1\n99|gone elsewhere|-\n");
  EXPECT_EQ(sqlite3("SELECT deviceUserId, deviceName FROM QMTV"), "TV1|客厅\n");

  // An empty list empties the table; a list of unreadable rows changes nothing.
  gateway_->addAction("getAlbumListToDevc", [](const Value&) { return Value{{"infoList", List{Value(List{1, 2})}}}; });
  Outcome unreadable;
  manager().getMergedAlbumListCompletion(unreadable.completion());
  ASSERT_TRUE(wait(unreadable));
  EXPECT_TRUE(unreadable.success);
  // Still the three albums of the first merge.
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum"), "3\n");
  // A list with no rows at all is merged as an empty set.
  gateway_->addAction("getAlbumListToDevc", [](const Value&) { return Value{{"infoList", List{}}}; });
  Outcome empty;
  manager().getAlbumListCompletion(empty.completion());
  ASSERT_TRUE(wait(empty));
  EXPECT_TRUE(empty.success);
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum"), "0\n");
}

TEST_F(AlbumManagerTest, ParametersAsTheServiceReceivedThem) {
  // Creating: the Base64 of the name's UTF-8 bytes goes out, the plain name is stored.
  std::shared_ptr<QMAlbum> made;
  bool called = false;
  // The completion captures locals by reference; runUntil below keeps them alive until it has run.
  manager().addAlbum("北京之旅", [&](const std::shared_ptr<QMAlbum>& album, const platform::OptionalError& error) {
    called = true;
    made = album;
    EXPECT_FALSE(error);
  });
  ASSERT_TRUE(runUntil([&] { return called; }));
  ASSERT_TRUE(made);
  // The expected Base64 text; both the local row and the service's own record hold the plain name.
  EXPECT_EQ(paras("addAlbum").back(), (Value{{"name", "5YyX5Lqs5LmL5peF"}}));
  EXPECT_EQ(made->name, "北京之旅");
  EXPECT_EQ(sqlite3("SELECT name FROM QMAlbum"), "北京之旅\n");
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).at(0).name, "北京之旅");

  // Album 42 at the service and here.
  gateway_->addAction("getPhotoList", [](const Value&) {
    // One row of nine columns; only the ninth, P1, is checked, as the photo ID of the membership
    // it becomes.
    return Value{{"lastTime", 77}, {"infoList", List{Value(List{"", "", "", "", "", "", "", "", "P1"})}}};
  });
  // An empty dict answer counts as accepted for delAlbum.
  gateway_->addAction("delAlbum", [](const Value&) { return Value(platform::Dict{}); });
  // Local album 42 exists only here; the scripted actions answer for it.
  auto a = album(42, "x");
  Outcome photos;
  manager().getPhotosInAlbum(a, photos.completion());
  ASSERT_TRUE(wait(photos));
  EXPECT_TRUE(photos.success);
  // getPhotosInAlbum sends albumId as text, while delAlbum, below, sends a number.
  EXPECT_EQ(paras("getPhotoList").back(), (Value{{"albumId", "42"}, {"lastTime", "0"}}));
  EXPECT_EQ(a->lastSyncTime, 77);
  EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership WHERE albumID = 42"), "P1\n");

  Outcome deleted;
  manager().delAlbum(a, deleted.completion());
  ASSERT_TRUE(wait(deleted));
  EXPECT_TRUE(deleted.success);
  EXPECT_EQ(paras("delAlbum").back(), (Value{{"albumId", 42}}));
  EXPECT_TRUE(paras("delAlbum").back()["albumId"].isInteger());
  // Both the album row and its membership are gone.
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum WHERE remoteID = 42; SELECT COUNT(*) FROM QMAlbumMembership"),
            "0\n0\n");
}

TEST_F(AlbumManagerTest, RenamingPostsItsNotificationAndStoresThePlainName) {
  const auto id = serviceAlbum("a");
  auto a = album(id, "a");
  std::vector<std::string> errNos;
  // Collects the error number of each rename result notification.
  auto observation = QMNotification::addNotificationBlock(
      [&](const std::shared_ptr<QMNotification>& r) { errNos.push_back(r ? r->errNo.value_or("") : "none"); },
      kNotifiRenameAlbumFinish);
  Outcome o;
  manager().renameAlbum(a, "新名字", o.completion());
  ASSERT_TRUE(wait(o));
  EXPECT_TRUE(o.success);
  EXPECT_EQ(paras("setAlbumName").back(), (Value{{"albumId", id}, {"name", b64("新名字")}}));
  EXPECT_EQ(sqlite3("SELECT name FROM QMAlbum"), "新名字\n");
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).at(0).name, "新名字");
  // The notification may arrive after the completion, so it is waited for separately.
  ASSERT_TRUE(runUntil([&] { return !errNos.empty(); })) << "the request notification follows the answer";
  EXPECT_EQ(errNos, std::vector<std::string>{"0"});
}

TEST_F(AlbumManagerTest, AddingAndRemovingStoredPhotosSendTheirSetTypes) {
  const auto id = serviceAlbum("a");
  auto a = album(id, "a");
  auto r1 = picture("R1", "g1"), r2 = picture("R2", "g2");
  std::vector<std::string> posted;
  // Records each post of the add finish notification name given to addPhotos.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kQMAddPhotosAlbumFinishNotification, nullptr, nullptr,
      [&](const platform::Notification& n) { posted.push_back(n.name); });

  Outcome added;
  // Both photos are stored pictures, so both ids go out in one call with setType 1.
  manager().addPhotos({PXPhoto::photoWithDBPhoto(r1), PXPhoto::photoWithDBPhoto(r2)}, a,
                      kQMAddPhotosAlbumFinishNotification, added.completion());
  ASSERT_TRUE(wait(added));
  EXPECT_TRUE(added.success);
  EXPECT_EQ(paras("setAlbumPhotoByPhotoId").back(),
            (Value{{"albumId", id}, {"setType", 1}, {"photoIdList", List{"R1", "R2"}}}));
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).at(0).photoIds, (std::vector<std::string>{"R1", "R2"}));
  EXPECT_EQ(a->pictureCount, 2u);
  EXPECT_EQ(posted.size(), 1u);
  // The first picture became the cover.
  ASSERT_TRUE(runUntil([&] { return a->coverGCID == "g1"; }));

  // Adding what the album holds sends nothing; the notification still comes.
  const auto sent = paras("setAlbumPhotoByPhotoId").size();
  Outcome again;
  // R2 is already in the album, so it is dropped and the no-id path answers.
  manager().addPhotos({PXPhoto::photoWithDBPhoto(r2)}, a, kQMAddPhotosAlbumFinishNotification, again.completion());
  ASSERT_TRUE(wait(again));
  EXPECT_TRUE(again.success);
  EXPECT_FALSE(again.error);
  EXPECT_EQ(paras("setAlbumPhotoByPhotoId").size(), sent);
  // The no-id path posts the notification itself.
  EXPECT_EQ(posted.size(), 2u);
  // Unchanged, since nothing was added.
  EXPECT_EQ(a->pictureCount, 2u);

  Outcome removed;
  // setType 2 with R1's id; R2 stays both at the service and locally.
  manager().removePhotos({PXPhoto::photoWithDBPhoto(r1)}, a, kQMDelPhotosAlbumFinishNotification,
                         removed.completion());
  ASSERT_TRUE(wait(removed));
  EXPECT_TRUE(removed.success);
  EXPECT_EQ(paras("setAlbumPhotoByPhotoId").back(),
            (Value{{"albumId", id}, {"setType", 2}, {"photoIdList", List{"R1"}}}));
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).at(0).photoIds, (std::vector<std::string>{"R2"}));
  EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership"), "R2\n");
}

TEST_F(AlbumManagerTest, RefusalsAndNoNetworkChangeNothing) {
  const auto id = serviceAlbum("a");
  auto a = album(id, "a", 1);
  auto r1 = picture("R1", "g1");
  QMAlbumMembership::createWith("R1", id);
  auto other = picture("R2", "g2");
  // Snapshot to prove that neither refusals nor a stopped service change the tables.
  const std::string before = tables();

  // Every operation once, reporting its outcome's error code.
  auto runAll = [&](std::vector<std::int64_t>& codes) {
    std::vector<std::shared_ptr<Outcome>> outcomes;
    auto add = [&]() {
      outcomes.push_back(std::make_shared<Outcome>());
      return outcomes.back()->completion();
    };
    manager().getAlbumListCompletion(add());
    manager().getPhotosInAlbum(a, add());
    manager().delAlbum(a, add());
    manager().renameAlbum(a, "b", add());
    // R2 is not in the album yet, so this add reaches the service rather than the no-id path.
    manager().addPhotos({PXPhoto::photoWithDBPhoto(other)}, a, kQMAddPhotosAlbumFinishNotification, add());
    manager().removePhotos({PXPhoto::photoWithDBPhoto(r1)}, a, kQMDelPhotosAlbumFinishNotification, add());
    manager().setCoverForAlbum(a, PXPhoto::photoWithDBPhoto(r1), std::nullopt, add());
    std::shared_ptr<QMAlbum> made;
    platform::OptionalError addError;
    bool addCalled = false;
    manager().addAlbum("c", [&](const std::shared_ptr<QMAlbum>& album, const platform::OptionalError& e) {
      addCalled = true;
      made = album;
      addError = e;
    });
    // addAlbum has its own completion type, so its result is tracked apart from the Outcomes.
    ASSERT_TRUE(runUntil([&] {
      return addCalled && std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->called; });
    }));
    for (const auto& o : outcomes) {
      EXPECT_FALSE(o->success);
      ASSERT_TRUE(o->error);
      EXPECT_EQ(o->error->domain, kQMPicHttpErrorDomain);
      codes.push_back(o->error->code);
    }
    EXPECT_FALSE(made);
    ASSERT_TRUE(addError);
    EXPECT_EQ(addError->domain, kQMPicHttpErrorDomain);
    codes.push_back(addError->code);
  };

  // Every action answers ERRNO 11703; setAlbumPhotoByPhotoId is scripted for two answers because
  // addPhotos and removePhotos both send it.
  for (const char* action : {"getAlbumListToDevc", "getPhotoList", "delAlbum", "setAlbumName",
                             "setAlbumPhotoByPhotoId", "setAlbumCoverByPhotoId", "addAlbum"})
    gateway_->scriptErrno(action, "11703", action == std::string("setAlbumPhotoByPhotoId") ? 2 : 1);
  std::vector<std::int64_t> refused;
  runAll(refused);
  // Seven Outcomes plus addAlbum give eight codes, each the integer value of the ERRNO.
  EXPECT_EQ(refused, std::vector<std::int64_t>(8, 11703));
  EXPECT_EQ(tables(), before);

  // With the service stopped no answer comes, and every code becomes 0.
  service_.stop();
  std::vector<std::int64_t> offline;
  runAll(offline);
  EXPECT_EQ(offline, std::vector<std::int64_t>(8, 0));
  EXPECT_EQ(tables(), before);
}

TEST_F(AlbumManagerTest, StatusFiveSwitchesMembershipsAndSetsTheCoverWhenCountsAgree) {
  // Created before the result is sent, so its constructor's observer is registered.
  manager();  // observing from its creation
  const auto id = serviceAlbum("a");
  // The service album now holds S1, S2 and S3; the next line gives each a stored picture with gcid
  // gS1, gS2 or gS3.
  call("setAlbumPhotoByPhotoId", Value{{"albumId", id}, {"setType", 1}, {"photoIdList", List{"S1", "S2", "S3"}}});
  for (const char* s : {"S1", "S2", "S3"}) picture(s, std::string("g") + s);
  struct Case {
    std::uint64_t count;
    bool cover;
  };
  // A pictureCount of 3 matches the three remoteInfo entries and gets a cover; 4 does not.
  for (const Case c : {Case{3, true}, Case{4, false}}) {
    SCOPED_TRACE(c.count);
    // Memberships are cleared each round, so the rows start from the three local asset URLs.
    QMAlbumMembership::executeUpdate("DELETE FROM $T");
    auto a = QMAlbum::instanceWithRemoteID(id);
    if (!a) a = album(id, "a");
    a->pictureCount = c.count;
    // Cleared so that the check below sees only a cover set in this round.
    a->setCoverGCID(std::nullopt);
    a->save();
    const std::string l1 = "assets-library://asset/asset.JPG?id=1&ext=JPG";
    const std::string l2 = "assets-library://asset/asset.JPG?id=2&ext=JPG";
    const std::string l3 = "assets-library://asset/asset.JPG?id=3&ext=JPG";
    for (const auto& l : {l1, l2, l3}) QMAlbumMembership::createWith(l, id);
    // With count 4, a stored S0 membership also exists; it is not in remoteInfo and must survive.
    if (c.count == 4) QMAlbumMembership::createWith("S0", id);
    std::vector<Value> updates;
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        kAlbumMembershipDidUpdateNotification, nullptr, nullptr,
        [&](const platform::Notification& n) { updates.push_back(n.userInfo); });
    // Cover requests sent before this round, for the no-cover case.
    const std::size_t coversBefore = paras("setAlbumCoverByPhotoId").size();

    auto result = std::make_shared<QMNotification>();
    result->errNo = "0";
    result->extraData = Value{{"status", 5}, {"groupId", 1}, {"albumId", id},
                              {"remoteInfo", Value{{l1, "S1"}, {l2, "S2"}, {l3, "S3"}}}};
    // Sent through the protocol notification, as the engine would, to reach the manager's
    // observer.
    ProtocolNotification::getInstance().sendNotifictionForName(kUploadAction, result);
    ASSERT_TRUE(runUntil([&] { return !updates.empty(); }));
    EXPECT_EQ(updates[0], (Value{{kAlbumMembershipDidUpdateAlbumIdKey, id}}));
    EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership WHERE photoID LIKE 'S%' ORDER BY photoID"),
              std::string(c.count == 4 ? "S0\n" : "") + "S1\nS2\nS3\n");
    // Every local asset-URL row was replaced.
    EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbumMembership WHERE photoID LIKE 'assets%'"), "0\n");
    if (c.cover) {
      ASSERT_TRUE(runUntil([&] { return a->coverGCID == "gS1"; }));
      EXPECT_EQ(paras("setAlbumCoverByPhotoId").back(), (Value{{"photoId", "S1"}, {"albumId", id}}));
    } else {
      // Lets any queued work run, so a stray cover request would already have been sent.
      loop().runUntilIdle();
      EXPECT_EQ(paras("setAlbumCoverByPhotoId").size(), coversBefore);
      EXPECT_FALSE(a->coverGCID);
    }
  }
}

TEST_F(AlbumManagerTest, AFailedFollowUpOrAnotherStatusLeavesTheLocalMemberships) {
  manager();  // observing from its creation
  auto a = album(8, "a", 1);
  const std::string local = "assets-library://asset/asset.JPG?id=1&ext=JPG";
  QMAlbumMembership::createWith(local, 8);
  struct Case {
    const char* what;
    const char* errNo;
    Value extra;
  };
  // A refused result, a missing remoteInfo, an empty remoteInfo and status 0 each stop before any
  // membership change.
  const Case cases[] = {
      {"refused", "10001", Value{{"status", 5}, {"albumId", 8}, {"remoteInfo", Value{{local, "S1"}}}}},
      {"no remote info", "0", Value{{"status", 5}, {"albumId", 8}}},
      {"empty remote info", "0", Value{{"status", 5}, {"albumId", 8}, {"remoteInfo", platform::Dict{}}}},
      {"a plain success", "0", Value{{"status", 0}, {"albumId", 8}, {"remoteInfo", Value{{local, "S1"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = std::make_shared<QMNotification>();
    result->errNo = c.errNo;
    result->extraData = c.extra;
    ProtocolNotification::getInstance().sendNotifictionForName(kUploadAction, result);
    // There is no condition to wait for on a change that must not happen, so the loop runs until
    // idle.
    loop().runUntilIdle();
    EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership"), local + "\n");
  }
  // Status 4 drops them.
  auto drop = std::make_shared<QMNotification>();
  drop->errNo = "0";
  // Status 4 with error number "0": the local row is removed and nothing replaces it.
  drop->extraData = Value{{"status", 4}, {"albumId", 8}, {"remoteInfo", Value{{local, "S1"}}}};
  ProtocolNotification::getInstance().sendNotifictionForName(kUploadAction, drop);
  loop().runUntilIdle();
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbumMembership"), "0\n");
}

TEST_F(AlbumManagerTest, OverlappingCallsForDifferentAlbumsGetTheirOwnAnswers) {
  const auto first = serviceAlbum("first");
  const auto second = serviceAlbum("second");
  auto a = album(first, "first", 1), b = album(second, "second", 1);
  auto r1 = picture("R1", "g1"), r2 = picture("R2", "g2");
  // Both add calls wait at the gateway until released, so their answers can be ordered.
  hold("setAlbumPhotoByPhotoId");
  // Only one refusal is scripted, so whichever call passes first is refused and the other is
  // accepted.
  gateway_->scriptErrno("setAlbumPhotoByPhotoId", "11703");  // the first call to pass the hold is refused
  Outcome oa, ob;
  manager().addPhotos({PXPhoto::photoWithDBPhoto(r1)}, a, kQMAddPhotosAlbumFinishNotification, oa.completion());
  manager().addPhotos({PXPhoto::photoWithDBPhoto(r2)}, b, kQMAddPhotosAlbumFinishNotification, ob.completion());
  ASSERT_TRUE(gateway_->waitForHeld("setAlbumPhotoByPhotoId", 2));
  // The held calls in the order they arrived: b's is released first and refused.
  const auto held = paras("setAlbumPhotoByPhotoId");
  ASSERT_EQ(held.size(), 2u);
  // The held calls may arrive in either order; b's index is found by its albumId.
  const std::size_t bIndex = held[0]["albumId"].intValue() == second ? 0 : 1;
  gateway_->releaseHeld("setAlbumPhotoByPhotoId", bIndex);
  ASSERT_TRUE(wait(ob));
  EXPECT_FALSE(ob.success);
  // a's call is still held, so its completion has not run.
  EXPECT_FALSE(oa.called);
  gateway_->releaseHeld("setAlbumPhotoByPhotoId", 1 - bIndex);
  ASSERT_TRUE(wait(oa));
  EXPECT_TRUE(oa.success);
  // Only a's membership row exists; the refused call added nothing for b.
  EXPECT_EQ(sqlite3("SELECT albumID, photoID FROM QMAlbumMembership"), std::to_string(first) + "|R1\n");
  // a gained the accepted R1; b's refused add left its count unchanged.
  EXPECT_EQ(a->pictureCount, 2u);
  EXPECT_EQ(b->pictureCount, 1u);
}

TEST_F(AlbumManagerTest, ClearingEveryAlbumRecord) {
  album(1, "a");
  QMAlbumMembership::createWith("P", 1);
  manager().clearAllAlbumRecords();
  // Both tables end empty after the single call.
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum; SELECT COUNT(*) FROM QMAlbumMembership"), "0\n0\n");
}

}  // namespace
