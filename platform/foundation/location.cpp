/*
 * Answers reverse-geocoding requests from one process-wide table guarded by a lock, with
 * coordinates keyed by rounding to whole ten-thousandths. `reverseGeocodeLocation` counts the
 * lookup and picks its answer while holding the lock. The answer is a scripted failure first, then
 * a stored placemark, then "no result". It then releases the lock and posts the completion to the
 * main loop. The static setters fill, script or clear that same table, so they affect every later
 * lookup.
 */
#include "platform/foundation/location.h"

#include <cmath>
#include <map>
#include <utility>

#include "platform/core/clock.h"
#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"

namespace platform {
namespace {

// A coordinate rounded to 4 decimals, as whole ten-thousandths.
using Key = std::pair<std::int64_t, std::int64_t>;

std::optional<Key> keyOf(CLLocationCoordinate2D c) {
  if (!CLLocationCoordinate2DIsValid(c)) return std::nullopt;
  return Key{std::llround(c.latitude * 1e4), std::llround(c.longitude * 1e4)};
}

struct Table {
  std::map<Key, Value> placemarks;
  OptionalError failure;
  std::int64_t lookups = 0;
};

Guarded<Table>& table() {
  static auto* t = new Guarded<Table>();  // lives for the whole process
  return *t;
}

}  // namespace

// The invalid coordinate (-180, -180) fails on its latitude; its longitude of -180 is in range.
bool CLLocationCoordinate2DIsValid(CLLocationCoordinate2D c) {
  // Comparisons with NaN are false, so NaN is invalid too.
  return c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180;
}

CLLocation::CLLocation(double latitude, double longitude)
    : coordinate_{latitude, longitude}, timestamp_{Clock::now()} {}

void CLGeocoder::reverseGeocodeLocation(const CLLocation& location, Completion completion) {
  std::vector<std::shared_ptr<CLPlacemark>> placemarks;
  OptionalError error;
  {
    // The lock is released at the end of this block, before the completion is posted.
    auto t = table().lock();
    ++t->lookups;
    const auto key = keyOf(location.coordinate());
    // A coordinate with no key is treated as not found.
    const auto found = key ? t->placemarks.find(*key) : t->placemarks.end();
    // A scripted failure takes precedence even for a coordinate that has a placemark.
    if (t->failure) {
      error = t->failure;
    } else if (found == t->placemarks.end()) {
      error = Error(kCLErrorDomain, kCLErrorGeocodeFoundNoResult, std::string("No place was found."));
    } else {
      // The placemark gets its own shared copy of the location, so the caller's object need not
      // outlive the callback.
      placemarks.push_back(std::make_shared<CLPlacemark>(found->second, std::make_shared<CLLocation>(location)));
    }
  }
  // Without a completion the lookup is still counted, but nothing is posted.
  if (!completion) return;
  MainLoop::shared().post([completion = std::move(completion), placemarks = std::move(placemarks),
                           error = std::move(error)]() mutable { completion(std::move(placemarks), std::move(error)); });
}

void CLGeocoder::setPlacemark(CLLocationCoordinate2D coordinate, Value addressDictionary) {
  // An invalid coordinate is ignored. A coordinate with the same key replaces the earlier entry,
  // for example 30.27412 and 30.27409 both key to 302741.
  if (auto key = keyOf(coordinate)) table().lock()->placemarks[*key] = std::move(addressDictionary);
}

void CLGeocoder::setFailure(OptionalError error) { table().lock()->failure = std::move(error); }

std::int64_t CLGeocoder::lookupCount() { return table().lock()->lookups; }

// Replacing the whole table clears the placemarks, the failure and the count together.
void CLGeocoder::reset() { *table().lock() = Table{}; }

}  // namespace platform
