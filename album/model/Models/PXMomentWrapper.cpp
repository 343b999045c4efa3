/*
 * Gives the timeline's texts for a wrapped moment. Every accessor tolerates a missing moment by
 * falling back to id 0, no ids, or time 0.
 */
#include "album/model/Models/PXMomentWrapper.h"

#include "album/model/Models/PXPhoto.h"
#include "platform/text/format.h"

std::shared_ptr<PXMomentWrapper> PXMomentWrapper::wrapperWithDBMoment(std::shared_ptr<PXMoment> moment) {
  auto wrapper = std::make_shared<PXMomentWrapper>();
  wrapper->dbMoment = std::move(moment);
  return wrapper;
}

std::int32_t PXMomentWrapper::ID() const { return dbMoment ? dbMoment->id : 0; }

std::optional<std::string> PXMomentWrapper::venueId() const {
  return dbMoment ? dbMoment->venueId : std::nullopt;
}

std::optional<std::string> PXMomentWrapper::remoteID() const {
  return dbMoment ? dbMoment->remoteID : std::nullopt;
}

// Worked out from the start time on each call, so it can differ from the stored dateString column.
std::string PXMomentWrapper::dateString() const { return dayStringOfTime(dbMoment ? dbMoment->startAt : 0); }

std::string PXMomentWrapper::yearMonthString() const {
  return kCAMomentYearMonthFormater().stringFromDate(platform::Date{dbMoment ? dbMoment->startAt : 0});
}

std::optional<std::string> PXMomentWrapper::timeString() const {
  // There is no text when the start is 0, even with photos, or when the collection is empty.
  if (!dbMoment || dbMoment->startAt == 0 || photoCollection.empty()) return std::nullopt;
  const auto hourMinute = [](const std::shared_ptr<PXPhoto>& photo) {
    return kCAMomentSubtitleHourMinuteFormater().stringFromDate(platform::Date{photo ? photo->time : 0});
  };
  if (photoCollection.size() == 1) return hourMinute(photoCollection.front());
  // photoCollection is newest first, so back() is the oldest. Photos at 09:05, 09:04 and 08:10
  // give "08:10 - 09:05", and a middle photo is never read.
  return platform::stringWithFormat("%@ - %@", hourMinute(photoCollection.back()), hourMinute(photoCollection.front()));
}

// The checks run in order, so hours 0 to 2 fail the first test and land in "上午" together with 10
// to 12.
std::string PXMomentWrapper::_timeFrameOfHour(int hour) {
  if (hour >= 3 && hour <= 9) return "早上";
  if (hour <= 12) return "上午";
  if (hour <= 16) return "下午";
  return "晚上";
}
