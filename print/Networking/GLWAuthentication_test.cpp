/*
 * Tests GLWAuthentication and the GLWAuthUtils helpers it relies on, through the kit's test
 * fixture. The tests cover endpoint derivation, the JSON round trip of the account and its
 * client's settings, httpMode's effect on held endpoints, login-reply conversion, and the
 * logged-in state across user, guest and logout. Most tests work on the controller's own user and
 * guest authentications. Their settings therefore change GLWAuthUtils::currentLoggedInState, which
 * the last test relies on.
 */
#include "print/Networking/GLWAuthentication.h"

#include <gtest/gtest.h>

#include <cmath>

#include "print/Networking/GLWAuthUtils.h"
#include "print/test_support.h"

using platform::Dict;
using platform::Value;

namespace {

class GLWAuthenticationTest : public PrintKitTest {};

// Held settings keep endpoints as URL objects, so they are read through urlIn. A value still held
// as text shows up as "<not a URL>" and fails the comparison visibly.
std::string urlText(const Dict& settings, const char* key) {
  auto url = GLWAuthUtils::urlIn(settings.at(key));
  return url ? url->absoluteString() : "<not a URL>";
}

TEST_F(GLWAuthenticationTest, TheExternalAPIEndpointIsDerivedFromTheHost) {
  struct Case {
    const char* endpoint;
    bool httpMode;
    std::optional<std::string> expected;
  };
  // The cases cover a ".qa." host (prefix "us"), a plain host (prefix "www"), httpMode switching
  // the scheme to http, and a dotless host that derives nothing.
  const std::vector<Case> cases = {
      {"https://api.qa.glimpera.example/services", false, "https://us.qa.glimpera.example/externalapi/v2"},
      {"https://open.glimpera.example/", false, "https://www.glimpera.example/externalapi/v2"},
      {"https://open.glimpera.example/", true, "http://www.glimpera.example/externalapi/v2"},
      {"http://localhost:8080/", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    GLWAuthentication auth(platform::URL::parse(c.endpoint), "k", "s");
    auth.setHttpMode(c.httpMode);
    auto derived = auth.externalAPIEndPoint();
    EXPECT_EQ(derived ? std::optional<std::string>(derived->absoluteString()) : std::nullopt, c.expected);
  }
  // An explicit external endpoint is returned unchanged, whatever the host.
  GLWAuthentication set(platform::URL::parse("https://open.glimpera.example/"), "k", "s");
  set.setExternalAPIEndPoint(platform::URL::parse("https://ext.example/api"));
  EXPECT_EQ(set.externalAPIEndPoint()->absoluteString(), "https://ext.example/api");
}

TEST_F(GLWAuthenticationTest, TheJSONFormRoundTripsWithURLsAndDatesAsText) {
  auto auth = controller().auth();
  auth->setUserEmailId("ann@example.com");
  auth->setCampaignName("spring");
  auth->setIsPartnerAuthenticated(true);
  // expires_in 3'600'000 ms becomes 3600 s after the integer division in setLoginSettings, so
  // expiration_time is about now plus one hour. expires_in itself is then dropped.
  auth->setLoginSettings(Dict{{"access_token", Value("AT")},
                              {"refresh_token", Value("RT")},
                              {"userId", Value("u-9")},
                              {"rest_end_point", Value("https://rest.glimpera.example/open")},
                              {"expires_in", Value(3'600'000)},
                              {"extra", Value("kept")}});
  const Dict held = *auth->oAuth2()->heldLoginSettings();
  EXPECT_TRUE(GLWAuthUtils::urlIn(held.at("rest_end_point")));
  EXPECT_TRUE(held.at("expiration_time").isDate());

  const Dict json = auth->toJSON();
  // The fixture's initial endpoint ends with "/", so the token URL is the base plus
  // "/services/access_token/v2".
  EXPECT_EQ(json.at("initialEndpoint").text(), service.baseURL() + "/");
  EXPECT_EQ(json.at("cobrand").text(), "plimbo");
  EXPECT_EQ(json.at("isPartnerAuthenticated"), Value(true));
  const Dict& oauth = json.at("oAuth2").dict();
  EXPECT_EQ(oauth.at("clientId").text(), appKey);
  EXPECT_EQ(oauth.at("tokenUrl").text(), service.baseURL() + "/services/access_token/v2");
  const Dict& stored = oauth.at("loginSettings").dict();
  EXPECT_EQ(stored.at("rest_end_point").text(), "https://rest.glimpera.example/open");
  // In JSON the date is stored as text in GLWAuthUtils::dateText form, and URLs are stored as
  // plain text.
  EXPECT_EQ(stored.at("expiration_time").text(), GLWAuthUtils::dateText(held.at("expiration_time").date()));
  EXPECT_FALSE(json.count("httpMode"));

  auto back = GLWAuthentication::authenticationFromJSON(json);
  EXPECT_EQ(back->userEmailId(), "ann@example.com");
  EXPECT_EQ(back->campaignName(), "spring");
  EXPECT_TRUE(back->isPartnerAuthenticated());
  EXPECT_EQ(back->appKey(), appKey);
  EXPECT_EQ(back->secret(), secret);
  // A client rebuilt from JSON is marked for a background task, so it never reads or writes the
  // controller's cache.
  EXPECT_TRUE(back->oAuth2()->isForBackgroundTask());
  const Dict restored = *back->oAuth2()->heldLoginSettings();
  EXPECT_EQ(urlText(restored, "rest_end_point"), "https://rest.glimpera.example/open");
  // The text form keeps whole seconds only, so the restored time equals the floor of the held one.
  EXPECT_EQ(restored.at("expiration_time").date().seconds, std::floor(held.at("expiration_time").date().seconds));
  EXPECT_EQ(restored.at("extra").text(), "kept");

  // Without "oAuth2", a client with nothing.
  auto bare = GLWAuthentication::authenticationFromJSON(Dict{{"cobrand", Value("x")}});
  EXPECT_FALSE(bare->appKey());
  EXPECT_FALSE(bare->oAuth2()->token_url());
  EXPECT_FALSE(bare->oAuth2()->heldLoginSettings());
}

// With httpMode on, only rest_end_point and extapi_end_point switch to http. The upload endpoint
// keeps https, and "https" inside a path is left alone.
TEST_F(GLWAuthenticationTest, HttpModeChangesTheSchemeOnlyOfTheRestAndExternalEndpoints) {
  auto auth = controller().auth();
  auth->setHttpMode(true);
  auth->setLoginSettings(Dict{{"rest_end_point", Value("https://rest.example/https/open")},
                              {"extapi_end_point", Value("https://ext.example/v2")},
                              {"upload_end_point", Value("https://up.example/https")}});
  const Dict held = *auth->oAuth2()->heldLoginSettings();
  EXPECT_EQ(urlText(held, "rest_end_point"), "http://rest.example/https/open");
  EXPECT_EQ(urlText(held, "extapi_end_point"), "http://ext.example/v2");
  EXPECT_EQ(urlText(held, "upload_end_point"), "https://up.example/https");
}

// Of the two openSocialEndPoint keys, the second one becomes rest_end_point. Settings that are
// already converted pass through unchanged.
TEST_F(GLWAuthenticationTest, ALoginReplyConvertsWithTheSecondSocialEndpointWinning) {
  const Dict reply{{"typeName", Value("loginRegisterRestrictedResponse")},
                   {"oAuth2AccessToken", Value("AT")},
                   {"oAuth2RefreshToken", Value("RT")},
                   {"openSocialEndPoint", Value("https://one.example/")},
                   {"openSocialEndPoint2", Value("https://two.example/")},
                   {"uploadEndPoint2", Value("https://up.example/")},
                   {"userId", Value("u-1")}};
  const Dict converted = GLWAuthUtils::convertLoginSettingsForReg(reply);
  EXPECT_EQ(converted, (Dict{{"typeName", Value("loginRegisterRestrictedResponse")},
                             {"access_token", Value("AT")},
                             {"refresh_token", Value("RT")},
                             {"rest_end_point", Value("https://two.example/")},
                             {"upload_end_point", Value("https://up.example/")},
                             {"userId", Value("u-1")}}));
  const Dict plain{{"access_token", Value("AT")}};
  EXPECT_EQ(GLWAuthUtils::convertLoginSettingsForReg(plain), plain);
}

TEST_F(GLWAuthenticationTest, TheLoginStateAndLogout) {
  auto user = controller().auth();
  auto guest = controller().dummyAuth();
  // With nothing set the state is 0. It becomes 2 once the guest holds a token, and 1 only when
  // the user has a non-empty userId.
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 0);
  guest->setLoginSettings(Dict{{"access_token", Value("G")}});
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 2);
  user->setLoginSettings(Dict{{"access_token", Value("U")}, {"userId", Value("")}});
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 2) << "an empty user id is no user";
  // setLoginSettings merges, so the user keeps access_token "U" and only userId is replaced.
  user->setLoginSettings(Dict{{"userId", Value("u-1")}});
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 1);

  user->setUserEmailId("ann@example.com");
  controller().setEmailAddress("ann@example.com");
  // The cache is seeded so the test can check that logout empties it.
  controller().setLoginSettingsToCache(GLWAuthUtils::serializedCopy(*user->getLoginSettings()));
  user->logout();
  EXPECT_FALSE(user->oAuth2()->heldLoginSettings());
  EXPECT_FALSE(user->userEmailId());
  EXPECT_FALSE(controller().getLoginSettingsFromCache());
  EXPECT_FALSE(controller().getEmailAddress());
  // The state falls back to 2, not 0, because the guest still holds its token.
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 2);
}

}  // namespace
