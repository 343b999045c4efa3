// The local data-collection service's checks, spoken to with a plain HTTP
// client. Signatures are pinned values made apart from both sides (Python's
// hmac and hashlib).
#include "testing/track_service.h"

#include <gtest/gtest.h>

namespace localsvc {
namespace {

// Base64 of [{"app_key":"testkey","event":"~~~>"}]: it holds a "+".
constexpr const char* kData = "W3siYXBwX2tleSI6InRlc3RrZXkiLCJldmVudCI6In5+fj4ifV0=";
constexpr const char* kBoxSign = "c5dad6813ae7e89f0ccef11addcfc5c2";     // bundle id and "testkey"
constexpr const char* kSecretSign = "265627e0b4f224531f8d099ceb522776";  // secret "shh"

class TrackServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.addService(track_);
    ASSERT_TRUE(service_.start());
  }
  int post(const std::string& body) {
    httplib::Client client("127.0.0.1", service_.port());
    auto r = client.Post("/track", body, "application/x-www-form-urlencoded");
    return r ? r->status : -1;
  }
  static std::string body(const std::string& data, const std::string& sign, const std::string& t = "1700000000") {
    return "t=" + t + "&data=" + data + "&sign=" + sign;
  }

  std::shared_ptr<TrackService> track_ = std::make_shared<TrackService>("com.plimbo.photos");
  LocalService service_;
};

TEST_F(TrackServiceTest, TakesBatchesSignedForItsKeys) {
  EXPECT_EQ(post(body(kData, kBoxSign)), 403);  // the key is not known yet
  track_->acceptBoxKey("testkey");
  EXPECT_EQ(post(body(kData, kBoxSign)), 200);
  ASSERT_EQ(track_->batches().size(), 1u);
  EXPECT_EQ(track_->events().at(0)["event"], platform::Value("~~~>"));
}

TEST_F(TrackServiceTest, TakesBatchesSignedWithASecret) {
  track_->acceptSecret("testkey", "shh");
  EXPECT_EQ(post(body(kData, kBoxSign)), 403);
  EXPECT_EQ(post(body(kData, kSecretSign)), 200);
  EXPECT_EQ(track_->events().size(), 1u);
}

TEST_F(TrackServiceTest, RefusesWhatDoesNotFit) {
  track_->acceptBoxKey("testkey");
  std::string spaced = kData;
  spaced[spaced.find('+')] = ' ';  // what a form decoder would have made of it
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {body(kData, kBoxSign, "1700000001"), 403},
      {body(kData, std::string(32, '0')), 403},
      {body(spaced, kBoxSign), 400},
      // Two keys in one batch, though signed right for the first.
      {body("W3siYXBwX2tleSI6InRlc3RrZXkifSx7ImFwcF9rZXkiOiJvdGhlciJ9XQ==", "eb7f67c550c76c41c5b9d33389f4cb64"), 403},
      {body("W10=", kBoxSign), 400},  // an empty list
      {body("bm90IGpzb24=", kBoxSign), 400},
      {body("!!!", kBoxSign), 400},
      {body(kData, "short"), 400},
      {body(kData, kBoxSign, "17x"), 400},
      {"data=" + std::string(kData) + "&t=1700000000&sign=" + kBoxSign, 400},
      {"", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.body), c.status) << c.body;
  EXPECT_TRUE(track_->batches().empty());
  EXPECT_EQ(track_->refusedCount(), static_cast<int>(std::size(cases)));
}

}  // namespace
}  // namespace localsvc
