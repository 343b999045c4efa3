// PXMomentVO: one moment row of the photo service, and its archive form (the
// moment sync keeps the rows it has not finished in its resume file).
//
// A row is read by position: 0 remote id (its text), 1 deleted ("1" only),
// 2 venue id, 4 place text, 5 collage type (none rule), 6 start, 7 last
// modification, 8 photo count (integer values of the texts); 3 is not read. A
// row that is not a list or has fewer than nine values is skipped
// (`initWithResponseArray` answers nothing, logged).
//
// `buildMoment` makes a new unsaved moment with the row's remote id and
// `setAttributeToMoment`'s values: venue id, collage type, start, the
// modification time cut to whole seconds and the day string of the start (a
// moment's remote id is left alone there, and nothing is saved).
//
// Archive: `archived()` is a keyed-archive object (platform/foundation/
// keyed_archive.h) of class "PXMomentVO" with exactly the keys "remoteID" and
// "venueID" (when present), "startAt", "modifyAt" (reals), "photosCount"
// (integer) and "extAlreadySaved" (bool); `unarchived` reads them back and
// leaves the deletion flag, the place text, the collage type, the picture rows
// and the stored moment empty.
//
// Threads: a plain value; `buildMoment` from any thread.
// Failure: short rows and archives of another class answer nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/Models/PXMoment.h"
#include "album/model/Models/PXPictureVO.h"
#include "platform/core/value.h"

class PXMomentVO {
 public:
  std::shared_ptr<PXMoment> dbMoment;  // the stored moment of this remote id, attached by the sync
  std::optional<std::string> remoteID;
  std::optional<std::string> venueID;
  bool extAlreadySaved = false;
  bool isDeleted = false;
  std::optional<std::string> geoInfo;
  std::optional<std::string> collageType;
  double startAt = 0;
  double modifyAt = 0;
  std::uint64_t photosCount = 0;
  std::vector<std::shared_ptr<PXPictureVO>> pictureVOArray;  // attached by the photo-service client

  static std::shared_ptr<PXMomentVO> initWithResponseArray(const platform::Value& row);
  std::shared_ptr<PXMoment> buildMoment() const;
  void setAttributeToMoment(PXMoment& moment) const;

  platform::Value archived() const;
  static std::shared_ptr<PXMomentVO> unarchived(const platform::Value& archive);
};
