// The account facade and the registration actions over real HTTP against the
// local gateway: what each request sends, the result notifications, site
// activation (a failed request carries "-1000"), the auth code, the
// check-code image, the SMS page's address and the local sign-out.
#include "session/QMAPIClient.h"

#include <gtest/gtest.h>

#include "app/Fieldmill/QMFDAnalytics.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/DefaultClients.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Utils/DigestAdditions.h"
#include "session/QMRegisterManager.h"
#include "session/test_support.h"

namespace {

using session_test::SessionFixture;

// Builds on SessionFixture, which supplies the local gateway (gateway_), the scripted HTTP service
// (service_), accounts_, journal_ and passwordSignIn used below.
class QMAPIClientTest : public SessionFixture {
 protected:
  // Waits for the next result notification of `name`; nullptr when it came
  // without a result object.
  template <typename Start>
  std::shared_ptr<QMNotification> resultOf(const std::string& name, Start start) {
    // The observer is registered before `start` runs, so a synchronous post cannot be missed. The
    // Observation lives until return, so it stays registered while the main loop is pumped.
    bool posted = false;
    std::shared_ptr<QMNotification> result;
    auto observation = QMAPIClient::sharedInstance().addNotificationBlock(
        [&](const std::shared_ptr<QMNotification>& r) {
          EXPECT_TRUE(platform::isMainThread());
          posted = true;
          result = r;
        },
        name);
    start();
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return posted; })) << name;
    return result;
  }
  // The PARA of the last call of `action` at the gateway.
  platform::Value lastPara(const std::string& action) const {
    platform::Value para;
    for (const auto& call : gateway_->calls())
      if (call.action == action) para = call.para;
    return para;
  }
  // A signed-in session of alice in the gateway client, as after a sign-in.
  std::string openSession() {
    // The session id and U-alice go into the shared credential provider, so later actions carry
    // "uid" U-alice, which the first test checks.
    const std::string sid = gateway_->openSession("U-alice");
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId("U-alice");
    credential->setSessionId(sid);
    return sid;
  }
};

TEST_F(QMAPIClientTest, RegistrationsAndUserChecksSendTheirActions) {
  openSession();
  // Every action answers {"returnType": 1}, which each case reads back under DATA in the result's
  // extraData.
  for (const char* action : {"register", "phoneReg", "regByEmail", "regByMobile", "getUserInfo", "getUserInfoById",
                             "userIsExist"})
    gateway_->addAction(action, [](const platform::Value&) { return platform::Value{{"returnType", 1}}; });
  QMRegisterManager& manager = QMRegisterManager::sharedInstance();
  const std::string md5pw = CommonUtil::getMd5Str(std::string_view("secret"));
  const std::string verify = CommonUtil::getVarifyString();
  struct Case {
    const char* action;
    const char* notification;
    std::function<void()> start;
    platform::Value para;  // without "uid" and "sid"
  };
  // The getUserInfo sign text works out as follows: "user01" has six UTF-16 units, so a third is
  // 2, and the first character, the two from index 2 and the last are appended, giving
  // "user01uer1". getUserInfoById with nothing signs the empty text. phoneReg expects busiType as
  // an integer and regByMobile as the string "6", and the comparison is exact.
  const Case cases[] = {
      {"register", kNotifiRegisterFinish, [&] { manager.registerWithUserName("a@b.com", "secret"); },
       {{"user", "a@b.com"}, {"pwd", md5pw}, {"s", verify}, {"ver", CommonUtil::getPlimboVersion()},
        {"v", CommonUtil::getChannelNum()}, {"p", CommonUtil::deviceId()}}},
      {"phoneReg", kNotifiPhoneRegFinish, [&] { manager.registerWithPhoneNumer("13800138000", "secret", "1234"); },
       {{"user", "13800138000"}, {"pwd", md5pw}, {"s", verify}, {"ver", CommonUtil::getPlimboVersion()},
        {"v", CommonUtil::getChannelNum()}, {"p", CommonUtil::deviceId()}, {"phoneCode", "1234"},
        {"busiType", std::int64_t{6}}}},
      {"regByEmail", kNotifiRegisterSoEmail, [&] { QMAPIClient::sharedInstance().registerWithEmail("a@b.com", "secret"); },
       {{"email", "a@b.com"}, {"password", "secret"}, {"joinFrom", "11"}, {"s", verify},
        {"v", CommonUtil::getChannelNum()}, {"p", CommonUtil::deviceId()}}},
      {"regByMobile", kNotifiRegisterSoMobile,
       [&] { manager.registerSoranoWithPhoneNumber("13800138000", "secret", "1234"); },
       {{"mobile", "13800138000"}, {"password", "secret"}, {"phoneCode", "1234"}, {"joinFrom", "11"},
        {"busiType", "6"}, {"s", verify}, {"v", CommonUtil::getChannelNum()}, {"p", CommonUtil::deviceId()}}},
      {"getUserInfo", kNotifiGetUserInfoFinish, [&] { manager.checkUser(std::string("user01")); },
       {{"user", "user01"}, {"sign", CommonUtil::getMd5Str(std::string_view("user01uer1"))}}},
      {"getUserInfoById", kNotifiGetUserInfoFinish, [&] { QMAPIClient::sharedInstance().checkUserById(std::nullopt); },
       {{"sign", CommonUtil::getMd5Str(std::string_view(""))}}},
      {"userIsExist", kNotifiUserIsExistFinish, [&] { QMAPIClient::sharedInstance().userIsExist("alice"); },
       {{"username", "alice"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto result = resultOf(c.notification, c.start);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errNo, "0");
    EXPECT_EQ(result->extraData["DATA"]["returnType"].intValue(), 1);
    platform::Value para = lastPara(c.action);
    EXPECT_EQ(para["uid"].stringValue(), "U-alice");
    // uid and sid come from the session, not the case, so they are removed before the whole PARA
    // is compared; any extra or missing field fails.
    para.mutableDict().erase("uid");
    para.mutableDict().erase("sid");
    EXPECT_EQ(para, c.para);
  }
}

TEST_F(QMAPIClientTest, ARegistrationWithAUserNameThatIsNoEmailSendsNothing) {
  // "13800138000" is no e-mail address, so registerWithUserName returns before sending;
  // runUntilIdle drains the loop so a queued request would still have been counted.
  QMRegisterManager::sharedInstance().registerWithUserName("13800138000", "secret");
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(gateway_->callCount("register"), 0);
}

TEST_F(QMAPIClientTest, ActivationFillsTheUserRecordOnlyOnSuccessAndAFailedRequestIsNoSuccess) {
  // Member 77 belongs to carol and maps to gateway user U-carol. 999 is unknown, and that case
  // expects the server's own error number 10003 to pass through.
  accounts_->addAccount("carol", "pw", 77);
  gateway_->setUserId("carol", "U-carol");
  struct Case {
    const char* name;
    std::string soranoId;
    std::optional<localsvc::ScriptedAnswer> fault;
    const char* errNo;
    const char* userId;  // in the record afterwards
  };
  // Cases run in order and share the user record; only the final success fills it, so the earlier
  // cases expect an empty user id.
  const Case cases[] = {
      {"unknown member", "999", std::nullopt, "10003", ""},
      {"no answer", "77", localsvc::ScriptedAnswer{.fault = localsvc::Fault::CloseConnection, .times = 1}, "-1000", ""},
      {"answer without an error number", "77", localsvc::ScriptedAnswer{.body = "{\"DATA\": {}}", .times = 1}, "-1000",
       ""},
      {"activated", "77", std::nullopt, "0", "U-carol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fault is scripted with times 1, so it affects only that case's request.
    if (c.fault) service_.script("POST", "/apple1", *c.fault);
    auto result = resultOf(kNotifiActivateSite, [&] { QMAPIClient::sharedInstance().activateSite(c.soranoId); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errNo, c.errNo);
    EXPECT_EQ(result->isResultOK(), std::string(c.errNo) == "0");
    EXPECT_EQ(QMUserInfo::getInstance().userID(), c.userId);
  }
  // Only the last call's PARA is checked, and that call belongs to the successful case.
  EXPECT_EQ(lastPara("activePlimbo")["soranoId"].stringValue(), "77");
}

TEST_F(QMAPIClientTest, TheAuthCodeIsStoredBeforeItsNotification) {
  openSession();
  gateway_->addAction("getauth", [](const platform::Value&) { return platform::Value{{"authcode", "A-42"}}; });
  std::string storedWhenPosted;
  // This second observer reads the stored auth code at the moment the notification is posted,
  // proving the completion stored "A-42" before the post.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kNotifiGetAuthFinish, nullptr, nullptr,
      [&](const platform::Notification&) { storedWhenPosted = QMUserInfo::getInstance().authCode(); });
  auto result = resultOf(kNotifiGetAuthFinish, [&] { QMAPIClient::sharedInstance().getAuthCode(); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->errNo, "0");
  EXPECT_EQ(storedWhenPosted, "A-42");

  // After a scripted failure number, the record must still hold the earlier "A-42", because a
  // non-"0" answer stores nothing.
  gateway_->scriptErrno("getauth", "10002");
  result = resultOf(kNotifiGetAuthFinish, [&] { QMAPIClient::sharedInstance().getAuthCode(); });
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->isResultOK());
  EXPECT_EQ(QMUserInfo::getInstance().authCode(), "A-42");
}

TEST_F(QMAPIClientTest, TheCheckCodeImageComesOnlyWithStatus200) {
  service_.script("GET", "/cc.png", {.status = 200, .body = "PNGDATA", .contentType = "image/png"});
  service_.script("GET", "/missing.png", {.status = 404, .body = "{}"});
  for (const auto& [path, expected] : {std::pair<std::string, std::optional<std::string>>{"/cc.png", "PNGDATA"},
                                       {"/missing.png", std::nullopt}}) {
    SCOPED_TRACE(path);
    bool posted = false;
    platform::Value userInfo;
    // A plain observer is used because this notification carries image bytes rather than a result
    // object. It is made and released per iteration, so the 404 round does not reach the first
    // round's block and its dead references.
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        kNotifiGetCheckCodeFinish, nullptr, nullptr, [&](const platform::Notification& n) {
          userInfo = n.userInfo;
          posted = true;
        });
    QMAPIClient::sharedInstance().getCheckCodeImage(service_.baseURL() + path);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return posted; }));
    if (expected) {
      const platform::Bytes bytes = userInfo[kCheckCodeImageKey].bytes();
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *expected);
    } else {
      // A non-200 status posts with no user info at all, not an empty dictionary.
      EXPECT_TRUE(userInfo.isNull());
    }
  }
}

TEST_F(QMAPIClientTest, TheSMSPageIsAskedOnlyForANumberLongEnoughToSign) {
  struct Case {
    const char* phone;
    bool asked;
  };
  // Lengths 0, 7 and 10 must be refused and 11 accepted, which pins the minimum length at 11
  // UTF-16 units.
  for (const Case& c : {Case{"", false}, Case{"1380013", false}, Case{"1380013800", false}, Case{"13800138000", true}}) {
    SCOPED_TRACE(c.phone);
    // Requests are cleared per case so requestCount and lastRequest see only this case's traffic.
    service_.clearRequests();
    QMRegisterManager::sharedInstance().requestVerifyCode(c.phone);
    if (!c.asked) {
      EXPECT_FALSE(QMRegisterManager::verifyCodeURL(c.phone));
      // runUntilIdle lets any queued send happen before the count is checked.
      platform::MainLoop::shared().runUntilIdle();
      EXPECT_EQ(service_.requestCount(), 0u);
      continue;
    }
    ASSERT_TRUE(service_.waitForRequests(1));
    const auto request = *service_.lastRequest();
    EXPECT_EQ(request.path, "/interface/client/websms.php");
    EXPECT_EQ(request.queryValue("phone"), c.phone);
    // busitype is the same "6" that follows the phone number in the signed text.
    EXPECT_EQ(request.queryValue("busitype"), "6");
    EXPECT_EQ(request.queryValue("act"), "send");
    // The eight digits from index 3, "00138000", reduced by the modulus.
    const std::string expectedSign =
        md5HashString(std::string(c.phone) + "6" + std::to_string(138000 % QMRegisterManager::kVerifyCodeSignModulus));
    EXPECT_EQ(request.queryValue("sign"), expectedSign);
  }
}

TEST_F(QMAPIClientTest, SignOutLeavesNothingOfTheUserAndIsAnnouncedLast) {
  // Each piece of per-user state is set first, so the observer below can tell that logout removed
  // it.
  ASSERT_TRUE(passwordSignIn("alice"));
  QMRPCClient::sharedClient()->rpcCredentialProvider()->setUserId("U-alice");
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  defaultSoranoHTTPClient()->setCc_id(std::string("cc-1"));
  ASSERT_TRUE(platform::Paths::ensureFolder(platform::Paths::join(platform::Paths::caches(), "thumbs")));
  ASSERT_TRUE(QMUserInfo::getInstance().refreshToken());

  std::vector<std::string> seenWhenPosted;
  // The block runs during the post and records what already holds then; journal_ must contain
  // exactly "pause queues" at that moment.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kQMNotifyLogout, nullptr, nullptr, [&](const platform::Notification&) {
        QMUserInfo& user = QMUserInfo::getInstance();
        auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
        seenWhenPosted = *journal_;
        if (user.userID().empty()) seenWhenPosted.push_back("no user");
        // A separate QMUserInfo built from nullptr must also report no refresh token, so more than
        // the shared record's fields is checked.
        if (!user.accessToken() && !user.refreshToken() && !QMUserInfo(nullptr).refreshToken())
          seenWhenPosted.push_back("no tokens");
        if (credential->userId().empty() && !credential->accessToken() && !credential->refreshToken())
          seenWhenPosted.push_back("gateway signed out");
        if (!defaultSoranoHTTPClient()->cc_id()) seenWhenPosted.push_back("no check-code session");
        if (!platform::fileSystem().exists(platform::Paths::caches())) seenWhenPosted.push_back("no caches");
        // "settings saved" is pushed when QMConfig reports it is no longer set up after its reset.
        if (!QMConfig::sharedInstance().isSetUp()) seenWhenPosted.push_back("settings saved");
      });
  QMAPIClient::sharedInstance().logout();
  EXPECT_EQ(seenWhenPosted, (std::vector<std::string>{"pause queues", "no user", "no tokens", "gateway signed out",
                                                       "no check-code session", "no caches", "settings saved"}));
  // Sign-out must leave alice's per-user settings file in the preferences folder.
  const std::string aliceSettings = platform::Paths::join(
      platform::Paths::preferences(), platform::Bundle::main().bundleIdentifier() + ".U-alice.plist");
  EXPECT_TRUE(platform::fileSystem().exists(aliceSettings));
}

}  // namespace
