// Shared by the fuzz targets: walks a decoded value (64 levels deep at most)
// and converts every element with `intValue`, `doubleValue`, `boolValue` and
// `stringValue`, so a conversion that cannot handle what a decoder made
// shows up. Single-threaded; reads only.
#pragma once

#include "platform/core/value.h"

namespace fuzz {

inline void walkValue(const platform::Value& v, int depth = 0) {
  (void)v.intValue();
  (void)v.doubleValue();
  (void)v.boolValue();
  (void)v.stringValue();
  if (depth > 64) return;
  if (v.isList()) {
    for (const platform::Value& e : v.list()) walkValue(e, depth + 1);
  } else if (v.isDict()) {
    for (const auto& [key, e] : v.dict()) walkValue(e, depth + 1);
  }
}

}  // namespace fuzz
