/*
 * Simulates the device behind every location manager as one process-wide `LocationDevice`. It
 * holds the services switch, the stored permission, the script for requests, the device's
 * location, a reset generation, and raw pointers to every living manager, which each manager adds
 * on construction and removes on destruction. Simulator calls change the device and post
 * notifications to each manager through weak pointers, so a destroyed manager receives nothing.
 * Delayed work captures the generation, so `reset` makes it a no-op. Managers then apply their own
 * state, `updating_`, the distance filter and the last delivered location, before calling the
 * delegate.
 */
#include "platform/foundation/location_manager.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/map_math.h"

namespace platform {

// The simulated device and the managers living on the main thread.
struct LocationDevice {
  bool servicesEnabled = true;
  CLAuthorizationStatus stored = CLAuthorizationStatus::NotDetermined;
  LocationRequestAnswer answer = LocationRequestAnswer::Never;
  std::int64_t requests = 0;
  std::optional<CLLocation> location;
  // Bumped by `reset`, so fixes scheduled before it do nothing.
  std::uint64_t generation = 0;
  // Loops over this list only post work and never call delegates directly, so the list cannot
  // change under them.
  std::vector<CLLocationManager*> managers;

  static LocationDevice& shared() {
    static auto* device = new LocationDevice();  // lives for the whole process
    return *device;
  }

  // The stored permission is kept while services are off, so turning them back on restores it.
  CLAuthorizationStatus effective() const { return servicesEnabled ? stored : CLAuthorizationStatus::Denied; }
  bool allowsUpdates() const {
    const CLAuthorizationStatus s = effective();
    return s == CLAuthorizationStatus::AuthorizedAlways || s == CLAuthorizationStatus::AuthorizedWhenInUse;
  }

  // Runs `change` and tells every manager the status it leads to, when that differs.
  template <typename F>
  void changeStatus(F change) {
    // Only the effective status is compared. Setting the stored permission while services are off,
    // or turning services off when it is already Denied, tells no one.
    const CLAuthorizationStatus before = effective();
    change();
    const CLAuthorizationStatus after = effective();
    if (after == before) return;
    for (CLLocationManager* m : managers) {
      // The new status is captured now, so each queued call reports the status it was made for,
      // even if another change follows.
      MainLoop::shared().post(bindWeak(m->weakFactory_.weakPtr(), &CLLocationManager::tellStatus, after));
    }
  }

  // The device is at `fix` now; updating managers hear it on a later turn.
  void moveTo(CLLocation fix) {
    location = fix;
    // The location is recorded even when updates are not allowed, so a later grant's `catchUp` can
    // still deliver it.
    if (!allowsUpdates()) return;
    for (CLLocationManager* m : managers) {
      if (!m->updating_) continue;
      MainLoop::shared().post(bindWeak(m->weakFactory_.weakPtr(), [fix](CLLocationManager& manager) {
        // Checked again when the post runs, because a stop or a permission change may happen
        // between posting and running.
        if (manager.updating_ && LocationDevice::shared().allowsUpdates()) manager.deliver(fix);
      }));
    }
  }
};

namespace {

constexpr LogCategory kLog{"location"};

Error deniedError() {
  return Error(kCLErrorDomain, kCLErrorDenied, std::string("Location services are off or not allowed."));
}

// Great-circle distance on the sphere of the map math.
double metresBetween(CLLocationCoordinate2D a, CLLocationCoordinate2D b) {
  // Since a half-circle is 180 degrees of latitude, the radius is that length divided by pi.
  constexpr double kRadius = kMetersPerDegreeOfLatitude * 180 / std::numbers::pi;
  const double toRadians = std::numbers::pi / 180;
  const double dLat = (b.latitude - a.latitude) * toRadians;
  const double dLng = (b.longitude - a.longitude) * toRadians;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.latitude * toRadians) *
                                                                  std::cos(b.latitude * toRadians) *
                                                                  std::sin(dLng / 2) * std::sin(dLng / 2);
  // Rounding can push sqrt(h) slightly above 1 for near-antipodal points; the clamp keeps asin
  // away from NaN.
  return 2 * kRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

}  // namespace

CLLocationManager::CLLocationManager() {
  assertOnMain();
  LocationDevice::shared().managers.push_back(this);
}

CLLocationManager::~CLLocationManager() { std::erase(LocationDevice::shared().managers, this); }

bool CLLocationManager::locationServicesEnabled() { return LocationDevice::shared().servicesEnabled; }

CLAuthorizationStatus CLLocationManager::authorizationStatus() { return LocationDevice::shared().effective(); }

void CLLocationManager::requestWhenInUseAuthorization() {
  assertOnMain();
  LocationDevice& device = LocationDevice::shared();
  ++device.requests;
  // Once the effective status is decided, which includes Denied while services are off, the
  // request is only counted.
  if (device.effective() != CLAuthorizationStatus::NotDetermined) return;
  if (device.answer == LocationRequestAnswer::Never) return;
  const CLAuthorizationStatus answer = device.answer == LocationRequestAnswer::Grant
                                           ? CLAuthorizationStatus::AuthorizedWhenInUse
                                           : CLAuthorizationStatus::Denied;
  // The answer is dropped if `reset` runs first, or if the status was decided some other way in
  // the meantime.
  const std::uint64_t generation = device.generation;
  // The person answers the system's question on a later turn.
  MainLoop::shared().post([answer, generation] {
    LocationDevice& d = LocationDevice::shared();
    if (d.generation != generation || d.stored != CLAuthorizationStatus::NotDetermined) return;
    // Goes through the simulator so `changeStatus` tells every manager, just as a test-set
    // permission does.
    LocationSimulator::setAuthorizationStatus(answer);
  });
}

void CLLocationManager::startUpdatingLocation() {
  assertOnMain();
  // A second start while already updating posts no second `catchUp`.
  if (updating_) return;
  updating_ = true;
  MainLoop::shared().post(bindWeak(weakFactory_.weakPtr(), &CLLocationManager::catchUp));
}

void CLLocationManager::stopUpdatingLocation() {
  assertOnMain();
  updating_ = false;
}

void CLLocationManager::catchUp() {
  if (!updating_) return;
  const LocationDevice& device = LocationDevice::shared();
  if (device.allowsUpdates()) {
    if (device.location) deliver(*device.location);
  } else if (device.effective() != CLAuthorizationStatus::NotDetermined) {
    fail(deniedError());
  }
}

void CLLocationManager::tellStatus(CLAuthorizationStatus status) {
  // The status at the time it changed: a later change brings its own call.
  if (auto d = delegate()) d->didChangeAuthorizationStatus(*this, status);
  // The delegate hears the status even when the manager is not updating.
  if (!updating_) return;
  if (status == CLAuthorizationStatus::AuthorizedAlways || status == CLAuthorizationStatus::AuthorizedWhenInUse) {
    catchUp();
  } else if (status != CLAuthorizationStatus::NotDetermined) {
    fail(deniedError());
  }
}

void CLLocationManager::deliver(CLLocation fix) {
  // Skipped only when a location was delivered before and the filter is positive. For example,
  // with a filter of 500, a fix about 222 m away is skipped and one about 667 m away is delivered;
  // exactly 500 m is delivered.
  if (location_ && distanceFilter_ > 0 && metresBetween(location_->coordinate(), fix.coordinate()) < distanceFilter_) {
    return;
  }
  // Skipped fixes do not move the reference point; the next fix is measured from the last
  // delivered one.
  location_ = fix;
  if (auto d = delegate()) d->didUpdateLocations(*this, {fix});
}

void CLLocationManager::fail(Error error) {
  logInfo(kLog, "location updates failed: " + error.domain + " " + std::to_string(error.code));
  if (auto d = delegate()) d->didFailWithError(*this, error);
}

// The simulator.

void LocationSimulator::setServicesEnabled(bool enabled) {
  assertOnMain();
  LocationDevice::shared().changeStatus([enabled] { LocationDevice::shared().servicesEnabled = enabled; });
}

void LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus status) {
  assertOnMain();
  LocationDevice::shared().changeStatus([status] { LocationDevice::shared().stored = status; });
}

void LocationSimulator::answerRequestsWith(LocationRequestAnswer answer) {
  assertOnMain();
  LocationDevice::shared().answer = answer;
}

std::int64_t LocationSimulator::whenInUseRequestCount() { return LocationDevice::shared().requests; }

void LocationSimulator::placeDevice(CLLocationCoordinate2D coordinate) {
  assertOnMain();
  LocationDevice::shared().moveTo(CLLocation(coordinate, Date{Clock::now()}));
}

void LocationSimulator::moveAlong(const std::vector<LocationFix>& fixes) {
  assertOnMain();
  const std::uint64_t generation = LocationDevice::shared().generation;
  for (const LocationFix& fix : fixes) {
    const CLLocationCoordinate2D coordinate = fix.coordinate;
    // A negative offset runs at once. Each fix is stamped when it arrives, not when it is
    // scheduled.
    MainLoop::shared().postAfter(std::max(0.0, fix.after), [coordinate, generation] {
      LocationDevice& device = LocationDevice::shared();
      if (device.generation != generation) return;
      device.moveTo(CLLocation(coordinate, Date{Clock::now()}));
    });
  }
}

void LocationSimulator::injectFailure(std::optional<Error> error) {
  assertOnMain();
  const Error failure =
      error.value_or(Error(kCLErrorDomain, kCLErrorLocationUnknown, std::string("The location is unknown.")));
  for (CLLocationManager* m : LocationDevice::shared().managers) {
    if (!m->updating_) continue;
    MainLoop::shared().post(bindWeak(m->weakFactory_.weakPtr(), [failure](CLLocationManager& manager) {
      if (manager.updating_) manager.fail(failure);
    }));
  }
}

std::optional<CLLocation> LocationSimulator::deviceLocation() { return LocationDevice::shared().location; }

// Assigns the fields directly rather than through `changeStatus`, so managers are not told. Their
// `updating_` and last location are left as they are. Already-posted status calls and failures
// carry no generation and still run.
void LocationSimulator::reset() {
  LocationDevice& device = LocationDevice::shared();
  device.servicesEnabled = true;
  device.stored = CLAuthorizationStatus::NotDetermined;
  device.answer = LocationRequestAnswer::Never;
  device.requests = 0;
  device.location.reset();
  ++device.generation;
}

}  // namespace platform
