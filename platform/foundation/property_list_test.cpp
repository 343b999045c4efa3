/*
 * Checks the XML property-list reader and writer, the ISO 8601 date helpers and the Base64 and CRC
 * helpers that these rely on. `sample` gives one dictionary that covers every element type, the
 * text escapes, INT64_MIN, a whole-number real, an empty key and empty containers. The tests trace
 * it through a string and a file and back, feed the reader foreign and malformed XML, check date
 * ranges and text forms, and check that failed writes leave the old file unchanged.
 */
#include "platform/foundation/property_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"

using namespace platform;

namespace {

Value sample() {
  // The value of "name" needs the escaping of `<`, `>` and `&`, while `"` stays as is. "whole"
  // (3.0) must come back as a Real and not an Integer. "" checks that an empty key is kept.
  return Value{{"name", Value("a <b> & \"c\"")},
               {"count", Value(-42)},
               {"big", Value(INT64_MIN)},
               {"ratio", Value(0.1)},
               {"whole", Value(3.0)},
               {"on", Value(true)},
               {"off", Value(false)},
               {"when", Value(Date{1700000000})},
               {"blob", Value(Bytes{0, 1, 2, 0xFF, 0xFE})},
               {"empty", Value(Bytes{})},
               {"list", Value(List{Value("x"), Value(List{}), Value(Dict{})})},
               {"nested", Value{{"k", Value("v")}}},
               {"", Value("empty key")}};
}

}  // namespace

TEST(PropertyList, WritesTheStandardXMLAndReadsItBack) {
  auto xml = PropertyList::xmlString(sample());
  ASSERT_TRUE(xml);
  // `rfind(..., 0) == 0` is a starts-with test: the declaration, the plist element and the root
  // dict open the text in this exact layout.
  EXPECT_EQ(xml->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n", 0), 0u);
  EXPECT_NE(xml->find("<key>name</key>\n\t<string>a &lt;b&gt; &amp; \"c\"</string>"), std::string::npos);
  EXPECT_NE(xml->find("<integer>-42</integer>"), std::string::npos);
  EXPECT_NE(xml->find("<real>0.1</real>"), std::string::npos);
  EXPECT_NE(xml->find("<true/>"), std::string::npos);
  // Date{1700000000} is 1700000000 seconds after 1970-01-01T00:00:00Z, written in UTC as
  // "2023-11-14T22:13:20Z".
  EXPECT_NE(xml->find("<date>2023-11-14T22:13:20Z</date>"), std::string::npos);
  // Bytes 00 01 02 FF FE, five bytes, give eight Base64 characters with one "=" of padding.
  EXPECT_NE(xml->find("<data>AAEC//4=</data>"), std::string::npos);
  auto back = PropertyList::parseXML(*xml);
  ASSERT_TRUE(back);
  // Equality alone would not tell a Real 3.0 from an Integer 3, so the kinds are checked
  // separately below.
  EXPECT_EQ(*back, sample());
  EXPECT_TRUE((*back)["whole"].isReal());
  EXPECT_TRUE((*back)["count"].isInteger());
}

TEST(PropertyList, ReadsWhatOtherWritersProduce) {
  // A byte-order mark, a DOCTYPE, a comment, CDATA, decimal and hex character references, named
  // entities, an empty string element, Base64 split over lines, a fractional date, a hex integer,
  // a value past the 64-bit range, nan, -infinity and `<true></true>` are all accepted.
  const char* text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"http://example.com/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<!-- a comment -->\n<dict>\n"
      "  <key>s</key><string><![CDATA[<raw> & text]]> &#x41;&#66;&apos;&quot;</string>\n"
      "  <key>e</key><string/>\n"
      "  <key>d</key>\n  <data>\n\tAAEC\n\t//4=\n  </data>\n"
      "  <key>when</key><date>2024-02-29T12:00:00.5Z</date>\n"
      "  <key>hex</key><integer>0x10</integer>\n"
      "  <key>huge</key><integer>18446744073709551615</integer>\n"
      "  <key>nan</key><real>nan</real>\n"
      "  <key>inf</key><real>-infinity</real>\n"
      "  <key>arr</key><array><true></true><false/></array>\n"
      "</dict>\n</plist>\n";
  OptionalError err;
  auto v = PropertyList::parseXML(text, &err);
  ASSERT_TRUE(v) << err->localizedDescription() << " " << err->userInfo["NSDebugDescription"].text();
  EXPECT_EQ((*v)["s"].text(), "<raw> & text AB'\"");
  EXPECT_EQ((*v)["e"], Value(""));
  EXPECT_EQ((*v)["d"], Value(Bytes{0, 1, 2, 0xFF, 0xFE}));
  // The fraction is kept on reading, 1709208000 plus .5, even though the writer would drop it.
  EXPECT_DOUBLE_EQ((*v)["when"].date().seconds, 1709208000.5);
  EXPECT_EQ((*v)["hex"], Value(16));
  // 18446744073709551615 is past INT64_MAX, so it becomes the nearest Real.
  EXPECT_TRUE((*v)["huge"].isReal());
  EXPECT_TRUE(std::isnan((*v)["nan"].doubleValue()));
  EXPECT_EQ((*v)["inf"].doubleValue(), -HUGE_VAL);
  EXPECT_EQ((*v)["arr"], Value(List{Value(true), Value(false)}));
}

TEST(PropertyList, MalformedInputGivesAnErrorNeverACrash) {
  // Each case breaks one rule: an empty or unclosed document, a key without a value, a value
  // without a key, a bad number, an impossible date, bad Base64, an unknown or NUL entity, an
  // unknown element, content inside `<true>`, trailing elements, unterminated text or comments,
  // mismatched tags, and an empty root.
  const char* cases[] = {
      "",
      "<plist>",
      "<plist version=\"1.0\"><dict><key>a</key></dict></plist>",
      "<plist><dict><string>no key</string></dict></plist>",
      "<plist><array><integer>1</integer></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><integer></integer></plist>",
      "<plist><real>1.5.5</real></plist>",
      "<plist><date>2024-02-30T00:00:00Z</date></plist>",
      "<plist><date>yesterday</date></plist>",
      "<plist><data>@@@@</data></plist>",
      "<plist><string>&bogus;</string></plist>",
      "<plist><string>&#0;</string></plist>",
      "<plist><blob/></plist>",
      "<plist><true>yes</true></plist>",
      "<plist><string>a</string></plist><extra/>",
      "<plist><string>unterminated",
      "<plist><!-- unterminated",
      "<plist><string>a</str></plist>",
      "<<<<",
      "</plist>",
      "<plist/>",
  };
  for (const char* c : cases) {
    OptionalError err;
    EXPECT_FALSE(PropertyList::parseXML(c, &err)) << c;
    ASSERT_TRUE(err) << c;
    EXPECT_TRUE(err->is("NSCocoaErrorDomain", 3840)) << c;
  }
  std::string deep;
  // 100000 nested arrays go far past the 512-level limit, so the reader must refuse them rather
  // than exhaust the stack.
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  OptionalError err;
  EXPECT_FALSE(PropertyList::parseXML("<plist>" + deep, &err));
  EXPECT_TRUE(err);
  // The line of the fault is named.
  PropertyList::parseXML("<plist>\n<dict>\n<key>a</key>\n<integer>x</integer></dict></plist>", &err);
  // The description counts lines from 1, and `<integer>x` stands on the fourth line of the text.
  EXPECT_NE(err->userInfo["NSDebugDescription"].text().find("line 4"), std::string::npos);
}

TEST(PropertyList, ValuesWithoutFormAreRefused) {
  struct Thing {};
  // A null, a null inside a list, a live object and a date far past year 9999 all have no
  // property-list form, so `xmlString` refuses them with 3852 and `isValid` agrees.
  const Value cases[] = {Value(), Value(List{Value()}), Value(Dict{{"o", Value::object(std::make_shared<Thing>())}}),
                         Value(Date{1e300})};
  for (const Value& v : cases) {
    OptionalError err;
    EXPECT_FALSE(PropertyList::xmlString(v, &err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, 3852);
    EXPECT_FALSE(PropertyList::isValid(v));
  }
  EXPECT_TRUE(PropertyList::isValid(sample()));
}

TEST(PropertyList, DatesInTheISOForm) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "1970-01-01T00:00:00Z"},
               {-1, "1969-12-31T23:59:59Z"},
               {951782400, "2000-02-29T00:00:00Z"},
               {1700000000.9, "2023-11-14T22:13:20Z"},
               {253402300799, "9999-12-31T23:59:59Z"}};
  for (const auto& c : cases) {
    EXPECT_EQ(formatISO8601(Date{c.seconds}), c.text);
    EXPECT_EQ(parseISO8601(c.text)->seconds, std::floor(c.seconds));
  }
  // The offset is subtracted: 01:00 at +01:00 is midnight UTC, 946684800.
  EXPECT_EQ(parseISO8601("2000-01-01T01:00:00+01:00")->seconds, 946684800);
  // 2001 is not a leap year. A missing zone and hour 24 are also refused.
  EXPECT_FALSE(parseISO8601("2001-02-29T00:00:00Z"));
  EXPECT_FALSE(parseISO8601("2000-01-01T00:00:00"));
  EXPECT_FALSE(parseISO8601("2000-01-01T24:00:00Z"));
}

TEST(PropertyList, OnlyDatesTheWriterCanWriteAreRead) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {"9999-12-31T23:59:60Z", false},       // one second past the last writable one
      {"0000-01-01T00:00:00+01:00", false},  // one hour before the first
      {"9999-12-31T23:00:00-01:00", false},
      {"0000-01-01T00:00:00Z", true},
      {"0000-01-01T00:00:00-01:00", true},
      {"9999-12-31T23:59:59Z", true},
      {"9999-12-31T22:59:59-01:00", true},
      {"9999-12-31T23:59:59.5Z", true},  // written back in whole seconds
      {"2016-12-31T23:59:60Z", true},    // a leap second reads as the next second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    OptionalError err;
    auto v = PropertyList::parseXML(std::string("<plist><date>") + c.text + "</date></plist>", &err);
    ASSERT_EQ(v.has_value(), c.readable);
    if (!c.readable) {
      EXPECT_EQ(err->code, 3840);
      continue;
    }
    // Every date the reader accepts must be writable, and what is written must parse again.
    auto written = PropertyList::xmlString(*v, &err);
    ASSERT_TRUE(written) << err->localizedDescription();
    EXPECT_TRUE(PropertyList::parseXML(*written));
  }
}

TEST(PropertyList, FilesAreWrittenAtomically) {
  TemporaryRoot root;
  std::string path = root.path() + "/settings.plist";
  ASSERT_TRUE(PropertyList::writeToFile(sample(), path));
  EXPECT_EQ(*PropertyList::readFromFile(path), sample());
  auto dict = PropertyList::dictionaryWithContentsOfFile(path);
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->size(), sample().size());
  // A failed write (a value without form) leaves the old file as it was.
  OptionalError err;
  // The value fails before any file is touched, so the earlier contents remain and can be
  // compared.
  EXPECT_FALSE(PropertyList::writeToFile(Value(List{Value()}), path, &err));
  EXPECT_EQ(*PropertyList::readFromFile(path), sample());
  // No temporary files stay behind.
  int files = 0;
  // A single regular file proves that neither the good write nor the refused one left a temporary
  // file.
  for (auto& e : std::filesystem::directory_iterator(root.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // A write into a missing folder fails with a write error.
  EXPECT_FALSE(PropertyList::writeToFile(sample(), root.path() + "/missing/x.plist", &err));
  // A missing folder gives the file error 512 in the Cocoa domain; a missing file gives 260.
  EXPECT_EQ(err->code, 512);
  EXPECT_EQ(err->domain, "NSCocoaErrorDomain");
  // Reading: a missing file, and a file whose root is no dictionary.
  EXPECT_FALSE(PropertyList::readFromFile(root.path() + "/none.plist", &err));
  EXPECT_EQ(err->code, 260);
  ASSERT_TRUE(PropertyList::writeToFile(Value(List{Value(1)}), path));
  // The file parses, but its root is a list, so the dictionary reader answers 3840.
  EXPECT_FALSE(PropertyList::dictionaryWithContentsOfFile(path, &err));
  EXPECT_EQ(err->code, 3840);
}

TEST(FileUtil, Base64) {
  struct Case {
    const char* raw;
    const char* b64;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}};
  for (const auto& c : cases) {
    std::string raw = c.raw;
    Bytes b(raw.begin(), raw.end());
    EXPECT_EQ(base64Encode(b), c.b64);
    EXPECT_EQ(*base64Decode(c.b64), b);
  }
  // White space inside the text is skipped, while a bad character, padding before more data and a
  // lone character are refused.
  EXPECT_EQ(*base64Decode("Zm9v\n YmE="), (Bytes{'f', 'o', 'o', 'b', 'a'}));
  EXPECT_FALSE(base64Decode("Zm9v!"));
  EXPECT_FALSE(base64Decode("Zg==Zg=="));
  EXPECT_FALSE(base64Decode("Z"));
  // "123456789" is the usual CRC-32 check input, and 0xCBF43926 is its expected checksum.
  EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xCBF43926u);
}
