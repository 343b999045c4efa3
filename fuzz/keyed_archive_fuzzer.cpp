// libFuzzer target for keyed archives read from files (the trackers' stores,
// the album module's archives): any bytes unarchive to a value or give an
// error, and every number and date of the value converts with `intValue`,
// `doubleValue` and `stringValue` (a stamp read from an archive).
// Built by hand with clang (not part of the CMake build); see build.sh.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/keyed_archive.h"

namespace {

void walk(const platform::Value& v, int depth) {
  (void)v.intValue();
  (void)v.doubleValue();
  (void)v.boolValue();
  (void)v.stringValue();
  if (depth > 64) return;
  if (v.isList()) {
    for (const platform::Value& e : v.list()) walk(e, depth + 1);
  } else if (v.isDict()) {
    for (const auto& [key, e] : v.dict()) walk(e, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::OptionalError error;
  const auto value = platform::KeyedUnarchiver::unarchiveObject(platform::Bytes(data, data + size), &error);
  if (value) {
    walk(*value, 0);
  } else if (!error) {
    __builtin_trap();  // a failure must say why
  }
  return 0;
}
