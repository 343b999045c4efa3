// The share road's two costs against the platform work they stand on, in one
// run of paired passes:
//   - the WeChat thumbnail (the share picture reduced under 32,768 bytes) of
//     a 4,000 × 3,000 JPEG preview, decoded first, against decoding, drawing
//     into 200 × 200 and encoding the same picture with the platform's codec
//     directly (the share road should stay within 1.3×);
//   - the upload panel following 100 updates of its own group among 10,000
//     updates of other groups, against posting the same notifications with
//     no panel observing (within 2×).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/image/codec.h"
#include "platform/image/graphics_context.h"
#include "platform/image/image.h"
#include "share/PXProgressLoadingView.h"
#include "share/PXShareDispatch.h"
#include "share/PXShareModel.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"

namespace {

// A 4,000 × 3,000 photo-like JPEG: soft gradients with some texture.
const platform::Bytes& previewJPEG() {
  static const auto* bytes = [] {
    platform::Bitmap bitmap = platform::Bitmap::filled(4000, 3000);
    for (int y = 0; y < 3000; ++y)
      for (int x = 0; x < 4000; ++x) {
        auto* p = &bitmap.pixels[(static_cast<std::size_t>(y) * 4000 + x) * 4];
        p[0] = static_cast<std::uint8_t>(x * 255 / 4000);
        p[1] = static_cast<std::uint8_t>(y * 255 / 3000);
        p[2] = static_cast<std::uint8_t>(((x / 40) ^ (y / 40)) & 0x3F);
        p[3] = 255;
      }
    auto image = platform::Image::withBitmap(std::move(bitmap));
    return new platform::Bytes(platform::imageJPEGRepresentation(*image, 0.9).value_or(platform::Bytes{}));
  }();
  return *bytes;
}

void ThumbnailAgainstCodec(benchmark::State& state) {
  const platform::Bytes& jpeg = previewJPEG();
  std::size_t sink = 0;
  auto shareSide = bench::timedWhole([&] {
    PXShareModel model("K", kPXShareSourcePhotos, platform::Image::imageWithData(jpeg));
    auto thumbnail = pxSharePicture(model, true, kPXWeChatThumbnailByteLimit);
    sink += thumbnail ? static_cast<std::size_t>(thumbnail->size().width) : 0;
  });
  auto codecSide = bench::timedWhole([&] {
    auto image = platform::Image::imageWithData(jpeg);
    auto context = platform::GraphicsContext::make(platform::Size{200, 200}, false, 1);
    context->drawImage(*image, platform::Rect::make(0, 0, 267, 200));
    auto bytes = platform::imageJPEGRepresentation(*context->makeImage(), 1.0);
    sink += bytes ? bytes->size() : 0;
  });
  bench::pairedPasses(state, bench::passesFrom("SHARE_ROAD_PASSES"), shareSide, codecSide, "thumbnail_ms", "codec_ms");
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(ThumbnailAgainstCodec)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 updates of other groups with 100 of group 1 spread among them.
void postUpdates() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (int k = 0; k < 10100; ++k) {
    const bool own = k % 101 == 50;
    center.post(QMUploadTaskGroupUpdatedNotification, nullptr,
                platform::Value(platform::Dict{{"groupId", own ? 1 : 2 + k % 7},
                                               {"completedCount", own ? k / 101 : k % 50},
                                               {"totalCount", 1000}}));
  }
  platform::MainLoop::shared().runUntilIdle();
}

void PanelAgainstPlainPosting(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  PXRegisterProgressLoadingViewNib();
  auto group = QMUploadTaskGroup::create();
  group->groupId = 1;
  group->totalTaskCount = 1000;
  std::shared_ptr<PXProgressLoadingView> panel;
  auto panelSide = [&] {
    panel = PXProgressLoadingView::instanceWithDelegate({}, group, PXProgressLoadingTransfers{});
    const double t0 = bench::threadCpuSeconds();
    postUpdates();
    const double t = bench::threadCpuSeconds() - t0;
    if (!panel || panel->detailTextLabel()->text() != "(99 / 1000)") state.SkipWithError("the panel lost its count");
    panel.reset();
    return t;
  };
  auto plainSide = bench::timedWhole([] { postUpdates(); });
  bench::pairedPasses(state, bench::passesFrom("SHARE_ROAD_PASSES"), panelSide, plainSide, "panel_ms", "plain_ms");
}
BENCHMARK(PanelAgainstPlainPosting)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
