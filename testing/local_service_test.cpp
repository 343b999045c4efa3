// The local service's own plumbing: routes, scripts, recording.
#include "testing/local_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "testing/digest.h"

namespace localsvc {
namespace {

// A minimal Service with one POST route. The route answers with the first capture of the decoded
// path, then ":", then the request body, so a test can tell the route's answer from a scripted or
// default one by the body alone. For example, "/echo/abc" with body "body" answers "abc:body".
class Echo : public Service {
 public:
  std::string name() const override { return "echo"; }
  void install(LocalService& host) override {
    host.route("POST", "/echo/(\\w+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.matches[1].str() + ":" + req.body, "text/plain");
    });
  }
};

// Checks the order in which one running service answers. With no script the route answers. A
// script with times 1 overrides it for exactly one request. The newer of two "*" scripts wins. A
// path with no script and no route gets 404 with "{}". After clearScripts, "/s" falls back to 404.
TEST(LocalService, ServicesScriptsAndTheDefaultAnswerInOrder) {
  LocalService service;
  service.addService(std::make_shared<Echo>());
  ASSERT_TRUE(service.start());
  EXPECT_GT(service.port(), 0);
  // Default Options ask for port 0, an ephemeral port, so the client takes the port from port()
  // after start.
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
  // The script's times was 1 and the previous request used it up, so this request reaches Echo's
  // route again.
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

  // Neither a script nor a route matches this path, so the default answer applies.
  r = client.Get("/nothing");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "{}");

  service.clearScripts();
  // No route serves "/s" either, so this 404 shows that both scripts are gone, not only the
  // newest.
  r = client.Get("/s");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

// The route's pattern is matched against the decoded path. "/named/a%0Ab" decodes to "a", a line
// break, "b". "[^/]+" accepts the line break, so the capture is "a\nb", and both the answer and
// the recorded path carry it.
TEST(LocalService, APathWhoseDecodedFormHoldsALineBreakReachesItsRoute) {
  LocalService service;
  service.route("GET", "/named/([^/]+)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("[" + req.matches[1].str() + "]", "text/plain");
  });
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.port());
  auto r = client.Get("/named/a%0Ab");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "[a\nb]");
  ASSERT_FALSE(service.requests().empty());
  EXPECT_EQ(service.requests().back().path, "/named/a\nb");
}

TEST(LocalService, TheRequestLogHoldsOneLinePerAnsweredRequest) {
  platform::TemporaryFolder dir;
  const std::string log = dir.path() + "/requests.log";
  LocalService service;
  service.addService(std::make_shared<Echo>());
  service.setRequestLog(log);
  const auto now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // before is taken ahead of start and after after the last answer. Each line's arrival, and its
  // arrival plus seconds, must fall between them, with one millisecond of slack for the printed
  // rounding.
  const double before = now();
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.port());
  ASSERT_TRUE(client.Post("/echo/abc", "body", "text/plain"));
  ASSERT_TRUE(client.Get("/nothing"));
  // The path decodes to "a b", a line break, "c". The log must write it escaped as "/a%20b%0Ac" so
  // that the record stays on one line with five fields.
  ASSERT_TRUE(client.Get("/a%20b%0Ac"));
  const double after = now();
  // The file is read only after stop has waited for the server to end, so no server thread is
  // still writing lines.
  service.stop();

  struct Line {
    double arrivedAt, seconds;
    int status;
    std::string method, path;
  };
  std::vector<Line> lines;
  std::ifstream in(log);
  // Each line is read as five whitespace-separated fields, and the loop ends at the first line
  // that fails to parse. An unescaped blank or line break in a path would shift the fields and
  // break the expected count of three.
  for (Line l; in >> l.arrivedAt >> l.seconds >> l.status >> l.method >> l.path;) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<std::tuple<int, std::string, std::string>> expected = {
      {200, "POST", "/echo/abc"}, {404, "GET", "/nothing"}, {404, "GET", "/a%20b%0Ac"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(std::tie(lines[i].status, lines[i].method, lines[i].path), expected[i]) << i;
    EXPECT_GE(lines[i].arrivedAt, before - 0.001) << i;
    EXPECT_LE(lines[i].arrivedAt + lines[i].seconds, after + 0.001) << i;
    EXPECT_GE(lines[i].seconds, 0) << i;
  }

  // A log that cannot be made ends the start with its reason.
  LocalService unwritable;
  // The folder "missing" does not exist, so opening the log fails inside start, and startFailure
  // must name the file.
  unwritable.setRequestLog(dir.path() + "/missing/requests.log");
  EXPECT_FALSE(unwritable.start());
  EXPECT_NE(unwritable.startFailure().find("missing/requests.log"), std::string::npos) << unwritable.startFailure();
}

TEST(LocalService, RecordsWhatArrived) {
  LocalService service;
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.port());
  // "b" appears twice and must keep both values in the multimap. "c" has no "=" yet still gets an
  // entry. The header is later looked up as "cookie", ignoring case.
  client.Get("/q?a=1&b=x%20y&b=2&c", {{"Cookie", "k=v"}});
  // "%26" decodes to "&" inside a value instead of splitting the field. "+" becomes a space, and
  // the percent-encoded UTF-8 bytes become "中".
  client.Post("/form", "f=a%26b&g=%E4%B8%AD+x", "application/x-www-form-urlencoded");
  // Each item is name, content, file name, content type. The item with an empty file name lands in
  // form; the one named "f.bin" lands in parts.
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

  // clearRequests resets both the kept list and the arrival count, so lastRequest then has nothing
  // to return.
  service.clearRequests();
  EXPECT_EQ(service.requestCount(), 0u);
  EXPECT_FALSE(service.lastRequest());
}

TEST(LocalService, RecordsKeepSmallBodiesWholeAndStayBounded) {
  LocalService service;
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.port());
  // One byte over kRecordedContentLimit, so a plain body, a file part and a field without a file
  // name each keep only their size and MD5. The field's form entry stays present with an empty
  // value.
  const std::string large(kRecordedContentLimit + 1, 'L');
  client.Post("/small", "small", "text/plain");
  client.Post("/large", large, "application/octet-stream");
  httplib::MultipartFormDataItems items = {{"field", large, "", ""}, {"file", large, "f.bin", "application/x-bin"}};
  client.Post("/parts", items);
  ASSERT_TRUE(service.waitForRequests(3));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, "small");
  EXPECT_EQ(requests[0].bodySize, 5u);
  EXPECT_EQ(requests[0].bodyMD5, md5Hex("small"));
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[1].bodySize, large.size());
  EXPECT_EQ(requests[1].bodyMD5, md5Hex(large));
  ASSERT_TRUE(requests[2].part("file"));
  EXPECT_EQ(requests[2].part("file")->content, "");
  EXPECT_EQ(requests[2].part("file")->size, large.size());
  EXPECT_EQ(requests[2].part("file")->md5, md5Hex(large));
  EXPECT_TRUE(requests[2].form.contains("field"));
  EXPECT_EQ(requests[2].formValue("field"), "");

  // Bodies within the limit fill the record's bytes: the oldest requests go,
  // the count still says how many arrived.
  service.clearRequests();
  // Each body is exactly at the limit and kept whole, so bytes, not the request count, bound the
  // list. 16 MiB / 64 KiB = 256, and 256 + 8 = 264 are sent. The kept list must be shorter than
  // 264 but hold at least 248, total at most kRecordedBytesLimit, and end with the newest.
  const std::string kept(kRecordedContentLimit, 'k');
  const std::size_t sent = kRecordedBytesLimit / kept.size() + 8;
  for (std::size_t i = 0; i < sent; ++i) client.Post("/fill/" + std::to_string(i), kept, "text/plain");
  ASSERT_TRUE(service.waitForRequests(sent));
  EXPECT_EQ(service.requestCount(), sent);
  requests = service.requests();
  EXPECT_LT(requests.size(), sent);
  EXPECT_GE(requests.size(), sent - 16);
  std::size_t bytes = 0;
  for (const auto& r : requests) bytes += r.body.size();
  EXPECT_LE(bytes, kRecordedBytesLimit);
  EXPECT_EQ(requests.back().path, "/fill/" + std::to_string(sent - 1));
}

// Counts what it is fed; tells when it is let go (the request has ended and
// its leftover files are gone).
class CountingObserver : public PartObserver {
 public:
  // Outlives every observer and is shared by all of them. The test reads bytes and released under
  // mu. released counts destroyed observers, and cv lets a test wait for that count.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::size_t bytes = 0;
    int released = 0;
  };
  explicit CountingObserver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~CountingObserver() override {
    {
      std::lock_guard lock(shared_->mu);
      ++shared_->released;
    }
    shared_->cv.notify_all();
  }
  // add may run on a service thread other than the handler's, hence the lock around the count.
  void add(const char*, std::size_t size) override {
    std::lock_guard lock(shared_->mu);
    shared_->bytes += size;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

TEST(LocalService, UploadRoutesStoreFilePartsAsTheyArrive) {
  platform::TemporaryFolder folder;
  const std::string incoming = folder.path() + "/incoming";
  std::filesystem::create_directories(incoming);
  auto counted = std::make_shared<CountingObserver::Shared>();
  struct Seen {
    std::string capture, field;
    std::vector<UploadedFile> files;
    std::vector<std::string> contents;
  } seen;
  LocalService service;
  // The handler moves the "keep" file out of the folder and leaves "drop" in place. An empty
  // incoming folder afterwards therefore shows that the service removed the unmoved file.
  service.uploadRoute(
      "/up/(\\w+)", incoming,
      [&](const httplib::Request& req, const std::vector<UploadedFile>& files, httplib::Response& res) {
        seen.capture = req.matches[1].str();
        // The field without a file name reaches the handler through req.files, as it would for any
        // route, not as an UploadedFile.
        seen.field = req.files.find("field")->second.content;
        seen.files = files;
        for (const auto& f : files) {
          const auto bytes = platform::readFile(f.path).value_or(platform::Bytes{});
          seen.contents.emplace_back(bytes.begin(), bytes.end());
          if (f.name == "keep") std::filesystem::rename(f.path, folder.path() + "/kept");
        }
        res.set_content("stored", "text/plain");
      },
      [counted] { return std::make_shared<CountingObserver>(counted); });
  ASSERT_TRUE(service.start());

  // Larger than the record keeps, and than the pieces the service holds in flight.
  std::string large((9u << 20) + 5, '\0');
  // The pattern varies per byte and per 4096-byte block, so a piece that was dropped, repeated or
  // misplaced would change both the content and the MD5.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  httplib::Client client("127.0.0.1", service.port());
  // 9 MiB through the service's pipeline: a loaded machine can take longer
  // than the library's 5 s to answer.
  client.set_read_timeout(60);
  client.set_write_timeout(60);
  httplib::MultipartFormDataItems items = {{"keep", large, "k.bin", "application/octet-stream"},
                                           {"field", "value", "", ""},
                                           {"drop", "small", "d.txt", "text/plain"}};
  auto r = client.Post("/up/abc", items);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "stored");
  EXPECT_EQ(seen.capture, "abc");
  EXPECT_EQ(seen.field, "value");
  // Only two of the three items carry a file name, so the handler gets two UploadedFiles, in the
  // order they were sent.
  ASSERT_EQ(seen.files.size(), 2u);
  EXPECT_EQ(seen.files[0].name, "keep");
  EXPECT_EQ(seen.files[0].filename, "k.bin");
  EXPECT_EQ(seen.files[0].size, large.size());
  EXPECT_EQ(seen.files[0].md5, md5Hex(large));
  EXPECT_EQ(seen.contents[0], large);
  EXPECT_EQ(seen.files[1].contentType, "text/plain");
  EXPECT_EQ(seen.files[1].md5, md5Hex("small"));
  EXPECT_EQ(seen.contents[1], "small");
  {
    std::unique_lock lock(counted->mu);
    // Together the observers saw every file byte: large.size() from "keep" plus 5 from "small".
    EXPECT_EQ(counted->bytes, large.size() + 5);
  }
  // The moved file stays; the other is gone.
  EXPECT_TRUE(std::filesystem::is_empty(incoming));
  EXPECT_EQ(std::filesystem::file_size(folder.path() + "/kept"), large.size());

  // The record holds the parts as they arrived, the large one as length and MD5.
  auto recorded = service.lastRequest();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->formValue("field"), "value");
  ASSERT_TRUE(recorded->part("keep") && recorded->part("drop"));
  EXPECT_EQ(recorded->part("keep")->content, "");
  EXPECT_EQ(recorded->part("keep")->size, large.size());
  EXPECT_EQ(recorded->part("keep")->md5, md5Hex(large));
  EXPECT_EQ(recorded->part("drop")->content, "small");

  // A request cut off in its part: nothing reaches the handler or stays behind.
  seen = {};
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(service.port()));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string head =
      "POST /up/cut HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
      "Content-Length: 1000000\r\n\r\n--XyZ\r\nContent-Disposition: form-data; name=\"keep\"; "
      "filename=\"k.bin\"\r\n\r\n" +
      std::string(700000, 'c');
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ::close(fd);
  {
    std::unique_lock lock(counted->mu);
    // released reaching 3 shows that the cut-off request's observer has been let go, so that
    // request has ended. The handler never ran and the folder holds no leftover file.
    ASSERT_TRUE(counted->cv.wait_for(lock, std::chrono::seconds(10), [&] { return counted->released == 3; }));
  }
  EXPECT_TRUE(seen.files.empty());
  EXPECT_TRUE(std::filesystem::is_empty(incoming));
  // The cut-off request does not count as arrived; the count still holds only the completed
  // upload.
  EXPECT_EQ(service.requestCount(), 1u);
}

// A route told the length its parts usually have makes each part's file
// ready at that length first; every part still ends as exactly its bytes,
// shorter, as long or longer.
TEST(LocalService, UploadRoutesWithAPartSizeKeepEachPartAtItsOwnLength) {
  platform::TemporaryFolder folder;
  const std::string incoming = folder.path() + "/incoming";
  std::filesystem::create_directories(incoming);
  // kPart is the route's partSize. The lengths cover zero, a short part, one under, exactly, one
  // over, and more than twice the prepared length.
  constexpr std::size_t kPart = 65536;
  std::vector<std::string> stored;
  LocalService service;
  service.uploadRoute(
      "/up", incoming,
      [&](const httplib::Request&, const std::vector<UploadedFile>& files, httplib::Response& res) {
        for (const auto& f : files) {
          const auto bytes = platform::readFile(f.path).value_or(platform::Bytes{});
          stored.emplace_back(bytes.begin(), bytes.end());
        }
        res.set_content("stored", "text/plain");
      },
      {}, kPart);
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.port());
  for (const std::size_t length : {std::size_t{0}, std::size_t{5}, kPart - 1, kPart, kPart + 1, 2 * kPart + 3}) {
    SCOPED_TRACE(length);
    std::string bytes(length, '\0');
    // The bytes depend on the length too, so each round's content differs from the others'.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 13 + length);
    stored.clear();
    auto r = client.Post("/up", httplib::MultipartFormDataItems{{"file", bytes, "f.bin", "application/octet-stream"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "stored");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], bytes);
    // The handler moves nothing, so after each round the service must have removed the part's
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(incoming));
  }
}

// The stalled GET blocks the caller thread. waitForRequests proves the request was recorded and
// has therefore taken its Stall script. stop must then release it, or caller.join would never
// return.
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

// A port another service listens on is refused with the reason, the first
// one serving on undisturbed; once it stops, the port is taken again at once.
TEST(LocalService, AGivenPortIsNotSharedAndIsTakenAgainOnceFreed) {
  // Held through unique_ptr so the first service can be destroyed before the second tries the port
  // again.
  auto first = std::make_unique<LocalService>();
  first->addService(std::make_shared<Echo>());
  ASSERT_TRUE(first->start());
  const int port = first->port();
  LocalService::Options options;
  options.port = port;
  LocalService second(options);
  second.addService(std::make_shared<Echo>());
  EXPECT_FALSE(second.start());
  EXPECT_EQ(second.startFailure(), "127.0.0.1:" + std::to_string(port) + " is in use by another process");
  EXPECT_FALSE(second.isRunning());
  httplib::Client client("127.0.0.1", port);
  // The refused second start left the first service serving: Echo still answers, and it recorded
  // exactly this one request.
  auto answer = client.Post("/echo/a", "x", "text/plain");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "a:x");
  EXPECT_EQ(first->requests().size(), 1u);

  first->stop();
  first.reset();
  // Right after the first service is gone, the same port binds at once, and startFailure is
  // cleared.
  ASSERT_TRUE(second.start());
  EXPECT_EQ(second.startFailure(), "");
  auto again = httplib::Client("127.0.0.1", port).Post("/echo/b", "y", "text/plain");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "b:y");
}

TEST(LocalService, ASplitBodyHoldsItsSecondPieceUntilReleased) {
  LocalService service;
  ASSERT_TRUE(service.start());
  ScriptedAnswer split;
  split.body = "firstsecond";
  split.fault = Fault::SplitBody;
  // firstPieceLength 5 splits "firstsecond" into "first", sent at once, and "second", held until a
  // release.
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
  // The certificate's public key must equal the one derived from the private key, showing that the
  // two PEMs form a pair.
  std::string certKey = platform::commandOutput(x509 + "-pubkey");
  EXPECT_NE(certKey.find("BEGIN PUBLIC KEY"), std::string::npos);
  EXPECT_EQ(platform::commandOutput("openssl pkey -pubout -in '" + keyFile + "'"), certKey);
}

}  // namespace
}  // namespace localsvc
