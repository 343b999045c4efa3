// The kit's locale answers: websites and country codes from locales, the
// domestic test, the country and state lists (the states against Debian's
// iso-codes), shipping texts, currency texts and pickup times against
// Python's own libraries, and the phone, trimming and store texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/test_support.h"
#include "platform/text/date_format.h"
#include "platform/text/locale.h"
#include "platform/text/resources.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUIUtils.h"

namespace {

// std::getline yields no empty entry after a final newline, so print() output from Python compares
// line for line.
std::vector<std::string> localeLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string python(const std::string& script) {
  // The script is wrapped in single quotes, so it must contain none; the scripts use escaped
  // double quotes instead. stderr is merged so that a failing script shows up in the assertion
  // message.
  return platform::commandOutput("/usr/bin/python3 -c '" + script + "' 2>&1");
}

class KitLocaleTest : public ::testing::Test {
 protected:
  // The device locale, zone and resource root are saved before they are changed, so TearDown can
  // restore them. Fixing the zone to Asia/Shanghai keeps date parsing independent of the machine.
  // Pointing resources at the source tree makes text lookups read the repository's strings tables.
  void SetUp() override {
    previousLocale_ = platform::Locale::currentIdentifier();
    previousZone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    previousResources_ = platform::Resources::root();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(platform::sourceRoot() + "/resources");
    platform::Resources::registerFolder("print");
    controller().resetForTesting();
  }
  void TearDown() override {
    // The controller is reset first, so no kit locale or website leaks into the next test. Device
    // state is restored after that.
    controller().resetForTesting();
    platform::Locale::setCurrent(previousLocale_);
    platform::TimeZone::setDevice(previousZone_);
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousResources_);
  }
  GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }
  // The kit in a locale and a website, its texts from that locale.
  void useKit(const std::string& locale, const std::string& website) {
    controller().setGlobalLocale(locale);
    controller().setGlobalWebsite(website);
    controller().setLocaleAndWebsite();
  }

  platform::TemporaryRoot root_;
  std::string previousLocale_;
  // This starts as UTC so the member holds a valid zone before SetUp overwrites it.
  platform::TimeZone previousZone_ = platform::TimeZone::utc();
  std::string previousResources_;
};

// "en_GB" falls back because the dictionary has "UK" but not "GB". "zh_Hans_CN" falls back because
// its second part is "Hans". "en" has no "_" at all.
TEST_F(KitLocaleTest, WebsiteFollowsTheDeviceLocaleOnlyForKnownCountries) {
  struct Case {
    const char* locale;
    const char* website;
  } cases[] = {
      {"en_US", "glimpera_us"}, {"fr_FR", "glimpera_fr"}, {"en_GB", "glimpera_us"},
      {"zh_Hans_CN", "glimpera_us"}, {"ja_JP", "glimpera_jp"}, {"en", "glimpera_us"},
  };
  for (const auto& c : cases) {
    platform::Locale::setCurrent(c.locale);
    EXPECT_EQ(GLWUIUtils::getWebsiteFromUserLocale(), c.website) << c.locale;
  }
}

TEST_F(KitLocaleTest, CountryCodeAndDomesticTestFollowTheKitsWebsite) {
  controller().setGlobalWebsite("glimpera_cn");
  // The suffix comes back exactly as written in the website, in lowercase.
  EXPECT_EQ(GLWUIUtils::getCountryCode(), "cn");
  EXPECT_TRUE(GLWUIUtils::isShippingCountryDomestic(std::string("CN"), false));
  EXPECT_FALSE(GLWUIUtils::isShippingCountryDomestic(std::string("US"), false));
  EXPECT_FALSE(GLWUIUtils::isShippingCountryDomestic(std::nullopt, false));
  EXPECT_TRUE(GLWUIUtils::isShippingCountryDomestic(std::string("US"), true)) << "a temporary address is domestic";

  controller().setGlobalWebsite("glimpera_uk");
  // Both "GB" and "gb" are lowercased and then renamed to "uk" before comparing with the website's
  // "uk".
  EXPECT_TRUE(GLWUIUtils::isShippingCountryDomestic(std::string("GB"), false)) << "GB reads as UK";
  EXPECT_TRUE(GLWUIUtils::isShippingCountryDomestic(std::string("gb"), false));

  // Without a website: the device's country, else "US".
  controller().setGlobalWebsite("");
  // With the website cleared, the device region decides. "en" has no region, so the result is
  // "US".
  platform::Locale::setCurrent("de_DE");
  EXPECT_EQ(GLWUIUtils::getCountryCode(), "DE");
  platform::Locale::setCurrent("en");
  EXPECT_EQ(GLWUIUtils::getCountryCode(), "US");
  controller().setGlobalWebsite("glimpera");
  EXPECT_EQ(GLWUIUtils::getCountryCode(), "US") << "a website without \"_\" falls back";
}

TEST_F(KitLocaleTest, CountryListAndDictionaryAgree) {
  const auto countries = GLWUIUtils::listOfCountries();
  // 23 rows cover 21 codes, because BE and CH each appear twice under different names.
  ASSERT_EQ(countries.size(), 23u);
  EXPECT_EQ(countries.front()["countryCode"].text(), "AU");
  EXPECT_EQ(countries.back()["countryName"].text(), "China");
  const auto dictionary = GLWUIUtils::countryDictionary();
  EXPECT_EQ(dictionary.size(), 21u);
  for (const auto& country : countries) EXPECT_TRUE(dictionary.count(country["countryCode"].text()));
  EXPECT_EQ(dictionary.at("BE"), "Belgique");
  EXPECT_EQ(dictionary.at("UK"), "United Kingdom");
  EXPECT_FALSE(dictionary.count("GB"));
}

TEST_F(KitLocaleTest, UnitedStatesRecordsMatchIsoCodes) {
  // The states and the district, by name, from Debian's iso-codes.
  const std::string oracle = python(
      "import json\n"
      "d = json.load(open(\"/usr/share/iso-codes/json/iso_3166-2.json\"))[\"3166-2\"]\n"
      "rows = [(s[\"name\"], s[\"code\"][3:]) for s in d if s[\"code\"].startswith(\"US-\") and s[\"type\"] in (\"State\", \"District\")]\n"
      "[print(c + \"\\t\" + n) for n, c in sorted(rows)]");
  std::vector<std::string> expected = {"AA\tArmed Forces Americas", "AE\tArmed Forces Europe",
                                       "AP\tArmed Forces Pacific"};
  for (const auto& line : localeLines(oracle)) expected.push_back(line);
  // 3 armed forces rows plus 51 from iso-codes make 54. The oracle's output is printed in the
  // message when this count is off.
  ASSERT_EQ(expected.size(), 54u) << oracle;

  // "CA" here is a country code, and like no code at all it must still give the United States
  // list.
  for (const std::optional<std::string>& code :
       {std::optional<std::string>("US"), std::optional<std::string>("CA"), std::optional<std::string>()}) {
    std::vector<std::string> got;
    for (const auto& state : GLWUIUtils::listOfStates(code))
      got.push_back(state["stateCode"].text() + "\t" + state["stateName"].text());
    EXPECT_EQ(got, expected) << code.value_or("(none)");
  }
}

TEST_F(KitLocaleTest, AustralianStatesForAuInAnyCase) {
  const std::vector<std::string> expected = {"NSW", "QLD", "SA", "TAS", "VIC", "WA", "ACT", "NT"};
  // Both letter cases must select the Australian list.
  for (const char* code : {"AU", "au"}) {
    std::vector<std::string> got;
    for (const auto& state : GLWUIUtils::listOfStates(std::string(code))) got.push_back(state["stateCode"].text());
    EXPECT_EQ(got, expected) << code;
  }
  EXPECT_EQ(GLWUIUtils::listOfStates(std::string("XX")).size(), 54u) << "an unknown code gives the default list";
  EXPECT_EQ(GLWUIUtils::listOfStates(std::string("AU"))[6]["stateName"].text(), "Australian Capital Territory");
}

TEST_F(KitLocaleTest, ShippingTextsComeFromTheKitsTable) {
  // Texts are expected from the zh_Hans_CN strings table.
  useKit("zh_Hans_CN", "glimpera_cn");
  EXPECT_EQ(GLWUIUtils::getShippingTitleTextFromCode("UFC"), "标准配送");
  // The lowercase code misses the exact-match table and gets the unavailable title.
  EXPECT_EQ(GLWUIUtils::getShippingTitleTextFromCode("ufc"), "无法配送") << "codes compare exactly";
  EXPECT_EQ(GLWUIUtils::getShippingTitleTextFromCode("ZZZ"), "无法配送");
  EXPECT_EQ(GLWUIUtils::getShippingDescriptionTextFromCode("FFC"), "由联邦快递次日送达");
  EXPECT_EQ(GLWUIUtils::getShippingDescriptionTextFromCode(""), "无法配送到该地址。");
  EXPECT_EQ(GLWUIUtils::translateKey("UNAVAILABLE", "en"), "Unavailable");
  // "xx" has no strings file, so nothing is returned rather than the key.
  EXPECT_EQ(GLWUIUtils::translateKey("UNAVAILABLE", "xx"), std::nullopt);
}

TEST_F(KitLocaleTest, CurrencyTextsMatchBabel) {
  struct Case {
    const char* locale;
    const char* currency;
  } cases[] = {{"zh_Hans_CN", "CNY"}, {"en_US", "USD"}};
  for (const auto& c : cases) {
    controller().setGlobalLocale(c.locale);
    const std::string expected = python(std::string("from babel.numbers import format_currency\n"
                                                    "for a in (0, 12.5, 1234.56, 0.1):\n"
                                                    "  print(format_currency(a, \"") +
                                        c.currency + "\", locale=\"" + c.locale + "\"))");
    std::vector<std::string> got = {GLWUIUtils::localizeCurrency(0.0f), GLWUIUtils::localizeCurrency(12.5f),
                                    GLWUIUtils::localizeCurrency(std::string("1234.56")),
                                    GLWUIUtils::localizeCurrency(std::string("0.1"))};
    EXPECT_EQ(got, localeLines(expected)) << c.locale;
  }
  controller().setGlobalLocale("");
  // With the kit locale cleared, getLocale supplies "en_US".
  EXPECT_EQ(GLWUIUtils::localizeCurrency(12.5f), "$12.50") << "without a kit locale: en_US";
}

TEST_F(KitLocaleTest, PhoneNumbersForTheKitsCobrand) {
  struct Case {
    std::optional<std::string> phone;
    const char* shown;
  } cases[] = {
      {"1 (415) 555-2671", "+1(415) 555-2671"},
      {"555 2671", "555-2671"},
      {"415.555.2671", "(415) 555-2671"},
      {"2 415 555 2671", "2 415 555 2671"},
      {"call me", "call me"},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GLWUIUtils::prettifyPhoneNumber(c.phone), c.shown) << c.phone.value_or("(none)");
}

TEST_F(KitLocaleTest, TrimmingKeepsTheFrontAndShortensTheLastLine) {
  const platform::Font font = platform::Font::systemFontOfSize(14);
  EXPECT_EQ(GLWUIUtils::trimStringToSize("short", font, 200), "short");
  // maxSize 20 leaves a limit of 0, so "second" shrinks to nothing while the first line is kept.
  EXPECT_EQ(GLWUIUtils::trimStringToSize("first line\nsecond", font, 20), "first line\n...");
  EXPECT_EQ(GLWUIUtils::trimStringToSize("abc", font, 10), "...");
  EXPECT_EQ(GLWUIUtils::trimStringToSize("", font, 200), "");
  // The limit here is 80 points. The text before the dots must fit that limit and still begin with
  // whole characters, which checks the UTF-8 popping.
  const std::string trimmed = GLWUIUtils::trimStringToSize("广东省深圳市南山区科技园南路", font, 100);
  ASSERT_TRUE(trimmed.size() > 3 && trimmed.ends_with("..."));
  EXPECT_LE(platform::sizeWithFont(trimmed.substr(0, trimmed.size() - 3), font).width, 80);
  EXPECT_EQ(trimmed.rfind("广东省", 0), 0u) << "whole characters are removed: " << trimmed;
}

TEST_F(KitLocaleTest, StoreHoursPickupAndAddresses) {
  useKit("en_US", "glimpera_us");
  GLWRetailStore store;
  store.storeHours = {"Mon 9-5", "Tue 9-5", "Wed 9-5", "Thu 9-5", "Fri 9-5"};
  EXPECT_EQ(GLWUIUtils::formatStoreHours(store), "Mon 9-5\r\nTue 9-5\r\nWed 9-5");
  store.storeHours.resize(1);
  EXPECT_EQ(GLWUIUtils::formatStoreHours(store), "Mon 9-5");
  store.pickupTime = "5:00 PM, Tuesday";
  EXPECT_EQ(GLWUIUtils::pickupTimeString(store, true), "Estimated pickup time: 5:00 PM");
  EXPECT_EQ(GLWUIUtils::pickupTimeString(store, false), "Pickup: 5:00 PM");

  platform::Label label;
  label.setFrame(platform::Rect::make(0, 0, 1000, 60));
  GLWAddressBookAddress address;
  address.street1 = "1 Road";
  address.street2 = "Floor 2";
  address.street3 = "Room 3;East";
  address.city = "Shenzhen";
  address.province = "Guangdong";
  address.postalCode = "518000";
  address.country = "CN";
  // With four lines, each street gets its own line and the closing takes the last one.
  EXPECT_EQ(GLWUIUtils::formatAddressString(address, 4, label),
            "1 Road\nFloor 2\nRoom 3,East\nShenzhen, Guangdong 518000, China");
  // With three lines, street3 joins street2 because only two street lines are allowed.
  EXPECT_EQ(GLWUIUtils::formatAddressString(address, 3, label),
            "1 Road\nFloor 2, Room 3,East\nShenzhen, Guangdong 518000, China");
  // With one line, everything joins, because street1 is present.
  EXPECT_EQ(GLWUIUtils::formatAddressString(address, 1, label),
            "1 Road, Floor 2, Room 3,East, Shenzhen, Guangdong 518000, China");
  EXPECT_EQ(GLWUIUtils::formatAddressString(address, 0, label), "");
  GLWStoreAddress storeAddress;
  storeAddress.state = "CA";
  // The store address has no streets or city, so an empty first line is followed by the state
  // alone.
  EXPECT_EQ(GLWUIUtils::formatAddressString(storeAddress, 2, label), "\nCA");

  EXPECT_EQ(GLWUIUtils::telephoneAddress("+1 (415) 555-2671"), "tel://+1%20(415)%20555-2671");
  EXPECT_EQ(GLWUIUtils::distanceStringInMilesFrom(1609.344 * 2.5), "2.50mi");
  EXPECT_EQ(GLWUIUtils::distanceStringInMilesFrom(0), "");
}

TEST_F(KitLocaleTest, PickupTimeMatchesPythonsDatetime) {
  // Python's strptime/strftime round trip in en_US is the oracle. print() adds a newline, which is
  // why one is appended to the kit's result.
  platform::Locale::setCurrent("en_US");
  for (const char* text : {"05:30 PM Oct 12", "09:05 AM Jan 01"}) {
    const std::string expected = python(std::string("import datetime\n"
                                                    "print(datetime.datetime.strptime(\"") +
                                        text + "\", \"%I:%M %p %b %d\").strftime(\"%I:%M %p %b %d\"))");
    EXPECT_EQ(GLWUIUtils::localizePickupTime(text) + "\n", expected) << text;
  }
  EXPECT_EQ(GLWUIUtils::localizePickupTime("tomorrow"), "") << "a text that does not read gives no date";
}

}  // namespace
