// PXMomentWrapper: a moment as the timeline shows it, with its display photos
// (newest first, filled by the moments cache); each photo refers back to its
// wrapper without owning it.
//
// Texts, in the device's time zone: `dateString` the day string of the
// moment's start ("yyyy年MM月dd日", worked out anew, not the stored column),
// `yearMonthString` "yyyy年MM月", `timeString` nothing when the start is 0 or
// there is no photo, the "HH:mm" of the one photo, or "<oldest> - <newest>"
// from the last and the first photo of the collection. `_timeFrameOfHour`:
// "早上" for 3 to 9, "上午" for any other hour up to 12, "下午" for 13 to 16,
// "晚上" above.
//
// Threads: the main thread (the moments cache publishes wrappers there).
// Ownership: wrappers are shared; a wrapper owns its moment and its photos.
// Failure: none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/Models/PXMoment.h"

class PXPhoto;

class PXMomentWrapper {
 public:
  std::shared_ptr<PXMoment> dbMoment;
  std::vector<std::shared_ptr<PXPhoto>> photoCollection;  // newest first

  static std::shared_ptr<PXMomentWrapper> wrapperWithDBMoment(std::shared_ptr<PXMoment> moment);

  std::int32_t ID() const;
  std::optional<std::string> venueId() const;
  std::optional<std::string> remoteID() const;
  std::string dateString() const;
  std::string yearMonthString() const;
  std::optional<std::string> timeString() const;
  static std::string _timeFrameOfHour(int hour);
};
