// The recipient selection on the contact list and the recent contacts table,
// driven through the UI driver over real HTTP against the local print
// service and the geocoding stand-in: "mailOrder" taps (validated, saved,
// made the order address; an existing contact under its id; an invalid one
// to the edit screen), the own address; "mailForMe" ticking and unticking
// with the postal-code check, the header and its Done, the address group
// with its per-contact answers; the recent table's rows, picks and the
// return address of a signature pack.
#include "print/recipients/GLWKitContactListController.h"

#include "platform/image/named_images.h"
#include "print/orders/GLWProjectBase.h"
#include "print/recipients/GLWKitContactEditController.h"
#include "print/recipients/GLWRecentContactsTableViewController.h"
#include "print/recipients/selection_test_support.h"

namespace {

using namespace recipients_test;
using platform::Dict;
using platform::IndexPath;
using platform::Value;

// Fixture helpers that open the contact list the way the recipient flow does, then read back its
// checkboxes, title and own-address choices.
class RecipientSelection : public RecipientSelectionTest {
 protected:
  // Builds the context the list opens with: `contactList` and `orderType` always,
  // `recentContactList` and `myAddress` only when given. Without a recent list or an own address,
  // those keys are left out entirely rather than set empty. It returns the opened controller, so
  // tests can reach its tables and buttons.
  GLWKitContactListController& openList(const std::string& orderType, const std::vector<std::shared_ptr<GLWPeople>>& all,
                                        const std::vector<std::shared_ptr<GLWPeople>>& recent = {},
                                        std::shared_ptr<GLWAddressBook> mine = nullptr) {
    Dict context{{"contactList", people(all)}, {"orderType", Value(orderType)}};
    if (!recent.empty()) context["recentContactList"] = people(recent);
    if (mine) context["myAddress"] = Value::object(mine);
    return open<GLWKitContactListController>(10, Value(std::move(context)));
  }
  // Reports "none" when the cell, its image view or its image is missing. Otherwise it compares
  // the image with `check_select_on.png`, and any other image counts as "off".
  static std::string checkBox(const GLWKitContactListCell* cell) {
    if (!cell || !cell->checkboxImgView || !cell->checkboxImgView->image()) return "none";
    return GLWKitContactListController::imageIsEqualTo(cell->checkboxImgView->image(),
                                                       platform::imageNamed("check_select_on.png"))
               ? "on"
               : "off";
  }
  // The `dynamic_cast` yields null for any cell of another class, which `checkBox` then reports as
  // "none".
  static GLWKitContactListCell* cellAt(platform::TableView& table, IndexPath at) {
    return dynamic_cast<GLWKitContactListCell*>(table.cellForRowAtIndexPath(at));
  }
  // The list shows its title through a label in the navigation title view; anything else there
  // reads as an empty title.
  std::string title(GLWKitContactListController& list) {
    auto* label = dynamic_cast<platform::Label*>(list.navigationItem().titleView().get());
    return label ? label->text() : "";
  }
  // The own address: a valid contact in Wuhan.
  static std::shared_ptr<GLWAddressBook> me(const std::string& province = "Hubei") {
    // Passing "" as the province makes this address fail validation, which is how the last part of
    // `TheOwnAddressTicksWithoutACell` reaches the edit screen.
    auto c = std::make_shared<GLWAddressBook>();
    c->firstName = "Me";
    c->lastName = "Self";
    c->email = "me@example.com";
    c->address = std::make_shared<GLWAddressBookAddress>();
    c->address->street1 = "9 Road";
    c->address->city = "Wuhan";
    c->address->province = province;
    c->address->postalCode = "430000";
    c->address->country = "CN";
    return c;
  }
};

// In mailOrder mode a tapped contact becomes the order address and the summary comes back on top.
// A new contact is saved first; a contact the service already holds reuses its id and adds
// nothing.
TEST_F(RecipientSelection, AMailOrderTapValidatesSavesAndGoesToTheSummary) {
  struct Case {
    const char* what;
    std::string name;
    bool existing;
  };
  for (const Case& c : {Case{"a new contact is saved", "Ann", false}, Case{"an existing one takes its id", "Amy", true}}) {
    std::string existingId;
    // Seeds the service with a matching contact so the list's contact resolves to an existing one;
    // the id of that newest entry is what the order address must carry.
    if (c.existing) {
      print->addRecipient(kUser, json(R"({"firstName":")" + c.name +
                                      R"(","lastName":"Li","email":"x@x","address":{)"
                                      R"("country":"CN","province":"Hubei","city":"Wuhan","street1":"1 Road",)"
                                      R"("postalCode":"430000"}})"));
      existingId = print->contactsOf(kUser).back()["contactId"].text();
    }
    // The count is taken after seeding, so the existing case expects no growth and the new case
    // expects exactly one more.
    const auto before = print->contactsOf(kUser).size();
    auto& list = openList("mailOrder", {person(c.name, "Li", "-", "x@x")});
    // The summary sits at the bottom of the navigation stack, and its will-appear count must rise
    // by exactly one when the list hands the address back.
    auto* summary = dynamic_cast<GLWOrderSummaryViewController*>(
        controller().navigationController()->viewControllers().front().get());
    ASSERT_TRUE(summary);
    const int told = summary->orderViewWillAppearCount();
    driver_->tapRow(*list.sfContactListTableView, {0, 0});
    ASSERT_TRUE(waitForTop<GLWOrderSummaryViewController>()) << c.what;
    const auto& address = controller().orderAddress();
    ASSERT_TRUE(address) << c.what;
    EXPECT_EQ(address->firstName, std::optional<std::string>(c.name)) << c.what;
    ASSERT_TRUE(address->contactId) << c.what;
    if (c.existing) {
      EXPECT_EQ(*address->contactId, existingId) << c.what;
      EXPECT_EQ(print->contactsOf(kUser).size(), before) << c.what;
    } else {
      EXPECT_EQ(print->contactsOf(kUser).size(), before + 1) << c.what;
    }
    EXPECT_EQ(summary->orderViewWillAppearCount(), told + 1) << c.what;
  }
}

// A street of only spaces is the single fault here. The edit screen must open with just the street
// key, keep the mailOrder type and get the tapped cell, and nothing is posted to the address book.
TEST_F(RecipientSelection, AnInvalidMailOrderContactOpensTheEditScreenWithItsKeys) {
  auto& list = openList("mailOrder", {person("Ann", "Li", "-", "-", "CN", "-", "   ")});
  driver_->tapRow(*list.sfContactListTableView, {0, 0});
  ASSERT_TRUE(waitForTop<GLWKitContactEditController>());
  auto* edit = top<GLWKitContactEditController>();
  EXPECT_EQ(edit->errorList(), (std::vector<std::string>{kGLWAddressErrorStreet1}));
  EXPECT_EQ(edit->orderType(), "mailOrder");
  EXPECT_TRUE(edit->inputTableCell());
  EXPECT_EQ(callsTo("POST", "/services/rest/v2/addressBook"), 0);
}

// The own address skips both the save and the postal-code lookup and becomes the order address
// directly.
TEST_F(RecipientSelection, TheOwnAddressOfAMailOrderGoesStraightOn) {
  auto& list = openList("mailOrder", {person("Ann", "Li")}, {}, me());
  driver_->tap(*list.myAddressButton);
  ASSERT_TRUE(waitForTop<GLWOrderSummaryViewController>());
  EXPECT_EQ(controller().orderAddress()->firstName, std::optional<std::string>("Me"));
  EXPECT_EQ(callsTo("POST", "/services/rest/v2/addressBook"), 0);
  EXPECT_TRUE(geocoding->addresses().empty());
}

// In mailForMe mode the title reads "RECIPIENTS" with no Done button until the first tick. Each
// tick waits on one postal-code lookup, and the title then counts the ticked contacts.
TEST_F(RecipientSelection, MailForMeTicksAndUnticksWithTheHeader) {
  auto& list = openList("mailForMe", {person("Ann", "Li", "-", "ann@x"), person("Bo", "Wu")});
  EXPECT_EQ(title(list), "RECIPIENTS");
  EXPECT_FALSE(list.navigationItem().rightBarButtonItem());
  auto& table = *list.sfContactListTableView;
  driver_->tapRow(table, {0, 0});
  ASSERT_TRUE(waitFor([&] { return chosen() == 1; }));
  EXPECT_EQ(geocoding->addresses(), (std::vector<std::string>{"430000"}));
  EXPECT_EQ(checkBox(cellAt(table, {0, 0})), "on");
  EXPECT_EQ(title(list), "1 SELECTED");
  auto done = list.navigationItem().rightBarButtonItem();
  ASSERT_TRUE(done);
  // A ticked contact has its e-mail cleared as it joins the selected set.
  EXPECT_FALSE(controller().selectedContactsList()->front()->email) << "e-mail cleared on entry";
  driver_->tapRow(table, {1, 0});
  ASSERT_TRUE(waitFor([&] { return chosen() == 2; }));
  EXPECT_EQ(title(list), "2 SELECTED");
  // The second tick must reuse the same Done item, not stack another one.
  EXPECT_EQ(list.navigationItem().rightBarButtonItem(), done) << "the Done button is added once";
  // A ticked contact unticks at once, without a lookup.
  driver_->tapRow(table, {0, 0});
  // `settle` is enough here, since unticking finishes without any asynchronous lookup.
  driver_->settle();
  EXPECT_EQ(chosen(), 1u);
  EXPECT_EQ(checkBox(cellAt(table, {0, 0})), "off");
  driver_->tapRow(table, {1, 0});
  driver_->settle();
  EXPECT_EQ(chosen(), 0u);
  EXPECT_EQ(title(list), "RECIPIENTS");
  EXPECT_FALSE(list.navigationItem().rightBarButtonItem()) << "gone with the last";
  // Two lookups in total, one per tick, show that neither untick made a lookup.
  EXPECT_EQ(geocoding->addresses().size(), 2u);
  const std::string dump = driver_->dump();
  EXPECT_NE(dump.find("RECIPIENTS"), std::string::npos) << dump;
  EXPECT_NE(dump.find("check_select_off"), std::string::npos) << dump;
}

// A tick in mailForMe goes through the geocoding lookup. The province must match exactly, case
// included, and a postal code with no place found sends the contact to the edit screen. A reply
// that cannot be parsed still lets the tick through.
TEST_F(RecipientSelection, ThePlaceMustMatchExactlyAndAFailedLookupHoldsNothingBack) {
  struct Case {
    const char* what;
    std::string province, postalCode;
    bool ticked;
  };
  const Case cases[] = {
      {"the place matches", "Hubei", "430000", true},
      {"a province differing only in case fails", "hubei", "430000", false},
      {"no place found fails", "Hubei", "000000", false},
      {"a reply that is not JSON does not hold it back", "Hubei", "12345", true},
  };
  for (const Case& c : cases) {
    auto p = person("Ann", "Li");
    p->addressList->front()->province = c.province;
    p->addressList->front()->postalCode = c.postalCode;
    auto& list = openList("mailForMe", {p});
    driver_->tapRow(*list.sfContactListTableView, {0, 0});
    if (c.ticked) {
      ASSERT_TRUE(waitFor([&] { return chosen() == 1; })) << c.what;
      continue;
    }
    // Every failed case marks both province and postal code and leaves the selected set empty.
    ASSERT_TRUE(waitForTop<GLWKitContactEditController>()) << c.what;
    EXPECT_EQ(top<GLWKitContactEditController>()->errorList(),
              (std::vector<std::string>{kGLWAddressErrorProvince, kGLWAddressErrorPostalCode}))
        << c.what;
    EXPECT_EQ(chosen(), 0u) << c.what;
  }
}

// The own-address button ticks and unticks like a row. It marks the address selected, clears its
// e-mail and switches its own check image. Its notification carries no cell under
// `kGLWSelectedContactCellKey`.
TEST_F(RecipientSelection, TheOwnAddressTicksWithoutACell) {
  auto& list = openList("mailForMe", {person("Ann", "Li")}, {}, me());
  driver_->tap(*list.myAddressButton);
  ASSERT_TRUE(waitFor([&] { return chosen() == 1; }));
  EXPECT_TRUE(list.myAddress()->isSelected);
  EXPECT_FALSE(list.myAddress()->email);
  EXPECT_TRUE(GLWKitContactListController::imageIsEqualTo(list.myAddrCheckImg->image(),
                                                          platform::imageNamed("check_select_on.png")));
  ASSERT_FALSE(posted.empty());
  EXPECT_FALSE(posted.back().userInfo.find(kGLWSelectedContactCellKey)) << "no cell";
  driver_->tap(*list.myAddressButton);
  driver_->settle();
  EXPECT_EQ(chosen(), 0u);
  EXPECT_EQ(title(list), "RECIPIENTS");
  // An invalid own address still reaches the edit screen with its keys.
  auto& other = openList("mailForMe", {person("Ann", "Li")}, {}, me(""));
  driver_->tap(*other.myAddressButton);
  ASSERT_TRUE(waitForTop<GLWKitContactEditController>());
  EXPECT_EQ(top<GLWKitContactEditController>()->errorList(), (std::vector<std::string>{kGLWAddressErrorProvince}));
  EXPECT_FALSE(top<GLWKitContactEditController>()->inputTableCell());
}

// Done posts the whole selected set as one address group. On a 400 answer with
// `ADDRESS_GROUP_ERROR`, the description is read as `&`-separated entries of the form
// "index=STATUS,id". Each id lands on the contact at that index in the set, whatever order the
// entries come in.
TEST_F(RecipientSelection, DoneSavesTheSetAsAGroupAndCode47GivesIdsByPosition) {
  struct Case {
    const char* what;
    std::string description;  // "" for the service's own answer
    bool summary;
  };
  const Case cases[] = {
      {"the service's answer", "", true},
      {"entries out of order", "1=ADDED_NEW_CONTACT,id-b&0=CONTACT_ALREADY_EXISTS,id-a&x=1&7=ADDED_NEW_CONTACT,id-z&bad",
       true},
      {"one needing corrections", "1=INVALID_POSTAL_ADDRESS&0=ADDED_NEW_CONTACT,id-a", false},
  };
  for (const Case& c : cases) {
    auto& list = openList("mailForMe", {person("Ann", "Li"), person("Bo", "Wu")});
    for (IndexPath at : {IndexPath{0, 0}, IndexPath{1, 0}}) {
      // The count is read before each tap, so each wait holds for exactly one more tick.
      const auto n = chosen();
      driver_->tapRow(*list.sfContactListTableView, at);
      ASSERT_TRUE(waitFor([&] { return chosen() == n + 1; })) << c.what;
    }
    // Only the cases with a description replace the next group reply; the first case lets the
    // service answer on its own.
    if (!c.description.empty())
      answerOnce("POST", "/services/rest/v2/addressGroup", 400,
                 text(Value(Dict{{"error", Value("ADDRESS_GROUP_ERROR")},
                                 {"error_description", Value(c.description)},
                                 {"errorid", Value("E-47")}})));
    const auto before = callsTo("POST", "/services/rest/v2/addressGroup");
    driver_->tap(*list.navigationItem().rightBarButtonItem()->customView());
    // The set is copied right after Done, so ids and error messages written during the reply can
    // be checked on these same entries later.
    const auto set = *controller().selectedContactsList();
    if (c.summary) {
      ASSERT_TRUE(waitForTop<GLWOrderSummaryViewController>()) << c.what;
    } else {
      ASSERT_TRUE(waitForAlert()) << c.what;
      EXPECT_EQ(driver_->alert().title(), "Whoops!");
      EXPECT_EQ(driver_->alert().message(), "Some recipients need\ncorrections to their address.");
      EXPECT_EQ(top<GLWKitContactListController>(), &list) << "the list stays";
      EXPECT_EQ(set[1]->addressErrorMsg, std::optional<std::string>("INVALID_POSTAL_ADDRESS"));
      driver_->alert().tap("Ok");
      // Lets the alert's dismissal run its full animation before the next case opens a new list.
      driver_->advance(platform::kAlertAnimationDuration);
    }
    // Each case, success or alert, posts the group exactly once, as a list of the two contacts in
    // tick order.
    EXPECT_EQ(callsTo("POST", "/services/rest/v2/addressGroup"), before + 1) << c.what;
    const auto sent = body(restRequests().back());
    ASSERT_TRUE(sent.isList()) << c.what;
    ASSERT_EQ(sent.list().size(), 2u) << c.what;
    EXPECT_EQ(sent.list()[0]["firstName"].text(), "Ann") << c.what;
    if (c.description.empty()) {
      EXPECT_GE(print->contactsOf(kUser).size(), 2u) << "both saved: " << c.what;
    } else {
      EXPECT_EQ(set[0]->contactId, std::optional<std::string>("id-a")) << c.what;
      EXPECT_EQ(set[1]->contactId, c.summary ? std::optional<std::string>("id-b") : std::nullopt) << c.what;
    }
  }
}

// Recent rows are 63 points high and tick without any postal-code lookup. After a reload a row
// still shows "on", because its state is read back from the selected set.
TEST_F(RecipientSelection, RecentRowsTickAndUntick) {
  auto recent = person("Cai", "Wang");
  auto& list = openList("mailForMe", {person("Ann", "Li")}, {recent});
  auto* controllerOfRecent = list.recentContactsController().get();
  ASSERT_TRUE(controllerOfRecent);
  auto& table = *list.recentContactsTableView;
  EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).size.height, 63);
  EXPECT_EQ(checkBox(cellAt(table, {0, 0})), "off");
  driver_->tapRow(table, {0, 0});
  driver_->settle();
  EXPECT_EQ(chosen(), 1u) << "no lookup for a recent contact";
  EXPECT_TRUE(geocoding->addresses().empty());
  EXPECT_EQ(checkBox(cellAt(table, {0, 0})), "on");
  table.reloadData();
  driver_->settle();
  EXPECT_EQ(checkBox(cellAt(table, {0, 0})), "on") << "found in the set";
  driver_->tapRow(table, {0, 0});
  driver_->settle();
  EXPECT_EQ(chosen(), 0u);
  EXPECT_EQ(checkBox(cellAt(table, {0, 0})), "off");
  const std::string dump = driver_->dump();
  EXPECT_NE(dump.find("RECENT"), std::string::npos);
  // The recent row's text joins the country name, province, city and street with no separators, so
  // code CN appears as "China".
  EXPECT_NE(dump.find("ChinaHubeiWuhan1 Road"), std::string::npos) << dump;
}

// A pick from the recent table always becomes the order address and is tagged with the recent
// list. A signature pack (product type 1003) with no return address then opens the edit screen in
// return-address mode. Prints, or a pack that already has a return address, go on to the summary.
TEST_F(RecipientSelection, ARecentPickOfASignaturePackAsksForTheReturnAddress) {
  struct Case {
    const char* what;
    int productType;
    bool returnAddress;
    bool editScreen;
  };
  const Case cases[] = {
      {"prints go on", 1, false, false},
      {"a signature pack with a return address goes on", 1003, true, false},
      {"a signature pack without one asks for it", 1003, false, true},
  };
  for (const Case& c : cases) {
    auto project = std::make_shared<GLWProjectBase>();
    project->setProductType(c.productType);
    // Project and return address are set on the shared controller before the list opens, so the
    // pick is judged against them.
    controller().setProject(project);
    controller().setReturnAddress(c.returnAddress ? me() : nullptr);
    auto& list = openList("mailOrder", {person("Ann", "Li")}, {person("Cai", "Wang")});
    driver_->tapRow(*list.recentContactsTableView, {0, 0});
    driver_->settle();
    // `advance(1)` runs the delayed step after the pick, so the top screen has settled before it
    // is checked.
    driver_->advance(1);
    ASSERT_TRUE(controller().orderAddress()) << c.what;
    EXPECT_EQ(controller().orderAddress()->firstName, std::optional<std::string>("Cai")) << c.what;
    EXPECT_EQ(controller().orderAddress()->contactList, std::optional<std::string>(kGLWContactListRecent));
    if (!c.editScreen) {
      EXPECT_TRUE(top<GLWOrderSummaryViewController>()) << c.what;
      continue;
    }
    auto* edit = top<GLWKitContactEditController>();
    ASSERT_TRUE(edit) << c.what;
    EXPECT_TRUE(edit->returnAddressMode());
    const std::string dump = driver_->dump();
    EXPECT_NE(dump.find("RETURN ADDRESS"), std::string::npos) << dump;
  }
}

// An edit notification replaces the matching recent entry's shown name and address. Once the
// edited contact is tagged with the all-contacts list, the same notification leaves the recent
// entry alone.
TEST_F(RecipientSelection, AnEditedRecentContactTakesItsNewData) {
  auto& list = openList("mailForMe", {person("Ann", "Li")}, {person("Cai", "Wang")});
  auto recent = list.recentContactsController();
  auto edited = recent->addressBookViewAt(0);
  edited->firstName = "Cai2";
  edited->address->city = "Xiaogan";
  platform::Notification n{kGLWContactEditedNotification, nullptr,
                           Value(Dict{{kGLWEditedContactKey, Value::object(edited)}})};
  recent->notifyContactEdited(n);
  EXPECT_EQ(recent->recentContactList()[0]->displayName, std::optional<std::string>("Cai2"));
  EXPECT_EQ(recent->recentContactList()[0]->addressList->front()->city, std::optional<std::string>("Xiaogan"));
  // Another list's contact changes nothing here.
  edited->contactList = kGLWContactListAll;
  edited->firstName = "Other";
  recent->notifyContactEdited(n);
  EXPECT_EQ(recent->recentContactList()[0]->displayName, std::optional<std::string>("Cai2"));
}

}  // namespace
