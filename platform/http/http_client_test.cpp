// The HTTP client against the local service, over real HTTP on loopback.
#include "platform/foundation/test_support.h"
#include "platform/http/http_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/background_task.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/file_system.h"
#include "platform/http/background_task_option.h"
#include "platform/http/running_requests.h"
#include "testing/digest.h"
#include "testing/local_service.h"
#include "testing/raw_server.h"

namespace platform {
namespace {

using localsvc::Fault;
using localsvc::LocalService;
using localsvc::ScriptedAnswer;

// What an operation answered, and how often.
struct Outcome {
  // Counted atomically because a completion queue other than the main one may run the blocks while
  // the main loop polls this count; every test expects it to end at exactly 1.
  std::atomic<int> calls{0};
  // Set only by the success block; the failure block leaves it empty, so tests dereference it only
  // after checking that no error came.
  std::optional<Value> object;
  OptionalError error;
  // Kept so a test can read the response, status or body from the operation even when the answer
  // was a failure.
  HTTPRequestOperation::Ptr op;
  // Records the thread of the latest call; the JSON test uses it to check that answers run on the
  // main thread by default.
  bool onMainThread = false;
};

// Builds a success and failure block pair that both hold the same shared Outcome, so the record
// outlives the caller's locals and either path shows up in one place.
std::pair<HTTPClient::SuccessBlock, HTTPClient::FailureBlock> capture(const std::shared_ptr<Outcome>& o) {
  return {[o](const HTTPRequestOperation::Ptr& op, const Value& v) {
            o->object = v;
            o->op = op;
            // Taken before the count is raised so that a poller who sees calls > 0 also sees the
            // thread, operation and value already stored.
            o->onMainThread = isMainThread();
            ++o->calls;
          },
          [o](const HTTPRequestOperation::Ptr& op, const Error& e) {
            o->error = e;
            o->op = op;
            o->onMainThread = isMainThread();
            ++o->calls;
          }};
}

// Pumps the main run loop until either block has run or `timeout` seconds pass; it returns false
// on timeout, and callers wrap it in ASSERT_TRUE.
bool answered(const std::shared_ptr<Outcome>& o, double timeout = 10) {
  return MainLoop::shared().runUntil([&] { return o->calls.load() > 0; }, timeout);
}

using platform::bytesOf;

// Builds n bytes of lowercase letters to use as a body; for example i = 0 gives 'a', i = 1 gives
// 'h' (7 % 26) and i = 4 gives 'c' (28 % 26), and the i / 251 term shifts the cycle once every 251
// bytes so chunks at different offsets differ.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class HTTPClientTest : public ::testing::Test {
 protected:
  // The "*" route answers every method on /api/v1/echo and /api/v1/upload with an empty JSON
  // object, so most tests need no script of their own.
  void SetUp() override {
    service.route("*", "/api/v1/(echo|upload)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(service.start());
    // The trailing "/api/" makes relative paths such as "v1/echo" resolve to /api/v1/echo, which
    // is the path the service reports.
    client = HTTPClient::create(service.baseURL() + "/api/");
    // The process id in the folder name keeps temporary files of test binaries that run at the
    // same time apart.
    tmp = std::filesystem::temp_directory_path() / ("plimbo-http-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);
  }
  void TearDown() override {
    // The service is stopped first, then the main loop runs until idle so answers still queued on
    // it run before the fixture and its Outcome records go away.
    service.stop();
    MainLoop::shared().runUntilIdle();
    std::filesystem::remove_all(tmp);
  }

  // Starts the request and returns at once; the caller waits with answered().
  std::shared_ptr<Outcome> send(const std::string& method, const std::string& path, const Value& params) {
    auto o = std::make_shared<Outcome>();
    auto [s, f] = capture(o);
    client->send(method, path, params, s, f);
    return o;
  }

  // Returns once every answer the network thread handed to the main queue
  // before the call has run: the one network thread takes its commands (a
  // cancel, a pause, a new request) in order and answers on the main queue in
  // the order the transfers end, so the answer of a request sent now comes
  // after any late second answer of an earlier one.
  void drainAnswers() {
    // A GET to the echo route, which SetUp always answers, so it serves as a marker after the
    // others.
    auto marker = send("GET", "v1/echo", Value());
    ASSERT_TRUE(answered(marker));
  }

  // Started in SetUp and stopped in TearDown; tests may stop it earlier to get a refused
  // connection.
  LocalService service;
  HTTPClient::Ptr client;
  std::filesystem::path tmp;
};

// Where the parameters go depends on the method and the serializer: GET and DELETE put them in the
// query, POST and PUT in a urlencoded form, and the JSON serializer changes only body methods
// while GET still uses the query.
TEST_F(HTTPClientTest, ParametersTravelAsQueryFormOrJSONByMethodAndSerializer) {
  Value params = Dict{{"name", Value("a b")}, {"n", Value(3)}};
  struct Case {
    const char* method;
    bool json;
    const char* query;
    const char* contentType;
    const char* body;
  } cases[] = {
      {"GET", false, "n=3&name=a%20b", "", ""},
      {"DELETE", false, "n=3&name=a%20b", "", ""},
      {"POST", false, "", "application/x-www-form-urlencoded", "n=3&name=a%20b"},
      {"PUT", false, "", "application/x-www-form-urlencoded", "n=3&name=a%20b"},
      {"GET", true, "n=3&name=a%20b", "", ""},
      {"POST", true, "", "application/json", R"({"n":3,"name":"a b"})"},
      {"PATCH", true, "", "application/json", R"({"n":3,"name":"a b"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.json ? " json" : " plain"));
    // The serializer is set again for every case because one client serves the whole loop and
    // keeps the last one set.
    if (c.json) client->setRequestSerializer(std::make_shared<JSONRequestSerializer>());
    else client->setRequestSerializer(std::make_shared<HTTPRequestSerializer>());
    // Cleared so that lastRequest() is the request of this case and not one left from an earlier
    // case.
    service.clearRequests();
    auto o = send(c.method, "v1/echo", params);
    ASSERT_TRUE(answered(o));
    auto r = service.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->path, "/api/v1/echo");
    // Keys come out sorted ("n" before "name"), and the space is encoded as %20, not as '+'.
    EXPECT_EQ(r->query, c.query);
    EXPECT_EQ(r->header("Content-Type"), c.contentType);
    EXPECT_EQ(r->body, c.body);
    // Only the urlencoded cases are also parsed as a form, to check that the decoded value gets
    // back its space.
    if (std::string(c.contentType).find("urlencoded") != std::string::npos) {
      EXPECT_EQ(r->formValue("name"), "a b");
    }
  }
}

// Reserved characters, a percent sign, a non-ASCII value, a key holding '=' and '&', a nested
// dictionary and a list must all come back from the server's parser exactly as sent, both in a
// query and in a form.
TEST_F(HTTPClientTest, AwkwardValuesArriveUnchanged) {
  const std::string awkward = "a#b|c+d&e=f g%20/?中文";
  Value params = Dict{{"q", Value(awkward)},
                      {"k=&", Value("v")},
                      {"nested", Value(Dict{{"inner", Value("x&y")}})},
                      {"list", Value(List{Value(1), Value("two")})}};
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    service.clearRequests();
    auto o = send(method, "v1/echo", params);
    ASSERT_TRUE(answered(o));
    ASSERT_FALSE(o->error) << o->error->localizedDescription() << " " << o->error->code;
    auto r = service.lastRequest();
    ASSERT_TRUE(r);
    // GET sends the pairs in the query and POST in the form body, so the same checks read
    // whichever map the method filled.
    const auto& pairs = std::string(method) == "GET" ? r->queryParams : r->form;
    auto value = [&](const std::string& k) {
      auto it = pairs.find(k);
      return it == pairs.end() ? std::string("<absent>") : it->second;
    };
    EXPECT_EQ(value("q"), awkward);
    EXPECT_EQ(value("k=&"), "v");
    // A nested dictionary is flattened to the key "nested[inner]".
    EXPECT_EQ(value("nested[inner]"), "x&y");
    // A list becomes one "list[]" entry per element, kept in order.
    auto [a, b] = pairs.equal_range("list[]");
    std::vector<std::string> list;
    for (auto it = a; it != b; ++it) list.push_back(it->second);
    EXPECT_EQ(list, (std::vector<std::string>{"1", "two"}));
    // Five entries: q, k=&, nested[inner] and the two list[] items; any extra key would show a
    // stray or split pair.
    EXPECT_EQ(pairs.size(), 5u);
  }
}

// One multipart body mixes plain fields from the parameters, a part read from a file, a part from
// inline bytes, a shared byte block and a form field, and the server must parse each back with its
// filename, type and content.
TEST_F(HTTPClientTest, MultipartCarriesFieldsFilesAndData) {
  auto file = tmp / "photo.jpg";
  // The string is built with an explicit length of 15 so that the embedded NUL byte is written
  // too; a plain C string would stop there.
  std::ofstream(file, std::ios::binary) << std::string("\xFF\xD8 binary\0 data", 15);
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  client->POST(
      "v1/upload", Value(Dict{{"fileId", Value("F1")}, {"sequence", Value(2)}}),
      [&](MultipartFormData& form) {
        // The empty filename argument leads to the name of the file on disk, "photo.jpg", as
        // checked below.
        form.appendPartWithFileURL(file.string(), "file", "", "image/jpeg");
        // The double quote in the filename reaches the server percent-escaped as "part%221.bin",
        // so it cannot end the quoted filename of the part header.
        form.appendPartWithFileData(bytesOf("chunk"), "chunk", "part\"1.bin", "application/octet-stream");
        // A 70000-byte block passed by shared pointer; the server reports its size and MD5 rather
        // than its content.
        form.appendPartWithFileData(std::make_shared<const Bytes>(bytesOf(pattern(70000))), "shared", "s.bin", "");
        form.appendPartWithFormData(std::string("note text"), "note");
      },
      s, f);
  ASSERT_TRUE(answered(o));
  EXPECT_FALSE(o->error) << o->error->localizedDescription() << " " << o->error->code;
  auto r = service.lastRequest();
  ASSERT_TRUE(r);
  // rfind with position 0 matches only at the start, so this checks that the header begins with
  // the multipart prefix and a boundary.
  EXPECT_EQ(r->header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(r->formValue("fileId"), "F1");
  EXPECT_EQ(r->formValue("sequence"), "2");
  EXPECT_EQ(r->formValue("note"), "note text");
  auto* photo = r->part("file");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->filename, "photo.jpg");
  EXPECT_EQ(photo->contentType, "image/jpeg");
  EXPECT_EQ(photo->content, std::string("\xFF\xD8 binary\0 data", 15));
  auto* chunk = r->part("chunk");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->filename, "part%221.bin");
  EXPECT_EQ(chunk->content, "chunk");
  auto* shared = r->part("shared");
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->filename, "s.bin");
  EXPECT_EQ(shared->size, 70000u);
  EXPECT_EQ(shared->md5, localsvc::md5Hex(pattern(70000)));
}

// A part whose file cannot be read stops the request before it is sent: POST returns no operation,
// yet the failure block still runs, later, from the main loop.
TEST_F(HTTPClientTest, MultipartWithAnUnreadableFileIsNotSent) {
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->POST(
      "v1/upload", Value(),
      [&](MultipartFormData& form) { form.appendPartWithFileURL((tmp / "missing").string(), "file"); }, s, f);
  EXPECT_EQ(op, nullptr);
  ASSERT_TRUE(answered(o));
  ASSERT_TRUE(o->error);
  EXPECT_EQ(o->error->domain, kPOSIXErrorDomain);
  // Zero requests means nothing was sent, not even a partial body.
  EXPECT_EQ(service.requestCount(), 0u);
}

// Headers stored on the client's serializer go with every request whatever the method, and a
// header set on one built request takes their place for that request only.
TEST_F(HTTPClientTest, HeadersKeptOnTheClientGoWithEveryRequest) {
  client->requestSerializer()->setValue("sid=abc; uid=7", "Cookie");
  client->requestSerializer()->setValue("gateway.plimbo.example", "Host");
  // i = 0 sends a GET and i = 1 a POST, so both the query and the body paths carry the kept
  // headers.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(answered(send(i ? "POST" : "GET", "v1/echo", Value(Dict{{"i", Value(i)}}))));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("Cookie"), "sid=abc; uid=7");
    EXPECT_EQ(r.header("Host"), "gateway.plimbo.example");
  }
  // A header set on one request wins over the kept one.
  auto request = client->requestWithMethod("GET", "v1/echo", Value());
  ASSERT_TRUE(request);
  request->setValue("other=1", "Cookie");
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  // enqueue starts the operation built from the changed request copy.
  client->enqueue(client->operationWithRequest(*request, s, f));
  ASSERT_TRUE(answered(o));
  EXPECT_EQ(service.lastRequest()->header("Cookie"), "other=1");
}

// A path beginning with '/' resolves against the host root and drops "/api/"; an absolute URL
// ignores the base, and its own query is kept with the parameters added after it.
TEST_F(HTTPClientTest, AbsoluteAndBaseRelativeURLs) {
  ASSERT_TRUE(answered(send("GET", "/root/x", Value())));
  EXPECT_EQ(service.lastRequest()->path, "/root/x");
  ASSERT_TRUE(answered(send("GET", service.baseURL() + "/abs?a=1", Value(Dict{{"b", Value(2)}}))));
  EXPECT_EQ(service.lastRequest()->path, "/abs");
  // The query keeps "a=1" from the URL and appends "b=2" from the parameters.
  EXPECT_EQ(service.lastRequest()->query, "a=1&b=2");
  // A client created without a base URL cannot resolve a relative path.
  auto bare = HTTPClient::create();
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  // No operation is returned, and the BadURL failure is still delivered through the failure block.
  EXPECT_EQ(bare->GET("relative/without/base", Value(), s, f), nullptr);
  ASSERT_TRUE(answered(o));
  ASSERT_TRUE(o->error);
  EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorBadURL));
}

// The JSON serializer accepts several JSON content types and any top-level value, treats an empty
// body as null, and maps a bad status, a wrong type and malformed JSON to distinct error domains
// and codes.
TEST_F(HTTPClientTest, JSONStatusAndContentTypeRules) {
  struct Case {
    const char* name;
    int status;
    const char* contentType;
    const char* body;
    // A null domain marks a case that must succeed; `object` is then the value expected.
    const char* errorDomain;  // nullptr: success
    std::int64_t code;
    Value object;
  } cases[] = {
      {"object", 200, "application/json", R"({"ERRNO":"0","DATA":{"n":[1,2]}})", nullptr, 0,
       Value(Dict{{"ERRNO", Value("0")}, {"DATA", Value(Dict{{"n", Value(List{Value(1), Value(2)})}})}})},
      {"text/json fragment", 201, "text/json", "42", nullptr, 0, Value(42)},
      {"text/javascript", 200, "text/javascript; charset=utf-8", "[true]", nullptr, 0, Value(List{Value(true)})},
      {"empty body", 204, "application/json", "", nullptr, 0, Value()},
      {"server error", 500, "application/json", R"({"error":"x"})", kURLErrorDomain, kURLErrorBadServerResponse, {}},
      {"not found", 404, "application/json", "{}", kURLErrorDomain, kURLErrorBadServerResponse, {}},
      {"html", 200, "text/html", "<html></html>", kURLErrorDomain, kURLErrorCannotDecodeContentData, {}},
      {"not json", 200, "application/json", "{oops", kCocoaErrorDomain, kPropertyListReadCorruptError, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAnswer a;
    a.status = c.status;
    a.contentType = c.contentType;
    a.body = c.body;
    // The same route is scripted again on each pass, so each request gets the answer of its own
    // case.
    service.script("GET", "/api/v1/answer", a);
    auto o = send("GET", "v1/answer", Value());
    ASSERT_TRUE(answered(o));
    // With no completion queue set, both blocks run on the main thread.
    EXPECT_TRUE(o->onMainThread);
    if (!c.errorDomain) {
      ASSERT_FALSE(o->error) << o->error->localizedDescription();
      EXPECT_EQ(*o->object, c.object);
    } else {
      ASSERT_TRUE(o->error);
      EXPECT_TRUE(o->error->is(c.errorDomain, c.code)) << o->error->domain << " " << o->error->code;
      EXPECT_FALSE(o->error->localizedDescription().empty());
      // The failing URL in the error's user info is the full resolved URL, base and path together.
      EXPECT_EQ(o->error->userInfo[kErrorFailingURLKey].text(), service.baseURL() + "/api/v1/answer");
      // The answer is still readable from the operation.
      EXPECT_EQ(o->op->responseString(), c.body);
      // The failed operation still holds its HTTP response, so the real status is readable after a
      // failure.
      EXPECT_EQ(o->op->response()->statusCode, c.status);
    }
  }
}

// The acceptable content types can be widened on the serializer, the acceptable status codes per
// operation, and the raw serializer accepts any type as bytes.
TEST_F(HTTPClientTest, AcceptableTypesAndStatusCodesCanBeWidened) {
  auto json = std::make_shared<JSONResponseSerializer>();
  // The set is copied, widened and set back, so the change takes effect only through
  // setAcceptableContentTypes.
  auto types = *json->acceptableContentTypes();
  types.insert("text/plain");
  json->setAcceptableContentTypes(types);
  client->setResponseSerializer(json);
  // Aggregate order is status, body, content type.
  service.script("GET", "/api/plain", {200, R"({"a":1})", "text/plain"});
  auto o = send("GET", "plain", Value());
  ASSERT_TRUE(answered(o));
  ASSERT_FALSE(o->error);
  EXPECT_EQ((*o->object)["a"], Value(1));

  // Per operation: 416 accepted on one operation only.
  service.script("GET", "/api/range", {416, "", "application/json"});
  // One request is reused for two operations, so the two runs differ only in the status codes each
  // accepts.
  auto request = client->requestWithMethod("GET", "range", Value());
  for (bool widened : {false, true}) {
    auto r = std::make_shared<Outcome>();
    auto [s, f] = capture(r);
    auto op = client->operationWithRequest(*request, s, f);
    // Only the second operation accepts 416; the first must fail, which shows the widening stays
    // on its own operation.
    if (widened) op->setAcceptableStatusCodes(StatusCodeSet::successful().add(416));
    client->enqueue(op);
    ASSERT_TRUE(answered(r));
    // The error is missing exactly when the status was widened.
    EXPECT_EQ(!r->error, widened);
  }

  // The raw serialiser answers bytes of any type.
  client->setResponseSerializer(std::make_shared<HTTPResponseSerializer>());
  service.script("GET", "/api/raw", {200, std::string("\x01\x02", 2), "application/octet-stream"});
  auto raw = send("GET", "raw", Value());
  ASSERT_TRUE(answered(raw));
  ASSERT_FALSE(raw->error);
  // The raw serializer hands back the body as bytes, with no parsing.
  EXPECT_EQ(raw->object->bytes(), (Bytes{1, 2}));
}

// With a completion queue set, the blocks run on that queue rather than on the main thread.
TEST_F(HTTPClientTest, CompletionQueueCanBeChosen) {
  auto queue = DispatchQueue::serial("http.test.completions");
  client->setCompletionQueue(queue);
  // Atomic because the block writes them on the serial queue while the main loop reads them.
  std::atomic<bool> onQueue{false};
  std::atomic<int> calls{0};
  client->GET(
      "v1/echo", Value(),
      [&](const HTTPRequestOperation::Ptr&, const Value&) {
        onQueue = queue->isCurrent();
        ++calls;
      },
      [&](const HTTPRequestOperation::Ptr&, const Error&) { ++calls; });
  // No timeout is passed, so runUntil uses its own default limit.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return calls.load() > 0; }));
  EXPECT_TRUE(onQueue);
}

// Cancelling before start, even twice, gives one failure answer with the cancel code and sends
// nothing.
TEST_F(HTTPClientTest, CancelBeforeStartAnswersOnce) {
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->operationWithRequest(*client->requestWithMethod("GET", "v1/echo", Value()), s, f);
  op->cancel();
  op->cancel();
  op->start();
  ASSERT_TRUE(answered(o));
  // After the single answer the loop is drained, so any second answer that was queued would have
  // run before the count is read.
  MainLoop::shared().runUntilIdle();  // never sent: no transfer can answer later
  EXPECT_EQ(o->calls.load(), 1);
  ASSERT_TRUE(o->error);
  EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorCancelled));
  EXPECT_TRUE(op->isCancelled());
  EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(service.requestCount(), 0u);
}

// Cancelling a request the server holds open answers at once with the cancel code, without waiting
// for the server or a timeout, and takes the operation off the client.
TEST_F(HTTPClientTest, CancelInFlightAnswersOnceAndAtOnce) {
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  service.script("GET", "/api/stall", stall);
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->GET("stall", Value(), s, f);
  // The service has the request and holds it, so the operation is truly in flight when cancelled.
  ASSERT_TRUE(service.waitForRequests(1));
  EXPECT_TRUE(op->isExecuting());
  EXPECT_EQ(client->operations().size(), 1u);
  auto started = std::chrono::steady_clock::now();
  op->cancel();
  ASSERT_TRUE(answered(o, 2));
  // Under a second shows the answer came from the cancel and not from the stalled server.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // Releasing the stall lets the held exchange end; drainAnswers then flushes anything it queued
  // before the count is read.
  service.releaseStalls();
  drainAnswers();
  EXPECT_EQ(o->calls.load(), 1);
  EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorCancelled));
  EXPECT_TRUE(client->operations().empty());
}

// The running count goes up while a transfer runs, down on pause, up again on resume and down at
// the end, each change reported to observers on the main thread, with no report once the token is
// reset.
TEST_F(HTTPClientTest, RunningRequestsCountFromStartToEndButNotWhilePaused) {
  const int before = RunningRequests::count();
  std::vector<int> seen;
  // `seen` stores each report as a change from `before`, so other running requests don't change
  // the expected sequence 1, 0, 1, 0.
  RunningRequests::Token token = RunningRequests::observe([&](int count) {
    EXPECT_TRUE(isMainThread());
    seen.push_back(count - before);
  });
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  service.script("GET", "/api/stall", stall);
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->GET("stall", Value(), s, f);
  ASSERT_TRUE(service.waitForRequests(1));
  // Reports are posted to the main loop, so it runs until idle before the last report is read.
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(RunningRequests::count(), before + 1);
  EXPECT_EQ(seen.back(), 1);

  op->pause();
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(seen.back(), 0);
  op->resume();
  // Resuming sends the request again; the service's second request confirms the new attempt is in
  // flight.
  ASSERT_TRUE(service.waitForRequests(2));
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(seen.back(), 1);

  service.releaseStalls();
  ASSERT_TRUE(answered(o));
  EXPECT_EQ(RunningRequests::count(), before);
  // The end report reaches observers before the answer block runs.
  EXPECT_EQ(seen.back(), 0) << "the observers hear the end before the answer";

  token.reset();
  auto after = send("GET", "v1/echo", Value());
  ASSERT_TRUE(answered(after));
  // Four reports: start, pause, resume and end; the marker request after reset adds none.
  EXPECT_EQ(seen.size(), 4u) << "a reset token hears nothing more";
}

// Forty requests are cancelled from another thread while their answers come in; each must answer
// exactly once, either with success or with the cancel code, never both.
TEST_F(HTTPClientTest, CancelRacingTheAnswerStillAnswersExactlyOnce) {
  constexpr int kCount = 40;
  std::vector<std::shared_ptr<Outcome>> outcomes;
  std::vector<HTTPRequestOperation::Ptr> ops;
  for (int i = 0; i < kCount; ++i) {
    auto o = std::make_shared<Outcome>();
    auto [s, f] = capture(o);
    ops.push_back(client->GET("v1/echo", Value(Dict{{"i", Value(i)}}), s, f));
    outcomes.push_back(o);
  }
  // Cancel from another thread while answers arrive.
  std::thread canceller([&] {
    for (int i = 0; i < kCount; ++i) {
      // A 200-microsecond sleep before every third cancel lets some answers win the race and some
      // cancels win it, so both orders occur.
      if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      ops[i]->cancel();
    }
  });
  // The join comes before the main loop runs, so the answers of these operations run only after
  // every cancel has been issued.
  canceller.join();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] {
    for (auto& o : outcomes)
      if (o->calls.load() == 0) return false;
    return true;
  }));
  // Flushes any second answer that would have been queued behind the first.
  drainAnswers();
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(outcomes[i]->calls.load(), 1) << i;
    // Operations that lost the race to their answer succeed; the others fail, and only with the
    // cancel code.
    if (outcomes[i]->error) {
      EXPECT_TRUE(outcomes[i]->error->is(kURLErrorDomain, kURLErrorCancelled));
    }
  }
  // A cancel after the answer changes nothing.
  auto late = std::make_shared<Outcome>();
  auto [s, f] = capture(late);
  auto op = client->GET("v1/echo", Value(), s, f);
  ASSERT_TRUE(answered(late));
  // A cancel after the success answer gives no second call and does not mark the operation
  // cancelled.
  op->cancel();
  drainAnswers();
  EXPECT_EQ(late->calls.load(), 1);
  EXPECT_FALSE(late->error);
  EXPECT_FALSE(op->isCancelled());
}

// A timeout interval of 0.2 s on a server that never answers ends in a timed-out error after
// roughly that long.
TEST_F(HTTPClientTest, StalledServerTimesOutQuickly) {
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  service.script("GET", "/api/stall", stall);
  client->requestSerializer()->setTimeoutInterval(0.2);
  auto started = std::chrono::steady_clock::now();
  auto o = send("GET", "stall", Value());
  ASSERT_TRUE(answered(o, 5));
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(o->error);
  EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorTimedOut)) << o->error->code;
  // 190 ms allows 10 ms of slack under the 0.2 s interval, showing it waited the interval rather
  // than failing at once.
  EXPECT_GE(elapsed, std::chrono::milliseconds(190));
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  // Releases the held exchange so the service can stop cleanly in TearDown.
  service.releaseStalls();
}

// An answer delayed 0.1 s under a 1 s timeout succeeds, and the elapsed time shows the delay was
// real.
TEST_F(HTTPClientTest, SlowAnswersWithinTheLimitSucceed) {
  ScriptedAnswer slow{200, R"({"late":true})"};
  slow.delaySeconds = 0.1;
  service.script("GET", "/api/slow", slow);
  client->requestSerializer()->setTimeoutInterval(1);
  auto started = std::chrono::steady_clock::now();
  auto o = send("GET", "slow", Value());
  ASSERT_TRUE(answered(o));
  // 95 ms gives 5 ms of slack under the scripted 0.1 s delay.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(95));
  ASSERT_FALSE(o->error) << o->error->code;
  EXPECT_EQ((*o->object)["late"], Value(true));
}

// Answers of a server that lies or dawdles, sent as raw bytes.
class HTTPLimitsTest : public HTTPClientTest {
 protected:
  // The raw server is started after the base fixture and stopped before it, so the base's service
  // and loop bracket it.
  void SetUp() override {
    HTTPClientTest::SetUp();
    ASSERT_TRUE(raw.start());
  }
  void TearDown() override {
    raw.stop();
    HTTPClientTest::TearDown();
  }
  // Sends `request` (kept in memory unless `stream` is given) and waits.
  std::shared_ptr<Outcome> fetch(const URLRequest& request, std::shared_ptr<OutputStream> stream = nullptr) {
    auto o = std::make_shared<Outcome>();
    auto [s, f] = capture(o);
    auto op = client->operationWithRequest(request, s, f);
    // A raw serializer on this operation alone, so the body comes back as bytes whatever the
    // content type.
    op->setResponseSerializer(std::make_shared<HTTPResponseSerializer>());
    if (stream) op->setOutputStream(std::move(stream));
    client->enqueue(op);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can be used only in functions
    // returning void.
    EXPECT_TRUE(answered(o));
    return o;
  }
  static std::string plainHead(std::vector<std::pair<std::string, std::string>> fields = {}) {
    // Content-Type is put first, before any fields the caller adds.
    fields.insert(fields.begin(), {"Content-Type", "application/octet-stream"});
    return localsvc::RawServer::head(200, fields);
  }

  localsvc::RawServer raw;
};

// The limit on what an operation keeps in memory fails a declared length above it at the head and
// an undeclared one at the first extra byte, and leaves a body streamed to a file alone.
TEST_F(HTTPLimitsTest, ABodyLongerThanTheRequestKeepsInMemoryFailsBeforeItIsReadWhole) {
  const std::string body = pattern(1000);
  struct Case {
    const char* name;
    localsvc::RawServer::Script answer;
    std::int64_t limit;
    bool streamed;
    bool fails;
  };
  // In these scripts a piece is sent after its delay, so {"", 30} holds the connection open 30 s
  // with nothing sent; a failing case must end before it, as checked below.
  const Case cases[] = {
      // A Content-Length beyond the limit fails at the head, though the body never comes.
      {"a 2 GB Content-Length", {{plainHead({{"Content-Length", "2000000000"}}) + body}, {"", 30}}, 1000, false, true},
      {"a 5 MiB Content-Length and the default limit",
       {{plainHead({{"Content-Length", std::to_string(5 << 20)}}) + body}, {"", 30}},
       kDefaultMaximumResponseLength,
       false,
       true},
      // Without Content-Length, at the first byte beyond the limit.
      {"a body without length, one byte too long", {{plainHead() + body + "x"}, {"", 30}}, 1000, false, true},
      {"a body without length, as long as the limit", {{plainHead() + body}}, 1000, false, false},
      {"a long body streamed to a file", {{plainHead() + body + body}}, 1000, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw.answerNext(c.answer);
    URLRequest request(raw.baseURL() + "/x");
    request.maximumResponseLength = c.limit;
    const auto started = std::chrono::steady_clock::now();
    const auto path = tmp / "long.bin";
    auto o = fetch(request, c.streamed ? OutputStream::toFile(path.string()) : nullptr);
    // Ten seconds is well below the 30 s hold, so a failure must come without waiting for the body
    // to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    if (c.fails) {
      ASSERT_TRUE(o->error);
      EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorDataLengthExceedsMaximum)) << o->error->code;
      EXPECT_NE(o->error->localizedDescription().find("bytes this request may keep in memory"), std::string::npos)
          << o->error->localizedDescription();
      // Whatever was kept before the failure stays within the limit.
      EXPECT_LE(o->op->responseData().size(), static_cast<std::size_t>(c.limit));
    } else {
      ASSERT_FALSE(o->error) << o->error->localizedDescription();
      if (!c.streamed) {
        EXPECT_TRUE(o->object->bytes() == bytesOf(body));
      }
    }
  }
}

// A transfer slower than its floor, bytes within a window of seconds, fails with a timeout long
// before the overall limit, while a wait before any byte arrives doesn't count against the floor.
TEST_F(HTTPLimitsTest, ATransferSlowerThanItsFloorTimesOut) {
  using Script = localsvc::RawServer::Script;
  // One byte every `gap` seconds.
  auto trickle = [](int bytes, double gap) {
    // The head declares the full length, then each byte is its own piece sent after `gap` seconds.
    Script script{{plainHead({{"Content-Length", std::to_string(bytes)}})}};
    for (int i = 0; i < bytes; ++i) script.push_back({"x", gap});
    return script;
  };
  struct Case {
    const char* name;
    Script answer;
    std::int64_t floorBytes;
    double floorSeconds;
    bool timesOut;
  };
  const Case cases[] = {
      {"a trickle below the floor", trickle(200, 0.02), 100, 0.2, true},   // about 10 bytes a window
      {"a trickle above the floor", trickle(30, 0.01), 2, 0.25, false},  // about 25 bytes a window
      // Bytes that come late but fast: the wait is no transfer.
      {"a long think, then the answer", {{plainHead({{"Content-Length", "3"}}) + "abc", 0.5}}, 100, 0.1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw.answerNext(c.answer);
    URLRequest request(raw.baseURL() + "/slow");
    // Five seconds leaves room for every trickle, so any timeout seen comes from the floor.
    request.timeoutInterval = 5;
    request.minimumTransferBytes = c.floorBytes;
    request.minimumTransferInterval = c.floorSeconds;
    const auto started = std::chrono::steady_clock::now();
    auto o = fetch(request);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (c.timesOut) {
      ASSERT_TRUE(o->error);
      EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorTimedOut)) << o->error->code;
      EXPECT_NE(o->error->localizedDescription().find("slower than 100 bytes"), std::string::npos)
          << o->error->localizedDescription();
      EXPECT_LT(elapsed, std::chrono::seconds(2));  // well before the trickle's 4 s, and its time limit
    } else {
      ASSERT_FALSE(o->error) << o->error->localizedDescription();
    }
  }
}

// A connection closed mid-answer, TLS spoken to a plain server, a port with nothing listening and
// a network marked unreachable each map to their own URL error code.
TEST_F(HTTPClientTest, TransportFailuresMapToURLErrors) {
  // A connection closed in the middle of the answer.
  ScriptedAnswer close;
  // The service sends part of the 1000-byte body and then closes the connection.
  close.fault = Fault::CloseConnection;
  close.body = std::string(1000, 'x');
  service.script("GET", "/api/close", close);
  auto lost = send("GET", "close", Value());
  ASSERT_TRUE(answered(lost));
  ASSERT_TRUE(lost->error);
  EXPECT_TRUE(lost->error->is(kURLErrorDomain, kURLErrorNetworkConnectionLost)) << lost->error->code;

  // TLS spoken to a plain HTTP server.
  int port = service.port();
  // https to the plain HTTP port, so the TLS handshake cannot complete.
  auto tls = send("GET", "https://127.0.0.1:" + std::to_string(port) + "/x", Value());
  ASSERT_TRUE(answered(tls));
  ASSERT_TRUE(tls->error);
  EXPECT_TRUE(tls->error->is(kURLErrorDomain, kURLErrorSecureConnectionFailed)) << tls->error->code;

  // Nobody listening.
  service.stop();
  auto refused = send("GET", "http://127.0.0.1:" + std::to_string(port) + "/x", Value());
  ASSERT_TRUE(answered(refused));
  ASSERT_TRUE(refused->error);
  EXPECT_TRUE(refused->error->is(kURLErrorDomain, kURLErrorCannotConnectToHost)) << refused->error->code;

  // No network at all.
  NetworkMonitor::shared().setStatus(NetworkStatus::NotReachable);
  auto offline = send("GET", "http://127.0.0.1:" + std::to_string(port) + "/x", Value());
  ASSERT_TRUE(answered(offline));
  // Reachability is restored before the assertions, so a failing ASSERT that returns early cannot
  // leave later tests offline.
  NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
  ASSERT_TRUE(offline->error);
  EXPECT_TRUE(offline->error->is(kURLErrorDomain, kURLErrorNotConnectedToInternet));
}

// A self-signed certificate fails with an untrusted-certificate error and no request reaches the
// server, until the client is given that certificate through its security policy.
TEST(HTTPSClientTest, SelfSignedCertificateIsRefusedUnlessTrusted) {
  LocalService secure(LocalService::Options{.https = true});
  ASSERT_TRUE(secure.start());
  auto client = HTTPClient::create(secure.baseURL());
  // The untrusted pass runs first, because the security policy set on the trusted pass stays on
  // the client.
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    if (trusted) client->setSecurityPolicy({secure.certificateFile()});
    auto o = std::make_shared<Outcome>();
    auto [s, f] = capture(o);
    client->GET("/ping", Value(), s, f);
    ASSERT_TRUE(answered(o));
    if (trusted) {
      // The local service answers unknown paths with 404.
      ASSERT_TRUE(o->error);
      EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorBadServerResponse));
      EXPECT_EQ(secure.requestCount(), 1u);
    } else {
      ASSERT_TRUE(o->error);
      EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorServerCertificateUntrusted)) << o->error->code;
      EXPECT_EQ(secure.requestCount(), 0u);
    }
  }
  secure.stop();
}

// A redirect from HTTPS to plain HTTP is refused for every redirect status and for GET and POST
// alike, with an error that names the insecure target, and the plain server receives nothing.
TEST(HTTPSClientTest, ARedirectFromHTTPSToHTTPIsRefusedAndNothingIsSentOverHTTP) {
  LocalService secure(LocalService::Options{.https = true});
  LocalService plain;
  ASSERT_TRUE(secure.start());
  ASSERT_TRUE(plain.start());
  auto client = HTTPClient::create(secure.baseURL());
  client->setSecurityPolicy({secure.certificateFile()});
  // Credentials on the client that would leak over HTTP if the redirect were followed.
  client->requestSerializer()->setValue("sid=secret", "Cookie");
  client->requestSerializer()->setValue("token-1", "X-Token");
  for (int status : {301, 302, 303, 307, 308}) {
    for (const char* method : {"GET", "POST"}) {
      SCOPED_TRACE(std::to_string(status) + " " + method);
      ScriptedAnswer hop{status, ""};
      hop.headers = {{"Location", plain.baseURL() + "/landing"}};
      secure.script("*", "/go", hop);
      auto o = std::make_shared<Outcome>();
      auto [s, f] = capture(o);
      client->send(method, "/go", Value(Dict{{"a", Value(1)}}), s, f);
      ASSERT_TRUE(answered(o));
      ASSERT_TRUE(o->error);
      EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorAppTransportSecurityRequiresSecureConnection))
          << o->error->code;
      EXPECT_NE(o->error->localizedDescription().find("insecure"), std::string::npos)
          << o->error->localizedDescription();
    }
  }
  EXPECT_EQ(plain.requestCount(), 0u);
  // Ten requests: five statuses times two methods, each reaching only the secure server once.
  EXPECT_EQ(secure.requestCount(), 10u);
  secure.stop();
  plain.stop();
}

// A redirect within one origin keeps every header; one to another origin drops the credential
// headers, recomputes Host and keeps the descriptive ones, and the method and body change as the
// status requires.
TEST_F(HTTPClientTest, RedirectsKeepTheRequestsOwnHeadersWithinTheirOrigin) {
  // Another port on the same host counts as another origin.
  LocalService other;  // another port: another origin
  other.route("*", "/landing", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  ASSERT_TRUE(other.start());
  client->requestSerializer()->setValue("sid=secret", "Cookie");
  client->requestSerializer()->setValue("Bearer t", "Authorization");
  client->requestSerializer()->setValue("token-1", "X-Token");
  client->requestSerializer()->setValue("gateway.plimbo.example", "Host");
  client->requestSerializer()->setValue("en", "Accept-Language");

  // Within the origin every header stays.
  ScriptedAnswer same{302, ""};
  same.headers = {{"Location", "/api/v1/echo?from=same"}};
  service.script("GET", "/api/same", same);
  auto o = send("GET", "same", Value());
  ASSERT_TRUE(answered(o));
  ASSERT_FALSE(o->error) << o->error->localizedDescription();
  auto landed = service.lastRequest();
  EXPECT_EQ(landed->path, "/api/v1/echo");
  EXPECT_EQ(landed->query, "from=same");
  // Every kept header, credentials included, goes on to the target within the origin.
  for (const char* header : {"Cookie", "Authorization", "X-Token", "Host"}) EXPECT_TRUE(landed->hasHeader(header)) << header;
  // The response URL is the final target after the redirect, not the URL first asked for.
  EXPECT_EQ(o->op->response()->url, service.baseURL() + "/api/v1/echo?from=same");

  // To another origin only what describes the exchange goes; the method
  // changes as the status says.
  struct Case {
    int status;
    const char* method;
    const char* landedMethod;
    bool bodyKept;
  } cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
      {303, "PUT", "GET", false},  {307, "POST", "POST", true}, {308, "PUT", "PUT", true},
      {302, "GET", "GET", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    ScriptedAnswer hop{c.status, "moved"};
    hop.headers = {{"Location", other.baseURL() + "/landing"}};
    service.script("*", "/api/hop", hop);
    other.clearRequests();
    auto answer = send(c.method, "hop", Value(Dict{{"a", Value("1")}}));
    ASSERT_TRUE(answered(answer));
    ASSERT_FALSE(answer->error) << answer->error->localizedDescription();
    auto r = other.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, c.landedMethod);
    // The form value is empty when the body was dropped on the way.
    EXPECT_EQ(r->formValue("a"), c.bodyKept ? "1" : "");
    for (const char* header : {"Cookie", "Authorization", "X-Token"}) EXPECT_FALSE(r->hasHeader(header)) << header;
    // Host is recomputed for the new target rather than copied from the client's kept value.
    EXPECT_EQ(r->header("Host"), "127.0.0.1:" + std::to_string(other.port()));
    EXPECT_EQ(r->header("Accept-Language"), "en");
    EXPECT_EQ(answer->op->response()->url, other.baseURL() + "/landing");
  }

  // A redirect that never ends.
  ScriptedAnswer loop{302, ""};
  loop.headers = {{"Location", "/api/loop"}};
  service.script("GET", "/api/loop", loop);
  auto looped = send("GET", "loop", Value());
  ASSERT_TRUE(answered(looped));
  ASSERT_TRUE(looped->error);
  EXPECT_TRUE(looped->error->is(kURLErrorDomain, kURLErrorHTTPTooManyRedirects)) << looped->error->code;
  other.stop();
}

// A body streamed to a file or a block is not kept in memory and reports progress up to its full
// length; a receiver that stops, a file that cannot be opened and a disk that fills up each fail
// the download.
TEST_F(HTTPClientTest, DownloadStreamsToAFileOrABlock) {
  const std::string blob = pattern(300 * 1024);
  service.script("GET", "/api/blob", {200, blob, "application/octet-stream"});
  client->setResponseSerializer(std::make_shared<HTTPResponseSerializer>());
  // One request copy serves every operation in this test.
  auto request = *client->requestWithMethod("GET", "blob", Value());

  auto path = tmp / "blob.bin";
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->operationWithRequest(request, s, f);
  op->setOutputStream(OutputStream::toFile(path.string()));
  std::int64_t lastTotal = 0, expected = 0;
  op->setDownloadProgressBlock([&](std::int64_t, std::int64_t total, std::int64_t exp) {
    lastTotal = total;
    expected = exp;
  });
  client->enqueue(op);
  ASSERT_TRUE(answered(o));
  ASSERT_FALSE(o->error);
  // Streamed bytes go only to the file, so the operation keeps no data.
  EXPECT_TRUE(op->responseData().empty());
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == blob);
  // Progress reports are posted to the main loop, so it drains before the last totals are read.
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(lastTotal, static_cast<std::int64_t>(blob.size()));
  EXPECT_EQ(expected, static_cast<std::int64_t>(blob.size()));

  std::string received;
  auto b = std::make_shared<Outcome>();
  auto [s2, f2] = capture(b);
  auto op2 = client->operationWithRequest(request, s2, f2);
  // Each block call appends one piece; returning true asks for more.
  op2->setOutputStream(OutputStream::toBlock([&](const std::uint8_t* d, std::size_t n) {
    received.append(reinterpret_cast<const char*>(d), n);
    return true;
  }));
  client->enqueue(op2);
  ASSERT_TRUE(answered(b));
  EXPECT_FALSE(b->error);
  EXPECT_TRUE(received == blob);

  // A receiver that stops the download fails it.
  auto stopped = std::make_shared<Outcome>();
  auto [s3, f3] = capture(stopped);
  auto op3 = client->operationWithRequest(request, s3, f3);
  // A receiver returning false stops the transfer, which fails with a POSIX error.
  op3->setOutputStream(OutputStream::toBlock([](const std::uint8_t*, std::size_t) { return false; }));
  client->enqueue(op3);
  ASSERT_TRUE(answered(stopped));
  ASSERT_TRUE(stopped->error);
  EXPECT_EQ(stopped->error->domain, kPOSIXErrorDomain);

  // A file that cannot be written fails it too.
  auto unwritable = std::make_shared<Outcome>();
  auto [s4, f4] = capture(unwritable);
  auto op4 = client->operationWithRequest(request, s4, f4);
  // The parent folder doesn't exist, so opening the file fails with ENOENT.
  op4->setOutputStream(OutputStream::toFile((tmp / "no-folder" / "x").string()));
  client->enqueue(op4);
  ASSERT_TRUE(answered(unwritable));
  ASSERT_TRUE(unwritable->error);
  EXPECT_TRUE(unwritable->error->is(kPOSIXErrorDomain, ENOENT));

  // A disk that fills up midway fails it with the file system's reason.
  FaultInjectingFileSystem faults;
  // Injects a disk-full fault into appends to the file named "full.bin".
  faults.inject(FileOperation::Append, FileFault::DiskFull, 2, "full.bin");
  // Installs the injecting file system for the rest of this scope, so only op5 writes through it.
  ScopedFileSystem use(faults);
  auto full = std::make_shared<Outcome>();
  auto [s5, f5] = capture(full);
  auto op5 = client->operationWithRequest(request, s5, f5);
  op5->setOutputStream(OutputStream::toFile((tmp / "full.bin").string()));
  client->enqueue(op5);
  ASSERT_TRUE(answered(full));
  ASSERT_TRUE(full->error);
  EXPECT_TRUE(full->error->is(kPOSIXErrorDomain, ENOSPC));
  // Exactly one fault was injected, so the failure came from it and not from the other writes.
  EXPECT_EQ(faults.faultsInjected(), 1);
}

// Pieces that come while a progress report waits on the completion queue
// join that report: a fast transfer posts far fewer reports than pieces, and
// the steps still add up to the body.
TEST_F(HTTPClientTest, ProgressWaitingOnItsQueueCarriesTheLaterPieces) {
  // Three mebibytes, enough for the body to come in many pieces while the queue is held.
  const std::string blob = pattern(3 * 1024 * 1024);
  service.script("GET", "/api/big", {200, blob, "application/octet-stream"});
  client->setResponseSerializer(std::make_shared<HTTPResponseSerializer>());
  auto queue = DispatchQueue::serial("http.test.progress");
  // The queue is held until the whole body has come.
  Semaphore bodyDone;
  // The first task on the serial queue blocks it for up to 30 s, until the block below signals
  // that the whole body has come.
  queue->async([&] { bodyDone.wait(30); });
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->operationWithRequest(*client->requestWithMethod("GET", "big", Value()), s, f);
  op->setCompletionQueue(queue);
  std::atomic<std::size_t> received{0};
  std::atomic<int> pieces{0};
  // Runs off the held queue, as the body arrives; it counts pieces and signals when the byte count
  // reaches the body size.
  op->setOutputStream(OutputStream::toBlock([&](const std::uint8_t*, std::size_t n) {
    ++pieces;
    if ((received += n) == blob.size()) bodyDone.signal();
    return true;
  }));
  // Written only from the completion queue, so they need no lock.
  std::vector<std::int64_t> steps, totals;  // on the queue
  op->setDownloadProgressBlock([&](std::int64_t step, std::int64_t total, std::int64_t expected) {
    steps.push_back(step);
    totals.push_back(total);
    EXPECT_EQ(expected, static_cast<std::int64_t>(blob.size()));
  });
  client->enqueue(op);
  ASSERT_TRUE(answered(o, 30));
  ASSERT_FALSE(o->error);
  EXPECT_EQ(received.load(), blob.size());
  // One report waited for the whole body; the last piece may come as a
  // second one (it is counted just after it is written).
  ASSERT_GE(pieces.load(), 3);
  ASSERT_GE(steps.size(), 1u);
  EXPECT_LE(steps.size(), 2u);
  // The steps must add up to the full body, so merging loses no bytes.
  std::int64_t sum = 0;
  for (auto step : steps) sum += step;
  EXPECT_EQ(sum, static_cast<std::int64_t>(blob.size()));
  EXPECT_EQ(totals.back(), static_cast<std::int64_t>(blob.size()));
}

// The operation keeps its body apart from the request and shares it with
// every attempt: each attempt sends it whole, `request()` gives it back, and a
// request set anew sends its own body at the next attempt.
TEST_F(HTTPClientTest, EveryAttemptSendsTheWholeBody) {
  // The first POST attempts stall, so each stays open while the test pauses and resumes.
  ScriptedAnswer stall{200, "{}", "application/json"};
  stall.fault = Fault::Stall;
  service.script("POST", "/api/slow", stall);
  // The PUT route answers at once, so the third attempt finishes the operation.
  service.script("PUT", "/api/slow", {200, "{}", "application/json"});
  // Just over 2 MiB, larger than any single send, so a resent body that lost a piece would show in
  // size or MD5.
  const std::string body = pattern(2 * 1024 * 1024 + 5);
  URLRequest request(service.baseURL() + "/api/slow", "POST");
  request.body = bytesOf(body);
  request.setValue("application/octet-stream", "Content-Type");
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->operationWithRequest(request, s, f);
  // The operation hands back its request with the body still in place.
  EXPECT_TRUE(op->request().body == request.body);
  client->enqueue(op);
  ASSERT_TRUE(service.waitForRequests(1));
  // Pause then resume starts a second attempt, which must send the body again in full.
  op->pause();
  op->resume();
  ASSERT_TRUE(service.waitForRequests(2));
  op->pause();
  URLRequest changed = op->request();
  EXPECT_TRUE(changed.body == request.body);
  changed.method = "PUT";
  changed.body = bytesOf("the new body");
  // The changed request is set while paused, so the next attempt uses it.
  op->setRequest(changed);
  op->resume();
  ASSERT_TRUE(answered(o));
  ASSERT_FALSE(o->error) << o->error->localizedDescription();
  // The two POST attempts are still held by the server; releasing them lets the service stop
  // cleanly.
  service.releaseStalls();
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Both POST attempts carry the same full size and MD5.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(requests[i].bodySize, body.size()) << i;
    EXPECT_EQ(requests[i].bodyMD5, localsvc::md5Hex(body)) << i;
  }
  EXPECT_EQ(requests[2].method, "PUT");
  EXPECT_EQ(requests[2].bodyMD5, localsvc::md5Hex("the new body"));
  EXPECT_TRUE(op->request().body == bytesOf("the new body"));
}

// A body given as several shared blocks, one of them empty, goes whole on each attempt, and the
// operation keeps the blocks apart from the plain body field.
TEST_F(HTTPClientTest, EveryAttemptSendsEveryBlockOfTheBody) {
  ScriptedAnswer stall{200, "{}", "application/json"};
  stall.fault = Fault::Stall;
  service.script("POST", "/api/slow", stall);
  // Blocks larger and smaller than a send buffer, an empty one among them.
  const std::string first = pattern(1024 * 1024 + 3);
  // substr(5) drops the first five characters, so the second block's size is 700 KiB + 1 - 5 and
  // its content is not aligned with the first.
  const std::string second = pattern(700 * 1024 + 1).substr(5);
  URLRequest request(service.baseURL() + "/api/slow", "POST");
  request.bodyBlocks = {std::make_shared<const Bytes>(bytesOf(first)), std::make_shared<const Bytes>(),
                        std::make_shared<const Bytes>(bytesOf(second))};
  request.setValue("application/octet-stream", "Content-Type");
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->operationWithRequest(request, s, f);
  // The blocks come back as the same shared pointers, and the plain body stays empty.
  EXPECT_EQ(op->request().bodyBlocks, request.bodyBlocks);
  EXPECT_TRUE(op->request().body.empty());
  client->enqueue(op);
  ASSERT_TRUE(service.waitForRequests(1));
  op->pause();
  // Scripts are replaced before resuming, so the second attempt is answered and ends the
  // operation.
  service.clearScripts();
  service.script("POST", "/api/slow", {200, "{}", "application/json"});
  op->resume();
  ASSERT_TRUE(answered(o));
  ASSERT_FALSE(o->error) << o->error->localizedDescription();
  service.releaseStalls();
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    // Each attempt's body is the blocks joined in order, the empty block adding nothing.
    EXPECT_EQ(r.bodySize, first.size() + second.size());
    EXPECT_EQ(r.bodyMD5, localsvc::md5Hex(first + second));
  }
}

// Upload progress steps add up to the whole body and the last total and expected length equal its
// size; a body read from a file arrives the same way.
TEST_F(HTTPClientTest, UploadReportsProgressUpToTheWholeBody) {
  const std::string body = pattern(1024 * 1024);
  URLRequest request(service.baseURL() + "/api/upload", "POST");
  request.body = bytesOf(body);
  request.setValue("application/octet-stream", "Content-Type");
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->operationWithRequest(request, s, f);
  std::int64_t sum = 0, last = 0, expected = 0;
  op->setUploadProgressBlock([&](std::int64_t step, std::int64_t total, std::int64_t exp) {
    sum += step;
    last = total;
    expected = exp;
  });
  client->enqueue(op);
  ASSERT_TRUE(answered(o));
  // Drains progress reports still queued on the main loop before they are summed.
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(sum, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(last, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(expected, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(service.lastRequest()->bodySize, body.size());
  EXPECT_EQ(service.lastRequest()->bodyMD5, localsvc::md5Hex(body));

  // The body may come from a file.
  auto file = tmp / "upload.bin";
  std::ofstream(file, std::ios::binary) << body;
  URLRequest fromFile(service.baseURL() + "/api/upload", "PUT");
  // The body comes from the file path, so no bytes are set on the request.
  fromFile.bodyFile = file.string();
  auto o2 = std::make_shared<Outcome>();
  auto [s2, f2] = capture(o2);
  client->enqueue(client->operationWithRequest(fromFile, s2, f2));
  ASSERT_TRUE(answered(o2));
  EXPECT_EQ(service.lastRequest()->method, "PUT");
  EXPECT_EQ(service.lastRequest()->bodySize, body.size());
  EXPECT_EQ(service.lastRequest()->bodyMD5, localsvc::md5Hex(body));
}

// A download route that sends `held` bytes, then waits until released before
// the rest. With `ranges` it answers with a length (the server then honours
// "Range: bytes=N-" with 206); without, it answers chunked, in full, ignoring
// ranges.
struct GatedBlob {
  // The full body this route serves.
  std::string blob;
  // Bytes sent before the route waits for release().
  std::size_t held;
  // True for a provider with a known length; false for a chunked one that ignores ranges.
  bool ranges;
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by `mu` and set only once, by release().
  bool open = false;

  // Sets `open` under the lock and wakes any provider waiting in writeFrom.
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }

  // Writes from `offset`: up to `held`, or (once released) to the end.
  bool writeFrom(std::size_t offset, httplib::DataSink& sink) {
    // Below `held`, sends only up to `held`; the provider is then called again at that offset and
    // waits there.
    if (offset < held) return sink.write(blob.data() + offset, held - offset);
    std::unique_lock lock(mu);
    // Waits at most 5 s for release and returns false on timeout, which makes the provider end the
    // response.
    if (!cv.wait_for(lock, std::chrono::seconds(5), [this] { return open; })) return false;
    // The lock is dropped before writing, so a slow write doesn't block release().
    lock.unlock();
    return sink.write(blob.data() + offset, blob.size() - offset);
  }

  void install(LocalService& service) {
    service.route("GET", "/blob", [this](const httplib::Request&, httplib::Response& res) {
      if (ranges) {
        // httplib passes the range start as `offset`, so a resumed request starts at the byte
        // asked for.
        res.set_content_provider(blob.size(), "application/octet-stream",
                                 [this](size_t offset, size_t, httplib::DataSink& sink) { return writeFrom(offset, sink); });
      } else {
        res.status = 200;
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
          // The chunked provider ends the body with done() once the offset reaches the end.
          if (offset >= blob.size()) {
            sink.done();
            return true;
          }
          return writeFrom(offset, sink);
        });
      }
    });
  }
};

// A download paused after the held 64 KiB resumes with a Range header for the bytes already
// written; whether or not the server honours the range, the file must end equal to the blob.
TEST_F(HTTPClientTest, PauseAndResumeContinueFromTheBytesReceived) {
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "server honours ranges" : "server ignores ranges");
    LocalService blobService;
    // 256 KiB in all, of which the first 64 KiB are sent before the gate.
    GatedBlob gate{pattern(256 * 1024), 64 * 1024, ranges};
    gate.install(blobService);
    ASSERT_TRUE(blobService.start());

    auto path = tmp / (ranges ? "ranged.bin" : "full.bin");
    URLRequest request(blobService.baseURL() + "/blob");
    auto o = std::make_shared<Outcome>();
    auto [s, f] = capture(o);
    auto op = client->operationWithRequest(request, s, f);
    op->setResponseSerializer(std::make_shared<HTTPResponseSerializer>());
    op->setOutputStream(OutputStream::toFile(path.string()));
    std::atomic<std::int64_t> received{0};
    op->setDownloadProgressBlock([&](std::int64_t, std::int64_t total, std::int64_t) { received = total; });
    client->enqueue(op);
    // Waits until the progress total reaches the held 64 KiB, so the pause comes after exactly
    // those bytes.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return received.load() >= 64 * 1024; }));
    op->pause();
    EXPECT_TRUE(op->isPaused());
    EXPECT_FALSE(op->isExecuting());
    // The gate opens while paused, so an attempt left running could finish now, and the checks
    // below would catch its answer.
    gate.release();
    drainAnswers();  // the paused attempt gives no answer
    EXPECT_EQ(o->calls.load(), 0);

    op->resume();
    ASSERT_TRUE(answered(o));
    ASSERT_FALSE(o->error) << o->error->localizedDescription();
    std::ifstream in(path, std::ios::binary);
    std::string got(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(got.size(), gate.blob.size());
    // Without range support the server resends from byte 0 with 200, and the file must still equal
    // the blob, not carry the first 64 KiB twice.
    EXPECT_TRUE(got == gate.blob);
    auto requests = blobService.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    // 65536 is the 64 * 1024 bytes held before the pause.
    EXPECT_EQ(requests[1].header("Range"), "bytes=65536-");
    EXPECT_EQ(op->response()->statusCode, ranges ? 206 : 200);
    blobService.stop();
  }
}

// A paused operation can be cancelled: it answers once with the cancel code, and a later resume
// neither restarts it nor sends the request again.
TEST_F(HTTPClientTest, PausedOperationCanBeCancelled) {
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  service.script("GET", "/api/stall", stall);
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->GET("stall", Value(), s, f);
  ASSERT_TRUE(service.waitForRequests(1));
  op->pause();
  op->cancel();
  ASSERT_TRUE(answered(o));
  // A resume after the cancel must leave the operation stopped.
  op->resume();
  EXPECT_FALSE(op->isExecuting());
  drainAnswers();
  EXPECT_EQ(service.requestCount(), 2u);  // the stalled request and the marker: not sent again
  EXPECT_EQ(o->calls.load(), 1);
  EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorCancelled));
  service.releaseStalls();
}

// An operation marked to continue in the background begins one task and ends it when the operation
// ends, whatever way it ends; a cancel before start or no mark begins none.
TEST_F(HTTPClientTest, AnOperationMarkedForTheBackgroundHoldsOneTaskUntilItEnds) {
  ScriptedAnswer failure;
  failure.status = 500;
  failure.body = "{}";
  service.script("GET", "/api/broken", failure);
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  service.script("GET", "/api/stall", stall);
  struct Case {
    const char* name;
    const char* path;
    bool marked, offline, cancelBeforeStart, cancelInFlight;
    // Number of tasks begun; every one of them must also end.
    std::size_t tasks;  // begun, and ended once each
    bool succeeds;
  };
  const Case cases[] = {
      {"answered", "v1/echo", true, false, false, false, 1, true},
      {"failed by its status", "broken", true, false, false, false, 1, false},
      {"refused offline", "v1/echo", true, true, false, false, 1, false},
      {"cancelled in flight", "stall", true, false, false, true, 1, false},
      {"cancelled before it started", "v1/echo", true, false, true, false, 0, false},
      {"not marked", "v1/echo", false, false, false, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBackgroundTaskHost host;
    // Installs the recording host for this pass only, so each case counts its own tasks.
    ScopedBackgroundTaskHost installed(&host);
    auto o = std::make_shared<Outcome>();
    auto [s, f] = capture(o);
    const std::size_t before = service.requestCount();
    auto op = client->operationWithRequest(*client->requestWithMethod("GET", c.path, Value()), s, f);
    if (c.marked) continueAsBackgroundTask(*op);
    if (c.cancelBeforeStart) op->cancel();
    // The network is marked unreachable only around enqueue, and is restored right after, so later
    // cases run online.
    if (c.offline) NetworkMonitor::shared().setStatus(NetworkStatus::NotReachable);
    client->enqueue(op);
    NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
    if (c.cancelInFlight) {
      ASSERT_TRUE(service.waitForRequests(before + 1));
      // While the request is held, the task has begun and not yet ended.
      EXPECT_EQ(host.begun().size(), 1u);
      EXPECT_TRUE(host.ended().empty()) << "ended before the operation did";
      op->cancel();
    }
    ASSERT_TRUE(answered(o));
    MainLoop::shared().runUntilIdle();
    EXPECT_EQ(!o->error, c.succeeds);
    EXPECT_EQ(host.begun().size(), c.tasks);
    // Each task begun was also ended, with the same ids.
    EXPECT_EQ(host.ended(), host.begun());
    service.releaseStalls();
  }
}

// When background time runs out, the caller's expiration handler runs first, then the operation is
// cancelled and its task ended within the expiration; a host that refuses a task lets the request
// go anyway.
TEST_F(HTTPClientTest, WhenTheBackgroundTimeRunsOutTheOperationIsCancelled) {
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  service.script("GET", "/api/stall", stall);
  RecordingBackgroundTaskHost host;
  ScopedBackgroundTaskHost installed(&host);
  auto o = std::make_shared<Outcome>();
  auto [s, f] = capture(o);
  auto op = client->operationWithRequest(*client->requestWithMethod("GET", "stall", Value()), s, f);
  int handlerRuns = 0;
  continueAsBackgroundTask(*op, [&] {
    ++handlerRuns;
    // Still not cancelled here, which shows the caller's handler runs before the cancel.
    EXPECT_FALSE(op->isCancelled()) << "the caller's handler runs first";
  });
  client->enqueue(op);
  ASSERT_TRUE(service.waitForRequests(1));

  // Expires every open task at once, as a host does when background time ends.
  host.expireOpenTasks();
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_TRUE(op->isCancelled());
  EXPECT_EQ(host.ended(), host.begun()) << "the task ends within its expiration handler";
  ASSERT_TRUE(answered(o));
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(o->error->is(kURLErrorDomain, kURLErrorCancelled));
  // One end in all, so the operation's later end did not end the task a second time.
  EXPECT_EQ(host.ended().size(), 1u);
  service.releaseStalls();

  // A host that refuses a task (no time left): the request goes all the same, and nothing is ended.
  struct RefusingHost final : BackgroundTaskHost {
    int ends = 0;
    // Returns the invalid id, so no task exists to end.
    std::uint64_t beginBackgroundTask(std::string, std::function<void()>) override { return kBackgroundTaskIdInvalid; }
    void endBackgroundTask(std::uint64_t) override { ++ends; }
  } refusing;
  ScopedBackgroundTaskHost refused(&refusing);
  auto answeredAnyway = std::make_shared<Outcome>();
  auto [s2, f2] = capture(answeredAnyway);
  auto second = client->operationWithRequest(*client->requestWithMethod("GET", "v1/echo", Value()), s2, f2);
  continueAsBackgroundTask(*second);
  client->enqueue(second);
  ASSERT_TRUE(answered(answeredAnyway));
  EXPECT_FALSE(answeredAnyway->error);
  // No end call was made, because no task was ever begun.
  EXPECT_EQ(refusing.ends, 0);
}

// The synchronous send returns the body and response for any HTTP status, with no error even on
// 404, and returns no body with an error only when the exchange itself fails.
TEST_F(HTTPClientTest, SynchronousSendAnswersEveryStatus) {
  // The fourth element holds extra headers.
  service.script("GET", "/api/missing", {404, "gone", "text/plain", {{"X-Reason", "test"}}});
  std::shared_ptr<const HTTPURLResponse> response;
  OptionalError error;
  auto body = HTTPClient::sendSynchronousRequest(URLRequest(service.baseURL() + "/api/missing"), &response, &error);
  ASSERT_TRUE(body);
  EXPECT_FALSE(error);
  EXPECT_EQ(std::string(body->begin(), body->end()), "gone");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode, 404);
  // Looked up in lowercase though set as "X-Reason", so the header lookup ignores case.
  EXPECT_EQ(response->valueForHTTPHeaderField("x-reason"), "test");
  EXPECT_EQ(response->MIMEType(), "text/plain");

  int port = service.port();
  service.stop();
  // The service was stopped above, so this port refuses the connection.
  body = HTTPClient::sendSynchronousRequest(URLRequest("http://127.0.0.1:" + std::to_string(port) + "/x"), &response,
                                            &error);
  EXPECT_FALSE(body);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kURLErrorDomain, kURLErrorCannotConnectToHost));
}

// A gzip-encoded answer is decoded before the serializer sees it, both through an operation and
// through the synchronous send, while the response still reports the encoding.
TEST_F(HTTPClientTest, AGzipEncodedAnswerArrivesDecoded) {
  // The local service compresses a JSON answer for a request that accepts gzip.
  const std::string json = "{\"items\":\"" + pattern(4000) + "\"}";
  service.script("*", "/api/packed", {200, json, "application/json"});

  // Accept-Encoding is set on the client so the service compresses the answer.
  client->requestSerializer()->setValue("gzip", "Accept-Encoding");
  auto viaOperation = send("GET", "packed", Value());
  ASSERT_TRUE(answered(viaOperation));
  ASSERT_FALSE(viaOperation->error) << viaOperation->error->localizedDescription();
  EXPECT_EQ(viaOperation->op->response()->valueForHTTPHeaderField("Content-Encoding"), "gzip");
  // The encoding header says gzip, yet the response string is the plain JSON.
  EXPECT_EQ(viaOperation->op->responseString(), json);
  EXPECT_EQ(viaOperation->object->find("items")->text(), pattern(4000));

  URLRequest request(service.baseURL() + "/api/packed", "POST");
  // The synchronous request takes the header on its own request, since it doesn't use the client's
  // serializer.
  request.setValue("gzip", "Accept-Encoding");
  std::shared_ptr<const HTTPURLResponse> response;
  auto body = HTTPClient::sendSynchronousRequest(request, &response);
  ASSERT_TRUE(body);
  EXPECT_EQ(response->valueForHTTPHeaderField("Content-Encoding"), "gzip");
  EXPECT_EQ(std::string(body->begin(), body->end()), json);
  EXPECT_EQ(service.lastRequest()->header("Accept-Encoding"), "gzip");
}

// HEAD puts its parameters in the query and yields a null object, its headers still readable;
// DELETE also puts its parameters in the query.
TEST_F(HTTPClientTest, HeadAndCustomMethods) {
  service.script("*", "/api/thing", {200, R"({"ok":true})", "application/json", {{"ETag", "\"v1\""}}});
  auto head = send("HEAD", "thing", Value(Dict{{"a", Value(1)}}));
  ASSERT_TRUE(answered(head));
  ASSERT_FALSE(head->error);
  // A HEAD answer has no body, so the serializer gives a null value.
  EXPECT_TRUE(head->object->isNull());
  // The ETag is read back with a lowercase name.
  EXPECT_EQ(head->op->response()->valueForHTTPHeaderField("etag"), "\"v1\"");
  EXPECT_EQ(service.lastRequest()->method, "HEAD");
  EXPECT_EQ(service.lastRequest()->query, "a=1");

  auto del = send("DELETE", "thing", Value(Dict{{"id", Value("7")}}));
  ASSERT_TRUE(answered(del));
  EXPECT_EQ((*del->object)["ok"], Value(true));
  EXPECT_EQ(service.lastRequest()->method, "DELETE");
  EXPECT_EQ(service.lastRequest()->queryValue("id"), "7");
}

}  // namespace
}  // namespace platform
