/*
 * Tests PXPrintPartnerCredentials against environment tables swapped in through
 * QMEnvConfig::overrideTableText, and TearDown resets the built-in table after each test. The
 * fixture builds table text from entries and makes a random key and secret per test. Searching the
 * log lines for those values then shows whether any of them leaks into the log.
 */
#include "print/PXPrintPartnerCredentials.h"

#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

class PartnerCredentialsTest : public ::testing::Test {
 protected:
  void TearDown() override { QMEnvConfig::overrideTableText(std::nullopt); }
  static void useTable(const std::string& entries) {
    QMEnvConfig::overrideTableText("{'print_kit': {" + entries + "}}");
  }
  static std::string entry(const char* key, const std::string& value) {
    // For example, entry("app_key", "k1") gives 'app_key': {'default': 'k1'}, and useTable wraps
    // the comma-joined entries under 'print_kit'.
    return std::string("'") + key + "': {'default': '" + value + "'}";
  }
  // Made at test time: nothing of them is in the source.
  const std::string key = "k" + platform::Random::UUIDString().substr(0, 8);
  const std::string secret = "s" + platform::Random::UUIDString().substr(0, 8);
};

TEST_F(PartnerCredentialsTest, TheDeploymentsValuesMakeTheChineseWebsite) {
  useTable(entry("endpoint", "http://127.0.0.1:8080/") + ", " + entry("app_key", key) + ", " +
           entry("app_secret", secret));
  auto credentials = PXPrintPartnerCredentials();
  ASSERT_TRUE(credentials);
  ASSERT_EQ(credentials->size(), 1u);
  const auto& partner = credentials->at("glimpera_cn");
  EXPECT_EQ(partner.initialEndpoint->absoluteString(), "http://127.0.0.1:8080/");
  EXPECT_EQ(partner.appKey, key);
  EXPECT_EQ(partner.secret, secret);
  EXPECT_EQ(partner.cobrand, "glimpera");
  EXPECT_FALSE(partner.loginSettings);
}

// Each case drops or spoils one value. The log must name the failing key, and no captured line may
// contain the key or the secret, even in cases where those two are valid.
TEST_F(PartnerCredentialsTest, AMissingOrBadValueGivesNoPartnerAndALogLineWithoutValues) {
  struct Case {
    const char* what;
    std::string entries;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"no key", entry("endpoint", "http://127.0.0.1:8080/") + ", " + entry("app_secret", secret), "print_kit.app_key"},
      {"an empty secret", entry("endpoint", "http://127.0.0.1:8080/") + ", " + entry("app_key", key) + ", " +
                              entry("app_secret", ""),
       "print_kit.app_secret"},
      {"no endpoint", entry("app_key", key) + ", " + entry("app_secret", secret), "print_kit.endpoint"},
      {"an endpoint that is no web address",
       entry("endpoint", "file:///etc/") + ", " + entry("app_key", key) + ", " + entry("app_secret", secret),
       "print_kit.endpoint"},
  };
  for (const auto& c : cases) {
    useTable(c.entries);
    // Made inside the loop after the table is set, so each case checks a capture of its own.
    platform::LogCapture log;
    EXPECT_FALSE(PXPrintPartnerCredentials()) << c.what;
    EXPECT_TRUE(log.contains(c.logged)) << c.what;
    for (const auto& line : log.lines()) {
      EXPECT_EQ(line.message.find(key), std::string::npos) << c.what;
      EXPECT_EQ(line.message.find(secret), std::string::npos) << c.what;
    }
  }
}

TEST_F(PartnerCredentialsTest, TheBuiltInTableHoldsPlaceholdersOnly) {
  // Passing nothing selects the built-in table, which must still yield a partner, with placeholder
  // values only.
  QMEnvConfig::overrideTableText(std::nullopt);
  auto credentials = PXPrintPartnerCredentials();
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->at("glimpera_cn").appKey, "PRINT-KIT-APP-KEY-PLACEHOLDER");
  EXPECT_EQ(credentials->at("glimpera_cn").secret, "PRINT-KIT-APP-SECRET-PLACEHOLDER");
}

}  // namespace
