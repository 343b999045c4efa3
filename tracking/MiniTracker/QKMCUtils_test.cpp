/*
 * Tests the QKMCUtils helpers: digests, the RC4 cipher and its deployment key, base64, URL
 * escaping, query parsing, a few small predicates, and time, random and application state.
 * Expected values come from published test vectors or from running the openssl and python3
 * commands, so those two tests need both tools on the path. Tests that change process-wide state
 * put it back at the end: the configuration table override, the virtual clock and the application
 * state.
 */
#include "tracking/MiniTracker/QKMCUtils.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/random.h"
#include "platform/foundation/test_support.h"
#include "platform/text/string_ops.h"
#include "platform/ui/application.h"
#include "service/Core/Env/QMEnvConfig.h"

using platform::Bytes;
using platform::Dict;
using platform::List;
using platform::Value;

namespace {

using platform::bytesOf;

// Turns each pair of hex digits into one byte, so "0a10" gives {0x0a, 0x10}. A trailing odd digit
// is dropped because the loop needs two characters left, and a pair that is not hex makes
// std::stoi throw.
Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A text that does not parse fails the test but still returns a fallback URL, so the calling loop
// goes on to its other cases.
platform::URL url(std::string_view text) {
  std::optional<platform::URL> parsed = platform::URL::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : *platform::URL::parse("http://h/");
}

TEST(QKMCUtils, DigestsAreLowerCaseAndMatchTheRfcs) {
  // RFC 1321, appendix A.5.
  const std::pair<std::string_view, std::string_view> md5[] = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : md5) {
    EXPECT_EQ(QKMCUtils::md5StrForData(bytesOf(text)), digest) << text;
    EXPECT_EQ(QKMCUtils::md5StrForNSString(text), digest) << text;
    // md5ForData gives the 16 raw bytes, so the hex digest is turned into bytes before comparing.
    EXPECT_EQ(QKMCUtils::md5ForData(bytesOf(text)), fromHex(digest)) << text;
  }
  // RFC 3174, section 7.3 (tests 1, 2 and 4).
  std::string test4;
  // Ten copies of the 64-character block make a 640-byte input.
  for (int i = 0; i < 10; ++i) test4 += "0123456701234567012345670123456701234567012345670123456701234567";
  const std::pair<std::string, std::string_view> sha1[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {test4, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
  };
  for (const auto& [text, digest] : sha1) EXPECT_EQ(QKMCUtils::sha1ForString(text), digest) << text;

  // Empty input gives nothing, never the digest of nothing.
  EXPECT_FALSE(QKMCUtils::md5StrForData({}));
  EXPECT_FALSE(QKMCUtils::md5StrForNSString(""));
  EXPECT_FALSE(QKMCUtils::md5ForData({}));
  EXPECT_FALSE(QKMCUtils::sha1ForString(""));
}

TEST(QKMCUtils, RC4MatchesTheKeyStreamsOfRfc6229) {
  // RFC 6229, section 2: the key stream at a few offsets (enciphering zeros).
  const struct {
    std::string_view key;
    std::size_t offset;
    std::string_view stream;
  } cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"c109163908ebe51debb46227c6cc8b37641910833222772a", 0, "54b64e6b5a20b5e2ec84593dc7989da7"},
  };
  for (const auto& c : cases) {
    // RC4 output on zeros is the key stream itself, because x XOR 0 is x. With offset 4096 the
    // buffer is 4112 zeros, and bytes 4096 to 4111 are compared.
    const Bytes zeros(c.offset + 16, 0);
    const std::optional<Bytes> stream = QKMCUtils::rc4WithKey(zeros, zeros.size(), fromHex(c.key));
    ASSERT_TRUE(stream);
    EXPECT_EQ(Bytes(stream->begin() + static_cast<std::ptrdiff_t>(c.offset), stream->end()), fromHex(c.stream))
        << c.key << " at " << c.offset;
  }
  // An empty key gives no result at all, rather than an output.
  EXPECT_FALSE(QKMCUtils::rc4WithKey(bytesOf("abc"), 3, {}));
}

TEST(QKMCUtils, PayloadCipherUsesTheDeploymentKeyAndUndoesItself) {
  {
    platform::LogCapture log;
    // The key is 257 characters, one past the 256 that the next block accepts. Both a missing key
    // and a too-long key must refuse and log the setting's name.
    const std::string tooLong = "{'trackers': {'rc4_payload_key': '" + std::string(257, 'k') + "'}}";
    for (const std::string& table : {std::string("{'trackers': {}}"), tooLong}) {
      QMEnvConfig::overrideTableText(table);
      EXPECT_FALSE(QKMCUtils::rc4(bytesOf("payload"), 7));
      EXPECT_TRUE(log.contains("rc4_payload_key"));
      log.clear();
    }
  }
  std::string key;
  // Cycles "Ab3" up to exactly 256 characters: A, b, 3, A, and so on.
  for (int i = 0; i < 256; ++i) key += "Ab3"[i % 3];
  QMEnvConfig::overrideTableText("{'trackers': {'rc4_payload_key': '" + key + "'}}");
  const Bytes plain = bytesOf("one log line\x01\x02 and more");
  const std::optional<Bytes> sealed = QKMCUtils::rc4(plain, plain.size());
  ASSERT_TRUE(sealed);
  EXPECT_NE(*sealed, plain);
  // The deployment-key cipher must equal rc4WithKey with the key text's bytes.
  EXPECT_EQ(sealed, QKMCUtils::rc4WithKey(plain, plain.size(), bytesOf(key)));
  // Applying the same key stream a second time gives back the plain bytes.
  EXPECT_EQ(QKMCUtils::rc4(*sealed, sealed->size()), plain);
  // Only the first `length` bytes are taken.
  EXPECT_EQ(QKMCUtils::rc4(plain, 4)->size(), 4u);
  // A length beyond the data is cut to the data's size.
  EXPECT_EQ(QKMCUtils::rc4(plain, 1000)->size(), plain.size());
  // Clears the override so that later tests read the normal table.
  QMEnvConfig::overrideTableText(std::nullopt);
}

TEST(QKMCUtils, Base64BreaksLinesAsOpensslDoes) {
  platform::TemporaryFolder folder;
  // 48 bytes make exactly 64 base64 characters, one full line, so 48 and 49 sit on either side of
  // the first break. Sizes 1, 2 and 3 cover both padding cases and none.
  for (std::size_t size : {1u, 2u, 3u, 48u, 49u, 97u, 200u}) {
    Bytes data(size);
    // The value i*37+11 wraps to 8 bits, giving varied bytes.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::string path = folder.path() + "/in";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    // openssl writes a "\n" after every 64 characters and at the end.
    std::string expected = platform::commandOutput("openssl base64 -in " + path);
    ASSERT_FALSE(expected.empty());
    // Drops openssl's closing "\n" so that only the breaks between lines become "\r\n".
    expected.pop_back();
    std::string withCRLF;
    for (char c : expected) withCRLF += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(QKMCUtils::NSData2Base64(data), withCRLF) << size;
    // newBase64Encode with false must give the same text with no line breaks.
    EXPECT_EQ(QKMCUtils::newBase64Encode(data.data(), data.size(), false),
              platform::replacingOccurrences(withCRLF, "\r\n", ""))
        << size;
  }
  const Bytes b48(48, 0xAB), b49(49, 0xAB);
  EXPECT_EQ(QKMCUtils::NSData2Base64(b48)->find("\r\n"), std::string::npos);
  const std::string s49 = *QKMCUtils::NSData2Base64(b49);
  EXPECT_EQ(s49.find("\r\n"), 64u);
  // 49 bytes are 17 groups of three, so 68 characters: 64, then CRLF, then 4. The one byte left
  // over in the last group gives the "==" padding.
  EXPECT_EQ(s49.size(), 64u + 2 + 4);
  EXPECT_TRUE(s49.ends_with("=="));
  // Empty data gives no result.
  EXPECT_FALSE(QKMCUtils::NSData2Base64({}));
}

TEST(QKMCUtils, EncodeURLEscapesTheExtraCharactersAsPythonQuoteDoes) {
  // The size check catches an edit that adds or drops a character from the set.
  const std::string extras = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";
  ASSERT_EQ(extras.size(), 30u);
  // Python's quote with nothing kept safe, each character on its own line;
  // it leaves "~" alone, which this escaping does not.
  const std::string python = platform::commandOutput(
      "python3 -c \"import sys, urllib.parse\nfor c in sys.argv[1]: print(urllib.parse.quote(c, safe=''))\" '" +
      platform::replacingOccurrences(extras, "'", "'\\''") + "'");
  // The output ends with "\n", so the split leaves an empty last piece; hence at least 30 pieces.
  const std::vector<std::string> quoted = platform::componentsSeparatedByString(python, "\n");
  ASSERT_GE(quoted.size(), 30u);
  for (std::size_t i = 0; i < extras.size(); ++i) {
    const std::string c(1, extras[i]);
    const std::string expected = c == "~" ? "%7E" : quoted[i];
    EXPECT_EQ(QKMCUtils::encodeURL(c), expected) << c;
  }
  EXPECT_EQ(QKMCUtils::encodeURL("AZaz09-._"), "AZaz09-._");
  // "中" is escaped as its three UTF-8 bytes in upper-case hex, the space becomes %20 and "/"
  // becomes %2F.
  EXPECT_EQ(QKMCUtils::encodeURL("中 a/b"), "%E4%B8%AD%20a%2Fb");
}

TEST(QKMCUtils, QueryParsing) {
  // Per the cases, both "&" and ";" separate pairs. A pair without "=" or with an empty value is
  // dropped, a repeated key keeps its last value, and only the first "=" splits a pair.
  const struct {
    std::string_view url;
    Dict expected;
  } cases[] = {
      {"http://h/p?a=1&b=&c;d=4", {{"a", "1"}, {"d", "4"}}},
      {"http://h/p?a=1;b=%20&c", {{"a", "1"}, {"b", " "}}},
      {"http://h/p?k=1&k=2", {{"k", "2"}}},
      {"http://h/p?x=a=b&%E4%B8%AD=%E6%96%87", {{"x", "a=b"}, {"中", "文"}}},
      // Bytes that are no UTF-8 text drop their pair only.
      {"http://h/p?bad=%E4&%FF=1&ok=1", {{"ok", "1"}}},
      {"http://h/p", {}},
      {"http://h/p?", {}},
  };
  // These cases use the default encoding, under which invalid UTF-8 drops the pair it appears in.
  for (const auto& c : cases) EXPECT_EQ(QKMCUtils::queryURLDictionaryUsingEncoding(url(c.url)), c.expected) << c.url;
  // Another encoding reads the unescaped bytes in it.
  EXPECT_EQ(QKMCUtils::queryURLDictionaryUsingEncoding(url("http://h/p?w=%D6%D0"), platform::TextEncoding::gb18030),
            (Dict{{"w", "中"}}));
}

TEST(QKMCUtils, SmallAnswers) {
  // isEmpty: nothing and "" only.
  EXPECT_TRUE(QKMCUtils::isEmpty(Value()));
  EXPECT_TRUE(QKMCUtils::isEmpty(Value("")));
  EXPECT_FALSE(QKMCUtils::isEmpty(Value(0)));
  EXPECT_FALSE(QKMCUtils::isEmpty(Value(" ")));
  EXPECT_FALSE(QKMCUtils::isEmpty(Value(Dict{})));

  // Only a JSON object whose "success" member is the text "success" counts. A boolean, an array,
  // bare text, empty input or truncated JSON all give false.
  const std::pair<std::string_view, bool> answers[] = {
      {R"({"success":"success"})", true},   {R"({"success":"fail"})", false}, {R"({"success":true})", false},
      {R"(["success"])", false},            {"success", false},               {"", false},
      {R"({"success":"success",)", false},
  };
  for (const auto& [answer, ok] : answers) EXPECT_EQ(QKMCUtils::isSuccessResponse(answer), ok) << answer;

  // Pairs join as key=value with commas in key order, skipping empty keys. When nothing is left,
  // there is no result.
  EXPECT_EQ(QKMCUtils::getDictDescribe({{"a", "x"}, {"b", "y"}}), "a=x,b=y");
  EXPECT_EQ(QKMCUtils::getDictDescribe({{"", "x"}, {"n", 3}}), "n=3");
  EXPECT_FALSE(QKMCUtils::getDictDescribe({{"", "x"}}));
  EXPECT_FALSE(QKMCUtils::getDictDescribe({}));

  // Keys and text values are escaped, while the number 7 passes through unchanged.
  EXPECT_EQ(QKMCUtils::convertUrlEncodeFormat({{"a b", "c&d"}, {"n", 7}}), (Dict{{"a%20b", "c%26d"}, {"n", 7}}));

  const List mixed = {"b", 1, "a", "c", 2};
  EXPECT_EQ(QKMCUtils::sortNSArrayForNSString({"b", "c", "a"}, true), (List{"a", "b", "c"}));
  EXPECT_EQ(QKMCUtils::sortNSArrayForNSString({"b", "c", "a"}, false), (List{"c", "b", "a"}));
  // With non-text items mixed in, the sort keeps every element. Only the count is checked, not the
  // order.
  EXPECT_EQ(QKMCUtils::sortNSArrayForNSString(mixed, true).size(), mixed.size());
}

TEST(QKMCUtils, TimeRandomAndApplicationState) {
  // From 1,700,000,000 plus 12.3456 seconds, timestamp truncates to 1,700,000,012 and millseconds
  // truncates to 1,700,000,012,345.
  platform::Clock::useVirtualTime(1'700'000'000.0);
  platform::Clock::advance(12.3456);
  EXPECT_EQ(QKMCUtils::timestamp(), 1'700'000'012);
  EXPECT_EQ(QKMCUtils::millseconds(), 1'700'000'012'345);
  platform::Clock::useRealTime();

  {
    // The script feeds these numbers in order, and nextInt must return them unchanged, including
    // the 32-bit maximum.
    platform::ScopedRandomScript script({7, 0xFFFFFFFF});
    EXPECT_EQ(QKMCUtils::nextInt(), 7u);
    EXPECT_EQ(QKMCUtils::nextInt(), 0xFFFFFFFFu);
  }

  auto& app = platform::Application::shared();
  // Saved so that the loop's state changes can be undone at the end.
  const platform::ApplicationState before = app.applicationState();
  const std::pair<platform::ApplicationState, std::optional<std::string>> states[] = {
      {platform::ApplicationState::Inactive, "IA"},
      {platform::ApplicationState::Background, "B"},
      {platform::ApplicationState::Active, std::nullopt},
  };
  for (const auto& [state, text] : states) {
    app.setApplicationState(state);
    // Runs the main loop until idle so that the state change is delivered before getAppState reads
    // it. Active reads as no text.
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(QKMCUtils::getAppState(), text);
  }
  app.setApplicationState(before);
  platform::MainLoop::shared().runUntilIdle();
}

}  // namespace
