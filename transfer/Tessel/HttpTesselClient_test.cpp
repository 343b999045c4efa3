// The file-storage client over real HTTP against the local file-storage
// service on its three hosts, with virtual time on both sides.
#include "transfer/Tessel/HttpTesselClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/ui/application.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/DigestAdditions.h"
#include "service/Utils/test_support.h"
#include "testing/storage_service.h"
#include "transfer/Tessel/TesselExtensions.h"
#include "transfer/Tessel/test_support.h"

namespace {

using platform::Bytes;
using platform::Value;

using tesseltest::Outcome;
using tesseltest::paramsOf;

class TesselClientTest : public tesseltest::TesselTransferTest {
 protected:
  // Asks the service for a token and fails the current test if it errs; the assertion returns only
  // from this helper, so the caller goes on.
  void fetchToken() {
    Outcome<std::optional<TesselToken>> o;
    client_->checkTokenWithSuccess(o.success(), o.fail());
    wait(o);
    ASSERT_FALSE(o.error);
  }
  // Moves virtual time, pumping the main loop at every due timer and letting
  // each request then in flight come back before time moves on: the service
  // checks a request's timestamp at the virtual time at which it was sent, so
  // its freshness never depends on how fast the machine answers.
  void advance(double seconds) {
    auto settle = [this] {
      loop().runUntilIdle();
      ASSERT_TRUE(loop().runUntil([this] { return client_->operations().empty(); })) << "a request never came back";
      loop().runUntilIdle();
    };
    settle();
    platform::Clock::advance(seconds, settle);
    settle();
  }
};

TEST_F(TesselClientTest, SetUpGivesQueuesAndThePathTable) {
  // In the production set, the upload, download and thumbnail queues run 2, 1 and 3 operations at
  // once, a chunk gets two tries, and key and secret are the environment's placeholder.
  auto production = HttpTesselClient::init();
  EXPECT_EQ(production->uploadQueue()->maxConcurrentOperationCount(), 2);
  EXPECT_EQ(production->downloadQueue()->maxConcurrentOperationCount(), 1);
  EXPECT_EQ(production->thumbnailQueue()->maxConcurrentOperationCount(), 3);
  EXPECT_EQ(production->uploadQueue()->name(), "com.verdix.t.tessel.sdk.upload");
  EXPECT_EQ(production->chunkRetryCount(), 2);
  EXPECT_EQ(production->uid(), "uid");
  EXPECT_EQ(production->acl(), "acl");
  EXPECT_EQ(production->appKey(), QMEnvConfig::tesselPlaceholderCredential());
  EXPECT_EQ(production->appSecret(), QMEnvConfig::tesselPlaceholderCredential());
  // A key path is a version prefix, "1_1." for 1.1, followed by a path key. The key picks both the
  // host and the path. A key the table lacks gives an empty address.
  EXPECT_EQ(production->addressForKeyPath(std::string("1_1.") + kTesselChunkHead),
            "http://up.tessel.verdix.com/rest/1.1/file/chunk/head");
  EXPECT_EQ(production->addressForKeyPath(std::string("1_2.") + kTesselDlPackage),
            "http://dl.tessel.verdix.com/rest/1.2/package");
  EXPECT_EQ(production->addressForKeyPath(std::string("1_0.") + kTesselTokenPath),
            "http://api.tessel.verdix.com/rest/1.0/token");
  EXPECT_EQ(production->addressForKeyPath("1_2.kTesselNoSuchKey"), "");
  EXPECT_TRUE(production->backgroundSessionManager());
  // Every client, the test's included, shares one background session manager.
  EXPECT_EQ(production->backgroundSessionManager(), client_->backgroundSessionManager());
  EXPECT_TRUE(production->isRefreshTimerRunning());

  // The pre-release set has no version label and works the same; the scheme is the set's.
  TesselConfig pre = TesselConfig::preOnlineConfig();
  EXPECT_FALSE(pre.version);
  pre.useHTTPS = true;
  EXPECT_EQ(HttpTesselClient::initWithConfig(pre)->addressForKeyPath(std::string("1_0.") + kTesselFileMeta),
            "https://203.0.113.30/rest/1.0/file/meta");
}

TEST_F(TesselClientTest, EnvelopeTurnsCodesIntoErrors) {
  struct Case {
    const char* body;
    bool dictionary;
    std::int64_t code;  // 0: no error
    std::string msg;
  };
  // Code 0 or no code gives the dictionary and no error. A nonzero code gives no dictionary and an
  // error in the Tessel domain with the code and message, empty if none came. An empty body gives
  // neither. Text that is not JSON gives the parser's error, with the code listed.
  const Case cases[] = {
      {R"({"code": 0, "data": {"a": 1}})", true, 0, ""},
      {R"({"data": 1})", true, 0, ""},
      {R"({"code": 3, "msg": "bad"})", false, 3, "bad"},
      {R"({"code": 3})", false, 3, ""},
      {"", false, 0, ""},
      {"not json", false, 3840, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    platform::OptionalError error;
    const std::string body = c.body;
    auto json = HttpTesselClient::JSONDictWithData(Bytes(body.begin(), body.end()), &error);
    EXPECT_EQ(json.has_value(), c.dictionary);
    EXPECT_EQ(error ? error->code : 0, c.code);
    if (c.code == 3) {
      EXPECT_EQ(error->domain, TesselErrorDomain);
      EXPECT_EQ(error->userInfo["msg"].text(), c.msg);
    }
  }
  // A metadata entry's "name" fills appKey; its "appKey" is not read.
  auto meta = TesselFileMetadata::JSONKeyPathsByPropertyKey().model(
      Value{{"id", "F"}, {"name", "the-app"}, {"appKey", "other"}, {"size", 5}});
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->appKey, "the-app");
  EXPECT_EQ(meta->tesselId, "F");
}

TEST_F(TesselClientTest, TokenIsSignedAsTheServiceChecksAndRenewedOnlyWithinTheMargin) {
  // Tokens now live 1'000'000 ms; the client keeps as expiry the fetch time in milliseconds plus
  // that life.
  backend_->setTokenLife(1'000'000);
  const double start = platform::Clock::now();
  fetchToken();
  auto tokenRequests = requestsTo(hosts_.api(), "/rest/1.0/token");
  ASSERT_EQ(tokenRequests.size(), 1u);
  const auto params = paramsOf(tokenRequests[0]);
  EXPECT_EQ(params.size(), 3u);  // appKey, timestamp, signature; no token
  // The signature is the MD5 of appKey, timestamp and secret concatenated in that order, as the
  // service checks it.
  EXPECT_EQ(params.at("signature"), tessel_MD5String("test-app" + params.at("timestamp") + "test-secret"));
  EXPECT_EQ(client_->tokenExpireTime(), static_cast<std::uint64_t>(start * 1000) + 1'000'000);
  EXPECT_FALSE(client_->tesselToken().empty());

  // Each step: move to `left` ms before expiry, then make a call; does it renew first?
  struct Step {
    std::int64_t left;
    bool renews;
  };
  // The renewal margin is 300'000 ms: with 300'001 ms left the token is still used, and with
  // exactly 300'000 left a call renews it first.
  const Step steps[] = {{300'001, false}, {300'000, true}};
  int issued = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.left);
    // For left = 300'000 the target is start + (1'000'000 − 300'000) / 1000 = start + 700 s;
    // advance covers the rest from wherever the clock now stands.
    const double target = start + (1'000'000 - step.left) / 1000.0;
    advance(target - platform::Clock::now());
    EXPECT_EQ(client_->needRefreshToken(), step.renews);
    Outcome<TesselTransaction> o;
    // An all-zero MD5 is not held, so a NotFound answer shows the query reached the service after
    // any renewal.
    client_->queryFileWithMd5(std::string(32, '0'), "", "", o.success(), o.fail());
    wait(o);
    EXPECT_EQ(o.error->code, localsvc::kStorageCodeNotFound);  // the service answered the query itself
    // Each renewing step adds one token issued by the service.
    issued += step.renews;
    EXPECT_EQ(backend_->tokensIssued(), issued);
  }
  // A token past its expiry is renewed although it is not empty.
  client_->stopRefreshTokenTimer();
  advance(2000);
  EXPECT_TRUE(client_->needRefreshToken());
}

TEST_F(TesselClientTest, AFailedTokenRequestStopsTheCallAndKeepsTheOldToken) {
  // A wrong secret: the service refuses the token request's signature.
  client_->setAppKey("test-app", "wrong-secret");
  Outcome<TesselTransaction> refused;
  client_->queryFileWithMd5(std::string(32, '0'), "", "", refused.success(), refused.fail());
  wait(refused);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, TesselErrorDomain);
  EXPECT_EQ(refused.error->code, localsvc::kStorageCodeBadSignature);
  EXPECT_EQ(refused.error->userInfo["msg"].text(), "signature mismatch");
  EXPECT_EQ(hosts_.upload().requestCount(), 0u);

  client_->setAppKey("test-app", "test-secret");
  client_->stopRefreshTokenTimer();  // only the call renews here
  // With a 400 s life, only 200 s remain after 200 s. That is inside the 300 s margin, so the next
  // call must renew first.
  backend_->setTokenLife(400'000);
  fetchToken();
  const std::string token = client_->tesselToken();
  advance(200);  // stale now
  // The renewal is refused once with code 7; the call fails with that code and message, the old
  // token stays, and the query is not sent.
  hosts_.api().script("GET", "/rest/1.0/token", {.body = localsvc::StorageService::envelope(7, "busy"), .times = 1});
  Outcome<TesselTransaction> o;
  client_->queryFileWithMd5(std::string(32, '0'), "", "", o.success(), o.fail());
  wait(o);
  EXPECT_EQ(o.error->code, 7);
  EXPECT_EQ(o.error->userInfo["msg"].text(), "busy");
  EXPECT_EQ(client_->tesselToken(), token);
  EXPECT_EQ(hosts_.upload().requestCount(), 0u);

  // An answer without a token object is a failure, not an empty token.
  hosts_.api().script("GET", "/rest/1.0/token", {.body = "", .times = 1});
  Outcome<std::optional<TesselToken>> empty;
  client_->checkTokenWithSuccess(empty.success(), empty.fail());
  wait(empty);
  EXPECT_EQ(empty.error->domain, platform::kJSONModelErrorDomain);
  EXPECT_EQ(client_->tesselToken(), token);
}

TEST_F(TesselClientTest, TheTimerRenewsOnlyWhileTheApiHostIsReachable) {
  backend_->setTokenLife(400'000);
  fetchToken();
  // Moves time, then waits until a renewal the timer sent has come back.
  auto tokensAfter = [&](double seconds) {
    advance(seconds);
    EXPECT_TRUE(loop().runUntil([&] { return !client_->needRefreshToken(); }));
    return backend_->tokensIssued();
  };
  EXPECT_EQ(tokensAfter(90), 1);  // 310 s left: fresh
  EXPECT_EQ(tokensAfter(30), 2);  // 280 s left at the tick: renewed by the timer

  // Sets the reachability and waits until the event queue handled the change and the refresh timer
  // reached the expected state.
  auto setNetwork = [&](platform::NetworkStatus status, bool running) {
    platform::NetworkMonitor::shared().setStatus(status);
    ASSERT_TRUE(loop().runUntil([&] {
      client_->eventQueue()->waitUntilAllOperationsAreFinished();
      return client_->isRefreshTimerRunning() == running;
    }));
  };
  // While the api host is unreachable the timer stays stopped: 600 s pass, the token expires, and
  // no request goes out.
  setNetwork(platform::NetworkStatus::NotReachable, false);
  const auto requests = hosts_.api().requestCount();
  advance(600);  // the token expires; no tick
  EXPECT_EQ(hosts_.api().requestCount(), requests);
  EXPECT_EQ(backend_->tokensIssued(), 2);

  setNetwork(platform::NetworkStatus::ReachableViaWWAN, true);
  // Reachability restarts the timer from zero with its first tick at 30 s, so 29 s send nothing
  // and one more second sends the renewal.
  advance(29);  // restarted from zero: no tick yet
  EXPECT_EQ(backend_->tokensIssued(), 2);
  advance(1);
  ASSERT_TRUE(loop().runUntil([&] { return backend_->tokensIssued() == 3 && !client_->needRefreshToken(); }));
}

TEST_F(TesselClientTest, HeadQueriesFindHeldContentAndRefuseWithoutADigest) {
  const Bytes content = utils_test::pseudoRandomBytes(300'000, 42);
  const auto stored = backend_->addContent(content, "photo.jpg", "test-app");
  auto digests = HttpTesselClient::calcMD5AndGCID(*platform::InputStream::withData(content));
  ASSERT_TRUE(digests);
  const std::string md5 = (*digests)["md5"].text(), gcid = (*digests)["gcid"].text();
  fetchToken();

  struct Case {
    const char* name;
    std::string md5, gcid, ext;
    std::int64_t code;  // 0: found
    std::vector<std::string> sent;  // parameters sent, besides "token"; empty: nothing sent
  };
  // Empty digests are left out of the query, and the extension is sent only when non-empty. With
  // neither digest, the client fails with kTesselErrorNoDigest before sending anything.
  const Case cases[] = {
      {"md5 and gcid", md5, gcid, "jpg", 0, {"ext", "gcid", "md5"}},
      {"md5 alone", md5, "", "jpg", 0, {"ext", "md5"}},
      {"gcid alone", "", gcid, "", 0, {"gcid"}},
      {"not held", std::string(32, 'a'), "", "", localsvc::kStorageCodeNotFound, {"md5"}},
      {"no digest", "", "", "jpg", kTesselErrorNoDigest, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hosts_.clearRequests();
    Outcome<TesselTransaction> o;
    client_->queryFileWithMd5(c.md5, c.gcid, c.ext, o.success(), o.fail());
    wait(o);
    if (c.code == 0) {
      ASSERT_TRUE(o.value);
      EXPECT_EQ(o.value->tesselId, stored.id);
      // The found record carries the held id, the size, the uploaded status and both digests.
      EXPECT_EQ(o.value->size, content.size());
      EXPECT_EQ(o.value->status, kTesselStatusUploaded);
      EXPECT_EQ(o.value->gcid, gcid);
      EXPECT_EQ(o.value->md5, md5);
    } else {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->domain, TesselErrorDomain);
      EXPECT_EQ(o.error->code, c.code);
    }
    auto sent = requestsTo(hosts_.upload(), "/rest/1.1/file/head");
    ASSERT_EQ(sent.size(), c.sent.empty() ? 0u : 1u);
    if (sent.empty()) continue;
    auto params = paramsOf(sent[0]);
    EXPECT_EQ(params.at("token"), client_->tesselToken());
    params.erase("token");
    std::vector<std::string> keys;
    // The parameters come from an ordered map, so the keys, and each case's list, are in
    // alphabetical order.
    for (auto& [k, v] : params) keys.push_back(k);
    EXPECT_EQ(keys, c.sent);
  }

  // The chunk query: the chunk's content id in upper case finds the held chunk.
  const std::string cid = cid_hexString(content);
  struct ChunkCase {
    const char* name;
    std::string md5, gcid;
    std::int64_t code;
  };
  const ChunkCase chunkCases[] = {
      {"content id", "", cid, 0},
      {"md5", tessel_MD5String(content), "", 0},
      {"not held", "", std::string(40, 'A'), localsvc::kStorageCodeNotFound},
      {"no digest", "", "", kTesselErrorNoDigest},
  };
  for (const auto& c : chunkCases) {
    SCOPED_TRACE(c.name);
    Outcome<Value> o;
    // The chunk lookup names the transaction and the 1-based sequence, and needs a digest here
    // too.
    client_->queryChunkWithId("TX-1", c.md5, c.gcid, 3, o.success(), o.fail());
    wait(o);
    EXPECT_EQ(o.error ? o.error->code : 0, c.code);
  }
  // The first chunk query is the content-id case: the content id travels as "gcid", and the empty
  // md5 is left out.
  auto chunkQuery = requestsTo(hosts_.upload(), "/rest/1.1/file/chunk/head").front();
  EXPECT_EQ(paramsOf(chunkQuery),
            (std::map<std::string, std::string>{
                {"fileId", "TX-1"}, {"gcid", cid}, {"sequence", "3"}, {"token", client_->tesselToken()}}));
}

TEST_F(TesselClientTest, CancelByMethodAndPathCancelsOnlyTheMatchingRequests) {
  const auto stored = backend_->addContent(Bytes(10, 1), "v.mp4", "test-app");
  fetchToken();
  // Both answers stall, so each request stays in flight until released or cancelled.
  const localsvc::ScriptedAnswer stall{.body = "#EXTM3U\n", .contentType = "text/plain",
                                      .fault = localsvc::Fault::Stall};
  hosts_.api().script("*", "/rest/1.2/stream/task", stall);
  hosts_.api().script("GET", "/rest/1.2/stream/content", stall);
  const auto before = hosts_.api().requestCount();
  Outcome<std::optional<TesselTaskStatus>> get;
  Outcome<Value> post, content;
  client_->getStreamTaskInfoWithId(stored.id, 0, get.success(), get.fail());
  client_->commitStreamTaskWithId(stored.id, 0, post.success(), post.fail());
  client_->getStreamContentWithId(stored.id, 0, content.success(), content.fail());
  // All three requests must have reached the service before any cancelling starts.
  ASSERT_TRUE(hosts_.api().waitForRequests(before + 3));

  const std::string taskAddress = client_->addressForKeyPath(std::string("1_2.") + kTesselStreamTask);
  // Cancelling by method and address ends only the POST to the task address; the GET to the same
  // address keeps running.
  client_->cancelAllHTTPOperationsWithMethod("POST", taskAddress);
  wait(post);
  EXPECT_TRUE(post.error->is(platform::kURLErrorDomain, platform::kURLErrorCancelled));
  EXPECT_FALSE(get.done);

  // With no method, every request to the task address is cancelled, while the content request on
  // another path is untouched.
  client_->cancelAllHTTPOperationsWithMethod(std::nullopt, taskAddress);
  wait(get);
  EXPECT_TRUE(get.error->is(platform::kURLErrorDomain, platform::kURLErrorCancelled));
  EXPECT_FALSE(content.done);

  // Released until it answers (a release reaches only answers already stalled).
  ASSERT_TRUE(loop().runUntil([&] {
    hosts_.api().releaseStalls();
    return content.done;
  }));
  EXPECT_EQ(content.value->text(), "#EXTM3U\n");
}

TEST_F(TesselClientTest, ChunkMetadataAndInformationAreListsOfModels) {
  // 4'194'305 bytes make two chunks: 4'194'304 bytes, then 1 byte at offset 4'194'304.
  const Bytes content = utils_test::pseudoRandomBytes(4'194'305, 5);
  const auto stored = backend_->addContent(content, "big.bin", "test-app");
  Outcome<std::vector<TesselChunkMetadata>> meta;
  // The unknown chunk id gets no entry, which leaves two.
  client_->getChunkMetaWithId({stored.id + "#1", stored.id + "#2", "unknown#1"}, meta.success(), meta.fail());
  wait(meta);
  ASSERT_TRUE(meta.value) << meta.error->localizedDescription();
  ASSERT_EQ(meta.value->size(), 2u);
  EXPECT_EQ((*meta.value)[1].sequence, 2);
  EXPECT_EQ((*meta.value)[1].length, 1u);
  EXPECT_EQ((*meta.value)[1].offset, 4'194'304u);
  EXPECT_EQ((*meta.value)[1].md5, tessel_MD5String(Bytes(content.end() - 1, content.end())));
  const auto sent = requestsTo(hosts_.api(), "/rest/1.0/chunk/meta").front();
  // Ids are joined with "|" into one query field, and the request also carries uid and acl as a
  // cookie.
  EXPECT_EQ(sent.queryValue("chunkIds"), stored.id + "#1|" + stored.id + "#2|unknown#1");
  EXPECT_EQ(sent.header("Cookie"), "TESSEL_UID=uid;TESSEL_ACL=acl");
  // The acl parameter is the MD5 of chunkIds, timestamp, uid, acl and secret concatenated in that
  // order.
  EXPECT_EQ(sent.queryValue("acl"),
            tessel_MD5String(sent.queryValue("chunkIds") + sent.queryValue("timestamp") + "uid" + "acl" + "test-secret"));

  Outcome<std::vector<TesselChunkInfo>> info;
  client_->getFileChunkInfoWithId(stored.id, info.success(), info.fail());
  wait(info);
  ASSERT_EQ(info.value->size(), 2u);
  EXPECT_EQ((*info.value)[0].chunSize, 4'194'304u);
  // The first chunk's reference key is the content id of its bytes (all but the last byte), turned
  // into bytes and back into hex.
  EXPECT_EQ((*info.value)[0].referenceKey,
            hexDescription(qpnDataWithHexBytes(cid_hexString(Bytes(content.begin(), content.end() - 1)))));
  ASSERT_EQ((*info.value)[1].vdxList.size(), 1u);
  EXPECT_EQ((*info.value)[1].vdxList[0].vdxKey, stored.id + "#2");

  // Entries that do not map are left out; an empty list is a list.
  hosts_.api().script("GET", "/rest/1.0/chunkinfo",
                      {.body = R"({"code":0,"data":[{"chunkNo":"x"},{"chunkNo":4,"md5":"m"}]})", .times = 1});
  hosts_.api().script("GET", "/rest/1.0/chunk/meta", {.body = R"({"code":0,"data":[]})", .times = 1});
  Outcome<std::vector<TesselChunkInfo>> partial;
  client_->getFileChunkInfoWithId(stored.id, partial.success(), partial.fail());
  Outcome<std::vector<TesselChunkMetadata>> none;
  client_->getChunkMetaWithId({"a#1"}, none.success(), none.fail());
  wait(partial);
  wait(none);
  ASSERT_EQ(partial.value->size(), 1u);
  EXPECT_EQ((*partial.value)[0].chunkNo, 4);
  EXPECT_TRUE(none.value->empty());
}

TEST_F(TesselClientTest, StreamAddressesAndTranscodingTasks) {
  const Bytes video = utils_test::pseudoRandomBytes(5000, 8);
  const auto stored = backend_->addContent(video, "v.mp4", "test-app");
  struct Case {
    const char* name;
    std::uint64_t type;
    std::map<std::string, std::string> own;  // parameters besides token, timestamp, acl
  };
  // Type 0 asks the transcoding module for an HLS playlist; type 1 asks for the original, whose
  // answer is the stored bytes.
  const Case cases[] = {
      {"transcoded", 0, {{"fileId", stored.id}, {"module", "mts"}, {"format", "hls"}}},
      {"original", 1, {{"fileId", stored.id}, {"module", "clouddrive"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hosts_.clearRequests();
    Outcome<Value> o;
    client_->getStreamContentWithId(stored.id, c.type, o.success(), o.fail());
    wait(o);
    ASSERT_TRUE(o.value) << o.error->localizedDescription();
    if (c.type == 0) {
      EXPECT_EQ(o.value->text().rfind("#EXTM3U", 0), 0u);
    } else {
      EXPECT_EQ(o.value->bytes(), video);
    }
    auto params = paramsOf(requestsTo(hosts_.api(), "/rest/1.2/stream/content").front());
    // Every stream request carries token, timestamp and acl exactly once; what remains must be the
    // case's own parameters.
    for (const char* k : {"token", "timestamp", "acl"}) EXPECT_EQ(params.erase(k), 1u) << k;
    EXPECT_EQ(params, c.own);
  }

  // A refusal in an envelope is a failure; an empty answer fails with 703.
  Outcome<Value> missing;
  client_->getStreamContentWithId("no-such-file", 0, missing.success(), missing.fail());
  wait(missing);
  // A NotFound in the envelope comes back as the failure. An empty body has no envelope and fails
  // with kTesselErrorEmptyResponse and the message shown.
  EXPECT_EQ(missing.error->code, localsvc::kStorageCodeNotFound);
  hosts_.api().script("GET", "/rest/1.2/stream/content", {.body = "", .times = 1});
  Outcome<Value> empty;
  client_->getStreamContentWithId(stored.id, 0, empty.success(), empty.fail());
  wait(empty);
  EXPECT_EQ(empty.error->code, kTesselErrorEmptyResponse);
  EXPECT_EQ(empty.error->userInfo["msg"].text(), "Tessel server returns emtpy response");

  // Tasks: no level sends no "tLevel"; level 0 sends "0".
  for (std::int64_t level : {std::int64_t{-1}, std::int64_t{0}}) {
    Outcome<Value> commit;
    client_->commitStreamTaskWithId(stored.id, 0, level, commit.success(), commit.fail());
    wait(commit);
    ASSERT_TRUE(commit.value);
    auto sent = requestsTo(hosts_.api(), "/rest/1.2/stream/task").back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.form.count("tLevel"), level == -1 ? 0u : 1u);
    if (level == 0) {
      EXPECT_EQ(sent.formValue("tLevel"), "0");
    }
  }
  Outcome<std::optional<TesselTaskStatus>> status;
  client_->getStreamTaskInfoWithId(stored.id, 0, status.success(), status.fail());
  wait(status);
  ASSERT_TRUE(status.value && *status.value);
  EXPECT_EQ((*status.value)->status, 2u);
  EXPECT_DOUBLE_EQ((*status.value)->progress, 100.0);
  // An answer that does not map gives no model, and no error.
  hosts_.api().script("GET", "/rest/1.2/stream/task", {.body = R"({"code":0,"data":{"status":"x"}})", .times = 1});
  Outcome<std::optional<TesselTaskStatus>> unmapped;
  client_->getStreamTaskInfoWithId(stored.id, 0, unmapped.success(), unmapped.fail());
  wait(unmapped);
  ASSERT_TRUE(unmapped.value);
  EXPECT_FALSE(*unmapped.value);
}

class PercentRecorder : public TesselAPIDelegate {
 public:
  void sendDownloadPercentage(double percentage) override { last = percentage; }
  // Stays -1 until the client reports a download percentage.
  double last = -1;
};

TEST_F(TesselClientTest, PackageDownloadWritesTheWholeAnswerToTheDestination) {
  const auto a = backend_->addContent(Bytes{'a', 'b', 'c'}, "a.txt", "test-app");
  const auto b = backend_->addContent(utils_test::pseudoRandomBytes(1000, 1), "b.bin", "test-app");
  auto delegate = std::make_shared<PercentRecorder>();
  client_->setAPIDelegate(delegate);
  const std::string destination = root_.path() + "/photos.tar";
  // The destination already holds other bytes; the exact archive size checked below shows they
  // were replaced, not appended to.
  std::ofstream(destination) << "old content that must go";
  Outcome<Value> o;
  client_->batchDownloadWithIds({a.id, b.id}, {"/album/a.txt", "b.bin"}, destination, o.success(), o.fail());
  wait(o);
  ASSERT_FALSE(o.error) << o.error->localizedDescription();
  auto archive = platform::readFile(destination);
  ASSERT_TRUE(archive);
  // The answer is a tar archive. a.txt takes a 512-byte header plus 3 bytes padded to 512. b.bin
  // takes a header plus 1000 bytes padded to 1024. Then 1024 bytes end the archive. The first
  // path's leading "/" is not stored.
  ASSERT_EQ(archive->size(), 512u + 512u + 512u + 1024u + 1024u);
  EXPECT_EQ(std::string(archive->begin(), archive->begin() + 11), "album/a.txt");
  EXPECT_EQ(std::string(archive->begin() + 512, archive->begin() + 515), "abc");
  EXPECT_DOUBLE_EQ(delegate->last, 100.0);
  const auto sent = requestsTo(hosts_.download(), "/rest/1.2/package").front();
  // File ids and paths are joined with "|" in matching order, and the archive name is the
  // destination's last path component.
  EXPECT_EQ(sent.formValue("fileIds"), a.id + "|" + b.id);
  EXPECT_EQ(sent.formValue("paths"), "/album/a.txt|b.bin");
  EXPECT_EQ(sent.formValue("name"), "photos.tar");
}

TEST_F(TesselClientTest, BackgroundUploadGoesThroughATemporaryFileThatIsRemoved) {
  auto& app = platform::Application::shared();
  // A background session task is chosen only while the application is in the background.
  EXPECT_FALSE(HttpTesselClient::shouldUploadUsingBackgroundSessionTask());
  app.setApplicationState(platform::ApplicationState::Background);
  loop().runUntilIdle();
  EXPECT_TRUE(HttpTesselClient::shouldUploadUsingBackgroundSessionTask());

  fetchToken();
  const Bytes photo = utils_test::pseudoRandomBytes(700'000, 77);
  Value params = client_->parametersWithACLPrefix(std::nullopt);
  params["md5"] = tessel_MD5String(photo);
  std::int64_t lastSent = 0, expected = 0;
  Outcome<Value> done;
  client_->uploadDataWithSessionTask(
      photo, "IMG_0001.JPG", client_->addressForKeyPath(std::string("1_0.") + kTesselUpFilePath), params,
      [&](std::int64_t step, std::int64_t sent, std::int64_t total) {
        EXPECT_EQ(step, 0);
        lastSent = sent, expected = total;
      },
      [&](const Value& answer, const platform::OptionalError& error) {
        if (error) done.error = error;
        done.value = answer;
        done.done = true;
      });
  wait(done);
  ASSERT_FALSE(done.error) << done.error->localizedDescription();
  platform::OptionalError envelopeError;
  auto record = HttpTesselClient::JSONDictWithData(done.value->bytes(), &envelopeError);
  ASSERT_TRUE(record);
  const auto held = backend_->findContent(tessel_MD5String(photo), "");
  ASSERT_TRUE(held);
  EXPECT_EQ((*record)["data"]["id"].text(), held->id);
  EXPECT_EQ(held->name, "IMG_0001.JPG");
  EXPECT_GT(expected, static_cast<std::int64_t>(photo.size()));
  EXPECT_EQ(lastSent, expected);
  // The body went through a temporary file, which is gone once the upload ends.
  EXPECT_TRUE(std::filesystem::is_empty(platform::Paths::tmp()));
  app.reset();
  loop().runUntilIdle();

  // The temporary file's name keeps only the last component of the name given.
  platform::OptionalError error;
  auto stream = platform::InputStream::withData(Bytes{1, 2, 3});
  // "../../escape" is cut to its last component, so the file lands directly in the temporary
  // folder with a name starting "escape-".
  auto path = HttpTesselClient::storeInputStream(*stream, "../../escape", &error);
  ASSERT_TRUE(path);
  EXPECT_EQ(std::filesystem::path(*path).parent_path(), std::filesystem::path(platform::Paths::tmp()));
  EXPECT_EQ(std::filesystem::path(*path).filename().string().rfind("escape-", 0), 0u);
  EXPECT_EQ(platform::readFile(*path), (Bytes{1, 2, 3}));
}

TEST_F(TesselClientTest, AnswersAfterTheClientHasGoneAreDropped) {
  fetchToken();
  // The head answer stalls, keeping the query in flight while the client is dropped.
  hosts_.upload().script("GET", "/rest/1.1/file/head", {.body = "{}", .fault = localsvc::Fault::Stall});
  bool called = false;
  client_->queryFileWithMd5(std::string(32, '0'), "", "", [&](const TesselTransaction&) { called = true; },
                            [&](const platform::Error&) { called = true; });
  ASSERT_TRUE(hosts_.upload().waitForRequests(1));
  std::weak_ptr<HttpTesselClient> gone = client_;
  client_.reset();
  // With only a weak pointer left, the client is destroyed at once, because requests in flight
  // hold no strong reference to it.
  EXPECT_TRUE(gone.expired());  // requests in flight do not keep the client
  loop().runUntil(
      [&] {
        hosts_.upload().releaseStalls();  // the answer comes back meanwhile
        return false;
      },
      0.5);
  // The released answer finds no client, and neither block runs.
  EXPECT_FALSE(called);
}

TEST_F(TesselClientTest, CertificatesAreVerifiedOverHttps) {
  // These hosts serve HTTPS with a certificate the client does not trust by default.
  localsvc::StorageHosts secure(backend_, {.https = true});
  ASSERT_TRUE(secure.start());
  auto client = makeClient(secure, true);
  Outcome<std::optional<TesselToken>> untrusted;
  client->checkTokenWithSuccess(untrusted.success(), untrusted.fail());
  wait(untrusted);
  ASSERT_TRUE(untrusted.error);
  EXPECT_TRUE(untrusted.error->is(platform::kURLErrorDomain, platform::kURLErrorServerCertificateUntrusted));

  // Pinning the api host's certificate through the security policy lets the same request succeed.
  client->setSecurityPolicy({secure.api().certificateFile()});
  Outcome<std::optional<TesselToken>> trusted;
  client->checkTokenWithSuccess(trusted.success(), trusted.fail());
  wait(trusted);
  EXPECT_FALSE(trusted.error);
  EXPECT_FALSE(client->tesselToken().empty());
}

// Of a call's two blocks exactly one is answered, once.
TEST(TesselReply, AnswersOneBlockOnceAndRefusesASecondAnswer) {
  // Records failed checks instead of ending the process, so the refused answers can be counted.
  platform::CheckFailureCapture capture;
  int succeeded = 0, failed = 0;
  auto reply = HttpTesselClient::Reply<int>::make([&](const int&) { ++succeeded; },
                                                  [&](const platform::Error&) { ++failed; });
  // Only the first answer reaches a block; the failure and the second success after it are
  // ignored, and each counts as one failed check.
  reply->succeed(1);
  reply->failWith(platform::Error("test", 1));
  reply->succeed(2);
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(capture.failures().size(), 2u);
}

// The application's clients come from the environment table. Run in a
// process of its own, so that no client exists before.
TEST(TesselSharedClients, ThreeClientsBuiltFromTheEnvironmentTable) {
  // The threadsafe style starts the child process afresh instead of forking this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports its failed checks as its exit code through std::_Exit, which skips
  // destructors and exit handlers. The config is empty before any shared client. Each of the three
  // shared clients is built once, reused, and given its own upload queue. The general one pairs
  // its own key with the table's secret.
  EXPECT_EXIT(
      {
        QMEnvConfig::overrideTableText(R"({
          'tessel_api_up_down': {'default': ['127.0.0.1:1', '127.0.0.1:2', '127.0.0.1:3']},
          'tessel_app_secret': 'local-secret',
        })");
        int failures = 0;
        auto check = [&](bool ok) { failures += !ok; };
        check(!HttpTesselClient::currentTesselConfig());
        auto download = HttpTesselClient::sharedDownloadClient();
        auto upload = HttpTesselClient::sharedUploadClient();
        auto general = HttpTesselClient::sharedPlimboClient();
        check(download != upload && upload != general && download != general);
        check(download == HttpTesselClient::sharedDownloadClient());
        check(general == HttpTesselClient::sharedPlimboClient());
        auto config = HttpTesselClient::currentTesselConfig();
        check(config && config->apiServerHost == "127.0.0.1:1" && config->uploadServerHost == "127.0.0.1:2" &&
              config->downloadServerHost == "127.0.0.1:3" && config->maxUploadConcurrentCount == 2);
        check(upload->addressForKeyPath(std::string("1_1.") + kTesselFileHead) ==
              "http://127.0.0.1:2/rest/1.1/file/head");
        check(general->appKey() == "plimbo" && general->appSecret() == "local-secret");
        check(download->uploadQueue() != upload->uploadQueue());
        std::_Exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TesselClientTest, ANumberPastTheRangeOfItsFieldIsAMalformedAnswer) {
  // 18446744073709551615 reads as the double 2^64, one past the largest
  // size: the answer does not map, whatever the rest of it holds.
  fetchToken();
  // "-1" is below the field's range, and the other two both read as 2^64, past it; each fails as
  // an invalid JSON model value.
  for (const char* size : {"18446744073709551615", "1.8446744073709552e19", "-1"}) {
    SCOPED_TRACE(size);
    hosts_.upload().script("GET", "/rest/1.1/file/head",
                           {.body = std::string(R"({"code":0,"msg":"","data":{"id":"f1","md5":")") + std::string(32, '0') +
                                    R"(","size":)" + size + "}}",
                            .times = 1});
    Outcome<TesselTransaction> o;
    client_->queryFileWithMd5(std::string(32, '0'), "", "", o.success(), o.fail());
    wait(o);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->domain, platform::kJSONModelErrorDomain);
    EXPECT_EQ(o.error->code, platform::kJSONModelErrorInvalidValue);
  }
  // The largest size that a double holds below 2^64 maps exactly.
  hosts_.upload().script("GET", "/rest/1.1/file/head",
                         {.body = R"({"code":0,"msg":"","data":{"id":"f1","size":18446744073709549568}})", .times = 1});
  Outcome<TesselTransaction> o;
  client_->queryFileWithMd5(std::string(32, '0'), "", "", o.success(), o.fail());
  wait(o);
  ASSERT_TRUE(o.value) << (o.error ? o.error->localizedDescription() : "");
  EXPECT_EQ(o.value->size, 18446744073709549568u);
}

}  // namespace
