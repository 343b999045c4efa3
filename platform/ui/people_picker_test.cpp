/*
 * Tests the people picker end to end against a seeded address book, with the preferred language
 * set so bar texts, the empty state and label display texts come out in Simplified Chinese. The
 * fixture seeds the book and makes an Inviter the window's root. Each test then sets the
 * authorization status, opens the picker through the Inviter, and drives rows and buttons with the
 * UI driver, which refuses anything not settled on top. The Inviter is the delegate: it records
 * each call as a string in `calls`, copies a picked person's phones into `reads`, and dismisses
 * the picker itself whenever it ends a pick.
 */
#include "platform/ui/people_picker.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/ui/app_driver.h"
#include "platform/ui/compose_controllers.h"
#include "platform/foundation/test_support.h"
#include "platform/text/locale.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

// A Chinese name with two phones, a Latin name without any, an organisation
// alone; in that book order.
constexpr const char* kBook = R"({"persons": [
  {"id": 4, "firstName": "伟", "lastName": "张",
   "phone": [{"label": "_$!<Mobile>!$_", "value": "138 0013 8000"}, {"label": "_$!<Home>!$_", "value": "010-6552 1234"}],
   "email": [{"label": "_$!<Work>!$_", "value": "wei@example.com"}]},
  {"id": 2, "firstName": "John", "lastName": "Smith"},
  {"id": 9, "organization": "云舟科技", "phone": [{"label": "_$!<Work>!$_", "value": "400 800 1234"}]}
]})";

// What a caller of the picker (the invitation screen) reads of a pick.
struct PhoneRead {
  // Stays zero when the person has no phone property at all.
  std::size_t count = 0;
  // Raw labels as stored; optional because a value may have no label.
  std::vector<std::optional<std::string>> labels;
  std::vector<std::string> values;
  // Display texts from `ABAddressBook::localizedLabel`, in the same order as `labels`.
  std::vector<std::string> shown;
};

// Both presenter and delegate, so dismissing from a delegate method dismisses the picker this
// controller presented.
class Inviter : public ViewController, public PeoplePickerNavigationControllerDelegate {
 public:
  // Each entry is "cancel", "person <id> <composite name or ->" or "value <id> <property>
  // <identifier> <value or ->", in call order.
  std::vector<std::string> calls;
  std::vector<PhoneRead> reads;
  // False makes the person callback dismiss the picker and end the pick; true lets the picker push
  // the person's values screen.
  bool continueAtPerson = false;

  std::shared_ptr<PeoplePickerNavigationController> openPicker() {
    auto picker = std::make_shared<PeoplePickerNavigationController>();
    // The picker holds its delegate weakly, so the Inviter must be owned by a shared_ptr, as the
    // fixture's make_shared makes it.
    picker->setPeoplePickerDelegate(std::static_pointer_cast<Inviter>(shared_from_this()));
    // Presented animated; the drivers refuse a picker still being presented, so callers must wait
    // out the transition before driving it.
    presentViewController(picker, true);
    return picker;
  }

  void peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController&) override {
    calls.push_back("cancel");
    dismissViewControllerAnimated(true);
  }

  bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController&,
                                          const std::shared_ptr<ABPerson>& person) override {
    calls.push_back("person " + std::to_string(person->recordID()) + " " + person->compositeName().value_or("-"));
    PhoneRead read;
    if (auto phones = person->multiValue(kABPersonPhoneProperty)) {
      read.count = phones->count();
      for (std::size_t i = 0; i < phones->count(); ++i) {
        read.labels.push_back(phones->labelAtIndex(i));
        read.values.push_back(phones->valueAtIndex(i).text());
        // A missing label is passed to `localizedLabel` as empty text.
        read.shown.push_back(ABAddressBook::localizedLabel(phones->labelAtIndex(i).value_or("")));
      }
    }
    reads.push_back(read);
    // Ending the pick means dismissing here before returning false, as the header asks of the
    // delegate.
    if (!continueAtPerson) dismissViewControllerAnimated(true);
    return continueAtPerson;
  }

  bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController&, const std::shared_ptr<ABPerson>& person,
                                          ABPropertyID property, ABMultiValueIdentifier identifier) override {
    // The identifier is used directly as an index into the multi-value, matching the header's rule
    // for identifiers.
    auto multi = person->multiValue(property);
    calls.push_back("value " + std::to_string(person->recordID()) + " " + std::to_string(property) + " " +
                    std::to_string(identifier) + " " + (multi ? multi->valueAtIndex(identifier).text() : "-"));
    dismissViewControllerAnimated(true);
    return false;
  }
};

class PeoplePickerTest : public ::testing::Test {
 protected:
  PeoplePickerTest() {
    // Set before anything is shown, so every text the picker looks up comes from that language.
    Locale::setPreferredLanguages({"zh-Hans-CN"});
    ABAddressBookTesting::reset();
    EXPECT_TRUE(ABAddressBookTesting::seed(kBook));
    inviter_ = std::make_shared<Inviter>();
    ui_.window().setRootViewController(inviter_);
    ui_.settle();
  }
  ~PeoplePickerTest() override {
    // Undoes the shared book and language so the next test starts from a fresh book.
    ABAddressBookTesting::reset();
    Locale::setPreferredLanguages({});
  }

  std::shared_ptr<PeoplePickerNavigationController> open() {
    auto picker = inviter_->openPicker();
    // Waits out the presentation so the drivers no longer find the picker "still being presented".
    ui_.advance(kModalTransitionDuration);
    return picker;
  }

  // The texts of the rows realised in the person list.
  static std::vector<std::string> rowTexts(PeoplePickerNavigationController& picker) {
    std::vector<std::string> texts;
    TableView& table = picker.personTable();
    for (std::int64_t row = 0; row < table.numberOfRowsInSection(0); ++row) {
      // A row that is not realised has no cell and is recorded as "<not shown>" instead of
      // failing.
      TableViewCell* cell = table.cellForRowAtIndexPath({0, row});
      texts.push_back(cell ? cell->textLabel().text() : "<not shown>");
    }
    return texts;
  }

  TemporaryRoot root_;
  UiDriver ui_;
  std::shared_ptr<Inviter> inviter_;
};

TEST_F(PeoplePickerTest, ListsThePersonsInBookOrderByCompositeName) {
  // Set before opening, because the picker reads the status when its list is first shown.
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  auto picker = open();
  EXPECT_EQ(picker->accessState(), PeoplePickerNavigationController::AccessState::Granted);
  // Rows follow book order (ids 4, 2, 9), not alphabetical order; the person with only an
  // organisation shows it as the composite name.
  EXPECT_EQ(rowTexts(*picker), (std::vector<std::string>{"张伟", "John Smith", "云舟科技"}));
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("NavigationBarTitleView text=\"所有联系人\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("BarButtonItemView text=\"取消\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Label text=\"John Smith\""), std::string::npos) << dump;
  EXPECT_TRUE(inviter_->calls.empty());
}

TEST_F(PeoplePickerTest, APickedPersonsPhonesReadBackWithTheirLabelsAndDisplayTexts) {
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  open();
  // With `continueAtPerson` false, the tap stops at the person callback, which reads the phones
  // and dismisses.
  ui_.pickPerson(4);
  ASSERT_EQ(inviter_->reads.size(), 1u);
  const PhoneRead& read = inviter_->reads[0];
  EXPECT_EQ(read.count, 2u);
  EXPECT_EQ(read.labels, (std::vector<std::optional<std::string>>{"_$!<Mobile>!$_", "_$!<Home>!$_"}));
  EXPECT_EQ(read.values, (std::vector<std::string>{"138 0013 8000", "010-6552 1234"}));
  // The display texts differ from the raw labels: each stored label is turned into the language's
  // word.
  EXPECT_EQ(read.shown, (std::vector<std::string>{"手机", "住宅"}));
  // The delegate ended the pick and dismissed the picker.
  ui_.advance(kModalTransitionDuration);
  EXPECT_FALSE(inviter_->presentedViewController());

  open();
  ui_.pickPerson(2);
  ASSERT_EQ(inviter_->reads.size(), 2u);
  // Person 2 has no phones, so its read keeps count zero and empty lists.
  EXPECT_EQ(inviter_->reads[1].count, 0u);
  EXPECT_EQ(inviter_->calls, (std::vector<std::string>{"person 4 张伟", "person 2 John Smith"}));
  ui_.advance(kModalTransitionDuration);
  // After the dismissal has run there is no picker to find, so the driver throws.
  EXPECT_THROW(ui_.pickPerson(2), UiDriverError);  // no picker any more
}

TEST_F(PeoplePickerTest, APersonsValuesShowByTheDisplayedPropertiesAndAValuePickReachesTheDelegate) {
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  inviter_->continueAtPerson = true;
  auto picker = open();
  // Set after opening but before the tap, since the values screen is built when the person is
  // picked.
  picker->setDisplayedProperties({kABPersonPhoneProperty});
  // Taps person 4, then the value at index 1 of the phones, the second phone in the seed.
  ui_.pickPerson(4, kABPersonPhoneProperty, 1);
  EXPECT_EQ(inviter_->calls, (std::vector<std::string>{"person 4 张伟", "value 4 16 1 010-6552 1234"}));
  // Only the phones show, each under its label's display text.
  ASSERT_TRUE(picker->valueTable());
  // Two rows, the two phones; the e-mail is left out by the displayed properties.
  EXPECT_EQ(picker->valueTable()->numberOfRowsInSection(0), 2);
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("Label text=\"住宅\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Label text=\"010-6552 1234\""), std::string::npos) << dump;
  EXPECT_EQ(dump.find("wei@example.com"), std::string::npos) << dump;
  EXPECT_FALSE(picker->rowOfValue(kABPersonEmailProperty, 0));
  // The picker stays on screen until the delegate's animated dismissal has run.
  ui_.advance(kModalTransitionDuration);
  EXPECT_FALSE(inviter_->presentedViewController());

  // A pick that ends at the person never reaches a value.
  inviter_->continueAtPerson = false;
  open();
  try {
    // Person 9 has a phone at index 0, so the throw can only come from the pick ending at the
    // person.
    ui_.pickPerson(9, kABPersonPhoneProperty, 0);
    FAIL() << "a value was picked after the pick ended";
  } catch (const UiDriverError& e) {
    EXPECT_NE(std::string(e.what()).find("the pick ended at the person"), std::string::npos) << e.what();
  }
  EXPECT_EQ(inviter_->calls.back(), "person 9 云舟科技");
}

TEST_F(PeoplePickerTest, CancelCallsOnlyTheCancelMethod) {
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  open();
  ui_.cancelPicker();
  EXPECT_EQ(inviter_->calls, std::vector<std::string>{"cancel"});
  EXPECT_TRUE(inviter_->reads.empty());
  ui_.advance(kModalTransitionDuration);
  EXPECT_FALSE(inviter_->presentedViewController());
  // Once the picker is dismissed, no cancel button is left to reach.
  EXPECT_THROW(ui_.cancelPicker(), UiDriverError);
}

TEST_F(PeoplePickerTest, ADeniedOrRestrictedBookListsNobodyShowsTheEmptyStateAndCallsNothing) {
  for (ABAuthorizationStatus status : {kABAuthorizationStatusDenied, kABAuthorizationStatusRestricted}) {
    SCOPED_TRACE(status);
    ABAddressBookTesting::setAuthorizationStatus(status);
    auto picker = open();
    EXPECT_EQ(picker->accessState(), PeoplePickerNavigationController::AccessState::Refused);
    EXPECT_EQ(picker->personTable().numberOfRowsInSection(0), 0);
    const std::string dump = ui_.dump();
    EXPECT_NE(dump.find("Label text=\"无访问权限\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("此应用程序无权访问您的通讯录"), std::string::npos) << dump;
    EXPECT_THROW(ui_.pickPerson(4), UiDriverError);
    // Neither status makes the picker ask for access.
    EXPECT_EQ(ABAddressBookTesting::heldAccessRequests(), 0u);
    EXPECT_TRUE(inviter_->calls.empty());
    // Dismissed without animation and settled so the next status opens a fresh picker.
    inviter_->dismissViewControllerAnimated(false);
    ui_.settle();
  }
}

TEST_F(PeoplePickerTest, ANotDeterminedStatusAsksOnceAndListsWhenGranted) {
  // Holds access answers back so the request stays pending; with no status set, the picker asks.
  ABAddressBookTesting::setAccessAnswersHeld(true);
  auto picker = open();
  EXPECT_EQ(picker->accessState(), PeoplePickerNavigationController::AccessState::Waiting);
  EXPECT_EQ(ABAddressBookTesting::heldAccessRequests(), 1u);
  EXPECT_THROW(ui_.pickPerson(4), UiDriverError);  // nobody listed yet
  // Appearing again (something presented over it and gone) asks nothing more.
  picker->presentViewController(std::make_shared<ViewController>(), false);
  ui_.settle();
  picker->dismissViewControllerAnimated(false);
  ui_.settle();
  EXPECT_EQ(ABAddressBookTesting::heldAccessRequests(), 1u);

  // Releasing the held answer delivers a grant, which the picker takes on the main loop.
  ABAddressBookTesting::setAccessAnswersHeld(false);  // the user grants
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return picker->accessState() == PeoplePickerNavigationController::AccessState::Granted; }, 10));
  ui_.settle();
  EXPECT_EQ(ABAddressBook::authorizationStatus(), kABAuthorizationStatusAuthorized);
  EXPECT_EQ(rowTexts(*picker), (std::vector<std::string>{"张伟", "John Smith", "云舟科技"}));
  ui_.pickPerson(2);
  EXPECT_EQ(inviter_->calls, std::vector<std::string>{"person 2 John Smith"});
}

TEST_F(PeoplePickerTest, ARefusedRequestShowsTheEmptyState) {
  ABAddressBookTesting::setNextAccessAnswer(false);
  auto picker = open();
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return picker->accessState() == PeoplePickerNavigationController::AccessState::Refused; }, 10));
  ui_.settle();
  // A refused request looks like a denied status: no rows and the empty-state label.
  EXPECT_EQ(picker->personTable().numberOfRowsInSection(0), 0);
  EXPECT_NE(ui_.dump().find("Label text=\"无访问权限\""), std::string::npos);
  EXPECT_TRUE(inviter_->calls.empty());
}

// The application's driver, on the real clock, scrolls to a person far down
// the list as a finger would, and finishes a composer.
TEST_F(PeoplePickerTest, TheApplicationsDriverScrollsToAPersonAndFinishesAComposer) {
  std::string persons;
  // Forty persons with ids 1 to 40, each named "P" plus its id, e.g. id 37 gives "P37".
  for (int i = 1; i <= 40; ++i) {
    persons += std::string(i > 1 ? "," : "") + R"({"id": )" + std::to_string(i) + R"(, "firstName": "P)" +
               std::to_string(i) + R"("})";
  }
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [)" + persons + "]}"));
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  // The application's driver works on real time, so it waits on conditions instead of advancing
  // the clock.
  Clock::useRealTime();
  AppDriver app;
  auto picker = inviter_->openPicker();
  app.waitFor("the picker", [&] { return !picker->isBeingPresented(); }, 10);
  app.pickPerson(37);
  EXPECT_EQ(inviter_->calls, std::vector<std::string>{"person 37 P37"});
  // A positive vertical offset shows the driver scrolled the list to reach row 37.
  EXPECT_GT(picker->personTable().contentOffset().y, 0);
  app.waitFor("the picker's dismissal", [&] { return !inviter_->presentedViewController(); }, 10);

  auto composer = std::make_shared<MessageComposeViewController>();
  composer->setRecipients({"138 0013 8000"});
  inviter_->presentViewController(composer, false);
  app.settle();
  app.waitFor("the composer", [&] { return !composer->isBeingPresented(); }, 10);
  EXPECT_EQ(&app.composer(), composer.get());
  app.finishComposer(static_cast<long>(MessageComposeResult::Sent));
  EXPECT_EQ(ComposeRecorder::last()->result, 1);
  EXPECT_EQ(ComposeRecorder::last()->recipients, std::vector<std::string>{"138 0013 8000"});
  // Nobody dismisses the composer here, so the recorder shows it waiting for a dismissal.
  EXPECT_TRUE(ComposeRecorder::last()->waitsForDismissal());  // no delegate dismisses it
}

}  // namespace
}  // namespace platform
