/*
 * Tracks the device position through an owned platform location manager, acting as that manager's
 * delegate. The constructor seeds the current location from the manager's last fix. startUpdating
 * registers this object and starts updates; stopUpdating and the destructor detach and stop.
 * Manager callbacks keep recent fixes in the lock-guarded current location and pass every fix and
 * error on to a weakly held delegate.
 */
#include "print/orders/GLWLocation.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/clock.h"

using platform::CLAuthorizationStatus;
using platform::CLLocation;

GLWLocation::GLWLocation() : manager_(std::make_unique<platform::CLLocationManager>()) {
  // A last fix whose latitude or longitude is exactly 0 is not taken, leaving the current location
  // empty.
  if (const auto& last = manager_->location();
      last && last->coordinate().latitude != 0 && last->coordinate().longitude != 0)
    current_ = *last;
}

GLWLocation::~GLWLocation() {
  // The delegate is cleared before stopping so the manager holds no link to an object being
  // destroyed.
  manager_->setDelegate({});
  manager_->stopUpdatingLocation();
}

bool GLWLocation::isLocationEnabled() { return platform::CLLocationManager::locationServicesEnabled(); }

bool GLWLocation::isLocationAllowed() {
  return platform::CLLocationManager::authorizationStatus() == CLAuthorizationStatus::AuthorizedAlways;
}

bool GLWLocation::startUpdating() {
  // weak_from_this is empty unless this object is owned by a shared_ptr, so callbacks only reach
  // an instance made that way.
  manager_->setDelegate(weak_from_this());
  manager_->setDesiredAccuracy(platform::kCLLocationAccuracyKilometer);
  manager_->setDistanceFilter(kGLWLocationDistanceFilter);
  manager_->startUpdatingLocation();
  return true;
}

void GLWLocation::stopUpdating() {
  manager_->setDelegate({});
  manager_->stopUpdatingLocation();
}

void GLWLocation::saveLocationIfRecent(const CLLocation& location) {
  // Example: a fix stamped 14.9 s ago gives age -14.9, truncated to -14, and 14 < 15 keeps it; a
  // fix 15.2 s ago truncates to 15 and is dropped.
  const double age = location.timestamp().seconds - platform::Clock::now();
  // A non-finite age (NaN or infinite) is dropped before the comparison.
  if (!std::isfinite(age)) return;
  if (std::fabs(std::trunc(age)) < kGLWLocationRecentSeconds) setCurrentLocation(location);
}

std::optional<CLLocation> GLWLocation::currentLocation() const {
  std::lock_guard lock(mu_);
  return current_;
}

void GLWLocation::setCurrentLocation(std::optional<CLLocation> location) {
  std::lock_guard lock(mu_);
  current_ = std::move(location);
}

void GLWLocation::didChangeAuthorizationStatus(platform::CLLocationManager&, CLAuthorizationStatus status) {
  if (status == CLAuthorizationStatus::Restricted || status == CLAuthorizationStatus::Denied)
    stopUpdating();
  else
    startUpdating();
}

void GLWLocation::didUpdateLocations(platform::CLLocationManager&, const std::vector<CLLocation>& locations) {
  if (locations.empty()) return;
  // The manager's last entry is taken as the newest. The delegate hears it even when it was too
  // old to keep.
  const CLLocation& newest = locations.back();
  saveLocationIfRecent(newest);
  if (auto d = delegate_.lock()) d->didUpdateToLocation(newest);
}

void GLWLocation::didFailWithError(platform::CLLocationManager&, const platform::Error& error) {
  if (auto d = delegate_.lock()) d->didFailLocationWithError(error);
}
