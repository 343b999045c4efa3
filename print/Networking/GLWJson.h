// GLWJson: the print kit's JSON reading and writing, over the platform's
// JSON serializer with its defaults (an object or an array at the top,
// compact output).
//
// Threads: any; no shared state. Failure: nothing answered and the
// serializer's error (NSCocoaErrorDomain 3840 reading, 3852 writing) in
// `error` when one is given; never throws.
#pragma once

#include <optional>

#include "platform/core/error.h"
#include "platform/core/value.h"

class GLWJson {
 public:
  static std::optional<platform::Value> JSONObjectWithData(const platform::Bytes& data,
                                                           platform::OptionalError* error = nullptr);
  static std::optional<platform::Bytes> dataWithJSONObject(const platform::Value& object,
                                                           platform::OptionalError* error = nullptr);
};
