// The device-id library's hash, bytes, check digest and packing, against
// outside references: Python for the string hash, RFC 2202 for HMAC-SHA1,
// the `openssl enc -aes-128-ecb` command line for the packing cipher.
#include "tracking/DeviceId/QKDIDUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "platform/core/random.h"
#include "platform/foundation/device.h"
#include "platform/foundation/test_support.h"
#include "service/Utils/DigestAdditions.h"
#include "tracking/DeviceId/QKDIDHelper.h"
#include "tracking/DeviceId/test_support.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Bytes;

namespace {

using platform::bytesOf;

// `openssl enc -aes-128-ecb` of the bytes under the first 16 bytes of the
// key text (zero-padded), as hex.
std::string opensslEcb(const Bytes& input, std::string_view keyText) {
  // The input goes into a temporary file so that openssl can read it through -in.
  platform::TemporaryFolder folder;
  const std::string in = folder.path() + "/in.bin";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                            static_cast<std::streamsize>(input.size()));
  // min stops a key text shorter than 16 bytes from being read past its end; resize then
  // zero-fills, so "Jefe" becomes 4 bytes followed by 12 zeros.
  Bytes key(keyText.begin(), keyText.begin() + std::min<std::size_t>(16, keyText.size()));
  key.resize(16, 0);
  // -K with a hex key and -nosalt makes openssl use the key bytes directly, with no password
  // derivation; od prints each byte as two hex digits and tr joins them into one string.
  return platform::commandOutput("openssl enc -aes-128-ecb -nosalt -K " + hexDescription(key) + " -in '" + in +
                                 "' | od -An -tx1 -v | tr -d ' \\n'");
}

// Each case fixes a signed result, including the wrap past 2^31 in the two long texts.
TEST(QKDIDUtils, StringHashAgreesWithPython) {
  const struct {
    std::string text;
    std::int32_t hash;
  } cases[] = {
      {"", 0},
      {"a", 97},
      {"ab", 3105},
      {"abc", 96354},
      {"\xC3\xA9", -1978},  // bytes above 127 count as negative
      {"The quick brown fox jumps over the lazy dog", -609428141},
      {"F6E1A7C2-1B3D-4E5F-9A8B-7C6D5E4F3A2B", -1607189495},
  };
  for (const auto& c : cases) EXPECT_EQ(QKDIDStringUtils::hashCode(c.text), c.hash) << c.text;
  // Big-endian: the most significant byte comes first.
  EXPECT_EQ(QKDIDIntUtils::bytes(0x01020304), (Bytes{1, 2, 3, 4}));
  // -1978 read as unsigned is 0xFFFFF846, the same conversion a hash prefix goes through before
  // packing.
  EXPECT_EQ(QKDIDIntUtils::bytes(static_cast<std::uint32_t>(-1978)), (Bytes{0xFF, 0xFF, 0xF8, 0x46}));
}

TEST(QKDIDUtils, PositiveAndTheRandomUniqueID) {
  const struct {
    int value;
    std::int64_t positive;
  } cases[] = {{0, 0}, {7, 7}, {-7, 7}, {INT_MAX, 2147483647}, {INT_MIN, 2147483648}};
  for (const auto& c : cases) EXPECT_EQ(QKDIDIntUtils::positive(c.value), c.positive) << c.value;

  {
    // With the random source scripted, the 16 bytes are the words 1, 2, 3 and 4 in big-endian
    // order, so the Base64 text is fixed.
    platform::ScopedRandomScript script({1, 2, 3, 4});
    EXPECT_EQ(QKDIDBaseUtils::uniqueID(), "AAAAAQAAAAIAAAADAAAABA==");  // the four numbers' bytes
  }
  // Unscripted, two calls must differ, and the Base64 of 16 bytes is 24 characters.
  const std::string a = QKDIDBaseUtils::uniqueID(), b = QKDIDBaseUtils::uniqueID();
  EXPECT_EQ(a.size(), 24u);
  EXPECT_NE(a, b);
}

// The expected texts are the Base64 forms of the reference digests for these message and key
// pairs.
TEST(QKDIDUtils, CheckDigestIsTheBase64OfHmacSha1OfRfc2202) {
  EXPECT_EQ(QKDIDBaseUtils::hmacBase64Value(bytesOf("what do ya want for nothing?"), "Jefe"),
            "7/zfauXrL6LSdBbV8YTfnCWafHk=");
  EXPECT_EQ(QKDIDBaseUtils::hmacBase64Value(bytesOf("Hi There"), std::string(20, '\x0b')),
            "thcxhlUFcmTii8C2+zeMjvFGvgA=");
}

TEST(QKDIDUtils, CipherMatchesOpensslAes128Ecb) {
  // The key text is derived the same way the helper fixture derives it below.
  const std::string keyText = QKMCUtils::NSData2Base64(bytesOf(qkdid_test::packConstant())).value();
  ASSERT_GT(keyText.size(), 64u);  // the key text has line breaks; its first 16 bytes are the key
  // Lengths 0 and 16 each gain a whole padding block; 22, a 4-byte prefix plus an 18-byte id, pads
  // to 32.
  for (std::size_t length : {0u, 16u, 22u}) {
    Bytes data(length);
    // The bytes run 200, 191, 182 and so on, which stays within 0 to 255 for every length used
    // here.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(200 - i * 9);
    const auto sealed = QKDIDAES::AES256EncryptWithKey(data, keyText);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(hexDescription(*sealed), opensslEcb(data, keyText)) << length;
    // Decrypting must give back exactly the input, with the padding removed.
    EXPECT_EQ(QKDIDAES::AES256DecryptWithKey(*sealed, keyText), data);
  }
  // 31 bytes are not whole 16-byte blocks, so decryption answers nothing.
  EXPECT_FALSE(QKDIDAES::AES256DecryptWithKey(Bytes(31, 1), keyText));
}

// Each test starts with the machine model set to kModel and ends with the device restored.
class QKDIDHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Device::current().setMachine(std::string(qkdid_test::kModel)); }
  void TearDown() override { platform::Device::current().reset(); }

  // The plaintext bytes sealed under the helper's key, as another library
  // would have packed them.
  Bytes seal(const Bytes& plain) const { return *QKDIDAES::AES256EncryptWithKey(plain, keyText_); }
  // The packed plaintext is 4 big-endian prefix bytes followed by the id, so an 18-byte id gives
  // 22 bytes.
  static Bytes prefixed(std::uint32_t prefix, const Bytes& id) {
    Bytes out = QKDIDIntUtils::bytes(prefix);
    out.insert(out.end(), id.begin(), id.end());
    return out;
  }

  // This must be the key the helper derives from the same constant, or the openssl comparisons
  // fail.
  const std::string keyText_ = QKMCUtils::NSData2Base64(bytesOf(qkdid_test::packConstant())).value();
  const QKDIDHelper helper_{qkdid_test::packConstant()};
  // An 18-byte id whose bytes 8 and 9 hold 3 and 0, as in a freshly generated id.
  const Bytes id_ = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 3, 0, 11, 12, 13, 14, 15, 16, 17, 18};
};

TEST_F(QKDIDHelperTest, PackingPrefixesTheModelHashAndMatchesOpenssl) {
  const auto packed = helper_.pack(id_);
  ASSERT_TRUE(packed);
  // 22 plaintext bytes pad to 32 sealed bytes.
  EXPECT_EQ(packed->size(), 32u);
  // The expected prefix is the model's hash read as unsigned.
  const Bytes plain = prefixed(static_cast<std::uint32_t>(QKDIDStringUtils::hashCode(qkdid_test::kModel)), id_);
  EXPECT_EQ(hexDescription(*packed), opensslEcb(plain, keyText_));
  EXPECT_EQ(helper_.dePack(*packed), id_);
}

TEST_F(QKDIDHelperTest, UnpackingTakesOnlyThisModelOrAZeroPrefixAndTwentyTwoBytes) {
  const std::uint32_t mine = static_cast<std::uint32_t>(QKDIDStringUtils::hashCode(qkdid_test::kModel));
  const std::uint32_t other = static_cast<std::uint32_t>(QKDIDStringUtils::hashCode("Phone9,2"));
  Bytes shortId(id_.begin(), id_.end() - 1), longId = id_;
  longId.push_back(19);
  // Only this model's hash or zero, followed by exactly 18 id bytes, is taken; 4 + 17 and 4 + 19
  // plaintext bytes fail even with the right prefix.
  const struct {
    const char* name;
    Bytes plain;
    bool taken;
  } cases[] = {
      {"this model", prefixed(mine, id_), true},
      {"zero prefix", prefixed(0, id_), true},
      {"another model", prefixed(other, id_), false},
      {"21 bytes", prefixed(mine, shortId), false},
      {"23 bytes", prefixed(mine, longId), false},
  };
  for (const auto& c : cases) {
    // Each plaintext is sealed under the real key, so only the prefix and length checks decide the
    // outcome.
    const auto id = helper_.dePack(seal(c.plain));
    EXPECT_EQ(id.has_value(), c.taken) << c.name;
    if (id) {
      EXPECT_EQ(*id, id_) << c.name;
    }
  }
  // 32 arbitrary bytes that were not sealed under the key give nothing.
  EXPECT_FALSE(helper_.dePack(Bytes(32, 7))) << "not sealed under the key";
  // A phone whose model cannot be read takes any prefix.
  platform::Device::current().setMachine(std::nullopt);
  EXPECT_EQ(helper_.dePack(seal(prefixed(other, id_))), id_);
}

TEST_F(QKDIDHelperTest, WithoutTheConstantNothingPacks) {
  // A helper built without the constant refuses both directions, even for bytes the keyed helper
  // packed.
  const QKDIDHelper unset{std::nullopt};
  EXPECT_FALSE(unset.pack(id_));
  EXPECT_FALSE(unset.dePack(*helper_.pack(id_)));
}

}  // namespace
