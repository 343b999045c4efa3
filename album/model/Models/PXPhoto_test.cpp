/*
 * Checks how PXPhoto objects are built from each source: camera-roll records, stored pictures,
 * files, and download and upload tasks. It also covers how two photos compare and how lists of
 * mixed ids load, using the albumtest::AlbumModelTest fixture. The load tests store PXLocalPhoto
 * and QMPicture rows through the fixture helpers and call
 * loadPhotosWithIDArrayPreferringRemotePhotos or loadPhotosWithIDArray. They compare each answer
 * as a list of "L:" and "R:" names, and some also capture the SQL run through statementsOf to pin
 * which reading path was taken. The last tests cover observable fields, the library check made off
 * the main thread, and PXPhotoCollection.
 */
#include "album/model/Models/PXPhoto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "album/model/Assets/test_support.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/test_support.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {

class DisplayPhotoTest : public albumtest::AlbumModelTest {
 protected:
  // Saves a camera-roll record with a fixed aspect ratio of 0.75, which DisplayPhotosOfEachSource
  // reads back; a failed save fails the calling test, but the object is still returned.
  static std::shared_ptr<PXLocalPhoto> local(const std::string& id, std::optional<std::string> hash, double time = 0) {
    auto photo = PXLocalPhoto::create();
    photo->photoID = id;
    photo->fastHash = std::move(hash);
    photo->time = time;
    photo->aspectRatio = 0.75f;
    EXPECT_TRUE(photo->save());
    return photo;
  }
  // Saves a stored picture whose gcid and tesselId are derived from its id, e.g. id "R1" gives
  // "G-R1" and "T-R1", so a test can tell which record a display photo came from.
  static std::shared_ptr<QMPicture> picture(const std::string& id, std::optional<std::string> hash, double time = 0) {
    auto photo = QMPicture::create();
    photo->photoID = id;
    photo->fastHash = std::move(hash);
    photo->time = time;
    photo->gcid = "G-" + id;
    photo->tesselId = "T-" + id;
    EXPECT_TRUE(photo->save());
    return photo;
  }
  // Camera-roll photos "a" (its copy "R-HA" stored), "b" (no hash) and
  // "q'uote"; stored pictures "R'1", "R2" and "R-HA".
  static void storeIdsToLoad() {
    // "a" and "R-HA" share hash HA, so a preferring load answers R-HA in place of a; "b" has no
    // hash and always stays itself.
    local("assets-library://a", "HA", 10);
    local("assets-library://b", std::nullopt, 30);
    local("assets-library://q'uote", "HQ", 20);
    picture("R'1", "HX", 40);
    picture("R2", "HY", 50);
    picture("R-HA", "HA", 60);
  }
  // "L:<asset URL>" or "R:<remote id>" of each photo.
  static std::vector<std::string> names(const std::vector<std::shared_ptr<PXPhoto>>& photos) {
    std::vector<std::string> out;
    // A remote id wins the name even when an asset URL is also set; this assumes every photo
    // compared here carries one or the other.
    for (const auto& p : photos) out.push_back(p->remoteID.get() ? "R:" + *p->remoteID.get() : "L:" + *p->assetURL);
    return out;
  }
};

TEST_F(DisplayPhotoTest, DisplayPhotosOfEachSource) {
  auto fromLocal = PXPhoto::photoWithDBPhoto(local("assets-library://1", "H1", 1400000000));
  EXPECT_EQ(fromLocal->assetURL, "assets-library://1");
  EXPECT_EQ(fromLocal->remoteID.get(), std::nullopt);
  EXPECT_EQ(fromLocal->fastHash, "H1");
  EXPECT_EQ(fromLocal->time, 1400000000);
  EXPECT_EQ(fromLocal->aspectRatio, 0.75f);
  EXPECT_EQ(fromLocal->gcid, std::nullopt);

  auto fromPicture = PXPhoto::photoWithDBPhoto(picture("R1", "H1", 1400000000));
  EXPECT_EQ(fromPicture->assetURL, std::nullopt);
  EXPECT_EQ(fromPicture->remoteID.get(), "R1");
  EXPECT_EQ(fromPicture->gcid, "G-R1");
  EXPECT_EQ(fromPicture->tesselId, "T-R1");
  EXPECT_EQ(fromPicture->dateTimeString(), "2014年05月14日 00:53");

  auto file = QMFile::create();
  file->parentPath = "/照片/2014";
  file->fileName = "a.jpg";
  file->gcid = "FG";
  file->tesselId = "FT";
  file->lastModifyDate = 1400000100;
  auto fromFile = PXPhoto::photoWithQMFile(file);
  // The file's remote id is the Base64 of its parent folder alone, not of the path including
  // "a.jpg".
  EXPECT_EQ(fromFile->remoteID.get(), CommonUtil::encBase64Str("/照片/2014"));
  EXPECT_EQ(fromFile->gcid, "FG");
  EXPECT_EQ(fromFile->tesselId, "FT");
  EXPECT_EQ(fromFile->time, 1400000100);
  EXPECT_EQ(fromFile->relatedQMFile, file);
  EXPECT_EQ(fromFile->name, "a.jpg");

  // The download directory is set only around this task and cleared to none afterwards, so later
  // tests start without it.
  QMDownloadTask::setDownloadDirectoryPath(platform::Paths::root() + "/Downloads");
  auto download = QMDownloadTask::create();
  download->tesselId = "DT";
  download->gcid = "DG";
  download->fileName = "b.jpg";
  download->filePath = "b.jpg";
  auto fromDownload = PXPhoto::photoWithDownloadTask(*download);
  EXPECT_EQ(fromDownload->tesselId, "DT");
  EXPECT_EQ(fromDownload->gcid, "DG");
  // localURL joins the download directory and filePath with a slash: root + "/Downloads" and
  // "b.jpg" give root + "/Downloads/b.jpg".
  EXPECT_EQ(fromDownload->localURL, platform::Paths::root() + "/Downloads/b.jpg");
  EXPECT_EQ(fromDownload->name, "b.jpg");
  QMDownloadTask::setDownloadDirectoryPath(std::nullopt);

  auto upload = QMUploadTask::create();
  // The upload's localPath becomes assetURL unchanged, query included.
  upload->localPath = "assets-library://asset/asset.JPG?id=9&ext=JPG";
  upload->fileName = "c.jpg";
  upload->gcid = "UG";
  upload->tesselId = "UT";
  auto fromUpload = PXPhoto::photoWithUploadTask(*upload);
  EXPECT_EQ(fromUpload->assetURL, "assets-library://asset/asset.JPG?id=9&ext=JPG");
  EXPECT_EQ(fromUpload->name, "c.jpg");
  EXPECT_EQ(fromUpload->gcid, "UG");
  EXPECT_EQ(fromUpload->tesselId, "UT");
}

TEST_F(DisplayPhotoTest, EqualityByRemoteIdElseByAssetURL) {
  const auto photo = [](std::optional<std::string> remote, std::optional<std::string> asset) {
    auto p = std::make_shared<PXPhoto>();
    p->remoteID.set(std::move(remote));
    p->assetURL = std::move(asset);
    return p;
  };
  struct Case {
    std::shared_ptr<PXPhoto> a, b;
    bool equal;
  };
  // Traced rule: when both photos have remote ids, the ids alone decide, so case 2 differs despite
  // equal URLs. Otherwise the asset URLs decide (case 3), and two photos with neither are never
  // equal (case 5).
  const Case cases[] = {
      {photo("R1", "assets-library://1"), photo("R1", std::nullopt), true},
      {photo("R1", "assets-library://1"), photo("R2", "assets-library://1"), false},
      {photo(std::nullopt, "assets-library://1"), photo("R2", "assets-library://1"), true},
      {photo(std::nullopt, "assets-library://1"), photo(std::nullopt, "assets-library://2"), false},
      {photo(std::nullopt, std::nullopt), photo(std::nullopt, std::nullopt), false},
  };
  // Each case is checked in both directions, so the comparison must give the same answer whichever
  // photo is asked.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].a->isEqualToPhoto(*cases[i].b), cases[i].equal) << i;
    EXPECT_EQ(cases[i].b->isEqualToPhoto(*cases[i].a), cases[i].equal) << i;
  }
  // The description opens with "<PXPhoto: " and, after "> ", lists the remote id and asset URL
  // separated by a space.
  EXPECT_EQ(photo("R1", std::nullopt)->description().substr(0, 10), "<PXPhoto: ");
  EXPECT_NE(photo("R1", "assets-library://1")->description().find("> R1 assets-library://1"), std::string::npos);
}

TEST_F(DisplayPhotoTest, StoredCopiesArePreferredInTheirOrder) {
  local("assets-library://backed-up", "H1", 1);
  local("assets-library://only-here", "H2", 2);
  local("assets-library://no-hash", std::nullopt, 3);
  local("assets-library://also-backed-up", "H3", 4);
  picture("R-H1-first", "H1");
  picture("R-H1-second", "H1");
  picture("R-H3", "H3");
  picture("R5", "H5");
  picture("R6", std::nullopt);

  // Expected order traced: camera-roll photos with no stored copy stay, in asked order (only-here,
  // then no-hash, which has no hash). Then come pictures asked for by id (R6, R5). Last come
  // stored copies in the order their camera-roll photos were asked: also-backed-up gives R-H3, and
  // backed-up gives R-H1-first, the earlier of two pictures with H1. Missing ids drop out.
  const auto loaded = PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(
      {"R6", "assets-library://also-backed-up", "assets-library://missing", "assets-library://backed-up", "R5",
       "assets-library://only-here", "R-missing", "assets-library://no-hash"});
  EXPECT_EQ(names(loaded),
            (std::vector<std::string>{"L:assets-library://only-here", "L:assets-library://no-hash", "R:R6", "R:R5",
                                      "R:R-H3", "R:R-H1-first"}));
  // The stored copy is the live picture every reader holds.
  EXPECT_EQ(loaded.back()->convertToPicture(), QMPicture::findByPrimaryKey("R-H1-first"));

  // An id of the camera roll without a record gives nothing.
  EXPECT_TRUE(PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos({"assets-library://missing"}).empty());
  EXPECT_TRUE(PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos({}).empty());
}

TEST_F(DisplayPhotoTest, LoadingByIdsAnswersEachFoundIdOnceWhateverItHolds) {
  storeIdsToLoad();
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> preferringRemote;  // loadPhotosWithIDArrayPreferringRemotePhotos
    std::vector<std::string> plain;             // loadPhotosWithIDArray without sorting
  };
  // The last case is where the two loads differ: the preferring load answers R-HA once for its own
  // id and once in place of "a". The plain load answers "a" and R-HA each as asked.
  const Case cases[] = {
      {"an id asked twice is answered once, where it was first asked",
       {"R2", "assets-library://b", "R'1", "R2", "assets-library://b"},
       {"L:assets-library://b", "R:R2", "R:R'1"},
       {"L:assets-library://b", "R:R2", "R:R'1"}},
      {"ids holding quotes match only themselves",
       {"R' OR '1'='1", "assets-library://q' OR '1'='1", "R'1", "assets-library://q'uote"},
       {"L:assets-library://q'uote", "R:R'1"},
       {"L:assets-library://q'uote", "R:R'1"}},
      {"missing ids drop out", {"R-missing", "assets-library://missing", "R2"}, {"R:R2"}, {"R:R2"}},
      {"a stored copy asked for by both ids comes in both groups",
       {"assets-library://a", "R-HA", "assets-library://a"},
       {"R:R-HA", "R:R-HA"},
       {"L:assets-library://a", "R:R-HA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(c.ids)), c.preferringRemote);
    EXPECT_EQ(names(PXPhoto::loadPhotosWithIDArray(c.ids, false)), c.plain);
  }
}

TEST_F(DisplayPhotoTest, TheSameAnswersWhicheverWayTheRowsAreRead) {
  // Camera-roll photos asked for are found by key in a large table, else by
  // one pass over the table's ids; only those that stay are read whole. The
  // rows picked are read as their range when nothing lies between them, else
  // by row number.
  struct Case {
    const char* name;
    int unaskedLocals;   // stored after the ones asked for
    bool picturesApart;  // an unwanted picture among the wanted ones
    const char* localFound;
    const char* localRead;  // the two that stay
    const char* pictureRead;
  };
  // Worked cases: with only the asked camera-roll rows stored, their table is scanned once for
  // fastHash. With 40 more rows, the five camera-roll ids asked, the missing one included, are
  // looked up by key. The wanted pictures R-H1-first, R-H3, R5 and R6 are read as one range when
  // stored next to each other, and by four row numbers when R-H1-second sits between them.
  const Case cases[] = {
      {"every row asked for", 0, false, "fastHash FROM \"PXLocalPhoto\" ORDER BY rowid", "rowid BETWEEN",
       "rowid BETWEEN"},
      {"a picture not wanted between", 0, true, "fastHash FROM \"PXLocalPhoto\" ORDER BY rowid", "rowid BETWEEN",
       "rowid IN (?, ?, ?, ?)"},
      {"a few photos of a large camera roll", 40, false, "photoID IN (?, ?, ?, ?, ?)", "rowid IN (?, ?)",
       "rowid BETWEEN"},
      {"both", 40, true, "photoID IN (?, ?, ?, ?, ?)", "rowid IN (?, ?)", "rowid IN (?, ?, ?, ?)"},
  };
  const std::vector<std::string> ids{"R6", "assets-library://also-backed-up", "assets-library://missing",
                                     "assets-library://backed-up", "R5", "assets-library://only-here", "R-missing",
                                     "assets-library://no-hash"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied for each case, so only this case's rows decide which path is taken.
    ASSERT_TRUE(PXLocalPhoto::executeUpdate("DELETE FROM $T"));
    ASSERT_TRUE(QMPicture::executeUpdate("DELETE FROM $T"));
    local("assets-library://backed-up", "H1", 1);
    local("assets-library://only-here", "H2", 2);
    local("assets-library://no-hash", std::nullopt, 3);
    local("assets-library://also-backed-up", "H3", 4);
    // Camera-roll rows that are never asked for, added only to make the table large.
    for (int i = 0; i < c.unaskedLocals; ++i) local("assets-library://other-" + std::to_string(i), "HO", 5);
    picture("R-H1-first", "H1");
    if (c.picturesApart) picture("R-H1-second", "H1");
    picture("R-H3", "H3");
    picture("R5", "H5");
    picture("R6", std::nullopt);
    // Stored last when not apart, so the four wanted pictures stay adjacent.
    if (!c.picturesApart) picture("R-H1-second", "H1");

    std::vector<std::shared_ptr<PXPhoto>> loaded;
    // statementsOf gathers the text of each SQL statement run inside the lambda.
    const auto statements = statementsOf([&] { loaded = PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(ids); });
    EXPECT_EQ(names(loaded), (std::vector<std::string>{"L:assets-library://only-here", "L:assets-library://no-hash",
                                                        "R:R6", "R:R5", "R:R-H3", "R:R-H1-first"}));
    // The plain load prefers nothing: both backed-up photos answer as themselves and no stored
    // copy is added.
    EXPECT_EQ(names(PXPhoto::loadPhotosWithIDArray(ids, false)),
              (std::vector<std::string>{"L:assets-library://also-backed-up", "L:assets-library://backed-up",
                                        "L:assets-library://only-here", "L:assets-library://no-hash", "R:R6",
                                        "R:R5"}));
    // Which statements read the rows.
    const auto ran = [&statements](const std::string& table, const std::string& part) {
      return std::count_if(statements.begin(), statements.end(), [&](const std::string& s) {
        return s.find(table) != std::string::npos && s.find(part) != std::string::npos;
      });
    };
    // ran counts statements holding both texts; each expects exactly one, so a path that runs
    // twice or is skipped fails the case.
    EXPECT_EQ(ran("PXLocalPhoto", c.localFound), 1) << ::testing::PrintToString(statements);
    EXPECT_EQ(ran("SELECT * FROM \"PXLocalPhoto\"", c.localRead), 1) << ::testing::PrintToString(statements);
    EXPECT_EQ(ran("QMPicture", c.pictureRead), 1) << ::testing::PrintToString(statements);
    // The stored pictures are not asked for by key besides.
    EXPECT_EQ(ran("QMPicture", "photoID IN"), 0);
  }
}

TEST_F(DisplayPhotoTest, TheStoredHashDecidesAndTheLiveRecordIsShown) {
  // H1 and H2 both have stored pictures, so whichever hash the load uses finds a picture, and the
  // answer shows which one decided.
  auto changed = local("assets-library://changed", "H1", 1);
  auto staying = local("assets-library://staying", "HZ", 2);
  picture("R-H1", "H1");
  picture("R-H2", "H2");
  // Changes held in memory, not saved.
  changed->fastHash = "H2";
  staying->time = 99;
  const auto loaded =
      PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos({"assets-library://staying", "assets-library://changed"});
  // The picture of the stored hash takes the photo's place.
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"L:assets-library://staying", "R:R-H1"}));
  // A photo that stays is shown as its live record holds it.
  EXPECT_EQ(loaded[0]->time, 99);
}

TEST_F(DisplayPhotoTest, LoadingMoreIdsThanOneStatementBindsKeepsTheirOrder) {
  storeIdsToLoad();
  // Over 40,000 ids of each kind, the found ones at both ends of the list.
  std::vector<std::string> ids{"R2", "assets-library://b"};
  // Each pass adds one missing remote id and one missing camera-roll id, 80,000 in all, between
  // the found ids at both ends.
  for (int i = 0; i < 40000; ++i) {
    ids.push_back("R-missing-" + std::to_string(i));
    ids.push_back("assets-library://missing-" + std::to_string(i));
  }
  ids.insert(ids.end(), {"assets-library://a", "R'1", "R2"});
  // Traced: b stays (no hash), and R2 and R'1 come once each in asked order, R2's second ask
  // dropped. "a" is replaced by R-HA, listed after the pictures asked for directly.
  EXPECT_EQ(names(PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(ids)),
            (std::vector<std::string>{"L:assets-library://b", "R:R2", "R:R'1", "R:R-HA"}));
  // The plain load answers "a" itself, after b in asked order.
  EXPECT_EQ(names(PXPhoto::loadPhotosWithIDArray(ids, false)),
            (std::vector<std::string>{"L:assets-library://b", "L:assets-library://a", "R:R2", "R:R'1"}));

  // Without a camera-roll photo that holds a hash, the stored pictures are
  // asked for by key, in pieces.
  ids.erase(std::remove(ids.begin(), ids.end(), "assets-library://a"), ids.end());
  std::vector<std::shared_ptr<PXPhoto>> loaded;
  const auto statements = statementsOf([&] { loaded = PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(ids); });
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"L:assets-library://b", "R:R2", "R:R'1"}));
  // Two statements show the remote ids were looked up in two pieces.
  EXPECT_EQ(std::count_if(statements.begin(), statements.end(),
                          [](const std::string& s) {
                            return s.find("QMPicture") != std::string::npos && s.find("photoID IN") != std::string::npos;
                          }),
            2);
}

TEST_F(DisplayPhotoTest, LoadingByIdsCameraRollFirstOrNewestFirst) {
  local("assets-library://a", "HA", 10);
  local("assets-library://b", "HB", 30);
  picture("R1", "HA", 20);
  picture("R2", "HX", 40);
  const std::vector<std::string> ids{"R2", "assets-library://b", "R1", "assets-library://a", "R-missing"};
  // Unsorted: camera-roll photos in asked order (b, a), then pictures (R2, R1). R1 shares a's
  // hash, but both are kept.
  EXPECT_EQ(names(PXPhoto::loadPhotosWithIDArray(ids, false)),
            (std::vector<std::string>{"L:assets-library://b", "L:assets-library://a", "R:R2", "R:R1"}));
  // Sorted newest first by time: R2 at 40, b at 30, R1 at 20, a at 10, whatever their kind.
  EXPECT_EQ(names(PXPhoto::loadPhotosWithIDArray(ids, true)),
            (std::vector<std::string>{"R:R2", "L:assets-library://b", "R:R1", "L:assets-library://a"}));
}

TEST_F(DisplayPhotoTest, ConvertingToAPictureNeedsARemoteId) {
  auto stored = picture("R1", "H");
  auto display = PXPhoto::photoWithDBPhoto(stored);
  // With the remote id of a stored picture, that same stored object comes back.
  EXPECT_EQ(display->convertToPicture(), stored);
  display->remoteID.set("R-new");
  // An unknown remote id gives a new unsaved picture carrying that id.
  auto made = display->convertToPicture();
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->isSaved());
  EXPECT_EQ(made->photoID, "R-new");
  // A camera-roll photo with no remote id gives nothing.
  EXPECT_FALSE(PXPhoto::photoWithDBPhoto(local("assets-library://1", "H"))->convertToPicture());
}

TEST_F(DisplayPhotoTest, RemoteIdAndUploadingAreObservable) {
  auto display = PXPhoto::photoWithDBPhoto(local("assets-library://1", "H"));
  // Each observer is handed the old and the new value; a missing id shows as "-".
  std::vector<std::string> seen;
  auto remoteToken = display->remoteID.observe(
      [&](const auto& from, const auto& to) { seen.push_back(from.value_or("-") + ">" + to.value_or("-")); });
  auto uploadToken = display->isUploading.observe(
      [&](bool from, bool to) { seen.push_back(std::string(from ? "up" : "idle") + ">" + (to ? "up" : "idle")); });
  display->isUploading.set(true);
  display->remoteID.set("R1");
  // One entry per change, in the order the values were set.
  EXPECT_EQ(seen, (std::vector<std::string>{"idle>up", "->R1"}));
  // deletedPhoto carries both the remote id and the asset URL.
  EXPECT_EQ(display->deletedPhoto().remoteID, "R1");
  EXPECT_EQ(display->deletedPhoto().assetURL, "assets-library://1");
}

TEST_F(DisplayPhotoTest, WhetherTheAssetIsStillInTheLibraryIsAskedOffTheMainThread) {
  // Only P1 is in the written library, so the URL with id P2 is absent.
  assettest::writeLibrary({{"P1", "IMG_0001.JPG", assettest::counting(10)}});
  const std::string present = "assets-library://asset/asset.JPG?id=P1&ext=JPG";
  const std::string gone = "assets-library://asset/asset.JPG?id=P2&ext=JPG";
  const auto photoOf = [](std::optional<std::string> url) {
    auto photo = std::make_shared<PXPhoto>();
    photo->assetURL = std::move(url);
    return photo;
  };
  struct Case {
    std::optional<std::string> url;
    bool exists;
  };
  // A missing URL and an empty one both answer false, as does an asset absent from the library.
  const Case cases[] = {{present, true}, {gone, false}, {std::nullopt, false}, {std::string(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    auto photo = photoOf(c.url);
    // std::async runs the check on another thread; the 60-second wait bounds a hang.
    auto answer = std::async(std::launch::async, [photo] { return photo->isExistInLibrary(); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.exists);
  }
  // The main thread never waits for the library.
  EXPECT_FALSE(photoOf(present)->isExistInLibrary());
}

TEST_F(DisplayPhotoTest, CollectionsAndSecondObjects) {
  PXPhotoCollection collection;
  for (double t : {1.0, 3.0, 2.0}) {
    auto p = std::make_shared<PXPhoto>();
    p->time = t;
    p->fastHash = "H" + std::to_string(static_cast<int>(t));
    collection.photos.push_back(p);
  }
  // The count stays 3: neither adding a blank photo nor reporting an upload with nullptr grows the
  // list.
  collection.addPhoto(std::make_shared<PXPhoto>());
  collection.reportPhotoUploaded(collection.photos[0], nullptr);
  EXPECT_EQ(collection.count(), 3u);
  // Default order is newest first by time: 3, 2, 1.
  collection.sortByDefaultOrder();
  EXPECT_EQ(collection.photos[0]->time, 3.0);
  EXPECT_EQ(collection.photos[2]->time, 1.0);
  // selectPhotoByHash reads only fastHashIndex, so H3 is not found until entered there, although a
  // photo with H3 is in photos.
  EXPECT_FALSE(collection.selectPhotoByHash("H3"));
  collection.fastHashIndex["H3"] = collection.photos[0];
  EXPECT_EQ(collection.selectPhotoByHash("H3"), collection.photos[0]);

  // secondObject gives element 1, or nullptr for lists shorter than two.
  EXPECT_EQ(secondObject(collection.photos), collection.photos[1]);
  EXPECT_EQ(secondObject(std::vector<std::shared_ptr<PXPhoto>>{collection.photos[0]}), nullptr);
  EXPECT_EQ(secondObject(std::vector<std::shared_ptr<PXPhoto>>{}), nullptr);
  // The asset-library URL counts as local; the other id and the empty one do not.
  EXPECT_TRUE(kPhotoIDIsLocalAsset("assets-library://asset/asset.JPG?id=1"));
  EXPECT_FALSE(kPhotoIDIsLocalAsset("L2Fzc2V0cy1saWJyYXJ5"));
  EXPECT_FALSE(kPhotoIDIsLocalAsset(""));
}

}  // namespace
