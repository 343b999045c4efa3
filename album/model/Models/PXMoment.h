// Moments and their memberships.
//
// `PXMoment` (table "PXMoment"): the photos of one day, or part of one. A
// local moment is made by the camera-roll scan for a day of new camera-roll
// photos (no `remoteID`); a service moment comes from the photo service's
// moment rows (PXMomentVO.h) and carries the service's id. `id` is given when
// the record is made: one more than the largest id in use.
// `PXMomentMembership` (table "PXMomentMembership"): a photo's moment, keyed
// by the photo id, so a photo belongs to one moment at most.
//
// - `addPhotos`: the moment must be stored and none of the photos in a
//   moment yet. In the given order each photo is saved when it is not stored,
//   the latest time seen (from `endAt` on) is kept, and a membership is made
//   and saved; then `endAt` becomes the latest time and the moment is saved.
// - `destory` (so spelled): deletes the moment's memberships ("momentID = ? "),
//   the stored pictures among them (ids not beginning with "assets-library";
//   camera-roll photo records stay), then the moment.
// - `PXMomentMembership::updateLocalAsset`: after an upload, the local photo's
//   membership (if any) is deleted and the picture gets one in the same moment
//   (moment 0 when the local photo had none).
// - Place texts of a venue (PXVenue.h): the address text is, for a "KD_"
//   venue with a district, "<district> 的 <name>" (the district alone when the
//   name is blank), else the name, else the display address. The attributed
//   title puts the address text (or "为时光添加地点") in blue 0x009CFF into the
//   frame "在  附近" in gray 0xB8B8B8 at half the frame's length (UTF-16 units,
//   rounded down), giving "在 ", the place, " 附近"; a venue without address text
//   or of type 3 ("US_") has no frame. Only the foreground colour is set.
//
// Threads: any (every statement runs on the record layer's database queue);
// the scan and the sync call these inside their transactions
// (`PXMoment::inTransaction`). A record object is not locked.
// Failure: false or nothing, logged by the record layer; `addPhotos` on a
// moment that is not stored changes nothing and answers false.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/DB/QMExtension.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXVenue.h"
#include "platform/db/record.h"
#include "platform/ui/attributed_string.h"

class PXMoment : public platform::RecordOf<PXMoment>, public QMExtension<PXMoment> {
 public:
  std::int32_t id = 0;                     // the key, auto-increment
  std::optional<std::string> remoteID;     // the service's id; none for a local moment
  double startAt = 0;                      // seconds since 1970
  std::optional<std::string> dateString;   // "yyyy年MM月dd日"
  double endAt = 0;                        // time of the latest photo added; 0 before
  std::optional<std::string> venueId;
  std::optional<std::string> cityCode;     // never filled here
  std::optional<std::string> collageType;
  float lat = 0;                           // never set here
  float lng = 0;
  // In memory only: the service's modification time (0 when read back).
  std::int64_t lastModifyTime = 0;

  static platform::RecordSchema describeRecord();

  // True when no moment is stored.
  static bool checkIsEmpty();
  // The moments of the day, latest start first ("dateString = ? order by
  // startAt desc"): with `withRemote` the first of them, else the first
  // without a remote id (the day's local moment); nothing when none.
  static std::shared_ptr<PXMoment> loadMomentByDateString(const std::string& dateString, bool withRemote);
  static std::shared_ptr<PXMoment> loadMomentByDateString(const std::string& dateString);
  // Every moment whose day string is one of these.
  static std::vector<std::shared_ptr<PXMoment>> loadMomentsByDateStringArray(const std::vector<std::string>& days);
  // A new moment of the day, saved at once; nothing when it could not be saved.
  static std::shared_ptr<PXMoment> createWithDateString(const std::string& dateString, double startAt);

  static std::optional<std::string> _addressTextForVenue(const std::shared_ptr<PXVenue>& venue);
  static platform::AttributedString attributeStringForVenue(const std::shared_ptr<PXVenue>& venue);

  std::int32_t ID() const { return id; }
  bool addPhotos(const std::vector<std::shared_ptr<PXBasePhoto>>& photos);
  bool destory();
  // The stored venue of `venueId` (never made here); nothing without one.
  std::shared_ptr<PXVenue> venue() const;
  // "在 <address text> 附近"; nothing without an address text.
  std::optional<std::string> venueString() const;
  // Nothing for a local moment; else the attributed title of its venue.
  std::optional<platform::AttributedString> attributeTitle() const;

 private:
  bool isLocalMoment() const { return !remoteID || remoteID->empty(); }
};

class PXMomentMembership : public platform::RecordOf<PXMomentMembership>, public QMExtension<PXMomentMembership> {
 public:
  std::string photoID;  // the key
  std::int32_t momentID = 0;

  static platform::RecordSchema describeRecord();

  // Moves the local photo's membership to the stored picture; always true.
  static bool updateLocalAsset(const std::string& localPhotoID, const std::shared_ptr<QMPicture>& photo);
};
