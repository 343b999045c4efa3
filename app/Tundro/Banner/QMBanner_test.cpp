// Banners over real HTTP against the local update service.
#include "app/Tundro/Banner/QMBanner.h"

#include <gtest/gtest.h>

#include "app/Tundro/test_support.h"
#include "platform/foundation/json.h"

namespace {

using platform::Value;

// Parses test JSON; text that does not parse becomes an empty Value.
Value J(std::string_view text) { return platform::JSONSerialization::JSONObjectWithString(text).value_or(Value()); }

struct BannerAnswer {
  bool called = false;
  std::shared_ptr<const QMBanner> banner;
  platform::OptionalError error;
};

class QMBannerTest : public tundro_test::UpdateServiceTest {
 protected:
  // The answer is held by a shared pointer, so the completion's copy stays valid even if wait
  // gives up first.
  BannerAnswer fetch() {
    auto answer = std::make_shared<BannerAnswer>();
    QMBanner::fetchBannerWithCompletionHandler(
        [answer](const auto& banner, const platform::OptionalError& error) { *answer = {true, banner, error}; });
    EXPECT_TRUE(wait([&] { return answer->called; }));
    return *answer;
  }
};

TEST_F(QMBannerTest, BannersMapToTheirRecordsAndTheFirstIsHandedOver) {
  // The first banner gives its id as text and its end time with a fraction, covering both paths of
  // wholeNumber; the second banner maps but is not handed over.
  service->setBanners(J(R"([
      {"id": "42", "h5_url": "https://promo.example/a", "name": "Spring", "position": "menu",
       "stoped_at": 1400000000.9,
       "images": [{"url": "https://img.example/a-320.png", "size": "320x80"},
                  {"url": "https://img.example/a-500.png", "size": "500x120"}]},
      {"id": 43, "h5_url": "https://promo.example/b", "images": []}])"));
  const BannerAnswer answer = fetch();
  EXPECT_FALSE(answer.error);
  ASSERT_TRUE(answer.banner);
  EXPECT_EQ(answer.banner->bannerId, 42);
  EXPECT_EQ(answer.banner->link, "https://promo.example/a");
  EXPECT_EQ(answer.banner->name, "Spring");
  EXPECT_EQ(answer.banner->position, "menu");
  // 1400000000.9 is truncated to 1400000000, and the past date does not hold the banner back.
  EXPECT_EQ(answer.banner->stopedAt, platform::Date{1400000000});  // in the past, still handed over
  ASSERT_EQ(answer.banner->images.size(), 2u);
  EXPECT_EQ(answer.banner->images[0].size, "320x80");
  EXPECT_EQ(answer.banner->images[1].url, "https://img.example/a-500.png");
  // The fetch sends no query and goes to the configured host name.
  EXPECT_EQ(host.lastRequest()->path, "/banners.json");
  EXPECT_TRUE(host.lastRequest()->query.empty());
  EXPECT_EQ(host.lastRequest()->header("Host"), QMEnvConfig::tundroHostName());
}

TEST_F(QMBannerTest, NoListGivesNoBannerAndNoError) {
  // Each case is served as the "banners" value, and every one must give neither a banner nor an
  // error.
  const struct {
    const char* name;
    const char* banners;
  } cases[] = {
      {"empty list", "[]"},
      {"not a list", R"({"id": 1})"},
      {"an element that does not map", R"([{"id": 1, "name": 5}, {"id": 2}])"},
      {"an id that is no number", R"([{"id": "first"}])"},
  };
  for (const auto& c : cases) {
    service->setBanners(J(c.banners));
    const BannerAnswer answer = fetch();
    EXPECT_FALSE(answer.banner) << c.name;
    EXPECT_FALSE(answer.error) << c.name;
  }
  // An answer with "data" but no "banners" takes the missing-list path.
  host.script("GET", "/banners.json", {.body = R"({"data": {}})"});
  EXPECT_FALSE(fetch().banner);
}

TEST_F(QMBannerTest, FailedRequestHandsTheError) {
  // An HTTP 503 fails inside the client, so its error comes through with the client's domain.
  host.script("GET", "/banners.json", {.status = 503, .body = "{}"});
  BannerAnswer answer = fetch();
  EXPECT_FALSE(answer.banner);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->domain, "NSURLErrorDomain");

  // A body that is not JSON also fails inside the client and arrives as an error.
  host.script("GET", "/banners.json", {.body = "not json", .contentType = "application/json"});
  answer = fetch();
  EXPECT_FALSE(answer.banner);
  EXPECT_TRUE(answer.error);
}

// A banner written back to JSON has the answer's keys and reads back as the
// same record.
TEST(QMBannerJSON, ABannerWrittenBackReadsTheSame) {
  QMBanner banner;
  banner.bannerId = 42;
  banner.link = "https://promo.example/a";
  banner.name = "Spring";
  banner.position = "menu";
  banner.stopedAt = platform::Date{1400000000};
  banner.images = {{"https://img.example/a-320.png", "320x80"}, {"https://img.example/a-500.png", "500x120"}};

  // The written dictionary must equal the answer form exactly: "id" as a number and "stoped_at" as
  // whole seconds.
  const Value json = banner.JSONDictionary();
  EXPECT_EQ(json, J(R"({"id": 42, "h5_url": "https://promo.example/a", "name": "Spring", "position": "menu",
                        "stoped_at": 1400000000,
                        "images": [{"url": "https://img.example/a-320.png", "size": "320x80"},
                                   {"url": "https://img.example/a-500.png", "size": "500x120"}]})"));
  // Reading the written JSON back with the same key map must give an equal record, field by field.
  const auto back = QMBanner::keyMap().model(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bannerId, banner.bannerId);
  EXPECT_EQ(back->link, banner.link);
  EXPECT_EQ(back->name, banner.name);
  EXPECT_EQ(back->position, banner.position);
  EXPECT_EQ(back->stopedAt, banner.stopedAt);
  ASSERT_EQ(back->images.size(), 2u);
  EXPECT_EQ(back->images[1].url, banner.images[1].url);
  EXPECT_EQ(back->images[1].size, banner.images[1].size);

  // No end date: no "stoped_at", and none read back; no images: an empty list.
  const Value bare = QMBanner{}.JSONDictionary();
  // Without a date the key is absent and reading it back leaves stopedAt empty; a banner with no
  // images still writes an empty list.
  EXPECT_FALSE(bare.find("stoped_at"));
  EXPECT_EQ(bare["images"], Value(platform::List{}));
  EXPECT_FALSE(QMBanner::keyMap().model(bare)->stopedAt);
}

}  // namespace
