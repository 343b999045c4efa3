/*
 * Checks that the settings come from the table in use and the reset device, that an absent vendor
 * identifier yields empty text, and that the client is one shared instance.
 */
#include "service/Core/Env/DefaultClients.h"

#include <gtest/gtest.h>

#include "platform/foundation/device.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

TEST(DefaultClients, SoranoHTTPClientFromTheEnvironmentAndThisDevice) {
  // Passing nothing drops any override together with the cached table and default config, so the
  // expected values come from the deployment file or the built-in table.
  QMEnvConfig::overrideTableText(std::nullopt);
  platform::Device::current().reset();
  const auto s = defaultSoranoHTTPClientSettings();
  EXPECT_EQ(s.baseURL, "https://passport.verdix.com");
  EXPECT_EQ(s.appKey, "7b3f94ef6f2c1ff786830b1f3c753bbb");
  EXPECT_EQ(s.appSecret, "c314de5c9fa1a8c7dec343d5a769e478");
  EXPECT_EQ(s.deviceId, "6F1C2B0A-3D4E-4F50-8A9B-0C1D2E3F4A5B");
  EXPECT_EQ(s.deviceModel, "Phone");
  EXPECT_EQ(s.deviceVersion, "PhoneOS 8.1");
  EXPECT_EQ(s.clientVersion, "iOS3.2.0");

  platform::Device::current().setIdentifierForVendor(std::nullopt);
  EXPECT_EQ(defaultSoranoHTTPClientSettings().deviceId, "");  // sent as empty text

  auto client = defaultSoranoHTTPClient();
  // The same pointer on every call, and it carries the settings read above.
  EXPECT_EQ(client, defaultSoranoHTTPClient());
  EXPECT_EQ(client->appKey(), s.appKey);
  EXPECT_EQ(client->clientVersion(), s.clientVersion);
  platform::Device::current().reset();
}

}  // namespace
