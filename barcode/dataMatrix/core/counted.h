// Reference counting of the DataMatrix core (namespace dmlib::core):
// `ZCounted` is the base of every shared object of the DataMatrix reader,
// `ZRef` a counted reference (ordered by address, usable as a map key),
// `ZArray` a counted vector and `ZArrayRef` a reference to one. The rules
// (count 0 at construction, retain before release, deletion at the last
// release, no bounds check on element access) are those of
// barcode/base/counted.h. Releasing an object whose count is already 0 is a
// programming error and is not guarded.
//
// Threads: not atomic; one thread at a time per object.
#pragma once

#include "barcode/base/counted.h"

namespace dmlib::core {

struct ZCountedFamily {
  static constexpr bool kCheckedRelease = false;
};

using ZCounted = barcode::CountedObject<ZCountedFamily>;
template <typename T>
using ZRef = barcode::CountedRef<T, ZCounted>;
template <typename T>
using ZArray = barcode::CountedArray<T, ZCounted>;
template <typename T>
using ZArrayRef = barcode::CountedArrayRef<T, ZCounted>;

}  // namespace dmlib::core
