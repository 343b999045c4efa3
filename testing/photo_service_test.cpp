// The local photo service behind the gateway, spoken to with a plain HTTP
// client.
#include "testing/photo_service.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "testing/digest.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"

namespace localsvc {
namespace {

using platform::List;
using platform::Value;

// Photo ids and every "path" parameter travel as this Base64 text; a photo's id is b64 of its
// drive path, so the tests build expected ids with it.
std::string b64(const std::string& s) { return gateway::encode(s); }

// Used to send a fast hash in upper-case hex, which the service accepts and records in lower case.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Deterministic content whose byte i is seed + 7 * i mod 256 (seed 3 gives 3, 10, 17, ...), so
// contents of different seeds or sizes hash differently.
platform::Bytes bytesOf(std::size_t n, std::uint8_t seed) {
  platform::Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// One gateway, drive and photo service on a real local server, all over one temporary folder, so
// each user's photo SQLite file sits beside the drive's.
class PhotoServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = std::make_shared<StorageBackend>();
    gateway_ = std::make_shared<GatewayService>(nullptr, "gw");
    drive_ = std::make_shared<DriveService>(gateway_, folder_.path());
    photos_ = std::make_shared<PhotoService>(gateway_, drive_, storage_, folder_.path());
    // The order matters: the photo service wraps the drive's "addFile", so it is added after the
    // drive.
    service_.addService(gateway_);
    service_.addService(drive_);
    service_.addService(photos_);
    ASSERT_TRUE(service_.start());
    // Every request below runs as user "U-1" in this session.
    sid_ = gateway_->openSession("U-1");
  }

  // Adds the session fields the gateway checks and answers the ERRNO text with the data.
  std::pair<std::string, Value> call(const std::string& action, Value para) {
    para["uid"] = "U-1";
    para["sid"] = sid_;
    return callGateway(service_.port(), action, para);
  }
  // Commits stored content at `path` as the client does.
  std::pair<std::string, Value> commit(const std::string& path, const StorageBackend::Content& c,
                                       const std::string& hash, const std::string& uploadType = "1") {
    // The fields a client commit carries; uploadType "1" asks for the photo check, "0" goes to the
    // drive unchecked.
    return call("addFile", Value{{"path", b64(path)},
                                 {"gcid", c.gcid},
                                 {"fileSize", static_cast<std::int64_t>(c.size)},
                                 {"tesselid", c.id},
                                 {"uploadType", uploadType},
                                 {"hash", hash}});
  }

  platform::TemporaryFolder folder_;
  std::shared_ptr<StorageBackend> storage_;
  std::shared_ptr<GatewayService> gateway_;
  std::shared_ptr<DriveService> drive_;
  std::shared_ptr<PhotoService> photos_;
  LocalService service_;
  std::string sid_;
};

// Rebuilds the hashed message by hand: for 41 bytes the size fits in the first little-endian byte
// and the slice starts at 41 / 2 = 20, so bytes 20..35 all lie inside the content.
TEST_F(PhotoServiceTest, TheFastHashIsTheSizeAndTheMiddleSlice) {
  // The message spelled out: the size as a little-endian 64-bit integer, then
  // the slice at size / 2, zero-filled past the end.
  const platform::Bytes content = bytesOf(41, 3);
  std::string message(8 + 16, '\0');
  message[0] = 41;
  for (std::size_t i = 0; i < 16 && 20 + i < 41; ++i) message[8 + i] = static_cast<char>(content[20 + i]);
  EXPECT_EQ(PhotoService::fastHash(content), md5Hex(message));
  // A short content hashes zeros past its end; an empty one only its size.
  EXPECT_EQ(PhotoService::fastHash(platform::Bytes{}), md5Hex(std::string(24, '\0')));
  // With 41 bytes, the 200-byte slice at 20 holds 21 real bytes and then zeros, so its message
  // differs from the 16-byte one.
  EXPECT_NE(PhotoService::fastHash(content, 200), PhotoService::fastHash(content, 16));
}

// The cases run in order on one drive: the refused commits to /photos/a.jpg come before the
// accepted one, so none of them finds a file already there.
TEST_F(PhotoServiceTest, APhotoCommitIsCheckedAgainstTheStoredContent) {
  ASSERT_TRUE(drive_->addFolder("U-1", "/photos"));
  const auto picture = storage_->addContent(bytesOf(5000, 1), "a.jpg");
  const auto video = storage_->addContent(bytesOf(9000, 2), "v.mov");
  // The hash the service recomputes for a ".jpg" name: the 16-byte slice of the bytes the backend
  // holds.
  const std::string good = PhotoService::fastHash(*storage_->contentBytes(picture.id));
  struct Case {
    const char* name;
    std::string path;
    StorageBackend::Content content;
    std::string hash;
    std::string uploadType;
    std::string errNo;
    bool recorded;
  };
  // Same gcid shape and size as the picture but a storage id the backend lacks, so even the good
  // hash is refused with "10760".
  StorageBackend::Content unknown = picture;
  unknown.id = "no-such-content";
  unknown.gcid = "ffff";
  // ".jpg" is a picture's extension, so its 200-byte slice is refused; ".mov" is not, so the
  // video's 200-byte slice is accepted; the plain file sends no hash at all.
  const Case cases[] = {
      {"wrong hash", "/photos/a.jpg", picture, PhotoService::fastHash(bytesOf(5000, 9)), "1", kPhotoErrnoHashMismatch,
       false},
      {"200-byte slice of a picture", "/photos/a.jpg", picture, PhotoService::fastHash(bytesOf(5000, 1), 200), "1",
       kPhotoErrnoHashMismatch, false},
      {"unknown content", "/photos/a.jpg", unknown, good, "1", kPhotoErrnoHashMismatch, false},
      {"right hash", "/photos/a.jpg", picture, good, "1", "0", true},
      {"upper-case hex", "/photos/b.JPG", picture, upper(good), "1", "0", true},
      {"video with its 200-byte slice", "/photos/v.mov", video,
       PhotoService::fastHash(*storage_->contentBytes(video.id), 200), "1", "0", true},
      {"plain file", "/photos/plain.jpg", picture, "", "0", "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [errNo, data] = commit(c.path, c.content, c.hash, c.uploadType);
    EXPECT_EQ(errNo, c.errNo);
    const auto onDrive = drive_->entry("U-1", c.path);
    // A refused commit leaves nothing on the drive; an accepted one always creates the entry.
    EXPECT_EQ(onDrive.has_value(), errNo == "0");
    if (!c.recorded) {
      // A plain commit keeps the drive's own answer, whose "photoid" the test expects to be the
      // node id rather than a Base64 path.
      if (errNo == "0") {
        EXPECT_EQ(data["photoid"].stringValue(), std::to_string(onDrive->nodeId));
      }
      continue;
    }
    // The photo id is the Base64 text of the drive path.
    auto decoded = platform::base64Decode(data["photoid"].stringValue());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.path);
  }
  // Three records in commit order: a.jpg, b.JPG and v.mov; the plain file is not recorded.
  const auto records = photos_->photos("U-1");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].id, b64("/photos/a.jpg"));
  EXPECT_EQ(records[0].path, "/photos/a.jpg");
  EXPECT_EQ(records[0].tesselId, picture.id);
  EXPECT_EQ(records[0].gcid, picture.gcid);
  EXPECT_EQ(records[0].fastHash, good);
  EXPECT_EQ(records[0].size, 5000);
  // b.JPG was committed with upper(good) yet stores the lower-case text.
  EXPECT_EQ(records[1].fastHash, good);  // kept in lower case

  // The same path again updates its record.
  const auto other = storage_->addContent(bytesOf(6000, 5), "a2.jpg");
  auto [errNo, data] = commit("/photos/a.jpg", other, PhotoService::fastHash(*storage_->contentBytes(other.id)));
  EXPECT_EQ(errNo, "0");
  EXPECT_EQ(data["photoid"].stringValue(), b64("/photos/a.jpg"));
  const auto after = photos_->photos("U-1");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].tesselId, other.id);
  EXPECT_EQ(after[0].size, 6000);
}

TEST_F(PhotoServiceTest, BackupFolderHashesAndDeletion) {
  // A fresh store answers an empty path and no hashes rather than an error.
  auto [errNo, info] = call("getPhotoInfo", Value{{"ver", "0"}});
  ASSERT_EQ(errNo, "0");
  EXPECT_EQ(info["path"], Value(""));
  EXPECT_EQ(info["infoList"], Value(List{}));

  // The folder is made on the drive, with its missing parents.
  EXPECT_EQ(call("setPhotoPath", Value{{"path", b64("/备份/相机")}}).first, "0");
  ASSERT_TRUE(drive_->entry("U-1", "/备份/相机"));
  EXPECT_TRUE(drive_->entry("U-1", "/备份/相机")->isDir);
  EXPECT_EQ(photos_->backupPath("U-1"), "/备份/相机");
  // Not Base64, a relative path and a list are each answered "10001" and leave the stored folder
  // as it was.
  for (const auto& bad : {Value("not base64 ~~"), Value(b64("relative")), Value(List{})})
    EXPECT_EQ(call("setPhotoPath", Value{{"path", bad}}).first, "10001");
  // A file at /file makes /file/inside impossible; the drive's "10725" is passed through and the
  // backup folder is not replaced.
  ASSERT_TRUE(drive_->addFile("U-1", "/file", "g", "t", 1));
  EXPECT_EQ(call("setPhotoPath", Value{{"path", b64("/file/inside")}}).first, "10725");
  EXPECT_EQ(photos_->backupPath("U-1"), "/备份/相机");

  const auto one = storage_->addContent(bytesOf(300, 1), "1.jpg");
  const auto two = storage_->addContent(bytesOf(400, 2), "2.jpg");
  const std::string h1 = PhotoService::fastHash(*storage_->contentBytes(one.id));
  const std::string h2 = PhotoService::fastHash(*storage_->contentBytes(two.id));
  ASSERT_EQ(commit("/备份/相机/1.jpg", one, h1).first, "0");
  ASSERT_EQ(commit("/备份/相机/2.jpg", two, h2).first, "0");
  std::tie(errNo, info) = call("getPhotoInfo", Value{{"ver", "0"}});
  EXPECT_EQ(info["path"], Value(b64("/备份/相机")));
  // The hashes come back in commit order.
  EXPECT_EQ(info["infoList"], Value(List{h1, h2}));

  // Deletion: known ids lose record and drive file, unknown ones are skipped.
  auto [delErrNo, deleted] =
      call("delPhotoStreamByPhotoId", Value{{"photoIdList", List{b64("/nowhere.jpg"), b64("/备份/相机/2.jpg")}}});
  EXPECT_EQ(delErrNo, "0");
  EXPECT_EQ(deleted["deleted"], Value(List{b64("/备份/相机/2.jpg")}));
  EXPECT_FALSE(drive_->entry("U-1", "/备份/相机/2.jpg"));
  EXPECT_TRUE(drive_->entry("U-1", "/备份/相机/1.jpg"));
  ASSERT_EQ(photos_->photos("U-1").size(), 1u);
  // A string instead of a list is the wrong shape.
  EXPECT_EQ(call("delPhotoStreamByPhotoId", Value{{"photoIdList", "x"}}).first, "10001");
}

TEST_F(PhotoServiceTest, MomentsAndPlacesAnswerFromTheStore) {
  // Rows in the client's positions: remote id, deleted, place id at 2, the place name at 4, times
  // at 6 and 7, count at 8; the list filter reads position 7 (200 and 400).
  const Value m1 = List{"m1", "0", "", "", "杭州", "", "100", "200", "3"};
  const Value m2 = List{"m2", "0", "KD_1", "", "", "", "300", "400", "1"};
  ASSERT_TRUE(photos_->addMoment("U-1", m1));
  ASSERT_TRUE(photos_->addMoment("U-1", m2));
  const Value pictures = List{Value(List{"p1", "/a.jpg", "g", "t", "h", "1", "10", "20", "1.5"})};
  ASSERT_TRUE(photos_->setMomentPhotos("U-1", "m2", pictures));
  // Photo rows can only be attached to a moment already added.
  EXPECT_FALSE(photos_->setMomentPhotos("U-1", "none", pictures));
  // Place rows carry the name at 6 and longitude and latitude at 7 and 8.
  const Value kd1 = List{"KD_1", "中国", "浙江", "0571", "杭州", "西湖", "断桥", 120.15, 30.26, 50, 1.0, "西湖区"};
  const Value kd2 = List{"KD_2", "中国", "浙江", "0571", "杭州", "西湖", "雷峰塔", 120.14, 30.23, 10, 1.0, "西湖区"};
  const Value us = List{"US_9", "", "", "", "", "", "家", 0, 0, 0, 0};
  ASSERT_TRUE(photos_->addVenue("U-1", kd1));
  ASSERT_TRUE(photos_->addVenue("U-1", kd2));
  // Flagged as a user place, so it appears in "user_list" and never in "common_list".
  ASSERT_TRUE(photos_->addVenue("U-1", us, true));

  struct Case {
    const char* action;
    Value para;
    std::string errNo;
    Value data;
  };
  // lastTime 300 keeps only m2, whose position 7 is 400; m1 has no photo rows, so getMomentPhotos
  // answers m2 alone; "雷峰" is held only in KD_2's name 雷峰塔.
  const Case cases[] = {
      {"getMomentList", Value{{"lastTime", 0.0}, {"bPhotoSize", "1"}}, "0",
       Value{{"totalNum", 2}, {"moments", List{m1, m2}}}},
      {"getMomentList", Value{{"lastTime", 300.0}, {"bPhotoSize", "1"}}, "0",
       Value{{"totalNum", 1}, {"moments", List{m2}}}},
      {"getMomentPhotos", Value{{"moments", List{Value(List{"m1", 0}), Value(List{"m2", 400})}}, {"fullflag", "1"}},
       "0", Value{{"list", Value{{"moments", Value{{"m2", Value{{"photos", pictures}}}}}}}}},
      {"getMomentPhotos", Value{{"moments", "m1"}}, "10001", Value{{"msg", "no moments"}}},
      {"getVenueInfoById", Value{{"venueId", List{"KD_2", "KD_404"}}}, "0", Value{{"list", Value{{"KD_2", kd2}}}}},
      {"getVenueInfoById", Value{{"venueId", List{}}}, "0", Value{{"list", platform::Dict{}}}},
      {"getVenueList", Value{{"keys", ""}, {"lnglat", ""}, {"momentid", "1"}}, "0",
       Value{{"common_list", List{kd1, kd2}}, {"user_list", List{us}}}},
      {"getVenueList", Value{{"keys", "雷峰"}, {"lnglat", "120.1551,30.2741"}, {"momentid", "1"}}, "0",
       Value{{"common_list", List{kd2}}, {"user_list", List{us}}}},
      {"addUserVenue", Value{{"momentid", "1"}, {"name", ""}, {"lnglat", ""}}, "10001", Value{{"msg", "no name"}}},
      {"delUserVenue", Value{{"venueid", "KD_1"}}, "0", platform::Dict{}},  // not a user place: stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto [errNo, data] = call(c.action, c.para);
    EXPECT_EQ(errNo, c.errNo);
    EXPECT_EQ(data, c.data);
  }

  // The id is "US_" plus a number, and "lng,lat" is split into positions 7 and 8.
  auto [errNo, added] = call("addUserVenue", Value{{"momentid", "1"}, {"name", "公司"}, {"lnglat", "120.1551,30.2741"}});
  ASSERT_EQ(errNo, "0");
  const std::string id = added["venue_id"].stringValue();
  EXPECT_EQ(id.rfind("US_", 0), 0u);
  auto list = call("getVenueInfoById", Value{{"venueId", List{id}}}).second["list"][id];
  EXPECT_EQ(list.at(6), Value("公司"));
  EXPECT_DOUBLE_EQ(list.at(7).doubleValue(), 120.1551);
  EXPECT_DOUBLE_EQ(list.at(8).doubleValue(), 30.2741);
  EXPECT_EQ(call("delUserVenue", Value{{"venueid", id}}).first, "0");
  // Once removed, the id is unknown to getVenueInfoById, which answers an empty dict.
  EXPECT_EQ(call("getVenueInfoById", Value{{"venueId", List{id}}}).second["list"], Value(platform::Dict{}));

  // m1's position 2 was "" and now holds KD_2.
  EXPECT_EQ(call("setMomentVenue", Value{{"moments", List{Value(List{"m1", "KD_2"})}}}).first, "0");
  EXPECT_EQ(photos_->momentRow("U-1", "m1")->at(2), Value("KD_2"));
}

TEST_F(PhotoServiceTest, DayMomentsFollowThePhotosOnTheServiceClock) {
  // The platform clock is made virtual so each stamp is known; the guard restores real time even
  // when an ASSERT returns early.
  platform::Clock::useVirtualTime(1'700'000'000);
  struct RealTimeAtEnd {
    ~RealTimeAtEnd() { platform::Clock::useRealTime(); }
  } realTimeAtEnd;
  ASSERT_TRUE(drive_->addFolder("U-1", "/photos"));
  // now() is then 1,700,000,000 - 3600 = 1,699,996,400, which the later check confirms.
  photos_->setClockOffset(-3600);  // the service's clock an hour behind the platform's
  // 3 March 2014 at 23:30 and 4 March at 00:10 in the service's zone (UTC+8):
  // two days; a photo of 3 March at 10:00.
  const std::int64_t lateOn3 = 1'393'860'600, earlyOn4 = 1'393'863'000, morningOn3 = 1'393'812'000;
  // Each seed gives a distinct size 3000 + seed, and "modifyTime" sets the photo's time and hence
  // its day.
  auto commitAt = [&](const std::string& path, std::int64_t time, std::uint8_t seed) {
    const auto content = storage_->addContent(bytesOf(3000 + seed, seed), "p.jpg");
    return call("addFile", Value{{"path", b64(path)},
                                 {"gcid", content.gcid},
                                 {"fileSize", static_cast<std::int64_t>(content.size)},
                                 {"tesselid", content.id},
                                 {"uploadType", "1"},
                                 {"hash", PhotoService::fastHash(*storage_->contentBytes(content.id))},
                                 {"modifyTime", time}})
        .first;
  };
  auto list = [&](double lastTime) {
    auto [errNo, data] = call("getMomentList", Value{{"lastTime", lastTime}, {"bPhotoSize", "1"}});
    EXPECT_EQ(errNo, "0");
    return data["moments"];
  };
  const std::string day3 = photos_->dayMomentId(lateOn3), day4 = photos_->dayMomentId(earlyOn4);
  EXPECT_EQ(day3, "day-20140303");
  EXPECT_EQ(day4, "day-20140304");

  ASSERT_EQ(commitAt("/photos/late.jpg", lateOn3, 1), "0");
  // The first commit stamps only 3 March with this time; the two commits after the 10-second
  // advance stamp both days with second = first + 10.
  const std::int64_t first = photos_->now();
  EXPECT_EQ(first, 1'700'000'000 - 3600);
  platform::Clock::advance(10);
  ASSERT_EQ(commitAt("/photos/early.jpg", earlyOn4, 2), "0");
  ASSERT_EQ(commitAt("/photos/morning.jpg", morningOn3, 3), "0");
  const std::int64_t second = photos_->now();
  const auto pos = [](std::int64_t v) { return std::to_string(v); };
  // Day 3 reports its earliest photo (the morning one, not the later-committed one) and a count of
  // 2; the rows come by day.
  EXPECT_EQ(list(0), Value(List{Value(List{day3, "0", "", "", "", "", pos(morningOn3), pos(second), "2"}),
                               Value(List{day4, "0", "", "", "", "", pos(earlyOn4), pos(second), "1"})}));
  // A moment of the second asked for comes again; older ones do not.
  EXPECT_EQ(list(static_cast<double>(second)).size(), 2u);
  EXPECT_EQ(list(static_cast<double>(second + 1)).size(), 0u);

  // Its photos, oldest first, in the picture rows' positions.
  auto [errNo, photos] =
      call("getMomentPhotos", Value{{"moments", List{Value(List{day3, 0}), Value(List{"day-2014", 0})}},
                                    {"fullflag", "1"}});
  ASSERT_EQ(errNo, "0");
  const Value rows = photos["list"]["moments"][day3]["photos"];
  ASSERT_EQ(rows.size(), 2u);
  // Oldest first: the 10:00 photo precedes the 23:30 one.
  EXPECT_EQ(rows.at(0).at(0), Value(b64("/photos/morning.jpg")));
  EXPECT_EQ(rows.at(0).at(1), Value("/photos/morning.jpg"));
  EXPECT_EQ(rows.at(0).at(7), Value(pos(morningOn3)));
  EXPECT_EQ(rows.at(1).at(0), Value(b64("/photos/late.jpg")));
  // front() is late.jpg, the first photo committed; its fast hash sits at position 4.
  EXPECT_EQ(rows.at(1).at(4), Value(photos_->photos("U-1").front().fastHash));
  EXPECT_EQ(rows.at(1).size(), 9u);
  EXPECT_EQ(photos["list"]["moments"].dict().size(), 1u);

  // The 4th loses its only photo: deleted from then on, stamped anew.
  platform::Clock::advance(10);
  ASSERT_EQ(call("delPhotoStreamByPhotoId", Value{{"photoIdList", List{b64("/photos/early.jpg")}}}).first, "0");
  const std::int64_t third = photos_->now();
  EXPECT_EQ(list(static_cast<double>(third)),
            Value(List{Value(List{day4, "1", "", "", "", "", pos(1'393'862'400), pos(third), "0"})}));
  // A photo committed again at another time moves between days.
  platform::Clock::advance(10);
  // Moving late.jpg to 4 March touches both its old and new day, so both are stamped and listed
  // again.
  ASSERT_EQ(commitAt("/photos/late.jpg", earlyOn4, 1), "0");
  const auto moved = list(static_cast<double>(photos_->now()));
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved.at(0).at(8), Value("1"));  // the 3rd keeps the morning photo
  EXPECT_EQ(moved.at(1).at(1), Value("0"));  // the 4th is back
}

}  // namespace
}  // namespace localsvc
