/*
 * Checks the tracker's helper functions against fixed expected values: string hashes and their
 * decimal form, CRC-16 framing and integer byte order, text and URL helpers, readable event lines,
 * trace field checks, time and device queries under a virtual clock and a settable device, digests
 * and point descriptions. Each test is table-driven or a list of single expectations. The time
 * test switches the shared clock to virtual time and back, and it resets the shared device, so
 * later tests see real time and a default device.
 */
#include "platform/foundation/test_support.h"
#include "tracking/Tracker/QKUtils.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/foundation/device.h"
#include "platform/text/date_format.h"
#include "tracking/MiniTracker/QKMCUtils.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKLogTranslater.h"

using platform::Bytes;
using platform::Dict;
using platform::Value;

namespace {

using platform::bytesOf;

// A negative hash is written as "1" followed by its magnitude, so -34757373 becomes "134757373". A
// positive hash such as 1804067645 is written as it is.
TEST(QKHashUtils, StringHashAgreesWithTheServersValues) {
  const struct {
    std::string_view text;
    std::int32_t hash;
    std::string_view decimal;
  } cases[] = {
      {"abc", -34757373, "134757373"},
      {"", -1494218850, "11494218850"},
      // Outside the Basic Multilingual Plane: its two surrogates.
      {"\xF0\x9F\x98\x80", 1804067645, "1804067645"},
      {"a\xF0\x9F\x98\x80" "b", -1128425347, "11128425347"},
      {"中文", -631759705, "1631759705"},
  };
  for (const auto& c : cases) {
    // The failing text is streamed into the message so that a mismatch names its case.
    EXPECT_EQ(QKHashUtils::FNVHash1(c.text), c.hash) << c.text;
    EXPECT_EQ(QKHashUtils::QKStrHash(c.text), c.decimal) << c.text;
  }
}

TEST(QKIntUtils, CRC16ArcAndByteOrder) {
  const Bytes check = bytesOf("123456789");
  EXPECT_EQ(QKIntUtils::crc16Value(check.data(), check.size()), 0xBB3D);
  // The framed result starts with two zero bytes and then the CRC, high byte first; the original
  // bytes follow unchanged.
  const Bytes framed = QKIntUtils::insertCrc16ToLeft(check);
  EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 4), (Bytes{0x00, 0x00, 0xBB, 0x3D}));
  EXPECT_EQ(Bytes(framed.begin() + 4, framed.end()), check);
  // An empty input leaves the CRC at its starting value of zero.
  EXPECT_EQ(QKIntUtils::crc16Value(nullptr, 0), 0);

  // The table agrees with the bit-by-bit definition over every byte value.
  Bytes all(512);
  // Multiplying by 7 and adding 3 over 512 positions makes every byte value appear, each twice, in
  // a scrambled order.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::uint16_t bitwise = 0;
  for (std::uint8_t b : all) {
    bitwise ^= b;
    // This is the reflected CRC-16 step with polynomial 0xA001 and initial value 0. It gives the
    // reference that the table-driven `crc16Value` must match.
    for (int k = 0; k < 8; ++k) bitwise = bitwise & 1 ? (bitwise >> 1) ^ 0xA001 : bitwise >> 1;
  }
  EXPECT_EQ(QKIntUtils::crc16Value(all.data(), all.size()), bitwise);

  // The integer is laid out big-endian, so -2 shows its two's-complement bytes.
  EXPECT_EQ(QKIntUtils::bytes(0x12345678), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(QKIntUtils::bytes(-2), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
  // Only the low 16 bits are kept, so 0x12345678 gives 0x56 0x78.
  EXPECT_EQ(QKShortUtils::bytes(0x12345678), (Bytes{0x56, 0x78}));
  EXPECT_EQ(QKIntUtils::positive(-5), 5);
  EXPECT_EQ(QKIntUtils::positive(5), 5);
  // INT32_MIN has no positive int32 counterpart and comes back unchanged.
  EXPECT_EQ(QKIntUtils::positive(INT32_MIN), INT32_MIN);
}

TEST(QKStringUtils, TextHelpers) {
  // The hash code over UTF-8 bytes read as signed values.
  const std::pair<std::string_view, std::int32_t> hashes[] = {
      {"", 0}, {"a", 97}, {"ab", 3105}, {"\xC3\xA9", -61}, {"abcdefghijklmnop", -2093879032}};
  // The hash multiplies by 31 and adds each byte, so "ab" gives 97*31 + 98 = 3105.
  for (const auto& [text, hash] : hashes) EXPECT_EQ(QKStringUtils::hashCode(text), hash) << text;

  // Entries with no "=", an empty key or an empty value are dropped. The split happens at the
  // first "=", so "d=x=y" keeps "x=y" as its value.
  EXPECT_EQ(QKStringUtils::convertCSVToDict("a=1,b,=2,c=,d=x=y"), (Dict{{"a", "1"}, {"d", "x=y"}}));
  EXPECT_EQ(QKStringUtils::convertCSVToDict(""), Dict{});

  // The URL form percent-encodes values and joins pairs with "&", while the plain form below joins
  // raw values with ",". An empty dictionary or list gives no result at all, not an empty text.
  EXPECT_EQ(QKStringUtils::getUrlDictDescribe({{"a", "x y"}, {"b", "1&2"}}), "a=x%20y&b=1%262");
  EXPECT_EQ(QKStringUtils::getDictDescribe({{"a", "x y"}, {"b", 2}}), "a=x y,b=2");
  EXPECT_FALSE(QKStringUtils::getUrlDictDescribe({}));
  EXPECT_EQ(QKStringUtils::getArrayDescribe({"a", 1, "b"}), "a,1,b");
  EXPECT_FALSE(QKStringUtils::getArrayDescribe({}));

  EXPECT_TRUE(QKStringUtils::isEmpty(Value()));
  EXPECT_TRUE(QKStringUtils::isEmpty(""));
  // A zero number counts as a value, unlike null or an empty text.
  EXPECT_FALSE(QKStringUtils::isEmpty(0));
  const std::pair<Value, std::string_view> values[] = {
      {Value(), ""}, {"page", "page"}, {3, "NSNumber"}, {Value(Bytes{1}), "NSData"}, {Value(Dict{}), "NSDictionary"}};
  for (const auto& [value, text] : values) EXPECT_EQ(QKStringUtils::stringValue(value), text);
  // The virtual destructor makes the base polymorphic, so the object's own class can be found
  // through a base pointer.
  struct QMBaseViewController {
    virtual ~QMBaseViewController() = default;
  };
  struct QMMomentsViewController : QMBaseViewController {};
  EXPECT_EQ(QKStringUtils::stringValue(std::make_shared<QMMomentsViewController>()), "QMMomentsViewController");
  // A null object pointer gives an empty text rather than a class name.
  EXPECT_EQ(QKStringUtils::stringValue(std::shared_ptr<QMMomentsViewController>()), "");
  // Carried in a Value: its own class, whatever static type carried it.
  const std::shared_ptr<QMBaseViewController> asBase = std::make_shared<QMMomentsViewController>();
  EXPECT_EQ(QKStringUtils::stringValue(Value::object(asBase)), "QMMomentsViewController");
  EXPECT_EQ(QKStringUtils::stringValue(Value::object(std::make_shared<QMMomentsViewController>())),
            "QMMomentsViewController");

  // "-", "." and "_" stay literal, while "/" and the space are percent-encoded.
  EXPECT_EQ(QKURLUtils::encodeURL("a-._/b c"), "a-._%2Fb%20c");
  // ";" separates pairs like "&" does, "%20" is decoded, and "c", which has no "=", is left out.
  EXPECT_EQ(QKStringUtils::queryURLDictionaryUsingEncoding(*platform::URL::parse("http://h/?a=1;b=%20&c")),
            (Dict{{"a", "1"}, {"b", " "}}));
}

TEST(QKLogTranslater, ReadableEventLines) {
  const Dict args = {{"k", "v"}, {"n", 1}};
  const struct {
    std::int32_t eventId;
    Dict args;
    std::string_view text;
  } cases[] = {
      {1002, args, "(FIRST_START)"},
      {1003, args, "(START)"},
      {1009, {}, "(FROM_BACKGROUND)"},
      {6003, args, ""},
      {1005, {}, "(LOCATION){Page:P,longitude:A1,latitude:}"},
      {1006, {}, "(USER_REGISTER){UserNick:A1}"},
      {1007, {}, "(LOGIN_IN){UserNick:A1}"},
      {1008, {}, "(LOGIN_OUT){UserNick:A1}"},
      {1010, {}, "(TO_BACKGROUND){Resident:A1}"},
      {2001, args, "(PAGE){Page:P,From:A1,By:,Duration:A3,args|k=v,n=1}"},
      {2101, {}, "(CTRL_CLICKED){Page:P,ControlName:A1}"},
      {2102, {}, "(CTRL_ITEM_SELECTED){Page:P,ControlName:A1,Index:A3}"},
      {4002, {}, "(PUSH_ARRIVE){PushName:A1}"},
      {4003, {}, "(PUSH_DISPLAY){PushName:A1}"},
      {4004, {}, "(PUSH_VIEW){PushName:A1}"},
      {4005, {}, "(SEARCH_KEYWORD){Category:A1,Keyword:}"},
      {5001, {}, "(SHARE){Category:A1,Content:}"},
      {8001, {}, "(TRADE){OrderID:A1}"},
      {19999, args, "(CUSTOM){EventID:A1,Duration:A3(ms),args|k=v,n=1}"},
      {777, {{"", "x"}}, "(NOMATCH:777){Page:P,arg1:A1,arg2:,arg3:A3}"},
  };
  // Event 6003 translates to nothing, and 1002, 1003 and 1009 give only their name. Only events
  // 2001 and 19999 append "args|" with their dictionary; custom events mark the duration "(ms)".
  // An unknown id gives "NOMATCH" with the id and the three plain arguments.
  for (const auto& c : cases) EXPECT_EQ(QKLogTranslater::translate("P", c.eventId, "A1", "", "A3", c.args), c.text);
  // A "%" in a field is data.
  EXPECT_EQ(QKLogTranslater::translate("%@", 2101, "%d", "", "", {}), "(CTRL_CLICKED){Page:%@,ControlName:%d}");
}

TEST(QKTraceUtils, FieldChecks) {
  const struct {
    std::optional<std::string_view> field;
    bool fieldOK, argsOK;
  } cases[] = {
      {std::nullopt, true, true}, {"plain", true, true},   {"a\nb", false, false}, {"a||b", false, false},
      {"a|b", true, true},        {"x=dep", true, false},  {"idx=1", true, false},  {"k_cp=1", true, false},
  };
  for (const auto& c : cases) {
    // A missing field passes both checks. A newline or "||" fails both, while a single "|" is
    // allowed.
    EXPECT_EQ(QKTraceUtils::isFieldFormatOK(c.field), c.fieldOK) << c.field.value_or("(nothing)");
    // The argument check also refuses the three texts with "=" that the plain field check accepts.
    EXPECT_EQ(QKTraceUtils::isArgsFieldFormatOK(c.field), c.argsOK) << c.field.value_or("(nothing)");
  }
  EXPECT_TRUE(QKTraceUtils::isTraceOK("P", std::nullopt, "a", "b", {{"k", "v"}}));
  EXPECT_FALSE(QKTraceUtils::isTraceOK("P", "a\n", "a", "b", {}));
  // The trace fails on its args dictionary alone, here the key "idx".
  EXPECT_FALSE(QKTraceUtils::isTraceOK("P", "", "", "", {{"idx", "1"}}));
  // A newline and "||" are replaced by markers, and a lone "|" is kept.
  EXPECT_EQ(QKTraceUtils::correctField("a\nb||c|d"), "a$Newline$b$DoubleVLines$c|d");
  EXPECT_EQ(QKTraceUtils::correctField(std::nullopt), "");
}

TEST(QKUtils, TimeDeviceAndDigests) {
  platform::Clock::useVirtualTime(1'700'000'000.0);  // 2023-11-14 22:13:20 UTC
  platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
  // Shanghai is eight hours ahead of UTC, so the formatted date moves to the next day.
  EXPECT_EQ(QKUtils::currentFormattedDate(), "2023-11-15 06:13:20");
  EXPECT_EQ(QKUtils::timestamp(), 1'700'000'000);
  // With the clock frozen, the two functions read the same instant and must agree exactly.
  EXPECT_EQ(QKBaseUtils::microSeconds(), QKUtils::millseconds());
  // Real time is restored so that the frozen clock does not leak into later tests.
  platform::Clock::useRealTime();

  auto& device = platform::Device::current();
  device.setJailbroken(true);
  EXPECT_TRUE(QKUtils::isJailBroken());
  device.setSystem("PhoneOS", "7.1");
  // The argument packs the version as major*10000 + minor*100, so 7.1 is 70100. The result is -1
  // when the device's version is lower than the argument and 1 when it is higher.
  EXPECT_EQ(QKUtils::compareSystemVersion(70100), 0);
  EXPECT_EQ(QKUtils::compareSystemVersion(80000), -1);
  EXPECT_EQ(QKUtils::compareSystemVersion(60100), 1);
  device.setMachine("Phone8,1");
  EXPECT_EQ(QKBaseUtils::platform(), "Phone8,1");
  device.reset();
  // `reset` returns the shared device to its defaults, which clears the jailbreak flag set above.
  EXPECT_FALSE(QKUtils::isJailBroken());

  EXPECT_EQ(QKBaseUtils::uniqueID().size(), 24u);
  // RFC 2202, HMAC-SHA1 test case 2.
  EXPECT_EQ(QKBaseUtils::hmacBase64Value(bytesOf("what do ya want for nothing?"), "Jefe"),
            "7/zfauXrL6LSdBbV8YTfnCWafHk=");

  EXPECT_EQ(QKMd5::md5StrForNSString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(QKMd5::md5ForData(bytesOf("abc")), QKMCUtils::md5ForData(bytesOf("abc")));
  const Bytes b49(49, 7);
  // Forty-nine bytes leave one byte over, so both encoders go through their padding path.
  EXPECT_EQ(QKTypeConvert::NSData2Base64(b49), QKMCUtils::NSData2Base64(b49));
  EXPECT_TRUE(QKApiUtils::isSuccessResponse(R"({"success":"success"})"));
}

TEST(QKPoint, Description) {
  const struct {
    QKPoint point;
    const char* text;
  } cases[] = {
      {{}, "{x = 0, y = 0}"},
      {{3, -4}, "{x = 3, y = -4}"},
      {{INT64_MAX, INT64_MIN}, "{x = 9223372036854775807, y = -9223372036854775808}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.point.description(), c.text);
}

}  // namespace
