/*
 * Serves canned geocoding replies on one GET path. The constructor fills `replies_` with bodies
 * built by `reply`. The route handler checks the query, records the address and answers 400, the
 * canned body or a ZERO_RESULTS body. The setters and readers use the same `mu_` as the handler,
 * so tests can change replies or read the record while requests are being served.
 */
#include "testing/geocoding_service.h"

#include "platform/core/value.h"
#include "platform/foundation/json.h"

namespace localsvc {

namespace {

constexpr const char* kInvalidRequest = R"({"status": "INVALID_REQUEST", "results": []})";
constexpr const char* kZeroResults = R"({"status": "ZERO_RESULTS", "results": []})";

}  // namespace

// Each component's "types" list is its own type followed by "political", and each inner vector
// becomes one entry of "results", in the given order.
std::string GeocodingService::reply(const std::string& status, const std::vector<std::vector<Component>>& results) {
  using platform::Dict;
  using platform::List;
  using platform::Value;
  List out;
  for (const auto& result : results) {
    List components;
    for (const auto& c : result)
      components.emplace_back(Dict{{"long_name", Value(c.longName)},
                                   {"short_name", Value(c.shortName)},
                                   {"types", Value(List{Value(c.type), Value("political")})}});
    out.emplace_back(Dict{{"address_components", Value(std::move(components))}});
  }
  // Should serialization fail, the reply falls back to "{}", which has no "status" field.
  return platform::JSONSerialization::stringWithJSONObject(
             Value(Dict{{"status", Value(status)}, {"results", Value(std::move(out))}}))
      .value_or("{}");
}

GeocodingService::GeocodingService() {
  replies_["430000"] = reply("OK", {{{"locality", "Wuhan", "Wuhan"},
                                     {"administrative_area_level_1", "Hubei Sheng", "Hubei"},
                                     {"country", "China", "CN"}}});
  replies_["518057"] = reply("OK", {{{"locality", "深圳市", "深圳市"},
                                     {"administrative_area_level_1", "广东省", "广东省"},
                                     {"country", "China", "CN"}}});
  replies_["000000"] = kZeroResults;
  replies_["SW1A 1AA"] = reply("OK", {{{"locality", "London", "London"},
                                       {"administrative_area_level_1", "England", "England"},
                                       {"country", "United Kingdom", "GB"}}});
  // Two results, where the second has no "locality" component, so a reader that takes the first
  // result gets Toronto.
  replies_["10001"] = reply("OK", {{{"locality", "Toronto", "Toronto"},
                                    {"administrative_area_level_1", "Ontario", "ON"},
                                    {"country", "Canada", "CA"}},
                                   {{"administrative_area_level_1", "New York", "NY"},
                                    {"country", "United States", "US"}}});
  // A body that is not JSON, still sent as "application/json", so the client's parse step fails.
  replies_["12345"] = "<html>not json</html>";
}

void GeocodingService::install(LocalService& host) {
  host.route("GET", kGeocodingPath, [this](const httplib::Request& req, httplib::Response& res) {
    // Any extra query field makes the size 3, so the request is refused; for example, an unescaped
    // "&" inside the code splits it into a second field.
    const bool wellFormed = req.params.size() == 2 && req.params.count("address") == 1 &&
                            req.params.count("sensor") == 1 && req.get_param_value("sensor") == "true" &&
                            !req.get_param_value("address").empty();
    const std::string address = req.get_param_value("address");
    std::string body;
    {
      std::lock_guard lock(mu_);
      // The address is recorded before any check, so refused lookups also appear in `addresses()`.
      addresses_.push_back(address);
      if (!wellFormed || (expected_ && *expected_ != address)) {
        // Only well-formed queries whose address differs from the expected one count as
        // mismatches; malformed queries are refused without being counted.
        if (wellFormed) ++mismatches_;
        res.status = 400;
        res.set_content(kInvalidRequest, "application/json");
        return;
      }
      auto it = replies_.find(address);
      // The body is copied while the lock is held and sent after it is released, so a concurrent
      // `setReply` cannot change it halfway through.
      body = it == replies_.end() ? kZeroResults : it->second;
    }
    res.set_content(body, "application/json");
  });
}

void GeocodingService::setReply(const std::string& address, std::string body) {
  std::lock_guard lock(mu_);
  replies_[address] = std::move(body);
}

void GeocodingService::expectAddress(std::optional<std::string> address) {
  std::lock_guard lock(mu_);
  expected_ = std::move(address);
}

std::vector<std::string> GeocodingService::addresses() const {
  std::lock_guard lock(mu_);
  return addresses_;
}

int GeocodingService::mismatches() const {
  std::lock_guard lock(mu_);
  return mismatches_;
}

}  // namespace localsvc
