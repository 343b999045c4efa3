/*
 * Reads venue, city and story rows of the photo service, given as positional lists, into PXVenue,
 * PXCityInfo and PXStory, and describes the two stored tables to the record layer. Each reader
 * checks the row's shape before writing any field. The helpers turn none values into empty
 * optionals and strip size parameters from city thumbnail URLs. A story links itself only to
 * moments the caller already holds, matched by remote id, and loads none itself.
 */
#include "album/model/Models/PXVenue.h"

#include <functional>

#include "album/model/Models/PXMoment.h"
#include "platform/core/log.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "service/Core/Common/CommonUtil.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

// A row value as it comes: its text, nothing for none.
std::optional<std::string> asItComes(const platform::Value& value) {
  // Any value that is not none is taken as its text, so a number arrives as its digits.
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

// The URL without its query parameters that begin with "width" or "height".
std::string withoutSizeParameters(const std::string& url) {
  const std::size_t mark = url.find('?');
  if (mark == std::string::npos) return url;
  std::string kept;
  for (const std::string& parameter : platform::componentsSeparatedByString(url.substr(mark + 1), "&")) {
    if (parameter.starts_with("width") || parameter.starts_with("height")) continue;
    if (!kept.empty()) kept += "&";
    kept += parameter;
  }
  return url.substr(0, mark + 1) + kept;
}

}  // namespace

// ---------------------------------------------------------------- PXVenue

platform::RecordSchema PXVenue::describeRecord() {
  return platform::RecordSchema::of<PXVenue>("PXVenue", {
                                                            {"venueId", &PXVenue::venueId},
                                                            {"name", &PXVenue::name},
                                                            {"displayAddress", &PXVenue::displayAddress},
                                                            {"lat", &PXVenue::lat},
                                                            {"lng", &PXVenue::lng},
                                                            {"country", &PXVenue::country},
                                                            {"state", &PXVenue::state},
                                                            {"city", &PXVenue::city},
                                                            {"cityCode", &PXVenue::cityCode},
                                                            {"district", &PXVenue::district},
                                                            {"score", &PXVenue::score},
                                                        })
      .primaryKey("venueId");
}

bool PXVenue::setAttributesWithArray(const platform::Value& row) {
  if (!row.isList() || row.size() < 11) {
    platform::logWarning(kLog, "venue row not read: " + std::to_string(row.size()) + " values");
    return false;
  }
  venueId = row.at(0).stringValue();
  country = asItComes(row.at(1));
  state = asItComes(row.at(2));
  cityCode = asItComes(row.at(3));
  city = asItComes(row.at(4));
  displayAddress = asItComes(row.at(5));
  name = asItComes(row.at(6));
  // A row holding 116.4 then 39.9 at these places gives lng 116.4 and lat 39.9, and coordinate
  // then answers (39.9, 116.4).
  lng = static_cast<float>(row.at(7).doubleValue());
  lat = static_cast<float>(row.at(8).doubleValue());
  // The distance is read as an integer and only then widened to double.
  distance = static_cast<double>(row.at(9).intValue());
  score = static_cast<float>(row.at(10).doubleValue());
  // A row of exactly 11 values leaves district none, which also sends a "KD_" id to type 0 in
  // venueType.
  district = row.size() > 11 ? asItComes(row.at(11)) : std::nullopt;
  // The whole row is kept, values beyond the twelfth included.
  venueData = row;
  return true;
}

int PXVenue::venueType() const {
  // Checked in this order; a "KD_" id without a district matches none of the later prefixes and
  // answers 0.
  if (venueId.starts_with("KD_") && district) return 1;
  if (venueId.starts_with("FS_")) return 2;
  if (venueId.starts_with("US_")) return 3;
  return 0;
}

platform::CLLocationCoordinate2D PXVenue::coordinate() const {
  // The product is taken in double and is 0 whenever either value is 0: lat 0 with lng 116 answers
  // the invalid coordinate.
  if (static_cast<double>(lat) * static_cast<double>(lng) == 0) return platform::kCLLocationCoordinate2DInvalid;
  return {lat, lng};
}

// An empty id is never equal, even to the same venue. Because hash uses the id alone, equal venues
// always share a hash.
bool PXVenue::isEqual(const PXVenue& other) const { return !venueId.empty() && venueId == other.venueId; }

std::size_t PXVenue::hash() const { return std::hash<std::string>{}(venueId); }

std::string PXVenue::description() const {
  return platform::stringWithFormat("%@ %f %f", name, lat, lng);
}

// ---------------------------------------------------------------- PXCityInfo

platform::RecordSchema PXCityInfo::describeRecord() {
  return platform::RecordSchema::of<PXCityInfo>("PXCityInfo", {
                                                                  {"cityCode", &PXCityInfo::cityCode},
                                                                  {"cityName", &PXCityInfo::cityName},
                                                                  {"thumbnailUrl", &PXCityInfo::thumbnailUrl},
                                                              })
      .primaryKey("cityCode");
}

bool PXCityInfo::setAttributesFromArray(const platform::Value& row) {
  if (!row.isList() || row.size() < 3) {
    platform::logWarning(kLog, "city row not read: " + std::to_string(row.size()) + " values");
    return false;
  }
  cityCode = row.at(0).stringValue();
  // The second value is Base64 text and is stored decoded.
  cityName = CommonUtil::decBase64Str(row.at(1).stringValue());
  // A none URL stays none; any other is cut by withoutSizeParameters.
  thumbnailUrl = row.at(2).isNull() ? std::nullopt : std::optional(withoutSizeParameters(row.at(2).stringValue()));
  return true;
}

// ---------------------------------------------------------------- PXStory

std::shared_ptr<PXStory> PXStory::instanceWithArray(const platform::Value& row,
                                                    const std::vector<std::shared_ptr<PXMoment>>& known) {
  // Eight values are needed because index 7, the moment id list, is read; index 6 is skipped.
  if (!row.isList() || row.size() < 8) {
    platform::logWarning(kLog, "story row not read: " + std::to_string(row.size()) + " values");
    return nullptr;
  }
  auto story = std::make_shared<PXStory>();
  story->storyId = asItComes(row.at(0));
  story->cityCode = asItComes(row.at(1));
  // Each time is read as an integer and then widened to double.
  story->createTime = static_cast<double>(row.at(2).intValue());
  story->endTime = static_cast<double>(row.at(3).intValue());
  story->lastModifyTime = static_cast<double>(row.at(4).intValue());
  story->ifDel = row.at(5).boolValue();
  // For each listed id, the first matching moment in known is taken. An id with no match adds
  // nothing, and an id listed twice adds its moment twice. Cost is the number of ids times the
  // size of known.
  for (const platform::Value& id : row.at(7).list()) {
    const std::string remoteID = id.stringValue();
    for (const auto& moment : known) {
      // Null moments and moments without a remote id never match.
      if (moment && moment->remoteID && *moment->remoteID == remoteID) {
        story->moments.push_back(moment);
        break;
      }
    }
  }
  return story;
}
