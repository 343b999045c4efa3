// The print kit's protocol tables, bodies, error values and reply checks;
// the XML reader of a forgotten password.
#include "print/Networking/GLWProtocolBodyHelper.h"

#include <gtest/gtest.h>

#include "platform/foundation/json.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWForgotPasswordResponse.h"
#include "print/Networking/GLWJson.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Networking/GLWOAuth2.h"
#include "testing/print_service.h"

using platform::Dict;
using platform::Value;

namespace {

// Turns text into the bytes a fetch would hand over.
platform::Bytes bytes(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }
// Dereferences the reader's result, so it suits only bodies known to be a JSON object.
Dict dictOf(const platform::Bytes& data) { return GLWJson::JSONObjectWithData(data)->dict(); }
// Dereferences the parse, so the literal must be valid JSON.
Value json(const std::string& text) { return *platform::JSONSerialization::JSONObjectWithString(text); }

TEST(GLWProtocolBodyHelperTest, ErrorBodiesGiveTheirCodesAndUserInfo) {
  auto& helper = GLWProtocolBodyHelper::instance();
  // The transport error handed in with each body: a body that is a JSON object replaces it with a
  // kGLWPublisherAuthDomain error, and any other body returns it unchanged.
  const platform::Error http("HTTPFetcherStatusErrorDomain", 400);
  struct Case {
    const char* what;
    std::string body;
    GLWErrorContext context;
    std::int64_t code;
    Value userInfo;  // null: not checked
  };
  // A string no table knows gives code 0, and the whole reply object, "detail" included, becomes
  // the user info.
  const std::string unknown = R"({"error":"SOMETHING_NEW","detail":"x"})";
  // The cases trace the lookup: the string is upper-cased first ("invalid_input" gives 31),
  // "user_exception" is told apart by its description, an array errorCode uses its first element
  // with errorMessage as the description, a string under "cause" wins over the top-level one, an
  // errorCode that is missing, a number or an empty array gives 23, and the INVALID_ strings'
  // codes depend on the context.
  const std::vector<Case> cases = {
      {"lower-case invalid_input", R"({"error":"invalid_input","error_description":"bad","errorid":"E1"})",
       GLWErrorContext::Account, 31,
       Value(Dict{{"errorDescription", Value("bad")}, {"errorid", Value("E1")}, {"errorCode", Value("invalid_input")}})},
      {"customer exists", R"({"error":"user_exception","error_description":"Customer already exists: a@b","errorid":"E2"})",
       GLWErrorContext::Account, 2,
       Value(Dict{{"errorDescription", Value("Customer already exists: a@b")},
                  {"errorCode", Value("EMAIL_ADDRESS_EXISTS")},
                  {"errorid", Value("E2")}})},
      {"terms denied", R"({"error":"user_exception","error_description":"Terms and Conditions Agreement Denied","errorid":"E"})",
       GLWErrorContext::Account, 3, {}},
      {"array errorCode", R"({"errorCode":["NO_SUCH_COUPON","x"],"errorMessage":"no coupon"})", GLWErrorContext::Account,
       49, Value(Dict{{"errorDescription", Value("no coupon")}})},
      {"unknown string", unknown, GLWErrorContext::Account, 0, json(unknown)},
      {"no error at all", R"({"message":"x"})", GLWErrorContext::Account, 23, {}},
      {"errorCode of a number", R"({"errorCode":7})", GLWErrorContext::Account, 23, {}},
      {"errorCode an empty array", R"({"errorCode":[]})", GLWErrorContext::Account, 23, {}},
      {"cause first", R"({"error":"API_ERROR","cause":{"error":"INVALID_COUPON"}})", GLWErrorContext::Account, 48, {}},
      {"password at registration", R"({"error":"INVALID_PASSWORD"})", GLWErrorContext::Account, 5, {}},
      {"password at an update", R"({"error":"INVALID_PASSWORD"})", GLWErrorContext::PasswordUpdate, 11, {}},
      {"first name of a contact", R"({"error":"INVALID_FIRST_NAME"})", GLWErrorContext::Contact, 27, {}},
      {"last name of a contact", R"({"error":"invalid_last_name"})", GLWErrorContext::Contact, 28, {}},
      {"e-mail at registration", R"({"error":"INVALID_EMAIL_ADDRESS"})", GLWErrorContext::Account, 4, {}},
      {"misspelt e-mail string", R"({"error":"INVALID_EMAIL_ADRESS"})", GLWErrorContext::Account, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto error = helper.errorFromErrorResponse(bytes(c.body), http, c.context);
    EXPECT_EQ(error.domain, kGLWPublisherAuthDomain);
    EXPECT_EQ(error.code, c.code);
    if (!c.userInfo.isNull()) {
      EXPECT_EQ(error.userInfo, c.userInfo);
    }
  }
  // What is not a JSON object passes the transport's error on.
  for (const std::string body : {"<html>oops</html>", "[1,2]", "", "{\"error\":"}) {
    // Markup, a JSON array, an empty body and a cut-off object: none is a JSON object, so each
    // returns `http` itself.
    SCOPED_TRACE(body);
    EXPECT_EQ(helper.errorFromErrorResponse(bytes(body), http), http);
  }
}

// A string reply passes only as "ok", whatever type is asked for. A dictionary passes only when
// its typeName equals the asked type, so with no type asked it is refused. Any other string and a
// number are also refused, with error 21.
TEST(GLWProtocolBodyHelperTest, ReplyTypesAreCheckedAsTheEnvelopeHandsThem) {
  auto& helper = GLWProtocolBodyHelper::instance();
  struct Case {
    Value reply;
    std::optional<std::string> type;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {Value("ok"), std::nullopt, true},
      {Value("ok"), "accountType", true},
      {json(R"({"typeName":"accountType"})"), "accountType", true},
      {json(R"({"typeName":"accountType"})"), "other", false},
      {json("{}"), std::nullopt, false},
      {Value("failed"), std::nullopt, false},
      {Value(3), "accountType", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.stringValue());
    platform::OptionalError error;
    EXPECT_EQ(helper.verifyAPIResponse(c.reply, c.type, &error), c.accepted);
    if (c.accepted) {
      EXPECT_FALSE(error);
    } else {
      ASSERT_TRUE(error);
      EXPECT_TRUE(error->is(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply));
    }
  }
  // A refused string becomes the errorDescription, with no other user-info key.
  platform::OptionalError error;
  helper.verifyAPIResponse(Value("nope"), std::nullopt, &error);
  EXPECT_EQ(error->userInfo, Value(Dict{{"errorDescription", Value("nope")}}));
}

// The login body holds only typeName, email and password. The registration body adds each name
// field that is set, both flags as strings and the campaign name.
TEST(GLWProtocolBodyHelperTest, BodiesLeaveOutOnlyAbsentFieldsAndTextsMaskPasswords) {
  auto& helper = GLWProtocolBodyHelper::instance();
  GLWLoginRegisterParams params = GLWLoginRegisterParams::initWithEmail("a@b.c", "s3cret!");
  EXPECT_EQ(dictOf(*helper.loginBodyDataForLoginParams(params, nullptr)),
            (Dict{{"typeName", Value("loginRestrictedRequest")}, {"email", Value("a@b.c")},
                  {"password", Value("s3cret!")}}));

  // No first name: the last name and both flags still go.
  params.lastName = "Lee";
  // With subscribed left false and terms accepted, the flags go as "NON" and "1". The unset first
  // name has no key at all rather than a null.
  params.acceptedTerms = true;
  params.campaignName = "spring";
  EXPECT_EQ(dictOf(*helper.registrationBodyDataForRegistrationParams(params, nullptr)),
            (Dict{{"typeName", Value("registrationRestrictedRequest")},
                  {"email", Value("a@b.c")},
                  {"password", Value("s3cret!")},
                  {"lastName", Value("Lee")},
                  {"subscriptionFlag", Value("NON")},
                  {"termsConditionsFlag", Value("1")},
                  {"campaignName", Value("spring")}}));

  params.confirmPassword = "s3cret!";
  // Both passwords print as eight asterisks, unset fields as (null) and flags as YES/NO. The find
  // check guards that the password text never appears.
  const std::string text = params.description();
  EXPECT_EQ(text.find("s3cret!"), std::string::npos) << text;
  EXPECT_EQ(text,
            "GLWLoginRegisterParams{email=a@b.c,password=********,confirmPassword=********,firstName=(null),"
            "lastName=Lee,subscribed=NO,acceptedTerms=YES,typeCode=(null), campaignName=spring");

  // The unset third field leaves no key in the reset body.
  GLWUpdatePassword update{"a@b.c", "tmp", std::nullopt, "n"};
  EXPECT_EQ(update.toJSON(), (Dict{{"typeName", Value("resetPasswordRequest")}, {"email", Value("a@b.c")},
                                   {"tempPassword", Value("tmp")}, {"confirmPassword", Value("n")}}));
}

TEST(GLWProtocolBodyHelperTest, LoginRepliesBecomeSettingsOrError21) {
  auto& helper = GLWProtocolBodyHelper::instance();
  platform::OptionalError error;
  // rest_end_point becomes openSocialEndPoint and upload_end_point becomes uploadEndPoint, both
  // held as URL values. typeName and the unknown key are dropped, which leaves four entries.
  auto settings = helper.dictionaryForLoginResponse(
      bytes(R"({"typeName":"loginRegisterRestrictedResponse","oAuth2AccessToken":"A","rest_end_point":"http://h/r/",)"
            R"("userId":"U","unknown":"x","upload_end_point":"http://u/"})"),
      &error);
  ASSERT_TRUE(settings);
  EXPECT_FALSE(error);
  EXPECT_EQ(settings->at("oAuth2AccessToken"), Value("A"));
  EXPECT_EQ(GLWAuthUtils::urlIn(settings->at("openSocialEndPoint"))->absoluteString(), "http://h/r/");
  EXPECT_EQ(GLWAuthUtils::urlIn(settings->at("uploadEndPoint"))->absoluteString(), "http://u/");
  EXPECT_EQ(settings->count("unknown"), 0u);
  EXPECT_EQ(settings->size(), 4u);

  // Another typeName is refused with error 21; each call overwrites the same error variable.
  EXPECT_FALSE(helper.dictionaryForLoginResponse(bytes(R"({"typeName":"other","userId":"U"})"), &error));
  EXPECT_TRUE(error->is(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply));
  // Text that is not JSON keeps the JSON reader's own Cocoa-domain corrupt-data error instead of
  // being wrapped.
  EXPECT_FALSE(helper.dictionaryForLoginResponse(bytes("not json"), &error));
  EXPECT_TRUE(error->is(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError));
}

TEST(GLWProtocolBodyHelperTest, ModelArraysStopAtTheFirstRefusal) {
  const std::function<std::optional<int>(const Value&, platform::OptionalError*)> factory =
      [](const Value& v, platform::OptionalError* e) -> std::optional<int> {
    if (v.kind() == Value::Kind::Integer) return static_cast<int>(v.intValue());
    *e = GLWPublisherError(kGLWErrorUnexpectedReply);
    return std::nullopt;
  };
  // Starting at 99 lets the empty array show that, with no factory call, the error is left as it
  // was.
  platform::OptionalError error = GLWPublisherError(99);
  EXPECT_EQ(GLWProtocolBodyHelper::arrayFromJSONArray<int>({}, factory, &error), std::vector<int>{});
  EXPECT_EQ(error->code, 99) << "an empty array leaves the error";
  // Two accepted elements leave the last call's empty error, so the earlier 99 is gone.
  EXPECT_EQ(GLWProtocolBodyHelper::arrayFromJSONArray<int>({Value(1), Value(2)}, factory, &error),
            (std::vector<int>{1, 2}));
  EXPECT_FALSE(error);
  // The refusal of "x" ends the loop before 3 is read, drops the partial result and keeps the
  // factory's error 21.
  EXPECT_FALSE(GLWProtocolBodyHelper::arrayFromJSONArray<int>({Value(1), Value("x"), Value(3)}, factory, &error));
  EXPECT_EQ(error->code, kGLWErrorUnexpectedReply);
}

// A success document sets status and no error. A fault document gives code 12 in the reader's own
// domain, with its message and id under lower-case keys. A truncated document leaves parsing
// incomplete with an XML-parser error. A failure without fault details falls back to
// kGLWPublisherAuthDomain code 0.
TEST(GLWForgotPasswordResponseTest, SuccessFaultAndBrokenDocuments) {
  const GLWForgotPasswordResponse ok(bytes(localsvc::PrintService::forgotPasswordXML(true)));
  EXPECT_TRUE(ok.parsingComplete());
  EXPECT_TRUE(ok.status());
  EXPECT_FALSE(ok.error());

  const GLWForgotPasswordResponse fault(bytes(localsvc::PrintService::forgotPasswordXML(false)));
  EXPECT_TRUE(fault.parsingComplete());
  EXPECT_FALSE(fault.status());
  ASSERT_TRUE(fault.error());
  EXPECT_EQ(fault.error()->domain, "com.glimpera.ForgotPassword");
  EXPECT_EQ(fault.error()->code, 12);
  EXPECT_EQ(fault.errorDetails().at("errormessage"), Value("No such account"));
  EXPECT_EQ(fault.errorDetails().at("errorid"), Value("FP-1"));

  const std::string whole = localsvc::PrintService::forgotPasswordXML(true);
  const GLWForgotPasswordResponse cut(bytes(whole.substr(0, whole.size() / 2)));
  EXPECT_FALSE(cut.parsingComplete());
  ASSERT_TRUE(cut.error());
  EXPECT_EQ(cut.error()->domain, platform::kXMLParserErrorDomain);

  const GLWForgotPasswordResponse noFault(bytes("<r><success>no</success><faultcode>x</faultcode></r>"));
  ASSERT_TRUE(noFault.error());
  EXPECT_EQ(noFault.error()->domain, kGLWPublisherAuthDomain);
  EXPECT_EQ(noFault.error()->code, 0);
}

}  // namespace
