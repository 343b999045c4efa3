/*
 * Tests for how login answers are parsed. QMLoginResult::parseFromDict maps the answer's optCode
 * to statusCode and appends member entries, and QMLoginResult::parse fills every text field and
 * the nested update, VIP and medal objects. QMAccountMemberInfo derives accountType from
 * accessType and matches a name exactly. QMLoginAnswerErrno reads ERRNO as an integer. Parsing a
 * member list also writes it to the shared QMUserInfo record in the standard user defaults. The
 * fixture reloads those defaults before and after each test and holds a temporary root for the
 * whole test.
 */
#include "login/loginModel/QMLoginResult.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Models/QMUserInfo.h"

namespace {

class QMLoginResultTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::UserDefaults::standard().reload(); }
  void TearDown() override { platform::UserDefaults::standard().reload(); }

  // Wraps a DATA payload in an answer whose ERRNO is the text "0", which is the shape that
  // parseFromDict reads.
  static platform::Value answerWith(platform::Value data) { return platform::Value{{"ERRNO", "0"}, {"DATA", data}}; }

  platform::TemporaryRoot root_;
};

TEST_F(QMLoginResultTest, StatusCodeFollowsTheOptCodeTable) {
  struct Case {
    const char* name;
    platform::Value data;
    std::uint64_t status;
  };
  // The optCode table is 3→1, 4→2, 1→3 and 2→4, and 0 or a missing code gives 0. Text and numeric
  // codes map the same way. A code of 5 on a new result keeps the default of 0.
  const Case cases[] = {
      {"missing", platform::Dict{}, 0},   {"0", {{"optCode", "0"}}, 0},
      {"3 (text)", {{"optCode", "3"}}, 1}, {"3 (number)", {{"optCode", 3}}, 1},
      {"4", {{"optCode", "4"}}, 2},        {"1", {{"optCode", "1"}}, 3},
      {"2", {{"optCode", 2}}, 4},          {"5 on a new result", {{"optCode", "5"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new result, because a code outside the table keeps whatever status an
    // earlier parse set.
    QMLoginResult result;
    result.parseFromDict(answerWith(c.data));
    EXPECT_EQ(result.statusCode, c.status);
  }
  // Any other value leaves the status as it was; 0 and a missing code set 0.
  QMLoginResult result;
  // Trace: 4 sets the status to 2, 7 keeps that 2, and an empty DATA sets it back to 0.
  result.parseFromDict(answerWith({{"optCode", "4"}}));
  result.parseFromDict(answerWith({{"optCode", "7"}}));
  EXPECT_EQ(result.statusCode, 2u);
  result.parseFromDict(answerWith(platform::Dict{}));
  EXPECT_EQ(result.statusCode, 0u);
}

TEST_F(QMLoginResultTest, MemberAccountTypeFollowsAccessType) {
  // Only an accessType of 2, as a number or as text, gives accountType 0. The value "0", 1, a
  // missing key, non-numeric text and an answer that is a list all give 1.
  const std::pair<platform::Value, std::uint64_t> cases[] = {
      {platform::Value{{"accessType", 2}}, 0},   {platform::Value{{"accessType", "2"}}, 0},
      {platform::Value{{"accessType", 1}}, 1},   {platform::Value{{"accessType", "0"}}, 1},
      {platform::Value(platform::Dict{}), 1},    {platform::Value{{"accessType", "admin"}}, 1},
      {platform::Value(platform::List{}), 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    QMAccountMemberInfo member;
    member.parseFromDict(cases[i].first);
    EXPECT_EQ(member.accountType, cases[i].second) << "case " << i;
  }
}

TEST_F(QMLoginResultTest, SameAccountComparesNickNamePhoneAndEmailExactly) {
  QMAccountMemberInfo member;
  // The soranoId is given as the number 7001 to check that it is stored as text.
  member.parseFromDict({{"soranoId", 7001},
                        {"nickName", "Nick"},
                        {"phone", "13800000000"},
                        {"email", "nick@example.invalid"},
                        {"accessType", 2}});
  EXPECT_EQ(member.soranoId, "7001");  // a number keeps its printed form
  // A name matches when it equals the nick name, the phone or the email exactly. A difference in
  // case, full-width letters, an empty name and no name all fail to match.
  const std::pair<OptionalText, bool> cases[] = {
      {"Nick", true},  {"13800000000", true},           {"nick@example.invalid", true},
      {"nick", false}, {"NICK@example.invalid", false}, {"Ｎｉｃｋ", false},
      {"", false},     {std::nullopt, false},
  };
  for (const auto& [name, same] : cases) EXPECT_EQ(member.isTheSameAccount(name), same) << name.value_or("(none)");

  QMAccountMemberInfo empty;  // missing fields never match, not even an empty name
  empty.parseFromDict(platform::Dict{});
  EXPECT_FALSE(empty.isTheSameAccount(""));
}

TEST_F(QMLoginResultTest, ParseDecodesEveryFieldOfTheAnswer) {
  // ERRNO is the number 0 here, and phAct and fileSize are numbers, so the test also checks that
  // numbers become their text form.
  const platform::Value answer{
      {"ERRNO", 0},
      {"DATA",
       {{"msg", "ok"},
        {"uid", "U-1"},
        {"sid", "SID-1"},
        {"upList", platform::List{platform::List{"1", "http://up.example.invalid"}}},
        {"upUrl", "http://up.example.invalid"},
        {"upgradeUrl", "http://upgrade.example.invalid"},
        {"email", "a@example.invalid"},
        {"phone", "13800000000"},
        {"emAct", "1"},
        {"phAct", 0},
        {"logined", "0"},
        {"uploadRwd", "10"},
        {"dlList", platform::List{"http://dl.example.invalid"}},
        {"upInfo",
         {{"upType", "2"}, {"toVer", "3.1"}, {"dlUrl", "http://dl"}, {"md5", "ABC"}, {"fileSize", 42},
          {"note", "5paw54mI5pys"}}},  // "新版本" in Base64
        {"nickName", "Nick"},
        {"icon", "i.png"},
        {"iconHost", "http://icons"},
        {"vipInfo",
         {{"upType", "5"}, {"vipType", "9"}, {"bVip", "1"}, {"bPreVip", "0"}, {"growth", "100"}, {"daygrow", "3"},
          {"vipLevel", "2"}, {"hisday", "30"}, {"delday", "7"}, {"monthSpace", "1024"}, {"monthVip", "1"},
          {"endTime", "2030-01-01"}}},
        {"medalInfo", {{"bYear", "1"}, {"bFile", "0"}, {"bFound", "1"}, {"spaceType", "2"}, {"bOpenFound", "0"}}},
        {"linked", "1"},
        {"openXpVip", "0"}}}};
  // ASSERT_TRUE stops the test before `out` is dereferenced in the table below.
  auto out = QMLoginResult::parse(answer);
  ASSERT_TRUE(out);
  const std::pair<const char*, OptionalText> fields[] = {
      {"errId", out->errId},
      {"errMsg", out->errMsg},
      {"userId", out->userId},
      {"sessionId", out->sessionId},
      {"upUrl", out->upUrl},
      {"upgradeUrl", out->upgradeUrl},
      {"email", out->email},
      {"phone", out->phone},
      {"emAct", out->emAct},
      {"phAct", out->phAct},
      {"logined", out->logined},
      {"uploadRwd", out->uploadRwd},
      {"nickName", out->nickName},
      {"icon", out->icon},
      {"iconHost", out->iconHost},
      {"linked", out->linked},
      {"openXpVip", out->openXpVip},
      {"upType", out->upInfo->upType},
      {"toVer", out->upInfo->toVer},
      {"dlUrl", out->upInfo->dlUrl},
      {"md5", out->upInfo->md5},
      {"fileSize", out->upInfo->fileSize},
      {"note", out->upInfo->note},
      {"vipType", out->vipInfo->vipType},
      {"bVip", out->vipInfo->bVip},
      {"bPreVip", out->vipInfo->bPreVip},
      {"growth", out->vipInfo->growth},
      {"dayGrow", out->vipInfo->dayGrow},
      {"vipLevel", out->vipInfo->vipLevel},
      {"hisDay", out->vipInfo->hisDay},
      {"delDay", out->vipInfo->delDay},
      {"monthSpace", out->vipInfo->monthSpace},
      {"monthVip", out->vipInfo->monthVip},
      {"endTime", out->vipInfo->endTime},
      {"bYear", out->medalInfo->bYear},
      {"bFile", out->medalInfo->bFile},
      {"bFound", out->medalInfo->bFound},
      {"spaceType", out->medalInfo->spaceType},
      {"bOpenFound", out->medalInfo->bOpenFound},
  };
  // errId reads "0" because the numeric ERRNO 0 is kept in its printed form.
  const std::pair<const char*, const char*> expected[] = {
      {"errId", "0"},
      {"errMsg", "ok"},
      {"userId", "U-1"},
      {"sessionId", "SID-1"},
      {"upUrl", "http://up.example.invalid"},
      {"upgradeUrl", "http://upgrade.example.invalid"},
      {"email", "a@example.invalid"},
      {"phone", "13800000000"},
      {"emAct", "1"},
      {"phAct", "0"},
      {"logined", "0"},
      {"uploadRwd", "10"},
      {"nickName", "Nick"},
      {"icon", "i.png"},
      {"iconHost", "http://icons"},
      {"linked", "1"},
      {"openXpVip", "0"},
      {"upType", "2"},
      {"toVer", "3.1"},
      {"dlUrl", "http://dl"},
      {"md5", "ABC"},
      {"fileSize", "42"},
      {"note", "新版本"},
      {"vipType", "5"},  // read from the VIP object's "upType", not "vipType"
      {"bVip", "1"},
      {"bPreVip", "0"},
      {"growth", "100"},
      {"dayGrow", "3"},
      {"vipLevel", "2"},
      {"hisDay", "30"},
      {"delDay", "7"},
      {"monthSpace", "1024"},
      {"monthVip", "1"},
      {"endTime", "2030-01-01"},
      {"bYear", "1"},
      {"bFile", "0"},
      {"bFound", "1"},
      {"spaceType", "2"},
      {"bOpenFound", "0"},
  };
  // Both tables must have the same length, or the loop would read past the end of the shorter one.
  ASSERT_EQ(std::size(fields), std::size(expected));
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    ASSERT_STREQ(fields[i].first, expected[i].first);
    EXPECT_EQ(fields[i].second, expected[i].second) << fields[i].first;
  }
  // upList is kept as the nested list it arrived as. dlList is compared through its optional
  // wrapper.
  EXPECT_EQ(out->upListArr, (platform::List{platform::List{"1", "http://up.example.invalid"}}));
  EXPECT_EQ(out->dlListArr, (platform::List{"http://dl.example.invalid"}));
}

TEST_F(QMLoginResultTest, ParseOfAnEmptyAnswerLeavesEveryFieldEmpty) {
  // The three answers are a null value, a list, and a DATA whose vipInfo has only a "vipType" key.
  // The third case shows that vipType is not read from that key.
  for (const platform::Value& answer : {platform::Value(), platform::Value(platform::List{}),
                                        platform::Value{{"DATA", {{"vipInfo", {{"vipType", "9"}}}}}}}) {
    auto out = QMLoginResult::parse(answer);
    ASSERT_TRUE(out && out->upInfo && out->vipInfo && out->medalInfo);  // always made
    EXPECT_FALSE(out->errId);
    EXPECT_FALSE(out->userId);
    EXPECT_TRUE(out->upListArr.empty());
    // dlListArr is absent here, while upListArr is an empty list.
    EXPECT_FALSE(out->dlListArr);
    EXPECT_FALSE(out->vipInfo->vipType);
    EXPECT_FALSE(out->upInfo->note);
  }
}

TEST_F(QMLoginResultTest, MemberListIsAppendedAndReplacesTheUserRecordsList) {
  // The user record is the process-wide instance, so the lists written by the parses below show up
  // through it.
  auto& user = QMUserInfo::getInstance();
  const platform::List members{platform::Value{{"soranoId", "S-1"}, {"nickName", "a"}},
                               platform::Value{{"soranoId", "S-2"}, {"accessType", 2}}};
  QMLoginResult result;
  // The second member's accessType of 2 gives accountType 0, which is checked below.
  result.parseFromDict(answerWith({{"memberList", members}}));
  ASSERT_EQ(result.memberList.size(), 2u);
  EXPECT_EQ(result.memberList[0].soranoId, "S-1");
  EXPECT_EQ(result.memberList[1].accountType, 0u);
  // The record stores the raw member list exactly as it arrived, not the parsed entries.
  EXPECT_EQ(user.memberList(), members);

  // A second answer appends to this result, and its list replaces the record's.
  const platform::List merged{platform::Value{{"soranoId", "S-3"}}};
  // Trace: the 2 entries already parsed plus 1 new one make 3, while the record holds only the new
  // list.
  result.parseFromDict(answerWith({{"memberList", merged}}));
  ASSERT_EQ(result.memberList.size(), 3u);
  EXPECT_EQ(result.memberList[2].soranoId, "S-3");
  EXPECT_EQ(user.memberList(), merged);

  // No list: nothing appended, the record's list is removed.
  QMLoginResult none;
  none.parseFromDict(answerWith(platform::Dict{}));
  EXPECT_TRUE(none.memberList.empty());
  // An answer without a memberList clears the "memberList" key in the standard defaults.
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("memberList").isNull());
}

TEST_F(QMLoginResultTest, AnswerErrnoIsAnIntegerOrNothing) {
  // Integer text and integers are accepted, including negative numbers. An empty string,
  // non-numeric text, a fraction, null, a missing key and a list answer all give nullopt.
  const std::pair<platform::Value, std::optional<std::int64_t>> cases[] = {
      {platform::Value{{"ERRNO", "0"}}, 0},       {platform::Value{{"ERRNO", 0}}, 0},
      {platform::Value{{"ERRNO", "10237"}}, 10237}, {platform::Value{{"ERRNO", -3}}, -3},
      {platform::Value(platform::Dict{}), std::nullopt}, {platform::Value{{"ERRNO", ""}}, std::nullopt},
      {platform::Value{{"ERRNO", "ok"}}, std::nullopt},  {platform::Value{{"ERRNO", 0.5}}, std::nullopt},
      {platform::Value{{"ERRNO", platform::Value()}}, std::nullopt},
      {platform::Value(platform::List{}), std::nullopt},
  };
  for (const auto& [answer, errNo] : cases) EXPECT_EQ(QMLoginAnswerErrno(answer), errNo);
}

}  // namespace
