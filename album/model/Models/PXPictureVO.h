// PXPictureVO: one picture row of the photo service (an element of a
// moment's "photos" list), and the stored picture made from it.
//
// A row is a list read by position: 0 the photo id (its text, whatever its
// type), 1 the plain path (none rule; `pathBase64` is its Base64 text),
// 2 gcid, 3 storage id, 4 fast hash (none rule), 5 has EXIF ("1" only),
// 6 size, 7 time (64-bit integers of the texts), 8 aspect ratio (float).
// A row that is not a list, that has fewer than nine values or whose photo id
// is empty is skipped: `initWithResponseArray` answers nothing (logged), so a
// cut row never overwrites a stored picture.
//
// `buildPicture` takes the stored picture of the id through the record
// layer's fetch-or-create by key (the same live object every reader holds, or
// a new unsaved one), overwrites its path, gcid, storage id, fast hash, EXIF
// flag, size, time and aspect ratio with the row's values (a none value
// replaces a stored one), leaves its day string, last modification and
// coordinates, and saves nothing.
//
// Threads: a plain value; `buildPicture` from any thread (the record layer's
// queue runs its lookup). Failure: short or malformed rows answer nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "album/model/Models/PXBasePhoto.h"
#include "platform/core/value.h"

class PXPictureVO {
 public:
  std::string photoID;
  std::optional<std::string> pathBase64;
  std::optional<std::string> gcid;
  std::optional<std::string> tesselId;
  std::optional<std::string> fastHash;
  bool hasExif = false;
  std::uint64_t fileSize = 0;
  std::uint64_t time = 0;
  float aspectRatio = 0;

  static std::shared_ptr<PXPictureVO> initWithResponseArray(const platform::Value& row);
  std::shared_ptr<QMPicture> buildPicture() const;
};
