// Reference counting of the QR core (namespace qrlib): `Counted` is the base of
// every shared object of the QR reader, `Ref` a counted reference, `Array` a
// counted vector and `ArrayRef` a reference to one. The rules (count 0 at
// construction, retain before release, deletion at the last release, no
// bounds check on element access) are those of barcode/base/counted.h.
// Releasing an object whose count is already 0 throws the integer 4711.
//
// Threads: not atomic; one thread at a time per object.
#pragma once

#include "barcode/base/counted.h"

namespace qrlib {

struct CountedFamily {
  static constexpr bool kCheckedRelease = true;
};

using Counted = barcode::CountedObject<CountedFamily>;
template <typename T>
using Ref = barcode::CountedRef<T, Counted>;
template <typename T>
using Array = barcode::CountedArray<T, Counted>;
template <typename T>
using ArrayRef = barcode::CountedArrayRef<T, Counted>;

}  // namespace qrlib
