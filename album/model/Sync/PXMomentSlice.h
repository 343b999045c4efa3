// PXMomentSlice: one slice of the moment fetch, the moments whose photos are
// asked of the photo service in one call and merged in one transaction, and
// its archive form in the fetch's resume file.
//
// `moments` are moment value objects (PXMomentVO.h) in ascending order of
// their modification time; `alreadySaved` is set once the slice is merged;
// `maxModifyAt` is the greatest modification time of its moments (0 for an
// empty slice).
//
// Archive: `archived()` is a keyed-archive object (platform/foundation/
// keyed_archive.h) of class "PXMomentSlice" with the keys "moments" (the list
// of the value objects' own archives) and "alreadySaved" (bool); `unarchived`
// reads it back, leaving out value objects that do not read.
//
// Threads: a plain value, used by one thread at a time (the moment sync queue).
// Ownership: a slice owns its value objects.
// Failure: an archive of another class answers nothing.
#pragma once

#include <memory>
#include <vector>

#include "album/model/Models/PXMomentVO.h"
#include "platform/core/value.h"

class PXMomentSlice {
 public:
  std::vector<std::shared_ptr<PXMomentVO>> moments;
  bool alreadySaved = false;

  // A slice of these moments, not saved.
  static std::shared_ptr<PXMomentSlice> sliceWithMoments(std::vector<std::shared_ptr<PXMomentVO>> moments);

  double maxModifyAt() const;

  platform::Value archived() const;
  static std::shared_ptr<PXMomentSlice> unarchived(const platform::Value& archive);
};
