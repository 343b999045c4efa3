/*
 * Checks the cookie helper against the shared cookie store under deployment settings with four
 * cookie domains and a placeholder URL. Each write is therefore expected on five domains: the four
 * plus the placeholder's host. Two helpers filter the store by name and sort the domains, so
 * comparisons don't depend on the store's order. The tests cover start-up clearing, the user
 * cookie, refused writes, deployment fallbacks and merging of the key-value cookie.
 */
#include "tracking/Tracker/QKCookieHelper.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/http/cookie_storage.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTrackerDeployment.h"
#include "tracking/Tracker/test_support.h"

namespace {

class QKCookieHelperTest : public qktest::TrackerTest {
 protected:
  void SetUp() override {
    qktest::TrackerTest::SetUp();
    qkdid_test::useSettings(
        "'usage_cookie_domains': ['.one.test', '.two.test', '.three.test', '.four.test'],"
        "'usage_cookie_placeholder_url': 'http://dummy.test/p',");
  }

  static std::vector<platform::HTTPCookie> named(const std::string& name) {
    std::vector<platform::HTTPCookie> found;
    for (const auto& c : platform::HTTPCookieStorage::sharedStorage().cookies())
      if (c.name == name) found.push_back(c);
    return found;
  }
  static std::vector<std::string> domains(const std::vector<platform::HTTPCookie>& cookies) {
    std::vector<std::string> out;
    for (const auto& c : cookies) out.push_back(c.domain);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Sorted, as domains() returns them; the last entry is the placeholder URL's host.
  const std::vector<std::string> allDomains{".four.test", ".one.test", ".three.test", ".two.test", "dummy.test"};
};

TEST_F(QKCookieHelperTest, StartReplacesOldSessionCookiesWithTheNewSessionId) {
  auto& storage = platform::HTTPCookieStorage::sharedStorage();
  // Stale cookies on another domain and on another path must both go at start, while a cookie with
  // an unrelated name stays.
  storage.setCookie(*platform::HTTPCookie::make("qkkey", "a=1", ".elsewhere.test", "/"));
  storage.setCookie(*platform::HTTPCookie::make("qksid", "old", ".one.test", "/x"));
  storage.setCookie(*platform::HTTPCookie::make("other", "kept", ".one.test", "/"));

  auto engine = makeEngine();
  ASSERT_TRUE(engine->start());
  const std::string id = *engine->mRuntime()->mSession()->mSessionId();
  EXPECT_TRUE(named("qkkey").empty());
  const auto sessions = named("qksid");
  EXPECT_EQ(domains(sessions), allDomains);
  for (const auto& c : sessions) {
    EXPECT_EQ(c.value, id);
    EXPECT_EQ(c.path, "/");
    EXPECT_EQ(c.maximumAge, 31536000);
    // The expiry is the test clock's fixed start time plus one year.
    EXPECT_EQ(c.expiresDate, platform::Date{1'700'000'000.0 + 31536000});
    EXPECT_EQ(c.originURL, "http://dummy.test/p");
  }
  EXPECT_EQ(named("other").size(), 1u);

  // A year later they are gone.
  platform::Clock::advance(31536000);
  EXPECT_TRUE(named("qksid").empty());
}

TEST_F(QKCookieHelperTest, UserCookieIsTheIdOrOneBlank) {
  QKCookieHelper helper;
  helper.saveUNBToCookie("");
  EXPECT_TRUE(named("unb").empty());
  helper.saveUNBToCookie("42");
  EXPECT_EQ(domains(named("unb")), allDomains);
  // After clearing, all five copies still exist but hold a single blank.
  helper.clearUNBFromCookie();
  const auto cleared = named("unb");
  EXPECT_EQ(cleared.size(), 5u);
  for (const auto& c : cleared) EXPECT_EQ(c.value, " ");
}

TEST_F(QKCookieHelperTest, NothingIsWrittenWithoutAURLNameDomainValueOrSessionId) {
  // Each of these calls lacks exactly one of URL, domain, value or name.
  QKCookieHelper::applayCookie("", "v", "n", 10);
  QKCookieHelper::applayCookie("", "v", "n", "/", "http://dummy.test/", 10);
  QKCookieHelper::applayCookie(".one.test", "", "n", "/", "http://dummy.test/", 10);
  QKCookieHelper::applayCookie(".one.test", "v", "", "/", "http://dummy.test/", 10);
  EXPECT_TRUE(platform::HTTPCookieStorage::sharedStorage().cookies().empty());

  QKCookieHelper helper;  // in no runtime: no session id
  EXPECT_FALSE(helper.applyDefaultDomainsCookie());
  helper.updateQKSIDToCookie("http://dummy.test/");
  EXPECT_TRUE(platform::HTTPCookieStorage::sharedStorage().cookies().empty());
}

TEST_F(QKCookieHelperTest, DeploymentSettingsFallBackToThisBuildsValues) {
  EXPECT_EQ(QKTrackerDeployment::cookiePlaceholderURL(), "http://dummy.test/p");
  EXPECT_EQ(QKTrackerDeployment::appKey(), "");
  // The override table has no placeholder URL, and its domain setting is not a list. The
  // expectations below show that the built-in placeholder and four domains are used instead.
  QMEnvConfig::overrideTableText(R"({'trackers': {'usage_app_key': 'k1', 'usage_app_secret': 's1',
      'usage_collection_host': '127.0.0.1:9', 'usage_cookie_domains': 'not a list'}})");
  EXPECT_EQ(QKTrackerDeployment::appKey(), "k1");
  EXPECT_EQ(QKTrackerDeployment::appSecret(), "s1");
  EXPECT_EQ(QKTrackerDeployment::collectionURL("/rest/gc"), "http://127.0.0.1:9/rest/gc");
  EXPECT_EQ(QKTrackerDeployment::cookieDomains().size(), 4u);
  EXPECT_EQ(QKTrackerDeployment::cookiePlaceholderURL(), "http://qk.dummy.invalid/");
}

}  // namespace

namespace {

class QKArgumentCookieTest : public qktest::TrackerTest {};

TEST_F(QKArgumentCookieTest, NewPairsMergeIntoTheOldOnes) {
  QKCookieHelper helper;
  const std::string url = "http://page.plimbo.com/a";
  auto value = [&] {
    auto cookie = QKCookieHelper::oldCookie(url, "ignored");
    return cookie ? cookie->value : std::string("<none>");
  };
  // An empty map writes nothing.
  helper.updateQKCookie(url, {});
  EXPECT_EQ(value(), "<none>");
  helper.updateQKCookie(url, platform::Dict{{"a", "1"}, {"b", "2"}});
  EXPECT_EQ(value(), "a=1,b=2");
  helper.updateQKCookie(url, platform::Dict{{"b", "3"}, {"c", "4"}});
  EXPECT_EQ(value(), "a=1,b=3,c=4");
  // Space, slash and comma are percent-escaped, so a comma inside a value can't split a pair; the
  // number 5 is written as text.
  helper.updateQKCookie(url, platform::Dict{{"k y", "v/1,2"}, {"n", 5}});
  EXPECT_EQ(value(), "a=1,b=3,c=4,k%20y=v%2F1%2C2,n=5");

  // Written for the page's host and for the cookie domains.
  std::size_t written = 0;
  for (const auto& c : platform::HTTPCookieStorage::sharedStorage().cookies())
    if (c.name == "qkkey") {
      ++written;
      EXPECT_EQ(c.value, "a=1,b=3,c=4,k%20y=v%2F1%2C2,n=5");
    }
  // One copy for the page's host plus one for each deployment domain.
  EXPECT_EQ(written, 1 + QKTrackerDeployment::cookieDomains().size());
}

}  // namespace
