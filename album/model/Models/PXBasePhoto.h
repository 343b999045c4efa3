// The photo records of the album module: every photo it knows is a row of the
// signed-in user's database (QMDBManager made the tables). A camera-roll photo
// is a `PXLocalPhoto` (table "PXLocalPhoto"), a photo stored at the photo
// service a `QMPicture` (table "QMPicture"); both are `PXBasePhoto`s, which
// hold what the two share and have no table of their own. Moments and albums
// refer to photos by `photoID` only:
// - a camera-roll photo's id is the absolute text of its asset URL and begins
//   with "assets-library";
// - a stored picture's id is the photo service's id, the Base64 text of the
//   picture's path in the drive.
// `fastHash` (32 lower-case hex digits, see Assets/CAAssetExtensions.h) is the
// key by which a camera-roll photo and a stored picture are known to be the
// same photo.
//
// Also here: the none rule of the service's picture and moment rows
// (`trimToNil`) and the module's shared date formatters, each made once and
// formatting in the device's time zone (and the current locale):
// `kCAPicMomentDateFormater` "yyyy年MM月dd日" (the day string that groups
// photos into day moments), `kCAMomentYearMonthFormater` "yyyy年MM月" and
// `kCAMomentSubtitleHourMinuteFormater` "HH:mm"; `QMPicture::
// displayTimeFormatter` "yyyy-MM-dd HH:mm:ss" in the fixed zone 28,800 s east
// of Greenwich.
//
// Coordinates: `lat` and `lng` are 32-bit floats, 0 when no place is known.
// "QMPicture" declares its lat and lng columns integer; they are still bound
// as the floats they are (a REAL keeps its fraction in an integer column), so
// a latitude of 30.274 reads back as 30.274.
//
// Threads: records are made and changed on any thread (the moment sync's
// queue, the main thread); every statement runs on the record layer's
// database queue. A record object is not locked: the live object of a key is
// shared by all readers, who must not change it from two threads at once.
// The formatters may be used from any thread.
// Ownership: records are shared (`std::shared_ptr`, the record layer's
// identity map).
// Failure: as the record layer (false, nothing, logged); nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "album/model/DB/QMExtension.h"
#include "platform/core/value.h"
#include "platform/db/record.h"
#include "platform/photos/asset.h"
#include "platform/text/date_format.h"

class QMFile;

// The none rule of picture and moment rows: nothing for none, for a blank
// value (empty or only white space and newlines) and for exactly "0";
// otherwise the value's text unchanged (a number by its decimal text).
std::optional<std::string> trimToNil(const platform::Value& value);

const platform::DateFormatter& kCAPicMomentDateFormater();
const platform::DateFormatter& kCAMomentYearMonthFormater();
const platform::DateFormatter& kCAMomentSubtitleHourMinuteFormater();

// The day string ("yyyy年MM月dd日", device zone) of a time in seconds since 1970.
std::string dayStringOfTime(double secondsSince1970);

class PXBasePhoto : public platform::Record {
 public:
  std::string photoID;                    // the key (see the top of this file)
  std::optional<std::string> fastHash;    // 32 lower-case hex digits
  double time = 0;                        // seconds since 1970, whole seconds
  std::optional<std::string> dateString;  // day string of `time`
  std::uint64_t fileSize = 0;             // bytes
  float aspectRatio = 0;                  // height / width
  float lat = 0;                          // degrees; 0: no place
  float lng = 0;

  // Whether the record is a PXLocalPhoto.
  bool isLocalPhoto() const;
  // Replaces the fast hash by "<whole-second time>_<size>" ("%d_%d"), logging
  // "Warning: fileSize is zero: photoID:<id> " for a size of 0. Needs a
  // positive time: with none it changes nothing and answers false.
  bool setTestFashHash();
};

class PXLocalPhoto : public platform::RecordOf<PXLocalPhoto, PXBasePhoto>, public QMExtension<PXLocalPhoto> {
 public:
  std::optional<std::string> fileName;  // file name of the asset's default representation
  // In memory only: the photo service already holds a photo of this fast hash.
  bool vattr_already_exsits_in_remote_photos = false;

  static platform::RecordSchema describeRecord();

  // Fills the record from a camera-roll asset, in this order: `photoID` =
  // the asset's URL; `time` = its creation date cut to a whole second (0
  // without one); `fileName` and `fileSize` of its default representation;
  // `fastHash` (none when the read fails); `lat`/`lng` narrowed to float when
  // the asset has a place (else kept); `aspectRatio`; and, when `time` is not
  // 0, `dateString` = its day string (else kept). Saves nothing. False
  // without an asset, changing nothing.
  bool setAttributesFromAsset(const std::shared_ptr<platform::ALAsset>& asset);
};

class QMPicture : public platform::RecordOf<QMPicture, PXBasePhoto>, public QMExtension<QMPicture> {
 public:
  std::int64_t lastModifyTime = 0;  // seconds; the stored file's last modification
  std::optional<std::string> tesselId;
  std::optional<std::string> gcid;
  std::optional<std::string> pathBase64;  // Base64 of the path in the drive
  bool hasExif = false;

  static platform::RecordSchema describeRecord();
  // "yyyy-MM-dd HH:mm:ss" at 28,800 s east of Greenwich; nothing calls it.
  static const platform::DateFormatter& displayTimeFormatter();

  // Sets `time` and, from it, `dateString`.
  void setTimeAndDateString(double secondsSince1970);
  // The Base64 decoding of `photoID` (the path in the drive), worked out on
  // first use and kept; while `photoID` is empty, whatever was kept.
  std::optional<std::string> decodedFilePath() const;
  // A new, unsaved remote file entry of the picture: folder and name of the
  // decoded path, gcid, storage id, last modification and the path keys.
  std::shared_ptr<QMFile> convertQMFile() const;
  // "filePath = <decoded path> gcid = <gcid>".
  std::string description() const;

 private:
  mutable std::optional<std::string> decodedPath_;
};
