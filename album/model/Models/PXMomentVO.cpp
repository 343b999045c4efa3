/*
 * Turns one positional moment row of the photo service into a PXMomentVO, copies its values onto a
 * PXMoment, and writes and reads the keyed-archive form kept in the sync's resume file. A row is
 * read once by initWithResponseArray. buildMoment and setAttributeToMoment only read the value
 * object, so either may run any number of times on the same row.
 */
#include "album/model/Models/PXMomentVO.h"

#include <cmath>

#include "platform/core/log.h"
#include "platform/foundation/keyed_archive.h"

namespace {

constexpr platform::LogCategory kLog{"album"};
constexpr const char* kClassName = "PXMomentVO";

}  // namespace

std::shared_ptr<PXMomentVO> PXMomentVO::initWithResponseArray(const platform::Value& row) {
  if (!row.isList() || row.size() < 9) {
    platform::logWarning(kLog, "moment row skipped: " + std::to_string(row.size()) + " values");
    return nullptr;
  }
  auto vo = std::make_shared<PXMomentVO>();
  // A null first value leaves the remote id empty; any other value gives its text, so the number 7
  // becomes "7".
  if (!row.at(0).isNull()) vo->remoteID = row.at(0).stringValue();
  // Only the exact text "1" marks the row deleted; "0", blank or anything else leaves it live.
  vo->isDeleted = row.at(1).stringValue() == "1";
  vo->venueID = trimToNil(row.at(2));
  vo->geoInfo = trimToNil(row.at(4));
  vo->collageType = trimToNil(row.at(5));
  // Start and modification come from the integer value of their texts, so a row always gives whole
  // seconds.
  vo->startAt = static_cast<double>(row.at(6).intValue());
  vo->modifyAt = static_cast<double>(row.at(7).intValue());
  vo->photosCount = static_cast<std::uint64_t>(row.at(8).intValue());
  return vo;
}

std::shared_ptr<PXMoment> PXMomentVO::buildMoment() const {
  auto moment = PXMoment::create();
  moment->remoteID = remoteID;
  setAttributeToMoment(*moment);
  return moment;
}

void PXMomentVO::setAttributeToMoment(PXMoment& moment) const {
  moment.venueId = venueID;
  moment.collageType = collageType;
  moment.startAt = startAt;
  // The time is cut toward zero, so 1400000100.9 becomes 1400000100.
  moment.lastModifyTime = static_cast<std::int64_t>(std::trunc(modifyAt));
  moment.dateString = dayStringOfTime(startAt);
}

platform::Value PXMomentVO::archived() const {
  // The deletion flag, place text, collage type, picture rows and stored moment are not written.
  // An absent id leaves its key out rather than writing a null.
  platform::Dict fields{{"startAt", platform::Value(startAt)},
                        {"modifyAt", platform::Value(modifyAt)},
                        {"photosCount", platform::Value(static_cast<long long>(photosCount))},
                        {"extAlreadySaved", platform::Value(extAlreadySaved)}};
  if (remoteID) fields["remoteID"] = *remoteID;
  if (venueID) fields["venueID"] = *venueID;
  return platform::archivedObject(kClassName, std::move(fields));
}

std::shared_ptr<PXMomentVO> PXMomentVO::unarchived(const platform::Value& archive) {
  // An archive of any other class answers nothing before a value object is made.
  if (platform::archivedClassName(archive) != kClassName) return nullptr;
  auto vo = std::make_shared<PXMomentVO>();
  if (const platform::Value* v = archive.find("remoteID"); v && !v->isNull()) vo->remoteID = v->stringValue();
  if (const platform::Value* v = archive.find("venueID"); v && !v->isNull()) vo->venueID = v->stringValue();
  vo->startAt = archive["startAt"].doubleValue();
  vo->modifyAt = archive["modifyAt"].doubleValue();
  vo->photosCount = static_cast<std::uint64_t>(archive["photosCount"].intValue());
  vo->extAlreadySaved = archive["extAlreadySaved"].boolValue();
  return vo;
}
