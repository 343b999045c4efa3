// Images: decoding a 12-megapixel JPEG, its 700-pixel thumbnail with and
// without libjpeg's scaled decoding, and the share flows' small JPEG (a 200 x
// 200 canvas at quality 1.0, then quality 0.5 rounds of encoding and decoding
// until it fits a limit).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "platform/image/codec.h"
#include "platform/image/graphics_context.h"
#include "platform/image/image_source.h"

using namespace platform;

namespace {

// A photo-like 4000 x 3000 picture: smooth light, coloured blocks, grain.
const Bytes& photo() {
  static const Bytes data = [] {
    Bitmap b = Bitmap::filled(4000, 3000);
    std::uint32_t grain = 12345;
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) {
        grain = grain * 1664525u + 1013904223u;
        const int noise = static_cast<int>(grain >> 28) - 8;
        std::uint8_t* p = b.pixel(x, y);
        const int block = (x / 500 + y / 500) % 3;
        p[0] = static_cast<std::uint8_t>(std::clamp(x * 200 / 4000 + (block == 0 ? 50 : 0) + noise, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(y * 200 / 3000 + (block == 1 ? 50 : 0) + noise, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp(128 + static_cast<int>(60 * std::sin(x / 90.0 + y / 70.0)) +
                                                        (block == 2 ? 40 : 0) + noise, 0, 255));
        p[3] = 255;
      }
    }
    JPEGOptions options;
    options.quality = 0.9;
    return encodeJPEG(b, options).value();
  }();
  return data;
}

std::shared_ptr<ImageSource> photoSource() {
  const Bytes& data = photo();
  return ImageSource::withReader(static_cast<std::int64_t>(data.size()),
                                 [&data](std::uint8_t* buffer, std::int64_t offset, std::size_t length,
                                         OptionalError*) {
                                   std::memcpy(buffer, data.data() + offset, length);
                                   return length;
                                 });
}

void BM_DecodeFull12MP(benchmark::State& state) {
  for (auto _ : state) {
    auto image = photoSource()->createImage();
    benchmark::DoNotOptimize(image);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(photo().size());
}
BENCHMARK(BM_DecodeFull12MP)->Unit(benchmark::kMillisecond);

void BM_Thumbnail700(benchmark::State& state) {
  ThumbnailOptions options;
  options.maxPixelSize = 700;
  options.withTransform = true;
  options.scaledDecoding = state.range(0) != 0;
  for (auto _ : state) {
    auto thumb = photoSource()->createThumbnail(options);
    benchmark::DoNotOptimize(thumb);
  }
}
BENCHMARK(BM_Thumbnail700)->ArgName("scaled")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The small JPEG of the share flows from an image `source_width` pixels
// wide, under `limit` bytes: the share flows' 32,768, and a lower limit that
// makes the quality-0.5 rounds run.
void BM_SmallJpegUnderLimit(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const std::size_t limit = static_cast<std::size_t>(state.range(1));
  ThumbnailOptions options;
  options.maxPixelSize = width;
  const ImagePtr image = photoSource()->createThumbnail(options);
  int rounds = 0;
  std::size_t firstSize = 0, finalSize = 0;
  for (auto _ : state) {
    auto context = GraphicsContext::make({200, 200}, false, 1);
    const Size size = image->size();
    context->drawImage(*image, Rect::make(0, 0, std::ceil(200 * size.width / size.height), 200));
    ImagePtr current = context->makeImage();
    auto data = imageJPEGRepresentation(*current, 1.0);
    firstSize = data->size();
    rounds = 0;
    while (data->size() > limit && rounds < 20) {
      data = imageJPEGRepresentation(*current, 0.5);
      current = Image::imageWithData(*data);
      ++rounds;
    }
    finalSize = data->size();
    benchmark::DoNotOptimize(current);
  }
  state.counters["bytes_at_1.0"] = static_cast<double>(firstSize);
  state.counters["rounds_at_0.5"] = rounds;
  state.counters["final_bytes"] = static_cast<double>(finalSize);
}
BENCHMARK(BM_SmallJpegUnderLimit)
    ->ArgNames({"source_width", "limit"})
    ->Args({1200, 32768})
    ->Args({4000, 32768})
    ->Args({1200, 8192})
    ->Unit(benchmark::kMillisecond);

// One quality-0.5 round on its own: encode and decode 200 x 200.
void BM_Quality05Round(benchmark::State& state) {
  ThumbnailOptions options;
  options.maxPixelSize = 200;
  ImagePtr image = photoSource()->createThumbnail(options);
  for (auto _ : state) {
    auto data = imageJPEGRepresentation(*image, 0.5);
    auto decoded = Image::imageWithData(*data);
    benchmark::DoNotOptimize(decoded);
    state.counters["bytes"] = static_cast<double>(data->size());
  }
}
BENCHMARK(BM_Quality05Round)->Unit(benchmark::kMicrosecond);

}  // namespace
