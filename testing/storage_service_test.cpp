// The local file-storage service's checks and index, spoken to with a plain
// HTTP client.
#include "testing/storage_service.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/core/clock.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"

namespace localsvc {
namespace {

// Hashes with OpenSSL's EVP_Digest into 16 bytes, then writes each byte as two lower-case hex
// digits, high nibble first. For example, 0xa7 becomes "a7", so the answer is always 32
// characters. The service compares lower-case MD5s, so upper-case digits would be refused as a bad
// signature.
std::string md5Hex(const std::string& text) {
  unsigned char d[16];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// Clock::now() is in seconds, so the result is milliseconds plus `shift`. Under virtual time the
// service reads the same clock, so nowMs(-600'000) is exactly as old as the default window allows.
std::string nowMs(std::int64_t shift = 0) {
  return std::to_string(static_cast<std::int64_t>(platform::Clock::now() * 1000) + shift);
}

// Each test gets a fresh backend (empty folder option, so a temporary folder), the application
// "app" with secret "secret", and three hosts on ephemeral ports.
class StorageServiceTest : public ::testing::Test {
 protected:
  // Virtual time: the timestamps the tests sign are read at the same instant
  // as the service reads its own clock.
  void SetUp() override {
    // Virtual time keeps the clock still between signing and checking, which makes the window's
    // edge cases exact. Time moves only through Clock::advance.
    platform::Clock::useVirtualTime();
    backend_->addApp("app", "secret");
    // If the hosts cannot start, the test stops here instead of sending requests to port 0.
    ASSERT_TRUE(hosts_.start());
  }
  void TearDown() override {
    // The hosts stop before real time returns, so no handler still running can read the switched
    // clock.
    hosts_.stop();
    platform::Clock::useRealTime();
  }

  // GET on one host; answers the parsed envelope (null when not JSON).
  platform::Value get(LocalService& host, const std::string& path, const httplib::Params& params,
                      const httplib::Headers& headers = {}) {
    // Each call makes a new client. The answer is an empty Value both when nothing came back and
    // when the body is not JSON, so ["code"] then reads as 0 only if intValue of a null is 0;
    // callers compare it with an expected code.
    httplib::Client client("127.0.0.1", host.port());
    auto r = client.Get(path.c_str(), params, headers);
    if (!r) return {};
    return platform::JSONSerialization::JSONObjectWithString(r->body).value_or(platform::Value());
  }
  // Signs key + timestamp + secret in that order, as the token request requires. If the request is
  // refused, "data" has no token and the result is empty.
  std::string token() {
    const std::string ts = nowMs();
    return get(hosts_.api(), "/rest/1.0/token",
               {{"appKey", "app"}, {"timestamp", ts}, {"signature", md5Hex("app" + ts + "secret")}})["data"]["token"]
        .text();
  }

  // backend_ is declared before hosts_, so it is already made when hosts_ is initialised from it.
  std::shared_ptr<StorageBackend> backend_ = std::make_shared<StorageBackend>();
  StorageHosts hosts_{backend_};
};

// Only "signed" and the far-edge case succeed, which is why exactly two tokens are issued. An age
// of exactly 600'000 ms is accepted, while 600'001 ms in either direction is refused. A timestamp
// that is not a number counts as stale (408), not as a bad request.
TEST_F(StorageServiceTest, TokenRequestChecksKeySignatureAndTimestamp) {
  struct Case {
    const char* name;
    std::string appKey, timestamp, secret;
    int code;
  };
  const Case cases[] = {
      {"signed", "app", nowMs(), "secret", 0},
      {"wrong secret", "app", nowMs(), "other", kStorageCodeBadSignature},
      {"unknown key", "nobody", nowMs(), "secret", kStorageCodeBadSignature},
      {"stale timestamp", "app", nowMs(-700'000), "secret", kStorageCodeStaleTimestamp},
      {"at the window's far edge", "app", nowMs(-600'000), "secret", 0},
      {"just past the window", "app", nowMs(-600'001), "secret", kStorageCodeStaleTimestamp},
      {"just past the window ahead", "app", nowMs(600'001), "secret", kStorageCodeStaleTimestamp},
      {"timestamp not a number", "app", "12x", "secret", kStorageCodeStaleTimestamp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case signs with its own key and secret. So "unknown key" carries a signature correct
    // for its values and is refused only because the key is not registered.
    auto answer = get(hosts_.api(), "/rest/1.0/token",
                      {{"appKey", c.appKey},
                       {"timestamp", c.timestamp},
                       {"signature", md5Hex(c.appKey + c.timestamp + c.secret)}});
    EXPECT_EQ(answer["code"].intValue(), c.code);
    // A token is present exactly when the code is 0.
    EXPECT_EQ(answer["data"]["token"].text().empty(), c.code != 0);
  }
  EXPECT_EQ(backend_->tokensIssued(), 2);
}

// The acl is MD5 of the prefix (here the file id for chunkinfo), the timestamp, the Cookie's uid
// "u1" and acl "a1", and the application's secret.
TEST_F(StorageServiceTest, SignedCallsCheckTokenCookieTimestampAndAcl) {
  const auto stored = backend_->addContent(platform::Bytes(5000, 7), "a.bin", "app");
  const std::string live = token();
  const std::string cookie = "TESSEL_UID=u1; TESSEL_ACL=a1";
  auto sign = [&](const std::string& ts, const std::string& secret) {
    return md5Hex(stored.id + ts + "u1" + "a1" + secret);
  };
  struct Case {
    const char* name;
    std::string token, timestamp, acl, cookie;
    int code;
  };
  // Every case but the stale one shares this timestamp. The stale case signs its own old timestamp
  // correctly, so its age alone gives 408 rather than 403.
  const std::string ts = nowMs();
  const Case cases[] = {
      {"signed", live, ts, sign(ts, "secret"), cookie, 0},
      {"unknown token", "nope", ts, sign(ts, "secret"), cookie, kStorageCodeBadToken},
      {"no cookie", live, ts, sign(ts, "secret"), "", kStorageCodeBadSignature},
      {"wrong acl", live, ts, sign(ts, "other"), cookie, kStorageCodeBadSignature},
      {"stale timestamp", live, nowMs(-700'000), sign(nowMs(-700'000), "secret"), cookie,
       kStorageCodeStaleTimestamp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    if (!c.cookie.empty()) headers.emplace("Cookie", c.cookie);
    // "unknown token" is otherwise well signed, which shows the token check comes first and
    // answers 401.
    auto answer = get(hosts_.api(), "/rest/1.0/chunkinfo",
                      {{"token", c.token}, {"timestamp", c.timestamp}, {"acl", c.acl}, {"fileId", stored.id}}, headers);
    EXPECT_EQ(answer["code"].intValue(), c.code);
    if (c.code == 0) {
      // 5000 bytes is under 4 MiB, so the file has one chunk. "chunSize" is the field name the
      // service answers.
      ASSERT_EQ(answer["data"].size(), 1u);
      EXPECT_EQ(answer["data"].at(0)["chunSize"].intValue(), 5000);
    }
  }
}

TEST_F(StorageServiceTest, TokensExpireAfterTheirLife) {
  // A life of 60'000 ms; the next token issued uses it.
  backend_->setTokenLife(60'000);
  const std::string t = token();
  // No content has MD5 "00", so 404 shows the token passed check 1. Head queries have no signature
  // prefix, so they need no Cookie or acl.
  auto head = [&] { return get(hosts_.upload(), "/rest/1.1/file/head", {{"token", t}, {"md5", "00"}})["code"]; };
  EXPECT_EQ(head().intValue(), kStorageCodeNotFound);
  // 60 seconds equals the token's whole life, and at that instant it is refused.
  platform::Clock::advance(60);
  EXPECT_EQ(head().intValue(), kStorageCodeBadToken);
}

// A service started again on its folder answers the tokens issued before,
// until they expire.
TEST_F(StorageServiceTest, TokensOutliveARestartOnTheSameFolderUntilTheyExpire) {
  // All three backends are made on this folder with a token life of 60'000 ms, the second field of
  // Options. Applications are registered on each backend anew, since addApp is called for each.
  platform::TemporaryFolder folder;
  auto started = [&] {
    auto backend = std::make_shared<StorageBackend>(StorageBackend::Options{folder.path(), 60'000});
    backend->addApp("app", "secret");
    auto hosts = std::make_unique<StorageHosts>(backend);
    EXPECT_TRUE(hosts->start());
    return hosts;
  };
  auto head = [&](StorageHosts& hosts, const std::string& t) {
    return get(hosts.upload(), "/rest/1.1/file/head", {{"token", t}, {"md5", "00"}})["code"].intValue();
  };
  std::string t;
  {
    auto first = started();
    const std::string ts = nowMs();
    t = get(first->api(), "/rest/1.0/token",
            {{"appKey", "app"}, {"timestamp", ts}, {"signature", md5Hex("app" + ts + "secret")}})["data"]["token"]
            .text();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(head(*first, t), kStorageCodeNotFound);
  }
  {
    auto second = started();
    EXPECT_EQ(head(*second, t), kStorageCodeNotFound);  // accepted: nothing by that MD5
    // A token never issued is still refused, so the reopened backend does not accept any token
    // blindly.
    EXPECT_EQ(head(*second, "not-issued"), kStorageCodeBadToken);
  }
  // The token read back from the index expires like any other. The third hosts live until the test
  // ends.
  platform::Clock::advance(60);
  auto third = started();
  EXPECT_EQ(head(*third, t), kStorageCodeBadToken);
}

TEST_F(StorageServiceTest, HeadQueriesFindStoredContentByMd5OrGcid) {
  // 4194305 bytes is 4 MiB plus one, so the content has two chunks, the second a single byte of
  // value 1. A gcid is 40 hexadecimal characters.
  const auto stored = backend_->addContent(platform::Bytes(4194305, 1), "big.bin", "app");
  ASSERT_EQ(stored.gcid.size(), 40u);
  const std::string t = token();
  struct Case {
    const char* name;
    httplib::Params params;
    int code;
  };
  const Case cases[] = {
      {"md5", {{"md5", stored.md5}}, 0},
      {"gcid in upper case", {{"gcid", [&] {
                                 std::string g = stored.gcid;
                                 for (auto& ch : g) ch = static_cast<char>(std::toupper(ch));
                                 return g;
                               }()}},
       0},
      {"both", {{"md5", stored.md5}, {"gcid", stored.gcid}}, 0},
      {"unknown", {{"md5", std::string(32, '0')}}, kStorageCodeNotFound},
      {"neither", {}, kStorageCodeBadRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Params params = c.params;
    params.emplace("token", t);
    auto answer = get(hosts_.upload(), "/rest/1.1/file/head", params);
    EXPECT_EQ(answer["code"].intValue(), c.code);
    if (c.code == 0) {
      EXPECT_EQ(answer["data"]["id"].text(), stored.id);
      EXPECT_EQ(answer["data"]["status"].intValue(), 20);
    }
  }
  // The second chunk of the content is held, found by its MD5.
  EXPECT_TRUE(backend_->holdsChunk(md5Hex(std::string(1, '\1')), ""));
}

// A dropped download sends its head, then part of its body, and closes the
// connection: after a given count of bytes, or half the body (of the whole
// file, or of what a range asked for), for the next download or every one.
TEST_F(StorageServiceTest, DownloadsCloseTheConnectionWhereTheDropSays) {
  // 10'001 is odd, so half the body rounds down to 5000. Bytes of i*7 make a misplaced offset show
  // in the compared body.
  std::string content(10'001, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const auto stored = backend_->addContent(platform::Bytes(content.begin(), content.end()), "d.bin", "app");
  const std::string live = token();
  struct Received {
    int status = 0;
    std::string body;
    bool whole = false;  // the answer ended as its head announced
  };
  auto download = [&](const std::string& range) {
    const std::string ts = nowMs();
    httplib::Headers headers{{"Cookie", "TESSEL_UID=u1; TESSEL_ACL=a1"}};
    if (!range.empty()) headers.emplace("Range", range);
    httplib::Client client("127.0.0.1", hosts_.download().port());
    Received got;
    // The response handler records the status before any body. The receiver keeps whatever body
    // arrived before a cut. The result is false when the connection ended short of the announced
    // length, so `whole` tells a cut download from a full one.
    auto r = client.Get(
        "/rest/1.0/file",
        {{"token", live}, {"timestamp", ts}, {"acl", md5Hex(stored.id + ts + "u1a1secret")}, {"fileIds", stored.id}},
        headers,
        [&](const httplib::Response& head) {
          got.status = head.status;
          return true;
        },
        [&](const char* data, std::size_t n) {
          got.body.append(data, n);
          return true;
        });
    got.whole = static_cast<bool>(r);
    return got;
  };
  struct Step {
    std::string range;
    std::size_t from, length;  // the bytes of the file received
    bool whole;
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<Step> steps;
  };
  // Traces of the cases. A range "bytes=4999-" asks for 10'001-4999 = 5002 bytes, half 2501.
  // "bytes=1-" asks for 10'000 bytes, half 5000. "bytes=9000-" asks for 1001, half 500.
  // "bytes=10000-" asks for 1, half 0, so only the head arrives, yet the download is not whole. A
  // one-time drop is used by the first download, so the next one goes out whole.
  const Case cases[] = {
      {"after a count, once",
       [&] { backend_->dropNextDownloadAfter(3000); },
       {{"", 0, 3000, false}, {"", 0, 10'001, true}}},
      {"halfway, once",
       [&] { backend_->dropDownloadsHalfway(); },
       {{"", 0, 5000, false}, {"bytes=4999-", 4999, 5002, true}}},
      {"halfway, twice",
       [&] { backend_->dropDownloadsHalfway(2); },
       {{"bytes=1-", 1, 5000, false}, {"bytes=9000-", 9000, 500, false}, {"bytes=9000-", 9000, 1001, true}}},
      {"halfway, every time",
       [&] { backend_->dropDownloadsHalfway(-1); },
       {{"", 0, 5000, false}, {"bytes=4999-", 4999, 2501, false}, {"bytes=10000-", 10'000, 0, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.range);
      const Received got = download(step.range);
      // The head goes out before any cut, so a cut download still shows 200 without a Range and
      // 206 with one.
      EXPECT_EQ(got.status, step.range.empty() ? 200 : 206);
      EXPECT_EQ(got.body, content.substr(step.from, step.length));
      EXPECT_EQ(got.whole, step.whole);
    }
    // Clearing matters most for the -1 case, which never runs out. The full download that follows
    // shows no drop is left for the next case.
    backend_->clearDownloadDrops();
    EXPECT_TRUE(download("").whole);
  }
}

// How a dropped download ends, seen on the socket: a close ends the stream
// (the bytes, then the end), a reset ends it with ECONNRESET once the client
// has taken the bytes sent.
TEST_F(StorageServiceTest, ADroppedDownloadClosesOrResetsTheConnection) {
  // 200'001 bytes, so the body sent before the cut is content.size()/2 = 100'000 bytes.
  std::string content(200'001, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 11);
  const auto stored = backend_->addContent(platform::Bytes(content.begin(), content.end()), "r.bin", "app");
  const std::string live = token();
  struct Case {
    StorageBackend::DownloadCut cut;
    int error;  // how the stream ended: 0 at its end, else the error
  };
  const Case cases[] = {{StorageBackend::DownloadCut::Close, 0}, {StorageBackend::DownloadCut::Reset, ECONNRESET}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    backend_->dropDownloadsHalfway(1, c.cut);
    const std::string ts = nowMs();
    // A raw socket is used instead of httplib so the way recv ends can be seen: 0 for a close
    // (FIN), -1 with ECONNRESET for a reset.
    const std::string query = httplib::detail::params_to_query_str(
        {{"token", live}, {"timestamp", ts}, {"acl", md5Hex(stored.id + ts + "u1a1secret")}, {"fileIds", stored.id}});
    const std::string request = "GET /rest/1.0/file?" + query +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: TESSEL_UID=u1; TESSEL_ACL=a1\r\n\r\n";
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The 5-second receive limit ends a hung read with a timeout error, which then differs from
    // the expected ending instead of blocking the test.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(hosts_.download().port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string received;
    int ended = 0;
    // Reads until recv returns 0 or -1. Only in the -1 case is errno kept as the ending.
    for (char buffer[65536];;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        received.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      ended = n == 0 ? 0 : errno;
      break;
    }
    ::close(fd);
    EXPECT_EQ(ended, c.error) << std::strerror(ended);
    // The head ends at the first blank line. It announces all 200'001 bytes, while the body after
    // it must be exactly the first half.
    const std::size_t body = received.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_NE(received.find("Content-Length: 200001"), std::string::npos);
    EXPECT_EQ(received.substr(body + 4), content.substr(0, content.size() / 2));
  }
  // Each Reset or Close drop was used by its own download; clearing leaves nothing for other
  // tests.
  backend_->clearDownloadDrops();
}

TEST_F(StorageServiceTest, UploadStoresContentAndTheIndexOutlivesTheService) {
  platform::TemporaryFolder folder;
  std::string id;
  {
    // With a folder given, the backend keeps its content after it is destroyed, so `reopened`
    // below reads the same store and index.
    auto backend = std::make_shared<StorageBackend>(StorageBackend::Options{folder.path()});
    backend->addApp("app", "secret");
    StorageHosts hosts(backend);
    ASSERT_TRUE(hosts.start());
    const std::string ts = nowMs();
    httplib::Client api("127.0.0.1", hosts.api().port());
    const httplib::Params tokenParams{{"appKey", "app"}, {"timestamp", ts}, {"signature", md5Hex("app" + ts + "secret")}};
    auto tokenAnswer = api.Get("/rest/1.0/token", tokenParams, httplib::Headers{});
    ASSERT_TRUE(tokenAnswer);
    const std::string t =
        platform::JSONSerialization::JSONObjectWithString(tokenAnswer->body)->operator[]("data")["token"].text();
    httplib::Client up("127.0.0.1", hosts.upload().port());
    auto post = [&](const std::string& md5) {
      // The multipart form carries the token as a field next to the file part and its optional
      // "md5".
      httplib::MultipartFormDataItems items{{"token", t, "", ""}, {"md5", md5, "", ""},
                                            {"file", "hello", "hello.txt", "application/octet-stream"}};
      auto r = up.Post("/rest/1.0/file", items);
      return r ? platform::JSONSerialization::JSONObjectWithString(r->body).value_or(platform::Value())
               : platform::Value();
    };
    // The given MD5 does not match "hello", so the upload answers 409 and stores nothing.
    EXPECT_EQ(post(std::string(32, 'f'))["code"].intValue(), kStorageCodeBadContent);
    auto stored = post(md5Hex("hello"));
    ASSERT_EQ(stored["code"].intValue(), 0);
    id = stored["data"]["id"].text();
    EXPECT_EQ(stored["data"]["name"].text(), "hello.txt");
  }
  // No application is registered on the reopened backend. The MD5 lookup and the content's bytes
  // come from the index and folder alone.
  StorageBackend reopened(StorageBackend::Options{folder.path()});
  auto found = reopened.findContent(md5Hex("hello"), "");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, id);
  EXPECT_EQ(reopened.contentBytes(id), (platform::Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(StorageServiceTest, ContentBytesOfFilePartsAndChunkBodiesAreCountedPerApplication) {
  // "other" is registered only to show that counting is per application: its total stays 0.
  backend_->addApp("other", "secret2");
  const std::string t = token();
  httplib::Client up("127.0.0.1", hosts_.upload().port());
  auto postMultipart = [&](const std::string& path, const httplib::Params& query, const std::string& bytes) {
    httplib::MultipartFormDataItems items{{"token", t, "", ""}, {"file", bytes, "f.bin", "application/octet-stream"}};
    // The query parameters go into the URL, while the multipart body carries the token and the
    // file part.
    auto r = up.Post(httplib::append_query_params(path, query).c_str(), items);
    return r ? platform::JSONSerialization::JSONObjectWithString(r->body).value_or(platform::Value())
             : platform::Value();
  };
  EXPECT_EQ(postMultipart("/rest/1.0/file", {}, "hello")["code"].intValue(), 0);
  // The 5 bytes of "hello" are counted once the upload is received.
  EXPECT_EQ(backend_->contentBytesReceived(), 5u);

  // A transaction of one 7-byte chunk: the chunk's body counts, the end of
  // the transaction and a chunk taken from held content carry none.
  auto begun = get(hosts_.upload(), "/rest/1.0/file/transaction", {{"token", t}, {"size", "7"}, {"number", "1"}});
  ASSERT_EQ(begun["code"].intValue(), 0);
  const std::string id = begun["data"]["id"].text();
  EXPECT_EQ(postMultipart("/rest/1.0/file/chunk", {{"token", t}, {"fileId", id}, {"sequence", "1"}}, "chunk-7")["code"]
                .intValue(),
            0);
  httplib::Client plain("127.0.0.1", hosts_.upload().port());
  // Ending the transaction sends no body. The count rises only by the 7-byte chunk, so 5 + 7 = 12.
  auto ended = plain.Post(httplib::append_query_params("/rest/1.0/file/transaction", {{"token", t}, {"fileId", id}}));
  ASSERT_TRUE(ended);
  EXPECT_EQ(backend_->contentBytesReceived(), 12u);
  EXPECT_EQ(backend_->contentBytesReceived("app"), 12u);
  EXPECT_EQ(backend_->contentBytesReceived("other"), 0u);
  // Content given to the backend directly was not received.
  backend_->addContent(platform::Bytes(100, 'x'), "direct.bin", "app");
  EXPECT_EQ(backend_->contentBytesReceived(), 12u);
}

// Chunks go to their files as they arrive (checked on the way); ending the
// transaction stores the same content, with the same digests and chunk
// index, as content stored whole.
TEST_F(StorageServiceTest, TransactionsStoreStreamedChunksWithTheDigestsOfWholeContent) {
  const std::string t = token();
  // 4194304 is 4 MiB. The two sizes give one chunk of 1000 bytes and three chunks: 4 MiB, 4 MiB
  // and 1000.
  const std::size_t chunk = 4194304;
  httplib::Client up("127.0.0.1", hosts_.upload().port());
  auto parse = [](const httplib::Result& r) {
    return r ? platform::JSONSerialization::JSONObjectWithString(r->body).value_or(platform::Value())
             : platform::Value();
  };
  for (const std::size_t size : {std::size_t{1000}, 2 * chunk + 1000}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // The pattern depends on both the position and `size`, so the chunks differ from each other
    // and between the two runs.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977 + size) & 0xff);
    // A separate backend, with its own temporary folder, stores the same bytes whole. Its digests
    // and chunk index are the reference.
    StorageBackend whole;
    const auto expected = whole.addContent(platform::Bytes(bytes.begin(), bytes.end()), "x.bin");
    // This rounds up: 1000 gives 1, and 2*4194304+1000 gives 3.
    const std::size_t number = (size + chunk - 1) / chunk;
    const auto begun = get(hosts_.upload(), "/rest/1.0/file/transaction",
                           {{"token", t}, {"size", std::to_string(size)}, {"number", std::to_string(number)},
                            {"ext", "bin"}});
    const std::string id = begun["data"]["id"].text();
    ASSERT_FALSE(id.empty());
    auto piece = [&](std::size_t sequence) { return bytes.substr((sequence - 1) * chunk, chunk); };
    auto post = [&](const std::string& sequence, const std::string& part, const std::string& md5, bool fieldsFirst) {
      httplib::MultipartFormDataItems fields{{"token", t, "", ""}, {"fileId", id, "", ""}, {"sequence", sequence, "", ""}};
      if (!md5.empty()) fields.push_back({"md5", md5, "", ""});
      const httplib::MultipartFormData file{"file", part, "c.bin", "application/octet-stream"};
      // With fieldsFirst false, the part goes in front, so it arrives before fileId and sequence
      // are known. The service must hold the part before it learns which chunk it is.
      fields.insert(fieldsFirst ? fields.end() : fields.begin(), file);
      return parse(up.Post("/rest/1.0/file/chunk", fields))["code"].intValue();
    };
    struct Case {
      const char* name;
      std::size_t sequence;
      std::string part, md5;
      bool fieldsFirst;
      int code;
    };
    // "one byte short" sends the right MD5 of its own bytes, so only its length gives 409. The
    // sequence number+1 is outside the transaction and answers 400. The last chunk goes first,
    // with its fields after the part.
    std::vector<Case> cases{
        {"wrong md5", 1, piece(1), std::string(32, '0'), true, kStorageCodeBadContent},
        {"one byte short", 1, piece(1).substr(1), md5Hex(piece(1).substr(1)), true, kStorageCodeBadContent},
        {"no such sequence", number + 1, "x", "", true, kStorageCodeBadRequest},
        {"fields after the part", number, piece(number), md5Hex(piece(number)), false, 0},
    };
    // The chunks before the last are sent without an MD5, so only their length is checked.
    for (std::size_t k = 1; k < number; ++k) cases.push_back({"without md5", k, piece(k), "", true, 0});
    // A chunk stored again, after the chunks were joined as they came or not.
    if (number > 1) cases.push_back({"sent again", 1, piece(1), md5Hex(piece(1)), true, 0});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(post(std::to_string(c.sequence), c.part, c.md5, c.fieldsFirst), c.code);
    }
    // Every stored part was moved or removed.
    EXPECT_TRUE(std::filesystem::is_empty(backend_->incomingFolder()));
    const auto sent = hosts_.upload().lastRequest();
    ASSERT_TRUE(sent && sent->part("file"));
    // The last request was the 1000-byte last chunk in the one-chunk run and chunk 1 sent again (4
    // MiB) in the three-chunk run. The recorded part keeps its bytes only when `size` is within
    // kRecordedContentLimit.
    EXPECT_EQ(sent->part("file")->size, std::min(size, chunk));
    EXPECT_EQ(sent->part("file")->content.empty(), size > kRecordedContentLimit);

    // Sent as form parameters; every chunk is present by now, so ending succeeds.
    auto ended = parse(up.Post("/rest/1.0/file/transaction", httplib::Params{{"token", t}, {"fileId", id}}));
    ASSERT_EQ(ended["code"].intValue(), 0) << ended["msg"].text();
    EXPECT_EQ(ended["data"]["md5"].text(), expected.md5);
    EXPECT_EQ(ended["data"]["gcid"].text(), expected.gcid);
    // The stored name is the transaction's id with the "ext" given when it began.
    EXPECT_EQ(ended["data"]["name"].text(), id + ".bin");
    EXPECT_EQ(backend_->contentBytes(id), platform::Bytes(bytes.begin(), bytes.end()));
    // The index entries match the reference chunk by chunk: MD5, reference key and length.
    const auto chunks = backend_->chunkInfo(id), wholeChunks = whole.chunkInfo(expected.id);
    ASSERT_EQ(chunks.size(), number);
    ASSERT_EQ(wholeChunks.size(), number);
    for (std::size_t k = 0; k < number; ++k) {
      EXPECT_EQ(chunks[k]["md5"].text(), wholeChunks[k]["md5"].text());
      EXPECT_EQ(chunks[k]["referenceKey"].text(), wholeChunks[k]["referenceKey"].text());
      EXPECT_EQ(chunks[k]["chunSize"].intValue(), wholeChunks[k]["chunSize"].intValue());
    }
  }
}

}  // namespace
}  // namespace localsvc
