// The contact edit screen's Done, driven through the UI driver over real
// HTTP against the local print service: the local checks as a table of
// texts (UTF-16 lengths as python3 counts them: "一二三四五六七八九十一二三四😀"
// is 16 units), the save and the way back by notification or to the order
// summary, the return address, the guest account, CONTACT_ALREADY_EXISTS
// in any letter case, and extra street lines surviving a load and a save.
#include "print/recipients/GLWKitContactEditController.h"

#include "print/orders/GLWProjectBase.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/recipients/selection_test_support.h"

namespace {

using namespace recipients_test;
using platform::Dict;
using platform::Value;

// Fills a street line to exactly kStreetLimit; kSeventeen adds one more unit, going one over.
constexpr const char* kSixteen = "一二三四五六七八九十一二三四😀";
constexpr const char* kSeventeen = "一二三四五六七八九十一二三四😀五";

class ContactEditSave : public RecipientSelectionTest {
 protected:
  GLWKitContactEditController& openEdit(Dict context) {
    // Unless the context names another, the order type is "mailOrder", so a save ends on the order
    // summary.
    if (!context.count("orderType")) context["orderType"] = Value("mailOrder");
    return open<GLWKitContactEditController>(12, Value(std::move(context)));
  }
  // Writes each field through the screen's own text fields, in the order formTexts reads them
  // back.
  static void fill(GLWKitContactEditController& s, const GLWKitContactEditController::FormTexts& f) {
    s.state->setText(f.province);
    s.city->setText(f.city);
    s.street1->setText(f.street1);
    s.street2->setText(f.street2);
    s.street3->setText(f.street3);
    s.zipCode->setText(f.zipCode);
    s.firstName->setText(f.name);
    s.teleNumber->setText(f.telephone);
  }
  static GLWKitContactEditController::FormTexts valid() {
    // Passes every local check and the kit's validation; each table case departs from it in one
    // place.
    return {"A", "x", "1 Road", "", "", "430000", "Ann", "13912345678"};
  }
  void tapDone(GLWKitContactEditController& s) {
    // Done is the custom view of the right bar button, tapped through the UI driver as a user
    // would.
    auto item = s.navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    driver_->tap(*item->customView());
  }
  static std::shared_ptr<GLWAddressBook> stored(const std::string& street3) {
    // A complete stored contact with an eight-digit telephone; street3 is a parameter so extra
    // lines can be packed into it with ";".
    auto c = std::make_shared<GLWAddressBook>();
    c->firstName = "Bo";
    c->phoneNumber = "61234567";
    c->address = std::make_shared<GLWAddressBookAddress>();
    c->address->province = "A";
    c->address->city = "x";
    c->address->street1 = "2 Road";
    c->address->street3 = street3;
    c->address->postalCode = "430000";
    c->address->country = "CN";
    return c;
  }
};

TEST_F(ContactEditSave, LocalChecksShowTheFirstFailureOnly) {
  using F = GLWKitContactEditController::FormTexts;
  // Each case copies the valid form and changes only what its lambda sets, so the expected message
  // follows from that change alone.
  auto with = [](std::function<void(F&)> change) {
    F f = valid();
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    F form;
    std::string message;  // "" when every check passes
  };
  // The passing cases sit on the edges: a street of exactly 16 units and an eight-digit number
  // from 6. The spaced number fails its pattern because spaces are not removed before matching,
  // while a zip code of spaces fails the blank check first.
  const Case cases[] = {
      {"a valid form", valid(), ""},
      {"a street of 16 units, an emoji counting two", with([](F& f) { f.street1 = kSixteen; }), ""},
      {"street 1 of 17 units", with([](F& f) { f.street1 = kSeventeen; }), "Street is too long"},
      {"street 2 of 17 units", with([](F& f) { f.street2 = kSeventeen; }), "Street is too long"},
      {"street 3 of 17 units", with([](F& f) { f.street3 = kSeventeen; }), "Street is too long"},
      {"five digits", with([](F& f) { f.zipCode = "43000"; }), "Zip code input incorrectly"},
      {"seven digits", with([](F& f) { f.zipCode = "4300000"; }), "Zip code input incorrectly"},
      {"a letter among six", with([](F& f) { f.zipCode = "43000a"; }), "Zip code input incorrectly"},
      {"a postal code of spaces", with([](F& f) { f.zipCode = "      "; }), "Please input zip code"},
      {"an 8-digit number from 6", with([](F& f) { f.telephone = "61234567"; }), ""},
      {"11 digits from 12", with([](F& f) { f.telephone = "12912345678"; }), "Tele number input incorrectly"},
      {"8 digits from 0", with([](F& f) { f.telephone = "01234567"; }), "Tele number input incorrectly"},
      {"139 with spaces", with([](F& f) { f.telephone = "139 1234 5678"; }), "Tele number input incorrectly"},
      {"province and name empty: the province only",
       with([](F& f) {
         // With province and name both empty only the province is reported, because it is checked
         // first.
         f.province = "";
         f.name = "";
       }),
       "Please input province"},
      {"no city", with([](F& f) { f.city = ""; }), "Please input city"},
      {"a street of spaces", with([](F& f) { f.street1 = "   "; }), "Please input street"},
      {"a name of spaces", with([](F& f) { f.name = "  "; }), "Please input name"},
      {"no telephone", with([](F& f) { f.telephone = ""; }), "Please input tele number"},
  };
  // The checks themselves.
  for (const Case& c : cases)
    EXPECT_EQ(GLWKitContactEditController::firstFailingCheck(c.form).value_or(""), c.message) << c.what;
  // Through the screen: the alert, the form kept as typed, nothing sent.
  for (const Case& c : cases) {
    // A passing form would be saved, so only the failing cases go through the screen.
    if (c.message.empty()) continue;
    // A fresh screen for each case, so no alert, disabled field or typed text carries over.
    auto& screen = openEdit({});
    fill(screen, c.form);
    // The POST count taken before the tap shows afterwards that no save was sent.
    const auto before = callsTo("POST", "/services/rest/v2/addressBook");
    tapDone(screen);
    ASSERT_TRUE(waitForAlert()) << c.what;
    EXPECT_EQ(driver_->alert().title(), GLWUIUtils::text("Error Hint")) << c.what;
    EXPECT_EQ(driver_->alert().message(), c.message) << c.what;
    EXPECT_EQ(driver_->alert().buttons(), std::vector<std::string>{"OK"}) << c.what;
    // The typed texts stay and the fields stay enabled, so the user can correct them in place.
    EXPECT_EQ(screen.formTexts().street1, c.form.street1) << c.what;
    EXPECT_EQ(screen.formTexts().telephone, c.form.telephone) << c.what;
    EXPECT_TRUE(screen.firstName->isEnabled()) << c.what;
    driver_->alert().tap("OK");
    // Advancing by the alert animation lets the dismissal finish; an empty list then proves only
    // one alert was raised.
    driver_->advance(platform::kAlertAnimationDuration);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << "one alert: " << c.what;
    EXPECT_EQ(callsTo("POST", "/services/rest/v2/addressBook"), before) << c.what;
  }
}

TEST_F(ContactEditSave, ASaveMakesTheOrderAddressAndReturnsToTheSummary) {
  auto& screen = openEdit({});
  fill(screen, valid());
  // Street 1 at exactly the limit must save and be stored as typed.
  screen.street1->setText(kSixteen);
  tapDone(screen);
  ASSERT_TRUE(waitForTop<GLWOrderSummaryViewController>());
  // The save handler calls orderViewWillAppear on the summary exactly once.
  EXPECT_EQ(top<GLWOrderSummaryViewController>()->orderViewWillAppearCount(), 1);
  const auto& address = controller().orderAddress();
  // An id from the service shows that the order address is the saved answer, not only the local
  // contact.
  ASSERT_TRUE(address && address->contactId);
  EXPECT_EQ(address->address->street1, std::optional<std::string>(kSixteen));
  const auto saved = print->contactsOf(kUser).back();
  EXPECT_EQ(saved["lastName"].text(), "");
  EXPECT_EQ(saved["address"]["country"].text(), "CN") << "whatever the country row shows";
  EXPECT_EQ(saved["phoneNumber"].text(), "13912345678");
  // A mail-order save posts no notifications.
  EXPECT_TRUE(posted.empty());
}

TEST_F(ContactEditSave, AMailForMeSavePostsEditedThenSelected) {
  // Runs without a list cell, then with one, so both shapes of the selected notification are
  // checked.
  for (bool withCell : {false, true}) {
    auto contact = stored("");
    contact->contactList = kGLWContactListAll;
    contact->contactListIndex = std::make_pair(std::int64_t{0}, std::int64_t{0});
    Dict context{{"editContact", Value::object(contact)}, {"orderType", Value("mailForMe")}};
    std::shared_ptr<GLWKitContactListCell> cell;
    if (withCell) {
      cell = GLWKitContactListCell::loadFromNib(kGLWContactListMultiCellNib);
      context["selectedCell"] = Value::object(cell);
    }
    // Cleared each round so the count of two covers this save alone.
    posted.clear();
    auto& screen = openEdit(context);
    screen.firstName->setText("Bob");
    tapDone(screen);
    ASSERT_TRUE(waitFor([&] { return posted.size() == 2; })) << withCell;
    // The edited notification comes first, then the selected one.
    EXPECT_EQ(postedNames(), (std::vector<std::string>{kGLWContactEditedNotification, kGLWContactSelectedNotification}));
    // The edited notification carries the very object handed in, changed in place.
    EXPECT_EQ(posted[0].userInfo[kGLWEditedContactKey].object<GLWAddressBook>(), contact);
    auto selected = posted[1].userInfo[kGLWSelectedContactKey].object<GLWAddressBook>();
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->isSelected);
    // The selected contact carries the id the service gave it.
    EXPECT_TRUE(selected->contactId);
    EXPECT_EQ(posted[1].userInfo[kGLWIsContactEditedKey].object<GLWAddressBook>(), selected);
    EXPECT_EQ(posted[1].userInfo.find(kGLWSelectedContactCellKey) != nullptr, withCell);
    if (withCell) {
      // The empty last name leaves a trailing space; the address label joins street 1, city,
      // province and country.
      EXPECT_EQ(cell->cellLabel->text(), "Bob ");
      EXPECT_EQ(cell->cellAddressLabel->text(), "2 Road, x, A CN");
    }
    // Advancing lets the pop finish, leaving the summary on top.
    driver_->advance(1);
    EXPECT_TRUE(top<GLWOrderSummaryViewController>()) << "the edit screen popped";
    EXPECT_FALSE(controller().orderAddress()) << "a mail-to-me contact is no order address";
  }
}

TEST_F(ContactEditSave, TheReturnAddressOfASignaturePackLeavesTheOrderAddress) {
  auto project = std::make_shared<GLWProjectBase>();
  project->setProductType(1003);
  controller().setProject(project);
  // The order address is set before opening so the test can show that the save leaves it alone.
  auto order = stored("");
  controller().setOrderAddress(order);
  // Any title, also "EDIT CONTACT", means the return address.
  auto& screen = openEdit({{"editContactTitle", Value("EDIT CONTACT")}});
  // A title in the context puts the screen in return-address mode.
  EXPECT_TRUE(screen.returnAddressMode());
  fill(screen, valid());
  tapDone(screen);
  ASSERT_TRUE(waitForTop<GLWOrderSummaryViewController>());
  // The same object as before the save.
  EXPECT_EQ(controller().orderAddress(), order);
  ASSERT_TRUE(controller().returnAddress());
  EXPECT_EQ(controller().returnAddress()->firstName, std::optional<std::string>("Ann"));
  const Value cached = controller().objectForKey(kGLWReturnAddressKey);
  ASSERT_TRUE(cached.isDict());
  EXPECT_EQ(cached["firstName"].text(), "Ann");
  // The cached JSON and the return address share the id from the service.
  EXPECT_EQ(cached["contactId"].text(), *controller().returnAddress()->contactId);
}

TEST_F(ContactEditSave, NobodySignedInSavesWithTheGuestAccount) {
  // A guest account on the local service, signed in through the kit's dummy auth.
  print->addAccount("guest@guests.print.test", "guest");
  signIn(controller().dummyAuth(), "guest@guests.print.test", "guest");
  // Clearing the main auth's login settings moves the logged-in state off 1, so the save uses the
  // guest account.
  controller().auth()->setLoginSettings(std::nullopt);
  ASSERT_NE(GLWAuthUtils::currentLoggedInState(), 1);
  const auto before = print->contactsOf(kUser).size();
  auto& screen = openEdit({});
  fill(screen, valid());
  tapDone(screen);
  ASSERT_TRUE(waitForTop<GLWOrderSummaryViewController>());
  ASSERT_EQ(print->contactsOf("guest@guests.print.test").size(), 1u);
  EXPECT_EQ(print->contactsOf("guest@guests.print.test")[0]["firstName"].text(), "Ann");
  // The signed-in user's contacts are not touched.
  EXPECT_EQ(print->contactsOf(kUser).size(), before);
}

TEST_F(ContactEditSave, AnExistingContactInAnyCaseCountsAsSaved) {
  for (const char* code : {"CONTACT_ALREADY_EXISTS", "contact_already_exists"}) {
    // One 400 answer per round, with the existing-contact code in upper and then lower case and an
    // id in error_description.
    answerOnce("POST", "/services/rest/v2/addressBook", 400,
               text(Value(Dict{{"error", Value(code)},
                               {"error_description", Value("id-existing")},
                               {"errorid", Value("E-1")}})));
    auto& screen = openEdit({});
    fill(screen, valid());
    tapDone(screen);
    ASSERT_TRUE(waitForTop<GLWOrderSummaryViewController>()) << code;
    ASSERT_TRUE(controller().orderAddress()) << code;
    // That id becomes the contact's id, and the contact becomes the order address.
    EXPECT_EQ(controller().orderAddress()->contactId, std::optional<std::string>("id-existing")) << code;
  }
}

TEST_F(ContactEditSave, AnotherServiceErrorDecoratesAndKeepsTheScreen) {
  answerOnce("POST", "/services/rest/v2/addressBook", 400,
             text(Value(Dict{{"error", Value("INVALID_FIRST_NAME")},
                             {"error_description", Value("bad")},
                             {"errorid", Value("E-1")}})));
  auto& screen = openEdit({});
  fill(screen, valid());
  tapDone(screen);
  // Waiting for re-enabled fields together with a POST shows the failure callback ran, not just
  // the local checks.
  ASSERT_TRUE(waitFor([&] { return screen.firstName->isEnabled() && callsTo("POST", "/services/rest/v2/addressBook"); }));
  EXPECT_EQ(top<GLWKitContactEditController>(), &screen);
  EXPECT_FALSE(controller().orderAddress());
  // The screen stays on top, with no order address and the typed name kept.
  EXPECT_EQ(screen.formTexts().name, "Ann");
}

TEST_F(ContactEditSave, ExtraStreetLinesSurviveALoadAndASave) {
  auto& screen = openEdit({{"editContact", Value::object(stored("Block A;Unit 2;Room 3"))}});
  // On load, street3 is split at ";": the first part fills the street 3 field and the rest become
  // extra fields in order.
  EXPECT_EQ(screen.street3->text(), "Block A");
  ASSERT_EQ(screen.additionalStreetTextFields().size(), 2u);
  EXPECT_EQ(screen.additionalStreetTextFields()[0]->text(), "Unit 2");
  EXPECT_EQ(screen.additionalStreetTextFields()[1]->text(), "Room 3");
  tapDone(screen);
  ASSERT_TRUE(waitForTop<GLWOrderSummaryViewController>());
  // The save joins the lines back with ";" in the same order.
  EXPECT_EQ(print->contactsOf(kUser).back()["address"]["street3"].text(), "Block A;Unit 2;Room 3");
  // Loaded again from what was saved, the lines come back the same.
  platform::OptionalError error;
  // A round trip through JSON, as a later load would do.
  auto saved = GLWAddressBook::addressFromJSON(controller().orderAddress()->toJSON(), &error);
  ASSERT_TRUE(saved);
  auto& again = openEdit({{"editContact", Value::object(saved)}});
  EXPECT_EQ(again.street3->text(), "Block A");
  ASSERT_EQ(again.additionalStreetTextFields().size(), 2u);
  EXPECT_EQ(again.additionalStreetTextFields()[1]->text(), "Room 3");
  // An emptied extra line is left out.
  again.additionalStreetTextFields()[0]->setText("");
  const auto previous = controller().orderAddress();
  tapDone(again);
  // A new order address object marks the end of the second save.
  ASSERT_TRUE(waitFor([&] { return controller().orderAddress() != previous; }));
  EXPECT_EQ(controller().orderAddress()->address->street3, std::optional<std::string>("Block A;Room 3"));
  EXPECT_EQ(print->contactsOf(kUser).back()["address"]["street3"].text(), "Block A;Room 3");
}

}  // namespace
