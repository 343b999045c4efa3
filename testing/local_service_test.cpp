// The local service's own plumbing: routes, scripts, recording.
#include "testing/local_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/test_support.h"

namespace localsvc {
namespace {

class Echo : public Service {
 public:
  std::string name() const override { return "echo"; }
  void install(LocalService& host) override {
    host.route("POST", "/echo/(\\w+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.matches[1].str() + ":" + req.body, "text/plain");
    });
  }
};

TEST(LocalService, ServicesScriptsAndTheDefaultAnswerInOrder) {
  LocalService service;
  service.addService(std::make_shared<Echo>());
  ASSERT_TRUE(service.start());
  EXPECT_GT(service.port(), 0);
  httplib::Client client("127.0.0.1", service.port());

  auto r = client.Post("/echo/abc", "body", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "abc:body");

  // A script answers before the service, for as many requests as it says.
  ScriptedAnswer once;
  once.status = 503;
  once.body = "busy";
  once.times = 1;
  service.script("POST", "/echo/abc", once);
  r = client.Post("/echo/abc", "x", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "busy");
  r = client.Post("/echo/abc", "x", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "abc:x");

  // The newest script for a path wins; "*" matches any method.
  service.script("*", "/s", {201, "first"});
  service.script("*", "/s", {202, "second", "text/plain", {{"X-Test", "1"}}});
  r = client.Get("/s");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->get_header_value("X-Test"), "1");

  r = client.Get("/nothing");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "{}");

  service.clearScripts();
  r = client.Get("/s");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

TEST(LocalService, RecordsWhatArrived) {
  LocalService service;
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.port());
  client.Get("/q?a=1&b=x%20y&b=2&c", {{"Cookie", "k=v"}});
  client.Post("/form", "f=a%26b&g=%E4%B8%AD+x", "application/x-www-form-urlencoded");
  httplib::MultipartFormDataItems items = {{"field", "value", "", ""}, {"file", "bytes", "f.bin", "application/x-bin"}};
  client.Post("/multi", items);
  ASSERT_TRUE(service.waitForRequests(3));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);

  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/q");
  EXPECT_EQ(requests[0].query, "a=1&b=x%20y&b=2&c");
  EXPECT_EQ(requests[0].queryValue("a"), "1");
  EXPECT_EQ(requests[0].queryParams.count("b"), 2u);
  EXPECT_EQ(requests[0].queryParams.count("c"), 1u);
  EXPECT_EQ(requests[0].header("cookie"), "k=v");

  EXPECT_EQ(requests[1].formValue("f"), "a&b");
  EXPECT_EQ(requests[1].formValue("g"), "中 x");

  EXPECT_EQ(requests[2].formValue("field"), "value");
  auto* file = requests[2].part("file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename, "f.bin");
  EXPECT_EQ(file->contentType, "application/x-bin");
  EXPECT_EQ(file->content, "bytes");

  service.clearRequests();
  EXPECT_EQ(service.requestCount(), 0u);
  EXPECT_FALSE(service.lastRequest());
}

TEST(LocalService, StopReleasesStalledAnswers) {
  LocalService service;
  ASSERT_TRUE(service.start());
  ScriptedAnswer stall;
  stall.fault = Fault::Stall;
  service.script("GET", "/stall", stall);
  std::thread caller([&] {
    httplib::Client client("127.0.0.1", service.port());
    client.Get("/stall");
  });
  ASSERT_TRUE(service.waitForRequests(1));
  service.stop();
  caller.join();
  EXPECT_FALSE(service.isRunning());
}

TEST(LocalService, ASplitBodyHoldsItsSecondPieceUntilReleased) {
  LocalService service;
  ASSERT_TRUE(service.start());
  ScriptedAnswer split;
  split.body = "firstsecond";
  split.fault = Fault::SplitBody;
  split.firstPieceLength = 5;
  service.script("GET", "/split", split);
  httplib::Client client("127.0.0.1", service.port());
  std::vector<std::string> pieces;
  auto r = client.Get("/split", [&](const char* data, size_t length) {
    pieces.emplace_back(data, length);
    // Only the first piece has come; the second waits for this.
    service.releaseStalls();
    return true;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(pieces, (std::vector<std::string>{"first", "second"}));
}

// The `openssl` command line reads the certificate: it names 127.0.0.1 and
// localhost (and nothing else), and its key is the one handed out.
TEST(SelfSignedCertificate, CoversTheLoopbackNames) {
  auto cert = SelfSignedCertificate::generate();
  ASSERT_TRUE(cert);
  platform::TemporaryFolder folder;
  const std::string certFile = folder.path() + "/cert.pem", keyFile = folder.path() + "/key.pem";
  std::ofstream(certFile) << cert->certificatePEM;
  std::ofstream(keyFile) << cert->privateKeyPEM;
  const std::string x509 = "openssl x509 -noout -in '" + certFile + "' ";

  EXPECT_EQ(platform::commandOutput(x509 + "-checkip 127.0.0.1 -checkhost localhost 2>&1"),
            "Hostname localhost does match certificate\nIP 127.0.0.1 does match certificate\n");
  EXPECT_EQ(platform::commandOutput(x509 + "-checkhost example.com 2>&1"),
            "Hostname example.com does NOT match certificate\n");
  std::string names = platform::commandOutput(x509 + "-ext subjectAltName 2>&1");
  EXPECT_NE(names.find("IP Address:127.0.0.1, DNS:localhost"), std::string::npos) << names;
  std::string certKey = platform::commandOutput(x509 + "-pubkey");
  EXPECT_NE(certKey.find("BEGIN PUBLIC KEY"), std::string::npos);
  EXPECT_EQ(platform::commandOutput("openssl pkey -pubout -in '" + keyFile + "'"), certKey);
}

}  // namespace
}  // namespace localsvc
