/*
 * Checks parseStringsTable on three kinds of input: a UTF-8 fixture with comments, escapes,
 * unquoted texts and a repeated key; a UTF-16 fixture with a byte-order mark; and malformed texts.
 * Each malformed text must give nothing and an error in the Cocoa domain whose description names
 * the fault. Fixtures are read whole through textTestData, and empty, comment-only and truncated
 * inputs are also fed to the parser.
 */
#include "platform/text/strings_table.h"

#include <gtest/gtest.h>

#include "platform/text/testdata.h"

using namespace platform;

namespace {

// Paths are relative to the resources folder under the text test data; a missing file reads as a
// placeholder text, so the assertion that uses it fails.
std::string fixture(const std::string& path) { return textTestData("resources/" + path); }

}  // namespace

TEST(StringsTable, AFileWithCommentsAndEscapes) {
  OptionalError error;
  auto table = parseStringsTable(fixture("alpha/en.lproj/Localizable.strings"), &error);
  // On failure, the parser's debug description is printed so the faulty line shows in the test
  // log.
  ASSERT_TRUE(table) << (error ? error->userInfo["NSDebugDescription"].text() : "");
  // The comparison is of whole maps, so an extra key, a missing key or a surviving earlier value
  // of "dup" fails the test as well.
  StringsTable expected{
      {"upload.title", "Upload"},
      {"greeting", "Hello, \"%@\"!"},
      {"lines", "one\ntwo\tthree\\four"},
      {"unicode", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"octal", "AB"},
      {"single", "x"},
      {"plainKey", "plain.value-1"},
      {"same", "same"},
      {"dup", "second"},
      {"empty", ""},
      {"B/s", "B/s"},
  };
  EXPECT_EQ(*table, expected);
}

TEST(StringsTable, UTF16WithAMark) {
  auto table = parseStringsTable(fixture("alpha/zh-Hans.lproj/Localizable.strings"));
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)["upload.title"], "上传");
  EXPECT_EQ((*table)["greeting"], "你好，\"%@\"！");
}

TEST(StringsTable, MalformedTablesGiveAnErrorWithTheLine) {
  struct Case {
    std::string text;
    // Only a substring of the description is checked, so the wording around it may change.
    const char* why;  // part of the description
  } cases[] = {
      {"\"a\" = \"unterminated;\n", "unterminated text (line 1)"},
      {"\"a\" = \"b\";\n\"c\" = \"d", "unterminated text (line 2)"},
      {"\"a\" = \"b\";\n/* open comment", "unterminated comment (line 2)"},
      {"\"a\" = \"b\"\n\"c\" = \"d\";", "expected \";\" after an entry (line 2)"},
      {"\"a\" = ;", "expected a value after \"=\" (line 1)"},
      {"= \"b\";", "expected a key (line 1)"},
      {"\"a\" = \"\\U12\";", "\\U needs four hexadecimal digits"},
      {"\"a\" = \"\\UD83D\";", "half a surrogate pair"},
      {"\"a\" = \"\\UDE00x\";", "half a surrogate pair"},
      {"\"a\" = \"b\\", "unterminated text"},
      {"\"a\" = \"\\777\";", "octal escape above"},
      {"caf\xE9 = \"latin-1\";", "neither UTF-8 nor UTF-16"},
      {"\xFF\xFE" "a", "neither UTF-8 nor UTF-16"},
  };
  // Every case must fail, set the error, and carry the domain and code the header promises,
  // whatever the fault.
  for (const auto& c : cases) {
    OptionalError error;
    EXPECT_FALSE(parseStringsTable(c.text, &error)) << c.text;
    ASSERT_TRUE(error) << c.text;
    EXPECT_TRUE(error->is(kCocoaErrorDomain, kPropertyListReadCorruptError));
    EXPECT_NE(error->userInfo["NSDebugDescription"].text().find(c.why), std::string::npos)
        << c.text << " -> " << error->userInfo["NSDebugDescription"].text();
  }
  // Empty input and input holding only comments are valid and give an empty table rather than an
  // error.
  EXPECT_EQ(parseStringsTable(""), StringsTable{});
  EXPECT_EQ(parseStringsTable("/* only a comment */\n// and another"), StringsTable{});
  // Every prefix of a valid file answers a table or an error, never a crash.
  std::string whole = fixture("alpha/en.lproj/Localizable.strings");
  // The results are discarded: only that parsing each prefix, from the empty one up to the whole
  // file, returns is checked.
  for (std::size_t n = 0; n <= whole.size(); ++n) (void)parseStringsTable(whole.substr(0, n));
}
