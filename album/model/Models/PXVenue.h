// Places, cities and stories of the album module.
//
// `PXVenue` (table "PXVenue"): a place a moment can be tied to, filled from
// the photo service's venue rows. A row is read by position, values taken as
// they come (no none rule): 0 id, 1 country, 2 state, 3 city code, 4 city,
// 5 display address, 6 name, 7 longitude, 8 latitude (longitude first),
// 9 distance (integer), 10 score, 11 district (only in rows of 12 values). A
// row of fewer than 11 values, or no list, fills nothing (`setAttributesWithArray`
// answers false). The place's source is its id's prefix (`venueType`): 1 for
// "KD_" with a district, 2 for "FS_", 3 for "US_", else 0 ("KD_" without a
// district too). `coordinate` is (lat, lng), or the platform's invalid
// coordinate when `lat` × `lng` is 0 (a place the service gave no position).
// Two venues are equal when both have an id and the ids are
// equal, whatever else they hold; the hash is the id's.
//
// `PXCityInfo` (table "PXCityInfo") and `PXStory` (not stored) are read from
// their rows by `setAttributesFromArray` and `instanceWithArray`; nothing
// fills them yet.
//
// Threads: records from any thread (the record layer's queue runs the
// statements); a record object is not locked.
// Failure: short or malformed rows fill nothing and never fail.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/DB/QMExtension.h"
#include "platform/core/value.h"
#include "platform/db/record.h"
#include "platform/foundation/location.h"

class PXMoment;

class PXVenue : public platform::RecordOf<PXVenue>, public QMExtension<PXVenue> {
 public:
  std::string venueId;  // the key; its first three characters name the source
  std::optional<std::string> name;
  std::optional<std::string> displayAddress;
  float lat = 0;
  float lng = 0;
  std::optional<std::string> country;
  std::optional<std::string> state;
  std::optional<std::string> city;
  std::optional<std::string> cityCode;
  std::optional<std::string> district;
  double score = 0;

  // In memory only.
  double distance = 0;          // from the searched coordinate, as the service gave it
  std::uint64_t mapLevel = 0;   // never set
  platform::Value venueData;    // the row the venue was last filled from

  static platform::RecordSchema describeRecord();

  // Fills the venue from a venue row and keeps the row; saves nothing. False
  // (and nothing changed) for a row of fewer than 11 values.
  bool setAttributesWithArray(const platform::Value& row);
  // 0 to 3, see the top of this file.
  int venueType() const;
  platform::CLLocationCoordinate2D coordinate() const;
  bool isEqual(const PXVenue& other) const;
  std::size_t hash() const;
  // "<name> <lat> <lng>" ("%@ %f %f").
  std::string description() const;
};

class PXCityInfo : public platform::RecordOf<PXCityInfo>, public QMExtension<PXCityInfo> {
 public:
  std::string cityCode;  // the key
  std::optional<std::string> cityName;
  std::optional<std::string> thumbnailUrl;

  static platform::RecordSchema describeRecord();

  // Reads a city row: 0 the code, 1 the name in Base64 (decoded), 2 the
  // thumbnail URL without its query parameters that begin with "width" or
  // "height" (the others kept in order; a URL that loses them all keeps its
  // "?"). Saves nothing; false (nothing changed) for a row of fewer than 3
  // values.
  bool setAttributesFromArray(const platform::Value& row);
};

class PXStory {
 public:
  std::optional<std::string> storyId;
  std::optional<std::string> cityCode;
  double createTime = 0;
  double endTime = 0;
  double lastModifyTime = 0;
  bool ifDel = false;
  std::vector<std::shared_ptr<PXMoment>> moments;

  // Reads a story row: 0 id, 1 city code, 2 to 4 the three times, 5 the
  // deletion flag, 7 the list of the story's moment remote ids (6 is not
  // read). `moments` keeps, in the row's order, the moments of `known` whose
  // remote id the row lists (none known: an empty list). Nothing for a row of
  // fewer than 8 values.
  static std::shared_ptr<PXStory> instanceWithArray(const platform::Value& row,
                                                    const std::vector<std::shared_ptr<PXMoment>>& known = {});
};
