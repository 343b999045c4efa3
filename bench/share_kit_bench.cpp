// The messaging share kit's request URL and the share blur, each against the
// platform primitive it stands on, in one run:
//   - a request URL of 1,000 keys built and read back (`urlAddParams`,
//     `urlParams`) against escaping and unescaping the same texts with the
//     platform's percent encoding alone (the kit should stay within 2×);
//   - `blurryImage` of a 1,000 × 1,000 picture at level 0.9 against `boxBlur`
//     with the same box (89, radius 44 pixels) called directly (within 1.2×).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/View/ViewUtil.h"
#include "platform/image/effects.h"
#include "platform/text/percent_encoding.h"
#include "share/CVApiSDK/CVApiUtils.h"

namespace {

constexpr int kKeys = 1000;

const std::vector<std::pair<std::string, std::string>>& pairs() {
  static const auto* all = [] {
    auto* out = new std::vector<std::pair<std::string, std::string>>();
    for (int i = 0; i < kKeys; ++i)
      out->emplace_back("key" + std::to_string(i), "值 " + std::to_string(i) + " a b&c=d?e/f:g#h%i 照片");
    return out;
  }();
  return *all;
}

void BM_KitRequestURL(benchmark::State& state) {
  CVApiParams params;
  for (const auto& [key, value] : pairs()) params.put(key, platform::Value(value));
  const platform::URL base = *platform::URL::parse("corvanesso://api/request");
  for (auto _ : state) {
    auto url = CVApiUtils::urlAddParams(base, params);
    auto back = CVApiUtils::urlParams(*url);
    benchmark::DoNotOptimize(back);
    if (back.size() != kKeys) state.SkipWithError("the URL did not read back");
  }
}
BENCHMARK(BM_KitRequestURL)->Unit(benchmark::kMicrosecond);

void BM_PercentEncodingAlone(benchmark::State& state) {
  const auto set = platform::PercentEscapeSet::legacy().removing("!#$&'()*+,/:;=?@[]");
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& [key, value] : pairs()) {
      auto decoded = platform::percentDecode(platform::percentEscape(value, set));
      total += decoded ? decoded->size() : 0;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PercentEncodingAlone)->Unit(benchmark::kMicrosecond);

platform::ImagePtr picture() {
  static const platform::ImagePtr image = [] {
    platform::Bitmap bitmap = platform::Bitmap::filled(1000, 1000);
    for (int y = 0; y < 1000; ++y)
      for (int x = 0; x < 1000; ++x) {
        std::uint8_t* p = bitmap.pixel(x, y);
        p[0] = static_cast<std::uint8_t>(x * 7 + y), p[1] = static_cast<std::uint8_t>(x ^ y);
        p[2] = static_cast<std::uint8_t>(y * 3), p[3] = 255;
      }
    return platform::Image::withBitmap(std::move(bitmap));
  }();
  return image;
}

void BM_BlurryImage(benchmark::State& state) {
  auto image = picture();
  for (auto _ : state) benchmark::DoNotOptimize(ViewUtil::blurryImage(image, 0.9));
}
BENCHMARK(BM_BlurryImage)->Unit(benchmark::kMillisecond);

void BM_BoxBlurDirect(benchmark::State& state) {
  auto image = picture();
  for (auto _ : state) benchmark::DoNotOptimize(platform::boxBlur(*image, 44, 1, platform::Color::clearColor()));
}
BENCHMARK(BM_BoxBlurDirect)->Unit(benchmark::kMillisecond);

}  // namespace
