// The local album service behind the gateway, spoken to with a plain HTTP
// client.
#include "testing/album_service.h"

#include <gtest/gtest.h>

#include "platform/foundation/test_support.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"

namespace localsvc {
namespace {

using platform::List;
using platform::Value;

// Encodes text the way the gateway does; names, notes, paths and photo ids travel in PARA in this
// form, and the service stores and compares them decoded.
std::string b64(const std::string& s) { return gateway::encode(s); }

// Each test gets a new temporary folder, so every user's SQLite file and the share-page index
// start empty.
class AlbumServiceTest : public ::testing::Test {
 protected:
  // Each service is built before it is added; the album service is handed the photo service, so
  // getPhotoList rows and photo shares can find photo details.
  void SetUp() override {
    storage_ = std::make_shared<StorageBackend>();
    gateway_ = std::make_shared<GatewayService>(nullptr, "gw");
    drive_ = std::make_shared<DriveService>(gateway_, folder_.path());
    photos_ = std::make_shared<PhotoService>(gateway_, drive_, storage_, folder_.path());
    albums_ = std::make_shared<AlbumService>(gateway_, photos_, folder_.path());
    service_.addService(gateway_);
    service_.addService(drive_);
    service_.addService(photos_);
    service_.addService(albums_);
    // The session is opened only once the server runs; every later call carries its sid.
    ASSERT_TRUE(service_.start());
    sid_ = gateway_->openSession("U-1");
  }

  // `para` is taken by value, so the uid and sid added here never reach the caller's Value, such
  // as a test case's PARA.
  std::pair<std::string, Value> call(const std::string& action, Value para) {
    para["uid"] = "U-1";
    para["sid"] = sid_;
    return callGateway(service_.port(), action, para);
  }
  // The id comes back as a number, the type every action but getPhotoList expects; getPhotoList
  // needs it as text (std::to_string).
  std::int64_t newAlbum(const std::string& name) {
    auto [errNo, data] = call("addAlbum", Value{{"name", b64(name)}});
    EXPECT_EQ(errNo, "0");
    return data["albumId"].intValue();
  }

  // Members are destroyed in reverse order, so the folder holding the SQLite files outlives the
  // server and the services that write into it.
  platform::TemporaryFolder folder_;
  std::shared_ptr<StorageBackend> storage_;
  std::shared_ptr<GatewayService> gateway_;
  std::shared_ptr<DriveService> drive_;
  std::shared_ptr<PhotoService> photos_;
  std::shared_ptr<AlbumService> albums_;
  LocalService service_;
  std::string sid_;
};

TEST_F(AlbumServiceTest, ParametersOfTheWrongTypeAreRefused) {
  const auto id = newAlbum("a");
  struct Case {
    const char* action;
    Value para;
    const char* errNo;
  };
  // Traced: getPhotoList refuses a numeric id (10001), takes its text (0), and answers an unknown
  // text id "999" with 11703; delAlbum refuses a text id; setType must be the number 1 or 2, so
  // "1" and 3 are refused; a text photoIdList, a text templateId and text ids in albumIdList are
  // refused; a cover photo that is not in the album answers 11708.
  const Case cases[] = {
      {"getPhotoList", Value{{"albumId", id}, {"lastTime", "0"}}, kAlbumErrnoBadParameter},
      {"getPhotoList", Value{{"albumId", std::to_string(id)}, {"lastTime", "0"}}, "0"},
      {"getPhotoList", Value{{"albumId", "999"}, {"lastTime", "0"}}, kAlbumErrnoNoAlbum},
      {"delAlbum", Value{{"albumId", std::to_string(id)}}, kAlbumErrnoBadParameter},
      {"setAlbumName", Value{{"albumId", id}, {"name", 5}}, kAlbumErrnoBadParameter},
      {"setAlbumPhotoByPhotoId", Value{{"albumId", id}, {"setType", "1"}, {"photoIdList", List{"P"}}},
       kAlbumErrnoBadParameter},
      {"setAlbumPhotoByPhotoId", Value{{"albumId", id}, {"setType", 3}, {"photoIdList", List{"P"}}},
       kAlbumErrnoBadParameter},
      {"setAlbumPhotoByPhotoId", Value{{"albumId", id}, {"setType", 1}, {"photoIdList", "P"}}, kAlbumErrnoBadParameter},
      {"shareAlbum", Value{{"albumId", id}, {"templateId", "2"}}, kAlbumErrnoBadParameter},
      {"shareAlbumListToDevc", Value{{"albumIdList", List{"1"}}, {"tvUid", "TV1"}}, kAlbumErrnoBadParameter},
      {"cancleAlbumShare", Value{{"shareKey", "nope"}}, kAlbumErrnoNoShare},
      {"shareAlbumToTv", Value{{"albumId", id}, {"oldTvUid", "0"}, {"newTvUid", "TV9"}}, kAlbumErrnoNoBox},
      {"unBindDevc", Value{{"userid", "TV9"}}, kAlbumErrnoNoBox},
      {"setAlbumCoverByPhotoId", Value{{"albumId", id}, {"photoId", "P-elsewhere"}}, kAlbumErrnoNotInAlbum},
  };
  for (const auto& c : cases) {
    // The trace prints the case's PARA without uid and sid, because `call` adds them to its own
    // copy.
    SCOPED_TRACE(std::string(c.action) + " " + *platform::JSONSerialization::stringWithJSONObject(c.para));
    EXPECT_EQ(call(c.action, c.para).first, c.errNo);
  }
  // None of the refused calls renamed the album or set its cover.
  EXPECT_EQ(albums_->albums("U-1").at(0).name, "a");
  EXPECT_FALSE(albums_->albums("U-1").at(0).coverPhotoId);
}

TEST_F(AlbumServiceTest, AlbumRowsCarryPhotosCoverShareAndBox) {
  const auto id = newAlbum("旅行");
  // "P1" is sent twice but is stored once, so the photo count below is 2.
  EXPECT_EQ(call("setAlbumPhotoByPhotoId", Value{{"albumId", id}, {"setType", 1}, {"photoIdList", List{"P1", "P2", "P1"}}})
                .first,
            "0");
  EXPECT_EQ(call("setAlbumCoverByPhotoId", Value{{"albumId", id}, {"photoId", "P2"}}).first, "0");
  auto [shareErr, share] = call("shareAlbum", Value{{"albumId", id}, {"templateId", 1}});
  ASSERT_EQ(shareErr, "0");
  auto [boxErr, box] = call("addNewDevc", Value{{"devc_serial", "SER000001"}, {"tv_note", b64("客厅")}});
  ASSERT_EQ(boxErr, "0");
  // A device code that is already bound is refused with 11705, whatever note comes with it.
  EXPECT_EQ(call("addNewDevc", Value{{"devc_serial", "SER000001"}, {"tv_note", b64("again")}}).first, kAlbumErrnoBoxBound);
  const std::string uid = box["userid"].stringValue();
  EXPECT_EQ(call("shareAlbumToTv", Value{{"albumId", id}, {"oldTvUid", "0"}, {"newTvUid", uid}}).first, "0");

  auto [errNo, data] = call("getAlbumListToDevc", platform::Dict{});
  ASSERT_EQ(errNo, "0");
  ASSERT_EQ(data["infoList"].size(), 1u);
  const Value& row = data["infoList"].at(0);
  // Row layout as the header gives it: 0 id, 1 encoded name, 2 photo count, 7 shared flag, 8 share
  // key, 11 the box pair.
  ASSERT_EQ(row.size(), 12u);
  EXPECT_EQ(row.at(0), Value(id));
  EXPECT_EQ(row.at(1), Value(b64("旅行")));
  EXPECT_EQ(row.at(2), Value(2));
  EXPECT_EQ(row.at(7), Value("1"));
  EXPECT_EQ(row.at(8), share["shareKey"]);
  EXPECT_EQ(row.at(11), (Value(List{uid, b64("客厅")})));

  auto [listErr, boxes] = call("getDevcList", platform::Dict{});
  ASSERT_EQ(listErr, "0");
  // DATA here is the list of box rows itself, not a dict: one box carrying its uid, encoded name,
  // code and its single bound album.
  EXPECT_EQ(boxes, (Value(List{Value(List{uid, b64("客厅"), "SER000001", List{Value(List{id, b64("旅行")})}})})));

  // Photos in the order added, the id at index 8; removing the cover clears it.
  auto [photoErr, photos] = call("getPhotoList", Value{{"albumId", std::to_string(id)}, {"lastTime", "0"}});
  ASSERT_EQ(photoErr, "0");
  // Two rows, not three: the repeated P1 is not added again.
  ASSERT_EQ(photos["infoList"].size(), 2u);
  EXPECT_EQ(photos["infoList"].at(0).at(8), Value("P1"));
  // P2 is the cover, so removing it from the album also clears the cover.
  EXPECT_EQ(call("setAlbumPhotoByPhotoId", Value{{"albumId", id}, {"setType", 2}, {"photoIdList", List{"P2"}}}).first,
            "0");
  EXPECT_FALSE(albums_->albums("U-1").at(0).coverPhotoId);

  // Unbinding the box unbinds its albums.
  EXPECT_EQ(call("unBindDevc", Value{{"userid", uid}}).first, "0");
  EXPECT_TRUE(albums_->tvs("U-1").empty());
  EXPECT_FALSE(albums_->albums("U-1").at(0).tvUid);
  // The album is deleted by its numeric id; no album is left afterwards.
  EXPECT_EQ(call("delAlbum", Value{{"albumId", id}}).first, "0");
  EXPECT_TRUE(albums_->albums("U-1").empty());
}

namespace localsvc {
namespace {


// A bound box's user id stands beside "ERRNO" and "DATA"; device codes are 9
// characters; a rename stores the decoded name.
TEST_F(AlbumServiceTest, BoxesBindByNineCharacterCodesAndRename) {
  // Lengths 0, 8 and 10 are refused; only exactly 9 characters bind.
  for (const char* code : {"", "12345678", "1234567890"})
    EXPECT_EQ(call("addNewDevc", Value{{"devc_serial", code}, {"tv_note", b64("a")}}).first, kAlbumErrnoBadParameter)
        << code;

  // The envelope is posted by hand so that the whole answer, with its top-level "userid" beside
  // ERRNO, can be read.
  httplib::Client client("127.0.0.1", service_.port());
  // "电视ABCDEFG" is 9 characters but 13 bytes in UTF-8, so the length is counted in characters, not
  // bytes.
  const Value envelope{{"ACTION", "addNewDevc"},
                       {"PARA", Value{{"uid", "U-1"}, {"sid", sid_}, {"devc_serial", "电视ABCDEFG"}, {"tv_note", b64("我家")}}}};
  // The Host header names the gateway by the name it was built with in SetUp.
  auto r = client.Post("/apple1", httplib::Headers{{"Host", "gw"}},
                       *platform::JSONSerialization::stringWithJSONObject(envelope), "application/json");
  ASSERT_TRUE(r);
  const Value answer = platform::JSONSerialization::JSONObjectWithString(r->body).value_or(Value());
  EXPECT_EQ(answer["ERRNO"], Value("0"));
  const std::string uid = answer["userid"].stringValue();
  ASSERT_FALSE(uid.empty());
  // The note was sent encoded and is stored decoded.
  EXPECT_EQ(albums_->tvs("U-1").at(0).name, "我家");

  EXPECT_EQ(call("renameDevc", Value{{"userid", uid}, {"newName", b64("My TV")}}).first, "0");
  EXPECT_EQ(albums_->tvs("U-1").at(0).name, "My TV");
  // An unknown box answers 11704; a name that is not text answers 10001 and leaves "My TV" as it
  // is.
  EXPECT_EQ(call("renameDevc", Value{{"userid", "TV-none"}, {"newName", b64("x")}}).first, kAlbumErrnoNoBox);
  EXPECT_EQ(call("renameDevc", Value{{"userid", uid}, {"newName", 5}}).first, kAlbumErrnoBadParameter);
}

class AlbumSharePageTest : public AlbumServiceTest {
 protected:
  // Commits a photo at `path` through the photo service; answers its id.
  std::string storedPhoto(const std::string& path) {
    // Creates the parent folder first, e.g. "/导入的照片/a.jpg" gives "/导入的照片".
    EXPECT_TRUE(drive_->addFolder("U-1", path.substr(0, path.rfind('/'))));
    const platform::Bytes bytes(100, 7);
    const auto content = storage_->addContent(bytes, "photo.jpg");
    // The photo is committed through the photo service's addFile action, with the content's gcid
    // and storage id and the fast hash of its 100 bytes.
    auto [errNo, data] = call("addFile", Value{{"path", b64(path)},
                                               {"gcid", content.gcid},
                                               {"fileSize", static_cast<std::int64_t>(bytes.size())},
                                               {"tesselid", content.id},
                                               {"uploadType", "1"},
                                               {"hash", PhotoService::fastHash(bytes)}});
    EXPECT_EQ(errNo, "0");
    // The fixture uses the encoded path as the photo's id.
    return b64(path);
  }
  // No gateway Host header is sent; the target is a share-page path such as "/a/<key>".
  httplib::Result page(const std::string& target) {
    httplib::Client client("127.0.0.1", service_.port());
    return client.Get(target);
  }
};

TEST_F(AlbumSharePageTest, PhotoSharesTakeStoredPhotosAndTheTwoTemplates) {
  const std::string id = storedPhoto("/导入的照片/a.jpg");
  struct Case {
    const char* what;
    List ids;
    Value templateId;
    const char* errNo;
  } const cases[] = {
      {"normal", List{id}, 0, "0"},
      {"moment", List{id}, 1, "0"},
      {"another template", List{id}, 2, kAlbumErrnoBadParameter},
      {"a negative template", List{id}, -1, kAlbumErrnoBadParameter},
      {"an id that is no photo", List{"bm9wZQ=="}, 0, kAlbumErrnoNoPhoto},
      {"one of two not stored", List{id, "bm9wZQ=="}, 1, kAlbumErrnoNoPhoto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call("sharePhotosByPhotoId", Value{{"photoIdList", c.ids}, {"templateId", c.templateId}}).first, c.errNo);
  }
  // Only the two accepted cases made shares; the refused calls stored nothing.
  EXPECT_EQ(albums_->shares("U-1").size(), 2u);
}

TEST_F(AlbumSharePageTest, SharePagesServePhotoAndAlbumSharesUntilCancelled) {
  const std::string id = storedPhoto("/导入的照片/b.jpg");
  auto [photoErr, photoShare] = call("sharePhotosByPhotoId", Value{{"photoIdList", List{id}}, {"templateId", 1}});
  ASSERT_EQ(photoErr, "0");
  const std::string photoKey = photoShare["shareKey"].text();
  // 17 characters: the "P" of a photo share and 16 hex digits.
  EXPECT_EQ(photoKey.size(), 17u);

  // The angle brackets check that the page escapes the album name in HTML.
  const auto album = newAlbum("<旅行>");
  ASSERT_EQ(call("setAlbumPhotoByPhotoId", Value{{"albumId", album}, {"setType", 1}, {"photoIdList", List{id}}}).first,
            "0");
  auto [albumErr, albumShare] = call("shareAlbum", Value{{"albumId", album}, {"templateId", 0}});
  ASSERT_EQ(albumErr, "0");
  const std::string albumKey = albumShare["shareKey"].text();
  EXPECT_NE(albumKey, photoKey);

  struct Case {
    std::string target;
    int status;
    const char* title;
  } const cases[] = {
      {"/a/" + photoKey, 200, "<title>照片分享</title>"},
      {"/a/" + photoKey + "?preview=1", 200, "<title>分享预览 - 照片分享</title>"},
      {"/a/" + albumKey, 200, "<title>相册分享</title>"},
      {"/a/P0000000000000000", 404, "<title>分享不存在</title>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = page(c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_NE(r->body.find(c.title), std::string::npos) << r->body;
  }
  auto albumPage = page("/a/" + albumKey);
  ASSERT_TRUE(albumPage);
  // The album page shows the escaped name and the photo count, 1 here.
  EXPECT_NE(albumPage->body.find("&lt;旅行&gt; · 1 张照片"), std::string::npos) << albumPage->body;

  // After cancelling, the same key answers 404, since the share index no longer finds it.
  ASSERT_EQ(call("cancleAlbumShare", Value{{"shareKey", albumKey}}).first, "0");
  auto cancelled = page("/a/" + albumKey);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 404);
}

TEST_F(AlbumServiceTest, MovingAnAlbumNamesTheBoxItIsOn) {
  const auto id = newAlbum("旅行");
  const std::string a = call("addNewDevc", Value{{"devc_serial", "SER000001"}, {"tv_note", b64("客厅")}}).second["userid"].stringValue();
  const std::string b = call("addNewDevc", Value{{"devc_serial", "SER000002"}, {"tv_note", b64("卧室")}}).second["userid"].stringValue();
  struct Case {
    std::string oldUid, newUid;
    const char* errNo;
    std::optional<std::string> after;
  };
  // Traced: a→b is refused while the album is on no box; "0"→a binds it; "0"→b and b→b are refused
  // because the old uid must be a; an unknown "TV9" is refused; a→b then moves it. A refused call
  // leaves the box as it was.
  const Case cases[] = {
      {a, b, kAlbumErrnoNoBox, std::nullopt},  // not on A
      {"0", a, "0", a},
      {"0", b, kAlbumErrnoNoBox, a},  // on A now
      {b, b, kAlbumErrnoNoBox, a},
      {"TV9", b, kAlbumErrnoNoBox, a},
      {a, b, "0", b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.oldUid + " -> " + c.newUid);
    EXPECT_EQ(call("shareAlbumToTv", Value{{"albumId", id}, {"oldTvUid", c.oldUid}, {"newTvUid", c.newUid}}).first,
              c.errNo);
    EXPECT_EQ(albums_->albums("U-1").at(0).tvUid, c.after);
  }
  // Taken off its box, it counts as on none again.
  EXPECT_EQ(call("removeAlbum", Value{{"albumId", id}}).first, "0");
  EXPECT_EQ(call("shareAlbumToTv", Value{{"albumId", id}, {"oldTvUid", "0"}, {"newTvUid", a}}).first, "0");
}

}  // namespace
}  // namespace localsvc

TEST_F(AlbumServiceTest, ANewAlbumNameMustBeNonEmptyAndSpaceFree) {
  struct Case {
    const char* name;
    const char* errNo;
  };
  // Only the space is refused: "a\tb" is accepted, so the check is not for all whitespace.
  for (const Case& c : {Case{"ab", "0"}, Case{"旅行", "0"}, Case{"", "10001"}, Case{"a b", "10001"},
                        Case{" ", "10001"}, Case{"a\tb", "0"}}) {
    auto [errNo, data] = call("addAlbum", Value{{"name", b64(c.name)}});
    EXPECT_EQ(errNo, c.errNo) << '"' << c.name << '"';
  }
  // Three names were accepted: "ab", "旅行" and "a\tb".
  EXPECT_EQ(albums_->albums("U-1").size(), 3u);
}

TEST_F(AlbumServiceTest, AnUnusableAlbumListHoldsNoListUntilSwitchedOff) {
  newAlbum("旅行");
  albums_->setUnusableAlbumList(true);
  auto [errNo, data] = call("getAlbumListToDevc", Value(platform::Dict{}));
  EXPECT_EQ(errNo, "0");
  // The answer is still a success with a dict, but "infoList" is not a list.
  EXPECT_TRUE(data.isDict());
  EXPECT_FALSE(data["infoList"].isList());
  // The other album calls and the stored albums are left as they are.
  EXPECT_EQ(call("addAlbum", Value{{"name", b64("海边")}}).first, "0");
  albums_->setUnusableAlbumList(false);
  std::tie(errNo, data) = call("getAlbumListToDevc", Value(platform::Dict{}));
  ASSERT_TRUE(data["infoList"].isList());
  // Two albums: the one stored while the fault was on counts too.
  EXPECT_EQ(data["infoList"].list().size(), 2u);
}

}  // namespace
}  // namespace localsvc
