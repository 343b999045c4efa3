// The session's photo deletion fed with display photos of the album records:
// the rows these records wrote go, the photo service is asked for the stored
// ones only, and the notification carries what the photos handed in.
#include <gtest/gtest.h>

#include "album/model/Models/PXMoment.h"
#include "album/model/Models/PXPhoto.h"
#include "session/QMSessionService.h"
#include "session/test_support.h"

namespace {

// The fixture supplies `passwordSignIn` and `album_`, whose `deleteCalls` records the id lists the
// photo service was asked to delete.
class PhotoDeletionWithRecordsTest : public session_test::SessionFixture {};

// Runs `sql` on the record store's database queue and collects each row's "photoID" as text; when
// the query gives no rows, the list is empty.
std::vector<std::string> column(const char* sql) {
  std::vector<std::string> out;
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    if (auto rows = db->query(sql))
      for (const auto& row : *rows) out.push_back(row["photoID"].stringValue());
  });
  return out;
}

TEST_F(PhotoDeletionWithRecordsTest, DisplayPhotosOfRecordsLoseTheirRows) {
  ASSERT_TRUE(passwordSignIn("alice"));
  QMSessionService session(QMUserInfo::getInstance());
  ASSERT_TRUE(session.databaseManager());

  auto moment = PXMoment::createWithDateString("2014年05月14日", 1400000000);
  ASSERT_TRUE(moment);
  std::vector<std::shared_ptr<PXBasePhoto>> records;
  for (const char* id : {"R1", "R2"}) {
    auto picture = QMPicture::create();
    picture->photoID = id;
    records.push_back(picture);
  }
  for (const char* id : {"assets-library://L1", "assets-library://L2"}) {
    auto local = PXLocalPhoto::create();
    local->photoID = id;
    records.push_back(local);
  }
  ASSERT_TRUE(moment->addPhotos(records));

  std::vector<QMDeletedPhoto> photos;
  // One of each kind goes in: R1 (a stored picture, so its remote id is "R1") and L1 (a
  // camera-roll photo, so no remote id but its asset URL).
  for (const auto& record : {records[0], records[2]}) photos.push_back(PXPhoto::photoWithDBPhoto(record)->deletedPhoto());
  std::size_t announced = 0;
  // Counts the photos the deletion notification carries; both handed in are expected, stored or
  // not.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kPhotoDeletedNotification, nullptr, nullptr, [&](const platform::Notification& n) {
        auto list = n.userInfo["photos"].object<const std::vector<QMDeletedPhoto>>();
        announced = list ? list->size() : 0;
      });
  bool done = false, success = false;
  session.deletePhotoArray(photos, [&](bool ok, const platform::OptionalError&) {
    success = ok;
    done = true;
  });
  // Runs the main loop until the completion handler sets `done`; the assertion fails if it never
  // does.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }));
  EXPECT_TRUE(success);
  EXPECT_EQ(announced, 2u);
  // Only R1 reaches the photo service, because L1 has no remote id to send.
  EXPECT_EQ(album_->deleteCalls, (std::vector<std::vector<std::string>>{{"R1"}}));
  EXPECT_EQ(column("SELECT photoID FROM QMPicture ORDER BY photoID"), (std::vector<std::string>{"R2"}));
  // The memberships of R1 and L1 go, so R2 and L2 are left.
  EXPECT_EQ(column("SELECT photoID FROM PXMomentMembership ORDER BY photoID"),
            (std::vector<std::string>{"R2", "assets-library://L2"}));
  // The camera-roll records themselves stay.
  EXPECT_EQ(column("SELECT photoID FROM PXLocalPhoto ORDER BY photoID"),
            (std::vector<std::string>{"assets-library://L1", "assets-library://L2"}));
}

}  // namespace
