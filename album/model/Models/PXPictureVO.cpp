/*
 * Turns one positional picture row of the photo service into a value, rejecting short rows and
 * empty ids, then copies that value onto the stored picture of its id without saving.
 */
#include "album/model/Models/PXPictureVO.h"

#include "platform/core/log.h"
#include "service/Core/Common/CommonUtil.h"

namespace {

constexpr platform::LogCategory kLog{"album"};
// Indexes 0 to 8 are read, so any shorter row is rejected before reading.
constexpr std::size_t kPictureRowLength = 9;

}  // namespace

std::shared_ptr<PXPictureVO> PXPictureVO::initWithResponseArray(const platform::Value& row) {
  if (!row.isList() || row.size() < kPictureRowLength) {
    platform::logWarning(kLog, "picture row skipped: " + std::to_string(row.size()) + " values");
    return nullptr;
  }
  auto vo = std::make_shared<PXPictureVO>();
  vo->photoID = row.at(0).stringValue();
  if (vo->photoID.empty()) {
    platform::logWarning(kLog, "picture row skipped: no photo id");
    return nullptr;
  }
  // A path trimToNil turns to none leaves pathBase64 none instead of being encoded.
  if (auto path = trimToNil(row.at(1))) vo->pathBase64 = CommonUtil::encBase64Str(*path);
  vo->gcid = trimToNil(row.at(2));
  vo->tesselId = trimToNil(row.at(3));
  vo->fastHash = trimToNil(row.at(4));
  vo->hasExif = row.at(5).stringValue() == "1";
  vo->fileSize = static_cast<std::uint64_t>(row.at(6).intValue());
  vo->time = static_cast<std::uint64_t>(row.at(7).intValue());
  vo->aspectRatio = static_cast<float>(row.at(8).doubleValue());
  return vo;
}

std::shared_ptr<QMPicture> PXPictureVO::buildPicture() const {
  // A failed lookup gives nullptr; otherwise every field below is written onto the object the
  // record layer hands back, saved or new.
  auto picture = QMPicture::findOrCreateByPrimaryKey(platform::Value(photoID));
  if (!picture) return nullptr;
  picture->pathBase64 = pathBase64;
  picture->gcid = gcid;
  picture->tesselId = tesselId;
  picture->fastHash = fastHash;
  picture->hasExif = hasExif;
  picture->fileSize = fileSize;
  picture->time = static_cast<double>(time);
  picture->aspectRatio = aspectRatio;
  return picture;
}
