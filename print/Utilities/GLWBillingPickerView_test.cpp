// The billing picker: expiry and issue dates with the month shift and
// selection by value, month names against Python's babel, the province and
// city wheels over a small list file, the list reader's rules and faults,
// and the wheels in the kit's picker sheet through the driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/foundation/test_support.h"
#include "platform/text/locale.h"
#include "platform/text/resources.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWBillingPickerView.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"

namespace {

using platform::Dict;
using platform::Rect;

// Splits the output into lines with `getline`, which drops each newline. Python's twelve printed
// names therefore compare directly with a twelve-entry vector, with no empty entry after the last
// one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Province B with z, then province A with x (no cash on delivery) and y.
constexpr const char* kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<China>
  <Province name="B"><city name="z"><cod>1</cod></city></Province>
  <Province name="A">
    <city name="x"><cod>null</cod></city>
    <city name="y"/>
  </Province>
</China>
)";

// Records each delegate call as one line of text, such as "expiry October 2015 10", so a test can
// check the full order of reports against one vector. Dates read monthString, yearString and
// monthNumberString; provinces and cities read name; countries read countryName.
struct PickerHeard : GLWMonthYearPickerDelegate {
  void selectedExpiration(const Dict& d) override { add("expiry", d); }
  void selectedIssueDate(const Dict& d) override { add("issue", d); }
  void selectedState(const Dict& d) override { heard.push_back("state " + d.at("name").text()); }
  void selectedCity(const Dict& d) override { heard.push_back("city " + d.at("name").text()); }
  void selectedCountry(const Dict& d) override { heard.push_back("country " + d.at("countryName").text()); }
  void add(const char* kind, const Dict& d) {
    heard.push_back(std::string(kind) + " " + d.at("monthString").text() + " " + d.at("yearString").text() + " " +
                    d.at("monthNumberString").text());
  }
  std::vector<std::string> heard;
};

// Each test runs against a temporary resource root holding a copy of the source tree's print
// resources, with the province list replaced by `kFixture`. The locale is forced to en_US so month
// names are English. The previous locale and resource root are put back in TearDown.
class BillingPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousLocale_ = platform::Locale::currentIdentifier();
    platform::Locale::setCurrent("en_US");
    previousResources_ = platform::Resources::root();
    std::filesystem::create_directories(resources_.path() + "/print");
    std::filesystem::copy(platform::sourceRoot() + "/resources/print", resources_.path() + "/print",
                          std::filesystem::copy_options::recursive);
    // The list is written after the copy so it replaces the bundled file. Later calls truncate the
    // file and replace the list again.
    writeList(kFixture);
    // Unregistering first ensures no folder registered under an earlier root stays visible once
    // the root moves to the temporary folder.
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(resources_.path());
    platform::Resources::registerFolder("print");
    // The shared controller is reset at both ends, so the locale and website set by the sheet test
    // do not carry into other tests.
    GLWWidgetController::sharedController().resetForTesting();
    heard_ = std::make_shared<PickerHeard>();
  }
  void TearDown() override {
    GLWWidgetController::sharedController().resetForTesting();
    platform::Locale::setCurrent(previousLocale_);
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousResources_);
  }
  void writeList(const std::string& text) {
    std::ofstream(resources_.path() + "/print/china_province_cities.xml", std::ios::binary | std::ios::trunc)
        << text;
  }
  std::shared_ptr<GLWBillingPickerView> make(int mode, int minYear, int minMonth, int maxYear, int maxMonth,
                                             std::optional<std::string> state = std::nullopt) {
    // Every picker gets country code "CN" and, for mode 2, the province whose cities it lists. The
    // frame is 300 by 216.
    auto picker = GLWBillingPickerView::create(Rect::make(0, 0, 300, 216), mode, minYear, minMonth, maxYear,
                                               maxMonth, std::string("CN"), std::move(state));
    // The delegate is attached only after `create` returns. Reports made while the picker is being
    // built therefore could not reach `heard_`.
    picker->setPickerDelegate(heard_);
    return picker;
  }
  // A person's choice of a row, as the wheel reports it.
  static void choose(GLWBillingPickerView& picker, long component, long row) {
    // Moves the wheel without animation, then calls the delegate method directly, in the order a
    // real spin would move the wheel and then report it.
    picker.selectRow(row, component, false);
    picker.pickerViewDidSelectRow(picker, row, component);
  }
  static std::string title(GLWBillingPickerView& picker, long component, long row) {
    // Asks the data source for a fresh row view, with nothing to reuse, so the two leading spaces
    // of each row title appear in the compared text.
    auto view = picker.pickerViewViewForRow(picker, row, component, nullptr);
    return view->displayedText();
  }

  platform::TemporaryRoot root_;
  platform::TemporaryFolder resources_;
  std::string previousLocale_;
  std::string previousResources_;
  std::shared_ptr<PickerHeard> heard_;
};

TEST_F(BillingPickerTest, ExpiryMonthsShiftWithTheYear) {
  // Mode 0 reads 2014 and 10 as the current year and month and 2024 as the last expiry year. That
  // gives 2014 through 2024, eleven years. Since 2014 is chosen, the months start at October,
  // giving three rows.
  auto picker = make(0, 2014, 10, 2024, 0);
  EXPECT_TRUE(heard_->heard.empty()) << "nothing is reported while the picker is made";
  ASSERT_EQ(picker->yearStringArray().size(), 11u);
  EXPECT_EQ(picker->yearStringArray().front(), "2014");
  EXPECT_EQ(picker->yearStringArray().back(), "2024");
  EXPECT_EQ(picker->monthNameArray(), (std::vector<std::string>{"October", "November", "December"}));
  EXPECT_EQ(picker->pickerViewNumberOfRowsInComponent(*picker, 0), 3);
  EXPECT_EQ(title(*picker, 0, 0), "  10 - October");
  EXPECT_EQ(title(*picker, 1, 0), "  2014");
  EXPECT_EQ(picker->selectedMonth(), "October");
  EXPECT_EQ(picker->selectedMonthNumber(), "10");
  // The month column is twice as wide as the year column, and rows are 50 points high.
  EXPECT_EQ(picker->pickerViewWidthForComponent(*picker, 0), 200);
  EXPECT_EQ(picker->pickerViewWidthForComponent(*picker, 1), 100);
  EXPECT_EQ(picker->pickerViewRowHeightForComponent(*picker, 0), 50);

  // 2015 lists all twelve months and keeps October (row 0 becomes row 9).
  choose(*picker, 1, 1);
  // Choosing 2015 reports once. The month row moves by the current month's index (October is 9),
  // so row 0 becomes row 9.
  EXPECT_EQ(picker->monthNameArray().size(), 12u);
  EXPECT_EQ(picker->selectedRowInComponent(0), 9);
  EXPECT_EQ(title(*picker, 0, 9), "  10 - October");
  EXPECT_EQ(picker->selectedMonthNumber(), "10");

  // March 2015, then 2014 again: row 2 - 9 falls below 0, so October 2014.
  choose(*picker, 0, 2);
  // Each `choose` reports exactly once, so the three reports follow the three choices. The year
  // choice reports the month it fell back to.
  choose(*picker, 1, 0);
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  EXPECT_EQ(heard_->heard, (std::vector<std::string>{"expiry October 2015 10", "expiry March 2015 03",
                                                     "expiry October 2014 10"}));
}

TEST_F(BillingPickerTest, SettingTheCurrentYearPullsALaterMonthBack) {
  auto picker = make(0, 2014, 10, 2024, 0);
  // Choosing 2015 and then row 11 picks December 2015.
  choose(*picker, 1, 1);
  choose(*picker, 0, 11);
  EXPECT_EQ(picker->selectedMonth(), "December");
  heard_->heard.clear();
  // `setYear(2014)` reports twice: first the month pulled back to October while 2015 is still the
  // year, then October with the new year.
  EXPECT_TRUE(picker->setYear(2014));
  EXPECT_EQ(heard_->heard, (std::vector<std::string>{"expiry October 2015 10", "expiry October 2014 10"}));
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  EXPECT_EQ(picker->selectedRowInComponent(1), 0);

  // 2030 lies past the last expiry year 2024 and "Smarch" is not a listed month name. Both return
  // false without reporting, so the count stays at two.
  EXPECT_FALSE(picker->setYear(2030));
  EXPECT_FALSE(picker->setMonth("Smarch"));
  EXPECT_EQ(heard_->heard.size(), 2u) << "an unlisted value changes nothing";
  // December is listed in 2014 (row 2 of October to December), and its number is zero-padded to
  // two digits like the others.
  EXPECT_TRUE(picker->setMonth("December"));
  EXPECT_EQ(picker->selectedMonthNumber(), "12");
}

TEST_F(BillingPickerTest, IssueDatesCountDownAndNeverLieAhead) {
  // Mode 4 reads 2014 and 10 as the current year and month and 2004 as the first issue year. The
  // years count down from 2014 to 2004, eleven in all, and every month is listed.
  auto picker = make(4, 2004, 0, 2014, 10);
  ASSERT_EQ(picker->issueYearStringArray().size(), 11u);
  EXPECT_EQ(picker->issueYearStringArray().front(), "2014");
  EXPECT_EQ(picker->issueYearStringArray().back(), "2004");
  EXPECT_EQ(picker->issueMonthNameArray().size(), 12u);
  EXPECT_EQ(picker->issueMonth(), "January");
  // Until the wheel reports a choice, the number string is the raw current month. The first
  // reported choice pads it: row 0 gives "01".
  EXPECT_EQ(picker->issueMonthNumber(), "10") << "made, the number is still the current month's, unpadded";
  choose(*picker, 0, 0);
  EXPECT_EQ(picker->issueMonthNumber(), "01");
  // Row 3 of the descending years is 2011, and row 11 is December.
  choose(*picker, 1, 3);
  choose(*picker, 0, 11);
  // Moving to the current year pulls December back to October, so the issue date never lies past
  // the current month. This is reported as October 2014.
  EXPECT_TRUE(picker->setissueYear(2014));
  EXPECT_EQ(picker->issueMonth(), "October");
  EXPECT_EQ(heard_->heard.back(), "issue October 2014 10");
  // 2003 precedes the first issue year 2004, so it is not listed and the call returns false.
  EXPECT_FALSE(picker->setissueYear(2003));
}

TEST_F(BillingPickerTest, MonthNamesMatchBabel) {
  for (const char* locale : {"en_US", "zh_Hans_CN"}) {
    platform::Locale::setCurrent(locale);
    // Babel prints the wide, stand-alone month names, January through December, one per line. Its
    // error output is merged in, so a missing babel shows up in the failure message.
    const std::string expected = platform::commandOutput(
        std::string("/usr/bin/python3 -c 'from babel.dates import get_month_names\n"
                    "m = get_month_names(\"wide\", context=\"stand-alone\", locale=\"") +
        locale + "\")\n[print(m[i]) for i in range(1, 13)]' 2>&1");
    // The picker is made after the locale changes because it takes the month names from the
    // current locale. Mode 4 is used because it lists all twelve months whatever the current
    // month.
    auto picker = make(4, 2004, 0, 2014, 10);
    EXPECT_EQ(picker->issueMonthNameArray(), lines(expected)) << locale;
  }
}

TEST_F(BillingPickerTest, ProvincesAndCitiesOfTheList) {
  // Mode 1 keeps the file's order, so B comes before A, and its first row is chosen without any
  // report.
  auto provinces = make(1, 0, 0, 0, 0);
  ASSERT_EQ(provinces->states().size(), 2u);
  EXPECT_EQ(provinces->selectedState()->at("name").text(), "B");
  EXPECT_EQ(provinces->numberOfComponentsInPickerView(*provinces), 1);
  // A one-column picker is 300 points wide here, equal to the frame's width set by `make`.
  EXPECT_EQ(provinces->pickerViewWidthForComponent(*provinces, 0), 300);
  EXPECT_EQ(title(*provinces, 0, 1), "  A");
  // A successful `setState` moves the wheel to A's row and reports "state A", which appears in the
  // list checked below.
  EXPECT_TRUE(provinces->setState("A"));
  EXPECT_EQ(provinces->selectedRowInComponent(0), 1);

  auto cities = make(2, 0, 0, 0, 0, std::string("A"));
  ASSERT_EQ(cities->cities().size(), 2u);
  EXPECT_EQ(cities->selectedCity()->at("name").text(), "x");
  // City x has cod text "null", meaning no cash on delivery. City y has no cod element, so it
  // counts as offering it.
  EXPECT_FALSE(GLWProvinceCityList::isCashOnDeliveryOffered(cities->cities()[0].dict()));
  EXPECT_TRUE(GLWProvinceCityList::isCashOnDeliveryOffered(cities->cities()[1].dict()));
  // "q" is not a city of A, so nothing is chosen or reported.
  EXPECT_FALSE(cities->setCity("q"));
  EXPECT_TRUE(cities->setCity("y"));
  EXPECT_EQ(heard_->heard, (std::vector<std::string>{"state A", "city y"}));

  // A province missing from the list leaves mode 2 with no rows and no selected city.
  auto unknown = make(2, 0, 0, 0, 0, std::string("Nowhere"));
  EXPECT_EQ(unknown->pickerViewNumberOfRowsInComponent(*unknown, 0), 0);
  EXPECT_FALSE(unknown->selectedCity());

  auto countries = make(3, 0, 0, 0, 0);
  // The country list comes from the print resources copied in SetUp, not from the fixture, and
  // holds 23 entries.
  EXPECT_EQ(countries->countries().size(), 23u);
  EXPECT_TRUE(countries->setCountry("China"));
  EXPECT_EQ(heard_->heard.back(), "country China");

  // Mode 7 is outside 0 to 4, so it falls back to one column with no rows.
  auto other = make(7, 0, 0, 0, 0);
  EXPECT_EQ(other->numberOfComponentsInPickerView(*other), 1);
  EXPECT_EQ(other->pickerViewNumberOfRowsInComponent(*other, 0), 0);
}

TEST_F(BillingPickerTest, ReaderKeepsWholeCodTextsAndIgnoresStrayElements) {
  // The document is built to hit each rule: a city before any province, a cod directly under a
  // province, a cod whose text is split by a character reference, a `City` and a `COD` in the
  // wrong case.
  const auto provinces = GLWProvinceCityList::readDocument(
      "<r><city name=\"orphan\"><cod>null</cod></city>"
      "<Province name=\"A\"><cod>null</cod><city name=\"x\"><cod>nul&#108;</cod></city>"
      "<City name=\"ignored\"/><city name=\"y\"><COD>null</COD></city></Province></r>");
  ASSERT_EQ(provinces.size(), 1u) << "a city before any province is ignored";
  // Only cities x and y remain. The `City` element differs in case and is not read as a city.
  const auto& cities = provinces[0]["cities"].list();
  ASSERT_EQ(cities.size(), 2u) << "names are case-sensitive";
  // The parser delivers the cod text in pieces around the character reference. The reader joins
  // them into one string.
  EXPECT_EQ(cities[0]["cod"].text(), "null") << "a cod split by a character reference is read whole";
  EXPECT_FALSE(GLWProvinceCityList::isCashOnDeliveryOffered(cities[0].dict()));
  EXPECT_TRUE(cities[1]["cod"].isNull()) << "a cod outside a city, and COD, are ignored";
}

TEST_F(BillingPickerTest, ListsThatDoNotParseLeaveTheWheelsEmpty) {
  // Each case writes a list that XMLParser rejects. The test relies on each picker reading the
  // file again when it is made.
  const std::string full = kFixture;
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short", full.substr(0, full.find("<city name=\"y\""))},
      {"entities declared", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"A\">]><r><Province name=\"&a;\"/></r>"},
  };
  for (const auto& c : cases) {
    writeList(c.text);
    platform::LogCapture log;
    auto provinces = make(1, 0, 0, 0, 0);
    EXPECT_EQ(provinces->pickerViewNumberOfRowsInComponent(*provinces, 0), 0) << c.what;
    EXPECT_FALSE(provinces->selectedState()) << c.what;
    // A list that does not parse, a missing file (below), and an empty list all give empty wheels.
    // Only the log line tells them apart.
    EXPECT_TRUE(log.contains("the province and city list does not parse")) << c.what;
  }
  std::filesystem::remove(resources_.path() + "/print/china_province_cities.xml");
  platform::LogCapture log;
  // With the file removed, mode 2 finds no province A, so it has no cities. Making the pickers
  // reported nothing.
  EXPECT_EQ(make(2, 0, 0, 0, 0, std::string("A"))->cities().size(), 0u);
  EXPECT_TRUE(log.contains("the province and city list is missing"));
  EXPECT_TRUE(heard_->heard.empty());
}

TEST_F(BillingPickerTest, TheBundledListReads) {
  platform::Resources::unregisterAll();
  // This test points the resources at the source tree, so it reads the real bundled list rather
  // than the fixture.
  platform::Resources::setRoot(platform::sourceRoot() + "/resources");
  platform::Resources::registerFolder("print");
  platform::LogCapture log;
  const auto provinces = GLWProvinceCityList::read();
  ASSERT_GE(provinces.size(), 5u);
  // Reading the bundled list must log nothing, since the missing-file and parse-failure paths
  // would each log a line.
  EXPECT_TRUE(log.lines().empty());
  int withoutCashOnDelivery = 0;
  for (const auto& province : provinces) {
    EXPECT_FALSE(province["name"].text().empty());
    EXPECT_FALSE(province["cities"].list().empty()) << province["name"].text();
    for (const auto& city : province["cities"].list())
      withoutCashOnDelivery += GLWProvinceCityList::isCashOnDeliveryOffered(city.dict()) ? 0 : 1;
  }
  // At least one bundled city must carry a cod of "null", so the cash-on-delivery check is
  // exercised on real data.
  EXPECT_GT(withoutCashOnDelivery, 0);
}

TEST_F(BillingPickerTest, WheelsInTheKitsPickerSheet) {
  platform::UiDriver driver;
  // The device classes are reset so the phone layout applies. The sheet's wheel then spans the
  // window's 375-point width.
  GLWUIUtils::resetDeviceClassesForTesting();
  // Setting the kit's locale to zh_Hans_CN localizes the Cancel and Done titles that
  // `GLWPicker::create` gives the sheet.
  GLWWidgetController::sharedController().setGlobalLocale("zh_Hans_CN");
  GLWWidgetController::sharedController().setGlobalWebsite("glimpera_cn");
  GLWWidgetController::sharedController().setLocaleAndWebsite();
  auto origin = std::make_shared<platform::Button>(Rect::make(20, 300, 120, 40));
  driver.window().addSubview(origin);
  driver.settle();

  std::vector<std::string> done;
  // The done block records the index it receives. After spinning to A it gets 1, the chosen row of
  // the custom wheel.
  auto answer = [&](platform::StringPickerSheet&, long index, const std::optional<std::string>&) {
    done.push_back("done " + std::to_string(index));
  };
  auto provinces = make(1, 0, 0, 0, 0);
  // No string rows are passed. The custom picker supplies the rows, and `pickerViewForSheet`
  // places it at y 40 with the sheet's width and a height of 216.
  auto sheet = GLWPicker::showPickerWithTitle("省份", answer, nullptr, origin, provinces);
  driver.settle();
  std::string dump = driver.dump();
  EXPECT_NE(dump.find("alerts: picker-sheet title=\"省份\" buttons=[0 \"取消\", 1 \"完成\"]"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("GLWBillingPickerView {{0, 40}, {375, 216}} selected=[0 \"  B\"] indicator"), std::string::npos)
      << dump;
  // The driver spins the wheel as a person would, so the picker itself reports "state A" to
  // `heard_`.
  driver.spin(*provinces, 0, 1);
  EXPECT_NE(driver.dump().find("selected=[1 \"  A\"]"), std::string::npos);
  driver.alert().tap("完成");
  EXPECT_EQ(done, (std::vector<std::string>{"done 1"}));
  // Tapping Done closes the sheet, so no alert remains in the dump.
  EXPECT_EQ(driver.dump().find("alerts:"), std::string::npos) << "the sheet has gone";

  // The cities picker is made for the province the first sheet left chosen, A, so its rows are x
  // and y.
  auto cities = make(2, 0, 0, 0, 0, provinces->selectedState()->at("name").text());
  GLWPicker::showPickerWithTitle("城市", answer, nullptr, origin, cities);
  driver.settle();
  EXPECT_NE(driver.dump().find("selected=[0 \"  x\"]"), std::string::npos) << driver.dump();
  driver.spin(*cities, 0, 1);
  driver.alert().tap("完成");
  // The two reports come from the two spins alone. Tapping Done adds no report to the picker
  // delegate.
  EXPECT_EQ(heard_->heard, (std::vector<std::string>{"state A", "city y"}));
  EXPECT_EQ(cities->selectedCity()->at("name").text(), "y");
}

}  // namespace
