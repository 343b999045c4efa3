// Location basics: coordinates and their validity, a location (a coordinate
// at a time), placemarks and the reverse geocoder.
//
// A coordinate is valid when its latitude lies in [-90, 90] and its
// longitude in [-180, 180] (bounds included; NaN is invalid);
// `kCLLocationCoordinate2DInvalid` is the platform's invalid coordinate
// (-180, -180).
//
// The reverse geocoder answers from a process-wide table of placemarks that
// tests and simulations fill (`CLGeocoder::setPlacemark`), keyed by the
// coordinate rounded to 4 decimals (about 11 m): a known coordinate answers
// its placemark, an unknown one no placemark and "kCLErrorDomain" 8 (no
// result), and a scripted failure (`setFailure`) answers that error to every
// lookup until it is cleared. Every lookup counts (`lookupCount`).
//
// Threads: coordinates and locations are values; every call from any thread.
// The geocoder's completion runs on the main loop, a later turn, never inside
// the call.
// Ownership: placemarks are shared; the completion is held until it has run.
// Failure: errors of the domain "kCLErrorDomain" as above.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

inline constexpr const char* kCLErrorDomain = "kCLErrorDomain";
inline constexpr std::int64_t kCLErrorNetwork = 2;
inline constexpr std::int64_t kCLErrorGeocodeFoundNoResult = 8;

struct CLLocationCoordinate2D {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const CLLocationCoordinate2D&, const CLLocationCoordinate2D&) = default;
};

inline constexpr CLLocationCoordinate2D kCLLocationCoordinate2DInvalid{-180.0, -180.0};

inline CLLocationCoordinate2D CLLocationCoordinate2DMake(double latitude, double longitude) {
  return {latitude, longitude};
}
bool CLLocationCoordinate2DIsValid(CLLocationCoordinate2D coordinate);

// A coordinate and the time it was taken.
class CLLocation {
 public:
  CLLocation(CLLocationCoordinate2D coordinate, Date timestamp) : coordinate_(coordinate), timestamp_(timestamp) {}
  // At the platform clock's now.
  CLLocation(double latitude, double longitude);

  CLLocationCoordinate2D coordinate() const { return coordinate_; }
  Date timestamp() const { return timestamp_; }

 private:
  CLLocationCoordinate2D coordinate_;
  Date timestamp_;
};

// A place found for a coordinate: its address dictionary ("Name", "City" ...)
// and the location it was found for.
class CLPlacemark {
 public:
  CLPlacemark(Value addressDictionary, std::shared_ptr<const CLLocation> location)
      : addressDictionary_(std::move(addressDictionary)), location_(std::move(location)) {}

  const Value& addressDictionary() const { return addressDictionary_; }
  // The address dictionary's "Name"; "" without one.
  std::string name() const { return addressDictionary_["Name"].stringValue(); }
  const std::shared_ptr<const CLLocation>& location() const { return location_; }

 private:
  Value addressDictionary_;
  std::shared_ptr<const CLLocation> location_;
};

class CLGeocoder {
 public:
  using Completion = std::function<void(std::vector<std::shared_ptr<CLPlacemark>> placemarks, OptionalError error)>;

  void reverseGeocodeLocation(const CLLocation& location, Completion completion);

  // The table and the script (tests and simulations).
  static void setPlacemark(CLLocationCoordinate2D coordinate, Value addressDictionary);
  static void setFailure(OptionalError error);
  static std::int64_t lookupCount();
  // Empties the table, clears the failure and the count.
  static void reset();
};

}  // namespace platform
