// Helpers the print kit's catalogue and order models share to read and
// write the print service's JSON: fields of a reply object taken as they
// stand, the reply type check of the task layer and lists of models read
// with the task layer's array reader.
//
// - `textAt`: the text under a key, or nothing (absent, null or not text).
// - `valueAt`: the value under a key as received (null when absent).
// - `listAt`: the list under a key; absent, null or anything but a list is
//   an empty list (a value of an unexpected type is not refused).
// - `readModels`: the list under a key read element by element with a
//   reader answering a shared model or nullptr; nothing at the first
//   element it refuses, with that element's error.
// - `wholeInt64`: the whole part of a number as a 64-bit integer, or
//   nothing for NaN, an infinity or a number beyond the 64-bit range (a
//   service may send 1e19 or 6e42 where an id or a count belongs; the cast
//   of such a number is undefined, so the range is checked first).
//
// Threads: any; no shared state. Failure: values, never a throw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWProtocolBodyHelper.h"

namespace glw_model {

inline std::optional<std::string> textAt(const platform::Value& json, std::string_view key) {
  if (const platform::Value* v = json.find(key); v && v->isText()) return v->text();
  return std::nullopt;
}

inline platform::Value valueAt(const platform::Value& json, std::string_view key) {
  if (const platform::Value* v = json.find(key)) return *v;
  return {};
}

inline const platform::List& listAt(const platform::Value& json, std::string_view key) {
  static const platform::List kEmpty;
  if (const platform::Value* v = json.find(key); v && v->isList()) return v->list();
  return kEmpty;
}

inline std::optional<std::int64_t> wholeInt64(double d) {
  // NaN fails both comparisons; inside the range the cast truncates toward zero.
  if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// The kit's type check (error 21 on a mismatch).
inline bool typeIs(const platform::Value& json, const char* typeName, platform::OptionalError* error) {
  return GLWProtocolBodyHelper::instance().verifyAPIResponse(json, std::string(typeName), error);
}

template <typename T>
using Reader = std::function<std::shared_ptr<T>(const platform::Value&, platform::OptionalError*)>;

template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> readModels(const platform::List& list, const Reader<T>& reader,
                                                          platform::OptionalError* error) {
  return GLWProtocolBodyHelper::arrayFromJSONArray<std::shared_ptr<T>>(
      list,
      [&reader](const platform::Value& element,
                platform::OptionalError* e) -> std::optional<std::shared_ptr<T>> {
        auto model = reader(element, e);
        if (!model) return std::nullopt;
        return model;
      },
      error);
}

// Each element's `toJSON()` (or the given writer's form), in order.
template <typename T, typename Write>
platform::List writeModels(const std::vector<std::shared_ptr<T>>& models, Write write) {
  platform::List out;
  out.reserve(models.size());
  for (const auto& m : models)
    if (m) out.push_back(platform::Value(write(*m)));
  return out;
}

}  // namespace glw_model
