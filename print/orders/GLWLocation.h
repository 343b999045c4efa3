// GLWLocation: the device's position for a store search, over the
// platform's location manager.
// - Made, it takes the manager's last known location as `currentLocation`
//   when both its latitude and longitude are non-zero.
// - `startUpdating` makes this object the manager's delegate and starts
//   updates; the platform offers no significant-change monitoring, so it
//   asks for kilometre accuracy and a 500 m distance filter. It answers
//   true. `stopUpdating` clears the delegate and stops; so does the
//   destructor.
// - An update keeps the location as `currentLocation` only when it is
//   recent (its time stamp less than 15 s from now, in whole seconds toward
//   zero), then tells the delegate `didUpdateToLocation` with it either way;
//   a failure goes to `didFailLocationWithError`.
// - An authorisation changed to restricted or denied stops the updates;
//   any other status starts them.
// - `isLocationEnabled`: location services are on. `isLocationAllowed`: the
//   application's permission is "authorised always" (3).
//
// Threads: the main thread (the platform's location manager lives there);
// `currentLocation` may be read from any thread (under a lock). Ownership:
// made with std::make_shared (the manager holds it weakly as its delegate);
// it holds its own delegate weakly. Failure: the platform's errors reach the
// delegate.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/core/error.h"
#include "platform/foundation/location.h"
#include "platform/foundation/location_manager.h"

class GLWLocationDelegate {
 public:
  virtual ~GLWLocationDelegate() = default;
  virtual void didUpdateToLocation(const platform::CLLocation& location) {}
  virtual void didFailLocationWithError(const platform::Error& error) {}
};

inline constexpr double kGLWLocationDistanceFilter = 500;
inline constexpr double kGLWLocationRecentSeconds = 15;

class GLWLocation : public platform::CLLocationManagerDelegate, public std::enable_shared_from_this<GLWLocation> {
 public:
  GLWLocation();
  ~GLWLocation() override;
  GLWLocation(const GLWLocation&) = delete;
  GLWLocation& operator=(const GLWLocation&) = delete;

  static bool isLocationEnabled();
  static bool isLocationAllowed();

  bool startUpdating();
  void stopUpdating();
  // Keeps `location` as the current one when it is recent.
  void saveLocationIfRecent(const platform::CLLocation& location);

  std::optional<platform::CLLocation> currentLocation() const;
  void setCurrentLocation(std::optional<platform::CLLocation> location);
  std::shared_ptr<GLWLocationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GLWLocationDelegate> delegate) { delegate_ = std::move(delegate); }
  platform::CLLocationManager& locationManager() { return *manager_; }

  // The manager's calls.
  void didChangeAuthorizationStatus(platform::CLLocationManager& manager,
                                    platform::CLAuthorizationStatus status) override;
  void didUpdateLocations(platform::CLLocationManager& manager,
                          const std::vector<platform::CLLocation>& locations) override;
  void didFailWithError(platform::CLLocationManager& manager, const platform::Error& error) override;

 private:
  std::unique_ptr<platform::CLLocationManager> manager_;
  mutable std::mutex mu_;
  std::optional<platform::CLLocation> current_;
  std::weak_ptr<GLWLocationDelegate> delegate_;
};
