/*
 * Tests RSASHA1Verify with keys generated at run time by the testing key helper. One test checks
 * that a good signature verifies, while changed content, a flipped signature bit or another key's
 * signature fails without an error. A table test checks the domain and code of each malformed
 * input. The last test compares a signature from the `openssl` program with the helper's
 * signature.
 */
#include "service/Utils/RSAAdditions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "service/Utils/DigestAdditions.h"
#include "testing/rsa_test_key.h"

namespace {

const std::string kContent =
    "partner=\"2088000000000001\"&out_trade_no=\"A_B_0042\"&total_fee=\"12.50\"&success=\"true\"";

class RSAAdditionsTest : public ::testing::Test {
 protected:
  // One key is made for the whole suite and copied to the heap, and every test shares it;
  // TearDownTestSuite frees it after the last test.
  static void SetUpTestSuite() { key_ = new localsvc::RSATestKey(*localsvc::RSATestKey::generate()); }
  static void TearDownTestSuite() { delete key_; }
  static localsvc::RSATestKey* key_;
};
localsvc::RSATestKey* RSAAdditionsTest::key_ = nullptr;

TEST_F(RSAAdditionsTest, ASignatureOfAFreshKeyVerifiesAndAChangedByteFails) {
  EXPECT_EQ(key_->publicKeyBase64.size(), 216u);
  const std::string signature = key_->signSHA1(kContent);
  platform::OptionalError error;
  EXPECT_TRUE(RSASHA1Verify(kContent, signature, key_->publicKeyBase64, &error));
  EXPECT_FALSE(error);

  std::string changedText = kContent;
  // Turns "12.50" into "92.50". The signature is kept, so only the content differs.
  changedText[changedText.find("12.50")] = '9';
  EXPECT_FALSE(RSASHA1Verify(changedText, signature, key_->publicKeyBase64, &error));
  // The same error object is reused. Verify resets it on entry, so an error left from an earlier
  // call cannot make this check pass.
  EXPECT_FALSE(error) << "a mismatch is no malformed input";

  auto raw = *base64DecodedData(signature);
  // Flips the lowest bit of the middle byte. The length is unchanged, so the signature passes the
  // length check and fails only in the verification itself, with no error.
  raw[raw.size() / 2] ^= 0x01;
  EXPECT_FALSE(RSASHA1Verify(platform::Bytes(kContent.begin(), kContent.end()), raw, key_->publicKeyBase64, &error));
  EXPECT_FALSE(error);

  // Another key's signature does not verify.
  const auto other = localsvc::RSATestKey::generate();
  ASSERT_TRUE(other);
  EXPECT_FALSE(RSASHA1Verify(kContent, other->signSHA1(kContent), key_->publicKeyBase64));
}

TEST_F(RSAAdditionsTest, MalformedKeysAndSignaturesAreErrors) {
  const std::string signature = key_->signSHA1(kContent);
  // The first 100 Base64 characters of the key decode to 75 bytes of cut-off DER, which the key
  // parser refuses.
  const std::string shortKey = key_->publicKeyBase64.substr(0, 100);
  struct Case {
    const char* what;
    std::string key;
    std::string signature;
    std::int64_t code;
  };
  // Key cases pair a good signature, so only the key is at fault; signature cases use the good
  // key. "short" decodes to 5 bytes, not the key's size, so it fails the length check. "" decodes
  // to no bytes and is caught by the empty test.
  const std::vector<Case> cases = {
      {"empty key", "", signature, kRSAMalformedKeyError},
      {"key not Base64", "not a key!", signature, kRSAMalformedKeyError},
      {"key of other bytes", base64EncodedString(std::string_view("just some bytes, no DER")), signature,
       kRSAMalformedKeyError},
      {"key cut short", shortKey, signature, kRSAMalformedKeyError},
      {"signature not Base64", key_->publicKeyBase64, "%%%", kRSAMalformedSignatureError},
      {"signature too short", key_->publicKeyBase64, base64EncodedString(std::string_view("short")),
       kRSAMalformedSignatureError},
      {"empty signature", key_->publicKeyBase64, "", kRSAMalformedSignatureError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::OptionalError error;
    EXPECT_FALSE(RSASHA1Verify(kContent, c.signature, c.key, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kRSAErrorDomain);
    EXPECT_EQ(error->code, c.code);
  }
}

TEST_F(RSAAdditionsTest, ASignatureOfTheOpensslProgramVerifies) {
  platform::TemporaryFolder folder;
  const std::string keyFile = folder.path() + "/key.pem";
  const std::string contentFile = folder.path() + "/content.txt";
  ASSERT_TRUE(platform::writeFileAtomically(keyFile, key_->privateKeyPEM));
  ASSERT_TRUE(platform::writeFileAtomically(contentFile, kContent));
  const std::string signature =
      platform::commandOutput("openssl dgst -sha1 -sign '" + keyFile + "' '" + contentFile + "' | base64 -w0");
  ASSERT_FALSE(signature.empty());
  EXPECT_EQ(signature, key_->signSHA1(kContent)) << "PKCS#1 v1.5 signatures are deterministic";
  EXPECT_TRUE(RSASHA1Verify(kContent, signature, key_->publicKeyBase64));
}

}  // namespace
