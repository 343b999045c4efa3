/*
 * Pins the older login parser's decoding of gateway answers and its encoding of the login request.
 * Beside it, the file checks the model layer's reading of the same answer through the
 * JSON-to-object parser and QMBaseModel's result check. One shared sample answer drives both
 * layers, so their differences show side by side, such as the note decoded in one and kept as sent
 * in the other.
 */
#include "service/Models/LoginParser.h"

#include <gtest/gtest.h>

#include "platform/foundation/json.h"
#include "service/Models/QMBaseModel.h"
#include "service/Models/QMCurrentUserInfo.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"

namespace {

using platform::Value;

// Copies the characters into Bytes without a terminator.
platform::Bytes B(std::string_view s) { return platform::Bytes(s.begin(), s.end()); }

// A full sign-in answer, as the gateway sends it for "loginByTokenNew".
constexpr const char* kFullAnswer = R"({
  "ERRNO": "0",
  "DATA": {
    "uid": "10086", "sid": "S-abc", "msg": "", "optCode": "0",
    "upList": ["up1.example", "up2.example"], "upUrl": "http://up.example/u",
    "upgradeUrl": "http://m.example/upgrade", "email": "a@b.example", "phone": "13800000000",
    "emAct": "1", "phAct": 0, "logined": "0", "uploadRwd": 512,
    "dlList": ["dl1.example"],
    "upInfo": {"upType": "2", "toVer": "3.1.0", "dlUrl": "http://dl.example/app", "md5": "0cc175b9",
               "fileSize": 1048576, "note": "5paw54mI5pys"},
    "nickName": "ann", "icon": "i.png", "iconHost": "http://icons.example",
    "vipInfo": {"upType": "3", "vipType": "9", "bVip": "1", "bPreVip": "0", "growth": "120", "daygrow": "5",
                "vipLevel": "2", "hisday": "30", "delday": "0", "monthSpace": "100", "monthVip": "1",
                "endTime": "2027-01-01"},
    "medalInfo": {"bYear": "1", "bFile": "0", "bFound": "1", "spaceType": "2", "bOpenFound": "0"},
    "linked": "1", "openXpVip": "0"
  }
})";

// A null result means either absent bytes or an entity that is not a LoginDataEntityOutput.
std::shared_ptr<LoginDataEntityOutput> decode(std::optional<platform::Bytes> bytes,
                                              platform::OptionalError* error = nullptr) {
  LoginParser parser;
  return std::dynamic_pointer_cast<LoginDataEntityOutput>(parser.decode(bytes, error));
}

// Every output field is checked against kFullAnswer, so a renamed key in innerDecode shows here;
// numbers such as phAct 0 and uploadRwd 512 arrive as "0" and "512".
TEST(LoginParser, FullAnswer) {
  auto out = decode(B(kFullAnswer));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->errId, "0");
  EXPECT_EQ(out->errMsg, "");
  EXPECT_EQ(out->userId, "10086");
  EXPECT_EQ(out->sessionId, "S-abc");
  EXPECT_EQ(out->upListArr, (platform::List{Value("up1.example"), Value("up2.example")}));
  EXPECT_EQ(out->upUrl, "http://up.example/u");
  EXPECT_EQ(out->upgradeUrl, "http://m.example/upgrade");
  EXPECT_EQ(out->email, "a@b.example");
  EXPECT_EQ(out->phone, "13800000000");
  EXPECT_EQ(out->emAct, "1");
  EXPECT_EQ(out->phAct, "0");  // a number arrives in its printed form
  EXPECT_EQ(out->logined, "0");
  EXPECT_EQ(out->uploadRwd, "512");
  EXPECT_EQ(out->dlListArr, (platform::List{Value("dl1.example")}));
  EXPECT_EQ(out->nickName, "ann");
  EXPECT_EQ(out->icon, "i.png");
  EXPECT_EQ(out->iconHost, "http://icons.example");
  EXPECT_EQ(out->linked, "1");
  EXPECT_EQ(out->openXpVip, "0");

  ASSERT_TRUE(out->upInfo);
  EXPECT_EQ(out->upInfo->upType, "2");
  EXPECT_EQ(out->upInfo->toVer, "3.1.0");
  EXPECT_EQ(out->upInfo->dlUrl, "http://dl.example/app");
  EXPECT_EQ(out->upInfo->md5, "0cc175b9");
  EXPECT_EQ(out->upInfo->fileSize, "1048576");
  EXPECT_EQ(out->upInfo->note, "新版本");  // Base64 decoded

  ASSERT_TRUE(out->vipInfo);
  EXPECT_EQ(out->vipInfo->vipType, "3");  // read from "upType", not "vipType"
  EXPECT_EQ(out->vipInfo->bVip, "1");
  EXPECT_EQ(out->vipInfo->bPreVip, "0");
  EXPECT_EQ(out->vipInfo->growth, "120");
  EXPECT_EQ(out->vipInfo->dayGrow, "5");
  EXPECT_EQ(out->vipInfo->vipLevel, "2");
  EXPECT_EQ(out->vipInfo->hisDay, "30");
  EXPECT_EQ(out->vipInfo->delDay, "0");
  EXPECT_EQ(out->vipInfo->monthSpace, "100");
  EXPECT_EQ(out->vipInfo->monthVip, "1");
  EXPECT_EQ(out->vipInfo->endTime, "2027-01-01");

  ASSERT_TRUE(out->medalInfo);
  EXPECT_EQ(out->medalInfo->bYear, "1");
  EXPECT_EQ(out->medalInfo->bFile, "0");
  EXPECT_EQ(out->medalInfo->bFound, "1");
  EXPECT_EQ(out->medalInfo->spaceType, "2");
  EXPECT_EQ(out->medalInfo->bOpenFound, "0");
}

// With only uid and sid, the nested objects must still exist with absent fields; upListArr stays
// empty while dlListArr stays absent.
TEST(LoginParser, MinimalAnswerStillMakesNestedObjects) {
  auto out = decode(B(R"({"ERRNO": "0", "DATA": {"uid": "1", "sid": "s"}})"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->errId, "0");
  EXPECT_EQ(out->userId, "1");
  EXPECT_EQ(out->sessionId, "s");
  EXPECT_TRUE(out->upListArr.empty());
  EXPECT_FALSE(out->dlListArr);
  ASSERT_TRUE(out->upInfo && out->vipInfo && out->medalInfo);
  EXPECT_FALSE(out->upInfo->upType || out->upInfo->note);
  EXPECT_FALSE(out->vipInfo->vipType || out->vipInfo->bVip);
  EXPECT_FALSE(out->medalInfo->bYear);
  EXPECT_FALSE(out->email);
}

// A nonzero ERRNO still decodes to an output, and the caller tells failure with
// checkProtocolResultError, which is false for "10302".
TEST(LoginParser, ErrorAnswerCarriesNumberAndMessage) {
  auto out = decode(B(R"({"ERRNO": "10302", "DATA": {"msg": "token expired"}})"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->errId, "10302");
  EXPECT_EQ(out->errMsg, "token expired");
  EXPECT_FALSE(out->userId);
  EXPECT_FALSE(ParserUtils::checkProtocolResultError(out->errId));
}

TEST(LoginParser, OddValues) {
  // vipType without upType, a note that is not Base64, lists of the wrong kind.
  auto out = decode(B(R"({"ERRNO": 0, "DATA": {"vipInfo": {"vipType": "9"}, "upInfo": {"note": "***"},
                          "upList": "x", "dlList": {"a": 1}, "uid": ["no"]}})"));
  ASSERT_TRUE(out);
  // A numeric ERRNO 0 is printed as "0", so comparing errId with "0" accepts it.
  EXPECT_EQ(out->errId, "0");
  EXPECT_FALSE(out->vipInfo->vipType);
  EXPECT_FALSE(out->upInfo->note);
  EXPECT_TRUE(out->upListArr.empty());
  EXPECT_FALSE(out->dlListArr);
  // A list where text is expected gives no text, not a printed form.
  EXPECT_FALSE(out->userId);
}

TEST(LoginParser, BadBytes) {
  // Absent bytes stop in BaseParser::decode before any parsing, so there is no output at all.
  EXPECT_EQ(decode(std::nullopt), nullptr);

  platform::OptionalError error;
  // Non-JSON bytes give an output with every text field absent, nested objects present and the
  // list empty, while error carries the JSON reader's own domain and code.
  auto out = decode(B("<html>502</html>"), &error);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->errId);
  EXPECT_FALSE(out->userId);
  EXPECT_TRUE(out->upInfo && out->vipInfo && out->medalInfo);
  EXPECT_TRUE(out->upListArr.empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "NSCocoaErrorDomain");
  EXPECT_EQ(error->code, 3840);
}

TEST(LoginParser, EncodesOlderLoginRequest) {
  LoginParser parser;
  auto input = std::make_shared<LoginDataEntityInput>();
  EXPECT_EQ(input->action(), "login_s3");
  input->user = "ann";
  input->passwd = "pw";
  input->version = "3.1.0";
  input->channelId = "30001";
  auto encoded = parser.encode(input, nullptr);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, Value(platform::Dict{
                          {"ACTION", Value("login_s3")},
                          {"PARA", Value(platform::Dict{{"user", Value("ann")},
                                                        {"pwd", Value("pw")},
                                                        {"ver", Value("3.1.0")},
                                                        {"v", Value("30001")}})}}));

  // Removing any one of the four fields makes encode fail with the error set; a null entity fails
  // in BaseParser without touching error.
  input->passwd.reset();
  platform::OptionalError error;
  EXPECT_FALSE(parser.encode(input, &error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(parser.encode(nullptr, nullptr));
}

TEST(ParserUtils, Helpers) {
  EXPECT_TRUE(ParserUtils::checkProtocolResultError(std::string("0")));
  // "00" fails although it reads as zero, because the check compares text, not numbers.
  EXPECT_FALSE(ParserUtils::checkProtocolResultError(std::string("00")));
  EXPECT_FALSE(ParserUtils::checkProtocolResultError(std::nullopt));
  // Either part missing gives nothing, even when para is an empty dictionary.
  EXPECT_FALSE(ParserUtils::getProtocolAction(std::nullopt, Value(platform::Dict{})));
  EXPECT_FALSE(ParserUtils::getProtocolAction(std::string("a"), std::nullopt));
  Value answer = platform::Dict{{"ERRNO", Value("5")}, {"DATA", Value(platform::Dict{{"k", Value(1)}})}};
  EXPECT_EQ(ParserUtils::getPtotocolError(answer), Value("5"));
  EXPECT_EQ(ParserUtils::getProtocolData(answer)["k"], Value(1));
}

// The model layer reads the same DATA differently: fileSize and uploadRwd keep their numeric
// values, the note stays Base64 as sent, and vipInfo is made with nothing filled.
// classForPropertyKey answers null for a plain text property such as uid.
TEST(QMCurrentUserInfo, FilledByTheJSONToObjectParser) {
  auto json = platform::JSONSerialization::JSONObjectWithString(kFullAnswer);
  ASSERT_TRUE(json);
  Value object = XRAPIResponseJSON2ObjectParser::parseJSON((*json)["DATA"], QMCurrentUserInfo::modelClass());
  auto info = object.object<QMCurrentUserInfo>();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->uid, "10086");
  EXPECT_EQ(info->sid, "S-abc");
  EXPECT_EQ(info->email, "a@b.example");
  EXPECT_EQ(info->upUrl, "http://up.example/u");
  EXPECT_EQ(info->upgradeUrl, "http://m.example/upgrade");
  EXPECT_EQ(info->dlList, (platform::List{Value("dl1.example")}));
  EXPECT_EQ(info->logined, "0");
  EXPECT_EQ(info->uploadRwd, Value(512));
  EXPECT_EQ(info->linked, "1");
  EXPECT_EQ(info->openXpVip, "0");
  ASSERT_TRUE(info->upInfo);
  EXPECT_EQ(info->upInfo->fileSize, Value(1048576));
  EXPECT_EQ(info->upInfo->note, "5paw54mI5pys");  // kept as sent
  EXPECT_EQ(info->upInfo->toVer, "3.1.0");
  ASSERT_TRUE(info->vipInfo);  // made, with nothing to fill
  ASSERT_TRUE(info->medalInfo);
  EXPECT_EQ(info->medalInfo->spaceType, "2");
  EXPECT_EQ(QMCurrentUserInfo::classForPropertyKey("uid"), nullptr);
}

TEST(QMBaseModel, IsResultOK) {
  struct Case {
    Value errorNO;
    bool ok;
  };
  // ERRNO counts as OK when it is the number zero, integer or 0.0, or the text "0"; "00", 1 and
  // null do not.
  const Case cases[] = {{Value(0), true}, {Value("0"), true}, {Value("00"), false},
                        {Value(1), false}, {Value(), false},  {Value(0.0), true}};
  for (const auto& c : cases) {
    QMBaseModel m;
    m.errorNO = c.errorNO;
    EXPECT_EQ(m.isResultOK(), c.ok) << c.errorNO.stringValue();
  }
  // modelWithJSONDict leaves errorNO null even when the dictionary holds an "errorNO" key.
  EXPECT_TRUE(QMBaseModel::modelWithJSONDict(Value(platform::Dict{{"errorNO", Value(0)}}))->errorNO.isNull());

  QMBaseManager manager;
  EXPECT_FALSE(manager.isBusy());
  // QMBaseManager's check differs from QMBaseModel's: under ERRNO it accepts the text "0" but not
  // the number 0.
  EXPECT_TRUE(manager.isResultOK(Value(platform::Dict{{"ERRNO", Value("0")}})));
  EXPECT_FALSE(manager.isResultOK(Value(platform::Dict{{"ERRNO", Value(0)}})));
}

}  // namespace
