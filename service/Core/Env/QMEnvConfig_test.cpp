/*
 * Tests how QMEnvConfig resolves endpoint values from a table of sections, each holding entries
 * keyed by environment suffix ("default", "daily", "pre_release"). A lookup uses the environment's
 * own entry and falls back to the "default" entry when that entry is missing. The table is parsed
 * leniently from the built-in text, from overrideTableText, or from the file named by
 * PLIMBO_ENV_TABLE. A text that does not parse to a dictionary leaves the built-in table in force.
 * Further tests cover the Host header rules, storing a chosen type and logging out.
 */
#include "service/Core/Env/QMEnvConfig.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/url_request.h"
#include "service/Core/Env/QMPreferencesMirrorRecorder.h"

namespace {

class QMEnvConfigTest : public ::testing::Test {
 protected:
  // Dropping the override before and after each test matters because defaultConfig() reads the
  // shared table, so a table set by an earlier test would otherwise stay in use.
  void SetUp() override { QMEnvConfig::overrideTableText(std::nullopt); }
  void TearDown() override { QMEnvConfig::overrideTableText(std::nullopt); }
};

// Only types 0 to 2 have a suffix key; any other value, negative ones included, gives none, which
// the later tests rely on for the fallback to "default".
TEST_F(QMEnvConfigTest, TypeNames) {
  EXPECT_EQ(QMEnvTypeToSuffixKey(0), "default");
  EXPECT_EQ(QMEnvTypeToSuffixKey(1), "daily");
  EXPECT_EQ(QMEnvTypeToSuffixKey(2), "pre_release");
  EXPECT_EQ(QMEnvTypeToSuffixKey(3), std::nullopt);
  EXPECT_EQ(QMEnvTypeToSuffixKey(-1), std::nullopt);
}

// The checks on the raw text prove it is not strict JSON (it has single quotes and a trailing
// comma before a closing brace), yet the parsed table must still be a dictionary holding every
// listed section.
TEST_F(QMEnvConfigTest, BuiltinTableParsesDespiteSingleQuotesAndTrailingComma) {
  const std::string& text = QMEnvConfig::builtinTableText();
  EXPECT_NE(text.find('\''), std::string::npos);
  EXPECT_NE(text.find("],\n  }"), std::string::npos);
  const platform::Value& table = *QMEnvConfig::globleEnvJSON();
  ASSERT_TRUE(table.isDict());
  for (const char* key : {"apple1", "sorano", "web_api", "tundro", "tessel_api_up_down", "print_kit"})
    EXPECT_TRUE(table.find(key)) << key;
}

// Replacing the table must not disturb a caller that still holds the old one; once the last holder
// lets go, the tables replaced in between are freed and only the table in use lives on.
TEST_F(QMEnvConfigTest, AReplacedTableLivesOnlyWhileItIsHeld) {
  std::shared_ptr<const platform::Value> held = QMEnvConfig::globleEnvJSON();
  std::vector<std::weak_ptr<const platform::Value>> replaced{held};
  for (int i = 0; i < 3; ++i) {
    QMEnvConfig::overrideTableText("{'apple1': {'default': 'http://127.0.0.1/" + std::to_string(i) + "'}}");
    EXPECT_EQ(QMEnvConfig::defaultConfig()->APIGatewayURL(), "http://127.0.0.1/" + std::to_string(i));
    replaced.push_back(QMEnvConfig::globleEnvJSON());
  }
  EXPECT_EQ(held->find("apple1")->find("default")->text(), "https://api.plimbo.com/apple1");  // still whole
  held.reset();
  // Index 0 is the built-in table released by the reset, and indices 1 and 2 are overrides already
  // replaced; with three overrides, index 3 is the only one left alive.
  for (std::size_t i = 0; i + 1 < replaced.size(); ++i) EXPECT_TRUE(replaced[i].expired()) << i;
  EXPECT_FALSE(replaced.back().expired());  // the table in use
}

// Repeated calls to defaultConfig() give the same object, of type 0, and every value comes
// straight from the "default" entries; the placeholder credential is read through a static method,
// not through the config.
TEST_F(QMEnvConfigTest, DefaultTakesDefaultValues) {
  auto c = QMEnvConfig::defaultConfig();
  EXPECT_EQ(c, QMEnvConfig::defaultConfig());
  EXPECT_EQ(c->envType(), 0);
  EXPECT_EQ(c->APIGatewayURL(), "https://api.plimbo.com/apple1");
  EXPECT_EQ(c->soranoPassportAppKey(), "7b3f94ef6f2c1ff786830b1f3c753bbb");
  EXPECT_EQ(c->soranoPassportAppSecret(), "c314de5c9fa1a8c7dec343d5a769e478");
  EXPECT_EQ(c->soranoPassportURL(), "https://passport.verdix.com");
  EXPECT_EQ(c->soranoRegisterURL(), "http://m.verdix.com/register?ver=0&tid=plimbo_app");
  EXPECT_EQ(c->webAPIURL(), "https://www.plimbo.com/api");
  EXPECT_EQ(c->tundroServerURL(), "https://tundro.verdix.com");
  EXPECT_EQ(c->tesselAppkey(), "plimbo");
  EXPECT_EQ(c->tesselAppSecret(), "5e2d4d9483eef1f4c40602e1a628d518");
  EXPECT_FALSE(c->tesselUseHTTPS());
  EXPECT_EQ(QMEnvConfig::tesselPlaceholderCredential(), "t7q2m9xk");
  EXPECT_EQ(c->tesselAPIHost(), "api.tessel.verdix.com");
  EXPECT_EQ(c->tesselUploadHost(), "up.tessel.verdix.com");
  EXPECT_EQ(c->tesselDownlaodHost(), "dl.tessel.verdix.com");
}

// Type 2 has entries only in some sections, so the passport, register and tundro values fall
// through to "default" while the gateway, web API and tessel hosts use its own.
TEST_F(QMEnvConfigTest, PreReleaseFallsBackToDefaultWhereItHasNoValue) {
  QMEnvConfig pre(2);
  // From "default".
  EXPECT_EQ(pre.soranoPassportURL(), "https://passport.verdix.com");
  EXPECT_EQ(pre.soranoPassportAppKey(), "7b3f94ef6f2c1ff786830b1f3c753bbb");
  EXPECT_EQ(pre.soranoPassportAppSecret(), "c314de5c9fa1a8c7dec343d5a769e478");
  EXPECT_EQ(pre.soranoRegisterURL(), "http://m.verdix.com/register?ver=0&tid=plimbo_app");
  EXPECT_EQ(pre.tundroServerURL(), "https://tundro.verdix.com");
  // Its own.
  EXPECT_EQ(pre.APIGatewayURL(), "https://203.0.113.21/apple1");
  EXPECT_EQ(pre.webAPIURL(), "https://www.plimbo.com/api");
  EXPECT_EQ(pre.tesselAPIHost(), "203.0.113.30");
  EXPECT_EQ(pre.tesselUploadHost(), "203.0.113.31");
  EXPECT_EQ(pre.tesselDownlaodHost(), "203.0.113.31");
}

TEST_F(QMEnvConfigTest, DailyTakesEveryValueFromDaily) {
  QMEnvConfig daily(1);
  EXPECT_EQ(daily.APIGatewayURL(), "https://10.10.21.15/apple1");
  EXPECT_EQ(daily.soranoPassportURL(), "http://10.10.21.40:8087");
  EXPECT_EQ(daily.soranoPassportAppKey(), "6fe4f05279076bf596e6f04e1229e4a0");
  EXPECT_EQ(daily.soranoPassportAppSecret(), "8dbf2d423abded7525dfc66741c54844");
  EXPECT_EQ(daily.soranoRegisterURL(), "http://test.m.verdix.com/register?_devenv=MobileDeviceWebView");
  EXPECT_EQ(daily.webAPIURL(), "https://10.10.21.15/api");
  EXPECT_EQ(daily.tundroServerURL(), "http://10.10.21.50");
  EXPECT_EQ(daily.tesselAPIHost(), "10.10.21.60");
  EXPECT_EQ(daily.tesselUploadHost(), "10.10.21.61");
  EXPECT_EQ(daily.tesselDownlaodHost(), "10.10.21.61");
}

// Type 7 has no suffix key, so every lookup lands on "default", and a key absent from the table
// yields a null value rather than an error.
TEST_F(QMEnvConfigTest, UnknownTypeTakesDefault) {
  QMEnvConfig other(7);
  EXPECT_EQ(other.APIGatewayURL(), "https://api.plimbo.com/apple1");
  EXPECT_EQ(other.tesselDownlaodHost(), "dl.tessel.verdix.com");
  EXPECT_TRUE(other.currentEnvValueForKey("no.such.key").isNull());
}

// A request to the gateway URL gets the gateway's public host as Host, even when it is sent to an
// internal address. A request to another path keeps the Host it had, a URL off the gateway gets
// none, and the tundro rule maps the update server's address to the tundro host.
TEST_F(QMEnvConfigTest, GatewayHostRule) {
  QMEnvConfig daily(1);
  platform::URLRequest toGateway(daily.APIGatewayURL(), "POST");
  qm_add_gateway_host_header_if_need(toGateway);
  EXPECT_EQ(toGateway.valueForHTTPHeaderField("Host"), "api.plimbo.com");

  platform::URLRequest elsewhere(daily.webAPIURL() + "/v1/files/search");
  elsewhere.setValue("keep.example", "Host");
  qm_add_gateway_host_header_if_need(elsewhere);
  EXPECT_EQ(elsewhere.valueForHTTPHeaderField("Host"), "keep.example");

  platform::URLRequest plain("https://10.0.0.1/x");
  qm_add_gateway_host_header_if_need(plain);
  EXPECT_EQ(plain.valueForHTTPHeaderField("Host"), std::nullopt);

  platform::URLRequest update("http://10.10.21.50/check");
  qm_add_tundro_host_header_if_need(update);
  EXPECT_EQ(update.valueForHTTPHeaderField("Host"), "tundro.verdix.com");
}

TEST_F(QMEnvConfigTest, OverrideTablePointsEndpointsElsewhere) {
  QMEnvConfig::overrideTableText(R"({
    'apple1': {'default': 'http://127.0.0.1:8080/apple1'},
    'sorano': {'passportURL': {'default': 'http://127.0.0.1:8081'},
               'key_secret': {'default': ['aaaa', 'bbbb'],}},
    'tessel_api_up_down': {'default': ['127.0.0.1:1', '127.0.0.1:2', '127.0.0.1:3'],},
    'tessel_app_secret': '0123456789abcdef0123456789abcdef',
    'tessel_placeholder': 'local000',
    'tessel_use_https': {'default': true},
  })");
  // The override replaces the whole table rather than merging with the built-in one, so sections
  // it lacks resolve to empty text and gatewayHostName follows the overridden gateway URL.
  auto c = QMEnvConfig::defaultConfig();
  EXPECT_TRUE(c->tesselUseHTTPS());
  EXPECT_EQ(QMEnvConfig::tesselPlaceholderCredential(), "local000");
  EXPECT_EQ(c->APIGatewayURL(), "http://127.0.0.1:8080/apple1");
  EXPECT_EQ(c->soranoPassportURL(), "http://127.0.0.1:8081");
  EXPECT_EQ(c->soranoPassportAppKey(), "aaaa");
  // Array entries are read by position: key then secret for sorano, and API, upload then download
  // host for tessel, so the third entry is the download host.
  EXPECT_EQ(c->tesselDownlaodHost(), "127.0.0.1:3");
  EXPECT_EQ(c->tesselAppSecret(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(c->webAPIURL(), "");  // neither the environment nor "default" has one
  EXPECT_EQ(QMEnvConfig::gatewayHostName(), "127.0.0.1");
}

TEST_F(QMEnvConfigTest, TableFromDeploymentFileAndBadTableFallsBack) {
  platform::TemporaryRoot root;
  std::string file = root.path() + "/env.table";
  std::ofstream(file) << "{'apple1': {'default': 'http://127.0.0.1:9/apple1'},}";
  ::setenv("PLIMBO_ENV_TABLE", file.c_str(), 1);
  // Dropping the override makes the table load again, now from the file named by the variable, so
  // the file's lenient text is what gets parsed.
  QMEnvConfig::overrideTableText(std::nullopt);
  EXPECT_EQ(QMEnvConfig::defaultConfig()->APIGatewayURL(), "http://127.0.0.1:9/apple1");

  // A file that parses to a list rather than a dictionary is rejected, and the built-in table is
  // used again.
  std::ofstream(file) << "['not', 'a', 'dictionary']";
  QMEnvConfig::overrideTableText(std::nullopt);
  EXPECT_EQ(QMEnvConfig::defaultConfig()->APIGatewayURL(), "https://api.plimbo.com/apple1");
  ::unsetenv("PLIMBO_ENV_TABLE");

  // Truncated text does not parse and gives the built-in table as well.
  QMEnvConfig::overrideTableText("{'apple1': ");
  EXPECT_EQ(QMEnvConfig::defaultConfig()->APIGatewayURL(), "https://api.plimbo.com/apple1");
}

// switchToConfigByType writes only the type under "QMEnvType" in user defaults; the running
// process keeps type 0, and the key is removed so later tests find no stored type.
TEST_F(QMEnvConfigTest, SwitchStoresTheTypeOnly) {
  platform::TemporaryRoot root;
  platform::UserDefaults::standard().reload();
  QMEnvConfig::switchToConfigByType(1);
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("QMEnvType"), 1);
  EXPECT_EQ(QMEnvConfig::defaultConfig()->envType(), 0);
  platform::UserDefaults::standard().removeObjectForKey("QMEnvType");
}

// logoutAndExit clears the preferences through the installed mirror at once, then exits with code
// 0 after 0.3 s of main-loop time. Virtual time lets the child step the loop. Exit code 3 flags a
// clear count other than one, and code 4 proves the process is still alive at 0.29 s. In the
// second child, stepping 0.3 s must exit with 0 before the call that would exit with 5 is reached.
TEST_F(QMEnvConfigTest, LogoutAndExitClearsPreferencesThenExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests may have started threads
  EXPECT_EXIT(
      {
        auto prefs = std::make_shared<QMPreferencesMirrorRecorder>();
        QMPreferencesMirror::install(prefs);
        platform::Clock::useVirtualTime();
        auto& loop = platform::MainLoop::shared();
        loop.bindToCurrentThread();
        QMEnvConfig::logoutAndExit();
        if (prefs->clearCount() != 1) std::_Exit(3);
        loop.advanceTime(0.29);
        std::_Exit(4);  // still running just before 0.3 s
      },
      ::testing::ExitedWithCode(4), "");
  EXPECT_EXIT(
      {
        auto prefs = std::make_shared<QMPreferencesMirrorRecorder>();
        QMPreferencesMirror::install(prefs);
        platform::Clock::useVirtualTime();
        auto& loop = platform::MainLoop::shared();
        loop.bindToCurrentThread();
        QMEnvConfig::logoutAndExit();
        loop.advanceTime(0.3);
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
