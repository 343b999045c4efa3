/*
 * Checks the digest, HMAC, hexadecimal and Base64 helpers against published test vectors and
 * against each other. Most tests feed the same input through both the byte and the text overloads,
 * so a change to one overload that the other does not follow shows up as a mismatch.
 */
#include "platform/foundation/test_support.h"
#include "service/Utils/DigestAdditions.h"

#include <gtest/gtest.h>

using platform::Bytes;

namespace {

using platform::bytesOf;

// Besides the fixed upper-case texts, every alias (MD5 and md5Hash, SHA1, sha1Hash and qmx_SHA1)
// must give the same bytes as its partner for "abc".
TEST(DigestAdditions, KnownDigestsAndLetterCase) {
  EXPECT_EQ(md5HashString(std::string_view("")), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(md5HashString(std::string_view("abc")), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(md5HashString(bytesOf("abc")), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(sha1HashString(std::string_view("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(sha1HashString(bytesOf("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(MD5(bytesOf("abc")), md5Hash(std::string_view("abc")));
  EXPECT_EQ(md5Hash(bytesOf("abc")).size(), 16u);
  EXPECT_EQ(SHA1(bytesOf("abc")), qmx_SHA1(bytesOf("abc")));
  EXPECT_EQ(sha1Hash(bytesOf("abc")), sha1Hash(std::string_view("abc")));
  EXPECT_EQ(sha1Hash(std::string_view("abc")).size(), 20u);
}

TEST(DigestAdditions, HmacMD5AndHmacSHA1MatchRfc2202) {
  // The seven test cases of RFC 2202, sections 2 (HMAC-MD5) and 3
  // (HMAC-SHA1), which differ only in the length of some keys.
  const std::string large = "Test Using Larger Than Block-Size Key - Hash Key First";
  // Twenty-five key bytes counting up from 0x01 to 0x19, used by the fourth case for both digests.
  const Bytes counting = [] {
    Bytes k;
    for (int i = 1; i <= 25; ++i) k.push_back(static_cast<std::uint8_t>(i));
    return k;
  }();
  // Two key fields let the first, third and fifth cases use 16-byte keys for MD5 and 20-byte keys
  // for SHA-1 over the same data.
  struct Case {
    Bytes md5Key;
    Bytes sha1Key;
    Bytes data;
    std::string_view md5;
    std::string_view sha1;
  } cases[] = {
      {Bytes(16, 0x0B), Bytes(20, 0x0B), bytesOf("Hi There"), "9294727A3638BB1C13F48EF8158BFC9D",
       "B617318655057264E28BC0B6FB378C8EF146BE00"},
      {bytesOf("Jefe"), bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), "750C783E6AB0B503EAA86E310A5DB738",
       "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
      {Bytes(16, 0xAA), Bytes(20, 0xAA), Bytes(50, 0xDD), "56BE34521D144C88DBB8C733F0E8B3F6",
       "125D7342B9AC11CD91A39AF48AA17B4F63F175D3"},
      {counting, counting, Bytes(50, 0xCD), "697EAF0ACA3A3AEA3A75164746FFAA79",
       "4C9007F4026250C6BC8414F9BF50C86C2D7235DA"},
      {Bytes(16, 0x0C), Bytes(20, 0x0C), bytesOf("Test With Truncation"), "56461EF2342EDC00F9BAB995690EFD4C",
       "4C1A03424B55E07FE7F27BE1D58BB9324A9A5A04"},
      {Bytes(80, 0xAA), Bytes(80, 0xAA), bytesOf(large), "6B1AB7FE4BD7BF8F0B62E6CE61B9D0CD",
       "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
      {Bytes(80, 0xAA), Bytes(80, 0xAA), bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "6F630FAD67CDA0EE1FB1F562DB3AA53E", "E8E99D0F45237D786D6BBAA7965C7808BBFF1A91"},
  };
  // The last two cases use 80-byte keys, longer than the 64-byte block of both digests, so HMAC
  // must hash the key first.
  for (const auto& c : cases) {
    EXPECT_EQ(hexStringValue(hmacMD5(c.md5Key, c.data)), c.md5) << c.md5;
    EXPECT_EQ(hexStringValue(hmacSHA1(c.sha1Key, c.data)), c.sha1) << c.sha1;
  }
  EXPECT_EQ(hmacMD5({}, {}).size(), 16u);  // empty key and message are allowed
  EXPECT_EQ(hmacSHA1({}, {}).size(), 20u);
}

// The byte 0x0A keeps its leading zero, so every byte takes two digits; only hexDescription
// answers in lower case.
TEST(DigestAdditions, HexForms) {
  const Bytes b{0x0A, 0xFF};
  EXPECT_EQ(hexStringValue(b), "0AFF");
  EXPECT_EQ(qpnHexString(b), "0AFF");
  EXPECT_EQ(hexDescription(b), "0aff");
  EXPECT_EQ(hexStringValue({}), "");
  EXPECT_EQ(qpnHexString({}), "");
}

// "abc" has odd length and is read as "0abc", giving 0x0A, 0xBC; in "1g" the "g" counts as 0,
// giving 0x10; "zz" gives one zero byte.
TEST(DigestAdditions, HexParsing) {
  struct Case {
    std::string_view text;
    Bytes bytes;
  } cases[] = {
      {"abc", {0x0A, 0xBC}},
      {"zz", {0x00}},
      {"", {}},
      {"0AFF", {0x0A, 0xFF}},
      {"0aff", {0x0A, 0xFF}},
      {"f", {0x0F}},
      {"1g", {0x10}},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", Bytes(20, 0xFF)},
  };
  for (const auto& c : cases) EXPECT_EQ(qpnDataWithHexBytes(c.text), c.bytes) << c.text;
  // Non-ASCII bytes read as 0 rather than indexing outside the table.
  EXPECT_EQ(qpnDataWithHexBytes("\xC3\xA9"), (Bytes{0x00}));
}

TEST(DigestAdditions, Base64RoundTrips) {
  // RFC 4648 test vectors.
  struct Case {
    std::string_view plain, encoded;
  } cases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64EncodedString(c.plain), c.encoded);
    EXPECT_EQ(base64EncodedString(bytesOf(c.plain)), c.encoded);
    EXPECT_EQ(base64DecodedData(c.encoded), bytesOf(c.plain));
    EXPECT_EQ(base64DecodedString(c.encoded), std::string(c.plain));
  }
  // Every byte value is present, so all 64 alphabet characters appear; 256 bytes are 85 groups of
  // three plus one byte, so 86 groups of four characters give 344.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string encoded = base64EncodedString(all);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  EXPECT_EQ(encoded.size(), 344u);
  EXPECT_EQ(base64DecodedData(encoded), all);
  // 0xFB, 0xFF map to the last two alphabet characters, "+" and "/", plus one "=" for the missing
  // third byte.
  EXPECT_EQ(base64EncodedString(Bytes{0xFB, 0xFF}), "+/8=");
}

TEST(DigestAdditions, BadBase64GivesNothing) {
  // Each text breaks one rule: a length that is not a multiple of four, too much padding, a
  // character outside the alphabet (including space and newline), padding at the front or in the
  // middle, or the URL-safe characters "-" and "_".
  for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg==", "Zm 9v", "Zm9v\n", "-_8="}) {
    EXPECT_FALSE(base64DecodedData(bad).has_value()) << bad;
    EXPECT_FALSE(base64DecodedString(bad).has_value()) << bad;
  }
  // Valid Base64 of bytes that are not UTF-8 text: data, but no text.
  EXPECT_TRUE(base64DecodedData("/w==").has_value());
  EXPECT_FALSE(base64DecodedString("/w==").has_value());
  // Text holding a two-byte UTF-8 sequence survives encoding and decoding as text.
  EXPECT_EQ(base64DecodedString(base64EncodedString(std::string_view("h\xC3\xA9llo"))), "h\xC3\xA9llo");
}

}  // namespace
