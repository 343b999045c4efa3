// The TV box manager over real HTTP against the local album service, on a
// real per-user database file read back with sqlite3.
#include "share/TVModule/QMTVManager.h"

#include <gtest/gtest.h>

#include "album/model/Client/test_support.h"
#include "album/model/Models/QMTV.h"
#include "platform/db/sqlite_database.h"
#include "service/Core/Protocol/QMNotification.h"

namespace {

using platform::List;
using platform::Value;

// Records the one call to a BoolCompletion. `code` stays -1 when the call carried no error.
struct Outcome {
  bool called = false;
  bool success = false;
  std::int64_t code = -1;
  // `inside` runs within the completion, so a test can check the database at the moment the
  // completion runs.
  QMTVManager::BoolCompletion completion(std::function<void()> inside = {}) {
    return [this, inside](bool ok, const platform::OptionalError& e) {
      called = true;
      success = ok;
      code = e ? e->code : -1;
      if (inside) inside();
    };
  }
};

class TVManagerTest : public albumtest::AlbumServiceTest {
 protected:
  void SetUp() override {
    albumtest::AlbumServiceTest::SetUp();
    // One observer per result notification records the posted errNo in arrival order. It records
    // "" when errNo is unset and "none" when no result object came.
    for (const char* name : {kQMListTVFinishedNotification, kQMBindTVFinishedNotification,
                             kQMUnbindTVFinishedNotification, kQMRenameTVFinishedNotification})
      observations_.push_back(QMNotification::addNotificationBlock(
          [this, name = std::string(name)](const std::shared_ptr<QMNotification>& r) {
            results_[name].push_back(r ? r->errNo.value_or("") : "none");
          },
          name));
  }

  // The manager is the process-wide instance, so every test uses the same one.
  QMTVManager& manager() { return *QMTVManager::sharedInstance(); }

  // The gateway answers "getDevcList" with these rows.
  void listAnswers(Value rows) {
    gateway_->addAction("getDevcList", [rows](const Value&) { return rows; });
  }

  // EXPECT_TRUE rather than ASSERT_TRUE: a timed-out list still returns its Outcome and the test
  // goes on.
  Outcome list() {
    Outcome o;
    manager().listBindedTVsCompletion(o.completion());
    EXPECT_TRUE(runUntil([&] { return o.called; }));
    return o;
  }

  // Returns the box on success and null on failure. `code` receives the error code, or -1 when
  // there was none.
  std::shared_ptr<QMTV> bind(const std::string& serial, const std::string& name, std::int64_t* code = nullptr) {
    bool called = false;
    std::shared_ptr<QMTV> tv;
    manager().bindTVWithSerial(serial, name, [&](const std::shared_ptr<QMTV>& t, const platform::OptionalError& e) {
      called = true;
      tv = t;
      if (code) *code = e ? e->code : -1;
    });
    EXPECT_TRUE(runUntil([&] { return called; }));
    return tv;
  }

  // The error numbers of the results posted under `name`, once `count` came.
  std::vector<std::string> results(const char* name, std::size_t count) {
    // Results build up over the whole test, so `count` is cumulative. The failed-list test waits
    // for 3.
    EXPECT_TRUE(runUntil([&] { return results_[name].size() >= count; })) << name;
    return results_[name];
  }

  std::map<std::string, std::vector<std::string>> results_;
  std::vector<platform::Observation> observations_;
};

// Ordering by deviceUserId makes the text from sqlite3 stable.
const char* kBoxes = "SELECT deviceUserId, deviceName, deviceSerial FROM QMTV ORDER BY deviceUserId";

TEST_F(TVManagerTest, AListReplacesTheStoredBoxesAndBindsTheirAlbums) {
  // This stale box must be erased by the list.
  auto stale = QMTV::findOrCreateByPrimaryKey(Value("OLD"));
  stale->deviceName = "旧";
  ASSERT_TRUE(stale->save());
  album(7, "旅行");
  // U2 has only two fields and is dropped. Album 7 is already stored and is reused, while album 8
  // is created from its name. Both are bound to U3.
  listAnswers(Value(List{Value(List{"U1", b64("客厅"), "SER000001"}), Value(List{"U2", b64("短")}),
                         Value(List{"U3", b64("卧室"), "SER000003", List{Value(List{7, b64("旅行")}),
                                                                         Value(List{8, b64("新的")})}})}));

  Outcome o = list();
  EXPECT_TRUE(o.success);
  EXPECT_EQ(sqlite3(kBoxes), "U1|客厅|SER000001\nU3|卧室|SER000003\n");
  EXPECT_EQ(sqlite3("SELECT remoteID, name, deviceUserId FROM QMAlbum ORDER BY remoteID"), "7|旅行|U3\n8|新的|U3\n");
  EXPECT_EQ(results(kQMListTVFinishedNotification, 1), std::vector<std::string>{"0"});

  // An empty list leaves no boxes.
  listAnswers(Value(List{}));
  EXPECT_TRUE(list().success);
  EXPECT_EQ(sqlite3(kBoxes), "");
}

TEST_F(TVManagerTest, AFailedListLeavesTheBoxesAsTheyWere) {
  listAnswers(Value(List{Value(List{"U1", b64("客厅"), "SER000001"})}));
  ASSERT_TRUE(list().success);

  // The gateway refuses with "ERRNO" 11704, which becomes the error code, and nothing is
  // rewritten.
  gateway_->scriptErrno("getDevcList", "11704");
  Outcome refused = list();
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.code, 11704);
  EXPECT_EQ(sqlite3(kBoxes), "U1|客厅|SER000001\n");

  // A write that fails half-way takes back the whole list.
  platform::RecordStore::shared().inDatabase([](platform::SQLiteDatabase* db) {
    // The trigger aborts the insert of "BAD" inside the list's transaction. The rollback also
    // takes back the delete and U2, so U1 remains.
    ASSERT_TRUE(db->execute(
        "CREATE TRIGGER refuse_bad BEFORE INSERT ON QMTV WHEN NEW.deviceUserId = 'BAD' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  });
  listAnswers(Value(List{Value(List{"U2", b64("书房"), "SER000002"}), Value(List{"BAD", b64("x"), "SER00000X"})}));
  Outcome partial = list();
  EXPECT_FALSE(partial.success);
  // Code 0 marks a storing failure. The third notification is still "0" because it reflects the
  // gateway's answer, not the storing.
  EXPECT_EQ(partial.code, 0);
  EXPECT_EQ(sqlite3(kBoxes), "U1|客厅|SER000001\n");
  EXPECT_EQ(results(kQMListTVFinishedNotification, 3), (std::vector<std::string>{"0", "-1000", "0"}));
}

TEST_F(TVManagerTest, ABindSendsTheNameInBase64AndStoresTheTopLevelUserId) {
  auto home = bind("SER000001", "我家");
  ASSERT_TRUE(home);
  auto tv = bind("SER000002", "My TV");
  ASSERT_TRUE(tv);
  const auto sent = paras("addNewDevc");
  ASSERT_EQ(sent.size(), 2u);
  // The names arrive at the service as Base64 of their UTF-8 bytes.
  EXPECT_EQ(sent[0], (Value{{"devc_serial", "SER000001"}, {"tv_note", "5oiR5a62"}}));
  EXPECT_EQ(sent[1], (Value{{"devc_serial", "SER000002"}, {"tv_note", "TXkgVFY="}}));
  // The service's own box list supplies the user ids the bind stored as keys.
  const auto boxes = albums_->tvs(albumtest::kAlbumUid);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(sqlite3(kBoxes), boxes[0].uid + "|我家|SER000001\n" + boxes[1].uid + "|My TV|SER000002\n");

  std::int64_t code = -1;
  // Binding the same serial again is refused with 11705, returns no box and posts "-1000".
  EXPECT_FALSE(bind("SER000001", "again", &code));
  EXPECT_EQ(code, 11705);
  EXPECT_EQ(results(kQMBindTVFinishedNotification, 3), (std::vector<std::string>{"0", "0", "-1000"}));
}

TEST_F(TVManagerTest, ABindAnsweredWithoutAUserIdFailsAndStoresNothing) {
  // The answer carries no "userid", so the bind must fail with code 0 and store no row.
  gateway_->addAction("addNewDevc", [](const Value&) { return Value(platform::Dict{}); });
  std::int64_t code = -1;
  EXPECT_FALSE(bind("SER000001", "客厅", &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMTV"), "0\n");
  EXPECT_EQ(results(kQMBindTVFinishedNotification, 1), std::vector<std::string>{"-1000"});
}

TEST_F(TVManagerTest, AnUnbindClearsTheBindingsBeforeItsCompletion) {
  auto tv = bind("SER000001", "客厅");
  ASSERT_TRUE(tv);
  auto a = album(serviceAlbum("旅行"), "旅行");
  a->bindTV(tv);
  // The album is bound and saved so that the unbind has a binding to clear.
  ASSERT_TRUE(a->save());

  std::string seen;
  Outcome o;
  manager().unBindTV(tv, o.completion([&] {
    // The counts are read inside the completion, which shows that both the binding and the box
    // were gone before it ran.
    seen = sqlite3("SELECT COUNT(*) FROM QMTV") + sqlite3("SELECT COUNT(*) FROM QMAlbum WHERE deviceUserId IS NOT NULL");
  }));
  ASSERT_TRUE(runUntil([&] { return o.called; }));
  EXPECT_TRUE(o.success);
  EXPECT_EQ(seen, "0\n0\n");
  EXPECT_EQ(paras("unBindDevc"), (std::vector<Value>{Value{{"userid", tv->deviceUserId}}}));

  // Unknown at the service now: refused, nothing changes.
  auto again = QMTV::findOrCreateByPrimaryKey(Value(tv->deviceUserId));
  again->deviceName = "客厅";
  ASSERT_TRUE(again->save());
  Outcome refused;
  manager().unBindTV(again, refused.completion());
  ASSERT_TRUE(runUntil([&] { return refused.called; }));
  EXPECT_EQ(refused.code, 11704);
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMTV"), "1\n");
  EXPECT_EQ(results(kQMUnbindTVFinishedNotification, 2), (std::vector<std::string>{"0", "-1000"}));
}

TEST_F(TVManagerTest, ARenameStoresThePlainNameAndAFailureKeepsTheOld) {
  auto tv = bind("SER000001", "客厅");
  ASSERT_TRUE(tv);
  Outcome o;
  manager().renameTV(tv, "我家", o.completion());
  ASSERT_TRUE(runUntil([&] { return o.called; }));
  EXPECT_TRUE(o.success);
  // The new name goes out as Base64 and is stored as plain text, and the service sees it too.
  EXPECT_EQ(paras("renameDevc").back(), (Value{{"userid", tv->deviceUserId}, {"newName", "5oiR5a62"}}));
  EXPECT_EQ(sqlite3("SELECT deviceName FROM QMTV"), "我家\n");
  EXPECT_EQ(albums_->tvs(albumtest::kAlbumUid).at(0).name, "我家");

  gateway_->scriptErrno("renameDevc", "11704");
  Outcome refused;
  manager().renameTV(tv, "My TV", refused.completion());
  ASSERT_TRUE(runUntil([&] { return refused.called; }));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.code, 11704);
  EXPECT_EQ(sqlite3("SELECT deviceName FROM QMTV"), "我家\n");
  EXPECT_EQ(results(kQMRenameTVFinishedNotification, 2), (std::vector<std::string>{"0", "-1000"}));
}

TEST_F(TVManagerTest, TwoRenamesOfDifferentBoxesInFlightBothReachTheService) {
  auto a = bind("SER000001", "A");
  auto b = bind("SER000002", "B");
  ASSERT_TRUE(a && b);
  // Holding renameDevc keeps both requests at the gateway until waitForHeld sees two, so the two
  // renames are in flight together. Each completion changes only its own box.
  hold("renameDevc");
  Outcome first, second;
  manager().renameTV(a, "甲", first.completion());
  manager().renameTV(b, "乙", second.completion());
  ASSERT_TRUE(gateway_->waitForHeld("renameDevc", 2));
  gateway_->releaseAction("renameDevc");
  ASSERT_TRUE(runUntil([&] { return first.called && second.called; }));
  EXPECT_TRUE(first.success && second.success);
  EXPECT_EQ(sqlite3(kBoxes), a->deviceUserId + "|甲|SER000001\n" + b->deviceUserId + "|乙|SER000002\n");
}

}  // namespace
