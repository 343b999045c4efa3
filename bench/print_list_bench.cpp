// The print list: adding a hundred photos to a list of 5,000 ids and writing
// the list, beside a plain baseline in the same run.
//
// - BM_PrintListAddHundred: a signed-in user's database holding 5,100
//   stored pictures; the list file holds the first 5,000 ids; each run adds
//   the last 100 (`PXPrintPhotoService::addPhotoIDsToPrint`: the candidates
//   and the listed ids loaded through the photo records, the list rebuilt,
//   the keyed archive written). The file is put back between runs, untimed.
// - BM_PlainSetAddHundred, the baseline: the same 100 ids inserted into a
//   `std::set` of the 5,000, and the same keyed archive written by hand
//   (`KeyedArchiver::archiveRootObject` of the list).
// The ratio is the first time over the second.
//
//   cmake --preset release && cmake --build --preset release --target print_list_bench
//   build/release/bench/print_list_bench
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "album/model/Models/PXBasePhoto.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "print/PXPrintPhotoService.h"
#include "service/Core/QMDataBase/QMDBManager.h"

namespace {

constexpr int kListed = 5000;
constexpr int kAdded = 100;

std::string idOf(int i) { return "R" + std::to_string(i); }

std::vector<std::string> ids(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(idOf(i));
  return out;
}

void openUser() {
  static bool opened = [] {
    platform::MainLoop::shared().bindToCurrentThread();
    QMDBManager::reInitializeSharedInstanceWithUserId("U-bench");
    QMPicture::inTransaction([](platform::SQLiteDatabase&, bool&) {
      for (int i = 0; i < kListed + kAdded; ++i) {
        auto picture = QMPicture::create();
        picture->photoID = idOf(i);
        picture->fastHash = "hash-" + std::to_string(i);
        picture->gcid = "G" + std::to_string(i);
        picture->tesselId = "T" + std::to_string(i);
        picture->save();
      }
    });
    platform::MainLoop::shared().runUntilIdle();
    return true;
  }();
  (void)opened;
}

void BM_PrintListAddHundred(benchmark::State& state) {
  openUser();
  auto& service = PXPrintPhotoService::sharedInstance();
  const auto listed = ids(0, kListed);
  const auto added = ids(kListed, kListed + kAdded);
  for (auto _ : state) {
    state.PauseTiming();
    service.writePhotoIDsToPrint(listed);
    state.ResumeTiming();
    service.addPhotoIDsToPrint(added);
  }
  if (service.photoIDsToPrint().size() != static_cast<std::size_t>(kListed + kAdded))
    state.SkipWithError("wrong list length");
  state.SetItemsProcessed(state.iterations() * kAdded);
}
BENCHMARK(BM_PrintListAddHundred)->Unit(benchmark::kMillisecond);

void BM_PlainSetAddHundred(benchmark::State& state) {
  openUser();
  const std::string path = *PXPrintPhotoService::sharedInstance().listFilePath() + ".plain";
  const auto listed = ids(0, kListed);
  const auto added = ids(kListed, kListed + kAdded);
  for (auto _ : state) {
    state.PauseTiming();
    std::set<std::string> set(listed.begin(), listed.end());
    std::vector<std::string> order = listed;
    state.ResumeTiming();
    for (const auto& id : added)
      if (set.insert(id).second) order.push_back(id);
    platform::List list;
    list.reserve(order.size());
    for (const auto& id : order) list.push_back(platform::Value(id));
    platform::KeyedArchiver::archiveRootObject(platform::Value(std::move(list)), path);
  }
  state.SetItemsProcessed(state.iterations() * kAdded);
}
BENCHMARK(BM_PlainSetAddHundred)->Unit(benchmark::kMillisecond);

}  // namespace
