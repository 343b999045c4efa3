#include "platform/foundation/json_model.h"

#include <gtest/gtest.h>

#include "platform/foundation/json.h"

using namespace platform;

namespace {

struct Base {
  std::int32_t code = 0;
  std::string msg;
};
struct Entry {
  std::string name;
  std::uint64_t size = 0;
};
struct Answer : Base {
  std::string token;
  std::uint64_t expireTime = 0;
  double progress = 0;
  bool flag = false;
  Value ext;
  std::vector<Entry> entries;
};

const JSONKeyMap<Entry>& entryMap() {
  static const auto m = JSONKeyMap<Entry>().map("name", &Entry::name).map("size", &Entry::size);
  return m;
}
const JSONKeyMap<Answer>& answerMap() {
  static const auto m = JSONKeyMap<Answer>()
                            .map("code", &Base::code)
                            .map("msg", &Base::msg)
                            .map("data.token", &Answer::token)
                            .map("data.expireTime", &Answer::expireTime)
                            .map("data.progress", &Answer::progress)
                            .map("data.flag", &Answer::flag)
                            .map("data.ext", &Answer::ext)
                            .map("data.entries", &Answer::entries, entryMap());
  return m;
}

Value json(std::string_view text) { return *JSONSerialization::JSONObjectWithString(text); }

}  // namespace

TEST(JSONKeyMap, FillsNestedKeyPathsAndBaseMembers) {
  auto a = answerMap().model(json(R"({"code": 0, "msg": "ok", "data": {"token": "T", "expireTime": 1700000300000,
      "progress": 0.5, "flag": true, "ext": {"k": 1},
      "entries": [{"name": "a", "size": 3}, {"name": 7}, {"size": 4}]}})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->msg, "ok");
  EXPECT_EQ(a->token, "T");
  EXPECT_EQ(a->expireTime, 1700000300000u);
  EXPECT_DOUBLE_EQ(a->progress, 0.5);
  EXPECT_TRUE(a->flag);
  EXPECT_EQ(a->ext, (Value{{"k", 1}}));
  // The entry whose name is a number is left out; a missing member stays empty.
  ASSERT_EQ(a->entries.size(), 2u);
  EXPECT_EQ(a->entries[0].name, "a");
  EXPECT_EQ(a->entries[1].name, "");
  EXPECT_EQ(a->entries[1].size, 4u);
}

TEST(JSONKeyMap, MissingPathsLeaveDefaultsAndWrongKindsFail) {
  struct Case {
    const char* json;
    bool maps;
    std::int64_t code;  // of the error when it does not map
  };
  const Case cases[] = {
      {R"({})", true, 0},
      {R"({"data": "not an object"})", true, 0},
      {R"({"data": {"token": null}})", true, 0},
      {R"({"data": {"expireTime": 1.9e3}})", true, 0},
      {R"([1, 2])", false, kJSONModelErrorNotAnObject},
      {R"({"data": {"token": 12}})", false, kJSONModelErrorInvalidValue},
      {R"({"data": {"expireTime": "12"}})", false, kJSONModelErrorInvalidValue},
      {R"({"data": {"expireTime": -1}})", false, kJSONModelErrorInvalidValue},
      {R"({"code": 4294967296})", false, kJSONModelErrorInvalidValue},
      {R"({"data": {"entries": {}}})", false, kJSONModelErrorInvalidValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    OptionalError error;
    auto a = answerMap().model(json(c.json), &error);
    EXPECT_EQ(a.has_value(), c.maps);
    if (!c.maps) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain, kJSONModelErrorDomain);
      EXPECT_EQ(error->code, c.code);
    } else {
      EXPECT_FALSE(error);
      EXPECT_EQ(a->token, "");
    }
  }
  EXPECT_EQ(answerMap().model(json(R"({"data": {"expireTime": 1.9e3}})"))->expireTime, 1900u);
}

TEST(JSONKeyMap, ListsReportTheEntriesLeftOut) {
  int dropped = 0;
  auto entries = entryMap().models(json(R"([{"name": "a"}, 3, {"size": "x"}, {"name": "b"}])"),
                                   [&](const Error&) { ++dropped; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "b");
  EXPECT_EQ(dropped, 2);
  EXPECT_TRUE(entryMap().models(Value("no list"), {}).empty());
}
