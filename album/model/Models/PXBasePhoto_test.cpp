/*
 * Checks the photo records on the fixture's user database: the none rule, PXPictureVO's positional
 * reading of service rows, and buildPicture's merge into the stored live picture. It also checks
 * quoted ids, REAL coordinates in integer columns, stored columns, the formatters against the
 * system date command, asset filling, failed hash reads, file entries and the test fast hash. Some
 * tests close the store and reopen the database so values are read back from the file.
 */
#include "album/model/Models/PXBasePhoto.h"

#include <gtest/gtest.h>

#include "album/model/Assets/test_support.h"
#include "album/model/Models/PXPictureVO.h"
#include "album/model/test_support.h"
#include "platform/core/log.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMFileService/QMFile.h"

using platform::List;
using platform::Value;

namespace {

class PhotoRecordTest : public albumtest::AlbumModelTest {};

// A picture row of the photo service with the given values.
List pictureRow(Value id, Value path, Value gcid = "G", Value tesselId = "T", Value fastHash = "F", Value exif = "1",
                Value size = "2048", Value time = "1400000000", Value ratio = "0.75") {
  // Nine values in the order PXPictureVO reads them; each test overrides only the ones it varies.
  return {id, path, gcid, tesselId, fastHash, exif, size, time, ratio};
}

TEST_F(PhotoRecordTest, TrimToNilTakesBlankAndZeroAsNone) {
  struct Case {
    Value value;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {Value(), std::nullopt},   {"", std::nullopt},         {"   ", std::nullopt},   {" \t\n", std::nullopt},
      {"0", std::nullopt},       {Value(0), std::nullopt},   {"00", "00"},           {" 0", " 0"},
      {"abc", "abc"},            {Value(12), "12"},          {" a ", " a "},
  };
  // Value(0) reads as "0" and so is none, while "00", " 0" and " a " come back untrimmed.
  for (const Case& c : cases) EXPECT_EQ(trimToNil(c.value), c.result) << c.value.stringValue();
}

TEST_F(PhotoRecordTest, PictureRowsAreReadByPosition) {
  const std::string path = "/我的照片/IMG_0001.JPG";
  struct Case {
    const char* name;
    List row;
    bool read;
    std::string photoID;
    std::optional<std::string> pathBase64, gcid, tesselId, fastHash;
    bool hasExif;
    std::uint64_t fileSize, time;
    float aspectRatio;
  };
  // A blank or "0" field reads as none, and size "x" or a blank time or ratio reads as 0. hasExif
  // is set only by "1" or 1, and a numeric id becomes its decimal text while the id "0" stays.
  // Fewer than nine values, no values, or an empty id read as nothing.
  const Case cases[] = {
      {"every field",
       pictureRow("P1", path),
       true, "P1", CommonUtil::encBase64Str(path), "G", "T", "F", true, 2048, 1400000000, 0.75f},
      {"blank and zero fields are none",
       pictureRow("0", " ", "0", "", "\t", "0", "x", "", ""),
       true, "0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, 0, 0, 0.0f},
      {"a numeric id becomes its text, numbers read as numbers",
       pictureRow(Value(1234567890123LL), "0", "G", "T", "F", Value(1), Value(99), Value(1400000000.9), Value(1.5)),
       true, "1234567890123", std::nullopt, "G", "T", "F", true, 99, 1400000000, 1.5f},
      {"exif only for \"1\"",
       pictureRow("P2", path, "G", "T", "F", "true"),
       true, "P2", CommonUtil::encBase64Str(path), "G", "T", "F", false, 2048, 1400000000, 0.75f},
      {"eight values", List{"P3", path, "G", "T", "F", "1", "1", "1"}, false},
      {"no values", List{}, false},
      {"an empty id", pictureRow("", path), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vo = PXPictureVO::initWithResponseArray(Value(c.row));
    ASSERT_EQ(vo != nullptr, c.read);
    if (!vo) continue;
    EXPECT_EQ(vo->photoID, c.photoID);
    EXPECT_EQ(vo->pathBase64, c.pathBase64);
    EXPECT_EQ(vo->gcid, c.gcid);
    EXPECT_EQ(vo->tesselId, c.tesselId);
    EXPECT_EQ(vo->fastHash, c.fastHash);
    EXPECT_EQ(vo->hasExif, c.hasExif);
    EXPECT_EQ(vo->fileSize, c.fileSize);
    EXPECT_EQ(vo->time, c.time);
    EXPECT_EQ(vo->aspectRatio, c.aspectRatio);
  }
  EXPECT_FALSE(PXPictureVO::initWithResponseArray(Value("not a row")));
}

// A row for a stored id changes the live picture in place. Its service fields take the row's
// values, none included, while lastModifyTime, lat and dateString keep theirs.
TEST_F(PhotoRecordTest, BuildPictureOverwritesTheStoredPictureAndKeepsTheRest) {
  auto stored = QMPicture::create();
  stored->photoID = "P1";
  stored->pathBase64 = "old path";
  stored->gcid = "old gcid";
  stored->setTimeAndDateString(1300000000);
  stored->lastModifyTime = 77;
  stored->lat = 30.274f;
  stored->lng = 120.155f;
  ASSERT_TRUE(stored->save());

  // A none path replaces the stored one.
  auto picture = PXPictureVO::initWithResponseArray(Value(pictureRow("P1", "0", "0")))->buildPicture();
  EXPECT_EQ(picture.get(), stored.get());  // the same live object
  EXPECT_EQ(picture->pathBase64, std::nullopt);
  EXPECT_EQ(picture->gcid, std::nullopt);
  EXPECT_EQ(picture->tesselId, "T");
  EXPECT_EQ(picture->time, 1400000000);
  EXPECT_EQ(picture->dateString, "2011年03月13日");  // kept: the day of 1,300,000,000
  EXPECT_EQ(picture->lastModifyTime, 77);
  EXPECT_EQ(picture->lat, 30.274f);
  // Nothing saved.
  EXPECT_EQ(sqlite3("SELECT pathBase64, gcid, time FROM QMPicture;"), "old path|old gcid|1300000000\n");

  // An id with no stored picture gives a new unsaved one whose dateString stays none.
  auto fresh = PXPictureVO::initWithResponseArray(Value(pictureRow("P2", "/a.jpg")))->buildPicture();
  EXPECT_FALSE(fresh->isSaved());
  EXPECT_EQ(fresh->photoID, "P2");
  EXPECT_EQ(fresh->dateString, std::nullopt);
}

// Two pictures, one whose id holds quotes and SQL text. Reading that one back by its row and
// saving it must change only its own row, leaving R1's gcid empty.
TEST_F(PhotoRecordTest, AHostileIdMatchesOnlyItself) {
  for (const char* id : {"R1", "R1' OR '1'='1"}) {
    auto picture = QMPicture::create();
    picture->photoID = id;
    ASSERT_TRUE(picture->save());
  }
  auto hostile = PXPictureVO::initWithResponseArray(Value(pictureRow("R1' OR '1'='1", "/x.jpg")))->buildPicture();
  EXPECT_EQ(hostile->photoID, "R1' OR '1'='1");
  hostile->gcid = "changed";
  ASSERT_TRUE(hostile->save());
  EXPECT_EQ(sqlite3("SELECT photoID, ifnull(gcid, '-') FROM QMPicture ORDER BY photoID;"),
            "R1|-\nR1' OR '1'='1|changed\n");
}

TEST_F(PhotoRecordTest, CoordinatesKeepTheirFractionInTheIntegerColumnsOfPictures) {
  auto picture = QMPicture::create();
  picture->photoID = "P1";
  picture->lat = 30.274f;
  picture->lng = -120.5f;
  ASSERT_TRUE(picture->save());
  // typeof answers real despite the integer declaration; round is needed because the float widened
  // to double is not exactly 30.274.
  EXPECT_EQ(sqlite3("SELECT typeof(lat), typeof(lng), round(lat, 3), lng FROM QMPicture;"), "real|real|30.274|-120.5\n");

  auto local = PXLocalPhoto::create();
  local->photoID = "assets-library://1";
  local->lat = 31.25f;
  ASSERT_TRUE(local->save());
  // The last references are dropped before the store is closed and the user's database is opened
  // again for the rereads.
  picture.reset();
  local.reset();

  platform::RecordStore::shared().close();
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("U-album"));
  auto reread = QMPicture::findByPrimaryKey("P1");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->lat, 30.274f);
  EXPECT_EQ(reread->lng, -120.5f);
  EXPECT_EQ(PXLocalPhoto::findByPrimaryKey("assets-library://1")->lat, 31.25f);
}

TEST_F(PhotoRecordTest, RecordsStoreTheColumnsOfTheirTables) {
  auto local = PXLocalPhoto::create();
  local->photoID = "assets-library://asset/asset.JPG?id=1&ext=JPG";
  local->fastHash = "0123456789abcdef0123456789abcdef";
  local->time = 1400000000;
  local->dateString = "2014年05月14日";
  local->aspectRatio = 0.75f;
  local->fileName = "IMG_0001.JPG";
  local->fileSize = 4096;
  local->vattr_already_exsits_in_remote_photos = true;
  ASSERT_TRUE(local->save());
  // SELECT * answers the columns in schema order; unset lat and lng read 0.0, and the flag has no
  // column.
  EXPECT_EQ(sqlite3("SELECT * FROM PXLocalPhoto;"),
            "assets-library://asset/asset.JPG?id=1&ext=JPG|0123456789abcdef0123456789abcdef|1400000000|"
            "2014年05月14日|0.75|0.0|0.0|IMG_0001.JPG|4096\n");

  auto picture = QMPicture::create();
  picture->photoID = CommonUtil::encBase64Str("/照片/a.jpg");
  picture->setTimeAndDateString(1400000000);
  picture->lastModifyTime = 1400000100;
  picture->fileSize = 10;
  picture->tesselId = "T";
  picture->gcid = "G";
  picture->pathBase64 = picture->photoID;
  picture->hasExif = true;
  ASSERT_TRUE(picture->save());
  EXPECT_EQ(sqlite3("SELECT time, lastModifyTime, dateString, fileSize, tesselId, gcid, hasExif FROM QMPicture;"),
            "1400000000|1400000100|2014年05月14日|10|T|G|1\n");

  // The in-memory flag is no column and starts false.
  const std::string localID = local->photoID, pictureID = picture->photoID;
  local.reset();
  picture.reset();
  platform::RecordStore::shared().close();
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("U-album"));
  auto reread = PXLocalPhoto::findByPrimaryKey(localID);
  ASSERT_TRUE(reread);
  EXPECT_FALSE(reread->vattr_already_exsits_in_remote_photos);
  EXPECT_TRUE(reread->isLocalPhoto());
  EXPECT_FALSE(QMPicture::findByPrimaryKey(pictureID)->isLocalPhoto());
}

TEST_F(PhotoRecordTest, DayStringsFollowTheDeviceZoneAsDateDoes) {
  // Fractional and year-boundary times. The expected text comes from the system date command in
  // the named zone, so the device zone must agree with it.
  for (double t : {0.0, 1400000000.0, 1400000000.9, 1419955200.0, 1420041599.0, 1582934400.0}) {
    SCOPED_TRACE(t);
    const auto whole = static_cast<long long>(t);
    const std::string expected = platform::commandOutput("TZ=Asia/Shanghai date -d @" + std::to_string(whole) +
                                                         " '+%Y年%m月%d日|%Y年%m月|%H:%M'");
    auto picture = QMPicture::create();
    // The day string gets the whole second, while the other two formatters get the raw t.
    picture->setTimeAndDateString(static_cast<double>(whole));
    EXPECT_EQ(*picture->dateString + "|" + kCAMomentYearMonthFormater().stringFromDate(platform::Date{t}) + "|" +
                  kCAMomentSubtitleHourMinuteFormater().stringFromDate(platform::Date{t}) + "\n",
              expected);
  }
  // The display formatter keeps +8 hours whatever the device zone.
  platform::TimeZone::setDevice(platform::TimeZone::utc());
  EXPECT_EQ(QMPicture::displayTimeFormatter().stringFromDate(platform::Date{1400000000}), "2014-05-14 00:53:20");
  EXPECT_EQ(dayStringOfTime(1400000000), "2014年05月13日");
  EXPECT_EQ(&kCAPicMomentDateFormater(), &kCAPicMomentDateFormater());
}

TEST_F(PhotoRecordTest, ALocalPhotoIsFilledFromItsAsset) {
  // P1 has a fractional creation time, P0 a time of 0, and P9 a place and 3000 by 4000 pixels.
  assettest::Asset placedAsset{"P9", "IMG_0009.JPG", assettest::counting(100)};
  placedAsset.place = platform::CLLocationCoordinate2D{30.274, 120.155};
  placedAsset.dimensions = platform::PixelSize{3000, 4000};
  assettest::writeLibrary({{"P1", "IMG_0001.JPG", assettest::counting(1000), platform::ALAssetTypePhoto, 1400000000.9},
                           {"P0", "IMG_0000.JPG", assettest::counting(40), platform::ALAssetTypePhoto, 0},
                           placedAsset});
  auto asset = assettest::assetWithId("P1", "IMG_0001.JPG");
  auto undated = assettest::assetWithId("P0", "IMG_0000.JPG");
  auto placedInLibrary = assettest::assetWithId("P9", "IMG_0009.JPG");
  ASSERT_TRUE(asset && undated && placedInLibrary);

  // A library asset that knows no place and no pixel size.
  auto photo = PXLocalPhoto::create();
  ASSERT_TRUE(photo->setAttributesFromAsset(asset));
  EXPECT_EQ(photo->photoID, "assets-library://asset/asset.JPG?id=P1&ext=JPG");
  EXPECT_EQ(photo->time, 1400000000.0);  // the fraction dropped, not rounded
  EXPECT_EQ(photo->fileName, "IMG_0001.JPG");
  EXPECT_EQ(photo->fileSize, 1000u);
  // The record's hash must equal buildFastMD5Hash of the same asset and must be present.
  EXPECT_EQ(photo->fastHash, buildFastMD5Hash(asset));
  EXPECT_TRUE(photo->fastHash);
  EXPECT_EQ(photo->lat, 0.0f);
  EXPECT_EQ(photo->lng, 0.0f);
  EXPECT_EQ(photo->aspectRatio, 0.0f);
  EXPECT_EQ(*photo->dateString + "\n",
            platform::commandOutput("TZ=Asia/Shanghai date -d @1400000000 '+%Y年%m月%d日'"));
  EXPECT_TRUE(photo->save());
  EXPECT_EQ(sqlite3("select time, fileName, fileSize, typeof(lat) from PXLocalPhoto"),
            "1400000000|IMG_0001.JPG|1000|real\n");

  // With a place and a pixel size from the library; the place narrowed to float.
  auto placed = PXLocalPhoto::create();
  ASSERT_TRUE(placed->setAttributesFromAsset(placedInLibrary));
  EXPECT_EQ(placed->photoID, "assets-library://asset/asset.JPG?id=P9&ext=JPG");
  EXPECT_EQ(placed->lat, 30.274f);
  EXPECT_EQ(placed->lng, 120.155f);
  // Height over width: 4000 / 3000.
  EXPECT_EQ(placed->aspectRatio, 4000.0f / 3000.0f);

  // An asset without a place keeps the record's; a time of 0 keeps its day.
  auto kept = PXLocalPhoto::create();
  kept->lat = 1.5f;
  kept->dateString = "2000年01月01日";
  // P0's time is 0, so the lat and dateString set beforehand survive.
  ASSERT_TRUE(kept->setAttributesFromAsset(undated));
  EXPECT_EQ(kept->time, 0.0);
  EXPECT_EQ(kept->lat, 1.5f);
  EXPECT_EQ(kept->dateString, "2000年01月01日");

  // No asset: nothing changes.
  EXPECT_FALSE(kept->setAttributesFromAsset(nullptr));
  // The id still comes from the earlier P0 call.
  EXPECT_EQ(kept->photoID, "assets-library://asset/asset.JPG?id=P0&ext=JPG");
}

TEST_F(PhotoRecordTest, ALocalPhotoOfAnUnreadableAssetHasNoFastHash) {
  assettest::writeLibrary({{"P1", "IMG_0001.JPG", assettest::counting(1000)}});
  auto asset = assettest::assetWithId("P1", "IMG_0001.JPG");
  ASSERT_TRUE(asset);
  platform::FaultInjectingFileSystem faults;
  // Every read of that file fails, so the stale hash is cleared while the size, taken from the
  // representation, is still 1000.
  faults.injectAlways(platform::FileOperation::Read, platform::FileFault::Failure, "IMG_0001.JPG");
  platform::ScopedFileSystem use(faults);
  auto photo = PXLocalPhoto::create();
  photo->fastHash = "stale";
  ASSERT_TRUE(photo->setAttributesFromAsset(asset));
  EXPECT_EQ(photo->fastHash, std::nullopt);
  EXPECT_EQ(photo->fileSize, 1000u);
}

TEST_F(PhotoRecordTest, APictureDecodesItsPathAndBecomesAFileEntry) {
  const std::string path = "/照片/2014/IMG_0001.JPG";
  auto picture = QMPicture::create();
  // An empty id decodes to none.
  EXPECT_EQ(picture->decodedFilePath(), std::nullopt);
  picture->photoID = CommonUtil::encBase64Str(path);
  picture->gcid = "ABCDEF0123";
  picture->tesselId = "T1";
  picture->lastModifyTime = 1400000100;
  EXPECT_EQ(picture->decodedFilePath(), path);
  // Kept once worked out.
  picture->photoID = CommonUtil::encBase64Str("/other.jpg");
  // The path cached by the first decode is kept.
  EXPECT_EQ(picture->decodedFilePath(), path);
  EXPECT_EQ(picture->description(), "filePath = " + path + " gcid = ABCDEF0123");

  auto file = picture->convertQMFile();
  EXPECT_FALSE(file->isSaved());
  EXPECT_EQ(file->parentPath, "/照片/2014");
  EXPECT_EQ(file->fileName, "IMG_0001.JPG");
  EXPECT_EQ(file->path(), path);
  EXPECT_EQ(file->gcid, "ABCDEF0123");
  EXPECT_EQ(file->tesselId, "T1");
  EXPECT_EQ(file->lastModifyDate, 1400000100);
  EXPECT_EQ(file->pathHash, CommonUtil::getKeyWithPath(path));
  EXPECT_EQ(file->parentPathHash, CommonUtil::getKeyWithPath(std::string("/照片/2014")));

  auto noPath = QMPicture::create();
  // With neither path nor gcid, both print as "(null)".
  EXPECT_EQ(noPath->description(), "filePath = (null) gcid = (null)");
}

TEST_F(PhotoRecordTest, TheTestFastHashJoinsTimeAndSize) {
  auto photo = PXLocalPhoto::create();
  photo->photoID = "assets-library://1";
  photo->time = 1400000000.9;
  photo->fileSize = 4096;
  EXPECT_TRUE(photo->setTestFashHash());
  EXPECT_EQ(photo->fastHash, "1400000000_4096");

  platform::LogCapture capture;
  photo->fileSize = 0;
  // A size of 0 still succeeds and logs the warning with the id.
  EXPECT_TRUE(photo->setTestFashHash());
  EXPECT_EQ(photo->fastHash, "1400000000_0");
  EXPECT_TRUE(capture.contains("Warning: fileSize is zero: photoID:assets-library://1 "));

  photo->time = 0;
  // A time of 0 fails and keeps the previous hash.
  EXPECT_FALSE(photo->setTestFashHash());
  EXPECT_EQ(photo->fastHash, "1400000000_0");
}

}  // namespace
