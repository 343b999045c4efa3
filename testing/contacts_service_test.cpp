// The local contact store behind the gateway, spoken to with a plain HTTP client.
#include "testing/contacts_service.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

// A field's stored text: Base64 of the JSON.
Value field(const std::string& json) { return Value(gateway::encode(json)); }

// An 8-text "name" with `first` at index 1 and one labelled phone pair, each encoded as Base64 of
// JSON.
Dict contact(const std::string& first, const std::string& phone) {
  return Dict{{"name", field(R"(["",")" + first + R"(","","","","","",""])")},
              {"phone", field(R"([["手机",")" + phone + R"("]])")}};
}

class ContactsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // (Re)starts the service over the same data folder.
  void start() {
    // Stops the old server before replacing it; the new ContactsService has an empty cache, so
    // stores are read again from the same files.
    if (service_) service_->stop();
    service_ = std::make_unique<LocalService>();
    gateway_ = std::make_shared<GatewayService>(nullptr, "gw");
    contacts_ = std::make_shared<ContactsService>(gateway_, folder_.path());
    service_->addService(gateway_);
    service_->addService(contacts_);
    ASSERT_TRUE(service_->start());
    // Kept for "U-1"; call opens a fresh session for any other user.
    sid_ = gateway_->openSession("U-1");
  }

  std::pair<std::string, Value> call(const std::string& action, Value para, const std::string& uid = "U-1") {
    para["uid"] = uid;
    para["sid"] = uid == "U-1" ? sid_ : gateway_->openSession(uid);
    return callGateway(service_->port(), action, para);
  }

  std::pair<std::string, Value> commit(List contacts, const std::string& uid = "U-1") {
    List infos;
    // Sent ids are empty because the service assigns its own.
    for (auto& c : contacts) infos.push_back(List{Value(""), Value("0"), std::move(c)});
    // "conVer" is sent, but commit does not read it.
    return call("conCommit", Value{{"conVer", "0"}, {"bCov", "1"}, {"comInfos", Value(std::move(infos))}}, uid);
  }

  platform::TemporaryFolder folder_;
  std::unique_ptr<LocalService> service_;
  std::shared_ptr<GatewayService> gateway_;
  std::shared_ptr<ContactsService> contacts_;
  std::string sid_;
};

// An empty store answers version 0; each of the two commits raises it by one and replaces the
// previous contacts, "U-2" keeps its own store, and a restart reloads everything from the files.
TEST_F(ContactsServiceTest, ACommitReplacesTheStoreWhichPingAndUpdateAnswerAndARestartKeeps) {
  auto [errNo, data] = call("conPing", Value{{"conVer", "0"}});
  EXPECT_EQ(errNo, "0");
  EXPECT_EQ(data["total"], Value("0"));
  EXPECT_EQ(data["conVer"], Value("0"));

  ASSERT_EQ(commit({Value(contact("Lei", "1")), Value(contact("Mei", "2"))}).first, "0");
  ASSERT_EQ(commit({Value(contact("Tao", "3")), Value(contact("Yun", "4"))}).first, "0");
  // Another user's store is apart.
  ASSERT_EQ(commit({Value(contact("Bo", "5"))}, "U-2").first, "0");

  std::tie(errNo, data) = call("conPing", Value{{"conVer", "0"}});
  EXPECT_EQ(data["total"], Value("2"));
  EXPECT_EQ(data["conVer"], Value("2"));

  // The restart forces contacts to come from the file rather than the cache.
  start();
  auto stored = contacts_->contacts("U-1");
  ASSERT_EQ(stored.size(), 2u);
  // Only the second commit's contacts remain, Tao first, in sending order.
  EXPECT_EQ(stored[0].decoded.at("name").at(1), Value("Tao"));
  EXPECT_EQ(stored[1].decoded.at("phone").at(0), (Value(List{Value("手机"), Value("4")})));
  EXPECT_NE(stored[0].id, stored[1].id);

  std::tie(errNo, data) = call("conUpdate", Value{{"conVer", "0"}});
  EXPECT_EQ(errNo, "0");
  EXPECT_EQ(data["conVer"], Value("2"));
  ASSERT_EQ(data["upInfos"].size(), 2u);
  // The row carries the stored id and the contact dictionary exactly as sent.
  EXPECT_EQ(data["upInfos"].at(0), (Value(List{Value(stored[0].id), Value("0"), Value(contact("Tao", "3"))})));
  EXPECT_EQ(contacts_->contacts("U-2").size(), 1u);
}

TEST_F(ContactsServiceTest, AMalformedCommitIsRefusedAndTheStoreKept) {
  // The seed sets version 1 with one contact that every refused commit must leave in place.
  ASSERT_TRUE(contacts_->seed("U-1", {contact("Lei", "1")}));
  Dict badName = contact("X", "1");
  // Two texts where "name" needs exactly 8.
  badName["name"] = field(R"(["a", "b"])");
  Dict notBase64 = contact("X", "1");
  notBase64["note"] = Value("%%%");
  Dict onePair = contact("X", "1");
  onePair["phone"] = field(R"([["手机"]])");
  Dict numberForList = contact("X", "1");
  numberForList["email"] = field("5");
  Dict badSeconds = contact("X", "1");
  badSeconds["event"] = field(R"([["birthday", "soon"]])");
  const std::vector<std::pair<const char*, Value>> cases = {
      {"a name not of 8 texts", Value(badName)},
      {"not Base64", Value(notBase64)},
      {"a pair of one element", Value(onePair)},
      {"a number for a list", Value(numberForList)},
      {"seconds that are no number", Value(badSeconds)},
      {"not a dictionary", Value("contact")},
  };
  for (const auto& [what, bad] : cases) {
    SCOPED_TRACE(what);
    // A valid contact is paired with each bad one, so the whole commit must be refused and neither
    // may be stored.
    auto [errNo, data] = commit({Value(contact("Mei", "2")), bad});
    EXPECT_EQ(errNo, "10001");
    EXPECT_FALSE(data["msg"].stringValue().empty());
  }
  // "bCov" other than "1" is refused before "comInfos" is examined.
  auto [errNo, data] = call("conCommit", Value{{"conVer", "0"}, {"bCov", "0"}, {"comInfos", Value(List{})}});
  EXPECT_EQ(errNo, "10001");

  // After all the refusals, only the seeded contact remains.
  auto stored = contacts_->contacts("U-1");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].decoded.at("name").at(1), Value("Lei"));
  // "photo" and unknown keys are kept and not read.
  Dict extra = contact("Mei", "2");
  extra["photo"] = Value("not even Base64 %%");
  // Not a text, but unknown keys are skipped before the text check, so the commit still succeeds.
  extra["later"] = Value(5);
  EXPECT_EQ(commit({Value(extra)}).first, "0");
  // The sent dictionary is stored verbatim, unread keys included.
  EXPECT_EQ(contacts_->contacts("U-1").at(0).sent, extra);
}

TEST_F(ContactsServiceTest, ScriptedUpdateInfosAnswerInsteadOfTheStoreOnce) {
  ASSERT_TRUE(contacts_->seed("U-1", {contact("Lei", "1")}));
  // A row of two elements, which the store itself would never produce, is answered unchecked.
  contacts_->scriptUpdateInfos(Value(List{Value(List{Value("1"), Value("0")})}));
  auto [errNo, data] = call("conUpdate", Value{{"conVer", "0"}});
  EXPECT_EQ(errNo, "0");
  EXPECT_EQ(data["upInfos"], (Value(List{Value(List{Value("1"), Value("0")})})));
  // The script was queued once, so this second call answers from the store again.
  std::tie(errNo, data) = call("conUpdate", Value{{"conVer", "0"}});
  EXPECT_EQ(data["upInfos"].size(), 1u);
  EXPECT_EQ(data["upInfos"].at(0).at(2), Value(contact("Lei", "1")));
}

}  // namespace
}  // namespace localsvc
