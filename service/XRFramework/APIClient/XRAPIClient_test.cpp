// The API client framework against the local service, over real HTTP.
#include "service/XRFramework/APIClient/XRAPIClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/core/main_loop.h"
#include "platform/foundation/json.h"
#include "platform/ui/application.h"
#include "service/Utils/DigestAdditions.h"
#include "service/XRFramework/APIClient/XRApp.h"
#include "service/XRFramework/APIClient/test_support.h"

namespace {

using api_test::Answer;
using api_test::answered;
using api_test::capture;
using platform::Dict;
using platform::Value;
using localsvc::Fault;
using localsvc::LocalService;
using localsvc::ScriptedAnswer;

// Returns once every answer the transport had handed to the main queue
// before the call has been delivered: the one network thread hands answers
// over in the order the transfers end, so a request sent now is answered
// after them. A late second answer would show by then.
void drainAnswers(const LocalService& service) {
  // A fresh client of the base class, not the fixture's client, sends the marker, so its answer
  // can't be taken for one the test is waiting on. A failing ASSERT here ends only this helper,
  // and the caller goes on.
  auto marker = XRAPIClient::create<XRAPIClient>();
  auto a = std::make_shared<Answer>();
  marker->sendAPIGetRequestWithPath(service.baseURL() + "/drain", {}, {}, capture(a));
  ASSERT_TRUE(answered(a));
}

// Fragments are allowed, so a bare body such as "12" parses. Text that fails to parse gives a null
// Value.
Value J(std::string_view text) {
  return platform::JSONSerialization::JSONObjectWithString(text, platform::kJSONReadingFragmentsAllowed)
      .value_or(Value());
}

// A provider whose verdict the test sets.
class SwitchProvider : public XRAPICredentialProvider {
 public:
  // The verdict is read on each check, so flipping valid changes how the next send or resend is
  // judged. Requests checked while it is false are held instead of sent.
  bool isCredentialValidForRequest(const XRAPIRequestItem&) const override { return valid.load(); }
  std::atomic<bool> valid{true};
};

// A client whose refresh hook the test answers.
class HoldingClient : public XRAPIClient {
 public:
  // Counts the calls and keeps the completion without running it. The client therefore stays in
  // its refreshing state until the test calls refreshCompletion itself.
  void refreshCredentialWithCompletion(XRAPIOnceCompletion completion) override {
    ++refreshCalls;
    refreshCompletion = std::move(completion);
  }
  std::shared_ptr<SwitchProvider> provider = std::make_shared<SwitchProvider>();
  int refreshCalls = 0;
  XRAPIOnceCompletion refreshCompletion;

 protected:
  // Base set-up runs first, then the switchable provider is installed, so every fixture client's
  // credential verdict is under the test's control.
  void didCreate() override {
    XRAPIClient::didCreate();
    setCredentialProvider(provider);
  }
};

// An empty subclass, used only as a separate class key for the shared-instance registry and for
// XRApp registration.
class OtherClient : public XRAPIClient {};

// An item that sends its params as a multipart form with one file part.
class UploadItem : public XRAPIRequestItem {
 public:
  // A function-local static gives one descriptor per process. Its address is passed as itemClass
  // in the send options so the client builds this item type instead of the default.
  static const XRAPIRequestItemClass& itemClass() {
    static const XRAPIRequestItemClass cls = XRAPIRequestItemClass::of<UploadItem>("UploadItem");
    return cls;
  }
  // The credential provider is ignored. The request carries params as ordinary form fields plus
  // one part named file holding the bytes abc, which the multipart case reads back at the service.
  std::optional<platform::URLRequest> buildRequestWithCredentialProvider(
      const std::shared_ptr<XRAPICredentialProvider>&, platform::OptionalError* error) override {
    platform::HTTPRequestSerializer serializer;
    return serializer.multipartFormRequestWithMethod(
        method, path, params,
        [](platform::MultipartFormData& form) {
          form.appendPartWithFileData(platform::Bytes{'a', 'b', 'c'}, "file", "a.txt", "text/plain");
        },
        error);
  }
};

class Owner : public XRAPIObject {
 public:
  // Maps the JSON key name to the name field as text. Keys with no registered property are skipped
  // during parsing.
  static const XRAPIModelClass& modelClass() {
    static const XRAPIModelClass cls =
        XRAPIModelClass::of<Owner>("Owner", {{"name", XRAPIProperty::text(&Owner::name)}});
    return cls;
  }
  const XRAPIModelClass& apiClass() const override { return modelClass(); }
  std::optional<std::string> name;
};

using XRAPIClientTest = api_test::ClientTest<HoldingClient>;

// sharedClientOf keeps one instance per subclass: repeated calls give the same pointer, another
// subclass gets its own, and the base class's sharedClient is a third. The comparisons go through
// void* because the pointer types differ.
TEST(XRAPIClientShared, OneInstancePerClass) {
  auto a = XRAPIClient::sharedClientOf<HoldingClient>();
  auto b = XRAPIClient::sharedClientOf<OtherClient>();
  EXPECT_EQ(a, XRAPIClient::sharedClientOf<HoldingClient>());
  EXPECT_NE(static_cast<void*>(a.get()), static_cast<void*>(b.get()));
  EXPECT_NE(static_cast<void*>(XRAPIClient::sharedClient().get()), static_cast<void*>(a.get()));
  EXPECT_EQ(XRAPIClient::sharedClient(), XRAPIClient::sharedClient());
  // The provider points back at its client.
  EXPECT_EQ(a->credentialProvider()->apiClient.lock(), a);
}

// GET carries params in the query, and a space survives the round trip. POST sends them as a
// URL-encoded form, where & and = stay inside the value. An item class that builds its own request
// replaces the form with multipart.
TEST_F(XRAPIClientTest, GetPutsParamsInQueryPostInFormMultipartInParts) {
  scriptJSON("/q", R"({"ok": 1})");
  auto get = std::make_shared<Answer>();
  client->sendAPIGetRequestWithPath(url("/q"), Dict{{"a", Value("1 2")}, {"b", Value(7)}}, {}, capture(get));
  ASSERT_TRUE(answered(get));
  auto req = service.lastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "GET");
  EXPECT_EQ(req->queryValue("a"), "1 2");
  EXPECT_EQ(req->queryValue("b"), "7");
  EXPECT_TRUE(req->body.empty());
  EXPECT_TRUE(get->success);
  // The completion runs on the main thread, although the transfer does not.
  EXPECT_TRUE(get->onMainThread);
  EXPECT_EQ(get->object, J(R"({"ok": 1})"));  // no parser: the raw JSON

  auto post = std::make_shared<Answer>();
  client->sendAPIPostRequestWithPath(url("/q"), Dict{{"a", Value("x&y=z")}, {"n", Value(3)}}, {}, capture(post));
  ASSERT_TRUE(answered(post));
  req = service.lastRequest();
  EXPECT_EQ(req->method, "POST");
  EXPECT_TRUE(req->query.empty());
  EXPECT_EQ(req->header("Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u);
  EXPECT_EQ(req->formValue("a"), "x&y=z");
  EXPECT_EQ(req->formValue("n"), "3");

  auto upload = std::make_shared<Answer>();
  client->sendAPIPostRequestWithPath(url("/q"), Dict{{"name", Value("doc")}},
                                     {.itemClass = &UploadItem::itemClass()},
                                     capture(upload));
  ASSERT_TRUE(answered(upload));
  req = service.lastRequest();
  EXPECT_EQ(req->header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(req->formValue("name"), "doc");
  const auto* part = req->part("file");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->filename, "a.txt");
  EXPECT_EQ(part->content, "abc");
  // The response keeps the item that was sent, and it is the UploadItem type chosen through
  // itemClass.
  EXPECT_EQ(dynamic_cast<UploadItem*>(upload->response->requestItem.get()) != nullptr, true);
}

TEST_F(XRAPIClientTest, FailureRules) {
  struct Case {
    const char* name;
    int status;
    const char* contentType;
    const char* body;
    bool success;
    const char* domain;
    std::int64_t code;
  };
  // Each row gives the served status, content type and body, then the expected outcome. JSON,
  // javascript, plain and HTML types are accepted, and a bare number parses as a fragment. An XML
  // type, a non-2xx status or malformed JSON fails with the listed domain and code.
  const Case cases[] = {
      {"json", 200, "application/json", R"({"a": 1})", true, "", 0},
      {"text-json", 200, "text/json", R"([1])", true, "", 0},
      {"javascript", 200, "text/javascript", R"({"a": 1})", true, "", 0},
      {"plain", 200, "text/plain", R"({"a": 1})", true, "", 0},
      {"html", 200, "text/html", R"({"a": 1})", true, "", 0},
      {"fragment", 200, "application/json", "12", true, "", 0},
      {"server-error", 500, "application/json", R"({"a": 1})", false, "NSURLErrorDomain", -1011},
      {"not-found", 404, "application/json", "{}", false, "NSURLErrorDomain", -1011},
      {"xml", 200, "text/xml", "<a/>", false, "NSURLErrorDomain", -1016},
      {"not-json", 200, "application/json", "{oops", false, "NSCocoaErrorDomain", 3840},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("/rule/") + c.name;
    scriptJSON(path, c.body, c.status, c.contentType);
    auto a = std::make_shared<Answer>();
    client->sendAPIGetRequestWithPath(url(path), {}, {}, capture(a));
    ASSERT_TRUE(answered(a));
    // Exactly one completion per request, whether it succeeds or fails.
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(a->success, c.success);
    ASSERT_TRUE(a->response);
    EXPECT_EQ(a->response->success, c.success);
    EXPECT_EQ(a->response->statusCode, c.status);
    // The raw body text is kept even on failure, so a caller can still read what the server sent.
    EXPECT_EQ(a->response->string, c.body);
    if (c.success) {
      EXPECT_FALSE(a->response->error);
      EXPECT_EQ(a->object, J(c.body));
    } else {
      ASSERT_TRUE(a->response->error);
      EXPECT_EQ(a->response->error->domain, c.domain);
      EXPECT_EQ(a->response->error->code, c.code);
      EXPECT_TRUE(a->object.isNull());
    }
  }
}

// Giving only typeClass makes the client choose the shared JSON-to-object parser, which is already
// visible on the item before the answer arrives. A JSON list becomes a list of boxed Owner objects
// in the same order.
TEST_F(XRAPIClientTest, TypeClassAloneSelectsTheJSONToObjectParser) {
  scriptJSON("/owners", R"([{"name": "a"}, {"name": "b"}])");
  auto a = std::make_shared<Answer>();
  auto item = client->sendAPIGetRequestWithPath(url("/owners"), {}, {.typeClass = &Owner::modelClass()}, capture(a));
  EXPECT_EQ(item->userInfo.parser, XRAPIResponseJSON2ObjectParser::parser());
  ASSERT_TRUE(answered(a));
  ASSERT_EQ(a->object.size(), 2u);
  EXPECT_EQ(a->object.at(0).object<Owner>()->name, "a");
  EXPECT_EQ(a->object.at(1).object<Owner>()->name, "b");

  // A failed answer is never parsed.
  scriptJSON("/owners-down", R"([{"name": "a"}])", 503);
  auto failed = std::make_shared<Answer>();
  client->sendAPIGetRequestWithPath(url("/owners-down"), {},
                                    {.typeClass = &Owner::modelClass()}, capture(failed));
  ASSERT_TRUE(answered(failed));
  EXPECT_FALSE(failed->success);
  EXPECT_TRUE(failed->object.isNull());
}

// Two requests sent while the credential is judged invalid are held and start a single refresh. A
// third with requireCredential=false goes out at once, so the service sees only one request before
// the refresh completes.
TEST_F(XRAPIClientTest, HeldRequestsResentAfterRefresh) {
  scriptJSON("/held", R"({"ok": true})");
  client->provider->valid = false;
  auto a = std::make_shared<Answer>(), b = std::make_shared<Answer>(), open = std::make_shared<Answer>();
  client->sendAPIGetRequestWithPath(url("/held"), Dict{{"n", Value(1)}}, {}, capture(a));
  client->sendAPIGetRequestWithPath(url("/held"), Dict{{"n", Value(2)}}, {}, capture(b));
  // A request that needs no credential is never held.
  client->sendAPIGetRequestWithPath(url("/held"), Dict{{"n", Value(3)}},
                                    {.requireCredential = false}, capture(open));
  ASSERT_TRUE(answered(open));
  EXPECT_EQ(client->pendingRequests().size(), 2u);
  EXPECT_EQ(client->refreshCalls, 1);  // one refresh for both
  EXPECT_TRUE(client->refreshingCredential());
  EXPECT_EQ(service.requestCount(), 1u);

  client->provider->valid = true;
  // Calling the kept completion ends the refresh but sends nothing. Resending happens only in the
  // separate flushPendingRequests(true).
  std::move(client->refreshCompletion)(nullptr, true, {});
  EXPECT_FALSE(client->refreshingCredential());
  client->flushPendingRequests(true);
  EXPECT_TRUE(client->pendingRequests().empty());
  ASSERT_TRUE(answered(a));
  ASSERT_TRUE(answered(b));
  EXPECT_TRUE(a->success && b->success);
  EXPECT_EQ(service.requestCount(), 3u);
  // Index 0 is the open request; indices 1 and 2 are the two resent ones.
  auto requests = service.requests();
  // Both resent (they travel side by side, so their arrival order is free).
  std::multiset<std::string> resent{requests[1].queryValue("n"), requests[2].queryValue("n")};
  EXPECT_EQ(resent, (std::multiset<std::string>{"1", "2"}));
}

// flushPendingRequests(false) fails every held item synchronously with the same error, leaves each
// item's method as sent (POST stays POST), and empties the queue.
TEST_F(XRAPIClientTest, HeldRequestsFailedWithAuthenticationRequired) {
  client->provider->valid = false;
  auto a = std::make_shared<Answer>(), b = std::make_shared<Answer>();
  client->sendAPIGetRequestWithPath(url("/held"), {}, {}, capture(a));
  client->sendAPIPostRequestWithPath(url("/held"), {}, {}, capture(b));
  client->flushPendingRequests(false);
  // Answered at once, on this thread.
  for (const auto& x : {a, b}) {
    EXPECT_EQ(x->calls, 1);
    EXPECT_FALSE(x->success);
    ASSERT_TRUE(x->response && x->response->error);
    EXPECT_TRUE(x->response->error->is("NSURLErrorDomain", -1013));
    EXPECT_TRUE(x->object.isNull());
  }
  EXPECT_EQ(b->response->requestItem->method, "POST");
  EXPECT_TRUE(client->pendingRequests().empty());
  // Never sent: no transfer can answer later, and nothing else was queued.
  EXPECT_FALSE(a->response->requestItem->operation());
  EXPECT_FALSE(b->response->requestItem->operation());
  // Running the loop until it is idle shows that no second answer was queued for either item.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(a->calls, 1);
  EXPECT_EQ(b->calls, 1);
  EXPECT_EQ(service.requestCount(), 0u);
}

// A flush while the provider still says invalid holds the item again without a second refresh,
// because the first refresh is still open. Clearing then drops the held items without calling
// their completions.
TEST_F(XRAPIClientTest, ItemsHeldAgainDuringResendWaitForTheNextFlush) {
  client->provider->valid = false;
  auto a = std::make_shared<Answer>();
  auto item = client->sendAPIGetRequestWithPath(url("/held"), {}, {}, capture(a));
  client->flushPendingRequests(true);  // still invalid: held again
  EXPECT_EQ(client->pendingRequests().size(), 1u);
  EXPECT_EQ(client->refreshCalls, 1);  // the first refresh has not answered yet
  client->clearPendingRequests();
  EXPECT_TRUE(client->pendingRequests().empty());
  EXPECT_FALSE(item->operation());  // never sent
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(a->calls, 0);  // cleared without an answer
}

// The stall keeps the service from answering, so the cancel lands while the transfer is still
// open. Releasing the stall afterwards must not produce a second call.
TEST_F(XRAPIClientTest, CancelledTransferAnsweredOnceWithCancellation) {
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  stall.body = "{}";
  service.script("*", "/slow", stall);
  auto a = std::make_shared<Answer>();
  auto item = client->sendAPIGetRequestWithPath(url("/slow"), {}, {}, capture(a));
  ASSERT_TRUE(service.waitForRequests(1));
  client->cancelRequestItem(item);
  EXPECT_TRUE(item->isCancelled());
  ASSERT_TRUE(answered(a));
  EXPECT_FALSE(a->success);
  ASSERT_TRUE(a->response->error);
  EXPECT_TRUE(a->response->error->is("NSURLErrorDomain", -999));
  service.releaseStalls();
  drainAnswers(service);
  EXPECT_EQ(a->calls, 1);
}

// The indicator is polled through the main loop because it follows transfer start and end
// asynchronously. Each runUntil is bounded by a limit of 10.
TEST_F(XRAPIClientTest, TheActivityIndicatorFollowsRunningRequestsOnlyWhileSwitchedOn) {
  platform::Application& app = platform::Application::shared();
  auto& loop = platform::MainLoop::shared();
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  stall.body = "{}";
  stall.contentType = "application/json";
  service.script("*", "/slow", stall);

  client->enabledNetworkActivityIndicator(true);
  auto a = std::make_shared<Answer>();
  client->sendAPIGetRequestWithPath(url("/slow"), {}, {}, capture(a));
  ASSERT_TRUE(service.waitForRequests(1));
  EXPECT_TRUE(loop.runUntil([&] { return app.isNetworkActivityIndicatorVisible(); }, 10)) << "up while it runs";
  service.releaseStalls();
  ASSERT_TRUE(answered(a));
  EXPECT_TRUE(loop.runUntil([&] { return !app.isNetworkActivityIndicatorVisible(); }, 10)) << "down when it ended";

  // Switched off: hidden, and a running request no longer shows it.
  client->enabledNetworkActivityIndicator(true);
  auto b = std::make_shared<Answer>();
  client->sendAPIGetRequestWithPath(url("/slow"), {}, {}, capture(b));
  ASSERT_TRUE(service.waitForRequests(2));
  ASSERT_TRUE(loop.runUntil([&] { return app.isNetworkActivityIndicatorVisible(); }, 10));
  // Switching off hides the indicator at once. Request c, started afterwards, never shows it, even
  // while b and c both stall.
  client->enabledNetworkActivityIndicator(false);
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
  auto c = std::make_shared<Answer>();
  client->sendAPIGetRequestWithPath(url("/slow"), {}, {}, capture(c));
  ASSERT_TRUE(service.waitForRequests(3));
  service.releaseStalls();
  ASSERT_TRUE(answered(b));
  ASSERT_TRUE(answered(c));
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
}

// The transfer has finished, but its answer has not yet been delivered on the main queue. The
// cancel still suppresses the completion, and the item reports itself finished.
TEST_F(XRAPIClientTest, AnswerArrivingAfterCancelIsDropped) {
  scriptJSON("/fast", R"({"a": 1})");
  auto a = std::make_shared<Answer>();
  auto item = client->sendAPIGetRequestWithPath(url("/fast"), {}, {}, capture(a));
  ASSERT_TRUE(item->operation());
  ASSERT_TRUE(item->operation()->waitUntilFinished(10));  // answered, not yet delivered
  client->cancelRequestItem(item);
  drainAnswers(service);
  EXPECT_EQ(a->calls, 0);
  EXPECT_TRUE(item->isFinished());
}

TEST_F(XRAPIClientTest, ItemSentAgainIsAnsweredThroughTheStepItIsGiven) {
  // A subclass's retry: the answered item goes through sendAPIRequest once
  // more. Its completion was answered once; the new answer goes to the step
  // the resender gives it.
  scriptJSON("/again", R"({"a": 1})");
  auto a = std::make_shared<Answer>(), b = std::make_shared<Answer>();
  auto item = client->sendAPIGetRequestWithPath(url("/again"), {}, {}, capture(a));
  ASSERT_TRUE(answered(a));
  // Swapping the callback before the resend is what sends the second answer to b rather than a.
  item->setCallback(capture(b));
  client->sendAPIRequest(item);
  ASSERT_TRUE(answered(b));
  EXPECT_TRUE(b->success);
  drainAnswers(service);
  EXPECT_EQ(a->calls, 1);
  EXPECT_EQ(b->calls, 1);
  EXPECT_EQ(service.requestCount(), 3u);  // both sends and the drain
}

// A string that is not a URL fails before any transfer starts. The completion still gets a
// response with an error, and the service sees nothing.
TEST_F(XRAPIClientTest, BadURLIsAnsweredWithAnError) {
  auto a = std::make_shared<Answer>();
  client->sendAPIGetRequestWithPath("not a url", {}, {}, capture(a));
  ASSERT_TRUE(answered(a));
  EXPECT_FALSE(a->success);
  ASSERT_TRUE(a->response->error);
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(XRAPIClientTest, LateAnswersAfterTheClientIsGoneAreDropped) {
  ScriptedAnswer slow;
  slow.body = "{}";
  slow.delaySeconds = 0.05;
  service.script("*", "/late", slow);
  auto a = std::make_shared<Answer>();
  auto item = client->sendAPIGetRequestWithPath(url("/late"), {}, {}, capture(a));
  // The test drops its own reference while a delayed answer is in flight. The transfer still
  // finishes, but its completion is never called.
  client.reset();
  ASSERT_TRUE(item->operation()->waitUntilFinished(10));
  drainAnswers(service);
  EXPECT_EQ(a->calls, 0);
}

TEST_F(XRAPIClientTest, IdentifierAndDescription) {
  client->provider->valid = false;  // keep it from going out
  auto item = client->sendAPIPostRequestWithPath("http://h/x", Dict{{"b", Value(1)}, {"a", Value("t")}}, {}, {});
  EXPECT_EQ(item->identifier(), md5HashString(std::string(R"(POSThttp://h/x{"a":"t","b":1})")));
  auto bare = client->sendAPIGetRequestWithPath("http://h/y", {}, {}, {});
  EXPECT_EQ(bare->identifier(), md5HashString(std::string("GEThttp://h/y{}")));
  EXPECT_NE(item->description().find("path:http://h/x method:POST params:"), std::string::npos);
  EXPECT_EQ(item->cachePolicy, 0);
  EXPECT_TRUE(item->shouldRetry);
  // Drops the held items without answering them.
  client->clearPendingRequests();
}

// The base path and a relative path are joined without a doubled slash: .../base/ with /v1/x gives
// .../base/v1/x.
TEST_F(XRAPIClientTest, BasePathPrefixesPaths) {
  scriptJSON("/base/v1/x", "{}");
  client->setBasePath(service.baseURL() + "/base/");
  auto a = std::make_shared<Answer>();
  auto item = client->sendAPIGetRequestWithPath("/v1/x", {}, {}, capture(a));
  EXPECT_EQ(item->path, service.baseURL() + "/base/v1/x");
  ASSERT_TRUE(answered(a));
  EXPECT_TRUE(a->success);
}

// XRApp resolves the registered apiClient class to that class's shared instance on first use, then
// keeps it. Re-registering an empty map afterwards still returns the same client. With no user or
// profile registered, both of those lookups give null.
TEST(XRApp, ResolvesTheRegisteredClient) {
  XRApp::registerAppClasses({{"apiClient", XRAppClass::of<OtherClient>("OtherClient")}});
  auto c = XRApp::apiClient();
  EXPECT_EQ(c, XRAPIClient::sharedClientOf<OtherClient>());
  XRApp::registerAppClasses({});
  EXPECT_EQ(XRApp::apiClient(), c);  // resolved once per process
  EXPECT_EQ(XRApp::currentUser(), nullptr);
  EXPECT_EQ(XRApp::currentProfile(), nullptr);
}

}  // namespace
