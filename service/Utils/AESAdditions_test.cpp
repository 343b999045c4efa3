/*
 * Checks the AES helpers against the openssl command-line tool and against themselves. The openssl
 * helper writes the input to a temporary file, runs `openssl enc` with the key and zero vector
 * given as hex, and reads the result through a pipe. That lets ciphertexts be compared byte for
 * byte. Further cases cover output lengths, inputs that must fail to decrypt, the identifier-based
 * key material and the random-vector form. An `openssl` executable must be reachable by the shell;
 * otherwise the pipe answers no bytes and the comparisons fail.
 */
#include "platform/foundation/test_support.h"
#include "service/Utils/AESAdditions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::bytesOf;

// Lowercase, high nibble first, two digits per byte: 0x9e gives "9e".
std::string hex(const platform::Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The key as the command-line tool takes it: the material cut or padded
// with zero bytes to `length` bytes.
std::string keyHex(const platform::Bytes& material, std::size_t length) {
  // Same padding and cutting as keyFromMaterial: 17 bytes of material at length 32 keep all 17 and
  // gain 15 zero bytes, 64 hex digits in all.
  platform::Bytes key(material.begin(), material.begin() + std::min<std::size_t>(material.size(), length));
  key.resize(length, 0);
  return hex(key);
}

// Runs `openssl enc` (AES-256-CBC with a zero vector, or AES-128-ECB) on
// `input` and answers its output bytes.
platform::Bytes openssl(const platform::Bytes& input, const platform::Bytes& material, bool decrypt,
                        bool ecb128 = false) {
  // The process id in the name keeps concurrent test processes from sharing the file; the
  // directory is removed before returning.
  auto dir = std::filesystem::temp_directory_path() / ("aes_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto in = dir / "in.bin";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  // With -nosalt, -K and -iv the tool uses the given key and vector directly instead of deriving
  // them from a password. ECB takes no vector. Stderr is discarded, so a failing run shows only as
  // short or empty output.
  std::string cmd = std::string("openssl enc ") + (ecb128 ? "-aes-128-ecb" : "-aes-256-cbc") + " -nosalt " +
                    (decrypt ? "-d " : "") + "-K " + keyHex(material, ecb128 ? 16 : 32) +
                    (ecb128 ? "" : " -iv 00000000000000000000000000000000") + " -in '" + in.string() + "' 2>/dev/null";
  platform::Bytes out;
  // If popen fails, out stays empty and the caller's comparison reports the mismatch.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    unsigned char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    ::pclose(p);
  }
  std::filesystem::remove_all(dir);
  return out;
}

struct KeyCase {
  const char* name;
  platform::Bytes material;
};

TEST(AESAdditions, MatchesOpensslCommandLine) {
  const platform::Bytes token = bytesOf("2.00aBcDeF0123456789.refresh-token_value");
  // Material shorter than, equal to, longer than, and absent for the 32-byte key, which
  // keyFromMaterial and keyHex must pad or cut alike.
  const KeyCase cases[] = {
      {"short key (bundle id, inverted)", AESKeyMaterialFromIdentifier("com.verdix.plimbo")},
      {"exact 32 bytes", bytesOf("0123456789abcdef0123456789abcdef")},
      {"longer key is cut", bytesOf("0123456789abcdef0123456789abcdefTHIS-PART-IS-IGNORED")},
      {"empty key", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mine = AES256EncryptWithKey(token, c.material);
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->size() % 16, 0u);
    EXPECT_EQ(hex(*mine), hex(openssl(token, c.material, false)));
    auto back = AES256DecryptWithKey(*mine, c.material);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, token);
    // Decrypting with the tool too shows that the helper writes the standard PKCS#7 padding
    // openssl strips.
    EXPECT_EQ(openssl(*mine, c.material, true), token);
  }
}

TEST(AESAdditions, Aes128EcbMatchesOpensslCommandLine) {
  const KeyCase keys[] = {
      {"16 bytes", bytesOf("0123456789abcdef")},
      {"longer key is cut", bytesOf("MDEyMzQ1Njc4OWFiY2RlZmdoaWprbG1u\r\nTHIS-PART-IS-IGNORED")},
      {"short key", bytesOf("k")},
  };
  for (const auto& c : keys) {
    // Lengths around the block size: 0 and 15 fit one padded block, 16 needs a whole padding
    // block, and 22 and 32 span more.
    for (std::size_t len : {0u, 15u, 16u, 22u, 32u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(len) + " bytes");
      platform::Bytes data(len);
      for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 1);
      auto mine = AES128ECBEncryptWithKey(data, c.material);
      ASSERT_TRUE(mine.has_value());
      // E.g. len 22 gives (1 + 1) * 16 = 32 bytes, and len 16 also gives 32.
      EXPECT_EQ(mine->size(), (len / 16 + 1) * 16);
      EXPECT_EQ(hex(*mine), hex(openssl(data, c.material, false, true)));
      EXPECT_EQ(AES128ECBDecryptWithKey(*mine, c.material), data);
      EXPECT_EQ(openssl(*mine, c.material, true, true), data);
    }
  }
  // Not a whole number of blocks.
  EXPECT_FALSE(AES128ECBDecryptWithKey(platform::Bytes(17, 1), bytesOf("k")).has_value());
}

TEST(AESAdditions, EmptyAndBlockSizedInputsPadAFullBlock) {
  const auto key = AESKeyMaterialFromIdentifier("com.verdix.plimbo");
  for (std::size_t len : {0u, 15u, 16u, 17u, 32u}) {
    platform::Bytes data(len, 'x');
    auto enc = AES256EncryptWithKey(data, key);
    ASSERT_TRUE(enc.has_value());
    // 0 and 15 give 16 bytes, 16 and 17 give 32, and 32 gives 48.
    EXPECT_EQ(enc->size(), (len / 16 + 1) * 16);
    EXPECT_EQ(*enc, openssl(data, key, false));
    EXPECT_EQ(AES256DecryptWithKey(*enc, key), data);
  }
}

TEST(AESAdditions, DecryptionFailuresGiveNothing) {
  const auto key = AESKeyMaterialFromIdentifier("com.verdix.plimbo");
  auto enc = *AES256EncryptWithKey(bytesOf("token"), key);

  // Wrong key: the padding check of this fixed case fails.
  EXPECT_FALSE(AES256DecryptWithKey(enc, bytesOf("another key")).has_value());

  // A last block whose padding byte is out of range.
  platform::Bytes badPadding = enc;
  auto plain = platform::Bytes(16, 0x41);  // a full block with no valid padding
  auto raw = *AES256EncryptWithKey(plain, key);
  // 16 bytes of 0x41 encrypt to two blocks, the second pure padding. In CBC the first block
  // decrypts on its own, leaving a last byte of 65, too large for a padding length.
  raw.resize(16);  // drop the padding block: the last plain byte is 0x41
  EXPECT_FALSE(AES256DecryptWithKey(raw, key).has_value());

  // Not a whole number of blocks, and nothing at all.
  badPadding.pop_back();
  // enc holds one 16-byte block for the 5-byte text, so this leaves 15 bytes.
  EXPECT_FALSE(AES256DecryptWithKey(badPadding, key).has_value());
  EXPECT_FALSE(AES256DecryptWithKey({}, key).has_value());
}

TEST(AESAdditions, KeyMaterialInvertsEveryBitOfTheIdentifier) {
  // 'a' 0x61, '.' 0x2e and 'B' 0x42 with all eight bits flipped.
  EXPECT_EQ(AESKeyMaterialFromIdentifier("a.B"), (platform::Bytes{0x9e, 0xd1, 0xbd}));
  EXPECT_TRUE(AESKeyMaterialFromIdentifier("").empty());
}

}  // namespace

TEST(AESAdditions, RandomIVFormDecryptsWithOpensslGivenTheKeyAndItsPrefix) {
  const platform::Bytes key = bytesOf("0123456789abcdef0123456789abcdef");
  const platform::Bytes text = bytesOf("{\"refresh_token\":\"RT-1\"}");
  auto first = AES256EncryptWithRandomIV(text, key);
  auto second = AES256EncryptWithRandomIV(text, key);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "each text has its own vector";
  // The 24-byte text pads to 32 bytes of ciphertext after the 16-byte vector.
  EXPECT_EQ(first->size(), kAESIVLength + 32);
  EXPECT_EQ(AES256DecryptWithIVPrefix(*first, key), text);

  // The tool gets the prefix as -iv and only the bytes after it as input, which checks the layout:
  // vector first, then ciphertext.
  const std::string iv = hex(platform::Bytes(first->begin(), first->begin() + kAESIVLength));
  auto dir = std::filesystem::temp_directory_path() / ("aes_iv_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir / "in.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(first->data()) + kAESIVLength,
            static_cast<std::streamsize>(first->size() - kAESIVLength));
  }
  const std::string cmd = "openssl enc -d -aes-256-cbc -nosalt -K " + hex(key) + " -iv " + iv + " -in '" +
                          (dir / "in.bin").string() + "' 2>/dev/null";
  platform::Bytes out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    unsigned char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
    ::pclose(p);
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(out, text);

  // Too short to hold a vector and a block, or a wrong key: nothing.
  EXPECT_FALSE(AES256DecryptWithIVPrefix(platform::Bytes(first->begin(), first->begin() + 20), key));
  EXPECT_FALSE(AES256DecryptWithIVPrefix(*first, bytesOf("another key of thirty-two bytes!")).has_value() &&
               *AES256DecryptWithIVPrefix(*first, bytesOf("another key of thirty-two bytes!")) == text);
}
