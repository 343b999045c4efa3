// The address book's records and their calls, over real HTTP against the
// local print service.
#include <gtest/gtest.h>

#include "print/orders/test_support.h"
#include "print/recipients/GLWAddress.h"
#include "print/recipients/GLWAddressBookTasks.h"

using platform::Value;

namespace {

// Fixture that runs tasks against the local print service through PrintOrdersTest; its helpers
// build unsaved contacts and run one save each.
class GLWAddressBookTest : public PrintOrdersTest {
 protected:
  // Builds a contact without contactId, with a fixed street and country. Two calls with the same
  // name and city therefore produce identical contacts, which the duplicate test relies on.
  std::shared_ptr<GLWAddressBook> contactNamed(const std::string& first, const std::string& city) {
    auto c = std::make_shared<GLWAddressBook>();
    c->firstName = first;
    c->address = std::make_shared<GLWAddressBookAddress>();
    c->address->street1 = "1 Keyuan Road";
    c->address->city = city;
    c->address->country = "CN";
    return c;
  }
  // run is given a factory that receives the listener; the returned HeardTask records the reported
  // selector, object and error.
  std::shared_ptr<HeardTask> save(const std::shared_ptr<GLWAddressBook>& contact) {
    return run([&](auto heard) { return std::make_shared<GLWSaveAddressBookTask>(controller().auth(), contact, heard); });
  }
};

// Fields set on the model but absent from the expected text (deviceRecordId, contactList,
// addressErrorMsg) are not written. The empty phone is still written, and each object gains its
// typeName. Keys appear in alphabetical order in the expected text.
TEST(GLWAddressBookModel, AContactWritesOnlyWhatItHolds) {
  GLWAddressBook c;
  c.firstName = "Ann";
  c.address = std::make_shared<GLWAddressBookAddress>();
  c.address->city = "Shenzhen";
  c.address->phone = "";
  c.deviceRecordId = 7;
  c.contactList = kGLWContactListAll;
  c.addressErrorMsg = "GLWAddressErrorCity";
  EXPECT_EQ(PrintOrdersTest::text(c.toJSON()),
            R"({"address":{"city":"Shenzhen","phone":"","typeName":"addressType"},"firstName":"Ann","typeName":"contactType"})");
}

// Each case gives whether a contact comes back, whether it has an address, whether error 21 is set
// beside it, and how the result writes back.
TEST(GLWAddressBookModel, ReadingContactsFromFixtures) {
  struct Case {
    const char* what;
    const char* json;
    bool contact;       // a contact comes back
    bool hasAddress;    // with an address
    bool error21;       // and error 21 beside it
    const char* written;  // its JSON form written back ("" when no contact)
  };
  const Case cases[] = {
      {"placeholder and missing street", R"({"typeName":"contactType","contactId":"A-1","firstName":"Ann",
        "address":{"typeName":"addressType","street1":"1 Road","street2":"--GLWNA--","city":"深圳"}})",
       true, true, false,
       R"({"address":{"city":"深圳","street1":"1 Road","typeName":"addressType"},"contactId":"A-1","firstName":"Ann","typeName":"contactType"})"},
      {"no address", R"({"typeName":"contactType","contactId":"A-2","lastName":"Li"})", true, false, true,
       R"({"contactId":"A-2","lastName":"Li","typeName":"contactType"})"},
      {"address of another kind", R"({"typeName":"contactType","firstName":"Bo","address":{"typeName":"Person"}})",
       true, false, true, R"({"firstName":"Bo","typeName":"contactType"})"},
      {"a field that is no text", R"({"typeName":"contactType","firstName":12,"address":{"typeName":"addressType"}})",
       true, true, false, R"({"address":{"typeName":"addressType"},"typeName":"contactType"})"},
      {"another kind", R"({"typeName":"Person","firstName":"Ann"})", false, false, true, ""},
      {"not an object", R"([1,2])", false, false, true, ""},
  };
  // SCOPED_TRACE labels any failure with the case name, since all cases share one loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh error per case, so one case's error cannot carry into the next.
    platform::OptionalError error;
    auto contact = GLWAddressBook::addressFromJSON(PrintOrdersTest::json(c.json), &error);
    // ASSERT ends the loop on a wrong presence, because the later checks dereference the contact.
    ASSERT_EQ(contact != nullptr, c.contact);
    // Traced examples: "no address" returns a contact with error 21 set. "a field that is no text"
    // drops firstName 12 without any error.
    EXPECT_EQ(error && error->code == kGLWErrorUnexpectedReply, c.error21);
    if (!contact) continue;
    EXPECT_EQ(contact->address != nullptr, c.hasAddress);
    // In the first case, the "--GLWNA--" street2 is missing from the written form, so the
    // placeholder is not carried back out.
    EXPECT_EQ(PrintOrdersTest::text(contact->toJSON()), c.written);
  }
}

// Contacts compare by name and address fields, with absent and empty treated alike and ids
// ignored. People follow separate rules.
TEST(GLWAddressBookModel, EqualityRules) {
  // Every contact gets the same city, so only name and phone vary between compared contacts.
  auto withAddress = [](GLWText first, GLWText last, GLWText phone) {
    auto c = std::make_shared<GLWAddressBook>();
    c->firstName = std::move(first);
    c->lastName = std::move(last);
    c->address = std::make_shared<GLWAddressBookAddress>();
    c->address->city = "深圳";
    c->address->phone = std::move(phone);
    return c;
  };
  GLWAddressBook bare1, bare2;
  bare1.firstName = bare2.firstName = "Ann";
  EXPECT_FALSE(bare1.isEqual(bare2)) << "contacts without addresses are equal to no contact";
  auto a = withAddress("Ann", std::nullopt, std::nullopt);
  auto b = withAddress("Ann", "", "");
  b->contactId = "other-id";
  EXPECT_TRUE(a->isEqual(*b)) << "absent and empty are the same; ids take no part";
  EXPECT_FALSE(a->isEqual(*withAddress("Anne", std::nullopt, std::nullopt)));
  // An addressed contact never equals an address-less one, even with the same first name.
  EXPECT_FALSE(a->isEqual(bare1));

  GLWPeople p1, p2;
  p1.displayName = p2.displayName = "Ann";
  p1.name = std::make_shared<GLWContactName>();
  p2.name = std::make_shared<GLWContactName>();
  EXPECT_FALSE(p1.isEqual(p2)) << "persons without last name are never equal";
  p1.lastName = p2.lastName = "Li";
  EXPECT_TRUE(p1.isEqual(p2));
  // Giving only one side an address list breaks equality in both directions.
  p1.addressList = std::vector<std::shared_ptr<GLWContactAddress>>{std::make_shared<GLWContactAddress>()};
  EXPECT_FALSE(p1.isEqual(p2));
  EXPECT_FALSE(p2.isEqual(p1));
  p2.addressList = std::vector<std::shared_ptr<GLWContactAddress>>{};
  // Comparing in p2-to-p1 order checks the empty-list side as the receiver.
  EXPECT_FALSE(p2.isEqual(p1)) << "an empty list is no address";
}

// A single object becomes a list of one. The placeholder street3 reads as absent.
// withPeopleContact copies id to contactId, displayName to firstName and the address phone to
// phoneNumber.
TEST(GLWAddressBookModel, PeopleAndGroupsFromFixtures) {
  // One object is a list of one, whatever its kind.
  platform::OptionalError error;
  auto one = GLWPeople::contactsFromJSON(
      PrintOrdersTest::json(R"({"typeName":"Friend","id":"P-1","displayName":"Ann",
        "address":{"typeName":"addressType","city":"深圳","street3":"--GLWNA--","phone":"138"}})"),
      &error);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(error);
  ASSERT_TRUE(one[0]->addressList && one[0]->addressList->size() == 1);
  EXPECT_FALSE((*one[0]->addressList)[0]->street3);
  auto contact = GLWAddressBook::withPeopleContact(one[0].get(), (*one[0]->addressList)[0].get());
  EXPECT_EQ(contact->contactId, "P-1");
  EXPECT_EQ(contact->firstName, "Ann");
  EXPECT_EQ(contact->phoneNumber, "138");
  EXPECT_EQ(contact->address->city, "深圳");

  // In a list, an element of another kind is skipped and the error stays.
  auto list = GLWPeople::contactsFromJSON(
      PrintOrdersTest::json(R"([{"typeName":"Person","id":"P-1"},{"typeName":"Friend","id":"P-2"},
        {"typeName":"Person","id":"P-3"}])"),
      &error);
  // Of the three elements the "Friend" one is dropped, so the second kept entry is P-3, and error
  // 21 records the skip.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->glimperaid, "P-3");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kGLWErrorUnexpectedReply);

  // Groups: one contact is a group of one; a refused element leaves none.
  error.reset();
  // A single contact object, not an array, becomes a group of one without error.
  auto group = GLWAddressGroup::addressGroupFromJSON(
      PrintOrdersTest::json(R"({"typeName":"contactType","firstName":"Ann","address":{"typeName":"addressType"}})"),
      &error);
  ASSERT_TRUE(group->contactsArray);
  EXPECT_EQ(group->contactsArray->size(), 1u);
  EXPECT_FALSE(error);
  // One refused element in an array rejects the whole group: contactsArray stays absent even
  // though the first element was valid.
  group = GLWAddressGroup::addressGroupFromJSON(
      PrintOrdersTest::json(R"([{"typeName":"contactType","address":{"typeName":"addressType"}},{"typeName":"x"}])"),
      &error);
  EXPECT_FALSE(group->contactsArray);
  EXPECT_TRUE(error);
}

// The first save posts without a contactId, and the reply carries a dashed id. Saving the same
// object again takes the PUT path without the dashes.
TEST_F(GLWAddressBookTest, ANewContactIsPostedWithoutIdAndSavedAgainWithPutWithoutDashes) {
  auto heard = save(contactNamed("Ann", "深圳"));
  ASSERT_FALSE(heard->error) << heard->error->code;
  EXPECT_EQ(heard->selector, kGLWSaveAddressBookSucceeded);
  auto saved = heard->object.object<GLWAddressBook>();
  ASSERT_TRUE(saved && saved->contactId && saved->address);
  // Confirming a dash exists proves that the later dashless path really differs from the id.
  EXPECT_NE(saved->contactId->find('-'), std::string::npos) << *saved->contactId;
  EXPECT_FALSE(saved->address->street2) << "the service's placeholder reads as absent";

  saved->lastName = "Li";
  heard = save(saved);
  ASSERT_FALSE(heard->error) << heard->error->code;
  EXPECT_EQ(heard->object.object<GLWAddressBook>()->lastName, "Li");

  // Exactly two requests are expected here, the POST and then the PUT.
  auto requests = restRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kGLWAddressBookPath);
  // body parses the request's JSON; a new contact's body must not contain a contactId key.
  EXPECT_FALSE(body(requests[0]).find("contactId"));
  std::string dashless = *saved->contactId;
  std::erase(dashless, '-');
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].path, std::string(kGLWAddressBookPath) + "/" + dashless);
  EXPECT_EQ(body(requests[1])["contactId"].text(), *saved->contactId) << "the body keeps the dashes";
  EXPECT_EQ(requests[1].body.find("--GLWNA--"), std::string::npos) << "the placeholder is never written back";
  // The PUT changed the one stored contact rather than adding a second one.
  ASSERT_EQ(print->contactsOf(kUser).size(), 1u);
  EXPECT_EQ(print->contactsOf(kUser)[0]["lastName"].text(), "Li");
}

// Two saves of identical unsaved contacts. The second fails with code 29; its userInfo carries the
// service's code text and, as description, the id of the contact already stored.
TEST_F(GLWAddressBookTest, ADuplicateIsRefusedWithTheExistingId) {
  auto first = save(contactNamed("Ann", "深圳"));
  ASSERT_FALSE(first->error);
  auto again = save(contactNamed("Ann", "深圳"));
  ASSERT_TRUE(again->error);
  EXPECT_EQ(again->selector, kGLWSaveAddressBookFailed);
  EXPECT_EQ(again->error->code, 29);
  EXPECT_EQ(again->error->userInfo["errorCode"].text(), "CONTACT_ALREADY_EXISTS");
  EXPECT_EQ(again->error->userInfo["errorDescription"].text(), *first->object.object<GLWAddressBook>()->contactId);
}

// The recipient is added directly on the service, so the read starts from a known id and does not
// depend on a save.
TEST_F(GLWAddressBookTest, ReadThenDeleteARecipient) {
  print->addRecipient(kUser, json(R"({"firstName":"Bo","address":{"city":"广州","street1":"2 Road"}})"));
  const std::string id = print->contactsOf(kUser).at(0)["contactId"].text();
  auto read = run([&](auto heard) { return std::make_shared<GLWReadAddressBookTask>(controller().auth(), id, heard); });
  ASSERT_FALSE(read->error);
  EXPECT_EQ(read->selector, kGLWReadAddressBookSucceeded);
  auto contact = read->object.object<GLWAddressBook>();
  ASSERT_TRUE(contact && contact->address);
  EXPECT_EQ(contact->address->city, "广州");
  EXPECT_FALSE(contact->address->street2);

  auto gone = run([&](auto heard) { return std::make_shared<GLWDeleteAddressBookTask>(controller().auth(), id, heard); });
  ASSERT_FALSE(gone->error);
  EXPECT_EQ(gone->selector, kGLWDeleteAddressBookSucceeded);
  // Delete succeeds with a null object, because its reader returns nothing.
  EXPECT_TRUE(gone->object.isNull());
  EXPECT_TRUE(print->contactsOf(kUser).empty());
  auto requests = restRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, std::string(kGLWAddressBookPath) + "/" + id) << "read sends the id unchanged";
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].path, std::string(kGLWAddressBookPath) + "/" + id);
}

// answerOnce replaces the service's next POST reply with a contact that has no address. The reader
// sets error 21, which fails the task despite the status 200.
TEST_F(GLWAddressBookTest, AReplyWithoutAddressFailsWith21) {
  answerOnce("POST", kGLWAddressBookPath, 200, R"({"entry":{"typeName":"contactType","contactId":"X-1"}})");
  auto heard = save(contactNamed("Ann", "深圳"));
  ASSERT_TRUE(heard->error);
  EXPECT_EQ(heard->selector, kGLWSaveAddressBookFailed);
  EXPECT_EQ(heard->error->code, kGLWErrorUnexpectedReply);
}

// Three unsaved contacts are sent as a bare array of contact objects, and the reply is read back
// as a group of three in the same order.
TEST_F(GLWAddressBookTest, AGroupOfThreeIsABareArray) {
  auto group = std::make_shared<GLWAddressGroup>(std::vector<std::shared_ptr<GLWAddressBook>>{
      contactNamed("Ann", "深圳"), contactNamed("Bo", "广州"), contactNamed("Cai", "上海")});
  auto heard =
      run([&](auto h) { return std::make_shared<GLWSaveAddressGroupTask>(controller().auth(), group, h); });
  ASSERT_FALSE(heard->error) << heard->error->code;
  EXPECT_EQ(heard->selector, kGLWSaveAddressGroupSucceeded);
  auto saved = heard->object.object<GLWAddressGroup>();
  ASSERT_TRUE(saved && saved->contactsArray);
  ASSERT_EQ(saved->contactsArray->size(), 3u);
  EXPECT_EQ((*saved->contactsArray)[2]->firstName, "Cai");
  auto sent = body(restRequests().back());
  ASSERT_TRUE(sent.isList());
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& c : sent.list()) EXPECT_EQ(c["typeName"].text(), "contactType");

  // The service's per-contact results, when it answers them.
  print->failGroupsWithResults(true);
  // With failGroupsWithResults on, the service answers the group with code 47 and per-contact
  // results. The first three contacts already exist, so position 0 reports CONTACT_ALREADY_EXISTS
  // with the stored id, and position 3, the new Dan, reports ADDED_NEW_CONTACT.
  group->contactsArray->push_back(contactNamed("Dan", "北京"));
  heard = run([&](auto h) { return std::make_shared<GLWSaveAddressGroupTask>(controller().auth(), group, h); });
  ASSERT_TRUE(heard->error);
  EXPECT_EQ(heard->error->code, 47);
  const std::string results = heard->error->userInfo["errorDescription"].text();
  // rfind starting at position 0 checks that results begins with the expected text.
  EXPECT_EQ(results.rfind("0=CONTACT_ALREADY_EXISTS," + *(*saved->contactsArray)[0]->contactId, 0), 0u) << results;
  EXPECT_NE(results.find("&3=ADDED_NEW_CONTACT,"), std::string::npos) << results;
}

// The cobrand set on the controller's credentials must reach the query. The recipient added on the
// service comes back as one person whose address has no street1.
TEST_F(GLWAddressBookTest, PeopleAreTheAccountsRecipients) {
  controller().credentials()["glimpera_cn"].cobrand = "plimbo";
  print->addRecipient(kUser, json(R"({"firstName":"Bo","lastName":"Li","address":{"city":"广州"}})"));
  auto heard = run([&](auto h) { return std::make_shared<GLWPeopleTask>(controller().auth(), h); });
  ASSERT_FALSE(heard->error) << heard->error->code;
  ASSERT_EQ(heard->object.size(), 1u);
  auto person = heard->object.at(0).object<GLWPeople>();
  ASSERT_TRUE(person && person->addressList);
  EXPECT_EQ(person->displayName, "Bo");
  EXPECT_EQ((*person->addressList)[0]->city, "广州");
  EXPECT_FALSE((*person->addressList)[0]->street1);
  EXPECT_EQ(restRequests().back().query, "glw_cobrand=plimbo");
}

// After logout, each of the four login-checked tasks must fail with its own failure selector and
// code 19. The contact carries an id, so the save would otherwise take the PUT path.
TEST_F(GLWAddressBookTest, WithoutASignedInUserNothingIsSent) {
  controller().auth()->logout();
  auto contact = contactNamed("Ann", "深圳");
  contact->contactId = "A-1-2";
  auto group = std::make_shared<GLWAddressGroup>(std::vector<std::shared_ptr<GLWAddressBook>>{contact});
  using Make = std::function<std::shared_ptr<GLWTask>(std::shared_ptr<HeardTask>)>;
  const std::pair<const char*, Make> cases[] = {
      {kGLWReadAddressBookFailed,
       [&](auto h) { return std::make_shared<GLWReadAddressBookTask>(controller().auth(), "A-1-2", h); }},
      {kGLWSaveAddressBookFailed,
       [&](auto h) { return std::make_shared<GLWSaveAddressBookTask>(controller().auth(), contact, h); }},
      {kGLWDeleteAddressBookFailed,
       [&](auto h) { return std::make_shared<GLWDeleteAddressBookTask>(controller().auth(), "A-1-2", h); }},
      {kGLWSaveAddressGroupFailed,
       [&](auto h) { return std::make_shared<GLWSaveAddressGroupTask>(controller().auth(), group, h); }},
  };
  for (const auto& [failure, make] : cases) {
    SCOPED_TRACE(failure);
    auto heard = run(make);
    ASSERT_TRUE(heard->error);
    EXPECT_EQ(heard->selector, failure);
    EXPECT_EQ(heard->error->code, 19);
  }
  // Checked once after all four cases, proving that none of them reached the service.
  EXPECT_TRUE(restRequests().empty());
}

}  // namespace
