// The address rules: the device book bridge, validation, service errors,
// codes and names, the base-contact rule, the per-user caches and the
// shipping rules. The kit's country is "cn" (website "glimpera_cn").
#include "print/recipients/GLWContactUtils.h"

#include <gtest/gtest.h>

#include "platform/addressbook/address_book.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/ui_driver.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/orders/test_support.h"
#include "print/screens/GLWKitScreens.h"
#include "print/screens/checkout_test_support.h"

using platform::ABAddressBookTesting;
using platform::Value;

namespace {

// Builds a contact named first and "Li" with a full Shenzhen address and the given street 1. The
// country defaults to "CN"; passing std::nullopt leaves it absent. Tests then change single fields
// so that one rule at a time decides the outcome.
std::shared_ptr<GLWAddressBook> contact(const std::string& first, const std::string& street1,
                                        std::optional<std::string> country = "CN") {
  auto c = std::make_shared<GLWAddressBook>();
  c->firstName = first;
  c->lastName = "Li";
  c->address = std::make_shared<GLWAddressBookAddress>();
  c->address->street1 = street1;
  c->address->city = "Shenzhen";
  c->address->province = "Guangdong";
  c->address->postalCode = "518000";
  c->address->country = std::move(country);
  return c;
}

// Resets the fake device address book before and after every test and grants it access, so seeded
// persons and forced failures from one test cannot reach the next.
class ContactUtilsTest : public PrintOrdersTest {
 protected:
  void SetUp() override {
    PrintOrdersTest::SetUp();
    ABAddressBookTesting::reset();
    ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
    // The cache tests depend on login state 1. Asserting it here stops the test at once if the
    // base fixture logged in differently, instead of failing later on an empty cache.
    ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
  }
  void TearDown() override {
    ABAddressBookTesting::reset();
    PrintOrdersTest::TearDown();
  }
  // The persons of a seeded book, converted.
  std::vector<std::shared_ptr<GLWPeople>> devicePeople(const std::string& bookJSON) {
    // EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
    // returning void. A seed that does not read still lets the conversion run, and the caller's
    // size check then fails.
    EXPECT_TRUE(ABAddressBookTesting::seed(bookJSON));
    return GLWContactUtils::getDeviceContactList();
  }
  // Reads the recent list directly from the controller's object under kGLWRecentAddressesKey,
  // bypassing GLWContactUtils' own read path, and returns the first names in stored order.
  // Anything other than a list yields an empty vector.
  std::vector<std::string> recentFirstNames() {
    std::vector<std::string> out;
    Value stored = controller().objectForKey(kGLWRecentAddressesKey);
    if (stored.isList())
      for (const auto& c : stored.list()) out.push_back(c["firstName"].stringValue());
    return out;
  }
};

TEST_F(ContactUtilsTest, DevicePersonsBecomeOnePersonPerAddress) {
  // One device person with five addresses plus one person without any gives six people. The
  // converter emits one GLWPeople per address, and a person without addresses gets one entry whose
  // addressList stays unset. Only the first of the two e-mails is kept.
  auto people = devicePeople(R"({"persons": [
    {"id": 1, "firstName": "Wei", "lastName": "Zhang", "email": [{"value": "wei@example.com"}, {"value": "w2@example.com"}],
     "address": [
       {"label": "_$!<Home>!$_", "value": {"Street": "Line 1\nLine 2\nLine 3\nLine 4\n", "City": "Austin",
                                          "State": "  texas ", "ZIP": "73301", "CountryCode": "us"}},
       {"value": {"Street": "10 Downing St", "Country": "United Kingdom", "State": "London"}},
       {"value": {"Street": "1 Main", "CountryCode": "gb"}},
       {"value": {"Street": "", "City": "Nowhere"}},
       {"value": {"Street": "2 Rue", "Country": "Atlantis", "State": "texas"}}]},
    {"id": 2, "firstName": "Bare"}]})");
  ASSERT_EQ(people.size(), 6u);
  const auto& first = *people[0];
  EXPECT_EQ(first.displayName, "Wei");
  EXPECT_EQ(first.lastName, "Zhang");
  EXPECT_EQ(first.email, "wei@example.com");
  EXPECT_EQ(first.deviceRecordId, 1);
  const auto& a = *first.addressList->front();
  EXPECT_EQ(a.street1, "Line 1");
  EXPECT_EQ(a.street2, "Line 2");
  EXPECT_EQ(a.street3, "Line 3;Line 4") << "the ';' of the empty fifth line is removed";
  // The lower-case CountryCode "us" is upper-cased. Because the country is US, the padded state "
  // texas " is trimmed and mapped to its code "TX".
  EXPECT_EQ(a.country, "US");
  EXPECT_EQ(a.province, "TX");
  EXPECT_EQ(a.postalCode, "73301");
  // Both the name "United Kingdom" and, two entries later, the code "gb" end up as "UK" in this
  // conversion. ABPerson2glwAddress in the next test keeps "GB" instead.
  EXPECT_EQ(people[1]->addressList->front()->country, "UK");
  EXPECT_EQ(people[1]->addressList->front()->province, "London") << "a state outside the US stays";
  EXPECT_EQ(people[2]->addressList->front()->country, "UK");
  EXPECT_EQ(people[3]->addressList->front()->country, "CN") << "the kit's own country, upper-cased";
  EXPECT_EQ(people[3]->addressList->front()->street1, "");
  EXPECT_EQ(people[4]->addressList->front()->country, "CN") << "an unknown country name";
  // The fallback country is CN, not US, so the state text is left exactly as entered rather than
  // mapped to "TX".
  EXPECT_EQ(people[4]->addressList->front()->province, "texas");
  EXPECT_EQ(people[5]->displayName, "Bare");
  EXPECT_FALSE(people[5]->addressList);
}

// Round trip of a single address. ABPerson2glwAddress takes only the first three street lines
// ("a", "b", "c"; "d" is dropped) and keeps the raw upper-cased code. glwAddress2ABPerson writes
// one Home-labelled address whose Street is those lines joined by '\n'.
TEST_F(ContactUtilsTest, APersonsAddressBecomesAContactAndBack) {
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [{"id": 4, "firstName": "Ann", "lastName": "Lee",
    "address": [{"value": {"Street": "a\nb\nc\nd", "City": "Paris", "ZIP": "75001", "CountryCode": "gb"}}]}]})"));
  auto book = platform::ABAddressBook::createWithOptions();
  ASSERT_TRUE(book);
  auto person = book->personWithRecordID(4);
  ASSERT_TRUE(person);
  auto c = GLWContactUtils::ABPerson2glwAddress(*person, 0);
  EXPECT_EQ(c->firstName, "Ann");
  EXPECT_EQ(c->address->street3, "c") << "three lines only";
  EXPECT_EQ(c->address->country, "GB") << "no GB rule here";
  EXPECT_FALSE(GLWContactUtils::ABPerson2glwAddress(*person, 3)->address) << "an index out of range";

  auto made = GLWContactUtils::glwAddress2ABPerson(*c, std::nullopt);
  auto addresses = made->multiValue(platform::kABPersonAddressProperty);
  ASSERT_TRUE(addresses);
  EXPECT_EQ(addresses->labelAtIndex(0), platform::kABHomeLabel);
  EXPECT_EQ(addresses->valueAtIndex(0)["Street"].text(), "a\nb\nc");
  EXPECT_EQ(addresses->valueAtIndex(0)["Country"].text(), "GB");

  // An edit puts the joined third line back as lines and saves.
  c->deviceRecordId = 4;
  c->address->street3 = "c;d";
  c->address->city = "Lyon";
  // The edit finds the person by deviceRecordId 4 and replaces address index 0. Street3 "c;d" is
  // split back into two lines, so the saved Street is four lines again.
  GLWContactUtils::editRecordInAddressBookWithContact(*c, 0);
  // stored() returns the book as last saved, so reading it proves the save actually ran and not
  // only the in-memory change.
  auto stored = ABAddressBookTesting::stored();
  ASSERT_TRUE(stored);
  const Value& saved = (*stored)["persons"].list()[0]["address"].list()[0]["value"];
  EXPECT_EQ(saved["Street"].text(), "a\nb\nc\nd");
  EXPECT_EQ(saved["City"].text(), "Lyon");
  // Removing index 0 of the only address leaves nothing. The store may write that as null or as an
  // empty list, so the check accepts either.
  GLWContactUtils::deleteAddressFromRecordInAddressBookWithRocordId(4, 0);
  const Value after = (*ABAddressBookTesting::stored())["persons"].list()[0]["address"];
  EXPECT_TRUE(after.isNull() || after.list().empty()) << PrintOrdersTest::text(after);
}

TEST_F(ContactUtilsTest, AFailedDeviceSaveShowsItsAlert) {
  platform::UiDriver driver(platform::ScreenProfile::phone375x667);
  // With Save forced to fail, saveContactToAddressBook has to surface an alert. settle lets the
  // queued UI work run before the dump is searched for its title and message.
  ABAddressBookTesting::setFailing(ABAddressBookTesting::Operation::Save, true);
  GLWContactUtils::saveContactToAddressBook(GLWContactUtils::glwAddress2ABPerson(*contact("Ann", "1 Road"), std::nullopt));
  driver.settle();
  const std::string dump = driver.dump();
  EXPECT_NE(dump.find("Save Contact Error"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Sorry, could not save contact to device"), std::string::npos);
}

TEST_F(ContactUtilsTest, ValidationKeysByLocaleAndCountry) {
  struct Case {
    const char* locale;
    std::optional<std::string> country;
    std::optional<std::string> street2;
    std::optional<std::string> province;
    std::vector<std::string> keys;
  };
  // Under de_DE and fr_FR street 2 is required, and whitespace-only text counts as missing. Under
  // zh_Hans_CN street 2 is optional and a province is required only for US. An empty province
  // passes for "United Kingdom", and an empty country gives the country key.
  const std::vector<Case> cases = {
      {"de_DE", "DE", std::nullopt, "Bayern", {kGLWAddressErrorStreet2}},
      {"de_DE", "DE", " \t", "Bayern", {kGLWAddressErrorStreet2}},
      {"fr_FR", "FR", "", std::nullopt, {kGLWAddressErrorStreet2}},
      {"zh_Hans_CN", "CN", std::nullopt, "Guangdong", {}},
      {"zh_Hans_CN", "FR", std::nullopt, std::nullopt, {}},
      {"zh_Hans_CN", "US", std::nullopt, std::nullopt, {kGLWAddressErrorProvince}},
      {"zh_Hans_CN", "United Kingdom", std::nullopt, "", {}},
      {"zh_Hans_CN", "", std::nullopt, "x", {kGLWAddressErrorCountry}},
  };
  for (const auto& c : cases) {
    // The locale is set before each case because the street 2 rule reads the global locale at
    // validation time.
    controller().setGlobalLocale(c.locale);
    auto a = contact("Ann", "1 Road", c.country);
    a->address->street2 = c.street2;
    a->address->province = c.province;
    EXPECT_EQ(GLWContactUtils::validateAddressBookToReturnErrorList(*a), c.keys)
        << c.locale << " " << c.country.value_or("-");
  }
  // Everything missing: every key in order; the last name takes no part.
  controller().setGlobalLocale("de_DE");
  // A default GLWAddressBook has no address at all, so every field is missing. de_DE also makes
  // street 2 required, which gives all seven keys in a fixed order, with country first and postal
  // code last.
  GLWAddressBook empty;
  EXPECT_EQ(GLWContactUtils::validateAddressBookToReturnErrorList(empty),
            (std::vector<std::string>{kGLWAddressErrorCountry, kGLWAddressErrorFirstName, kGLWAddressErrorStreet1,
                                      kGLWAddressErrorStreet2, kGLWAddressErrorCity, kGLWAddressErrorProvince,
                                      kGLWAddressErrorPostalCode}));
  EXPECT_FALSE(GLWContactUtils::validateAddressBook(empty));
}

TEST(ContactUtilsRules, ServiceErrorsToKeys) {
  // Builds an error in the publisher auth domain whose user info holds only errorDescription, the
  // text that codes 24 and 31 are parsed from.
  auto error = [](std::int64_t code, const char* description) {
    return platform::Error(kGLWPublisherAuthDomain, code,
                           Value(platform::Dict{{"errorDescription", Value(description)}}));
  };
  struct Case {
    platform::Error error;
    bool ignoreDuplicates;
    std::vector<std::string> keys;
  };
  // Mapping by code: 29 gives the duplicate key, or nothing when duplicates are ignored. 27 and 28
  // give first and last name, and 31 gives whatever field names appear in the description. For 24,
  // field tokens are read from the description: "streetmailing2" yields street 2 but not street 1.
  // "zipmailing" yields the combined province/postal-code key. Code 24 without a description gives
  // no key, and other codes or domains give the unknown key.
  const std::vector<Case> cases = {
      {error(29, ""), false, {kGLWAddressErrorDuplicate}},
      {error(29, ""), true, {}},
      {error(27, ""), false, {kGLWAddressErrorFirstName}},
      {error(28, ""), false, {kGLWAddressErrorLastName}},
      {error(24, "bad streetmailing2 and citymailing"), false, {kGLWAddressErrorStreet2, kGLWAddressErrorCity}},
      {error(24, "streetmailing statemailing zipmailing"), false,
       {kGLWAddressErrorStreet1, kGLWAddressErrorProvince, kGLWAddressErrorProvincePostalCode}},
      {error(31, "First Name, Last Name"), false, {kGLWAddressErrorFirstName, kGLWAddressErrorLastName}},
      {platform::Error(kGLWPublisherAuthDomain, 24), false, {}},
      {error(55, "citymailing"), false, {kGLWAddressErrorUnknown}},
      {platform::Error("NSURLErrorDomain", 29), false, {kGLWAddressErrorUnknown}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GLWContactUtils::handleAddressBookError(c.error, c.ignoreDuplicates), c.keys) << c.error.code;
}

TEST(ContactUtilsRules, CodesFromNames) {
  // Input is trimmed of spaces, tabs and newlines and matched case-insensitively. "usa", "United
  // States of America", "Deutschland" and "schweiz" map to codes, and "uk" maps to "UK". "gb",
  // unknown names and absent text give std::nullopt.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> countries = {
      {"  usa ", "US"}, {"United States of America", "US"}, {"Deutschland", "DE"}, {"gb", std::nullopt},
      {"uk", "UK"},     {"\tschweiz\n", "CH"},               {"Atlantis", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& [text, code] : countries)
    EXPECT_EQ(GLWContactUtils::getCountryCodeFromString(text), code) << text.value_or("(none)");
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> states = {
      {" NEW YORK ", "NY"}, {"ca", "CA"}, {"district of columbia", "DC"}, {"Bavaria", std::nullopt}};
  for (const auto& [text, code] : states)
    EXPECT_EQ(GLWContactUtils::getStateCodeFromString(text), code) << text.value_or("(none)");
}

TEST(ContactUtilsRules, NamesAndOrderAddresses) {
  GLWPeople p;
  p.email = "a@b.c";
  // Without a display name the e-mail stands in for both the first and the full name. Once
  // name->givenName is set, it takes precedence over displayName for the first name.
  EXPECT_EQ(GLWContactUtils::getFirstNameForContact(p), "a@b.c");
  EXPECT_EQ(GLWContactUtils::getFullNameForContact(p), "a@b.c");
  p.displayName = "Ann";
  p.lastName = "Lee";
  EXPECT_EQ(GLWContactUtils::getFullNameForContact(p), "Ann Lee");
  p.name = std::make_shared<GLWContactName>();
  p.name->givenName = "Annie";
  EXPECT_EQ(GLWContactUtils::getFirstNameForContact(p), "Annie");
  GLWAddressBook c;
  c.firstName = "Bo";
  c.lastName = "";
  c.email = "bo@x.y";
  // The full name from an address-book entry needs a non-empty last name; an empty one falls back
  // to the e-mail.
  EXPECT_EQ(GLWContactUtils::getFullNameForAddrbook(c), "bo@x.y") << "an empty last name";

  struct Case {
    std::optional<std::string> name;
    const char* first;
    const char* last;
  };
  // An order address carries one name string. The first word becomes the first name and the second
  // word the last name, so "Wei Ming Zhang" gives Wei/Ming and drops "Zhang". A single word gets
  // "." as the last name, and no name gives " " and ".".
  for (const auto& k : std::vector<Case>{{"Wei Ming Zhang", "Wei", "Ming"}, {"Cher", "Cher", "."}, {std::nullopt, " ", "."}}) {
    GLWOrderAddress order;
    order.name = k.name;
    order.street1 = "1 Road";
    order.country = "CN";
    auto converted = GLWContactUtils::convertOrderAddressToAddressBook(&order);
    EXPECT_EQ(converted->firstName, k.first);
    EXPECT_EQ(converted->lastName, k.last);
    EXPECT_EQ(converted->address->street1, "1 Road");
  }
  // A null order address converts to null rather than to an empty contact.
  EXPECT_FALSE(GLWContactUtils::convertOrderAddressToAddressBook(nullptr));
}

TEST(ContactUtilsRules, BaseContactsAndZipCharacters) {
  auto a = contact("Ann", "1 Road");
  auto b = contact("Ann", "1 Road");
  b->email = "other";
  b->contactId = "X";
  // Only names and address fields are compared. A differing e-mail or contactId still counts as
  // the same base contact.
  EXPECT_TRUE(GLWContactUtils::isBaseContact(*a, *b)) << "e-mail and ids take no part";
  b->address->street2 = "";
  EXPECT_FALSE(GLWContactUtils::isBaseContact(*a, *b)) << "\"\" against none";
  a->address->street2 = "";
  EXPECT_TRUE(GLWContactUtils::isBaseContact(*a, *b));
  a->lastName.reset();
  b->lastName.reset();
  // Two contacts that both lack a last name do not match: an absent value is not treated as equal
  // to another absent value.
  EXPECT_FALSE(GLWContactUtils::isBaseContact(*a, *b)) << "absent equals nothing";

  // basicValidateZip accepts empty text, ASCII letters, digits and spaces. It rejects a hyphen, a
  // full-width digit and an absent value.
  for (const auto& [text, ok] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {"", true}, {"SW1A 1AA", true}, {"518000", true}, {"75-001", false}, {"5180０0", false}, {std::nullopt, false}})
    EXPECT_EQ(GLWContactUtils::basicValidateZip(text), ok) << text.value_or("(none)");
}

TEST_F(ContactUtilsTest, TheRecentCacheKeepsFiveNewestFirstWithoutReordering) {
  // Each write goes to the front of the list, so writing A to E in turn stores them newest first.
  for (const char* name : {"A", "B", "C", "D", "E"}) GLWContactUtils::writeRecentAddressToCache(*contact(name, "1 Road"));
  EXPECT_EQ(recentFirstNames(), (std::vector<std::string>{"E", "D", "C", "B", "A"}));
  GLWContactUtils::writeRecentAddressToCache(*contact("F", "1 Road"));
  EXPECT_EQ(recentFirstNames(), (std::vector<std::string>{"F", "E", "D", "C", "B"})) << "the oldest is dropped";
  auto again = contact("C", "1 Road");
  again->contactId = "new-id";
  GLWContactUtils::writeRecentAddressToCache(*again);
  // The second "C" differs from the cached one only by contactId. It is not written, and the
  // cached entry keeps its place instead of moving to the front.
  EXPECT_EQ(recentFirstNames(), (std::vector<std::string>{"F", "E", "D", "C", "B"})) << "not even its position";
  GLWContactUtils::writeRecentAddressToCache(*contact("", "1 Road"));
  EXPECT_EQ(recentFirstNames().size(), 5u) << "an invalid contact is not written";
  // The batch writes G and then H, so H ends first. The five-entry cap pushes C and B off the end,
  // leaving H,G,F,E,D.
  GLWContactUtils::writeRecentAddressesToCache({contact("G", "1 Road"), contact("H", "1 Road")});
  EXPECT_EQ(recentFirstNames(), (std::vector<std::string>{"H", "G", "F", "E", "D"}));

  // Each write is flushed: the user defaults read again from disk hold the list.
  platform::UserDefaults::standard().reload();
  const std::string stored =
      PrintOrdersTest::text(platform::UserDefaults::standard().objectForKey(kGLWStoredDataKey));
  EXPECT_NE(stored.find(R"("firstName":"H")"), std::string::npos) << stored;

  // My address and the last mail-order address each have their own key and read back independently
  // of the recent list.
  GLWContactUtils::writeMyAddressToCache(*contact("Me", "2 Road"));
  GLWContactUtils::writeLastMailOrderAddressToCache(*contact("Last", "3 Road"));
  EXPECT_EQ(GLWContactUtils::readFromCacheForKey(kGLWMyAddressKey)["firstName"].text(), "Me");
  EXPECT_EQ(GLWContactUtils::readLastMailOrderAddressFromCache()["firstName"].text(), "Last");
}

// Reads and writes depend on login state 1. With the login settings cleared, reads return null and
// writes are dropped. After the settings are restored, only the earlier "A" is cached and no
// my-address entry exists.
TEST_F(ContactUtilsTest, NothingIsReadOrWrittenOutsideLoginStateOne) {
  GLWContactUtils::writeRecentAddressToCache(*contact("A", "1 Road"));
  ASSERT_EQ(recentFirstNames().size(), 1u);
  // The original settings are kept so the test can restore them before checking what was written.
  const auto settings = controller().auth()->getLoginSettings();
  controller().auth()->setLoginSettings(std::nullopt);
  ASSERT_NE(GLWAuthUtils::currentLoggedInState(), 1);
  EXPECT_TRUE(GLWContactUtils::readFromCacheForKey(kGLWRecentAddressesKey).isNull());
  GLWContactUtils::writeRecentAddressToCache(*contact("B", "1 Road"));
  GLWContactUtils::writeMyAddressToCache(*contact("Me", "1 Road"));
  controller().auth()->setLoginSettings(settings);
  EXPECT_EQ(recentFirstNames(), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(GLWContactUtils::readFromCacheForKey(kGLWMyAddressKey).isNull());
}

TEST_F(ContactUtilsTest, ShippingRulesAndTheStepAfterAChosenContact) {
  // The domestic check accepts either the kit country's name or its code.
  EXPECT_TRUE(GLWContactUtils::isAddressDomestic(std::optional<std::string>("china")));
  EXPECT_TRUE(GLWContactUtils::isAddressDomestic(std::optional<std::string>("CN")));
  EXPECT_FALSE(GLWContactUtils::isAddressDomestic(std::optional<std::string>("Atlantis")));
  EXPECT_TRUE(GLWContactUtils::restrictShippingToLocalAddress()) << "the kit's country is not US";
  // With no order address set, shipping switches to local; once an order address is set, it does
  // not.
  EXPECT_TRUE(GLWContactUtils::changeShippingToLocalAddress()) << "no order address";
  controller().setOrderAddress(contact("A", "1 Road"));
  EXPECT_FALSE(GLWContactUtils::changeShippingToLocalAddress());

  // The product's mrchId 1001 matches a shipping entry keyed 1001 that offers method "UIN", which
  // is what makes international shipping available here.
  auto project = std::make_shared<GLWProjectBase>();
  auto info = std::make_shared<GLWProductInfo>();
  info->mrchId = 1001;
  project->setProductInfo(info);
  controller().setProject(project);
  auto options = std::make_shared<GLWShippingOptions>();
  options->shippingMrchIds.emplace();
  auto method = std::make_shared<GLWShippingOptionsMrchShippingOptions>("UIN", std::nullopt, nullptr);
  options->shippingMrchIds->push_back(std::make_shared<GLWShippingOptionsShippingMrch>(
      Value(1001), std::vector<std::shared_ptr<GLWShippingOptionsMrchShippingOptions>>{method}));
  controller().setShippingOptions(options);
  EXPECT_TRUE(GLWContactUtils::isInternationalShippingAvailable());

  platform::UiDriver driver(platform::ScreenProfile::phone375x667);
  holdCheckoutStartUpResults();
  auto summary = std::make_shared<GLWOrderSummaryViewController>();
  // The summary screen is made the navigation root inside a window, so its appear count and the
  // top view controller can be observed after each evaluation.
  controller().initializeNavController(summary);
  driver.window().setRootViewController(controller().navigationController());
  driver.settle();
  auto order = std::make_shared<GLWOrder>();
  order->shippingOption = "UIN";
  controller().setServerOrder(order);
  // Domestic: the shipping option "UIN" is cleared and the summary told.
  GLWContactUtils::evaluateContactCountryAndProceedToSummaryScreen(*contact("A", "1 Road", "CN"));
  // The domestic path clears the order's shipping option and triggers the summary's
  // view-will-appear once.
  EXPECT_FALSE(order->shippingOption);
  EXPECT_EQ(summary->orderViewWillAppearCount(), 1);
  // Foreign with international shipping: any option cleared, the summary stays up.
  order->shippingOption = "UFC";
  GLWContactUtils::evaluateContactCountryAndProceedToSummaryScreen(*contact("A", "1 Road", "DE"));
  EXPECT_FALSE(order->shippingOption);
  EXPECT_EQ(controller().navigationController()->topViewController(), summary.get());
  // Foreign without: the alert.
  controller().setShippingOptions(nullptr);
  GLWContactUtils::evaluateContactCountryAndProceedToSummaryScreen(*contact("A", "1 Road", "DE"));
  // settle lets the alert be presented before the dump is searched for its message.
  driver.settle();
  EXPECT_NE(driver.dump().find("Sorry, International shipping is not available for this product"), std::string::npos)
      << driver.dump();
}

}  // namespace
