// GLWLocationByZipCode: the place a postal code belongs to (city, state or
// province code, country code and name), and GLWLocationByZipCodeTask, the
// kit's lookup of it at the public geocoding service.
//
// - The request: GET "<endpoint>/maps/api/geocode/json?address=<code>&
//   sensor=true", no headers, no body, no credentials. The endpoint (scheme
//   and host, and port) is the deployment setting
//   "print_kit.geocoding_endpoint" (HTTPS in the built-in table); the postal
//   code is escaped as a query value, so "&", "#", "+" and blanks arrive as
//   one value. A setting that is no URL with a host builds no request (the
//   task fails with kGLWErrorNoRequest).
// - The reply: `locationFromJSON` reads "status" (only "OK" gives a place)
//   and "results"[i]."address_components" by the first of each component's
//   "types": "locality" / "neighborhood" the city ("long_name"),
//   "administrative_area_level_1" the state ("short_name"), "country" the
//   country code ("short_name", "GB" read as "UK") and name ("long_name").
//   One candidate is carried across the results (a later result that lacks
//   a field keeps an earlier one's); the first result accepted is the one in
//   the home country, or any when international shipping is available; with
//   none accepted the answer is the empty candidate (international shipping)
//   or the first result's place.
// - The delegate hears `locationSucceededWithData` (the place, or nullptr
//   when the service found nothing usable) or `locationFailedWithError` (a
//   transport failure, read from a JSON error body when there is one, or a
//   reply that is not JSON).
//
// Threads: start from any thread; the fetch and the delegate's calls on the
// main thread. Ownership: the task holds its delegate weakly (a screen that
// is gone hears nothing); the place is a new value. Failure: error values to
// the delegate; bad replies never throw.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"

inline constexpr const char* kGLWGeocodingPath = "/maps/api/geocode/json";
inline constexpr const char* kGLWGeocodingEndpointSetting = "print_kit.geocoding_endpoint";
inline constexpr const char* kGLWLocationSucceeded = "locationSucceededWithData:";
inline constexpr const char* kGLWLocationFailed = "locationFailedWithError:";

class GLWLocationByZipCode {
 public:
  std::optional<std::string> city, state, countryCode, countryName;

  // The place of a parsed reply, or nullptr (see above); `error` is never set.
  static std::shared_ptr<GLWLocationByZipCode> locationFromJSON(const platform::Value& json,
                                                                platform::OptionalError* error = nullptr);
};

class GLWLocationByZipCodeTaskDelegate {
 public:
  virtual ~GLWLocationByZipCodeTaskDelegate() = default;
  virtual void locationSucceededWithData(const std::shared_ptr<GLWLocationByZipCode>& location) = 0;
  virtual void locationFailedWithError(const platform::Error& error) = 0;
};

class GLWLocationByZipCodeTask : public GLWPublisherTask {
 public:
  GLWLocationByZipCodeTask(std::string zipcode, std::weak_ptr<GLWLocationByZipCodeTaskDelegate> delegate);
  const std::string& zipcode() const { return zipcode_; }
  // The request's address for `zipcode`, or none without a usable setting.
  static std::optional<std::string> lookupURL(const std::string& zipcode);
  // The place a success carried (nullptr for none).
  static std::shared_ptr<GLWLocationByZipCode> locationIn(const platform::Value& data);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;
  void finished(const platform::Bytes& data, const platform::OptionalError& error) override;

 private:
  std::string zipcode_;
};
