// The photo client's sharing and TV actions over real HTTP against the local
// album service, on a real database file.
#include <gtest/gtest.h>

#include "album/model/Client/QMPictureClient.h"
#include "album/model/Client/test_support.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMTV.h"
#include "service/Core/Protocol/QMNotification.h"

namespace {

using platform::List;
using platform::Value;

// Records the last share completion; the callback captures this, so the outcome must outlive the
// request, which each test ensures by waiting on called before leaving scope.
struct ShareOutcome {
  bool called = false;
  std::optional<std::string> key;
  platform::OptionalError error;
  QMPictureClient::ShareCompletion completion() {
    return [this](const std::optional<std::string>& k, const platform::OptionalError& e) {
      called = true;
      key = k;
      error = e;
    };
  }
};

// Besides recording the result, it fails the test whenever an error is passed, since the bind
// actions always answer an empty error.
struct BindOutcome {
  bool called = false;
  bool success = false;
  QMPictureClient::BindCompletion completion() {
    return [this](bool ok, const platform::OptionalError& e) {
      called = true;
      success = ok;
      EXPECT_FALSE(e);
    };
  }
};

class AlbumActionsTest : public albumtest::AlbumServiceTest {
 protected:
  QMPictureClient& client() { return *QMPictureClient::sharedClient(); }

  // A box bound at the service and stored here.
  std::shared_ptr<QMTV> box(const std::string& serial, const std::string& name) {
    // Registers a device with the service (the name goes out base64-encoded), then stores a box
    // row keyed by the user id it returns; findOrCreate reuses an existing row for the same id.
    const std::string uid = call("addNewDevc", Value{{"devc_serial", serial}, {"tv_note", b64(name)}})["userid"].stringValue();
    auto tv = QMTV::findOrCreateByPrimaryKey(Value(uid));
    tv->deviceSerial = serial;
    tv->deviceName = name;
    EXPECT_TRUE(tv->save());
    return tv;
  }

  // The error numbers of the request notification's results.
  std::vector<std::string> observe(const char* name) {
    // Each notification of that name appends its errNo, "" when it has none, or "none" for a null
    // notification; the registration is kept in observations_ for the fixture's life, and the
    // returned vector is always empty, so results are read from results_.
    observations_.push_back(QMNotification::addNotificationBlock(
        [this, name = std::string(name)](const std::shared_ptr<QMNotification>& r) {
          results_[name].push_back(r ? r->errNo.value_or("") : "none");
        },
        name));
    return {};
  }

  std::map<std::string, std::vector<std::string>> results_;
  std::vector<platform::Observation> observations_;
};

TEST_F(AlbumActionsTest, AnAlbumShareStoresItsKeyAndAFailureGivesNoKey) {
  const auto id = serviceAlbum("a");
  auto a = album(id, "a");
  ShareOutcome shared;
  client().shareAlbum(a, 3, shared.completion());
  ASSERT_TRUE(runUntil([&] { return shared.called; }));
  // The template overload sends the template id alongside the album id.
  EXPECT_EQ(paras("shareAlbum").back(), (Value{{"albumId", id}, {"templateId", 3}}));
  ASSERT_TRUE(shared.key);
  EXPECT_FALSE(shared.error);
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).at(0).shareKey, shared.key);
  // The share is written to the database row, not only to the object in memory.
  EXPECT_EQ(sqlite3("SELECT isShared, shareKey, shareTime FROM QMAlbum"), "1|" + *shared.key + "|0\n");

  // A refused share of the album shared before: no key, the error, nothing changed.
  gateway_->scriptErrno("shareAlbum", "11703");
  ShareOutcome refused;
  client().shareAlbum(a, 3, refused.completion());
  ASSERT_TRUE(runUntil([&] { return refused.called; }));
  EXPECT_FALSE(refused.key);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, kQMPicHttpErrorDomain);
  EXPECT_EQ(refused.error->code, 11703);
  // The refusal leaves the earlier key and flag in place.
  EXPECT_EQ(sqlite3("SELECT isShared, shareKey FROM QMAlbum"), "1|" + *shared.key + "\n");

  // Without network: no key, code 0.
  service_.stop();
  ShareOutcome offline;
  client().shareAlbum(a, 3, offline.completion());
  ASSERT_TRUE(runUntil([&] { return offline.called; }));
  EXPECT_FALSE(offline.key);
  ASSERT_TRUE(offline.error);
  EXPECT_EQ(offline.error->code, 0);
}

TEST_F(AlbumActionsTest, CancellingAShareClearsIt) {
  const auto id = serviceAlbum("a");
  auto a = album(id, "a");
  ShareOutcome shared;
  client().shareAlbum(a, kQMShareAlbumFinishedNotification, shared.completion());
  ASSERT_TRUE(runUntil([&] { return shared.called; }));
  // The notification overload sends no templateId.
  EXPECT_EQ(paras("shareAlbum").back(), (Value{{"albumId", id}}));
  ASSERT_TRUE(a->isShared);
  // Observing starts before the cancel, so its first notification is the one recorded.
  observe(kQMCancelAlbumShareFinishedNotification);
  client().cancelSharingOfAlbum(a);
  ASSERT_TRUE(runUntil([&] { return !results_[kQMCancelAlbumShareFinishedNotification].empty(); }));
  EXPECT_EQ(paras("cancleAlbumShare").back(), (Value{{"shareKey", *shared.key}}));
  // Lets the remaining main-loop work, including the album update in the callback, finish before
  // the row is read.
  loop().runUntilIdle();
  EXPECT_EQ(sqlite3("SELECT isShared, IFNULL(shareKey, 'none'), shareTime FROM QMAlbum"), "0|none|0\n");
  EXPECT_FALSE(albums_->albums(albumtest::kAlbumUid).at(0).shareKey);

  // Cancelling again is refused: the notification tells it, nothing changes.
  a->shareKey = "stale";
  a->isShared = true;
  a->save();
  client().cancelSharingOfAlbum(a);
  ASSERT_TRUE(runUntil([&] { return results_[kQMCancelAlbumShareFinishedNotification].size() == 2; }));
  EXPECT_EQ(results_[kQMCancelAlbumShareFinishedNotification][1], "-1000");
  loop().runUntilIdle();
  EXPECT_EQ(sqlite3("SELECT isShared, shareKey FROM QMAlbum"), "1|stale\n");
}

TEST_F(AlbumActionsTest, PhotoSharesAnswerAKeyOrNothing) {
  // The service shares stored photos only.
  ASSERT_TRUE(drive_->addFolder(albumtest::kAlbumUid, "/p"));
  commitPhoto("/p/1.jpg", 1);
  commitPhoto("/p/2.jpg", 2);
  const std::string id1 = b64("/p/1.jpg"), id2 = b64("/p/2.jpg");
  auto r1 = picture(id1, "g1"), r2 = picture(id2, "g2");
  ShareOutcome shared;
  client().sharePhotos({PXPhoto::photoWithDBPhoto(r1), PXPhoto::photoWithDBPhoto(r2)}, 1, shared.completion());
  ASSERT_TRUE(runUntil([&] { return shared.called; }));
  EXPECT_EQ(paras("sharePhotosByPhotoId").back(), (Value{{"photoIdList", List{id1, id2}}, {"templateId", 1}}));
  ASSERT_TRUE(shared.key);
  EXPECT_FALSE(shared.error);

  gateway_->scriptErrno("sharePhotosByPhotoId", "10001");
  ShareOutcome refused;
  client().sharePhotos({PXPhoto::photoWithDBPhoto(r1)}, refused.completion());
  ASSERT_TRUE(runUntil([&] { return refused.called; }));
  // The overload without a template sends 0.
  EXPECT_EQ(paras("sharePhotosByPhotoId").back()["templateId"], Value(0));
  EXPECT_FALSE(refused.key);
  // A refused photo share shows only as a missing key; no error reaches the completion.
  EXPECT_FALSE(refused.error);

  observe(kQMSharePicturesFinishedNotification);
  client().sharePictures({r1, r2});
  ASSERT_TRUE(runUntil([&] { return !results_[kQMSharePicturesFinishedNotification].empty(); }));
  EXPECT_EQ(paras("sharePhotos").back(), (Value{{"pathList", List{id1, id2}}}));
  // errNo "0" marks the pictures share as accepted.
  EXPECT_EQ(results_[kQMSharePicturesFinishedNotification][0], "0");
  EXPECT_EQ(albums_->shares(albumtest::kAlbumUid).size(), 2u);
}

TEST_F(AlbumActionsTest, BindingOneAlbumSendsTheOldBoxAndIsStored) {
  const auto id = serviceAlbum("a");
  auto a = album(id, "a");
  auto boxA = box("SER-0000A", "A"), boxB = box("SER-0000B", "B");
  observe(kQMShareAlbumTVFinishedNotification);

  BindOutcome first;
  client().shareAlbum(a, boxA, first.completion());
  ASSERT_TRUE(runUntil([&] { return first.called; }));
  EXPECT_TRUE(first.success);
  // The first binding has no old box, so oldTvUid is "0".
  EXPECT_EQ(paras("shareAlbumToTv").back(),
            (Value{{"albumId", id}, {"oldTvUid", "0"}, {"newTvUid", boxA->deviceUserId}}));
  EXPECT_EQ(a->bindedTV(), boxA);

  BindOutcome moved;
  client().shareAlbum(a, boxB, moved.completion());
  ASSERT_TRUE(runUntil([&] { return moved.called; }));
  EXPECT_TRUE(moved.success);
  // Moving the album sends the box it leaves as oldTvUid.
  EXPECT_EQ(paras("shareAlbumToTv").back(),
            (Value{{"albumId", id}, {"oldTvUid", boxA->deviceUserId}, {"newTvUid", boxB->deviceUserId}}));
  ASSERT_TRUE(runUntil([&] { return results_[kQMShareAlbumTVFinishedNotification].size() == 2; }));
  EXPECT_EQ(results_[kQMShareAlbumTVFinishedNotification], (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(albums_->albums(albumtest::kAlbumUid).at(0).tvUid, boxB->deviceUserId);

  // The binding is stored: the row and the queries agree, and it survives a restart.
  EXPECT_EQ(sqlite3("SELECT deviceUserId FROM QMAlbum"), boxB->deviceUserId + "\n");
  EXPECT_EQ(boxB->albumList().size(), 1u);
  EXPECT_TRUE(boxA->albumList().empty());
  // Simulates a restart: all objects are dropped, the database manager and record store are closed
  // and reopened, and the album is read back from the file.
  const std::string bUid = boxB->deviceUserId;
  a.reset();
  boxA.reset();
  boxB.reset();
  QMDBManager::releaseSharedInstance();
  platform::RecordStore::shared().close();
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId(albumtest::kAlbumUid));
  auto reread = QMAlbum::instanceWithRemoteID(id);
  ASSERT_TRUE(reread);
  ASSERT_TRUE(reread->bindedTV());
  EXPECT_EQ(reread->bindedTV()->deviceUserId, bUid);
  EXPECT_EQ(reread->bindedTV()->deviceName, "B");

  // A refused binding reports NO and changes nothing.
  gateway_->scriptErrno("shareAlbumToTv", "11704");
  BindOutcome refused;
  // A refused unbind (null box, errno 11704) must leave the stored binding unchanged.
  client().shareAlbum(reread, nullptr, refused.completion());
  ASSERT_TRUE(runUntil([&] { return refused.called; }));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(sqlite3("SELECT deviceUserId FROM QMAlbum"), bUid + "\n");
}

TEST_F(AlbumActionsTest, BindingAListAndUnbinding) {
  std::vector<std::shared_ptr<QMAlbum>> list;
  for (const char* name : {"a", "b", "c"}) {
    const auto id = serviceAlbum(name);
    list.push_back(album(id, name));
  }
  // The service numbers albums 1, 2, 3; the list goes out in its order.
  std::vector<std::shared_ptr<QMAlbum>> ordered{list[2], list[0], list[1]};
  auto tv = box("SER-0000A", "A");
  BindOutcome bound;
  client().shareAlbums(ordered, tv, bound.completion());
  ASSERT_TRUE(runUntil([&] { return bound.called; }));
  EXPECT_TRUE(bound.success);
  EXPECT_EQ(paras("shareAlbumListToDevc").back(),
            (Value{{"albumIdList", List{list[2]->remoteID, list[0]->remoteID, list[1]->remoteID}},
                   {"tvUid", tv->deviceUserId}}));
  // All three rows carry the box's user id after the list binding.
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum WHERE deviceUserId = '" + tv->deviceUserId + "'"), "3\n");

  observe(kQMRemoveAlbumTVFinishedNotification);
  client().removeAlbum(list[0], tv);
  ASSERT_TRUE(runUntil([&] { return !results_[kQMRemoveAlbumTVFinishedNotification].empty(); }));
  loop().runUntilIdle();
  EXPECT_EQ(paras("removeAlbum").back(), (Value{{"albumId", list[0]->remoteID}}));
  // The in-memory album loses its box id, and the box's album list drops from 3 to 2.
  EXPECT_FALSE(list[0]->deviceUserId);
  EXPECT_EQ(tv->albumList().size(), 2u);
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum WHERE deviceUserId IS NULL"), "1\n");
}

TEST_F(AlbumActionsTest, TheListOfIdsGoesOutAsGiven) {
  // Album ids 7, 9 and 12, as the album picker sends them (the service knows none: refused).
  std::vector<std::shared_ptr<QMAlbum>> list{album(7, "a"), album(9, "b"), album(12, "c")};
  // The box is only created, never registered, so the service refuses the list and nothing is
  // bound.
  auto tv = QMTV::create();
  tv->deviceUserId = "TV9";
  BindOutcome o;
  client().shareAlbums(list, tv, o.completion());
  ASSERT_TRUE(runUntil([&] { return o.called; }));
  EXPECT_FALSE(o.success);
  // Ids 7, 9 and 12 go out exactly in the given order.
  EXPECT_EQ(paras("shareAlbumListToDevc").back(), (Value{{"albumIdList", List{7, 9, 12}}, {"tvUid", "TV9"}}));
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum WHERE deviceUserId IS NOT NULL"), "0\n");
}

}  // namespace
