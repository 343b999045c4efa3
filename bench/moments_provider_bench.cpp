// The timeline's data provider at the scale of a large camera roll:
//
// - BM_SectionQuestions: every section's item count and header size, as the
//   moment layout asks them when it is prepared, of a generated cache of
//   50,000 photos in 5,000 moments (eight moments a day, so most headers
//   follow the same-day rule), the provider's memory of day strings emptied
//   first as a reload does; against a plain loop over the cache's moments
//   reading the same counts and day strings.
// - BM_MissingPhotoSweep: the sweep of 1,000 missing camera-roll photos
//   (reported to the asset cache, then the provider's debounced sweep: their
//   PXLocalPhoto and PXMomentMembership rows loaded and deleted in one
//   transaction) against raw deletes of the same rows through SQLiteDatabase
//   in one transaction. Only the sweep and the deletes are timed; the rows
//   are inserted again before each pass.
//
// Each pair runs both sides in turn and reports the median ratio of their
// times ("ratio": the provider's side over the plain one) and each side's
// median pass in milliseconds: CPU time of the benchmark's thread for the
// section questions; wall time for the sweep, whose statements (on both
// sides) run on the record layer's database queue while the thread waits.
//
//   cmake --preset release && cmake --build --preset release --target moments_provider_bench
//   build/release/bench/moments_provider_bench
//
// MOMENTS_BENCH_PASSES sets another number of timed pairs (default 7).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/screens/PXMomentLayout.h"
#include "album/screens/PXMomentsDataProvider.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "bench/sqlite_bench_support.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/paths.h"
#include "platform/text/date_format.h"
#include "service/Core/QMDataBase/QMDBManager.h"

using namespace platform;

namespace {

constexpr double kStart = 1'393'819'200;  // 3 March 2014, 12:00 in Asia/Shanghai
constexpr int kMoments = 5000;
constexpr int kPhotosPerMoment = 10;
constexpr int kMissing = 1000;

int passes() { return bench::passesFrom("MOMENTS_BENCH_PASSES"); }

void setUp(const char* file) {
  static bool once = [] {
    MainLoop::shared().bindToCurrentThread();
    TimeZone::setDevice(*TimeZone::named("Asia/Shanghai"));
    Paths::setRoot(benchsupport::temporaryFolder("moments_provider_root"));
    return true;
  }();
  (void)once;
  RecordStore::shared().open(benchsupport::freshFile("moments_provider_bench", file), QMDBManager::migrate);
}

// Moments three hours apart, newest first, of ten display photos each.
std::shared_ptr<PXMomentsCache> generatedCache() {
  auto cache = PXMomentsCache::create();
  auto& moments = cache->moments();
  moments.reserve(kMoments);
  for (int i = 0; i < kMoments; ++i) {
    auto record = PXMoment::create();
    record->remoteID = "M-" + std::to_string(i);
    record->startAt = kStart - 3 * 3600.0 * i;
    auto wrapper = PXMomentWrapper::wrapperWithDBMoment(record);
    for (int p = 0; p < kPhotosPerMoment; ++p) {
      auto photo = std::make_shared<PXPhoto>();
      photo->time = record->startAt + p;
      photo->remoteID.set("P-" + std::to_string(i) + "-" + std::to_string(p));
      photo->moment = wrapper;
      wrapper->photoCollection.push_back(photo);
    }
    moments.push_back(wrapper);
  }
  return cache;
}

void BM_SectionQuestions(benchmark::State& state) {
  setUp("sections.db");
  auto cache = generatedCache();
  auto provider = std::make_shared<PXMomentsDataProvider>(std::weak_ptr<PXMomentsDataProviderDelegate>{});
  auto layout = std::make_shared<PXMomentLayout>();
  auto view = std::make_shared<CollectionView>(Rect::make(0, 0, 375, 667), layout);
  double sink = 0;

  auto providerSide = bench::timedWhole([&] {
    provider->setMomentCache(cache);
    const std::int64_t sections = provider->numberOfSectionsInCollectionView(*view);
    for (std::int64_t s = 0; s < sections; ++s) {
      sink += static_cast<double>(provider->collectionViewNumberOfItemsInSection(*view, s));
      sink += provider->collectionViewLayoutReferenceSizeForHeaderInSection(*view, *layout, s)->height;
    }
  });
  auto plainSide = bench::timedWhole([&] {
    std::string previous;
    bool first = true;
    for (const auto& moment : cache->moments()) {
      sink += static_cast<double>(moment->photoCollection.size());
      std::string day = moment->dateString();
      sink += (first || day != previous) ? 90 : 52;
      previous = std::move(day);
      first = false;
    }
  });
  bench::pairedPasses(state, passes(), providerSide, plainSide, "provider_ms", "plain_ms");
  benchmark::DoNotOptimize(sink);
  RecordStore::shared().close();
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string missingURL(int n) { return "assets-library://asset/asset.JPG?id=" + std::to_string(n) + "&ext=JPG"; }

// The camera-roll photos and their memberships of one local moment.
void insertMissingRows(std::int32_t momentID) {
  std::vector<std::shared_ptr<PXLocalPhoto>> photos;
  std::vector<std::shared_ptr<PXMomentMembership>> memberships;
  for (int i = 0; i < kMissing; ++i) {
    auto photo = PXLocalPhoto::create();
    photo->photoID = missingURL(i);
    photo->time = kStart + i;
    photo->fastHash = "hash-" + std::to_string(i);
    photos.push_back(photo);
    auto membership = PXMomentMembership::create();
    membership->photoID = photo->photoID;
    membership->momentID = momentID;
    memberships.push_back(membership);
  }
  PXLocalPhoto::inTransaction([&](SQLiteDatabase&, bool&) {
    PXLocalPhoto::insertAll(photos);
    PXMomentMembership::insertAll(memberships);
  });
}

void BM_MissingPhotoSweep(benchmark::State& state) {
  setUp("sweep.db");
  Clock::useVirtualTime();
  auto moment = PXMoment::create();
  moment->startAt = kStart;
  moment->save();
  auto provider = std::make_shared<PXMomentsDataProvider>(std::weak_ptr<PXMomentsDataProviderDelegate>{});
  provider->setMomentCache(PXMomentsCache::create());

  auto sweepSide = [&] {
    insertMissingRows(moment->id);
    for (int i = 0; i < kMissing; ++i) PXAssetCacheManager::sharedInstance().reportAssetURLMissing(missingURL(i));
    MainLoop::shared().runUntilIdle();
    const double t0 = wallSeconds();
    MainLoop::shared().advanceTime(kPXMissingPhotoSweepDelay);
    return wallSeconds() - t0;
  };
  auto rawSide = [&] {
    insertMissingRows(moment->id);
    List keys;
    for (int i = 0; i < kMissing; ++i) keys.emplace_back(missingURL(i));
    const double t0 = wallSeconds();
    RecordStore::shared().inTransaction([&](SQLiteDatabase& db, bool&) {
      List args;
      db.execute("DELETE FROM PXLocalPhoto WHERE " + inCondition("photoID", keys, args), args);
      List more;
      db.execute("DELETE FROM PXMomentMembership WHERE " + inCondition("photoID", keys, more), more);
    });
    return wallSeconds() - t0;
  };
  bench::pairedPasses(state, passes(), sweepSide, rawSide, "sweep_ms", "raw_ms");
  provider.reset();
  MainLoop::shared().runUntilIdle();
  Clock::useRealTime();
  RecordStore::shared().close();
}

}  // namespace

BENCHMARK(BM_SectionQuestions)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MissingPhotoSweep)->Iterations(1)->Unit(benchmark::kMillisecond);
