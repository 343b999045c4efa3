// The contact record format: each case goes from a device person through a
// real backup to the local contact store, and from the store through a real
// restore back into the device book.
#include "contacts/QMAddressRecord.h"

#include "contacts/test_support.h"

namespace contacts_test {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

struct FormatCase {
  const char* what;
  // A device person in the stored book form, or "" when the contact comes
  // from the store (an older or another client's backup).
  std::string device;
  // The contact's fields as the store holds them, decoded (JSON object).
  std::string stored;
  // The restored device person (book form, without id and date).
  std::string restored;
};

const std::vector<FormatCase>& formatCases() {
  static const std::vector<FormatCase> cases = {
      {"a person without properties", R"({"id": 1})", R"({"name": ["", "", "", "", "", "", "", ""]})", R"({})"},
      {"an unlabeled phone", R"({"id": 1, "phone": [{"value": "10086"}]})",
       R"({"name": ["", "", "", "", "", "", "", ""], "phone": [["", "10086"]]})",
       R"({"phone": [{"value": "10086"}]})"},
      {"phone labels both ways",
       R"({"id": 1, "phone": [{"label": "_$!<Car>!$_", "value": "1"}, {"label": "car", "value": "2"},
                              {"label": "_$!<Mobile>!$_", "value": "3"}, {"label": "我的", "value": "4"}]})",
       R"({"name": ["", "", "", "", "", "", "", ""],
           "phone": [["car", "1"], ["车载电话", "2"], ["手机", "3"], ["我的", "4"]]})",
       R"({"phone": [{"label": "车载电话", "value": "1"}, {"label": "car", "value": "2"},
                     {"label": "手机", "value": "3"}, {"label": "我的", "value": "4"}]})"},
      {"birthday half a second before 1970", R"({"id": 1, "birthday": -0.5})",
       R"({"name": ["", "", "", "", "", "", "", ""], "event": [["birthday", "0"]]})", R"({"birthday": 0.0})"},
      {"birthday a second before 1970, and dates",
       R"({"id": 1, "birthday": -1, "date": [{"label": "纪念日", "value": 86400.9}, {"value": -86400.5}]})",
       R"({"name": ["", "", "", "", "", "", "", ""],
           "event": [["birthday", "-1"], ["纪念日", "86400"], ["", "-86400"]]})",
       R"({"birthday": -1.0, "date": [{"label": "纪念日", "value": 86400.0}, {"value": -86400.0}]})"},
      {"every single text", R"({"id": 1, "prefix": "Dr.", "firstName": "雷", "middleName": "M", "lastName": "李",
                                "suffix": "Jr.", "firstNamePhonetic": "lei", "middleNamePhonetic": "",
                                "lastNamePhonetic": "li", "nickname": "小雷", "note": "a \"note\"\nline 2",
                                "email": [{"label": "_$!<Work>!$_", "value": "lei@example.com"}],
                                "url": [{"value": "http://example.com"}]})",
       R"({"name": ["Dr.", "雷", "M", "李", "Jr.", "lei", "", "li"], "nickname": ["小雷"],
           "note": ["a \"note\"\nline 2"], "email": [["工作", "lei@example.com"]],
           "website": [["", "http://example.com"]]})",
       R"({"prefix": "Dr.", "firstName": "雷", "middleName": "M", "lastName": "李", "suffix": "Jr.",
           "firstNamePhonetic": "lei", "lastNamePhonetic": "li", "nickname": "小雷", "note": "a \"note\"\nline 2",
           "email": [{"label": "工作", "value": "lei@example.com"}], "url": [{"value": "http://example.com"}]})"},
      {"IMs grouped home, work, other",
       R"({"id": 1, "instantMessage": [
            {"label": "_$!<Other>!$_", "value": {"service": "QQ", "username": "1"}},
            {"label": "_$!<Home>!$_", "value": {"service": "Skype", "username": "2"}},
            {"value": {"service": "MSN", "username": "3"}},
            {"label": "_$!<Work>!$_", "value": {"service": "AIM", "username": "4"}}]})",
       R"({"name": ["", "", "", "", "", "", "", ""],
           "im": [["住宅", [["Skype", "2"]]], ["工作", [["AIM", "4"]]], ["其他", [["QQ", "1"], ["MSN", "3"]]]]})",
       R"({"instantMessage": [{"label": "住宅", "value": {"service": "Skype", "username": "2"}},
                              {"label": "工作", "value": {"service": "AIM", "username": "4"}},
                              {"label": "其他", "value": {"service": "QQ", "username": "1"}},
                              {"label": "其他", "value": {"service": "MSN", "username": "3"}}]})"},
      // Parts the person lacks keep their places as "", and only the others come back.
      {"a job title without a department", R"({"id": 1, "organization": "A", "jobTitle": "C"})",
       R"({"name": ["", "", "", "", "", "", "", ""], "organization": [["工作", ["A", "", "C"]]]})",
       R"({"organization": "A", "jobTitle": "C"})"},
      {"a department alone", R"({"id": 1, "department": "D"})",
       R"({"name": ["", "", "", "", "", "", "", ""], "organization": [["工作", ["", "D", ""]]]})",
       R"({"department": "D"})"},
      {"a city without a street",
       R"({"id": 1, "address": [{"label": "_$!<Home>!$_", "value": {"City": "北京", "CountryCode": "cn"}},
                                {"value": {"Street": "1 Road", "ZIP": "100000"}}]})",
       R"({"name": ["", "", "", "", "", "", "", ""],
           "postaladdress": [["住宅", ["", "", "", "北京", "", "", "", "cn"]],
                             ["", ["1 Road", "", "", "", "", "100000", "", ""]]]})",
       R"({"address": [{"label": "住宅", "value": {"City": "北京", "CountryCode": "cn"}},
                       {"value": {"Street": "1 Road", "ZIP": "100000"}}]})"},
      {"an IM username without a service",
       R"({"id": 1, "instantMessage": [{"label": "_$!<Work>!$_", "value": {"username": "lei"}}]})",
       R"({"name": ["", "", "", "", "", "", "", ""], "im": [["工作", [["", "lei"]]]]})",
       R"({"instantMessage": [{"label": "工作", "value": {"username": "lei"}}]})"},
      // Contacts that only come from the store.
      {"a note list", "", R"({"name": ["", "N", "", "", "", "", "", ""], "note": ["one ", "two"]})",
       R"({"firstName": "N", "note": "one two"})"},
      {"an IM entry of one element", "", R"({"im": [["住宅", [["QQ"]]], ["工作", [[]]]]})",
       R"({"instantMessage": [{"label": "住宅", "value": {"service": "QQ"}}, {"label": "工作", "value": {}}]})"},
      {"a short address and organisation", "",
       R"({"postaladdress": [["住宅", []], ["工作", ["S"]]], "organization": [["工作", ["A"]]]})",
       R"({"address": [{"label": "住宅", "value": {}}, {"label": "工作", "value": {"Street": "S"}}],
           "organization": "A"})"},
  };
  return cases;
}

class RecordFormatTest : public ContactsFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RecordFormatTest, BacksUpToTheStoredFieldsAndRestoresToThePerson) {
  const FormatCase& c = GetParam();
  const Value stored = json(c.stored);
  if (!c.device.empty()) {
    seedDevice("[" + c.device + "]");
    ASSERT_TRUE(backup());
    auto contacts = store_->contacts(kUid);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(Value(contacts[0].decoded), stored);
  } else {
    Dict sent;
    for (const auto& [key, value] : stored.dict())
      sent[key] = field(*platform::JSONSerialization::stringWithJSONObject(value, platform::kJSONWritingFragmentsAllowed));
    ASSERT_TRUE(store_->seed(kUid, {sent}));
  }

  seedDevice(R"([{"id": 7, "firstName": "Other"}])");
  ASSERT_TRUE(restore());
  EXPECT_EQ(devicePersons(), Value(List{json(c.restored)}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFormatTest, ::testing::ValuesIn(formatCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           std::string name;
                           for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// "photo" and keys of later versions are read as if they were absent.
TEST_F(ContactsFixture, PhotoAndUnknownKeysRestoreLikeAContactWithoutThem) {
  Dict plain{{"name", field(R"(["", "P", "", "", "", "", "", ""])")}};
  Dict extra = plain;
  extra["photo"] = Value("/9j/4AAQ not really a picture %%");
  extra["ringtone"] = field(R"({"a": 1})");
  ASSERT_TRUE(store_->seed(kUid, {plain}));
  ASSERT_TRUE(restore());
  const Value withoutThem = devicePersons();
  ASSERT_TRUE(store_->seed(kUid, {extra}));
  ASSERT_TRUE(restore());
  EXPECT_EQ(devicePersons(), withoutThem);
  EXPECT_EQ(withoutThem, Value(List{json(R"({"firstName": "P"})")}));
}

// A field that does not decode, or decodes to the wrong shape, is left out
// of the record; the others are read.
TEST(QMAddressRecordTest, AFieldOfTheWrongTypeIsIgnoredAndTheOthersRead) {
  const std::vector<std::pair<const char*, Value>> cases = {
      {"phone", field("5")},                                         // a number for a list
      {"phone", field(R"([["手机"]])")},                              // a pair of one element
      {"email", field(R"([["a", "b", "c"]])")},                      // a pair of three
      {"name", field(R"(["a", "b"])")},                              // a name not of 8 texts
      {"name", field(R"(["", 1, "", "", "", "", "", ""])")},         // a number among the names
      {"nickname", field(R"("nick")")},                               // a text for a list
      {"im", field(R"([["住宅", [["a", "b", "c"]]]])")},              // an IM entry of three
      {"im", field(R"([["住宅", "QQ"]])")},                           // entries that are no list
      {"event", field(R"([["birthday", "tomorrow"]])")},             // seconds that are no number
      {"event", field(R"([["birthday", 5]])")},                      // seconds as a number
      {"postaladdress", field(R"([["住宅", [1, 2]]])")},              // parts that are no texts
      {"organization", field(R"([["工作"]])")},                       // a group of one element
      {"note", Value("not Base64 %%")},
      {"note", field("[not json")},
      {"website", Value(5)},                                          // a number sent directly
  };
  for (const auto& [key, bad] : cases) {
    SCOPED_TRACE(std::string(key) + " " + bad.stringValue());
    Dict dict{{"note", field(R"(["kept"])")}, {"phone", field(R"([["", "1"]])")}};
    dict[key] = bad;
    auto record = QMAddressRecord::recordFromDict(Value(dict));
    EXPECT_TRUE(QMAddressRecord::faultOfDict(Value(dict)));
    if (std::string(key) != "note") {
      EXPECT_EQ(record->note, "kept");
    } else {
      EXPECT_FALSE(record->note);
    }
    if (std::string(key) != "phone") {
      EXPECT_EQ(record->phones, (List{Value(List{Value(""), Value("1")})}));
    } else {
      EXPECT_FALSE(record->phones);
    }
    // A person is still made from the rest.
    auto person = QMAddressRecord::recordRefFromRecord(*record);
    EXPECT_TRUE(person);
  }
  // A list sent directly, not as Base64 of JSON, is taken as it stands.
  auto direct = QMAddressRecord::recordFromDict(Value(Dict{{"phone", Value(List{Value(List{Value("a"), Value("1")})})}}));
  EXPECT_EQ(direct->phones, (List{Value(List{Value("a"), Value("1")})}));
  EXPECT_FALSE(QMAddressRecord::faultOfDict(Value(Dict{{"photo", Value(3)}, {"later", Value(List{})}})));
  EXPECT_TRUE(QMAddressRecord::faultOfDict(Value("a text")));
}

TEST(QMAddressRecordTest, PhoneLabelsTranslateBothWaysAndTheRestStays) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"回拨电话", "callback"}, {"车载电话", "car"},      {"公司总机", "companymain"}, {"ISDN", "ISDN"},
      {"总机", "main"},         {"其他传真", "otherfax"}, {"无线装置", "radio"},       {"电报", "telex"},
      {"TTY TDD", "TTY TDD"},   {"单位手机", "workmobile"}, {"单位寻呼机", "workpager"}, {"助理", "assistant"},
      {"彩信", "mms"},
  };
  for (const auto& [label, code] : table) {
    EXPECT_EQ(QMAddressRecord::mapPhoneLabel(label), code);
    EXPECT_EQ(QMAddressRecord::mapPhoneLabel(code), label);
  }
  EXPECT_EQ(QMAddressRecord::mapPhoneLabel("手机"), "手机");
  EXPECT_EQ(QMAddressRecord::mapPhoneLabel(""), "");
  EXPECT_EQ(QMAddressRecord::mapPhones({Value(List{Value("car"), Value("1")}), Value(5), Value(List{})}),
            (List{Value(List{Value("车载电话"), Value("1")}), Value(5), Value(List{})}));
}

TEST(QMAddressRecordTest, TheDictionaryHoldsBase64OfJSONUnderTheKeysOfPresentFields) {
  QMAddressRecord record;
  record.nickname = "n";
  record.phones = List{};  // empty: not written
  record.names = List(8, Value(""));
  record.modifTime = "2014-03-05 00:00:00 +0000";  // not part of the dictionary
  Dict dict = record.toDict();
  ASSERT_EQ(dict.size(), 2u);
  EXPECT_EQ(dict.at("nickname"), field(R"(["n"])"));
  EXPECT_EQ(dict.at("name"), field(R"(["","","","","","","",""])"));
  auto back = QMAddressRecord::recordFromDict(Value(dict));
  EXPECT_EQ(back->nickname, "n");
  EXPECT_EQ(back->names, record.names);
  EXPECT_FALSE(back->modifTime);
}

}  // namespace
}  // namespace contacts_test
