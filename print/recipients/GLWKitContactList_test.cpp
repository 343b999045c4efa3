// The contact list: the table's sort, filter, grouping and search as tables
// over small sets of people; the screen as the factory makes it (panels by
// context, scrolling, search typed through the driver, the reload after a
// sign-in, the failed collection's alert, interaction); golden dumps on the
// 320 and 414-point phones and on the tablet.
#include "print/recipients/GLWKitContactListController.h"

#include <set>

#include "print/recipients/GLWContactUtils.h"
#include "print/recipients/recipient_screens_support.h"

namespace {

using namespace recipients_test;
using platform::Dict;
using platform::ScreenProfile;
using platform::Value;

// Tests the contact list in two layers: the table's pure functions and the screen as the factory
// builds it. The table tests call GLWContactListTable::charIndex, build and search on small sets
// made with `person`, and compare the result through titlesWithRows, which flattens the sections
// into "Title:name" strings in section order. The screen tests open screen 10 with a context from
// `context()`, then drive it through `driver_` (tap, type, scroll, advance, settle) and read the
// screen's state accessors, its frames and the driver's text dump. Device and website choices are
// made before `open`, because the screen reads them when it is built.
std::vector<std::string> titlesWithRows(const GLWPeopleSections& sections, const std::vector<std::string>& titles) {
  std::vector<std::string> out;
  // Section s is named by titles[s], so this relies on build and search returning no more sections
  // than the index has titles.
  for (std::size_t s = 0; s < sections.size(); ++s)
    for (const auto& p : sections[s])
      out.push_back(titles[s] + ":" + p->displayName.value_or(p->lastName.value_or("?")));
  return out;
}

// Adds nothing to RecipientScreensTest; it exists so the pure table tests get their own suite
// name.
class ContactListTableTest : public RecipientScreensTest {};

TEST_F(ContactListTableTest, SortFilterAndGroupingByCase) {
  // One case per rule: the input people, the order type flag and the expected rows in their exact
  // order. An empty rows list means nobody is listed.
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<GLWPeople>> people;
    bool mailForMe;
    std::vector<std::string> rows;
  };
  // As the expected rows show, a "-" argument leaves that field out: person("-", "Xu", "Fan") has
  // no display name, so its row shows the last name "Xu" under F. The people sit in the section of
  // their first letter, so in the first case Amy, Bob and Zed land under A, B and Z whatever their
  // last names are.
  const Case cases[] = {
      {"sorted by last name, then display name",
       {person("Zed", "Alpha"), person("Amy", "beta"), person("Bob", "Alpha")},
       false,
       {"A:Amy", "B:Bob", "Z:Zed"}},
      {"equal duplicates without phone give one row, the first in sort order",
       {person("Li", "Wang", "-", "-", "CN", "-", "2 Road"), person("Li", "Wang"), person("Li", "Wang")},
       false,
       {"L:Li", "L:Li"}},
      {"a phone with or without spaces is left out; one of spaces only is listed",
       {person("Ann", "-", "-", "-", "CN", "12 34"), person("Ben", "-", "-", "-", "CN", "1234"),
        person("Cat", "-", "-", "-", "CN", "   ")},
       false,
       {"C:Cat"}},
      {"no address is left out", {person("Dan", "-", "-", "-", "noaddress"), person("Eve")}, false, {"E:Eve"}},
      {"a digit and a symbol go under #", {person("9 Lives"), person("#tag"), person("Ola")}, false,
       {"O:Ola", "#:#tag", "#:9 Lives"}},
      {"given name, then e-mail, then N",
       {person("-", "Xu", "Fan"), person("-", "Yu", "-", "gus@x"), person("-", "Zu")},
       false,
       {"F:Xu", "G:Yu", "N:Zu"}},
      {"mailForMe leaves out people without a country", {person("Hal", "-", "-", "-", "-"), person("Ivy")}, true,
       {"I:Ivy"}},
      {"mailOrder lists them", {person("Hal", "-", "-", "-", "-"), person("Ivy")}, false, {"H:Hal", "I:Ivy"}},
  };
  // The en_US index is shared by every case, so each expected row's title comes from the same 27
  // titles.
  const auto titles = GLWContactListTable::charIndex("en_US");
  for (const Case& c : cases) {
    const auto sections = GLWContactListTable::build(c.people, c.mailForMe, titles);
    EXPECT_EQ(titlesWithRows(sections, titles), c.rows) << c.what;
  }
}

// The plain index is A to Z plus "#", 26 + 1 = 27. German adds Ä, Ö, ß and Ü right after A, O, S
// and U, 27 + 4 = 31, and "#" still comes last.
TEST_F(ContactListTableTest, TheIndexHas27TitlesOr31InGerman) {
  const auto plain = GLWContactListTable::charIndex("en_US");
  ASSERT_EQ(plain.size(), 27u);
  EXPECT_EQ(plain.front(), "A");
  EXPECT_EQ(plain.back(), "#");
  const auto german = GLWContactListTable::charIndex("de_DE");
  ASSERT_EQ(german.size(), 31u);
  const std::vector<std::string> expected{"A", "Ä", "B", "C", "D", "E", "F", "G", "H", "I", "J",
                                          "K", "L", "M", "N", "O", "Ö", "P", "Q", "R", "S", "ß",
                                          "T", "U", "Ü", "V", "W", "X", "Y", "Z", "#"};
  EXPECT_EQ(german, expected);
}

// A search returns one section per index title even when a section has no match, so the section
// count stays at 27. titlesWithRows shows only the rows that matched.
TEST_F(ContactListTableTest, SearchDropsSpacesAndKeepsEverySection) {
  const auto titles = GLWContactListTable::charIndex("en_US");
  const auto sections = GLWContactListTable::build(
      {person("Cai", "Wang", "Cai"), person("Bo", "Li", "Bo"), person("-", "Zhang"), person("Ann", "-", "Ann")}, false,
      titles);
  struct Case {
    const char* query;
    std::vector<std::string> rows;
  };
  // Spaces in the query are ignored, so "Wang C" finds what "WangC" finds. Matching ignores case,
  // and given name followed by family name also matches ("caiwa"). A fragment in the middle of a
  // name matches too: "han" finds Zhang.
  const Case cases[] = {
      {"WangC", {"C:Cai"}},   {"Wang C", {"C:Cai"}},    {"caiwa", {"C:Cai"}},
      {"han", {"N:Zhang"}},   {" a n n ", {"A:Ann"}},   {"xyz", {}},
  };
  for (const Case& c : cases) {
    const auto found = GLWContactListTable::search(sections, c.query);
    EXPECT_EQ(found.size(), titles.size()) << c.query;
    EXPECT_EQ(titlesWithRows(found, titles), c.rows) << c.query;
  }
}

// `context` builds what the factory passes to screen 10. The order type defaults to "mailOrder",
// and recentContactList is always present, as an empty list when nothing is given. `title` returns
// "" when the navigation title view is not a label. `three()` holds one person whose name starts
// with a digit, so the "#" section is filled as well.
class ContactListScreenTest : public RecipientScreensTest {
 protected:
  Value context(const std::vector<std::shared_ptr<GLWPeople>>& contacts,
                const std::vector<std::shared_ptr<GLWPeople>>& recent, const std::string& orderType = "mailOrder") {
    Dict c{{"contactList", people(contacts)}, {"orderType", Value(orderType)}};
    c["recentContactList"] = people(recent);
    return Value(std::move(c));
  }
  std::string title(platform::ViewController& screen) {
    auto* label = dynamic_cast<platform::Label*>(screen.navigationItem().titleView().get());
    return label ? label->text() : "";
  }
  std::vector<std::shared_ptr<GLWPeople>> three() {
    return {person("Cai", "Wang", "Cai"), person("Bo", "Li", "Bo"), person("9 Lives")};
  }
};

// Of the three recent people passed in, the screen keeps only the newest, the first in the list.
// The panel height is rows × 57 + 72, so 57 + 72 = 129 here. While the recent panel shows, the
// page scrolls and the contact table does not.
TEST_F(ContactListScreenTest, OneRecentRowFromThreeAndThePageScrolls) {
  auto& list = open<GLWKitContactListController>(10, context(three(), three()));
  EXPECT_EQ(list.recentContactList().size(), 1u);
  EXPECT_EQ(list.recentContactList()[0]->displayName, "Cai") << "the newest";
  EXPECT_FALSE(list.recentContactsView->isHidden());
  EXPECT_EQ(list.recentContactsView->frame().size.height, 57 + 72);
  EXPECT_TRUE(list.baseScrollView->isScrollEnabled());
  EXPECT_FALSE(list.sfContactListTableView->isScrollEnabled());
  const std::string dump = driver_->dump();
  EXPECT_NE(dump.find("text=\"ALL CONTACTS\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"RECENT\""), std::string::npos);
  EXPECT_NE(dump.find("text=\"Bo Li\""), std::string::npos) << dump;
}

// Three valid recent addresses go into the cache, and one contact, Dee, goes into the account on
// the server. A refresh flag followed by viewWillAppear then starts a new collection.
TEST_F(ContactListScreenTest, TheReloadThroughACollectionShowsEveryRecentContact) {
  auto& list = open<GLWKitContactListController>(10, context(three(), three()));
  for (const char* name : {"Ann", "Ben", "Cat"}) {
    GLWAddressBook recent;
    recent.firstName = name;
    recent.lastName = "Ma";
    recent.address = std::make_shared<GLWAddressBookAddress>();
    recent.address->street1 = "1 Road";
    recent.address->city = "Wuhan";
    recent.address->country = "CN";
    recent.address->province = "Hubei";
    recent.address->postalCode = "430000";
    recent.phoneNumber = "13800000000";
    // If validation fails, the first error key becomes the failure message, so a broken fixture
    // says which field was rejected.
    ASSERT_TRUE(GLWContactUtils::validateAddressBook(recent))
        << GLWContactUtils::validateAddressBookToReturnErrorList(recent).front();
    GLWContactUtils::writeRecentAddressToCache(recent);
  }
  print->addRecipient(kUser, Value(Dict{{"typeName", Value("contactType")},
                                        {"firstName", Value("Dee")},
                                        {"lastName", Value("Ma")},
                                        {"address", Value(Dict{{"typeName", Value("addressType")},
                                                               {"street1", Value("2 Road")},
                                                               {"city", Value("Wuhan")},
                                                               {"country", Value("CN")}})}}));
  list.setIsRefreshNeeded(true);
  list.viewWillAppear(false);
  // While the collection runs, the groups are empty and the add button is disabled. Both come back
  // when the answer arrives.
  EXPECT_TRUE(list.groupedContactList().empty()) << "emptied while the collection runs";
  EXPECT_FALSE(list.addContactButton->isEnabled());
  // The collection answers asynchronously, so the test turns the main loop until the one server
  // contact arrives, within the bound of 10.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return list.inputContactList().size() == 1; }, 10));
  driver_->settle();
  EXPECT_EQ(list.recentContactList().size(), 3u) << "all of them after a reload";
  // After a reload every cached recent contact is shown: 3 × 57 + 72 = 243.
  EXPECT_EQ(list.recentContactsView->frame().size.height, 3 * 57 + 72);
  EXPECT_TRUE(list.addContactButton->isEnabled());
  EXPECT_NE(driver_->dump().find("Dee"), std::string::npos) << driver_->dump();
  EXPECT_EQ(GLWKitContactListController::cw()->delegate().get(),
            static_cast<GLWContactCollectionWrapperDelegate*>(&list));
}

// A missing recentContactList key and an empty list must behave the same. With no recent panel,
// the table takes over scrolling from the page.
TEST_F(ContactListScreenTest, NoRecentHidesThePanelAndTheTableScrolls) {
  for (const bool withKey : {true, false}) {
    Dict c{{"contactList", people(three())}};
    if (withKey) c["recentContactList"] = Value(platform::List{});
    auto& list = open<GLWKitContactListController>(10, Value(c));
    EXPECT_TRUE(list.recentContactsView->isHidden()) << withKey;
    EXPECT_EQ(list.recentContactsView->frame().size.height, 0);
    EXPECT_FALSE(list.baseScrollView->isScrollEnabled());
    EXPECT_TRUE(list.sfContactListTableView->isScrollEnabled());
    EXPECT_EQ(list.myContactsView->frame().origin.y, 20) << "signed in: no sign-in panel above";
  }
}

// The text is typed through the search field, so searchBarTextDidChange runs for each character.
TEST_F(ContactListScreenTest, SearchTypedWithASpaceFindsTheContact) {
  auto& list = open<GLWKitContactListController>(10, context(three(), {}));
  driver_->tap(list.searchBar->searchField());
  driver_->type("Wang C");
  ASSERT_TRUE(list.filteredTableData());
  std::string dump = driver_->dump();
  EXPECT_NE(dump.find("text=\"Cai Wang\""), std::string::npos) << dump;
  EXPECT_EQ(dump.find("text=\"Bo Li\""), std::string::npos) << dump;
  auto& table = *list.sfContactListTableView;
  EXPECT_EQ(list.numberOfSectionsInTableView(table), 27) << "every title stays";
  // Section 1 (B) has no match, so its header height is 0. Section 2 (C) keeps its 35-point
  // header.
  EXPECT_EQ(list.tableViewHeightForHeaderInSection(table, 1), 0) << "B has no match";
  EXPECT_EQ(list.tableViewHeightForHeaderInSection(table, 2), 35);
  // Six backspaces delete all of "Wang C", and an empty query clears the filter back to the
  // grouped list.
  driver_->backspace(6);
  EXPECT_FALSE(list.filteredTableData());
  EXPECT_NE(driver_->dump().find("text=\"Bo Li\""), std::string::npos);
}

// Disabling interaction dims the add button to alpha 0.5. A failed collection turns interaction
// back on and keeps the three people already loaded.
TEST_F(ContactListScreenTest, AFailedCollectionShowsThePlainAlertAndKeepsTheList) {
  auto& list = open<GLWKitContactListController>(10, context(three(), {}));
  list.setInteractionEnabled(false);
  EXPECT_FALSE(list.addContactButton->isEnabled());
  EXPECT_EQ(list.addContactButton->alpha(), 0.5);
  list.contactCollectionFailed(platform::Error("GLWErrorDomain", 3, std::string("down")));
  driver_->settle();
  EXPECT_EQ(driver_->alert().title(), "Contact Collection Failed");
  EXPECT_EQ(driver_->alert().message(), "Failed with error:");
  EXPECT_TRUE(list.addContactButton->isEnabled());
  driver_->alert().tap("OK");
  EXPECT_EQ(list.inputContactList().size(), 3u);
}

// Access is denied before the screen opens, so the access-denied note panel is shown. Tapping tips
// must leave the list as the top screen.
TEST_F(ContactListScreenTest, TheTipsButtonHasNoEffect) {
  platform::ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusDenied);
  auto& list = open<GLWKitContactListController>(10, context(three(), {}));
  EXPECT_FALSE(list.mainLabelView->isHidden());
  EXPECT_NE(driver_->dump().find("Access to local contacts has been denied."), std::string::npos);
  driver_->tap(*list.showTipsButton);
  driver_->settle();
  EXPECT_EQ(controller().getTopViewController(), &list);
}

// With 30 people and a recent panel on the 320×568 phone, the page can scroll past the contacts
// panel.
TEST_F(ContactListScreenTest, ThePageAndTheTableHandScrollingToEachOther) {
  std::vector<std::shared_ptr<GLWPeople>> many;
  for (int i = 0; i < 30; ++i) many.push_back(person("P" + std::to_string(i), "Li"));
  // The 4-inch phone's page reaches past the contacts panel's top.
  useDevice(ScreenProfile::phone320x568);
  auto& list = open<GLWKitContactListController>(10, context(many, three()));
  auto& page = *list.baseScrollView;
  auto& table = *list.sfContactListTableView;
  ASSERT_TRUE(page.isScrollEnabled());
  // The page stops 13 points above the contacts panel. A scroll to 5 points beyond that is clamped
  // back to `top`, and the table then takes over scrolling.
  const double top = list.myContactsView->frame().origin.y - 13;
  driver_->scrollTo(page, {0, top + 5});
  driver_->advance(1);
  EXPECT_EQ(page.contentOffset().y, top) << "the page stops with the contacts panel near its top";
  EXPECT_TRUE(table.isScrollEnabled());
  EXPECT_FALSE(page.isScrollEnabled());
  driver_->scrollTo(table, {0, 200});
  driver_->advance(1);
  EXPECT_FALSE(page.isScrollEnabled());
  driver_->scrollTo(table, {0, 0});
  driver_->advance(1);
  // Back at the table's top offset, scrolling passes back to the page.
  EXPECT_FALSE(table.isScrollEnabled()) << "back at the table's top the page takes over";
  EXPECT_TRUE(page.isScrollEnabled());
}

// Forty people on the 414-point phone force the table to reuse cells. The set of label widths must
// stay the single width seen before scrolling: adjustViewWidthToScreenWidth adds 414 − 320 = 94
// points.
TEST_F(ContactListScreenTest, ReusedCellsKeepTheirWidths) {
  std::vector<std::shared_ptr<GLWPeople>> many;
  for (int i = 0; i < 40; ++i) many.push_back(person("P" + std::to_string(i), "Li"));
  useDevice(ScreenProfile::phone414x736);
  auto& list = open<GLWKitContactListController>(10, context(many, {}));
  auto labelWidths = [&] {
    std::set<double> widths;
    for (auto* cell : driver_->find<GLWKitContactListCell>()) widths.insert(cell->cellLabel->frame().size.width);
    return widths;
  };
  const auto before = labelWidths();
  ASSERT_EQ(before.size(), 1u);
  for (double y : {800.0, 1600.0, 0.0}) {
    driver_->scrollTo(*list.sfContactListTableView, {0, y});
    driver_->advance(1);
    EXPECT_EQ(labelWidths(), before) << "at " << y;
  }
}

// In a mailForMe order Hal, who has no country, is left out, and the nameless person is shown as
// "No Name". That leaves two rows, both multi-recipient cells with a check box and a hidden arrow.
// The kit's recipient set starts empty, not absent.
TEST_F(ContactListScreenTest, MailForMeUsesTheCheckBoxCellsAndLeavesOutContactsWithoutCountry) {
  auto nameless = person("-", "-");
  auto& list = open<GLWKitContactListController>(
      10, context({person("Cai", "Wang"), person("Hal", "-", "-", "-", "-"), nameless}, {}, "mailForMe"));
  EXPECT_EQ(title(list), "RECIPIENTS");
  auto cells = driver_->find<GLWKitContactListCell>();
  ASSERT_EQ(cells.size(), 2u);
  for (auto* cell : cells) {
    EXPECT_EQ(cell->reuseIdentifier(), "GLWKitContactListMultiCell");
    ASSERT_TRUE(cell->checkboxImgView);
    EXPECT_TRUE(cell->arrowImageView->isHidden());
  }
  const std::string dump = driver_->dump();
  EXPECT_EQ(dump.find("text=\"Hal\""), std::string::npos) << "no country: international";
  EXPECT_NE(dump.find("text=\"No Name\""), std::string::npos) << dump;
  ASSERT_TRUE(controller().selectedContactsList());
  EXPECT_TRUE(controller().selectedContactsList()->empty());
}

// The Chinese website with a signed-in user id makes the screen use its own texts. Each of the
// four strings must appear in the dump.
TEST_F(ContactListScreenTest, TheChineseKitShowsItsOwnTexts) {
  useWebsite("glimpera_cn", "zh_Hans_CN");
  signIn(controller().auth(), kUser, "secret");
  signInWithUserId();
  open<GLWKitContactListController>(10, context(three(), {}));
  const std::string dump = driver_->dump();
  for (const char* text : {"收货地址", "全部联系人", "新增收货地址", "搜索地址"})
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
}

// Each device gets a fresh controller and website before the screen opens, so earlier devices
// leave no state behind. Each dump is compared with its own golden file.
TEST_F(ContactListScreenTest, GoldenDumpsPerDevice) {
  const std::pair<const ScreenProfile*, const char*> devices[] = {
      {&ScreenProfile::phone320x568, "contact_list_320"},
      {&ScreenProfile::phone414x736, "contact_list_414"},
      {&ScreenProfile::tablet768x1024, "contact_list_tablet"}};
  for (const auto& [profile, name] : devices) {
    useDevice(*profile);
    controller().resetForTesting();
    useWebsite("glimpera_cn", "en_US");
    open<GLWKitContactListController>(10, context(three(), three()));
    expectGolden(name, driver_->dump());
  }
}

}  // namespace
