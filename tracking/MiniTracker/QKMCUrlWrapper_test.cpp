// Signed URLs, the request authentications and the POST helper, over real
// HTTP against the local usage-tracking service, which checks every
// signature with its own digests.
#include "platform/foundation/test_support.h"
#include "tracking/MiniTracker/QKMCUrlWrapper.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/core/log.h"
#include "platform/core/optional_components.h"
#include "platform/foundation/json.h"
#include "testing/digest.h"
#include "tracking/MiniTracker/QKMCHttpHelper.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUtils.h"
#include "tracking/MiniTracker/wire_test_support.h"

namespace {

using qkmc_wire_test::kAppKey;

using platform::bytesOf;
std::string textOf(const std::optional<platform::Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

// A gzip stream of `text`.
std::string gzip(const std::string& text) {
  z_stream z{};
  // Window bits 31 (15 plus 16) make zlib write a gzip header and trailer instead of a raw zlib
  // stream, which is what the service and the answer decoding expect.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // The buffer is the deflate bound plus slack, so one Z_FINISH call can finish the whole stream
  // without a loop.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // total_out trims the buffer to the bytes deflate actually wrote.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `text` gzipped and enciphered under the payload key, as the uploader sends a stream.
platform::Bytes streamBytes(const std::string& text) {
  // Compression comes before enciphering, so the service must decipher first and then gunzip;
  // `rc4` is given the packed length, so every packed byte is enciphered.
  const std::string packed = gzip(text);
  return *QKMCUtils::rc4(bytesOf(packed), packed.size());
}

// A line of 34 fields "f0||f1||...".
std::string line(const std::string& tag) {
  // Builds tag plus index per field, joined by "||": line("p") is "p0||p1||...||p33"; 34 is the
  // width the service accepts for a line.
  std::string text;
  for (int i = 0; i < 34; ++i) text += (i ? "||" : "") + tag + std::to_string(i);
  return text;
}

// `base` joins the local service's base URL and a path, so every signed URL points at the running
// service.
class QKMCWireTest : public qkmc_wire_test::WireFixture {
 protected:
  std::string base(const char* path) const { return service_.baseURL() + path; }
};

// Signs one request of each kind, posts it, and checks that the service accepted it and decoded
// the query values back to their raw text.
TEST_F(QKMCWireTest, TheServiceVerifiesEveryKindOfSignedRequest) {
  // The space and "&" in the app version check escaping: the URL carries "2.1%20beta%26x", and the
  // service must decode it back to the raw text.
  QKMCGlobalVariables::getInstance().mDeviceInfo->setMAppVersion("2.1 beta&x");
  // The conf body's "cf" text is what the conf signature digests, and the service records it as a
  // configuration request.
  const platform::Dict conf{{"cf", "{\"B01N17\":{\"t\":5}}"}};
  // stm_c holds two lines joined by "\n", so the service must split a stream into lines and each
  // line into fields.
  const platform::Dict streams{{"stm_p", streamBytes(line("p"))}, {"stm_c", streamBytes(line("c") + "\n" + line("d"))}};
  struct Case {
    const char* path;
    // The helper's body kind: 1 sends the streams as multipart parts, 2 sends the fields
    // form-encoded, as BodiesByteForByte shows.
    int kind;
    QKMCUrlWrapper::Url url;
    platform::Dict body;
  } cases[] = {
      {"/rest/gc", 2, QKMCUrlWrapper::signConfUrl(base("/rest/gc"), {}, conf), conf},
      {"/rest/abtest", 2, QKMCUrlWrapper::signAbtestUrl(base("/rest/abtest"), {{"logid", "L-1"}}, {}), {}},
      {"/rest/sur", 1, QKMCUrlWrapper::signUploadUrl(base("/rest/sur"), {}, streams), streams},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(c.url);
    const auto answer = QKMCHttpHelper::post(c.kind, c.url, c.body);
    // value_or turns an absent answer into empty bytes, which fail the check instead of throwing
    // on access.
    EXPECT_TRUE(QKMCUtils::isSuccessResponse(answer.value_or(platform::Bytes{}))) << textOf(answer);
    const auto request = service_.lastRequest();
    ASSERT_TRUE(request);
    // The test expects the decoded channel, app version, "is" and seconds to be the same for every
    // kind; "is" 0 means the globals' authentication is not the security component's.
    EXPECT_EQ(request->queryValue("c"), "App Store&1");
    EXPECT_EQ(request->queryValue("av"), "2.1 beta&x");
    EXPECT_EQ(request->queryValue("is"), "0");
    EXPECT_EQ(request->queryValue("t"), "1765000000");
    // The helper asks for gzip answers on every kind; the gzip-answer test relies on this.
    EXPECT_EQ(request->header("Accept-Encoding"), "gzip");
  }
  // A count of zero means the service's own digests agreed with all three signatures.
  EXPECT_EQ(usage_->refusedCount(), 0);
  // No debug id: the query opens with an empty "dd".
  EXPECT_TRUE(cases[0].url->starts_with(base("/rest/gc") + "?dd=&ak=21646297&av=2.1%20beta%26x&c=App%20Store%261&v=3.0&s="))
      << *cases[0].url;
  // With a "logid" entry, the AB query opens with the unescaped id, followed directly by "ak".
  EXPECT_TRUE(cases[1].url->starts_with(base("/rest/abtest") + "?logid=L-1&ak=")) << *cases[1].url;
  // Only the upload case adds an upload; its streams arrive deciphered, gunzipped and split, so
  // stm_c has two lines and field 33 of its second line is "d33".
  ASSERT_EQ(usage_->uploads().size(), 1u);
  const auto uploaded = usage_->uploads()[0].streams;
  ASSERT_EQ(uploaded.size(), 2u);
  ASSERT_EQ(uploaded.at("stm_c").size(), 2u);
  EXPECT_EQ(uploaded.at("stm_c")[1][33], "d33");
  EXPECT_EQ(uploaded.at("stm_p")[0][0], "p0");
  EXPECT_EQ(usage_->confRequests(), std::vector<std::string>{"{\"B01N17\":{\"t\":5}}"});
}

TEST_F(QKMCWireTest, AWrongSignatureIsRefusedAndTheBodyStillComesBack) {
  // A base authentication with another secret produces a signature the service's digest disagrees
  // with; post still returns the refusal body.
  QKMCGlobalVariables::getInstance().mRequestAuth.set(
      std::make_shared<QKBaseRequestAuthentication>(kAppKey, "another secret"));
  const auto answer = QKMCHttpHelper::post(2, QKMCUrlWrapper::signAbtestUrl(base("/rest/abtest"), {}, {}), {});
  EXPECT_EQ(textOf(answer), "{\"message\":\"bad sign\",\"success\":\"fail\"}");
  EXPECT_EQ(usage_->refusedCount(), 1);

  // A stream that does not decipher and gunzip, or a line of another width.
  for (const platform::Bytes& stream : {bytesOf("junk"), streamBytes("a||b")}) {
    const platform::Dict streams{{"stm_p", stream}};
    const auto refused = QKMCHttpHelper::post(1, QKMCUrlWrapper::signUploadUrl(base("/rest/sur"), {}, streams), streams);
    EXPECT_FALSE(QKMCUtils::isSuccessResponse(refused.value_or(platform::Bytes{}))) << textOf(refused);
  }
  // A refused upload never reaches the service's record of uploads.
  EXPECT_TRUE(usage_->uploads().empty());

  // An error status whose body says success still counts as one.
  service_.script("POST", "/rest/gc", {.status = 500, .body = "{\"success\":\"success\"}"});
  // isSuccessResponse reads only the JSON, so the 500 status is ignored; value() holds because
  // post returns the body of an error status too.
  EXPECT_TRUE(QKMCUtils::isSuccessResponse(QKMCHttpHelper::post(2, base("/rest/gc"), {}).value()));
}

TEST_F(QKMCWireTest, SignatureIsTheSecretsDigestOverTheDigestOfTheFields) {
  auto& g = QKMCGlobalVariables::getInstance();
  // With a long-login nick and no debug id, signConfUrl derives the debug id and stores it in the
  // globals.
  g.mLongNick.set("long nick");
  const auto url = QKMCUrlWrapper::signConfUrl(base("/rest/gc"), {}, {{"cf", "{}"}});
  // The debug id is the Base64 of the nick's MD5 bytes, kept for later calls.
  const std::string debugId = *QKMCUtils::NSData2Base64(*QKMCUtils::md5ForData(bytesOf("long nick")));
  EXPECT_EQ(g.mDebugId.get(), debugId);
  const auto fields = g.mDeviceInfo->fields();
  // Follows the header's order: app key, channel, app version, OS name, SDK version, device id,
  // seconds, "3.0", is, the debug id as sign query, then the MD5 of "cf".
  const std::string text = std::string(kAppKey) + "App Store&1" + fields.mAppVersion + fields.mOsName + "4.2.1" +
                           fields.mQkdid + "1765000000" + "3.0" + "0" + debugId + localsvc::md5Hex("{}");
  // The base authentication signs by taking the MD5 of the inner digest followed by the secret,
  // the same rule that test 207 checks with "abc" and "secret".
  const std::string sign = localsvc::md5Hex(localsvc::md5Hex(text) + qkmc_wire_test::kSecret);
  // The debug id is Base64, which can hold "+", "/" and "=", so the URL carries its escaped form.
  EXPECT_NE(url->find("?dd=" + QKMCUtils::encodeURL(debugId) + "&ak="), std::string::npos) << *url;
  EXPECT_NE(url->find("&s=" + sign + "&"), std::string::npos) << *url;
  // "4.2.1" and "m" contain nothing that needs escaping, so the tail reads the same whether or not
  // it is escaped.
  EXPECT_TRUE(url->ends_with("&sv=4.2.1&p=m&t=1765000000&u=&is=0")) << *url;
}

TEST_F(QKMCWireTest, UrlsWithoutAuthenticationOrBase) {
  auto& g = QKMCGlobalVariables::getInstance();
  // With no authentication, the signature is empty text and "is" stays 0, yet URLs are still
  // built.
  g.mRequestAuth.set(nullptr);
  // The space in the assist-debug id shows that "dk" is escaped, as "dbg%20key".
  g.mAssistDebugId.set("dbg key");
  const auto upload = QKMCUrlWrapper::signUploadUrl(base("/rest/sur"), {}, {});
  EXPECT_TRUE(upload->starts_with(base("/rest/sur") + "?dk=dbg%20key&ak=")) << *upload;
  EXPECT_NE(upload->find("&s=&d="), std::string::npos);
  EXPECT_TRUE(upload->ends_with("&is=0"));
  // An empty AB query adds no logid part, so the query starts at "ak".
  EXPECT_TRUE(QKMCUrlWrapper::signAbtestUrl(base("/x"), {}, {})->starts_with(base("/x") + "?ak="));
  // A "logid" entry with empty text gives no URL at all, unlike a missing entry.
  EXPECT_EQ(QKMCUrlWrapper::signAbtestUrl(base("/x"), {{"logid", ""}}, {}), std::nullopt);

  platform::LogCapture log;
  // A missing base URL gives nothing for each kind, for generateFullUrl and for post.
  EXPECT_EQ(QKMCUrlWrapper::signUploadUrl(std::nullopt, {}, {}), std::nullopt);
  EXPECT_EQ(QKMCUrlWrapper::signConfUrl(std::nullopt, {}, {}), std::nullopt);
  EXPECT_EQ(QKMCUrlWrapper::signAbtestUrl(std::nullopt, {}, {}), std::nullopt);
  EXPECT_EQ(QKMCUrlWrapper::generateFullUrl(std::nullopt, {}, {}, {}), std::nullopt);
  EXPECT_EQ(QKMCHttpHelper::post(2, std::nullopt, {}), std::nullopt);
}

TEST(QKMCRequestAuthentication, PlainSignatureAndItsRefusals) {
  // Appending the secret to the text and taking the MD5 gives the plain signature.
  EXPECT_EQ(QKBaseRequestAuthentication("k", "secret").getSign("abc"), localsvc::md5Hex("abcsecret"));
  EXPECT_EQ(QKBaseRequestAuthentication("k", "secret").getSign(std::nullopt), std::nullopt);
  // Debug logging is on so that the refusals below write the messages the test looks for.
  QKMCLogger::setDebug(true);
  platform::LogCapture log;
  // A missing secret refuses to sign and logs the reason; a missing app key does the same for the
  // security authentication.
  EXPECT_EQ(QKBaseRequestAuthentication("k", std::nullopt).getSign("abc"), std::nullopt);
  EXPECT_TRUE(log.contains("Appkey is nil or appsecret is nil"));
  EXPECT_EQ(QKSecuritySDKRequestAuthentication(std::nullopt).getSign("abc"), std::nullopt);
  EXPECT_TRUE(log.contains("sign failed,appkey is nil"));
  QKMCLogger::setDebug(false);
}

// The security component, scripted: the manager's instance (open or not, by
// its answers), its signature component and the parameter-context class.
struct SecurityComponent {
  // Scripts the manager's getInstance to hand out the manager, which hands out the signer and the
  // store; the context class returns its arguments as a list, so the signer reads the app key at
  // 0, the parameters at 1 and the request type at 2, and answers "SIG(key,type)".
  std::shared_ptr<platform::ScriptedComponent> managerClass = std::make_shared<platform::ScriptedComponent>();
  std::shared_ptr<platform::ScriptedComponent> manager = std::make_shared<platform::ScriptedComponent>();
  std::shared_ptr<platform::ScriptedComponent> signer = std::make_shared<platform::ScriptedComponent>();
  std::shared_ptr<platform::ScriptedComponent> contextClass = std::make_shared<platform::ScriptedComponent>();
  std::shared_ptr<platform::ScriptedComponent> store = std::make_shared<platform::ScriptedComponent>();

  SecurityComponent() {
    managerClass->answer("getInstance", platform::componentValue(manager));
    manager->answer("getSecureSignatureComp", platform::componentValue(signer));
    manager->answer("getStaticDataStoreComp", platform::componentValue(store));
    store->answer("getAppKey:", [](const platform::List& args) { return platform::Value("key#" + args[0].stringValue()); });
    contextClass->answer("createParamContextWithAppKey:paramDict:requestType:",
                         [](const platform::List& args) { return platform::Value(platform::List(args)); });
    signer->answer("signRequest:", [](const platform::List& args) {
      const platform::Value& context = args[0];
      return platform::Value("SIG(" + context.at(0).text() + "," + context.at(2).stringValue() + ")");
    });
    // Registering under these class names makes the component present; clearing the process cache
    // drops any earlier lookup, so the next signature looks again.
    platform::OptionalComponents::registerClass("WardstoneManager", managerClass);
    platform::OptionalComponents::registerClass("WardstoneParamContext", contextClass);
    QKMCSecurityHelper::clearProcessCache();
  }
  // Resets the registrations and the cache, so later cases and tests find no component.
  ~SecurityComponent() {
    platform::OptionalComponents::reset();
    QKMCSecurityHelper::clearProcessCache();
  }
};

TEST_F(QKMCWireTest, TheSecurityComponentSignsWhenItIsThere) {
  auto& g = QKMCGlobalVariables::getInstance();
  // Security authentication with no registered component: the signature is empty, but "is" is 1,
  // because the kind of authentication decides it, not whether signing worked.
  g.mRequestAuth.set(std::make_shared<QKSecuritySDKRequestAuthentication>(kAppKey));
  QKMCSecurityHelper::clearProcessCache();
  QKMCLogger::setDebug(true);
  {
    platform::LogCapture log;
    const auto url = QKMCUrlWrapper::signAbtestUrl(base("/rest/abtest"), {}, {});
    EXPECT_NE(url->find("&s=&d="), std::string::npos) << "absent: no signature";
    EXPECT_TRUE(url->ends_with("&is=1"));
    EXPECT_TRUE(log.contains("sign failed,There is no WardstoneManager"));
  }
  QKMCLogger::setDebug(false);
  // Request type 1 while the component says it is open, 12 otherwise; also
  // when openness is read from which components it has.
  struct Case {
    std::function<void(platform::ScriptedComponent&)> script;
    const char* type;
  } cases[] = {
      {[](auto& m) { m.answer("isOpen", true); }, "1"},
      {[](auto& m) { m.answer("isOpen", false); }, "12"},
      {[](auto& m) { m.answer("getDeviceTokenComp", platform::Value()); }, "1"},
      {[](auto&) {}, "12"},
  };
  for (const Case& c : cases) {
    SecurityComponent security;
    c.script(*security.manager);
    const auto url = QKMCUrlWrapper::signAbtestUrl(base("/rest/abtest"), {}, {});
    // "(", "," and ")" of the scripted signature arrive escaped as %28, %2C and %29.
    EXPECT_NE(url->find("&s=SIG%28" + std::string(kAppKey) + "%2C" + c.type + "%29&"), std::string::npos) << *url;
    ASSERT_EQ(security.signer->calls().size(), 1u);
    // The signer receives the 32-hex-digit MD5 of the text to sign in "input", not the text
    // itself.
    const platform::Value params = security.signer->calls()[0].arguments[0].at(1);
    EXPECT_EQ(params["input"].text().size(), 32u) << "the digest of the text to sign";
    // The helper's app key goes through the store's scripted answer, so index 0 gives "key#0".
    EXPECT_EQ(QKMCSecurityHelper::getInstance()->getAppKey(0), "key#0");
  }
}

TEST_F(QKMCWireTest, BodiesByteForByte) {
  // "n" is not bytes, so it gets no part; the parts follow key order, stm_c before stm_p, and
  // their content goes out raw, "\r\n" included.
  const platform::Dict streams{{"stm_p", bytesOf("PP")}, {"stm_c", bytesOf("C\r\nC")}, {"n", 5}};
  EXPECT_EQ(textOf(QKMCHttpHelper::body(1, streams)),
            "\r\n----iphone_BOUNDARY--\r\n"
            "Content-Disposition: form-data; name=\"stm_c\"; filename=\"stm_c\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nC\r\nC"
            "\r\n----iphone_BOUNDARY--\r\n"
            "Content-Disposition: form-data; name=\"stm_p\"; filename=\"stm_p\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nPP"
            "\r\n----iphone_BOUNDARY----\r\n");
  ASSERT_TRUE(QKMCHttpHelper::post(1, base("/echo"), streams));
  auto request = *service_.lastRequest();
  EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=--iphone_BOUNDARY--");
  ASSERT_EQ(request.parts.size(), 2u);
  EXPECT_EQ(request.parts[0].name, "stm_c");
  EXPECT_EQ(request.parts[0].filename, "stm_c");
  EXPECT_EQ(request.parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(request.parts[0].content, "C\r\nC");
  EXPECT_EQ(request.parts[1].content, "PP");

  // Kind 2 form-encodes the text entries in key order, escaping their values, and leaves out the
  // number "n".
  ASSERT_TRUE(QKMCHttpHelper::post(2, base("/echo"), {{"cf", "{\"a b\":1}&x"}, {"b", "2"}, {"n", 3}}));
  request = *service_.lastRequest();
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body, "b=2&cf=%7B%22a%20b%22%3A1%7D%26x");
  EXPECT_EQ(request.formValue("cf"), "{\"a b\":1}&x");

  // An empty dictionary sends no body; a kind of neither sort no content type.
  for (int kind : {1, 2, 3}) EXPECT_TRUE(QKMCHttpHelper::body(kind, {}).empty()) << kind;
  EXPECT_TRUE(QKMCHttpHelper::body(3, streams).empty());
  // Even with an empty body, kind 2 still sends its content type, and kind 3 sends none.
  for (int kind : {2, 3}) {
    ASSERT_TRUE(QKMCHttpHelper::post(kind, base("/echo"), {}));
    request = *service_.lastRequest();
    EXPECT_EQ(request.body, "") << kind;
    EXPECT_EQ(request.hasHeader("Content-Type"), kind == 2) << kind;
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
  }
}

TEST_F(QKMCWireTest, AGzipAnswerArrivesDecodedAndNoAnswerIsNothing) {
  const std::string json = "{\"success\":\"success\",\"t\":7}";
  // A gzip-encoded answer comes back from post already decoded to the JSON text.
  service_.script("POST", "/rest/abtest", {.body = gzip(json), .headers = {{"Content-Encoding", "gzip"}}});
  EXPECT_EQ(textOf(QKMCHttpHelper::post(2, base("/rest/abtest"), {})), json);

  // A closed connection gives no answer at all, which is different from an empty one.
  service_.script("POST", "/rest/abtest", {.fault = localsvc::Fault::CloseConnection});
  EXPECT_EQ(QKMCHttpHelper::post(2, base("/rest/abtest"), {}), std::nullopt);
}

}  // namespace
