#include "platform/foundation/test_support.h"
#include "service/Fieldmill/XRSecurityBox.h"

#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/DigestAdditions.h"

namespace {

using Param = XRSecurityBox::Param;

using platform::bytesOf;

TEST(XRSecurityBox, BoxesOfOneNumberShareTheBuiltInKey) {
  auto a = XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv);
  auto b = XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->boxEnv(), kPlimboSecurityBoxEnv);
  ASSERT_TRUE(a->appKey());
  EXPECT_EQ(a->appKey()->size(), 32u);
  EXPECT_EQ(a->appKey(), b->appKey());

  auto unknown = XRSecurityBox::boxWithEnv(4242);
  EXPECT_FALSE(unknown->appKey());
  EXPECT_FALSE(unknown->getSignForParams({"text", std::nullopt}));
}

TEST(XRSecurityBox, SignatureIsHmacMd5OfTheTextsAndNullMarkers) {
  auto box = XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv);
  ASSERT_EQ(platform::Bundle::main().bundleIdentifier(), "com.plimbo.photos");
  // Pinned bytes, made apart from this code (Python's hmac over the same
  // key and message), as the data-collection service checks them.
  EXPECT_EQ(box->getSignForParams({"1700000000W3siZXZlbnQiOiJFMSJ9XQ==", std::nullopt}),
            "681D2B57D017CEF720C94A19B3190BC0");
  EXPECT_EQ(box->getSignForParams({"ab", std::nullopt, "cd"}), "5496B9E707C1870DF071FE5F9EE9D78F");

  const platform::Bytes key = bytesOf("com.plimbo.photos" + *box->appKey());
  const std::string nul(4, '\0');
  struct Case {
    std::vector<Param> params;
    std::string message;
  } cases[] = {
      {{"abc", std::nullopt}, "abc" + nul},
      {{"abc"}, "abc" + nul},                       // a list without a null marker gets one at its end
      {{"a", std::nullopt, "b"}, "a" + nul + "b"},  // no second marker at the end
      {{std::nullopt, std::nullopt}, nul + nul},
      {{}, nul},
      {{"\xE4\xB8\xAD", ""}, "\xE4\xB8\xAD" + nul},  // UTF-8 bytes as they are
  };
  for (const auto& c : cases) {
    const auto sign = box->getSignForParams(c.params);
    ASSERT_TRUE(sign);
    EXPECT_EQ(*sign, hexStringValue(hmacMD5(key, bytesOf(c.message)))) << c.message;
    EXPECT_EQ(sign->size(), 32u);
    EXPECT_EQ(sign->find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
}

TEST(XRSecurityBox, KeysComeFromTheDeploymentSetting) {
  QMEnvConfig::overrideTableText(
      "{'security_box_app_keys': {'10001': 'deploymentkey0123456789abcdef012', '77': '../escape'}}");
  platform::LogCapture log;
  EXPECT_EQ(XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv)->appKey(), "deploymentkey0123456789abcdef012");
  // A key that is not a plain name is left out, with a log line.
  EXPECT_FALSE(XRSecurityBox::boxWithEnv(77)->appKey());
  EXPECT_TRUE(log.contains("not a plain name"));
  EXPECT_FALSE(log.contains("../escape"));
  QMEnvConfig::overrideTableText(std::nullopt);
  EXPECT_EQ(XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv)->appKey(), "3f9a1c0e7b2d48e6a5c1f08d9e7b6a24");
}

}  // namespace
