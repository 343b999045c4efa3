// GeocodingService: the local stand-in of the public geocoding service that
// the print kit asks for the place of a postal code.
//
// GET "/maps/api/geocode/json?address=<code>&sensor=true": the query must
// hold exactly the two fields "address" (non-empty once decoded) and
// "sensor" = "true", else 400 {"status": "INVALID_REQUEST"}; so a postal
// code whose "&", "#" or "+" was not escaped shows as a refused request or
// a wrong address. The reply is the canned body of the decoded address
// (`setReply`, served as it stands, "application/json"), else
// {"status": "ZERO_RESULTS", "results": []}. The canned replies it starts
// with (`kGeocoding...` below):
//   - "430000": OK, Wuhan / "Hubei" / "CN" "China";
//   - "518057": OK, 深圳市 / "广东省" / "CN" "China";
//   - "000000": ZERO_RESULTS;
//   - "SW1A 1AA": OK, London / "England" / "GB" "United Kingdom";
//   - "10001": OK, two results: Toronto / "ON" / "CA" "Canada", then a
//     result with only "administrative_area_level_1" "NY" and "US"
//     "United States";
//   - "12345": a body that is not JSON.
// Every lookup is kept as its decoded address (`addresses()`), and
// `expectAddress` names the address the next lookups must carry: one that
// differs is answered 400 {"status": "INVALID_REQUEST"} and counted
// (`mismatches()`).
//
// Threads: every call from any thread (one lock); handlers run on the
// server's threads. Failure: see above.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/local_service.h"

namespace localsvc {

inline constexpr const char* kGeocodingPath = "/maps/api/geocode/json";

class GeocodingService : public Service {
 public:
  GeocodingService();

  std::string name() const override { return "geocoding"; }
  void install(LocalService& host) override;

  void setReply(const std::string& address, std::string body);
  void expectAddress(std::optional<std::string> address);
  std::vector<std::string> addresses() const;
  int mismatches() const;

  // A reply of `status` with results made of components
  // {first type, long name, short name}, one list per result.
  struct Component {
    std::string type, longName, shortName;
  };
  static std::string reply(const std::string& status, const std::vector<std::vector<Component>>& results);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> replies_;
  std::optional<std::string> expected_;
  std::vector<std::string> addresses_;
  int mismatches_ = 0;
};

}  // namespace localsvc
