// JSONKeyMap: the JSON-to-model mapping layer. A model is a plain struct; its
// key map names, for each property, the JSON key path that fills it. A key
// path with points reads nested objects ("data.token" is the member "token" of
// the object under "data").
//
//   struct Token : Base { std::string token; std::uint64_t expireTime = 0; };
//   const JSONKeyMap<Token>& map() {
//     static const auto m = JSONKeyMap<Token>()
//         .map("code", &Base::code)              // members of a base class too
//         .map("data.token", &Token::token)
//         .map("data.expireTime", &Token::expireTime);
//     return m;
//   }
//   std::optional<Token> t = map().model(json, &error);
//
// Conversions by the property's type:
//   - std::string: text;
//   - integer types (bool included): numbers, converted to the property's
//     type; a real is cut to its whole part; a value outside the type's range
//     (a negative one for an unsigned type) is refused;
//   - floating types: numbers;
//   - platform::Value: any value, as it stands (a dictionary, a list ...);
//   - std::vector<U> with U's own key map: a list of objects, each mapped to
//     U; an entry that fails to map is left out (with `onDroppedEntry` told);
//   - anything else through a setter of the model's own (`map(keyPath, set)`).
// A key path that is missing, that passes through something other than an
// object, or that ends at null leaves the property as it was (zero or empty).
//
// Threads: key maps are immutable once built and may be used from any thread.
// Failure: `model` answers nothing, with an error of domain
// "JSONModelErrorDomain", when the JSON is not an object (code 1) or when a
// value has the wrong kind for its property (code 2; the description names
// the key path). It never throws.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

inline constexpr const char* kJSONModelErrorDomain = "JSONModelErrorDomain";
inline constexpr std::int64_t kJSONModelErrorNotAnObject = 1;
inline constexpr std::int64_t kJSONModelErrorInvalidValue = 2;

// The value at a dotted key path, or nullptr when the path is missing, passes
// through a non-object, or ends at null.
const Value* valueForKeyPath(const Value& root, std::string_view keyPath);

namespace json_model_detail {
// Integer conversion with a range check; false when `v` is no number or out of range.
template <typename I>
bool toInteger(const Value& v, I& out) {
  if (!v.isNumber()) return false;
  if (v.isReal()) {
    // The range's ends as doubles: its least value (0 or −2^digits, exact)
    // and the first value past it, 2^digits (the largest value rounds up to
    // it, so "d <= max" would let 2^64 through to the cast).
    const double d = std::trunc(v.doubleValue());
    const double least = static_cast<double>(std::numeric_limits<I>::lowest());
    const double pastLargest = std::ldexp(1.0, std::numeric_limits<I>::digits);
    if (!(d >= least && d < pastLargest)) return false;
    out = static_cast<I>(d);
    return true;
  }
  const std::int64_t i = v.intValue();
  if constexpr (std::is_same_v<I, bool>) {
    out = i != 0;
  } else if constexpr (std::is_unsigned_v<I>) {
    if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<I>::max()) return false;
    out = static_cast<I>(i);
  } else {
    if (i < std::numeric_limits<I>::lowest() || i > std::numeric_limits<I>::max()) return false;
    out = static_cast<I>(i);
  }
  return true;
}
}  // namespace json_model_detail

template <typename T>
class JSONKeyMap {
 public:
  // Answers false when the value has the wrong kind for the property.
  using Setter = std::function<bool(T&, const Value&)>;
  struct Entry {
    std::string keyPath;
    Setter set;
  };

  // A property of T (or of a base class of T) filled from `keyPath`.
  template <typename B, typename M>
  JSONKeyMap& map(std::string keyPath, M B::*member) {
    static_assert(std::is_base_of_v<B, T>);
    entries_.push_back({std::move(keyPath), [member](T& model, const Value& v) {
                          M& field = model.*member;
                          if constexpr (std::is_same_v<M, std::string>) {
                            if (!v.isText()) return false;
                            field = v.text();
                            return true;
                          } else if constexpr (std::is_same_v<M, Value>) {
                            field = v;
                            return true;
                          } else if constexpr (std::is_integral_v<M>) {
                            return json_model_detail::toInteger(v, field);
                          } else {
                            static_assert(std::is_floating_point_v<M>, "no conversion for this property type");
                            if (!v.isNumber()) return false;
                            field = static_cast<M>(v.doubleValue());
                            return true;
                          }
                        }});
    return *this;
  }

  // A property filled by `set` (a conversion of the model's own); `set`
  // answers false for a value of the wrong kind.
  JSONKeyMap& map(std::string keyPath, Setter set) {
    entries_.push_back({std::move(keyPath), std::move(set)});
    return *this;
  }

  // A list of objects mapped with `entryMap`; entries that fail are left out.
  template <typename B, typename U>
  JSONKeyMap& map(std::string keyPath, std::vector<U> B::*member, const JSONKeyMap<U>& entryMap) {
    static_assert(std::is_base_of_v<B, T>);
    entries_.push_back({std::move(keyPath), [member, &entryMap](T& model, const Value& v) {
                          if (!v.isList()) return false;
                          model.*member = entryMap.models(v, {});
                          return true;
                        }});
    return *this;
  }

  // The model filled from `json`.
  std::optional<T> model(const Value& json, OptionalError* error = nullptr) const {
    if (!json.isDict()) {
      if (error) *error = Error(kJSONModelErrorDomain, kJSONModelErrorNotAnObject, std::string("not a JSON object"));
      return std::nullopt;
    }
    T out{};
    for (const auto& e : entries_) {
      const Value* v = valueForKeyPath(json, e.keyPath);
      if (!v) continue;
      if (!e.set(out, *v)) {
        if (error)
          *error = Error(kJSONModelErrorDomain, kJSONModelErrorInvalidValue,
                         "value of the wrong kind for \"" + e.keyPath + "\"");
        return std::nullopt;
      }
    }
    if (error) *error = std::nullopt;
    return out;
  }

  // The entries of a list that map, in order; `onDroppedEntry` hears the
  // error of each entry left out. Anything but a list gives none.
  std::vector<T> models(const Value& list, const std::function<void(const Error&)>& onDroppedEntry) const {
    std::vector<T> out;
    for (const auto& entry : list.list()) {
      OptionalError error;
      if (auto m = model(entry, &error)) {
        out.push_back(std::move(*m));
      } else if (onDroppedEntry && error) {
        onDroppedEntry(*error);
      }
    }
    return out;
  }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace platform
