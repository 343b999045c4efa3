/*
 * Implements the photo records. It holds the none rule for service values and the shared date
 * formatters, each a function-local static built on first use. It also holds the schemas mapping
 * each record's fields to its table's columns, the filling of a camera-roll record from its asset,
 * and QMPicture's cached path decoding and file-entry conversion. Nothing here saves a record;
 * callers save after filling.
 */
#include "album/model/Models/PXBasePhoto.h"

#include <algorithm>
#include <cmath>

#include "album/model/Assets/CAAssetExtensions.h"
#include "album/model/Models/PXNumericDateText.h"
#include "platform/core/log.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Common/FastHash.h"
#include "transfer/Services/QMFileService/QMFile.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

}  // namespace

// None is tested before the text. Exactly "0", or text that trims to nothing, gives none; any
// other text is answered untrimmed, so " 0" and " a " survive.
std::optional<std::string> trimToNil(const platform::Value& value) {
  if (value.isNull()) return std::nullopt;
  std::string text = value.stringValue();
  if (text == "0" || platform::trimming(text, platform::CharacterSet::whitespaceAndNewline()).empty()) {
    return std::nullopt;
  }
  return text;
}

const platform::DateFormatter& kCAPicMomentDateFormater() {
  // Function-local statics are built once on first call, and the language makes that
  // initialisation thread-safe.
  static const platform::DateFormatter formatter("yyyy年MM月dd日");
  return formatter;
}

const platform::DateFormatter& kCAMomentYearMonthFormater() {
  static const platform::DateFormatter formatter("yyyy年MM月");
  return formatter;
}

const platform::DateFormatter& kCAMomentSubtitleHourMinuteFormater() {
  static const platform::DateFormatter formatter("HH:mm");
  return formatter;
}

std::string dayStringOfTime(double secondsSince1970) {
  // The same text as kCAPicMomentDateFormater's, made without ICU's formatting where it can be.
  static const auto* dayText = new PXNumericDateText(kCAPicMomentDateFormater().pattern());
  return dayText->stringFromDate(platform::Date{secondsSince1970});
}

// ---------------------------------------------------------------- PXBasePhoto

bool PXBasePhoto::isLocalPhoto() const { return dynamic_cast<const PXLocalPhoto*>(this) != nullptr; }

bool PXBasePhoto::setTestFashHash() {
  // Written as !(time > 0), so zero, negative and NaN times all fail before the hash is touched.
  if (!(time > 0)) {
    platform::logWarning(kLog, "setTestFashHash: no time: photoID:" + photoID);
    return false;
  }
  if (fileSize == 0) {
    platform::logWarning(kLog, platform::stringWithFormat("Warning: fileSize is zero: photoID:%@ ", photoID));
  }
  // The cast drops the fraction: time 1400000000.9 with size 4096 gives "1400000000_4096"; a size
  // of 0 only logged above still gives "…_0".
  fastHash = platform::stringWithFormat("%d_%d", static_cast<std::int64_t>(time), fileSize);
  return true;
}

// ---------------------------------------------------------------- PXLocalPhoto

platform::RecordSchema PXLocalPhoto::describeRecord() {
  return platform::RecordSchema::of<PXLocalPhoto>("PXLocalPhoto", {
                                                                      {"photoID", &PXLocalPhoto::photoID},
                                                                      {"fastHash", &PXLocalPhoto::fastHash},
                                                                      {"time", &PXLocalPhoto::time},
                                                                      {"dateString", &PXLocalPhoto::dateString},
                                                                      {"aspectRatio", &PXLocalPhoto::aspectRatio},
                                                                      {"lat", &PXLocalPhoto::lat},
                                                                      {"lng", &PXLocalPhoto::lng},
                                                                      {"fileName", &PXLocalPhoto::fileName},
                                                                      {"fileSize", &PXLocalPhoto::fileSize},
                                                                  })
      .primaryKey("photoID");
}

bool PXLocalPhoto::setAttributesFromAsset(const std::shared_ptr<platform::ALAsset>& asset) {
  if (!asset) return false;
  photoID = assetURL(*asset);
  const auto created = creationDate(*asset);
  // trunc cuts toward zero, so 1400000000.9 becomes 1400000000; an asset with no creation date
  // gives 0.
  time = created ? std::trunc(created->seconds) : 0;
  // One representation serves the name, the size, the fast hash and the
  // pixel size: the asset's file is opened once.
  const auto rep = asset->defaultRepresentation();
  fileName = rep ? std::optional<std::string>(rep->filename()) : std::nullopt;
  const std::int64_t size = rep ? rep->size() : 0;
  // A negative size is clamped to 0 for the unsigned field, while the signed size is what the hash
  // is given.
  fileSize = static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
  if (rep) {
    // An empty hash, as when reading the file fails, clears fastHash rather than keeping an
    // earlier value; no representation clears it too.
    std::string hash = fileHashStringOfRepresentation(*rep, size, isPhoto(*asset));
    fastHash = hash.empty() ? std::nullopt : std::optional<std::string>(std::move(hash));
  } else {
    fastHash = std::nullopt;
  }
  // Without a place, lat and lng keep what the record already held.
  if (const auto place = location(*asset)) {
    lat = static_cast<float>(place->coordinate().latitude);
    lng = static_cast<float>(place->coordinate().longitude);
  }
  aspectRatio = aspectRatioOfRepresentation(rep.get());
  // A time of 0 leaves dateString as it was, so an undated asset does not get the day of 1970.
  if (time != 0) dateString = dayStringOfTime(time);
  return true;
}

// ---------------------------------------------------------------- QMPicture

platform::RecordSchema QMPicture::describeRecord() {
  return platform::RecordSchema::of<QMPicture>("QMPicture", {
                                                                {"photoID", &QMPicture::photoID},
                                                                {"fastHash", &QMPicture::fastHash},
                                                                {"time", &QMPicture::time},
                                                                {"lastModifyTime", &QMPicture::lastModifyTime},
                                                                {"dateString", &QMPicture::dateString},
                                                                {"aspectRatio", &QMPicture::aspectRatio},
                                                                {"lat", &QMPicture::lat},
                                                                {"lng", &QMPicture::lng},
                                                                {"fileSize", &QMPicture::fileSize},
                                                                {"tesselId", &QMPicture::tesselId},
                                                                {"gcid", &QMPicture::gcid},
                                                                {"pathBase64", &QMPicture::pathBase64},
                                                                {"hasExif", &QMPicture::hasExif},
                                                            })
      .primaryKey("photoID");
}

const platform::DateFormatter& QMPicture::displayTimeFormatter() {
  // The fixed zone keeps this text the same whatever the device zone is.
  static const platform::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", std::nullopt,
                                                 platform::TimeZone::forSecondsFromGMT(28800));
  return formatter;
}

void QMPicture::setTimeAndDateString(double secondsSince1970) {
  time = secondsSince1970;
  // Unlike setAttributesFromAsset, a time of 0 here still sets the day string.
  dateString = dayStringOfTime(secondsSince1970);
}

std::optional<std::string> QMPicture::decodedFilePath() const {
  // Decodes only while nothing is cached and photoID is non-empty. Once cached, later changes to
  // photoID are not seen.
  if (!decodedPath_ && !photoID.empty()) decodedPath_ = CommonUtil::decBase64Str(photoID);
  return decodedPath_;
}

std::shared_ptr<QMFile> QMPicture::convertQMFile() const {
  auto file = QMFile::create();
  // With no decoded path, folder, name and both path keys are all made from the empty text.
  const std::string path = decodedFilePath().value_or("");
  const std::string folder = platform::deletingLastPathComponent(path);
  file->parentPath = folder;
  file->fileName = platform::lastPathComponent(path);
  file->gcid = gcid;
  file->tesselId = tesselId;
  file->lastModifyDate = lastModifyTime;
  file->pathHash = CommonUtil::getKeyWithPath(path);
  file->parentPathHash = CommonUtil::getKeyWithPath(folder);
  return file;
}

std::string QMPicture::description() const {
  // A none path or gcid prints as "(null)".
  return platform::stringWithFormat("filePath = %@ gcid = %@", decodedFilePath(), gcid);
}
