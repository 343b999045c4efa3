// The contact edit screen: titles and field visibility by contact and
// locale, street lines as editing reaches them and extra lines from ";",
// keyboard sizes, moving between fields, the name without spaces, error
// keys; the province and city wheels through the kit's sheet and the
// country list; golden dumps on the 320 and 414-point phones and the tablet.
#include "print/recipients/GLWKitContactEditController.h"

#include "platform/core/log.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/recipients/recipient_screens_support.h"

namespace {

using namespace recipients_test;
using platform::Dict;
using platform::ScreenProfile;
using platform::Value;

// Builds the test contact with fixed name, phone, street 1, city "y", province "A" and postal
// code. A "-" argument leaves that field unset. For example, contact("-", "3 Lane") fills only
// street 3 and keeps the default country "CN", and a country of "-" leaves the country empty.
std::shared_ptr<GLWAddressBook> contact(const std::string& street2, const std::string& street3,
                                        const std::string& country = "CN") {
  auto c = std::make_shared<GLWAddressBook>();
  c->firstName = "LiLei";
  c->phoneNumber = "13800000000";
  c->address = std::make_shared<GLWAddressBookAddress>();
  c->address->street1 = "1 Road";
  if (street2 != "-") c->address->street2 = street2;
  if (street3 != "-") c->address->street3 = street3;
  c->address->city = "y";
  c->address->province = "A";
  c->address->postalCode = "430000";
  if (country != "-") c->address->country = country;
  return c;
}

// Puts the contact under "editContact" next to any extra keys. A null contact leaves the key out,
// so the screen opens to add a new address rather than edit one.
Value editing(const std::shared_ptr<GLWAddressBook>& c, Dict more = {}) {
  if (c) more["editContact"] = Value::object(c);
  return Value(std::move(more));
}

// A field counts as marked only while its layer border is kErrorRed. Any other colour, including
// the one left by undecorateTextFields, reads as unmarked.
bool inError(const platform::TextField& field) { return field.layer().borderColor() == glw_colors::kErrorRed; }

// The screen with Done counted (the save belongs to the save flow).
class CountingEdit : public GLWKitContactEditController {
 public:
  using GLWKitContactEditController::GLWKitContactEditController;
  // Counts Done instead of saving, so tests can check which keys reach doneEditing.
  void doneEditing() override { ++done; }
  int done = 0;
};

// Opens the edit screen on top of the kit's navigation stack and reads its title.
class ContactEditTest : public RecipientScreensTest {
 protected:
  // Opens the stock controller through the shared open helper with the given context.
  GLWKitContactEditController& edit(const Value& context) { return open<GLWKitContactEditController>(12, context); }
  // Repeats the opening steps by hand because the pushed screen must be the CountingEdit subclass.
  // Without a chosen device it uses the 375x667 phone. The kit screen is shown and its navigation
  // controller set as the window root before the push, and settle lets the push finish.
  CountingEdit& counting(const Value& context) {
    if (!driver_) useDevice(ScreenProfile::phone375x667);
    holdCheckoutStartUpResults();
    controller().showUIScreen(5, nullptr);
    driver_->window().setRootViewController(controller().navigationController());
    auto screen = std::make_shared<CountingEdit>(std::string("GLWKitContactEditController"), context);
    controller().navigationController()->pushViewController(screen, false);
    driver_->settle();
    return *screen;
  }
  // The title lives in a Label set as the title view. Any other title view reads as "", so a
  // mismatch shows up as an empty string in the failure.
  std::string title(platform::ViewController& screen) {
    auto* label = dynamic_cast<platform::Label*>(screen.navigationItem().titleView().get());
    return label ? label->text() : "";
  }
};

TEST_F(ContactEditTest, TitleAndVisibleFieldsByContactAndLocale) {
  // When adding with no contact, the telephone field takes this user phone number, which the rows
  // with a null contact expect.
  controller().setUserData(Dict{{"phoneNumber", Value("13912345678")}});
  struct Case {
    const char* what;
    const char* locale;
    std::shared_ptr<GLWAddressBook> contact;
    bool returnAddress;
    const char* title;
    bool street2, street3;
  };
  // Adding in fr_FR or de_DE shows street 2 at once while en_US hides it. An existing contact
  // shows exactly the street lines it has filled.
  const Case cases[] = {
      {"adding", "en_US", nullptr, false, "ADD ADDRESS", false, false},
      {"adding in fr_FR", "fr_FR", nullptr, false, "ADD ADDRESS", true, false},
      {"adding in de_DE", "de_DE", nullptr, false, "ADD ADDRESS", true, false},
      {"street 2 and 3", "en_US", contact("2 Lane", "3 Lane"), false, "EDIT CONTACT", true, true},
      {"only street 3", "en_US", contact("-", "3 Lane"), false, "EDIT CONTACT", false, true},
      {"the return address", "en_US", contact("-", "-"), true, "RETURN ADDRESS", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller().setGlobalLocale(c.locale);
    Dict more;
    // An "editContactTitle" of false is what switches the title to RETURN ADDRESS.
    if (c.returnAddress) more["editContactTitle"] = Value(false);
    auto& screen = edit(editing(c.contact, more));
    EXPECT_EQ(title(screen), c.title);
    EXPECT_EQ(screen.street2->isHidden(), !c.street2);
    EXPECT_EQ(screen.street3->isHidden(), !c.street3);
    EXPECT_TRUE(screen.lastName->isHidden());
    // The rows at indexes 0, 1, 2, 5, 6 and 7 stay visible in every case, whatever the locale or
    // contact.
    for (int n : {0, 1, 2, 5, 6, 7}) EXPECT_FALSE(screen.isHidden(n)) << n;
    EXPECT_EQ(screen.teleNumber->text(), c.contact ? "13800000000" : "13912345678");
    // Pops back so that the next case opens a fresh screen under its own locale.
    controller().navigationController()->popToRootViewControllerAnimated(false);
  }
}

TEST_F(ContactEditTest, Street2AppearsWhenEditingBeginsInStreet1) {
  auto& screen = edit(editing(contact("-", "-")));
  // The postal code's top is taken before editing so the shift can be measured.
  const double zipTop = screen.zipCodeView->frame().origin.y;
  driver_->tap(*screen.street1);
  // Advancing one step lets the reveal animation finish before the frames are read.
  driver_->advance(1);
  EXPECT_FALSE(screen.street2->isHidden());
  EXPECT_TRUE(screen.street3->isHidden());
  // Each revealed line adds its 40-point height and a 10-point gap. After two reveals the postal
  // code sits 2 * 50 = 100 points lower.
  EXPECT_EQ(screen.zipCodeView->frame().origin.y, zipTop + 40 + 10) << "one line and the gap";
  driver_->tap(*screen.street2);
  driver_->advance(1);
  EXPECT_FALSE(screen.street3->isHidden());
  EXPECT_EQ(screen.zipCodeView->frame().origin.y, zipTop + 2 * (40 + 10));
}

TEST_F(ContactEditTest, ExtraStreetLinesFromSegmentsAndNextFromTheLastGoesToTheCity) {
  // The ";" segments after the first in street 3 become extra lines, here two of them.
  auto& screen = edit(editing(contact("-", "3 Lane;Block 5;Room 6")));
  ASSERT_EQ(screen.additionalStreetTextFields().size(), 2u);
  EXPECT_EQ(screen.additionalStreetTextFields()[0]->text(), "Block 5");
  EXPECT_EQ(screen.additionalStreetTextFields()[1]->text(), "Room 6");
  // The lower part of the form follows straight under the last extra line, 40 points below its
  // top.
  EXPECT_EQ(screen.lowerView->frame().origin.y,
            screen.additionalStreetTextFields()[1]->frame().origin.y + 40);
  driver_->tap(*screen.additionalStreetTextFields()[1]);
  // A null sender acts as Next. From the last street line it jumps to the city, which opens its
  // picker instead of a keyboard.
  screen.prevOrNextSelection(nullptr);
  EXPECT_EQ(screen.currentField(), screen.city.get()) << "no keyboard: the city's picker is up";
  EXPECT_TRUE(screen.pickerOn());
}

TEST_F(ContactEditTest, ReturnAndPreviousNextMoveBetweenVisibleFields) {
  auto& screen = counting(editing(contact("-", "-")));
  driver_->tap(*screen.zipCode);
  // Return in the last field on the form wraps round to the first name.
  driver_->pressReturn();
  EXPECT_TRUE(screen.firstName->isFirstResponder()) << "Return in the postal code goes to the name";
  screen.prevOrNextSelection(nullptr);
  EXPECT_TRUE(screen.teleNumber->isFirstResponder()) << "Next from the name goes to the telephone";
  // Segment 1 is Next and segment 0 is Previous. The telephone field is the end of the chain, so
  // only Previous is enabled there.
  EXPECT_FALSE(screen.prevNextButton->isEnabledForSegmentAtIndex(1)) << "no Next in the telephone field";
  EXPECT_TRUE(screen.prevNextButton->isEnabledForSegmentAtIndex(0));
  driver_->pressReturn();
  EXPECT_EQ(screen.done, 1) << "Return in the telephone field runs Done";
  driver_->tap(*screen.street1);
  // Choosing segment 0 and passing the control as sender runs Previous. From street 1 this goes
  // back to the city.
  screen.prevNextButton->setSelectedSegmentIndex(0);
  screen.prevOrNextSelection(screen.prevNextButton.get());
  EXPECT_EQ(screen.currentField(), screen.city.get()) << "Previous from street 1 is the city";
}

TEST_F(ContactEditTest, TheNameTakesNoSpaces) {
  auto& screen = edit(editing(nullptr));
  driver_->tap(*screen.firstName);
  driver_->type("Li");
  // A typed space is dropped, so the three pieces join as "LiLei".
  driver_->type(" ");
  driver_->type("Lei");
  EXPECT_EQ(screen.firstName->text(), "LiLei");
  driver_->paste("Han Meimei");
  EXPECT_EQ(screen.firstName->text(), "LiLei") << "a pasted name with a space is refused as a whole";
  // This paste may add characters, so only the first five characters are checked to stay as typed.
  driver_->paste("\x01\x02");
  EXPECT_EQ(screen.firstName->text().substr(0, 5), "LiLei") << "what was typed stays";
  // setText goes round the typing filter, so the space survives until editing ends and is stripped
  // then.
  screen.firstName->setText("Wang Wu");
  screen.firstName->resignFirstResponder();
  EXPECT_EQ(screen.firstName->text(), "WangWu") << "spaces go when editing ends";
}

TEST_F(ContactEditTest, KeyboardSizePerDevice) {
  // The keyboard width equals the screen width. Street 1 is 300 points wide on the 320 phone and
  // grows by the extra width: 375 - 320 = 55 and 414 - 320 = 94.
  const std::tuple<const ScreenProfile*, double, double, double> devices[] = {
      {&ScreenProfile::phone320x568, 320, 260, 0},
      {&ScreenProfile::phone375x667, 375, 305, 55},
      {&ScreenProfile::phone414x736, 414, 337, 94}};
  for (const auto& [profile, width, height, wider] : devices) {
    useDevice(*profile);
    auto& screen = edit(editing(contact("-", "-")));
    EXPECT_EQ(screen.keyboardSize().width, width);
    EXPECT_EQ(screen.keyboardSize().height, height);
    EXPECT_EQ(screen.street1->frame().size.width, 300 + wider);
  }
}

TEST_F(ContactEditTest, ErrorKeysDecorateFieldsAndUnknownKeysRaiseOneAlertEach) {
  struct Case {
    const char* website;
    const char* country;
    bool provinceMarked;
  };
  // The same error keys mark the province only on the US website. The postal code and the city are
  // marked on both.
  for (const Case& c : {Case{"glimpera_cn", "CN", false}, Case{"glimpera_us", "US", true}}) {
    useDevice(ScreenProfile::phone375x667);
    useWebsite(c.website, "en_US");
    auto& screen = edit(editing(contact("-", "-", c.country),
                                Dict{{"invalidAddressErrorFields",
                                      Value(platform::List{Value("GLWAddressErrorProvincePostalCode"),
                                                           Value("GLWAddressErrorCity")})}}));
    // The current region's code follows the contact's stored country.
    EXPECT_EQ(screen.currentRegion().at("countryCode").text(), c.country);
    EXPECT_TRUE(inError(*screen.zipCode));
    EXPECT_TRUE(inError(*screen.city));
    EXPECT_EQ(inError(*screen.state), c.provinceMarked) << c.website;
    EXPECT_FALSE(inError(*screen.firstName));
    // undecorateTextFields clears the marks it set.
    screen.undecorateTextFields();
    EXPECT_FALSE(inError(*screen.zipCode));
  }
  // Only "GLWAddressErrorCity" is known here, so the other two keys each raise an alert of their
  // own.
  edit(editing(contact("-", "-"),
               Dict{{"invalidAddressErrorFields", Value(platform::List{Value("GLWAddressErrorWhatever"),
                                                                      Value("GLWAddressErrorCity"),
                                                                      Value("GLWAddressErrorOther")})}}));
  // Each alert must be tapped away before the next one appears, so the loop settles and then
  // checks the newest dump.
  for (int alert = 0; alert < 2; ++alert) {
    driver_->settle();
    const std::string dump = driver_->dump();
    EXPECT_NE(dump.find("alerts: alert title=\"" + GLWUIUtils::text("Error Hint") +
                        "\" buttons=[0 \"OK\" cancel] message=\"Save contact error\""),
              std::string::npos)
        << dump;
    driver_->alert().tap("OK");
  }
  driver_->settle();
  // After both alerts are dismissed none is left, which rules out a third alert for the known key.
  EXPECT_EQ(driver_->dump().find("alerts:"), std::string::npos) << "one alert per unknown key";
}

TEST_F(ContactEditTest, ProvinceAndCityThroughTheSheet) {
  auto& screen = edit(editing(nullptr));
  // The province opens the kit's sheet with a wheel and no keyboard.
  driver_->tap(*screen.state);
  driver_->settle();
  EXPECT_EQ(driver_->dump().find("keyboard:"), std::string::npos) << "no keyboard for the province";
  EXPECT_EQ(driver_->alert().title(), "Please select province");
  driver_->alert().tap("Done");
  // With the test province list, Done on an unspun wheel takes its first entry, "B".
  EXPECT_EQ(screen.state->text(), "B") << "Done without a spin takes the first province";

  // The city is set by hand to check that choosing the same province again leaves it alone.
  screen.city->setText("z");
  driver_->tap(*screen.state);
  driver_->settle();
  driver_->alert().tap("Done");
  EXPECT_EQ(screen.city->text(), "z") << "the same province keeps the city";

  driver_->tap(*screen.state);
  driver_->settle();
  // Turning wheel 0 to row 1 picks "A". A province other than the current one clears the city.
  driver_->spin(*screen.picker(), 0, 1);
  driver_->alert().tap("Done");
  EXPECT_EQ(screen.state->text(), "A");
  EXPECT_EQ(screen.city->text(), "") << "another province empties the city";

  driver_->tap(*screen.city);
  driver_->settle();
  // The city wheel lists only the cities of the chosen province A.
  EXPECT_EQ(screen.picker()->cities().size(), 2u) << "the cities of A";
  driver_->spin(*screen.picker(), 0, 1);
  // Cancel drops the spun choice and leaves both fields unchanged.
  driver_->alert().tap("Cancel");
  EXPECT_EQ(screen.city->text(), "") << "Cancel changes nothing";
  EXPECT_EQ(screen.state->text(), "A");
  driver_->tap(*screen.city);
  driver_->settle();
  driver_->spin(*screen.picker(), 0, 1);
  driver_->alert().tap("Done");
  EXPECT_EQ(screen.city->text(), "y");
}

TEST_F(ContactEditTest, AProvinceListThatDoesNotParseGivesEmptyWheels) {
  // The list is cut off with its tags left unclosed, so parsing fails.
  writeProvinces("<China><Province name=\"B\">");
  auto& screen = edit(editing(contact("-", "-")));
  // The capture starts before the tap because the list is read only when the sheet opens.
  platform::LogCapture log;
  driver_->tap(*screen.state);
  driver_->settle();
  EXPECT_TRUE(log.contains("the province and city list does not parse"));
  EXPECT_EQ(screen.picker()->states().size(), 0u);
  driver_->alert().tap("Done");
  // With empty wheels, Done keeps the province that was already filled in.
  EXPECT_EQ(screen.state->text(), "A") << "what was there stays";
}

TEST_F(ContactEditTest, CountryListByWebsiteAndStoredCountry) {
  struct Case {
    const char* what;
    const char* website;
    const char* orderType;
    const char* stored;
    std::size_t regions;
    const char* current;  // code, "" for none
    const char* row;
  };
  // A site without a name falls back to the US entry. The US site lists 23 regions except for
  // mailForMe. A stored "de" matches "DE" regardless of case, a code missing from the list falls
  // back to US, and FR on the Chinese site leaves no current region and an empty row.
  const Case cases[] = {
      {"the Chinese website", "glimpera_cn", "mailOrder", "-", 1, "CN", "China"},
      {"a website without a name", "glimpera_xx", "mailOrder", "-", 1, "US", "United States"},
      {"US with a contact in de", "glimpera_us", "mailOrder", "de", 23, "DE", "Deutschland"},
      {"US with a country not listed", "glimpera_us", "mailOrder", "ZZ", 23, "US", "United States"},
      {"US for mailForMe", "glimpera_us", "mailForMe", "-", 1, "US", "United States"},
      {"another country than the one entry", "glimpera_cn", "mailOrder", "FR", 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useWebsite(c.website, "en_US");
    auto& screen = edit(editing(contact("-", "-", c.stored), Dict{{"orderType", Value(c.orderType)}}));
    EXPECT_EQ(screen.regions().size(), c.regions);
    auto code = screen.currentRegion().find("countryCode");
    EXPECT_EQ(code == screen.currentRegion().end() ? "" : code->second.text(), c.current);
    EXPECT_EQ(screen.country->text(), c.row);
    // The postal code uses the numbers-and-punctuation keyboard in every case.
    EXPECT_EQ(screen.zipCode->keyboardType(), platform::KeyboardType::NumbersAndPunctuation);
    controller().navigationController()->popToRootViewControllerAnimated(false);
  }
}

TEST_F(ContactEditTest, TheCountryTableMarksTheCurrentCountry) {
  useWebsite("glimpera_us", "en_US");
  auto& screen = edit(editing(contact("-", "-", "de")));
  // showRegions pushes the country table. settle and advance let the push finish before the top
  // screen is read.
  screen.showRegions();
  driver_->settle();
  driver_->advance(1);
  auto* table = dynamic_cast<platform::TableView*>(controller().getTopViewController()->view().get());
  ASSERT_TRUE(table);
  // The table has one row per listed region, the same 23 that regions() holds.
  EXPECT_EQ(screen.tableViewNumberOfRowsInSection(*table, 0), 23);
  EXPECT_NE(driver_->dump().find("text=\"Deutschland\""), std::string::npos);
  // Tapping a row pops back to the edit screen and fills the country from that row, here the first
  // one, Australia.
  driver_->tapRow(*table, {0, 0});
  driver_->settle();
  driver_->advance(1);
  EXPECT_EQ(controller().getTopViewController(), &screen);
  EXPECT_EQ(screen.country->text(), "Australia");
}

TEST_F(ContactEditTest, GoldenDumpsPerDevice) {
  const std::pair<const ScreenProfile*, const char*> devices[] = {
      {&ScreenProfile::phone320x568, "contact_edit_320"},
      {&ScreenProfile::phone414x736, "contact_edit_414"},
      {&ScreenProfile::tablet768x1024, "contact_edit_tablet"}};
  for (const auto& [profile, name] : devices) {
    useDevice(*profile);
    // Uses both extra streets and a ";" segment, so the dump covers the revealed lines and an
    // extra line.
    edit(editing(contact("2 Lane", "3 Lane;Block 5")));
    expectGolden(name, driver_->dump());
  }
}

}  // namespace
