// Album and TV-box records on a real database file; the cover requests go to
// the local album service over real HTTP.
#include "album/model/Models/QMAlbum.h"

#include <gtest/gtest.h>

#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Client/test_support.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMTV.h"
#include "platform/ui/image_cache.h"

namespace {

using platform::List;
using platform::Value;

// An empty subclass, so these tests get their own suite name while running on the base fixture's
// setup and teardown.
class AlbumRecordTest : public albumtest::AlbumServiceTest {};

// Each case is one album row as the service lists it. A record is made only from 7 values on.
// Index 5 gives the gcid before any bar. Indexes 7 to 9 (share flag, key, time) count only once
// there are 10 values. Index 10 sets the storage id. Index 11 is a box pair.
TEST_F(AlbumRecordTest, AlbumRowsAsATable) {
  struct Case {
    const char* what;
    Value row;
    bool made;
    std::optional<std::string> gcid, tessel, shareKey, deviceUserId;
    bool shared;
    std::int64_t shareTime;
  };
  // A pair whose user id is "0" binds no box and stores none.
  const Value pairNone = List{"0", b64("box")};
  const Value pairBox = List{"TV7", b64("客厅")};
  const Case cases[] = {
      {"6 values", List{1, b64("a"), 3, 100, b64("/p"), "g"}, false, {}, {}, {}, {}, false, 0},
      {"7 values", List{1, b64("a"), 3, 100, b64("/p"), "g", "x"}, true, "g", {}, {}, {}, false, 0},
      {"9 values: no sharing yet", List{1, b64("a"), 3, 100, b64("/p"), "g", "x", "1", "K"}, true, "g", {}, {}, {},
       false, 0},
      {"10 values", List{1, b64("a"), 3, 100, b64("/p"), "g", "x", "1", "K", 55}, true, "g", {}, "K", {}, true, 55},
      {"gcid|id without index 10", List{1, b64("a"), 3, 100, b64("/p"), "g|t", "x", "0", "K", 5}, true, "g", {}, "K",
       {}, false, 5},
      {"11 values", List{1, b64("a"), 3, 100, b64("/p"), "g|t", "x", "1", "K", 55, "T10"}, true, "g", "T10", "K", {},
       true, 55},
      {"12 values, pair 0", List{1, b64("a"), 3, 100, b64("/p"), "g", "x", "1", "K", 55, "T10", pairNone}, true, "g",
       "T10", "K", {}, true, 55},
      {"12 values, a box", List{1, b64("a"), 3, 100, b64("/p"), "g", "x", "1", "K", 55, "T10", pairBox}, true, "g",
       "T10", "K", "TV7", true, 55},
      {"not a list", Value("row"), false, {}, {}, {}, {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto vo = QMAlbumVO::initWithResponseArray(c.row);
    // Six values or a value that is not a list give no record at all.
    ASSERT_EQ(vo != nullptr, c.made);
    if (!vo) continue;
    auto album = vo->buildAlbum();
    EXPECT_EQ(album->remoteID, 1);
    EXPECT_EQ(album->name, "a");
    EXPECT_EQ(album->pictureCount, 3u);
    EXPECT_EQ(album->lastModifyTime, 100);
    EXPECT_EQ(album->coverPath, "/p");
    EXPECT_EQ(album->coverGCID, c.gcid);
    EXPECT_EQ(album->coverTesselID, c.tessel);
    EXPECT_EQ(album->isShared, c.shared);
    EXPECT_EQ(album->shareKey, c.shareKey);
    EXPECT_EQ(album->shareTime, c.shareTime);
    EXPECT_EQ(album->deviceUserId, c.deviceUserId);
    // An album is bound to a box exactly when the row carried a real box pair.
    EXPECT_EQ(album->bindedTV() != nullptr, c.deviceUserId.has_value());
    // Building an album from a row never stores it.
    EXPECT_FALSE(album->isSaved());
  }
  // The box of the pair was made and stored once, with its decoded name.
  auto tvs = QMTV::readTVsFromDB();
  // Only the case with a real box stored one, because the "0" pair made no row.
  ASSERT_EQ(tvs.size(), 1u);
  EXPECT_EQ(tvs[0]->deviceUserId, "TV7");
  EXPECT_EQ(tvs[0]->deviceName, "客厅");
  EXPECT_EQ(sqlite3("SELECT deviceUserId, deviceName FROM QMTV"), "TV7|客厅\n");
}

// The setter splits at the first bar: the text before it is the gcid and the rest is the storage
// id. Without a bar, the stale "old" storage id becomes empty. A trailing bar gives an empty
// storage id. No value clears both.
TEST_F(AlbumRecordTest, TheCoverSetterSplitsAtTheBar) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> gcid, tessel;
  };
  const Case cases[] = {
      {"g1", "g1", std::nullopt}, {"g2|t2", "g2", "t2"}, {"g3|", "g3", ""}, {std::nullopt, std::nullopt, std::nullopt}};
  auto album = QMAlbum::create();
  for (const auto& c : cases) {
    album->coverTesselID = "old";
    album->setCoverGCID(c.value);
    EXPECT_EQ(album->coverGCID, c.gcid);
    EXPECT_EQ(album->coverTesselID, c.tessel);
  }
  // An equal value changes nothing, not even the storage id.
  album->setCoverGCID("g4");
  album->coverTesselID = "kept";
  album->setCoverGCID("g4");
  EXPECT_EQ(album->coverTesselID, "kept");
}

// A box row needs at least user id, name and serial. An optional fourth value lists album rows,
// each of which is bound to the box.
TEST_F(AlbumRecordTest, TVRowsOfThreeAndFourValues) {
  auto existing = album(9, "old name");
  EXPECT_EQ(QMTV::objectFromArray(List{"TV1", b64("x")}), nullptr);
  auto plain = QMTV::objectFromArray(List{"TV1", b64("书房"), "SER-a"});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->albumList().empty());
  // The three-value row added no album: the count is just album 9.
  EXPECT_EQ(QMAlbum::countWhere(), 1);

  // The id "9" given as text still finds stored album 9, so that row's name is not used. Id 12 is
  // new and takes its decoded name.
  auto withAlbums =
      QMTV::objectFromArray(List{"TV2", b64("客厅"), "SER-B", List{List{"9", b64("ignored")}, List{12, b64("新的")}}});
  ASSERT_TRUE(withAlbums);
  EXPECT_EQ(sqlite3("SELECT deviceUserId, deviceSerial, deviceName FROM QMTV ORDER BY deviceUserId"),
            "TV1|SER-a|书房\nTV2|SER-B|客厅\n");
  // Album 9 kept its name and was bound; album 12 was made.
  EXPECT_EQ(sqlite3("SELECT remoteID, name, deviceUserId FROM QMAlbum ORDER BY remoteID"),
            "9|old name|TV2\n12|新的|TV2\n");
  // The album's box is the very object the row returned, so records are shared live objects.
  EXPECT_EQ(existing->bindedTV(), withAlbums);
  EXPECT_EQ(withAlbums->albumList().size(), 2u);
  EXPECT_TRUE(withAlbums->containsAlbum(*existing));
  EXPECT_FALSE(plain->containsAlbum(*existing));

  // Lookups: exact codes, nothing for nothing.
  EXPECT_TRUE(QMTV::isTVBindedWithDeviceSerial("SER-B"));
  // Serial lookups match exactly, so case counts.
  EXPECT_FALSE(QMTV::isTVBindedWithDeviceSerial("ser-b"));
  EXPECT_FALSE(QMTV::isTVBindedWithDeviceSerial(std::nullopt));
  EXPECT_EQ(QMTV::tvWithDeviceSerial("SER-a"), plain);
  EXPECT_EQ(QMTV::tvWithDeviceSerial(std::nullopt), nullptr);
  EXPECT_EQ(QMTV::readTVWithDeviceUserId(std::nullopt), nullptr);
  EXPECT_EQ(QMTV::readTVWithDeviceUserId("TV2"), withAlbums);

  // Equal by device code, hashed by it.
  auto copy = QMTV::objectFromDict(Value{{"tv_note", "n"}, {"devc_serial", "SER-B"}, {"albumList", List{}}});
  EXPECT_FALSE(copy->isSaved());
  EXPECT_TRUE(copy->isEqual(*withAlbums));
  EXPECT_EQ(copy->hash(), withAlbums->hash());
  EXPECT_FALSE(copy->isEqual(*plain));

  // Unbinding the box's albums stores it; the album list follows the table.
  withAlbums->unbindAllAlbums();
  EXPECT_TRUE(withAlbums->albumList().empty());
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum WHERE deviceUserId IS NULL"), "2\n");
  EXPECT_EQ(QMAlbum::unbindAlbums().size(), 2u);
  // Every box row is deleted, one by one.
  QMTV::eraseTable();
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMTV"), "0\n");
}

// A free box name is used as it is. Otherwise "_1" is appended to the whole candidate until it is
// free: "客厅_1" taken gives "客厅_1_1", not "客厅_2".
TEST_F(AlbumRecordTest, AutoNamesAppendOneUntilFree) {
  auto tv = QMTV::create();
  tv->deviceUserId = "TV1";
  tv->deviceName = "客厅";
  EXPECT_EQ(QMAlbum::autoAlbumNameWithQMTV(tv), "客厅");
  album(1, "客厅");
  EXPECT_EQ(QMAlbum::autoAlbumNameWithQMTV(tv), "客厅_1");
  album(2, "客厅_1");
  EXPECT_EQ(QMAlbum::autoAlbumNameWithQMTV(tv), "客厅_1_1");
  EXPECT_TRUE(QMAlbum::albumNameExisted("客厅_1"));
  // The name check is an exact match, not a prefix match.
  EXPECT_FALSE(QMAlbum::albumNameExisted("客厅_"));
  EXPECT_EQ(QMAlbum::instanceWithName("客厅_1")->remoteID, 2);
  EXPECT_EQ(QMAlbum::autoAlbumNameWithQMTV(nullptr), "");
}

// Merging an empty list deletes every album row. Membership rows stay, even those whose album is
// gone.
TEST_F(AlbumRecordTest, MergingAnEmptyListEmptiesTheTableButKeepsMemberships) {
  album(1, "a");
  album(2, "b");
  QMAlbumMembership::createWith("P1", 1);
  QMAlbum::mergeAlbums({});
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbum"), "0\n");
  EXPECT_EQ(sqlite3("SELECT photoID, albumID FROM QMAlbumMembership"), "P1|1\n");
}

// The response row for album 5 says not shared, with an empty key. The merged row still keeps
// shared 1, key "KEY" and box TV1, while name, count, time and cover gcid come from the response.
TEST_F(AlbumRecordTest, AMergedRenameKeepsShareKeyAndTVBinding) {
  auto stored = album(5, "old", 2);
  stored->isShared = true;
  stored->shareKey = "KEY";
  stored->deviceUserId = "TV1";
  stored->save();
  auto gone = album(6, "not listed");

  auto renamed = QMAlbumVO::initWithResponseArray(List{5, b64("new"), 3, 200, b64("/c"), "g|t", "", "0", "", 0})
                     ->buildAlbum();
  auto added = QMAlbumVO::initWithResponseArray(List{7, b64("added"), 1, 300, b64(""), "", ""})->buildAlbum();
  QMAlbum::mergeAlbums({renamed, added});
  EXPECT_EQ(sqlite3("SELECT remoteID, name, pictureCount, lastModifyTime, coverGCID, isShared, shareKey, "
                    "deviceUserId FROM QMAlbum ORDER BY remoteID"),
            "5|new|3|200|g|1|KEY|TV1\n6|not listed|0|0||0||\n7|added|1|300||0||\n");
  EXPECT_EQ(stored->name, "new");
  // The merge copied the values into the stored live record rather than saving the new object.
  EXPECT_FALSE(renamed->isSaved()) << "the stored album took the values";
}

// Only list rows of at least 9 values add a membership, with the id at index 8; extra values are
// allowed. The album's old memberships are replaced, while those of album 4 stay.
TEST_F(AlbumRecordTest, PhotoRowsShorterThanNineAddNoMembership) {
  auto a = album(3, "a");
  QMAlbumMembership::createWith("OLD", 3);
  QMAlbumMembership::createWith("OTHER", 4);
  a->mergeRawPictures(List{List{"", "", "", "", "", "", "", "", "P1"}, List{"", "", "", "", "", "", "", "P2"},
                           Value("no row"), List{0, 0, 0, 0, 0, 0, 0, 0, "P3", "extra"}});
  EXPECT_EQ(sqlite3("SELECT photoID, albumID FROM QMAlbumMembership ORDER BY id"), "OTHER|4\nP1|3\nP3|3\n");
  // A membership saved afterwards gets a key of its own.
  auto next = QMAlbumMembership::createWith("P4", 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership ORDER BY id"), "OTHER\nP1\nP3\nP4\n");
  EXPECT_EQ(QMAlbumMembership::countWhere("albumID = ?", {3}), 3);
}

// Stored pictures whose membership names this album come first, then camera-roll photos. R1's
// membership points at album 9, so only R2 is stored here.
TEST_F(AlbumRecordTest, PhotosOfAnAlbumStoredFirstThenLocal) {
  auto a = album(3, "a");
  picture("R1", "g1");
  picture("R2", "g2");
  auto local = PXLocalPhoto::findOrCreateByPrimaryKey(Value("assets-library://asset/asset.JPG?id=L1&ext=JPG"));
  ASSERT_TRUE(local->save());
  a->addLocalPhotos({local});
  QMAlbumMembership::createWith("R2", 3);
  QMAlbumMembership::createWith("R1", 9);
  auto photos = a->fetchAllPhotos();
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[0]->remoteID.get(), "R2");
  EXPECT_EQ(photos[1]->assetURL, local->photoID);
  // numberOfPictures counts stored pictures only, while pictureCount also took the local photo.
  EXPECT_EQ(a->numberOfPictures(), 1);
  EXPECT_EQ(a->fetchAllPictures().size(), 1u);
  EXPECT_EQ(a->pictureCount, 1u) << "local photos count, the cover stays";
  EXPECT_FALSE(a->coverGCID);
  EXPECT_EQ(coverPhotoWithAlbum(*a)->gcid, std::nullopt);
}

// --- cover bookkeeping (the album manager asks the service) ------------------------

TEST_F(AlbumRecordTest, TheFirstPicturesOfAnEmptyAlbumAskForACover) {
  // Adding the first pictures to an empty album asks the service to make the first added one, R1,
  // the cover. The reply's storage id is then stored with the gcid.
  const auto id = serviceAlbum("trip", {"R1", "R2", "R3"});
  auto a = album(id, "trip");
  a->addPictures({picture("R1", "g1"), picture("R2", "g2")});
  EXPECT_EQ(a->pictureCount, 2u);
  EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership ORDER BY id"), "R1\nR2\n");
  // The cover request is answered asynchronously, so the test waits for the gcid to change.
  ASSERT_TRUE(runUntil([&] { return a->coverGCID == "g1"; }));
  EXPECT_EQ(a->coverTesselID, "T-g1");
  EXPECT_EQ(paras("setAlbumCoverByPhotoId"), (std::vector<Value>{Value{{"photoId", "R1"}, {"albumId", id}}}));
  EXPECT_EQ(sqlite3("SELECT coverGCID, coverTesselID, pictureCount FROM QMAlbum"), "g1|T-g1|2\n");

  // A non-empty album asks for nothing.
  a->addPictures({picture("R3", "g3")});
  // The loop is drained so that a request, had one been sent, would show in the count.
  loop().runUntilIdle();
  EXPECT_EQ(paras("setAlbumCoverByPhotoId").size(), 1u);
  EXPECT_EQ(a->pictureCount, 3u);
}

// When the service refuses, the gcid "g1|x" is split into memory only; the row keeps no cover.
TEST_F(AlbumRecordTest, ARefusedCoverRequestSetsTheGcidInMemoryOnly) {
  auto a = album(404, "not at the service");  // the service answers 11703
  a->addPictures({picture("R1", "g1|x")});
  ASSERT_TRUE(runUntil([&] { return a->coverGCID == "g1"; }));
  EXPECT_EQ(a->coverTesselID, "x") << "the gcid went through the splitting setter";
  EXPECT_EQ(sqlite3("SELECT IFNULL(coverGCID, 'none') FROM QMAlbum"), "none\n");
}

// Removing the cover picture asks for the first remaining stored picture as the new cover.
// Removing another picture leaves the cover and sends nothing. Removing the last clears gcid and
// storage id.
TEST_F(AlbumRecordTest, RemovingPhotosMovesOrClearsTheCover) {
  const auto id = serviceAlbum("trip", {"R1", "R2", "R3"});
  auto a = album(id, "trip", 3);
  auto r1 = picture("R1", "g1"), r2 = picture("R2", "g2"), r3 = picture("R3", "g3");
  for (const char* p : {"R1", "R2", "R3"}) QMAlbumMembership::createWith(p, id);
  a->setCoverGCID("g1");
  a->save();

  // The cover goes: the first remaining stored picture is asked for.
  a->removePhotos({PXPhoto::photoWithDBPhoto(r1)});
  EXPECT_EQ(a->pictureCount, 2u);
  ASSERT_TRUE(runUntil([&] { return a->coverGCID == "g2"; }));
  EXPECT_EQ(paras("setAlbumCoverByPhotoId").back(), (Value{{"photoId", "R2"}, {"albumId", id}}));
  EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership ORDER BY id"), "R2\nR3\n");

  // A photo that is not the cover leaves it.
  a->removePhotos({PXPhoto::photoWithDBPhoto(r3)});
  loop().runUntilIdle();
  EXPECT_EQ(a->coverGCID, "g2");
  EXPECT_EQ(paras("setAlbumCoverByPhotoId").size(), 1u);

  // The last one clears it, and the count stops at 0.
  a->removePhotos({PXPhoto::photoWithDBPhoto(r2), PXPhoto::photoWithDBPhoto(r3)});
  EXPECT_EQ(a->pictureCount, 0u);
  EXPECT_FALSE(a->coverGCID);
  EXPECT_EQ(sqlite3("SELECT pictureCount, IFNULL(coverGCID, 'none'), IFNULL(coverTesselID, 'none') FROM QMAlbum"),
            "0|none|none\n");
}

// With only a camera-roll photo left, the cover is cleared without a request, since the service is
// asked only about stored pictures.
TEST_F(AlbumRecordTest, OnlyCameraRollPhotosLeftClearTheCover) {
  const auto id = serviceAlbum("trip", {"R1", "R2", "R3"});
  auto a = album(id, "trip", 1);
  auto r1 = picture("R1", "g1");
  QMAlbumMembership::createWith("R1", id);
  auto local = PXLocalPhoto::findOrCreateByPrimaryKey(Value("assets-library://asset/asset.JPG?id=L1&ext=JPG"));
  ASSERT_TRUE(local->save());
  a->addLocalPhotos({local});
  a->setCoverGCID("g1|t1");
  a->save();
  a->removePhotos({PXPhoto::photoWithDBPhoto(r1)});
  loop().runUntilIdle();
  EXPECT_EQ(a->pictureCount, 1u);
  EXPECT_FALSE(a->coverGCID);
  EXPECT_FALSE(a->coverTesselID);
  EXPECT_TRUE(paras("setAlbumCoverByPhotoId").empty());
  EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership"), local->photoID + "\n");

  // A camera-roll photo's membership goes by its asset URL.
  a->removePhotos({PXPhoto::photoWithDBPhoto(local)});
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM QMAlbumMembership"), "0\n");
}

// Ids holding quotes and SQL text are matched as plain values. Removing the quoted id deletes only
// its own row, and a box id like that finds no album.
TEST_F(AlbumRecordTest, MembershipStatementsBindHostileIds) {
  auto a = album(3, "a");
  const std::string hostile = "x') OR 1=1 --";
  QMAlbumMembership::createWith("keep", 3);
  QMAlbumMembership::createWith(hostile, 3);
  a->removePictures({picture(hostile, "g")});
  EXPECT_EQ(sqlite3("SELECT photoID FROM QMAlbumMembership"), "keep\n");
  EXPECT_TRUE(QMAlbum::instancesWithDeviceUserId("' OR 1=1 --").empty());
  EXPECT_TRUE(QMAlbum::instancesWithDeviceUserId(std::nullopt).empty());
}

// The cover image is looked up in the photo asset cache under the cover's
// storage id, or its gcid when the storage id is blank, at the large size;
// nothing is loaded.
class AlbumCoverImageTest : public AlbumRecordTest {
 protected:
  // Each test starts with a fresh shared cache, so images stored by earlier tests are not found.
  void SetUp() override {
    AlbumRecordTest::SetUp();
    platform::ImageCache::resetSharedImageCache();
  }
  // The cache is reset again so stored images do not reach later tests.
  void TearDown() override {
    platform::ImageCache::sharedImageCache()->diskCount();  // the disk work ends before the folder goes
    platform::ImageCache::resetSharedImageCache();
    AlbumRecordTest::TearDown();
  }
};

// "haveCoverImage" is true when any cover id is set. The image is looked up under "<storage
// id>:2", or "<gcid>:2" when the storage id is blank or empty. Data also needs a gcid, and an
// image cached only at another size is not found.
TEST_F(AlbumCoverImageTest, TheCoverImageComesFromTheCacheByStorageIdOrGcid) {
  auto cache = platform::ImageCache::sharedImageCache();
  const auto image = platform::Image::withColor(platform::Color{0.8, 0.4, 0.2, 1}, platform::Size{8, 6});
  cache->storeImage(image, "T1:2", true);           // large image of storage id T1, memory and disk
  cache->storeImage(image, "G2:2", true);           // of gcid G2
  cache->storeImage(image, "T3:0", true);           // T3 only at the default size
  cache->diskCount();
  cache->clearMemory();                              // the disk answers
  struct Case {
    const char* what;
    std::optional<std::string> tessel, gcid;
    bool have, image, data;
  };
  const Case cases[] = {
      {"storage id and gcid", "T1", "G9", true, true, true},
      {"storage id, no gcid: no data", "T1", {}, true, true, false},
      {"blank storage id: the gcid", " ", "G2", true, true, true},
      {"empty storage id: the gcid", "", "G2", true, true, true},
      {"only another size cached", "T3", "G9", true, false, false},
      {"nothing cached", "T8", "G8", true, false, false},
      {"no cover", {}, {}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QMAlbum album;
    album.coverTesselID = c.tessel;
    album.coverGCID = c.gcid;
    EXPECT_EQ(album.haveCoverImage(), c.have);
    EXPECT_EQ(album.cachedCoverImage() != nullptr, c.image);
    const auto data = album.coverImageData();
    ASSERT_EQ(data.has_value(), c.data);
    if (data) {
      auto decoded = platform::Image::imageWithData(*data);
      ASSERT_TRUE(decoded) << "JPEG data";
      // The data decodes to the stored 8-wide image, and its first two bytes are the JPEG
      // start-of-image marker.
      EXPECT_EQ(decoded->pixelWidth(), 8);
      EXPECT_EQ((*data)[0], 0xFF);
      EXPECT_EQ((*data)[1], 0xD8);
    }
  }
}

}  // namespace
