// CLLocationManager: the phone's location service as an application sees it:
// whether location services are on, the application's permission, the
// request for permission while in use, and the stream of the device's
// locations with its failures. `LocationSimulator` is the device behind it:
// tests and simulations set the permission, answer requests, place and move
// the device on the platform clock and inject failures.
//
// Permission (`authorizationStatus`, one for the application): 0 not
// determined, 1 restricted, 2 denied, 3 authorised always, 4 authorised when
// in use. While location services are off it reads denied (the stored
// permission comes back when they are on again). Every change of what it
// reads reaches the delegate of every living manager once, through
// `didChangeAuthorizationStatus`, on a later turn of the main loop (never
// inside the call that made it); making a manager or setting its delegate
// tells nothing.
//
// `requestWhenInUseAuthorization()` counts the request and, only while the
// permission is not determined and services are on, is answered on a later
// turn by the simulator's script: grant (4), deny (2), or never (the person
// never answers: the status stays not determined). Never is the script until
// a test sets another.
//
// Updates: between `startUpdatingLocation` and `stopUpdatingLocation`, each
// location of the device reaches the delegate's `didUpdateLocations` (one
// location a call, with the time it was taken) while the permission is 3 or
// 4 and services are on; a location closer than `distanceFilter` metres (on
// the sphere of map_math.h) to the last one delivered to that manager is
// left out (`kCLDistanceFilterNone`, the default, leaves nothing out).
// Starting delivers the device's current location, if it has one, on a
// later turn; so does a later grant while updating. Starting, or updating
// when the permission becomes restricted or denied or services go off,
// fails with "kCLErrorDomain" `kCLErrorDenied` through `didFailWithError`;
// while the permission is not determined updates wait. An injected failure
// ("kCLErrorDomain" `kCLErrorLocationUnknown` unless the test names another)
// reaches every updating manager's `didFailWithError` and does not stop
// updates. `desiredAccuracy` is kept (the simulated device is always
// accurate). `location()` is the last location delivered to this manager.
//
// The simulator: `placeDevice` puts the device at a coordinate at once;
// `moveAlong` schedules fixes at offsets in seconds from now on the platform
// clock (in virtual time they arrive as the test advances it), each taken at
// the time it arrives; `reset` (the UI driver's clean model calls it) turns
// services on, makes the permission not determined, the script "never",
// forgets the device's location, the request count and every scheduled fix.
//
// Threads: the main thread only (managers, delegates and the simulator); the
// delegate's calls come on the main loop. Ownership: whoever makes a manager
// owns it; a manager holds its delegate weakly, and a posted call to a
// manager that is gone does nothing. Failure: "kCLErrorDomain" errors as
// above, through the delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/location.h"

namespace platform {

inline constexpr std::int64_t kCLErrorLocationUnknown = 0;
inline constexpr std::int64_t kCLErrorDenied = 1;

inline constexpr double kCLLocationAccuracyBestForNavigation = -2;
inline constexpr double kCLLocationAccuracyBest = -1;
inline constexpr double kCLLocationAccuracyNearestTenMeters = 10;
inline constexpr double kCLLocationAccuracyHundredMeters = 100;
inline constexpr double kCLLocationAccuracyKilometer = 1000;
inline constexpr double kCLDistanceFilterNone = -1;

enum class CLAuthorizationStatus : int {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  AuthorizedAlways = 3,
  AuthorizedWhenInUse = 4,
};

class CLLocationManager;

class CLLocationManagerDelegate {
 public:
  virtual ~CLLocationManagerDelegate() = default;
  virtual void didChangeAuthorizationStatus(CLLocationManager& manager, CLAuthorizationStatus status) {}
  // `locations` holds one location, the newest last.
  virtual void didUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations) {}
  virtual void didFailWithError(CLLocationManager& manager, const Error& error) {}
};

class CLLocationManager {
 public:
  CLLocationManager();
  ~CLLocationManager();
  CLLocationManager(const CLLocationManager&) = delete;
  CLLocationManager& operator=(const CLLocationManager&) = delete;

  static bool locationServicesEnabled();
  static CLAuthorizationStatus authorizationStatus();

  std::shared_ptr<CLLocationManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  void requestWhenInUseAuthorization();

  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdatingLocation() const { return updating_; }

  double desiredAccuracy() const { return desiredAccuracy_; }
  void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
  double distanceFilter() const { return distanceFilter_; }
  void setDistanceFilter(double metres) { distanceFilter_ = metres; }

  // The last location delivered to this manager.
  const std::optional<CLLocation>& location() const { return location_; }

 private:
  friend class LocationSimulator;
  friend struct LocationDevice;

  void tellStatus(CLAuthorizationStatus status);
  void deliver(CLLocation location);
  void fail(Error error);
  // After a start or a grant: the device's location, or the refusal.
  void catchUp();

  std::weak_ptr<CLLocationManagerDelegate> delegate_;
  bool updating_ = false;
  double desiredAccuracy_ = kCLLocationAccuracyBest;
  double distanceFilter_ = kCLDistanceFilterNone;
  std::optional<CLLocation> location_;
  WeakPtrFactory<CLLocationManager> weakFactory_{this};
};

// One fix of a scripted move: where the device is `after` seconds from the
// call to `moveAlong`.
struct LocationFix {
  CLLocationCoordinate2D coordinate;
  double after = 0;
};

enum class LocationRequestAnswer { Grant, Deny, Never };

class LocationSimulator {
 public:
  static void setServicesEnabled(bool enabled);
  static void setAuthorizationStatus(CLAuthorizationStatus status);
  static void answerRequestsWith(LocationRequestAnswer answer);
  static std::int64_t whenInUseRequestCount();

  static void placeDevice(CLLocationCoordinate2D coordinate);
  static void moveAlong(const std::vector<LocationFix>& fixes);
  static void injectFailure(std::optional<Error> error = std::nullopt);
  static std::optional<CLLocation> deviceLocation();

  static void reset();
};

}  // namespace platform
