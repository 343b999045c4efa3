/*
 * Exercises the uploader and URL wrapper end to end against a local service that decodes uploads,
 * checks signatures and answers by script. The fixture starts the service, then an engine with app
 * key "key" and the secret the service knows, and points the upload URL at the service. seed
 * stores packages through the main writer, and storedKeys reads the persisted package file. The
 * tests cover the window table, batch order, the 65,536-byte cap, the three-failure limit,
 * buffer-triggered and real-time sends, single uploads, URL parameters and signatures, the
 * security component and AES.
 */
#include "tracking/Tracker/QKDataUploader.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/optional_components.h"
#include "platform/core/random.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/string_ops.h"
#include "testing/digest.h"
#include "testing/local_service.h"
#include "testing/usage_service.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/QKHttpHelper.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/package_test_support.h"

namespace {

using localsvc::Fault;
using localsvc::ScriptedAnswer;

// The service is built with the same secret, so its signature check passes only while both agree.
constexpr const char* kSecret = "c0ffee-secret";

// Letters and digits that do not compress, `n` long.
std::string randomText(std::size_t n) { return base64EncodedString(platform::Random::bytes(n)).substr(0, n); }

TEST(QKDataUploaderWindow, TheWindowFollowsTheRoundTrip) {
  struct Case {
    std::int32_t window;
    std::int64_t elapsed;
    std::int32_t next;
  };
  // Each row sits at a band's edge. 2499 at 100 ms gives 2499 × 10 / 6 = 4165, and at 101 ms 2499
  // × 100 / 75 = 3332. 2500 is never enlarged. 550 is not shrunk at 1000 ms, while 551 at 301 ms
  // gives 495.
  const Case cases[] = {
      {2000, 80, 3333},  {2000, 200, 2666}, {4000, 50, 4000},   {4000, 1001, 555}, {4000, 1000, 3600},
      {551, 301, 495},   {550, 1000, 550},  {2499, 101, 3332}, {2500, 300, 2500}, {2499, 100, 4165},
      {2500, 0, 2500},   {100, 5000, 555},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QKDataUploader::calPackPackageWindowSize(c.window, c.elapsed), c.next)
        << c.window << " after " << c.elapsed << " ms";
  }
}

class QKDataUploaderTest : public qkpackage_test::PackageFixture {
 protected:
  void SetUp() override {
    PackageFixture::SetUp();
    usage->setPackageDictionary(qkpackage_test::dictionary());
    service.addService(usage);
    // The service runs before the engine starts, so the start's requests reach it.
    ASSERT_TRUE(service.start());
    engine = makeEngine("key");
    runtime = engine->mRuntime();
    runtime->mSoftConfig()->setMAppSecret(kSecret);
    runtime->mSoftConfig()->setMChannel("App Store");
    runtime->mSoftConfig()->setMAppVersion("3.1 beta");
    ASSERT_TRUE(engine->start());
    platform::waitUntilWorkersIdle();  // the start's configuration fetch is over
    // The upload URL is set once the start's work is over.
    runtime->mVariables()->setMUploadUrl(service.baseURL() + "/rest/ur");
    protocol = runtime->mProtocol();
    uploader = runtime->mDataUploader();
  }
  void TearDown() override {
    // Stalled requests are released first; a request held open would keep a worker busy, and the
    // wait below would not end.
    service.releaseStalls();
    platform::waitUntilWorkersIdle();
    service.stop();
    // A security component registered by one test is forgotten before the next.
    platform::OptionalComponents::reset();
    PackageFixture::TearDown();
  }

  // A stored package of the session record and these lines, at `level`.
  std::string seed(const std::vector<std::string>& lines, int level = 5) {
    platform::Clock::advance(1);  // keys of later packages sort after earlier ones
    for (const std::string& line : lines) protocol->mMainWritter()->writeTrace(line);
    const auto key = protocol->mMainWritter()->flush(level);
    EXPECT_TRUE(key);
    return key.value_or("");
  }

  std::size_t sizeOf(const std::string& key) { return protocol->mRecordManager()->package(key)->mData().size(); }

  // Reads the package file itself, so it shows what the store actually kept.
  static std::vector<std::string> storedKeys() {
    return QKPersistentFile::createWithFile(kQKSystemConfigFolder, kQKPackageFile, QKPersistentFile::trackerFile())
        ->allKeys();
  }

  // Runs a batch and waits for its end.
  void runBatch() {
    uploader->upload();
    platform::waitUntilWorkersIdle();
  }

  // The app key "key" matches the engine's, and kSecret matches its configured secret.
  std::shared_ptr<localsvc::UsageService> usage =
      std::make_shared<localsvc::UsageService>("key", kSecret, "unused rc4 key");
  localsvc::LocalService service;
  std::unique_ptr<QKEngine> engine;
  std::shared_ptr<QKRuntime> runtime;
  std::shared_ptr<QKProtocol> protocol;
  std::shared_ptr<QKDataUploader> uploader;
};

// The level-9 package goes alone first. The two level-5 packages follow in one batch, newest
// first, and the oldest carries the session string and number 0.
TEST_F(QKDataUploaderTest, ABatchReachesTheServiceBehindItsCrcAndLeavesTheStore) {
  const std::string session = protocol->generateSessionString();
  seed({"a||1", "a||2"});
  seed({"b||1"});
  seed({"c||1"}, 9);
  runBatch();  // the level-9 package alone, then the two others together
  const auto uploads = usage->packageUploads();
  ASSERT_EQ(uploads.size(), 2u);
  ASSERT_EQ(uploads[0].packages.size(), 1u);
  EXPECT_EQ(uploads[0].packages[0].traces, std::vector<std::string>{"c||1"});
  ASSERT_EQ(uploads[1].packages.size(), 2u);
  EXPECT_EQ(uploads[1].packages[0].traces, std::vector<std::string>{"b||1"});
  EXPECT_EQ(uploads[1].packages[1].traces, (std::vector<std::string>{"a||1", "a||2"}));
  EXPECT_EQ(uploads[1].packages[1].session, session);
  EXPECT_EQ(uploads[1].packages[1].number, 0u);
  for (const auto& upload : uploads) {
    EXPECT_EQ(upload.version, "1.0");
    EXPECT_FALSE(upload.dd);
  }
  EXPECT_TRUE(storedKeys().empty());
  EXPECT_EQ(usage->refusedCount(), 0);

  const auto request = service.lastRequest();
  ASSERT_TRUE(request);
  const auto* part = request->part("resources");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->filename, "resources");
  // The first two bytes of the part, which belong to the CRC prefix, are zero.
  EXPECT_EQ(part->content.substr(0, 2), std::string(2, '\0'));
}

TEST_F(QKDataUploaderTest, TheWindowFollowsEachRoundTripOfARun) {
  // Packages of more than 2,000 bytes: one per batch at every window below.
  for (int i = 0; i < 5; ++i) seed({randomText(3000)});
  struct Step {
    double seconds;  // the round trip
    std::int32_t window;
  };
  // Traced through the run. 4000 succeeds in 50 ms and stays 4000: above 2,999 there is no
  // doubling, and above 2,499 no growth. 1.5 s resets it to 555. At 80 ms, 555 doubles to 1110,
  // then 1110 × 10 / 6 = 1850. At 200 ms it doubles to 3700, which is kept. At 500 ms it becomes
  // 3700 × 9 / 10 = 3330.
  const Step steps[] = {{0.050, 4000}, {1.500, 555}, {0.080, 1850}, {0.200, 3700}, {0.500, 3330}};
  // Stall holds each of the five requests until released, so the test sets the clock, and with it
  // the measured round trip, before the answer goes out.
  service.script("POST", "/rest/ur", {.body = R"({"success":"success"})", .fault = Fault::Stall, .times = 5});
  uploader->upload();
  std::size_t requests = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.seconds);
    ASSERT_TRUE(service.waitForRequests(++requests));
    // The clock advance becomes the elapsed time the uploader measures.
    platform::Clock::advance(step.seconds);
    service.releaseStalls();
    // The next request, or the end of the run, shows the window in force.
    if (requests < std::size(steps)) {
      // The window is resized before the next batch is taken, so once the next request arrives the
      // new window is in place.
      ASSERT_TRUE(service.waitForRequests(requests + 1));
    } else {
      platform::waitUntilWorkersIdle();
    }
    EXPECT_EQ(uploader->mPackPackageSize(), step.window);
    // After each exchange, the writer's limit is three times the window.
    EXPECT_EQ(protocol->mMainWritter()->mMaxTraceBufferSize(), step.window * 3);
  }
  platform::waitUntilWorkersIdle();
  EXPECT_TRUE(storedKeys().empty());
  // All five packages were sent, and the running flag is cleared.
  EXPECT_FALSE(uploader->mIsUploading());
}

TEST_F(QKDataUploaderTest, ARunStopsBeforePassing64KiB) {
  std::vector<std::string> keys;
  // Random 22,000-byte lines keep each package near that size, so three fit under 65,536 and a
  // fourth does not.
  for (int i = 0; i < 4; ++i) keys.push_back(seed({randomText(22000)}));
  std::size_t three = 0;
  for (int i = 0; i < 3; ++i) three += sizeOf(keys[i]);
  ASSERT_LE(three, 65536u);
  ASSERT_GT(three + sizeOf(keys[3]), 65536u);
  runBatch();
  EXPECT_EQ(usage->packageUploads().size(), 3u);
  EXPECT_EQ(storedKeys(), std::vector<std::string>{keys[0]});  // the oldest waits for the next run
  runBatch();
  EXPECT_TRUE(storedKeys().empty());
}

TEST_F(QKDataUploaderTest, ThreeFailuresInARowEndARunAndKeepThePackages) {
  for (int i = 0; i < 3; ++i) seed({"line " + std::to_string(i)});
  struct Case {
    const char* what;
    std::vector<ScriptedAnswer> answers;  // in order, one request each
    std::size_t requests;
    std::size_t left;
  };
  // Each of these fails: a "fail" member, a non-JSON body with status 500, a cut connection, and
  // an object without the member.
  const ScriptedAnswer noSuccess{.body = R"({"success":"fail"})", .times = 1};
  const ScriptedAnswer noJson{.status = 500, .body = "oops", .times = 1};
  const ScriptedAnswer cut{.fault = Fault::CloseConnection, .times = 1};
  const ScriptedAnswer withoutMember{.body = "{}", .times = 1};
  // The first case ends on its third failure with all three packages kept. In the second, the
  // third request gets the service's unscripted answer, a success, which sends all three.
  const Case cases[] = {
      {"three failures of every kind", {noSuccess, cut, noJson}, 3, 3},
      {"a success after two failures", {withoutMember, noSuccess}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Request counts start over for each case.
    service.clearRequests();
    // Scripts answer newest first: push them in reverse.
    for (auto it = c.answers.rbegin(); it != c.answers.rend(); ++it) service.script("POST", "/rest/ur", *it);
    runBatch();
    EXPECT_EQ(service.requestCount(), c.requests);
    EXPECT_EQ(storedKeys().size(), c.left);
  }
  // The second case's third request took every package in one batch.
  EXPECT_EQ(usage->packageUploads().size(), 1u);
}

// Four 1000-byte lines stay under the 4,096-byte buffer; the fifth passes it. That stores the
// package and starts a run that also takes the delay writer's package.
TEST_F(QKDataUploaderTest, AFullBufferStartsARunAndRealTimeDebugSendsEachTraceAlone) {
  const std::string line(1000, 'x');
  for (int i = 0; i < 4; ++i) protocol->writeTrace(line);
  platform::waitUntilWorkersIdle();
  EXPECT_TRUE(usage->packageUploads().empty());
  protocol->writeTraceDelay(line + "delayed");
  for (int i = 0; i < 5; ++i) protocol->writeTraceDelay(line);  // a full delay buffer starts nothing
  platform::waitUntilWorkersIdle();
  EXPECT_TRUE(usage->packageUploads().empty());
  protocol->writeTrace(line);  // passes 4,096: the package is saved and a run starts
  platform::waitUntilWorkersIdle();
  auto uploads = usage->packageUploads();
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].packages.size(), 2u);  // the main writer's and the delay writer's full packages
  EXPECT_EQ(uploads[0].packages[0].traces.size(), 4u);
  EXPECT_EQ(uploads[0].packages[1].traces.size(), 4u);

  EXPECT_TRUE(protocol->flush(5));  // the lines still buffered are stored
  // With real-time debug, each accepted trace is sent at once and alone; an empty or missing line
  // is refused and sends nothing.
  runtime->mVariables()->setMRealTimeDebug(true);
  EXPECT_TRUE(protocol->writeTrace("right away"));
  EXPECT_TRUE(protocol->writeTraceDelay("right away too"));
  EXPECT_FALSE(protocol->writeTrace(""));
  EXPECT_FALSE(protocol->writeTrace(std::nullopt));
  platform::waitUntilWorkersIdle();
  uploads = usage->packageUploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[1].packages[0].traces, std::vector<std::string>{"right away"});
  EXPECT_EQ(uploads[2].packages[0].traces, std::vector<std::string>{"right away too"});
  EXPECT_EQ(storedKeys().size(), 2u);  // the flushed packages wait for a run
}

TEST_F(QKDataUploaderTest, ASingleUploadIsNotRetriedAndKeepsAFailedPackage) {
  const std::string key = seed({"one"});
  // "{}" is no success, so the package stays and the window keeps its 4,000.
  service.script("POST", "/rest/ur", {.body = "{}", .times = 1});
  uploader->upload(key);
  platform::waitUntilWorkersIdle();
  EXPECT_EQ(service.requestCount(), 1u);
  EXPECT_EQ(storedKeys(), std::vector<std::string>{key});
  EXPECT_EQ(uploader->mPackPackageSize(), 4000);
  uploader->upload(key);
  uploader->upload("Res_5_0_0");  // no such package: nothing is sent
  platform::waitUntilWorkersIdle();
  // The retry of the key succeeded and the unknown key sent nothing: two requests in all.
  EXPECT_EQ(service.requestCount(), 2u);
  EXPECT_TRUE(storedKeys().empty());
}

class QKUrlWrapperTest : public QKDataUploaderTest {
 protected:
  // Splits the query at '&' and each pair at its first '='. Each value is decoded; one that cannot
  // be decoded becomes "?", so the comparison fails visibly.
  std::map<std::string, std::string> query(const std::optional<std::string>& url) {
    EXPECT_TRUE(url);
    std::map<std::string, std::string> out;
    const std::string text = url.value_or("");
    const std::size_t mark = text.find('?');
    EXPECT_EQ(text.substr(0, mark), service.baseURL() + "/rest/ur");
    for (const std::string& pair : platform::componentsSeparatedByString(text.substr(mark + 1), "&")) {
      const std::size_t equals = pair.find('=');
      out[pair.substr(0, equals)] = platform::percentDecode(pair.substr(equals + 1)).value_or("?");
    }
    return out;
  }
};

TEST_F(QKUrlWrapperTest, UrlsCarryTheirVersionAndASignatureTheServiceChecks) {
  auto wrapper = runtime->mUrlWrapper();
  // All endpoints point at "/rest/ur", so query can check the same prefix for each.
  runtime->mVariables()->setMConfigurationUrl(service.baseURL() + "/rest/ur");
  runtime->mVariables()->setMTraceConfigurationUrl(service.baseURL() + "/rest/ur");
  runtime->mVariables()->setMExceptionRepoterURL(service.baseURL() + "/rest/ur");
  const auto device = runtime->mDeviceInfo();
  struct Case {
    const char* what;
    std::optional<std::string> url;
    const char* version;
    std::optional<std::string> dd;
  };
  const Case cases[] = {
      {"upload", wrapper->signedUploadUrl(), "1.0", std::nullopt},
      {"exception report", wrapper->signedExceptionReportUrl(), "1.0", std::nullopt},
      {"configuration", wrapper->signedConfUrl(), "2.0", "-"},
      {"trace configuration", wrapper->signedTraceConfUrl(), "2.0", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto q = query(c.url);
    EXPECT_EQ(q["ak"], "key");
    EXPECT_EQ(q["av"], "3.1 beta");
    EXPECT_EQ(q["c"], "App Store");
    EXPECT_EQ(q["v"], c.version);
    EXPECT_EQ(q["d"], device->mQkdid.value_or("?"));
    EXPECT_EQ(q["sv"], "4.2.1");
    EXPECT_EQ(q["p"], device->mOsName.value_or("?"));
    // "t" is the clock's seconds, truncated.
    EXPECT_EQ(q["t"], std::to_string(static_cast<std::int64_t>(platform::Clock::now())));
    EXPECT_EQ(q["u"], "");
    EXPECT_EQ(q.count("dd") ? std::optional(q["dd"]) : std::nullopt, c.dd);
    // The signature is rebuilt from the decoded values in the signing order, not the URL's, and
    // checked by the service's own signer.
    EXPECT_EQ(q["s"], usage->signatureOf(q["ak"] + q["c"] + q["av"] + q["p"] + q["sv"] + q["d"] + q["t"] + q["v"]));
  }
  // Spaces are escaped as %20, and the parameters appear in this order.
  EXPECT_NE(cases[0].url->find("av=3.1%20beta&c=App%20Store&v=1.0&"), std::string::npos);

  // The service takes a batch under the configuration URL's signature too.
  const std::string key = seed({"x"});
  // A batch posted under the configuration URL is accepted too, and recorded with its "2.0" and
  // "-".
  const platform::Bytes framed = QKIntUtils::insertCrc16ToLeft(protocol->mRecordManager()->package(key)->mData());
  ASSERT_TRUE(QKHttpHelper::post(1, cases[2].url, platform::Dict{{"resources", framed}}));
  const auto uploads = usage->packageUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].version, "2.0");
  EXPECT_EQ(uploads[0].dd, "-");
}

TEST_F(QKUrlWrapperTest, TheExceptionReportGoesToTheSignedReportAddressAndTheServiceChecksIt) {
  // A separate path tells the report request apart from uploads.
  runtime->mVariables()->setMExceptionRepoterURL(service.baseURL() + "/rest/er");
  auto report = [&](const std::string& code) {
    platform::Semaphore answered;
    std::optional<std::string> answer;
    runtime->mExceptionReporter()->report(code, "line 1\nline & 2", [&](std::optional<std::string> a) {
      answer = std::move(a);
      answered.signal();
    });
    EXPECT_TRUE(answered.wait(10));
    return answer;
  };
  EXPECT_EQ(report("E 1"), R"({"success":"success"})");
  const auto request = service.lastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/rest/er");
  EXPECT_EQ(request->queryValue("v"), "1.0");
  // Report URLs carry no "dd".
  EXPECT_EQ(request->queryParams.count("dd"), 0u);
  const auto reports = usage->exceptionReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, "E 1");
  // The detail keeps its newline and ampersand.
  EXPECT_EQ(reports[0].detail, "line 1\nline & 2");

  // Signed with another secret: refused, nothing kept.
  runtime->mSoftConfig()->setMAppSecret("another secret");
  // A wrong secret makes the service answer "fail", count a refusal and keep nothing.
  EXPECT_NE(report("E 2").value_or("").find("\"fail\""), std::string::npos);
  EXPECT_EQ(usage->refusedCount(), 1);
  EXPECT_EQ(usage->exceptionReports().size(), 1u);
}

TEST_F(QKUrlWrapperTest, NoChannelSignsWithNothingAndTheNickGivesTheDebugId) {
  auto wrapper = runtime->mUrlWrapper();
  // With no channel, "c" is empty and the signed text skips it.
  runtime->mSoftConfig()->setMChannel(std::nullopt);
  runtime->mVariables()->setMConfigurationUrl(service.baseURL() + "/rest/ur");
  runtime->mSession()->updateUserAccount("nick", "42", std::nullopt);
  auto q = query(wrapper->signedConfUrl());
  EXPECT_EQ(q["c"], "");
  // The debug id is the Base64 of the nick's MD5.
  EXPECT_EQ(q["dd"], base64EncodedString(md5Hash(std::string_view("nick"))));
  EXPECT_EQ(q["s"], usage->signatureOf(q["ak"] + q["av"] + q["p"] + q["sv"] + q["d"] + q["t"] + q["v"]));
  seed({"x"});
  // The batch run signs the same way and is accepted.
  runBatch();
  EXPECT_EQ(usage->packageUploads().size(), 1u);
  EXPECT_EQ(usage->refusedCount(), 0);
}

TEST_F(QKUrlWrapperTest, TheSecurityComponentSignsWhenTheSettingsAskForIt) {
  auto wrapper = runtime->mUrlWrapper();
  runtime->mSoftConfig()->setMIsSecuritySDKSupport(true);
  // Security support is on but there is no component: the signature is empty, and appKey finds
  // nothing.
  EXPECT_EQ(query(wrapper->signedUploadUrl())["s"], "");  // no component: no signature
  EXPECT_FALSE(VDSecretHelper::appKey());

  auto instance = std::make_shared<platform::ScriptedComponent>();
  // The signing operation's answer is never used; the component only has to answer it.
  instance->answer("getTrivexSignWithParm:Api:Version:Ecode:Imei:Imsi:TimeStamp:", platform::Value());
  instance->answer("getAppKeyWithIos", "component-key");
  // The answer puts "S" before the seconds, so the test sees which text was passed.
  instance->answer("getSecretParam:", [](const platform::List& args) { return platform::Value("S" + args.at(0).text()); });
  auto secretClass = std::make_shared<platform::ScriptedComponent>();
  secretClass->answer("sharedInstance", platform::componentValue(instance));
  platform::OptionalComponents::registerClass("VDSecretMgr", secretClass);
  EXPECT_EQ(query(wrapper->signedUploadUrl())["s"],
            "S" + std::to_string(static_cast<std::int64_t>(platform::Clock::now())));
  EXPECT_EQ(VDSecretHelper::appKey(), "component-key");

  // An instance without the signing operation is no security component.
  auto partial = std::make_shared<platform::ScriptedComponent>();
  partial->answer("getAppKeyWithIos", "component-key");
  // The class now hands out an instance without the signing operation.
  secretClass->answer("sharedInstance", platform::componentValue(partial));
  EXPECT_FALSE(VDSecretHelper::secretMgr());
  EXPECT_FALSE(VDSecretHelper::sign(1));
}

TEST(QKAESTest, AesUsesTheKeyTextsFirstSixteenBytesInEcbMode) {
  const platform::Bytes data{'p', 'l', 'a', 'i', 'n'};
  // The key text is 23 bytes and only the first 16 count, so decrypting with just those gives the
  // data back.
  const auto sealed = QKAES::AES256EncryptWithKey(data, "0123456789abcdefIGNORED");
  ASSERT_TRUE(sealed);
  // Five bytes are padded to one 16-byte block.
  EXPECT_EQ(sealed->size(), 16u);
  // openssl enc -aes-128-ecb -K 30313233343536373839616263646566 of "plain"
  EXPECT_EQ(hexDescription(*sealed), "ccb2af818161be3ee700221430b48270");
  EXPECT_EQ(QKAES::AES256DecryptWithKey(*sealed, "0123456789abcdef"), data);
  // Three bytes are not a whole block, so decryption gives nothing.
  EXPECT_FALSE(QKAES::AES256DecryptWithKey({1, 2, 3}, "0123456789abcdef"));
}

}  // namespace
