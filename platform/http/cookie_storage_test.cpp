/*
 * Checks the cookie store on a virtual clock, switched on in SetUp and back to real time in
 * TearDown, so expiry moves only with Clock::advance. Each test uses its own store, not the shared
 * one. `set` builds a cookie through `make` and stores it; `namesFor` lists the names
 * `cookiesForURL` answers, in its order.
 */
#include "platform/http/cookie_storage.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"

namespace platform {
namespace {

class CookieStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::useVirtualTime(); }
  void TearDown() override { Clock::useRealTime(); }

  void set(std::string name, std::string domain, std::string path, std::optional<double> maxAge = std::nullopt,
           std::optional<Date> expires = std::nullopt, std::string value = "v") {
    auto cookie = HTTPCookie::make(std::move(name), std::move(value), std::move(domain), std::move(path), maxAge,
                                   expires);
    // A cookie that `make` refuses fails the test here, instead of silently storing nothing.
    ASSERT_TRUE(cookie);
    store.setCookie(*cookie);
  }
  std::vector<std::string> namesFor(const std::string& url) const {
    std::vector<std::string> names;
    for (const auto& c : store.cookiesForURL(url)) names.push_back(c.name);
    return names;
  }

  HTTPCookieStorage store;
};

TEST_F(CookieStorageTest, DomainAndPathMatching) {
  set("qksid", ".example.com", "/");
  set("host", "www.example.com", "/");
  set("docs", ".Example.COM", "/docs");
  set("ip", "127.0.0.1", "/");
  // Each row holds a URL and the cookie names expected for it, in answer order. A text that does
  // not parse as a URL expects none.
  const struct {
    const char* url;
    std::vector<std::string> names;
  } cases[] = {
      {"http://example.com/", {"qksid"}},
      {"http://a.b.example.com/x", {"qksid"}},
      {"http://badexample.com/", {}},
      {"http://example.com.evil.org/", {}},
      {"http://www.example.com/", {"qksid", "host"}},
      {"http://sub.www.example.com/", {"qksid"}},  // a host-only cookie stays with its host
      {"http://EXAMPLE.com/docs/a", {"docs", "qksid"}},  // longer paths first
      {"https://example.com/docs", {"docs", "qksid"}},
      {"http://example.com/docsx", {"qksid"}},
      {"http://example.com", {"qksid"}},
      {"http://127.0.0.1:8080/", {"ip"}},
      {"http://1.127.0.0.1/", {}},
      {"not a url", {}},
  };
  // The URL goes into the failure message, so a failing row can be found.
  for (const auto& c : cases) EXPECT_EQ(namesFor(c.url), c.names) << c.url;
}

// From set time t, "both" ends at t+5 (its age, not its date at t+100), "dated" at t+10 and "aged"
// at t+3600. After 5, 3599 and 3600 seconds one more name is gone each time, and "session"
// outlives them all.
TEST_F(CookieStorageTest, ExpiryRunsOnThePlatformClock) {
  set("aged", ".example.com", "/", 3600);
  set("dated", ".example.com", "/", std::nullopt, Date{Clock::now() + 10});
  set("both", ".example.com", "/", 5, Date{Clock::now() + 100});  // the maximum age wins
  set("session", ".example.com", "/");
  EXPECT_EQ(namesFor("http://example.com/"), (std::vector<std::string>{"aged", "dated", "both", "session"}));
  Clock::advance(5);
  EXPECT_EQ(namesFor("http://example.com/"), (std::vector<std::string>{"aged", "dated", "session"}));
  Clock::advance(3594);
  EXPECT_EQ(namesFor("http://example.com/"), (std::vector<std::string>{"aged", "session"}));
  Clock::advance(1);
  EXPECT_EQ(store.cookies().size(), 1u);
  EXPECT_EQ(store.cookies()[0].name, "session");

  set("session", ".example.com", "/", 0);  // an expired cookie removes its namesake
  // A maximum age of 0 puts the expiry at the current time, which already counts as expired.
  EXPECT_TRUE(store.cookies().empty());
}

// The first three calls draw orders 0, 1 and 2. The fourth call replaces order 0, so its new value
// comes first and the other.org cookie second.
TEST_F(CookieStorageTest, ReplaceAndDeleteByNameDomainAndPath) {
  set("qkkey", ".example.com", "/", 60, std::nullopt, "a=1");
  set("qkkey", ".other.org", "/", 60, std::nullopt, "b=2");
  set("qksid", ".example.com", "/", 60);
  set("qkkey", ".example.com", "/", 60, std::nullopt, "a=1,b=3");  // replaces the first, keeping its place
  auto all = store.cookies();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].value, "a=1,b=3");
  EXPECT_EQ(all[1].domain, ".other.org");

  // Deleting through the listed copy removes only the example.com "qkkey"; the same name under
  // other.org stays.
  store.deleteCookie(all[0]);
  EXPECT_EQ(namesFor("http://www.example.com/"), std::vector<std::string>{"qksid"});
  EXPECT_EQ(namesFor("http://other.org/"), std::vector<std::string>{"qkkey"});
}

// An empty domain takes the origin's host, lower-cased and with no leading dot. The value is not
// checked, so a lone space is kept. `make` refuses an empty name, an empty path, no domain and no
// origin, and a lone ".".
TEST_F(CookieStorageTest, MadeOnlyWithANameAPathAndADomain) {
  auto fromOrigin = HTTPCookie::make("unb", " ", "", "/", 60, std::nullopt, "http://Tracker.Placeholder/page");
  ASSERT_TRUE(fromOrigin);
  EXPECT_EQ(fromOrigin->domain, "tracker.placeholder");  // host-only
  EXPECT_EQ(fromOrigin->value, " ");
  EXPECT_FALSE(HTTPCookie::make("", "v", ".example.com", "/"));
  EXPECT_FALSE(HTTPCookie::make("n", "v", ".example.com", ""));
  EXPECT_FALSE(HTTPCookie::make("n", "v", "", "/"));
  EXPECT_FALSE(HTTPCookie::make("n", "v", ".", "/"));
  // `sharedStorage` answers the same instance on every call.
  EXPECT_EQ(&HTTPCookieStorage::sharedStorage(), &HTTPCookieStorage::sharedStorage());
}

}  // namespace
}  // namespace platform
