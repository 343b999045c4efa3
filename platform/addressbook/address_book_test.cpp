/*
 * Exercises the address book end to end through its public calls and its test surface: each test
 * seeds or opens the stored book, drives books, persons and multi-values, then checks both what
 * book objects show and the bytes or JSON actually stored. The fixture pins virtual time, resets
 * the test surface and grants access before each test, and puts back device, locale and clock
 * afterwards, so tests share no state. Access tests wait for answers that arrive on worker
 * threads, using semaphores with a limit of 10 rather than the main loop. Two plain tests at the
 * end check the type rules of ABMultiValue and ABPerson.
 */
#include "platform/addressbook/address_book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/text/locale.h"

namespace platform {
namespace {

class AddressBookTest : public ::testing::Test {
 protected:
  // Virtual time fixes Clock::now(), so saved modification dates can be compared exactly with
  // Value(Date{Clock::now()}). The status is set after reset because reset puts it back to not
  // determined.
  void SetUp() override {
    Clock::useVirtualTime(1'700'000'000.0);
    ABAddressBookTesting::reset();
    ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  }
  // Resetting again drops held access requests and failure switches a test left behind. The device
  // system and preferred languages are changed by single tests and are put back here.
  void TearDown() override {
    ABAddressBookTesting::reset();
    Device::current().reset();
    Locale::setPreferredLanguages({});
    Clock::useRealTime();
  }

  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value; the book, possibly null, is returned either way.
  static std::shared_ptr<ABAddressBook> openBook() {
    OptionalError err;
    auto book = ABAddressBook::createWithOptions({}, &err);
    EXPECT_TRUE(book) << (err ? err->localizedDescription() : "");
    return book;
  }

  static std::string storedBytes() {
    auto bytes = readFile(ABAddressBookTesting::storePath());
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
  }

  TemporaryRoot root_;
};

// A nullopt label means an entry without a label. Each add is checked, so a value the type refuses
// fails the calling test instead of vanishing from the multi-value.
ABMultiValue multi(ABPropertyType type, std::vector<std::pair<std::optional<std::string>, Value>> entries) {
  ABMultiValue m(type);
  for (auto& [label, value] : entries) EXPECT_TRUE(m.addValueAndLabel(value, label));
  return m;
}

// Every property kind of a contact, with the values that matter: empty texts,
// quotes and emoji, dates before 1970 and with fractions, entries without
// labels, custom and constant labels, dictionaries written with a text
// multi-value.
TEST_F(AddressBookTest, EveryPropertyKindRoundTripsThroughSaveAndANewBook) {
  using V = ABPerson::PropertyValue;
  // The value is either a single Value or an ABMultiValue, the two alternatives of
  // ABPerson::PropertyValue; the loops choose setValue or setMultiValue by which one is held.
  struct Case {
    ABPropertyID property;
    V value;
  };
  // Empty strings for several properties require the round trip to keep a present but empty value.
  // A birthday of -0.5 seconds checks that negative fractional dates survive the file's seconds
  // form.
  const std::vector<Case> cases = {
      {kABPersonFirstNameProperty, V(Value("雷"))},
      {kABPersonLastNameProperty, V(Value("Li \"Lightning\" 🚀"))},
      {kABPersonMiddleNameProperty, V(Value(""))},
      {kABPersonPrefixProperty, V(Value("Dr."))},
      {kABPersonSuffixProperty, V(Value("Jr."))},
      {kABPersonNicknameProperty, V(Value("小雷 😀"))},
      {kABPersonFirstNamePhoneticProperty, V(Value("lei"))},
      {kABPersonLastNamePhoneticProperty, V(Value("li"))},
      {kABPersonMiddleNamePhoneticProperty, V(Value(""))},
      {kABPersonOrganizationProperty, V(Value("A \\ B, \"C\""))},
      {kABPersonDepartmentProperty, V(Value(""))},
      {kABPersonJobTitleProperty, V(Value("工程师"))},
      {kABPersonNoteProperty, V(Value("line 1\nline 2\t\"quoted\" \u00e9"))},
      {kABPersonBirthdayProperty, V(Value(Date{-0.5}))},  // 1969-12-31 23:59:59.5 UTC
      {kABPersonPhoneProperty,
       V(multi(kABStringPropertyType, {{kABPersonPhoneMobileLabel, Value("138 0013 8000")},
                                       {std::nullopt, Value("10086")},
                                       {"车载电话", Value("+86 (10) 1234")},
                                       {"", Value("")}}))},
      {kABPersonEmailProperty, V(multi(kABStringPropertyType, {{kABWorkLabel, Value("li@example.com")}}))},
      {kABPersonURLProperty, V(multi(kABStringPropertyType, {{"blog", Value("https://example.com/?a=\"1\"")}}))},
      {kABPersonDateProperty, V(multi(kABDateTimePropertyType, {{"anniversary", Value(Date{-2208988800.0})},
                                                                {kABOtherLabel, Value(Date{1.25})}}))},
      {kABPersonInstantMessageProperty,
       V(multi(kABStringPropertyType,
               {{kABHomeLabel, Value(Dict{{kABPersonInstantMessageServiceKey, Value("QQ")},
                                          {kABPersonInstantMessageUsernameKey, Value("10001")}})},
                {kABWorkLabel, Value(Dict{})}}))},
      {kABPersonAddressProperty,
       V(multi(kABStringPropertyType,
               {{kABHomeLabel, Value(Dict{{kABPersonAddressStreetKey, Value("1 Road\nBuilding \"7\"")},
                                          {kABPersonAddressCityKey, Value("北京")},
                                          {kABPersonAddressStateKey, Value("")},
                                          {kABPersonAddressZIPKey, Value("100000")},
                                          {kABPersonAddressCountryKey, Value("中国")},
                                          {kABPersonAddressCountryCodeKey, Value("cn")}})}}))},
  };

  auto book = openBook();
  auto person = ABPerson::create();
  for (const Case& c : cases) {
    OptionalError err;
    bool ok = std::holds_alternative<Value>(c.value)
                  ? person->setValue(c.property, std::get<Value>(c.value), &err)
                  : person->setMultiValue(c.property, std::get<ABMultiValue>(c.value), &err);
    ASSERT_TRUE(ok) << c.property << ": " << (err ? err->localizedDescription() : "");
  }
  // The person has no record id until save, so the book is saved before a second book reads it
  // back.
  ASSERT_TRUE(book->addRecord(person));
  ASSERT_TRUE(book->save());

  // A new book reads the file afresh, so every value compared below came through the stored JSON
  // and not through objects the first book still holds.
  auto again = openBook();
  ASSERT_EQ(again->personCount(), 1);
  auto read = again->allPeople()[0];
  // The id given at save was also written into the original person object, so both carry it.
  EXPECT_EQ(read->recordID(), person->recordID());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    if (const Value* single = std::get_if<Value>(&c.value)) {
      EXPECT_EQ(read->value(c.property), *single);
      continue;
    }
    auto stored = read->multiValue(c.property);
    ASSERT_TRUE(stored);
    // Entries are compared whole, order and labels included, so the phone entries with a nullopt
    // label and with an empty label must each come back as given.
    EXPECT_EQ(stored->entries(), std::get<ABMultiValue>(c.value).entries());
  }
  // The stamp came from the virtual clock set in SetUp, which has not moved since, so it equals
  // Clock::now() exactly.
  EXPECT_EQ(read->value(kABPersonModificationDateProperty), Value(Date{Clock::now()}));
}

TEST_F(AddressBookTest, ABookIsSeededFromAFixtureAndReadBack) {
  // Id 7 is listed before id 3 so book order can be told from id order. nextRecordID is 9 rather
  // than 8 (highest id plus one), so the next save shows the stored counter is used.
  const char* fixture = R"({
    "nextRecordID": 9,
    "persons": [
      {"id": 7, "firstName": "Lei", "lastName": "Li", "birthday": -86400, "modificationDate": 1600000000.5,
       "phone": [{"label": "_$!<Mobile>!$_", "value": "138"}, {"value": "10086"}],
       "address": [{"label": "_$!<Home>!$_", "value": {"City": "Beijing", "Street": "1 Road"}}],
       "date": [{"label": "anniversary", "value": 0}]},
      {"id": 3, "organization": "Plimbo", "instantMessage": []}
    ]})";
  ASSERT_TRUE(ABAddressBookTesting::seed(fixture));

  auto book = openBook();
  auto persons = book->allPeople();
  ASSERT_EQ(persons.size(), 2u);  // in the fixture's order
  EXPECT_EQ(persons[0]->recordID(), 7);
  EXPECT_EQ(persons[1]->recordID(), 3);
  // Lookup answers the same shared object that allPeople holds; id 8 lies between stored ids but
  // is unused, so it finds nothing.
  EXPECT_EQ(book->personWithRecordID(3), persons[1]);
  EXPECT_EQ(book->personWithRecordID(8), nullptr);
  EXPECT_EQ(persons[0]->value(kABPersonBirthdayProperty), Value(Date{-86400}));
  EXPECT_EQ(persons[0]->value(kABPersonModificationDateProperty), Value(Date{1600000000.5}));
  auto phones = *persons[0]->multiValue(kABPersonPhoneProperty);
  ASSERT_EQ(phones.count(), 2u);
  EXPECT_EQ(phones.labelAtIndex(0), std::optional<std::string>(kABPersonPhoneMobileLabel));
  EXPECT_EQ(phones.valueAtIndex(0), Value("138"));
  // Index 1 is the phone stored without a label. Index 2 is past the two entries, and such an
  // index answers no label and a null value instead of failing.
  EXPECT_EQ(phones.labelAtIndex(1), std::nullopt);
  EXPECT_EQ(phones.labelAtIndex(2), std::nullopt);
  EXPECT_TRUE(phones.valueAtIndex(2).isNull());
  EXPECT_EQ(persons[0]->multiValue(kABPersonAddressProperty)->valueAtIndex(0)["City"], Value("Beijing"));
  EXPECT_EQ(persons[0]->multiValue(kABPersonDateProperty)->valueAtIndex(0), Value(Date{0}));
  // An empty array in the file keeps the property present with no entries; a key missing from the
  // file leaves it absent.
  EXPECT_EQ(persons[1]->multiValue(kABPersonInstantMessageProperty)->count(), 0u);  // present, without entries
  EXPECT_FALSE(persons[1]->multiValue(kABPersonPhoneProperty));                    // absent

  // Read back: the stored form, dates as seconds.
  auto stored = ABAddressBookTesting::stored();
  ASSERT_TRUE(stored);
  // Seeding keeps the fixture's counter as written; -86400 is one day of seconds before 1970.
  EXPECT_EQ((*stored)["nextRecordID"], Value(9));
  EXPECT_EQ((*stored)["persons"].at(0)["birthday"].doubleValue(), -86400.0);
  EXPECT_EQ((*stored)["persons"].at(1)["organization"], Value("Plimbo"));

  // The next saved person gets the fixture's next id.
  auto person = ABPerson::create();
  ASSERT_TRUE(book->addRecord(person));
  ASSERT_TRUE(book->save());
  // The first save after seeding takes 9 from nextRecordID, not 8.
  EXPECT_EQ(person->recordID(), 9);
}

TEST_F(AddressBookTest, AFixtureThatIsNoBookIsRefused) {
  // Each fixture breaks one rule of the stored form: not an object, a person without id, a
  // repeated id, a multi-value that is no array, a date that is no number, a dictionary field that
  // is no text, a date entry given as text, an unknown person key, an unknown book key, id 0, and
  // a negative counter.
  const char* fixtures[] = {
      "[1, 2]",
      R"({"persons": [{"firstName": "no id"}]})",
      R"({"persons": [{"id": 1}, {"id": 1}]})",
      R"({"persons": [{"id": 1, "phone": "138"}]})",
      R"({"persons": [{"id": 1, "birthday": "yesterday"}]})",
      R"({"persons": [{"id": 1, "address": [{"value": {"City": 1}}]}]})",
      R"({"persons": [{"id": 1, "date": [{"label": "x", "value": "2020"}]}]})",
      R"({"persons": [{"id": 1, "nickName": "unknown key"}]})",
      R"({"persons": [], "version": 2})",
      R"({"persons": [{"id": 0}]})",
      R"({"persons": [{"id": 1}], "nextRecordID": -4})",
  };
  // A valid book is stored first, so each refusal below can be shown to leave those exact bytes in
  // place.
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [{"id": 1, "firstName": "kept"}]})"));
  const std::string before = storedBytes();
  for (const char* fixture : fixtures) {
    SCOPED_TRACE(fixture);
    OptionalError err;
    EXPECT_FALSE(ABAddressBookTesting::seed(fixture, &err));
    ASSERT_TRUE(err);
    // Every broken rule gives this same code, so the code does not tell the causes apart.
    EXPECT_EQ(err->code, kPropertyListReadCorruptError);
  }
  EXPECT_EQ(storedBytes(), before);
}

TEST_F(AddressBookTest, AMainThreadCallerThatWaitsForTheAccessAnswerGetsIt) {
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusNotDetermined);
  auto book = openBook();
  ASSERT_TRUE(book);
  EXPECT_EQ(book->personCount(), 0);

  // The caller blocks the main thread until the answer arrives, as the
  // backup does: the answer must not need the main loop.
  bool waited = false, granted = false, answeredOnMain = true;
  // The block runs on the main queue, so isMainThread holds inside it. runUntilIdle below runs it,
  // and the block then holds the main thread in wait until a worker answers.
  DispatchQueue::main().async([&] {
    ASSERT_TRUE(isMainThread());
    Semaphore answered;
    book->requestAccess([&](bool g, const OptionalError& error) {
      granted = g;
      EXPECT_FALSE(error);
      // Recorded rather than asserted, because the completion runs on a worker thread; it is
      // checked after the main loop returns.
      answeredOnMain = isMainThread();
      answered.signal();
    });
    // wait answers false when the limit passes. If the answer needed the main loop, this wait
    // would hold the loop and the answer would never come.
    waited = answered.wait(10);
  });
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(granted);
  EXPECT_FALSE(answeredOnMain);
  // The default answer grants, so asking while the status was not determined moved it to
  // authorized.
  EXPECT_EQ(ABAddressBook::authorizationStatus(), kABAuthorizationStatusAuthorized);
}

TEST_F(AddressBookTest, ARefusedAccessGivesNoBook) {
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [{"id": 1, "firstName": "Lei"}]})"));
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusNotDetermined);
  // Only the next request that actually asks the user takes this answer; requests made while the
  // status is decided answer from the status.
  ABAddressBookTesting::setNextAccessAnswer(false);
  auto book = openBook();
  ASSERT_TRUE(book);
  Semaphore answered;
  bool granted = true;
  book->requestAccess([&](bool g, const OptionalError&) {
    granted = g;
    answered.signal();
  });
  ASSERT_TRUE(answered.wait(10));
  EXPECT_FALSE(granted);
  // The user's refusal records denied, so later calls see a decided status.
  EXPECT_EQ(ABAddressBook::authorizationStatus(), kABAuthorizationStatusDenied);

  // The book made before the answer shows nothing and changes nothing.
  EXPECT_EQ(book->personCount(), 0);
  EXPECT_TRUE(book->allPeople().empty());
  EXPECT_EQ(book->personWithRecordID(1), nullptr);
  OptionalError err;
  EXPECT_FALSE(book->addRecord(ABPerson::create(), &err));
  EXPECT_TRUE(err && err->is(kABAddressBookErrorDomain, kABOperationNotPermittedByUserError));

  // Denied and restricted: no book, and a request answers no at once.
  for (auto status : {kABAuthorizationStatusDenied, kABAuthorizationStatusRestricted}) {
    SCOPED_TRACE(status);
    ABAddressBookTesting::setAuthorizationStatus(status);
    // Cleared before each creation, since an error left from the previous round would otherwise
    // pass the check.
    err.reset();
    EXPECT_EQ(ABAddressBook::createWithOptions({}, &err), nullptr);
    EXPECT_TRUE(err && err->is(kABAddressBookErrorDomain, kABOperationNotPermittedByUserError));
    book->requestAccess([&](bool g, const OptionalError& error) {
      granted = g;
      // The request's error replaces err, so the check after the wait sees that error and not the
      // one from createWithOptions.
      err = error;
      answered.signal();
    });
    ASSERT_TRUE(answered.wait(10));
    EXPECT_FALSE(granted);
    EXPECT_TRUE(err && err->is(kABAddressBookErrorDomain, kABOperationNotPermittedByUserError));
  }
}

TEST_F(AddressBookTest, AHeldAccessQuestionIsAnsweredOnlyWhenReleased) {
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusNotDetermined);
  // Holding is set before the request, so the question is queued instead of answered.
  ABAddressBookTesting::setAccessAnswersHeld(true);
  auto book = openBook();
  ASSERT_TRUE(book);
  Semaphore answered;
  bool granted = false, asked = false;
  book->requestAccess([&](bool g, const OptionalError&) {
    granted = g;
    asked = true;
    answered.signal();
  });
  // Idle workers show the request is not merely slow: nothing is left running, yet the completion
  // has not run and the status is unchanged.
  EXPECT_TRUE(waitUntilWorkersIdle());
  EXPECT_FALSE(asked);
  EXPECT_EQ(ABAddressBook::authorizationStatus(), kABAuthorizationStatusNotDetermined);
  // Lifting the hold answers the queued request with the default grant.
  ABAddressBookTesting::setAccessAnswersHeld(false);
  ASSERT_TRUE(answered.wait(10));
  EXPECT_TRUE(granted);
  EXPECT_EQ(ABAddressBook::authorizationStatus(), kABAuthorizationStatusAuthorized);

  // A reset drops a question still waiting: it is never answered.
  ABAddressBookTesting::setAccessAnswersHeld(true);
  bool answeredAfterReset = false;
  book->requestAccess([&](bool, const OptionalError&) { answeredAfterReset = true; });
  // reset drops the waiting question before the hold is lifted, so lifting it afterwards finds
  // nothing to answer.
  ABAddressBookTesting::reset();
  ABAddressBookTesting::setAccessAnswersHeld(false);
  EXPECT_TRUE(waitUntilWorkersIdle());
  EXPECT_FALSE(answeredAfterReset);
}

TEST_F(AddressBookTest, SystemsBefore6AskForNoAccess) {
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [{"id": 1, "firstName": "Lei"}]})"));
  // Denied would refuse a book on later systems; the old system version set next makes create give
  // one anyway.
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusDenied);
  Device::current().setSystem("PhoneOS", "5.1.1");
  auto book = ABAddressBook::create();
  ASSERT_TRUE(book);
  // The seeded person is visible, so the old-system book reads with the stored status denied.
  EXPECT_EQ(book->personCount(), 1);
}

TEST_F(AddressBookTest, ChangesStayInTheirBookUntilSaved) {
  ASSERT_TRUE(
      ABAddressBookTesting::seed(R"({"persons": [{"id": 1, "firstName": "Lei"}, {"id": 2, "firstName": "Mei"}]})"));
  auto book = openBook();
  // other is made before any change, and another book is opened after the changes in the loop
  // below, so both orders are checked.
  auto other = openBook();
  auto lei = book->personWithRecordID(1);
  auto mei = book->personWithRecordID(2);
  EXPECT_FALSE(book->hasUnsavedChanges());

  auto added = ABPerson::create();
  ASSERT_TRUE(added->setValue(kABPersonFirstNameProperty, Value("Tao")));
  ASSERT_TRUE(book->addRecord(added));
  // An added person has no id until the book is saved.
  EXPECT_EQ(added->recordID(), kABRecordInvalidID);
  ASSERT_TRUE(lei->setValue(kABPersonFirstNameProperty, Value("Leilei")));
  ASSERT_TRUE(book->removeRecord(mei));
  EXPECT_TRUE(book->hasUnsavedChanges());
  // One addition and one removal leave 2: stored person 1, now changed, and the added one.
  EXPECT_EQ(book->personCount(), 2);

  // Another book, made before or after, sees none of it.
  for (const auto& b : {other, openBook()}) {
    ASSERT_EQ(b->personCount(), 2);
    EXPECT_EQ(b->personWithRecordID(1)->value(kABPersonFirstNameProperty), Value("Lei"));
    EXPECT_TRUE(b->personWithRecordID(2));
  }

  // Revert brings back the book as last saved, in the same person objects.
  book->revert();
  EXPECT_FALSE(book->hasUnsavedChanges());
  ASSERT_EQ(book->personCount(), 2);
  // Revert keeps the object of person 1 and writes the stored first name back into it. The added
  // person leaves the book and keeps its invalid id.
  EXPECT_EQ(book->personWithRecordID(1), lei);
  EXPECT_EQ(lei->value(kABPersonFirstNameProperty), Value("Lei"));
  EXPECT_EQ(book->personWithRecordID(2)->value(kABPersonFirstNameProperty), Value("Mei"));
  EXPECT_EQ(added->recordID(), kABRecordInvalidID);

  // Saved: the next book sees it; the older one after its revert.
  ASSERT_TRUE(book->removeRecord(book->personWithRecordID(2)));
  ASSERT_TRUE(book->addRecord(added));
  ASSERT_TRUE(book->save());
  EXPECT_FALSE(book->hasUnsavedChanges());
  // The fixture has no counter and stores ids 1 and 2, so the added person gets 3.
  EXPECT_EQ(added->recordID(), 3);
  EXPECT_TRUE(openBook()->personWithRecordID(3));
  EXPECT_FALSE(openBook()->personWithRecordID(2));
  // other keeps its view from when it was made until its revert reads the saved file.
  EXPECT_TRUE(other->personWithRecordID(2));
  other->revert();
  EXPECT_FALSE(other->personWithRecordID(2));
  EXPECT_EQ(other->personWithRecordID(3)->value(kABPersonFirstNameProperty), Value("Tao"));
}

TEST_F(AddressBookTest, RecordIdsAreStableAndNeverReused) {
  auto book = openBook();
  auto a = ABPerson::create(), b = ABPerson::create();
  ASSERT_TRUE(book->addRecord(a));
  ASSERT_TRUE(book->addRecord(b));
  ASSERT_TRUE(book->addRecord(b));  // already in it
  ASSERT_TRUE(book->save());
  // With no stored book, ids start at 1 and are given in order of addition.
  EXPECT_EQ(a->recordID(), 1);
  EXPECT_EQ(b->recordID(), 2);
  ASSERT_TRUE(book->removeRecord(b));
  // Id 2 is no longer stored after this save, yet the next additions get 3 and 4: ids are not
  // reused.
  ASSERT_TRUE(book->save());

  // Two books saving additions one after the other: both kept, new ids each.
  auto first = openBook(), second = openBook();
  auto c = ABPerson::create(), d = ABPerson::create();
  ASSERT_TRUE(first->addRecord(c));
  ASSERT_TRUE(second->addRecord(d));
  ASSERT_TRUE(first->save());
  // second read the file before first saved, but its save merges into the file as it is then, so c
  // is kept and d takes the next id.
  ASSERT_TRUE(second->save());
  EXPECT_EQ(c->recordID(), 3);
  EXPECT_EQ(d->recordID(), 4);
  // After its save, second shows the stored book (a, c and d), not only its own view.
  EXPECT_EQ(second->personCount(), 3);
  EXPECT_EQ(openBook()->personCount(), 3);

  // A person belongs to one book.
  OptionalError err;
  // A person of first is refused by second with the store error, and removing a person no book
  // holds fails the same way.
  EXPECT_FALSE(second->addRecord(first->personWithRecordID(1), &err));
  EXPECT_TRUE(err && err->is(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError));
  err.reset();
  EXPECT_FALSE(first->removeRecord(ABPerson::create(), &err));
  EXPECT_TRUE(err && err->is(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError));
}

TEST_F(AddressBookTest, ChangedPersonsAreStampedWithTheClockAtSave) {
  ASSERT_TRUE(ABAddressBookTesting::seed(
      R"({"persons": [{"id": 1, "firstName": "Lei", "modificationDate": 100}, {"id": 2, "modificationDate": 200}]})"));
  auto book = openBook();
  // The clock moves 60 after the book is opened, so the stamp at save is a later moment than any
  // date held before.
  MainLoop::shared().advanceTime(60);
  ASSERT_TRUE(book->personWithRecordID(1)->setValue(kABPersonNoteProperty, Value("met")));
  ASSERT_TRUE(book->save());
  EXPECT_EQ(book->personWithRecordID(1)->value(kABPersonModificationDateProperty), Value(Date{Clock::now()}));
  // Person 2 was not changed, so its stored date of 200 stays.
  EXPECT_EQ(book->personWithRecordID(2)->value(kABPersonModificationDateProperty), Value(Date{200}));
}

TEST_F(AddressBookTest, EachFailureSwitchGivesItsErrorAndLeavesTheFileAlone) {
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [{"id": 1, "firstName": "Lei"}]})"));
  using Op = ABAddressBookTesting::Operation;
  struct Case {
    Op operation;
    // Each case runs one operation on the seeded book and answers whether it succeeded. It runs
    // once with its switch on and once with it off.
    std::function<bool(OptionalError*)> run;
  } cases[] = {
      {Op::Access, [](OptionalError* e) { return ABAddressBook::createWithOptions({}, e) != nullptr; }},
      {Op::Add, [](OptionalError* e) { return openBook()->addRecord(ABPerson::create(), e); }},
      {Op::Remove,
       [](OptionalError* e) {
         auto book = openBook();
         return book->removeRecord(book->personWithRecordID(1), e);
       }},
      {Op::Save,
       [](OptionalError* e) {
         auto book = openBook();
         EXPECT_TRUE(book->removeRecord(book->personWithRecordID(1)));
         // A removal and an addition are both pending, so a failed save has real changes to keep
         // and a successful one has something to write.
         EXPECT_TRUE(book->addRecord(ABPerson::create()));
         bool saved = book->save(e);
         // No changes remain after a successful save and they do after a failed one, so the two
         // values always differ.
         EXPECT_NE(book->hasUnsavedChanges(), saved);  // a failed save keeps them for the caller to revert
         return saved;
       }},
  };
  // Taken once. The failing runs of Access, Add and Remove write nothing, and Save comes last, so
  // its successful run, which rewrites the file, follows every comparison.
  const std::string before = storedBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.operation));
    ABAddressBookTesting::setFailing(c.operation, true);
    OptionalError err;
    EXPECT_FALSE(c.run(&err));
    EXPECT_TRUE(err && err->is(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError));
    EXPECT_EQ(storedBytes(), before);
    ABAddressBookTesting::setFailing(c.operation, false);
    // With the switch off the same operation succeeds, showing the failure came from the switch
    // alone.
    EXPECT_TRUE(c.run(nullptr));
  }
}

TEST_F(AddressBookTest, AFailedWriteLeavesTheFileAndAnswersItsError) {
  ASSERT_TRUE(ABAddressBookTesting::seed(R"({"persons": [{"id": 1, "firstName": "Lei"}]})"));
  const std::string before = storedBytes();
  auto book = openBook();
  ASSERT_TRUE(book->addRecord(ABPerson::create()));
  FaultInjectingFileSystem faults;
  // Faults are set up after the book is opened and the person added, so only the save meets them.
  faults.inject(FileOperation::Append, FileFault::DiskFull, 1, "AddressBook");
  ScopedFileSystem use(faults);
  OptionalError err;
  EXPECT_FALSE(book->save(&err));
  // The file error itself comes back, not the store error used by the failure switches.
  EXPECT_TRUE(err && err->is(kCocoaErrorDomain, 640)) << (err ? err->localizedDescription() : "");
  EXPECT_EQ(storedBytes(), before);
  // The failed save leaves the addition pending in the book.
  EXPECT_TRUE(book->hasUnsavedChanges());
}

TEST_F(AddressBookTest, ADamagedBookFileIsMovedAsideAndTheNextBookStartsEmpty) {
  const char* damaged[] = {
      "{\"persons\": [",                                // no JSON
      "[]",                                             // no object
      R"({"persons": [{"id": "one"}]})",                // JSON, but no book
      "\xff\xfe garbage",
  };
  for (const char* bytes : damaged) {
    SCOPED_TRACE(bytes);
    // Each case has its own root, so a file moved aside by one case cannot be counted by the next.
    TemporaryRoot root;
    ASSERT_TRUE(Paths::ensureFolder(Paths::deviceRoot() + "/AddressBook"));
    // The damaged bytes are in place before any book is opened, so opening meets them.
    ASSERT_TRUE(writeFileAtomically(ABAddressBookTesting::storePath(), bytes));
    LogCapture log;
    auto book = openBook();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->personCount(), 0);
    // Opening does not fail: the damage is logged, the bytes are moved aside and the book starts
    // with no persons.
    EXPECT_TRUE(log.contains("moved aside"));
    int aside = 0;
    for (auto& e : std::filesystem::directory_iterator(Paths::deviceRoot() + "/AddressBook")) {
      // The moved file keeps the store's name followed by .damaged- and a suffix; exactly one must
      // appear per case.
      if (e.path().filename().string().starts_with("AddressBook.json.damaged-")) {
        ++aside;
        auto kept = readFile(e.path().string());
        EXPECT_EQ(std::string(kept->begin(), kept->end()), bytes);  // the old bytes are kept
      }
    }
    EXPECT_EQ(aside, 1);
    // The book works again.
    ASSERT_TRUE(book->addRecord(ABPerson::create()));
    EXPECT_TRUE(book->save());
    // The save wrote a valid file in place of the damaged one, so a fresh book reads the one
    // person back.
    EXPECT_EQ(openBook()->personCount(), 1);
  }
}

TEST_F(AddressBookTest, TheBookLivesInTheDeviceRootPrivately) {
  EXPECT_EQ(ABAddressBookTesting::storePath(), Paths::deviceRoot() + "/AddressBook/AddressBook.json");
  auto book = openBook();
  ASSERT_TRUE(book->addRecord(ABPerson::create()));
  ASSERT_TRUE(book->save());
  auto perms = std::filesystem::status(ABAddressBookTesting::storePath()).permissions();
  // Only the owner may read and write the saved file: no execute bit and nothing for group or
  // others.
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // What the application keeps goes with a reinstall; the book stays.
  std::filesystem::remove_all(Paths::library());
  std::filesystem::remove_all(Paths::documents());
  EXPECT_EQ(openBook()->personCount(), 1);
}

TEST_F(AddressBookTest, LabelsShowInTheDevicesLanguage) {
  struct Case {
    const char* label;
    const char* zhHans;
    const char* en;
  } cases[] = {
      {kABHomeLabel, "住宅", "home"},
      {kABWorkLabel, "工作", "work"},
      {kABOtherLabel, "其他", "other"},
      {kABPersonPhoneMobileLabel, "手机", "mobile"},
      {kABPersonPhoneMainLabel, "总机", "main"},
      {kABPersonPhoneHomeFAXLabel, "住宅传真", "home fax"},
      {kABPersonPhoneWorkFAXLabel, "工作传真", "work fax"},
      {kABPersonPhoneOtherFAXLabel, "其他传真", "other fax"},
      {kABPersonPhonePagerLabel, "传呼机", "pager"},
      {kABPersonPhoneCallbackLabel, "回拨电话", "callback"},
      {kABPersonPhoneCarLabel, "车载电话", "car"},
      {kABPersonPhoneCompanyMainLabel, "公司总机", "company main"},
      {kABPersonPhoneISDNLabel, "ISDN", "ISDN"},
      {kABPersonPhoneRadioLabel, "无线装置", "radio"},
      {kABPersonPhoneTelexLabel, "电报", "telex"},
      {kABPersonPhoneTTYTDDLabel, "TTY TDD", "TTY TDD"},
      {kABPersonPhoneWorkMobileLabel, "单位手机", "work mobile"},
      {kABPersonPhoneWorkPagerLabel, "单位寻呼机", "work pager"},
      {kABPersonPhoneAssistantLabel, "助理", "assistant"},
      {kABPersonPhoneMMSLabel, "彩信", "MMS"},
      // A label of the user's own stays as given.
      {"车载电话", "车载电话", "车载电话"},
      {"_$!<Unknown>!$_", "_$!<Unknown>!$_", "_$!<Unknown>!$_"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both languages are set in turn for every label, so each case checks the table lookup and the
    // English fallback.
    Locale::setPreferredLanguages({"zh-Hans-CN"});
    // Labels that are not constants, including an empty one and one shaped like a constant but
    // unknown, come back unchanged in either language.
    EXPECT_EQ(ABAddressBook::localizedLabel(c.label), c.zhHans);
    Locale::setPreferredLanguages({"fr"});  // no table: English
    EXPECT_EQ(ABAddressBook::localizedLabel(c.label), c.en);
  }
}

// Each case adds one value with label x to an empty multi-value and checks both the answer and the
// count, so a refused value must leave no entry. String multi-values take text and dictionaries
// with text fields only; date and dictionary multi-values take only their own kind.
TEST(ABMultiValue, TakesTheValuesOfItsType) {
  const Value text("138"), date(Date{-1}), dict(Dict{{"City", Value("Beijing")}}),
      badDict(Dict{{"City", Value(1)}}), number(1);
  struct Case {
    ABPropertyType type;
    Value value;
    bool takes;
  } cases[] = {
      {kABStringPropertyType, text, true},     {kABStringPropertyType, dict, true},
      {kABStringPropertyType, date, false},    {kABStringPropertyType, badDict, false},
      {kABStringPropertyType, number, false},  {kABDateTimePropertyType, date, true},
      {kABDateTimePropertyType, text, false},  {kABDictionaryPropertyType, dict, true},
      {kABDictionaryPropertyType, text, false},
  };
  for (const Case& c : cases) {
    ABMultiValue m(c.type);
    EXPECT_EQ(m.addValueAndLabel(c.value, "x"), c.takes) << c.type << " " << c.value.stringValue();
    EXPECT_EQ(m.count(), c.takes ? 1u : 0u);
  }
}

TEST(ABPerson, RefusesAValueThatDoesNotFitTheProperty) {
  ABMultiValue phones(kABStringPropertyType);
  ASSERT_TRUE(phones.addValueAndLabel(Value("138"), kABPersonPhoneMobileLabel));
  // dicts is a string multi-value holding a dictionary, which ABMultiValue accepts, but the phone
  // property still refuses it.
  ABMultiValue dicts(kABStringPropertyType);
  ASSERT_TRUE(dicts.addValueAndLabel(Value(Dict{{"City", Value("Beijing")}}), kABHomeLabel));
  ABMultiValue dates(kABDateTimePropertyType);
  ASSERT_TRUE(dates.addValueAndLabel(Value(Date{0}), "x"));
  using V = ABPerson::PropertyValue;
  // Each value has the wrong kind for its property: a date for a name, text for a birthday, a
  // multi-value for a single property, a single value for a multi-value property, a multi-value of
  // the wrong type or content, or a property id that does not exist.
  struct Case {
    ABPropertyID property;
    V value;
  } cases[] = {
      {kABPersonFirstNameProperty, V(Value(Date{0}))},
      {kABPersonBirthdayProperty, V(Value("1990-01-01"))},
      {kABPersonNoteProperty, V(phones)},
      {kABPersonPhoneProperty, V(Value("138"))},
      {kABPersonPhoneProperty, V(dicts)},
      {kABPersonAddressProperty, V(phones)},
      {kABPersonDateProperty, V(phones)},
      {kABPersonEmailProperty, V(dates)},
      {static_cast<ABPropertyID>(999), V(Value("x"))},
  };
  // One person serves every case; since each set fails, no case can see a value left by an earlier
  // one.
  auto person = ABPerson::create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    OptionalError err;
    bool ok = std::holds_alternative<Value>(c.value)
                  ? person->setValue(c.property, std::get<Value>(c.value), &err)
                  : person->setMultiValue(c.property, std::get<ABMultiValue>(c.value), &err);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(err && err->is(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError));
    // A refused set stores nothing, neither as a single value nor as a multi-value.
    EXPECT_FALSE(person->value(c.property));
    EXPECT_FALSE(person->multiValue(c.property));
  }
}

}  // namespace
}  // namespace platform
