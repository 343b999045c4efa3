// The postal-code lookup: the reading of replies as a table of the
// service's answers (status, the carried candidate, the home country and
// international shipping, "GB"), and the task over real HTTP against the
// geocoding stand-in (a code of "&", "#", "+" and blanks arriving as one
// value, no place, a reply that is not JSON, a service that is gone, no
// endpoint).
#include "print/orders/GLWLocationByZipCode.h"

#include "platform/foundation/json.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/geocoding_service.h"

namespace {

using localsvc::GeocodingService;
using platform::Value;
using C = GeocodingService::Component;

// Records every delegate call so tests can check both which outcome arrived and that exactly one
// did.
class ZipHeard : public GLWLocationByZipCodeTaskDelegate {
 public:
  void locationSucceededWithData(const std::shared_ptr<GLWLocationByZipCode>& location) override {
    ++successes;
    place = location;
  }
  void locationFailedWithError(const platform::Error& e) override {
    ++failures;
    error = e;
  }
  int successes = 0, failures = 0;
  std::shared_ptr<GLWLocationByZipCode> place;
  platform::OptionalError error;
};

class LocationByZipCodeTest : public PrintKitTest {
 protected:
  // Points the geocoding endpoint setting at the local service, so each lookup goes to it.
  void SetUp() override {
    PrintKitTest::SetUp();
    geo.addService(geocoding);
    ASSERT_TRUE(geo.start());
    pointAt(geo.baseURL());
  }
  void TearDown() override {
    geo.stop();
    // Drops the endpoint override so later tests read the built-in table again.
    QMEnvConfig::overrideTableText(std::nullopt);
    PrintKitTest::TearDown();
  }
  // Replaces the whole settings table with one holding only this endpoint as the default value.
  static void pointAt(const std::string& endpoint) {
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"geocoding_endpoint\": {\"default\": \"" + endpoint + "\"}}}");
  }
  // International shipping offered for the current project's product.
  void offerInternationalShipping() {
    // International shipping is considered available when the current project's product and a
    // shipping-options entry share merchant id 1001 with one method.
    auto project = std::make_shared<GLWProjectBase>();
    auto info = std::make_shared<GLWProductInfo>();
    info->mrchId = 1001;
    project->setProductInfo(info);
    controller().setProject(project);
    auto options = std::make_shared<GLWShippingOptions>();
    options->shippingMrchIds.emplace();
    auto method = std::make_shared<GLWShippingOptionsMrchShippingOptions>("UIN", std::nullopt, nullptr);
    options->shippingMrchIds->push_back(std::make_shared<GLWShippingOptionsShippingMrch>(
        Value(1001), std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>{method}));
    controller().setShippingOptions(options);
  }
  std::shared_ptr<ZipHeard> lookUp(const std::string& code) {
    auto heard = std::make_shared<ZipHeard>();
    // The task holds `heard` only weakly, so the caller keeps the strong reference alive for the
    // wait.
    std::make_shared<GLWLocationByZipCodeTask>(code, heard)->start();
    // Waits, with a limit of 10, for the first report.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->successes + heard->failures > 0; }, 10));
    // Draining the loop afterwards lets any second report arrive, so the count check below catches
    // a duplicate.
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(heard->successes + heard->failures, 1);
    return heard;
  }

  localsvc::LocalService geo;
  std::shared_ptr<GeocodingService> geocoding = std::make_shared<GeocodingService>();
};

// Formats a place as four fields: present text is quoted, absent is "-", and nullptr is "none".
// This keeps an empty string apart from an absent field.
std::string fields(const std::shared_ptr<GLWLocationByZipCode>& p) {
  if (!p) return "none";
  auto f = [](const std::optional<std::string>& t) { return t ? "\"" + *t + "\"" : std::string("-"); };
  return f(p->city) + " " + f(p->state) + " " + f(p->countryCode) + " " + f(p->countryName);
}

TEST_F(LocationByZipCodeTest, RepliesReadAsTheirPlaceByCase) {
  const C wuhan{"locality", "Wuhan", "Wuhan"}, hubei{"administrative_area_level_1", "Hubei Sheng", "Hubei"},
      cn{"country", "China", "CN"}, toronto{"locality", "Toronto", "Toronto"},
      on{"administrative_area_level_1", "Ontario", "ON"}, ca{"country", "Canada", "CA"},
      ny{"administrative_area_level_1", "New York", "NY"}, us{"country", "United States", "US"},
      gb{"country", "United Kingdom", "GB"}, hood{"neighborhood", "Soho", "Soho"};
  struct Case {
    const char* what;
    std::string website;
    bool international;
    std::string reply;
    std::string place;
  };
  // Each case gives the home site, whether international shipping is offered, the raw reply, and
  // the expected formatted place.
  const Case cases[] = {
      {"a status other than OK gives none", "glimpera_cn", false, GeocodingService::reply("ZERO_RESULTS", {}), "none"},
      {"a home match", "glimpera_cn", false, GeocodingService::reply("OK", {{wuhan, hubei, cn}}),
       "\"Wuhan\" \"Hubei\" \"CN\" \"China\""},
      {"GB reads as UK, the name as spelt", "glimpera_uk", false, GeocodingService::reply("OK", {{hood, gb}}),
       "\"Soho\" - \"UK\" \"United Kingdom\""},
      {"the second result in the home country, the city carried from the first", "glimpera_us", false,
       GeocodingService::reply("OK", {{toronto, on, ca}, {ny, us}}),
       "\"Toronto\" \"NY\" \"US\" \"United States\""},
      {"international shipping takes the first result", "glimpera_us", true,
       GeocodingService::reply("OK", {{toronto, on, ca}, {ny, us}}),
       "\"Toronto\" \"ON\" \"CA\" \"Canada\""},
      {"no result at home: the first result's place", "glimpera_cn", false,
       GeocodingService::reply("OK", {{toronto, on, ca}, {ny, us}}), "\"Toronto\" \"ON\" \"CA\" \"Canada\""},
      {"a result without components, accepted, has no fields", "glimpera_cn", true,
       GeocodingService::reply("OK", {{}}), "- - - -"},
      {"OK without results, international: empty texts", "glimpera_cn", true, GeocodingService::reply("OK", {}),
       "\"\" \"\" \"\" \"\""},
      {"OK without results at home only: no fields", "glimpera_cn", false, GeocodingService::reply("OK", {}),
       "- - - -"},
      {"a later component of a type overwrites", "glimpera_cn", false,
       GeocodingService::reply("OK", {{wuhan, hubei, {"locality", "Hankou", "Hankou"}, cn}}),
       "\"Hankou\" \"Hubei\" \"CN\" \"China\""},
      {"only the first type counts", "glimpera_cn", false,
       R"({"status":"OK","results":[{"address_components":[{"long_name":"X","short_name":"X",)"
       R"("types":["political","locality"]},{"long_name":"China","short_name":"CN","types":["country"]}]}]})",
       "- - \"CN\" \"China\""},
      {"components without types change nothing", "glimpera_cn", false,
       R"({"status":"OK","results":[{"address_components":[{"long_name":"X"},)"
       R"({"long_name":"China","short_name":"CN","types":["country"]}]}]})",
       "- - \"CN\" \"China\""},
      {"no status", "glimpera_cn", true, R"({"results":[]})", "none"},
  };
  for (const Case& c : cases) {
    // Project and shipping options are reset on every case so international shipping from an
    // earlier case does not carry over.
    controller().setProject(nullptr);
    controller().setShippingOptions(nullptr);
    if (c.international) offerInternationalShipping();
    // The site chosen here sets the home country that results are matched against.
    controller().setGlobalWebsite(c.website);
    auto json = platform::JSONSerialization::JSONObjectWithString(c.reply);
    ASSERT_TRUE(json) << c.what;
    platform::OptionalError error;
    EXPECT_EQ(fields(GLWLocationByZipCode::locationFromJSON(*json, &error)), c.place) << c.what;
    // locationFromJSON leaves the error untouched in every case.
    EXPECT_FALSE(error) << c.what;
  }
}

TEST_F(LocationByZipCodeTest, LookupsOverHttpByCase) {
  struct Case {
    const char* what;
    std::string code;
    std::string place;  // "failed" for locationFailedWithError
  };
  const Case cases[] = {
      {"a known code", "430000", "\"Wuhan\" \"Hubei\" \"CN\" \"China\""},
      {"no match answers none", "000000", "none"},
      {"a blank in the code", "SW1A 1AA", "\"London\" \"England\" \"UK\" \"United Kingdom\""},
      {"\"&\", \"#\", \"+\", \"=\" and a blank arrive as one value", "A&B #1+2=3", "none"},
      {"Chinese text arrives whole", "深圳 518057", "none"},
      {"a reply that is not JSON fails", "12345", "failed"},
  };
  for (const Case& c : cases) {
    // The service is told which address to expect; its mismatch count at the end shows whether
    // each request decoded back to the code sent.
    geocoding->expectAddress(c.code);
    auto heard = lookUp(c.code);
    // Failures are checked first, so a failed lookup is compared as "failed" whatever place was
    // recorded.
    EXPECT_EQ(heard->failures ? "failed" : fields(heard->place), c.place) << c.what;
    ASSERT_FALSE(geocoding->addresses().empty());
    EXPECT_EQ(geocoding->addresses().back(), c.code) << c.what;
  }
  EXPECT_EQ(geocoding->mismatches(), 0);
  const auto recorded = geo.requests();
  ASSERT_FALSE(recorded.empty());
  // Only the last request is inspected for its path, the sensor value, the absence of credentials
  // and an empty body.
  EXPECT_EQ(recorded.back().path, localsvc::kGeocodingPath);
  EXPECT_EQ(recorded.back().queryValue("sensor"), "true");
  EXPECT_FALSE(recorded.back().hasHeader("Authorization"));
  EXPECT_TRUE(recorded.back().body.empty());
}

TEST_F(LocationByZipCodeTest, TheCodeIsEscapedAsAQueryValue) {
  EXPECT_EQ(GLWLocationByZipCodeTask::lookupURL("A&B #1+2"),
            geo.baseURL() + "/maps/api/geocode/json?address=A%26B%20%231%2B2&sensor=true");
  // The setting carries a port and a path; the built address keeps the port and uses the fixed
  // geocoding path instead.
  pointAt("https://geocoding.example:8443/ignored/path");
  EXPECT_EQ(GLWLocationByZipCodeTask::lookupURL("1"),
            "https://geocoding.example:8443/maps/api/geocode/json?address=1&sensor=true");
}

TEST_F(LocationByZipCodeTest, FailuresReachTheDelegate) {
  // A service error with a body.
  localsvc::ScriptedAnswer answer;
  answer.status = 500;
  answer.body = R"({"error":"backend"})";
  // The scripted 500 answer with a JSON body applies to one request only, so later lookups are
  // unaffected.
  answer.times = 1;
  geo.script("GET", localsvc::kGeocodingPath, answer);
  EXPECT_EQ(lookUp("430000")->failures, 1);
  // No endpoint: no request.
  QMEnvConfig::overrideTableText("{\"print_kit\": {}}");
  auto heard = lookUp("430000");
  ASSERT_EQ(heard->failures, 1);
  EXPECT_EQ(heard->error->code, kGLWErrorNoRequest);
  // A service that is gone.
  pointAt(geo.baseURL());
  geo.stop();
  EXPECT_EQ(lookUp("430000")->failures, 1);
}

TEST_F(LocationByZipCodeTest, ADelegateThatIsGoneHearsNothing) {
  auto heard = std::make_shared<ZipHeard>();
  std::weak_ptr<ZipHeard> weak = heard;
  auto task = std::make_shared<GLWLocationByZipCodeTask>("430000", heard);
  // Dropping the only strong reference destroys the delegate before the task starts, since the
  // task holds it weakly.
  heard.reset();
  task->start();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task->completed(); }, 10));
  // The task still runs to completion, and nothing revived the delegate.
  EXPECT_TRUE(weak.expired());
}

}  // namespace
