// libFuzzer target for JSON answers mapped to models: any bytes parse to a
// value or to nothing; a parsed value maps to a model of every integer width
// (and bool, double, text) or fails with the mapping's error, and a number
// that maps holds exactly the whole part of what was read. Every element of
// the value converts with `intValue`, `doubleValue`, `boolValue` and
// `stringValue`.
// Built by hand with clang (not part of the CMake build); see build.sh.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"
#include "platform/foundation/json_model.h"
#include "fuzz/walk_value.h"

namespace {

struct Widths {
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  bool flag = false;
  double real = 0;
  std::string text;
};

const platform::JSONKeyMap<Widths>& mapOf(int which) {
  static const platform::JSONKeyMap<Widths> maps[] = {
      platform::JSONKeyMap<Widths>().map("v", &Widths::i8),   platform::JSONKeyMap<Widths>().map("v", &Widths::u8),
      platform::JSONKeyMap<Widths>().map("v", &Widths::i32),  platform::JSONKeyMap<Widths>().map("v", &Widths::u32),
      platform::JSONKeyMap<Widths>().map("v", &Widths::i64),  platform::JSONKeyMap<Widths>().map("v", &Widths::u64),
      platform::JSONKeyMap<Widths>().map("v", &Widths::flag), platform::JSONKeyMap<Widths>().map("v", &Widths::real),
      platform::JSONKeyMap<Widths>().map("v", &Widths::text)};
  return maps[which];
}

// The mapped integer against the value it came from.
template <typename I>
void checkExact(I mapped, const platform::Value& v) {
  if constexpr (!std::is_same_v<I, bool>) {
    if (v.isReal()) {
      if (static_cast<double>(mapped) != std::trunc(v.doubleValue())) __builtin_trap();
    } else if (v.isInteger() && static_cast<std::int64_t>(mapped) != v.intValue()) {
      __builtin_trap();
    }
  }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = platform::JSONSerialization::JSONObjectWithString(text, platform::kJSONReadingFragmentsAllowed);
  if (!parsed) return 0;
  fuzz::walkValue(*parsed);
  // The value itself as the member "v" of an answer, through every map.
  const platform::Value answer(platform::Dict{{"v", *parsed}});
  for (int which = 0; which < 9; ++which) {
    platform::OptionalError error;
    const auto model = mapOf(which).model(answer, &error);
    if (!model) {
      if (!error || error->domain != platform::kJSONModelErrorDomain) __builtin_trap();
      continue;
    }
    switch (which) {
      case 0: checkExact(model->i8, *parsed); break;
      case 1: checkExact(model->u8, *parsed); break;
      case 2: checkExact(model->i32, *parsed); break;
      case 3: checkExact(model->u32, *parsed); break;
      case 4: checkExact(model->i64, *parsed); break;
      case 5: checkExact(model->u64, *parsed); break;
      default: break;
    }
  }
  return 0;
}
