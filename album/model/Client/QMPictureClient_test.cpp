// The photo-service client over real HTTP against the local gateway, drive,
// file storage and photo service.
#include "album/model/Client/QMPictureClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "album/model/Client/test_support.h"
#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/foundation/file_util.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Models/QMUserInfo.h"
#include "testing/digest.h"
#include "testing/drive_service.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"

namespace {

using platform::List;
using platform::Value;

// The user whose data the local photo, drive and gateway services hold in these tests.
constexpr const char* kUid = "U-album";


// A call made off the main thread while the test's thread runs the main loop.
class OffMain {
 public:
  // Runs the body on its own thread and sets done_ after it returns, while the test thread drives
  // the main loop in join.
  template <typename F>
  explicit OffMain(F body) : thread_([this, body = std::move(body)]() mutable {
      body();
      done_ = true;
    }) {}
  // Leaving scope always waits for the thread, so captured locals outlive the body.
  ~OffMain() { join(); }
  bool done() const { return done_; }
  // Runs the main loop until the call ended; when it does not, moves the
  // clock past every time limit so that it does.
  bool join() {
    if (!thread_.joinable()) return true;
    // Pumps the main loop, with a limit of 20, until the body finishes.
    const bool ended = platform::MainLoop::shared().runUntil([this] { return done_.load(); }, 20);
    // When the call is still waiting, the clock is moved just past the synchronous call's time
    // limit so its wait ends; the loop then keeps pumping in short runs until the body returns.
    if (!ended) platform::Clock::advance(QMPictureClient::kSyncCallTimeLimit + 1);
    while (!done_) platform::MainLoop::shared().runUntil([this] { return done_.load(); }, 1);
    thread_.join();
    // Reports whether the call ended without the clock push, so a hang shows up as false rather
    // than as a stuck test.
    return ended;
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Runs `f` off the main thread and answers its result.
template <typename F>
auto offMain(F f) {
  // An optional holds the result because its type may have no default constructor; it is filled on
  // the worker thread.
  std::optional<decltype(f())> result;
  {
    // The inner scope joins the thread before the result is read.
    OffMain call([&] { result.emplace(f()); });
    EXPECT_TRUE(call.join());
  }
  return std::move(*result);
}

class PictureClientTest : public albumtest::AlbumServiceTest {
 protected:
  void SetUp() override {
    AlbumServiceTest::SetUp();
    client_ = QMPictureClient::sharedClient();
  }

  void TearDown() override {
    // Releases any action a test left held, so that a failed test cannot leave a request waiting
    // into the next one.
    for (const char* action : {"getPhotoInfo", "delPhotoStreamByPhotoId", "getVenueInfoById"})
      gateway_->releaseAction(action);
    AlbumServiceTest::TearDown();
  }

  // The PARA of the last call of the action, without the session.
  Value lastPara(const std::string& action) const {
    const auto all = paras(action);
    // With no recorded call an empty dict comes back, so comparisons fail plainly instead of
    // touching an empty list.
    return all.empty() ? Value(platform::Dict{}) : all.back();
  }

  std::shared_ptr<QMPictureClient> client_;
};

// --- replies ---------------------------------------------------------------------

TEST_F(PictureClientTest, RepliesOfTheGateway) {
  gateway_->addAction("ok", [](const Value&) { return Value{{"a", 1}}; });
  gateway_->scriptErrno("fail", "11703", 1, "no such album");
  struct Case {
    const char* action;
    const char* scriptedBody;  // answered in place of the gateway's, when given
    bool success;
    std::string errorDomain;
    std::int64_t errorCode;
    std::optional<std::int64_t> qmCode;
    Value data;
  };
  const Case cases[] = {
      {"ok", nullptr, true, "", 0, std::nullopt, Value{{"a", 1}}},
      {"fail", nullptr, false, QMRPCServerErrorDomain, 11703, 11703, Value{{"msg", "no such album"}}},
      // The transport lets an empty body pass: the reply still fails.
      {"ok", "", false, kQMPicHttpErrorDomain, 0, 0, Value()},
      {"ok", "<html>", false, "NSCocoaErrorDomain", 3840, 0, Value()},  // the transport: no JSON
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.scriptedBody ? std::string(" answered ") + c.scriptedBody : ""));
    // The scripted body answers the next POST to /apple1 once, in place of the gateway's reply.
    if (c.scriptedBody) {
      localsvc::ScriptedAnswer answer;
      answer.body = c.scriptedBody;
      answer.times = 1;
      service_.script("POST", "/apple1", answer);
    }
    std::shared_ptr<QMResponse> reply;
    // The asynchronous call returns a non-null handle; the reply arrives only through the
    // callback.
    EXPECT_FALSE(client_->qm_invokeAction(c.action, Value{{"n", 1}}, [&](const auto& r) { reply = r; }) == nullptr);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return reply != nullptr; }));
    EXPECT_EQ(reply->isSuccessed(), c.success);
    EXPECT_EQ(reply->responseData, c.data);
    if (c.success) {
      EXPECT_FALSE(reply->error());
      continue;
    }
    ASSERT_TRUE(reply->error());
    EXPECT_EQ(reply->error()->domain, c.errorDomain);
    EXPECT_EQ(reply->error()->code, c.errorCode);
    // qmError is present exactly when the case expects a service code: 11703 for the refusal, 0
    // for the empty body and the non-JSON body.
    EXPECT_EQ(reply->qmError.has_value(), c.qmCode.has_value());
    if (c.qmCode) {
      EXPECT_EQ(reply->qmError->domain, kQMPicHttpErrorDomain);
      EXPECT_EQ(reply->qmError->code, *c.qmCode);
    }
  }

  // Replies made here.
  auto failed = QMResponse::responseWithError(platform::Error("OtherDomain", 7));
  EXPECT_FALSE(failed->isSuccessed());
  EXPECT_EQ(failed->error(), platform::Error("OtherDomain", 7));
  EXPECT_TRUE(failed->responseData.isNull());
  // A null transport response becomes a failure in the photo HTTP domain with code 0.
  EXPECT_EQ(QMResponse::createWithXRResponse(nullptr)->error(), platform::Error(kQMPicHttpErrorDomain, 0));

  // A page reply built from a failed reply keeps its error and starts at offset 0 with nothing
  // more to fetch.
  auto page = QMResponse::responseWith<QMPageResponse>(*failed);
  EXPECT_EQ(page->error(), failed->error());
  EXPECT_EQ(page->offset, 0u);
  EXPECT_FALSE(page->hasMore());
  struct PageCase {
    std::size_t rows;
    std::uint64_t offset, total, next;
    bool hasMore;
  };
  // The next offset is offset plus rows, with more to fetch while it stays below the total:
  // 0+100=100<250 has more, 200+50=250 does not, and an empty page gives 0 and ends paging.
  for (const auto& p : {PageCase{100, 0, 250, 100, true}, PageCase{0, 0, 250, 0, false},
                        PageCase{50, 200, 250, 250, false}}) {
    page->currentPageArray = List(p.rows, Value("row"));
    page->offset = p.offset;
    page->totalSize = p.total;
    EXPECT_EQ(page->nextPageOffset(), p.next) << p.rows;
    EXPECT_EQ(page->hasMore(), p.hasMore) << p.rows;
  }

  // The raw success test.
  const std::pair<Value, std::int64_t> raw[] = {{Value{{"ERRNO", "0"}}, -1},
                                                {Value{{"ERRNO", 0}}, 0},
                                                {Value{{"ERRNO", "11703"}}, 11703},
                                                {Value(platform::Dict{}), 0}};
  for (const auto& [answer, code] : raw) {
    EXPECT_EQ(QMPictureClient::isResultOK(answer), code < 0);
    if (code >= 0) {
      EXPECT_EQ(QMPictureClient::picHttpErrorOf(answer), platform::Error(kQMPicHttpErrorDomain, code));
    }
  }
}

// --- the synchronous call ----------------------------------------------------------

TEST_F(PictureClientTest, TheSynchronousCallAlwaysEnds) {
  // Answered off the main thread.
  auto answered = offMain([&] { return client_->qm_syncInvokeAction("getPhotoInfo", Value{{"ver", "0"}}); });
  EXPECT_TRUE(answered->isSuccessed());
  EXPECT_TRUE(answered->responseData.isDict());

  // Refused on the main thread, which would never deliver its answer.
  {
    platform::CheckFailureCapture capture;
    auto refused = client_->qm_syncInvokeAction("getPhotoInfo", Value{{"ver", "0"}});
    EXPECT_EQ(refused->error(), platform::Error(kQMPicHttpErrorDomain, 0));
    if (platform::kChecksEnabled) {
      EXPECT_EQ(capture.failures().size(), 1u);
    }
    EXPECT_EQ(gateway_->callCount("getPhotoInfo"), 1);
  }

  // Held answers: the time limit, a cancellation and the sign-out end the wait.
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string domain;
    std::int64_t code;
  };
  const Case cases[] = {
      {"time limit", [] { platform::Clock::advance(QMPictureClient::kSyncCallTimeLimit); },
       platform::kURLErrorDomain, platform::kURLErrorTimedOut},
      {"cancel", [] { QMRPCClient::sharedClient()->httpClient()->cancelAllOperations(); }, platform::kURLErrorDomain,
       platform::kURLErrorCancelled},
      {"sign-out",
       [&] {
         QMRPCClient::sharedClient()->logoutWithCompletion(nullptr);
         gateway_->closeAllSessions();
         gateway_->releaseAction("getPhotoInfo");
       },
       QMRPCServerErrorDomain, 10401},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // The gateway holds the request, so the call stays blocked until the case ends it.
    gateway_->holdAction("getPhotoInfo");
    std::shared_ptr<QMResponse> reply;
    // Each case sends a different "ver", so its request never matches an earlier one that is still
    // pending (equal calls are merged, as the deletion test shows).
    OffMain call([&] { reply = client_->qm_syncInvokeAction("getPhotoInfo", Value{{"ver", std::to_string(i)}}); });
    ASSERT_TRUE(gateway_->waitForHeld("getPhotoInfo", 1));
    // Still waiting while the request is held.
    EXPECT_FALSE(call.done());
    c.end();
    // join must report that the wait ended by itself; the time-limit case moves the clock by
    // exactly the limit, before join's own push.
    EXPECT_TRUE(call.join());
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->error());
    EXPECT_EQ(reply->error()->domain, c.domain);
    EXPECT_EQ(reply->error()->code, c.code);
    // Releasing the held request lets the next case start clean.
    gateway_->releaseAction("getPhotoInfo");
  }
}

TEST_F(PictureClientTest, AnAsynchronousCallWithoutCompletionIsSent) {
  auto moment = PXMoment::create();
  moment->remoteID = "m1";
  client_->setMomentVenueInBackground(*moment, "KD_1");
  // A background call with no completion still reaches the gateway.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return gateway_->callCount("setMomentVenue") == 1; }));
  EXPECT_EQ(lastPara("setMomentVenue"), (Value{{"moments", List{Value(List{"m1", "KD_1"})}}}));
}

// --- what each action sends ----------------------------------------------------------

TEST_F(PictureClientTest, EveryActionSendsItsParameters) {
  auto stored = PXVenue::findOrCreateByPrimaryKey(Value("KD_stored"));
  // A place stored locally is never looked up again, so its id is left out of getVenueInfoById.
  ASSERT_TRUE(stored->setAttributesWithArray(List{"KD_stored", "", "", "", "", "", "家", 1.0, 2.0, 0, 0}));
  ASSERT_TRUE(stored->save());
  auto moment = PXMoment::create();
  moment->remoteID = "m-stored";
  // A moment with a local record sends its lastModifyTime; one without sends 0.
  moment->lastModifyTime = 1700000100;
  auto withRecord = std::make_shared<PXMomentVO>();
  withRecord->remoteID = "m-stored";
  withRecord->dbMoment = moment;
  auto withoutRecord = std::make_shared<PXMomentVO>();
  withoutRecord->remoteID = "m-new";
  const platform::CLLocationCoordinate2D hangzhou{30.27412, 120.155149};
  const platform::CLLocationCoordinate2D zero{0, 0};
  // Latitude 100 and longitude 200 lie outside valid coordinates.
  const platform::CLLocationCoordinate2D invalid{100, 200};

  struct Case {
    const char* name;
    std::string action;
    std::function<void()> call;
    Value para;
  };
  platform::OptionalError ignored;
  // Coordinates go out as "lng,lat" with four decimals (120.155149 becomes "120.1551"); the search
  // blanks both 0,0 and the invalid point, while the user-place call blanks only 0,0 and sends the
  // invalid point as "200.0000,100.0000".
  const Case cases[] = {
      {"moment list", "getMomentList", [&] { client_->_performFetchMomentsWithtimeStamp(1700000123.5); },
       Value{{"lastTime", 1700000123.5}, {"bPhotoSize", "1"}}},
      {"moment photos", "getMomentPhotos",
       [&] { client_->fetchMomentsDetailIntoValueObjects({withRecord, withoutRecord}); },
       Value{{"moments", List{Value(List{"m-stored", 1700000100}), Value(List{"m-new", 0})}}, {"fullflag", "1"}}},
      {"lookup of stored places", "getVenueInfoById",
       [&] { client_->queryOrFetchVeunesWithIds({"KD_stored"}, &ignored); }, Value{{"venueId", List{}}}},
      {"lookup of a new place", "getVenueInfoById",
       [&] { client_->queryOrFetchVeunesWithIds({"KD_stored", "KD_new"}, &ignored); },
       Value{{"venueId", List{"KD_new"}}}},
      {"search", "getVenueList", [&] { client_->queryPOIWithCoordinate(hangzhou, "湖", "12", &ignored); },
       Value{{"keys", "湖"}, {"lnglat", "120.1551,30.2741"}, {"momentid", "12"}}},
      {"search at 0,0 without keyword", "getVenueList",
       [&] { client_->queryPOIWithCoordinate(zero, std::nullopt, "12", &ignored); },
       Value{{"keys", ""}, {"lnglat", ""}, {"momentid", "12"}}},
      {"search at an invalid place", "getVenueList",
       [&] { client_->queryPOIWithCoordinate(invalid, std::nullopt, "12", &ignored); },
       Value{{"keys", ""}, {"lnglat", ""}, {"momentid", "12"}}},
      {"new user place", "addUserVenue",
       [&] { client_->addUserVenueWithMomentId("12", "公司", hangzhou, &ignored); },
       Value{{"momentid", "12"}, {"name", "公司"}, {"lnglat", "120.1551,30.2741"}}},
      {"new user place at 0,0", "addUserVenue", [&] { client_->addUserVenueWithMomentId("12", "公司", zero, &ignored); },
       Value{{"momentid", "12"}, {"name", "公司"}, {"lnglat", ""}}},
      {"new user place at an invalid place", "addUserVenue",
       [&] { client_->addUserVenueWithMomentId("12", "公司", invalid, &ignored); },
       Value{{"momentid", "12"}, {"name", "公司"}, {"lnglat", "200.0000,100.0000"}}},
      {"user place deleted", "delUserVenue", [&] { client_->deleteUserVenueWithId("US_1", &ignored); },
       Value{{"venueid", "US_1"}}},
      {"backup information", "getPhotoInfo", [&] { client_->fetchBackupInfo(&ignored); }, Value{{"ver", "0"}}},
      {"backup folder", "setPhotoPath", [&] { client_->setBackupPath("/相册/备份", &ignored); },
       Value{{"path", b64("/相册/备份")}}},
      {"deletion", "delPhotoStreamByPhotoId", [&] { client_->deleteQMPicturesWithIDArray({"aWQx", "aWQy"}); },
       Value{{"photoIdList", List{"aWQx", "aWQy"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = gateway_->callCount(c.action);
    // The actions are synchronous, so each runs off the main thread.
    offMain([&] {
      c.call();
      return true;
    });
    // Each case makes exactly one request, including the lookup whose id list is empty.
    EXPECT_EQ(gateway_->callCount(c.action), before + 1);
    EXPECT_EQ(lastPara(c.action), c.para);
  }
}

// --- moments and places --------------------------------------------------------------

TEST_F(PictureClientTest, MomentsGetTheirPicturesAndPlaces) {
  // The moment rows give m1 the place KD_1 and leave m2 without one.
  const Value m1 = List{"m1", "0", "KD_1", "", "杭州", "", "1700000000", "1700000100", "1"};
  const Value m2 = List{"m2", "0", "", "", "", "", "1700000200", "1700000300", "0"};
  ASSERT_TRUE(photos_->addMoment(kUid, m1));
  ASSERT_TRUE(photos_->addMoment(kUid, m2));
  ASSERT_TRUE(photos_->setMomentPhotos(
      kUid, "m1", List{Value(List{"cDE=", "/a.jpg", "g1", "t1", "h1", "1", "10", "20", "1.5"}),
                       Value(List{"short"})}));
  ASSERT_TRUE(photos_->addVenue(kUid, List{"KD_1", "中国", "浙江", "0571", "杭州", "西湖", "断桥", 120.15, 30.26, 50,
                                           1.0, "西湖区"}));

  platform::OptionalError error;
  auto vos = offMain([&] { return client_->performFetchMomentVOArrayWithTimeStamp(0, &error); });
  ASSERT_TRUE(vos);
  ASSERT_EQ(vos->size(), 2u);
  EXPECT_EQ((*vos)[0]->remoteID, "m1");
  EXPECT_EQ((*vos)[1]->remoteID, "m2");
  // The page reports both moments and nothing more to fetch.
  auto page = offMain([&] { return client_->_performFetchMomentsWithtimeStamp(0); });
  EXPECT_EQ(page->totalSize, 2u);
  EXPECT_FALSE(page->hasMore());

  // m2 has no entry in the answer: it keeps the picture it had.
  (*vos)[1]->pictureVOArray.push_back(PXPictureVO::initWithResponseArray(
      List{"kept", "/k.jpg", "g", "t", "h", "0", "1", "2", "1"}));
  auto reply = offMain([&] { return client_->fetchMomentsDetailIntoValueObjects(*vos); });
  EXPECT_TRUE(reply->isSuccessed());
  ASSERT_EQ((*vos)[0]->pictureVOArray.size(), 1u);  // the short row is skipped
  EXPECT_EQ((*vos)[0]->pictureVOArray[0]->photoID, "cDE=");
  ASSERT_EQ((*vos)[1]->pictureVOArray.size(), 1u);
  EXPECT_EQ((*vos)[1]->pictureVOArray[0]->photoID, "kept");
  // The place of m1 was looked up and stored.
  auto venue = PXVenue::findByPrimaryKey(Value("KD_1"));
  ASSERT_TRUE(venue);
  EXPECT_EQ(venue->name, "断桥");

  // A failing place lookup fails the reply, though the pictures were filled.
  venue->deleteRecord();
  gateway_->scriptErrno("getVenueInfoById", "11703");
  (*vos)[0]->pictureVOArray.clear();
  reply = offMain([&] { return client_->fetchMomentsDetailIntoValueObjects(*vos); });
  // The place failure fails the whole reply, with a null body, even though the pictures were
  // filled.
  EXPECT_FALSE(reply->isSuccessed());
  EXPECT_EQ(reply->qmError->domain, QMRPCServerErrorDomain);
  EXPECT_EQ(reply->qmError->code, 11703);
  EXPECT_TRUE(reply->responseData.isNull());
  EXPECT_EQ((*vos)[0]->pictureVOArray.size(), 1u);

  // A failed moment list reports its error.
  gateway_->scriptErrno("getMomentList", "11703");
  EXPECT_FALSE(offMain([&] { return client_->performFetchMomentVOArrayWithTimeStamp(0, &error); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 11703);
}

TEST_F(PictureClientTest, PlaceSearchAndUserPlaces) {
  auto row = [](const char* id, const char* name, int distance) {
    return Value(List{id, "中国", "浙江", "0571", "杭州", "", name, 120.1, 30.2, distance, 1.0, "西湖区"});
  };
  // The places are added out of distance order; the search must return them nearest first (10,
  // 300, 900).
  ASSERT_TRUE(photos_->addVenue(kUid, row("KD_far", "远", 900)));
  ASSERT_TRUE(photos_->addVenue(kUid, row("KD_near", "近", 10)));
  ASSERT_TRUE(photos_->addVenue(kUid, row("KD_mid", "中", 300)));
  // The last argument adds US_7 as a user place, which comes back in userList rather than
  // commonList.
  ASSERT_TRUE(photos_->addVenue(kUid, List{"US_7", "", "", "", "", "", "家", 0, 0, 0, 0}, true));

  platform::OptionalError error;
  auto result = offMain([&] { return client_->queryPOIWithCoordinate({30.2, 120.1}, std::nullopt, "1", &error); });
  ASSERT_TRUE(result);
  std::vector<std::string> near;
  for (const auto& v : result->commonList) near.push_back(v->venueId);
  EXPECT_EQ(near, (std::vector<std::string>{"KD_near", "KD_mid", "KD_far"}));
  ASSERT_EQ(result->userList.size(), 1u);
  EXPECT_EQ(result->userList[0]->name, "家");
  // User places from a search are filled but not saved.
  EXPECT_FALSE(PXVenue::findByPrimaryKey(Value("US_7")));  // filled, not saved

  auto id = offMain([&] { return client_->addUserVenueWithMomentId("1", "公司", {30.2741, 120.1551}, &error); });
  ASSERT_TRUE(id);
  // The service gives new user places ids starting with "US_".
  EXPECT_EQ(id->rfind("US_", 0), 0u);
  EXPECT_TRUE(offMain([&] { return client_->deleteUserVenueWithId(*id, &error); }));
  EXPECT_FALSE(error);

  gateway_->scriptErrno("getVenueList", "11703");
  EXPECT_FALSE(offMain([&] { return client_->queryPOIWithCoordinate({30.2, 120.1}, "x", "1", &error); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 11703);
  gateway_->scriptErrno("delUserVenue", "11704");
  EXPECT_FALSE(offMain([&] { return client_->deleteUserVenueWithId("US_1", &error); }));
  EXPECT_EQ(error->code, 11704);
}

// --- backup information --------------------------------------------------------------

TEST_F(PictureClientTest, BackupInformationComesFromThePhotoService) {
  platform::OptionalError error;
  // A blank folder: the default one is stored, and made on the drive.
  auto path = offMain([&] { return client_->fetchBackupPath(&error); });
  EXPECT_EQ(path, kQMDefaultBackupPath);
  EXPECT_FALSE(error);
  EXPECT_EQ(lastPara("setPhotoPath"), (Value{{"path", b64(kQMDefaultBackupPath)}}));
  EXPECT_EQ(photos_->backupPath(kUid), kQMDefaultBackupPath);
  ASSERT_TRUE(drive_->entry(kUid, kQMDefaultBackupPath));

  const std::string h1 = commitPhoto(std::string(kQMDefaultBackupPath) + "/1.jpg", 1);
  const std::string h2 = commitPhoto(std::string(kQMDefaultBackupPath) + "/2.jpg", 2);
  // The backup information lists the hashes of the photos committed under the folder.
  auto info = offMain([&] { return client_->fetchBackupInfo(&error); });
  ASSERT_TRUE(info);
  EXPECT_EQ(info->backupPath, kQMDefaultBackupPath);
  EXPECT_EQ(info->backupHashSet, (std::set<std::string>{h1, h2}));
  // A folder is kept as it is.
  EXPECT_EQ(offMain([&] { return client_->fetchBackupPath(&error); }), kQMDefaultBackupPath);
  // A folder already set is kept, so no second setPhotoPath is sent.
  EXPECT_EQ(gateway_->callCount("setPhotoPath"), 1);

  // Failures: a refused lookup stores nothing; a refused store answers nothing.
  gateway_->scriptErrno("getPhotoInfo", "11703");
  // A refused lookup answers nothing and stores nothing.
  EXPECT_FALSE(offMain([&] { return client_->fetchBackupPath(&error); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 11703);
  EXPECT_EQ(gateway_->callCount("setPhotoPath"), 1);
  // A whitespace-only path counts as blank, so the client tries to store the default and gets the
  // refused store's error 11705.
  gateway_->addAction("getPhotoInfo", [](const Value&) { return Value{{"path", b64("  ")}, {"infoList", List{}}}; });
  gateway_->scriptErrno("setPhotoPath", "11705");
  error.reset();
  EXPECT_FALSE(offMain([&] { return client_->fetchBackupPath(&error); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 11705);

  // Without network the transport's error comes back.
  service_.stop();
  error.reset();
  // With the service stopped the error comes from the URL transport domain.
  EXPECT_FALSE(offMain([&] { return client_->fetchBackupInfo(&error); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, platform::kURLErrorDomain);
}

// --- deletion ----------------------------------------------------------------------

TEST_F(PictureClientTest, OverlappingDeletionsGetTheirOwnAnswers) {
  commitPhoto("/a.jpg", 1);
  commitPhoto("/b.jpg", 2);
  commitPhoto("/c.jpg", 3);
  const std::string a = b64("/a.jpg"), b = b64("/b.jpg"), c = b64("/c.jpg");

  // Different ids: two requests, answered in reverse order, each its own.
  gateway_->holdAction("delPhotoStreamByPhotoId");
  std::shared_ptr<QMResponse> first, second;
  OffMain one([&] { first = client_->deleteQMPicturesWithIDArray({a}); });
  ASSERT_TRUE(gateway_->waitForHeld("delPhotoStreamByPhotoId", 1));
  OffMain two([&] { second = client_->deleteQMPicturesWithIDArray({b}); });
  ASSERT_TRUE(gateway_->waitForHeld("delPhotoStreamByPhotoId", 2));
  // Held request 1 (the second one) is released first, so the second call ends while the first
  // still waits.
  gateway_->releaseHeld("delPhotoStreamByPhotoId", 1);
  EXPECT_TRUE(two.join());
  EXPECT_FALSE(one.done());
  gateway_->releaseHeld("delPhotoStreamByPhotoId", 0);
  EXPECT_TRUE(one.join());
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->isSuccessed());
  // Each caller gets the answer to its own ids despite the reversed order.
  EXPECT_EQ(first->responseData["deleted"], Value(List{a}));
  EXPECT_EQ(second->responseData["deleted"], Value(List{b}));
  gateway_->releaseAction("delPhotoStreamByPhotoId");

  // Equal ids: one request, both get its answer.
  gateway_->holdAction("delPhotoStreamByPhotoId");
  const int before = gateway_->callCount("delPhotoStreamByPhotoId");
  OffMain three([&] { first = client_->deleteQMPicturesWithIDArray({c}); });
  ASSERT_TRUE(gateway_->waitForHeld("delPhotoStreamByPhotoId", 1));
  OffMain four([&] { second = client_->deleteQMPicturesWithIDArray({c}); });
  // The key matches the deletion's action and parameters with default options.
  const QMRPCClient::CallKey key{"delPhotoStreamByPhotoId", Value{{"photoIdList", List{c}}}, QMRPCCallOptions{}};
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return QMRPCClient::sharedClient()->callbackCountForAction(key) == 2; }));
  gateway_->releaseAction("delPhotoStreamByPhotoId");
  EXPECT_TRUE(three.join());
  EXPECT_TRUE(four.join());
  // Only one request reached the gateway.
  EXPECT_EQ(gateway_->callCount("delPhotoStreamByPhotoId"), before + 1);
  EXPECT_EQ(first->responseData["deleted"], Value(List{c}));
  EXPECT_EQ(second->responseData, first->responseData);
  // The photo is gone from both the photo service and the drive.
  EXPECT_TRUE(photos_->photos(kUid).empty());
  EXPECT_FALSE(drive_->entry(kUid, "/c.jpg"));
}

// The session's deletion goes through the photo client.
TEST_F(PictureClientTest, TheAlbumModuleDeletesThroughThePhotoClient) {
  // The stubbed overrides leave only the module's deletion path under test.
  struct Module : QMPictureAlbumModule {
    std::shared_ptr<QMPhotoBackupManager> makeBackupManager() override { return nullptr; }
    std::shared_ptr<QMMomentSyncing> reInitializeMomentSync() override { return nullptr; }
    void releaseMomentSync() override {}
    void reloadFastHashAssetURLsFromDB() override {}
    void cancelAllRemainingShareTasks() override {}
  } module;
  commitPhoto("/a.jpg", 1);
  // The module answers no error on success.
  EXPECT_FALSE(offMain([&] { return module.deleteQMPicturesWithIDArray({b64("/a.jpg")}); }));
  EXPECT_TRUE(photos_->photos(kUid).empty());
  gateway_->scriptErrno("delPhotoStreamByPhotoId", "11706");
  // A refused deletion comes back as the server-domain error with the scripted code.
  auto error = offMain([&] { return module.deleteQMPicturesWithIDArray({b64("/a.jpg")}); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, QMRPCServerErrorDomain);
  EXPECT_EQ(error->code, 11706);
}

}  // namespace
