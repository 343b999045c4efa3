// libFuzzer target for keyed archives read from files (the trackers' stores,
// the album module's archives): any bytes unarchive to a value or give an
// error, and every number and date of the value converts with `intValue`,
// `doubleValue`, `boolValue` and `stringValue` (a stamp read from an archive).
// Built by hand with clang (not part of the CMake build); see build.sh.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/keyed_archive.h"
#include "fuzz/walk_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::OptionalError error;
  const auto value = platform::KeyedUnarchiver::unarchiveObject(platform::Bytes(data, data + size), &error);
  if (value) {
    fuzz::walkValue(*value);
  } else if (!error) {
    __builtin_trap();  // a failure must say why
  }
  return 0;
}
