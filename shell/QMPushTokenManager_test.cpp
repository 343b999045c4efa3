/*
 * Exercises `QMPushTokenManager` and `QMPushToken` against a local gateway and push-token service
 * started for each test. Each test runs on a main loop bound to the test thread, with a signed-in
 * user stored, and waits for log lines or handler calls. Managers are made with `create()`,
 * sometimes after seeding the user defaults, to stand for a new run. `TearDown` drains held
 * requests, logs out and resets the shared platform objects, so the next test starts from scratch.
 */
#include "shell/QMPushTokenManager.h"

#include <gtest/gtest.h>

#include "platform/foundation/device.h"
#include "platform/ui/application.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Protocol/QMNotification.h"
#include "session/QMSessionService.h"
#include "shell/AppDelegate.h"
#include "shell/test_support.h"

namespace {

using namespace shell_test;
using Call = localsvc::PushTokenService::Call;

// Reduces the recorded calls to (action, token) pairs, so order checks ignore uid, sid and
// version.
std::vector<std::pair<std::string, std::string>> actionsAndTokens(const std::vector<Call>& calls) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : calls) out.emplace_back(c.action, c.token);
  return out;
}

class PushTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop is bound before anything posts to the main queue, where observers and gateway
    // answers run.
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    forgetUser();
    ASSERT_TRUE(services_.start());
    // Points the environment table at the local services, so the RPC client reaches them.
    QMEnvConfig::overrideTableText("{" + services_.tableEntries() + "}");
    // Stores a user with an id and a session id, so `pushTokenItemWithToken` yields complete
    // records.
    storeSignedInUser(*services_.gateway);
  }
  void TearDown() override {
    // Releases any held requests so that `runUntilIdle` can finish their callbacks before the
    // shared state is reset.
    services_.service.releaseStalls();
    platform::MainLoop::shared().runUntilIdle();
    QMRPCClient::sharedClient()->logoutWithCompletion(nullptr);
    forgetUser();
    platform::Application::shared().reset();
    platform::Device::current().reset();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  // A manager as a run makes it, after a run that stored `token`.
  static std::shared_ptr<QMPushTokenManager> managerAfterRunThatStored(const std::optional<std::string>& token) {
    // Seeding the defaults before `create()` makes the constructor load this token as
    // `currentToken`.
    if (token) platform::UserDefaults::standard().setString(kQMPushTokenIdentifier, *token);
    return QMPushTokenManager::create();
  }
  static std::string storedToken() { return platform::UserDefaults::standard().stringForKey(kQMPushTokenIdentifier); }

  // Sends the record's action and waits for its handler.
  struct Answer {
    bool called = false;
    bool success = false;
    platform::OptionalError error;
  };
  static Answer send(const QMPushToken& token, bool upload) {
    Answer answer;
    auto handler = [&answer](bool ok, const platform::OptionalError& e) {
      // Recording the call sets `called`, and the `runUntil` below returns as soon as it is set.
      answer = {true, ok, e};
    };
    if (upload) {
      token.uploadDeviceTokenWithHandler(handler);
    } else {
      token.deleteDeviceTokenWithHandler(handler);
    }
    platform::MainLoop::shared().runUntil([&] { return answer.called; });
    return answer;
  }

  platform::TemporaryRoot root_;
  LocalServices services_;
  platform::LogCapture log_;
};

TEST_F(PushTokenTest, AFirstRunUploadsTheTokenAndStoresIt) {
  auto manager = managerAfterRunThatStored(std::nullopt);
  EXPECT_FALSE(manager->currentToken());
  manager->uploadDeviceToken(std::string("0aff"));
  ASSERT_TRUE(waitForLog(log_, "更新deviceToken成功"));

  // Exactly one call is made: with nothing stored, no deletion comes first.
  ASSERT_EQ(services_.tokens->calls().size(), 1u);
  const Call call = services_.tokens->calls()[0];
  EXPECT_EQ(call.action, "addDeviceToken");
  EXPECT_EQ(call.uid, kUid);
  EXPECT_EQ(call.token, "0aff");
  EXPECT_EQ(call.version, CommonUtil::getAppVersion());
  // The service now holds only this token for the user.
  EXPECT_EQ(services_.tokens->tokens(kUid), (std::set<std::string>{"0aff"}));
  EXPECT_EQ(storedToken(), "0aff");
  // The token this device registered is the one a sign-out deletes.
  EXPECT_EQ(manager->currentToken(), "0aff");
}

TEST_F(PushTokenTest, AChangedTokenDeletesTheStoredOneFirst) {
  // Clears the service's record, so the two calls checked below are the only ones seen.
  services_.tokens->clear();
  auto manager = managerAfterRunThatStored(std::string("aaaa"));
  EXPECT_EQ(manager->currentToken(), "aaaa");
  manager->uploadDeviceToken(std::string("bbbb"));
  ASSERT_TRUE(waitForLog(log_, "更新deviceToken成功"));
  EXPECT_EQ(actionsAndTokens(services_.tokens->calls()),
            (std::vector<std::pair<std::string, std::string>>{{"delDeviceToken", "aaaa"}, {"addDeviceToken", "bbbb"}}));
  EXPECT_EQ(storedToken(), "bbbb");
  EXPECT_EQ(manager->currentToken(), "bbbb");
}

TEST_F(PushTokenTest, AChangedTokenIsNotUploadedWhenTheDeletionFails) {
  auto manager = managerAfterRunThatStored(std::string("aaaa"));
  // A non-zero "ERRNO" makes the deletion fail, which must stop the upload.
  services_.gateway->scriptErrno("delDeviceToken", "10001");
  manager->uploadDeviceToken(std::string("bbbb"));
  ASSERT_TRUE(waitForLog(log_, "delDeviceToken failed"));
  // Remaining callbacks are drained before counting, so any chained upload would already have been
  // sent.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(services_.gateway->callCount("addDeviceToken"), 0);
  // The old token stays in both storage and memory.
  EXPECT_EQ(storedToken(), "aaaa");
  EXPECT_EQ(manager->currentToken(), "aaaa");
}

TEST_F(PushTokenTest, TheSameTokenIsUploadedAgainWithoutADeletion) {
  auto manager = managerAfterRunThatStored(std::string("0aff"));
  // The token equals the stored one, so there is no deletion, only an upload.
  manager->uploadDeviceToken(std::string("0aff"));
  ASSERT_TRUE(waitForLog(log_, "更新deviceToken成功"));
  EXPECT_EQ(actionsAndTokens(services_.tokens->calls()),
            (std::vector<std::pair<std::string, std::string>>{{"addDeviceToken", "0aff"}}));
}

TEST_F(PushTokenTest, NothingIsSentWithoutASignedInUserOrAToken) {
  auto manager = managerAfterRunThatStored(std::nullopt);
  manager->uploadDeviceToken(std::nullopt);
  // With no signed-in user, both upload and delete return early.
  QMUserInfo::getInstance().setUserID(std::nullopt);
  manager->uploadDeviceToken(std::string("0aff"));
  manager->deleteCurrentDeviceToken();
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(services_.tokens->calls().empty());
}

TEST_F(PushTokenTest, ARefusedConnectionStoresNothing) {
  // Nothing listens on port 1.
  QMEnvConfig::overrideTableText("{" + services_.tableEntries("http://127.0.0.1:1/apple1") + "}");
  auto manager = managerAfterRunThatStored(std::nullopt);
  manager->uploadDeviceToken(std::string("0aff"));
  ASSERT_TRUE(waitForLog(log_, "addDeviceToken failed"));
  // Nothing was stored, so the defaults read back an empty string.
  EXPECT_EQ(storedToken(), "");
  EXPECT_FALSE(manager->currentToken());

  const Answer answer = send(manager->pushTokenItemWithToken("0aff"), true);
  ASSERT_TRUE(answer.called);
  EXPECT_FALSE(answer.success);
  ASSERT_TRUE(answer.error);
  // With no HTTP answer, the transport's own error domain comes through instead of
  // "UploadTokenError".
  EXPECT_EQ(answer.error->domain, "NSURLErrorDomain");
}

TEST_F(PushTokenTest, DeleteCurrentDeviceTokenDeletesTheTokenUploadedInThisRun) {
  auto manager = managerAfterRunThatStored(std::nullopt);
  manager->deleteCurrentDeviceToken();  // nothing stored at start: nothing to delete
  manager->uploadDeviceToken(std::string("0aff"));
  ASSERT_TRUE(waitForLog(log_, "更新deviceToken成功"));
  manager->deleteCurrentDeviceToken();
  ASSERT_TRUE(waitForLog(log_, "删除deviceToken成功"));
  EXPECT_EQ(actionsAndTokens(services_.tokens->calls()),
            (std::vector<std::pair<std::string, std::string>>{{"addDeviceToken", "0aff"}, {"delDeviceToken", "0aff"}}));
  EXPECT_TRUE(services_.tokens->tokens(kUid).empty());
  // The stored token and the current one stay.
  EXPECT_EQ(storedToken(), "0aff");
  EXPECT_EQ(manager->currentToken(), "0aff");
}

TEST_F(PushTokenTest, FailedAnswersCarryTheActionsDomainCodeAndMessage) {
  // ERRNO 1 with a DATA that has no "msg".
  services_.gateway->addAction("addDeviceToken", localsvc::GatewayService::ReplyingAction(
                                                     [](const platform::Value&) {
                                                       // Replies with "ERRNO" "1" and an empty "DATA"
                                                       // dictionary, so "msg" is missing.
                                                       return localsvc::GatewayService::Reply{"1", platform::Dict{}};
                                                     }));
  auto manager = managerAfterRunThatStored(std::nullopt);
  Answer answer = send(manager->pushTokenItemWithToken("0aff"), true);
  ASSERT_TRUE(answer.called);
  EXPECT_FALSE(answer.success);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->domain, "UploadTokenError");
  EXPECT_EQ(answer.error->code, 1);
  // The missing "msg" falls back to the unknown text.
  EXPECT_EQ(answer.error->userInfo["info"].stringValue(), "未知错误");

  // This time the deletion's answer carries a message, which must become "info".
  services_.gateway->scriptErrno("delDeviceToken", "10001", 1, "no such token");
  answer = send(manager->pushTokenItemWithToken("0aff"), false);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->domain, "DeleteTokenError");
  // The "ERRNO" text "10001" becomes the numeric code.
  EXPECT_EQ(answer.error->code, 10001);
  EXPECT_EQ(answer.error->userInfo["info"].stringValue(), "no such token");
}

TEST_F(PushTokenTest, AnAnswerWithoutJSONOrWithoutERRNOIsAFailureAndStoresNothing) {
  struct Case {
    const char* what;
    std::string body;
  };
  // Three bodies without a readable "ERRNO": HTML, JSON without "ERRNO", and an empty body.
  for (const Case& c : {Case{"not JSON", "<html>busy</html>"}, Case{"no ERRNO", "{\"DATA\": {}}"},
                        Case{"empty body", ""}}) {
    SCOPED_TRACE(c.what);
    // `times = 1` scripts a single answer, which is why it is scripted again before the second
    // send.
    services_.service.script("POST", "/apple1", localsvc::ScriptedAnswer{.status = 200, .body = c.body, .times = 1});
    auto manager = managerAfterRunThatStored(std::nullopt);
    const Answer answer = send(manager->pushTokenItemWithToken("0aff"), true);
    ASSERT_TRUE(answer.called);
    EXPECT_FALSE(answer.success);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, "UploadTokenError");
    EXPECT_EQ(answer.error->userInfo["info"].stringValue(), "未知错误");

    services_.service.script("POST", "/apple1", localsvc::ScriptedAnswer{.status = 200, .body = c.body, .times = 1});
    log_.clear();
    // The manager's own upload path must leave the defaults and `currentToken` untouched too.
    manager->uploadDeviceToken(std::string("0aff"));
    ASSERT_TRUE(waitForLog(log_, "addDeviceToken failed"));
    EXPECT_EQ(storedToken(), "");
    EXPECT_FALSE(manager->currentToken());
  }
}

TEST_F(PushTokenTest, ARecordWithAMissingFieldSendsNothingAndNeverAnswers) {
  // Without a session id, the record built below has no sid.
  QMUserInfo::getInstance().setSessionID(std::nullopt);
  auto manager = managerAfterRunThatStored(std::nullopt);
  const QMPushToken token = manager->pushTokenItemWithToken("0aff");
  EXPECT_FALSE(token.sid);
  bool called = false;
  token.uploadDeviceTokenWithHandler([&](bool, const platform::OptionalError&) { called = true; });
  token.deleteDeviceTokenWithHandler([&](bool, const platform::OptionalError&) { called = true; });
  platform::MainLoop::shared().runUntilIdle();
  // Neither handler ran: `send` returns before anything reaches the gateway.
  EXPECT_FALSE(called);
  // Each log line names the operation string its public method passes.
  EXPECT_TRUE(log_.contains("-[QMPushToken(Model) uploadDeviceTokenWithHandler:] QMPushToken content invalid"));
  EXPECT_TRUE(log_.contains("-[QMPushToken(Model) deleteDeviceTokenWithHandler:] QMPushToken content invalid"));
  EXPECT_TRUE(services_.tokens->calls().empty());
}

TEST_F(PushTokenTest, RegistrationDependsOnTheSystemVersion) {
  auto& app = platform::Application::shared();
  struct Case {
    const char* version;
    bool settings;  // user-notification settings first, then a plain registration
  };
  for (const Case& c : {Case{"7.1", false}, Case{"8.0", true}, Case{"10.3", true}}) {
    SCOPED_TRACE(c.version);
    app.reset();
    // The registrar answers every registration with a one-byte token.
    app.setRemoteNotificationRegistrar([] { return platform::DeviceTokenAnswer(platform::Bytes{0x01}); });
    platform::Device::current().setSystem("PhoneOS", c.version);
    QMPushTokenManager::create()->registerForRemoteNotifications();
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());
    EXPECT_EQ(app.currentUserNotificationSettings().has_value(), c.settings);
    if (c.settings) {
      // The settings path and the older path both show the same full type set.
      EXPECT_EQ(app.currentUserNotificationSettings()->types, 7u);
    } else {
      EXPECT_EQ(app.enabledRemoteNotificationTypes(), 7u);
    }
  }
}

TEST_F(PushTokenTest, SignInsAskForATokenAndTheDelegateUploadsItsBytesAsHex) {
  auto& app = platform::Application::shared();
  app.reset();
  // A real delegate receives the platform's token bytes and passes them on to `uploadDeviceToken`.
  auto delegate = std::make_shared<AppDelegate>();
  app.setDelegate(delegate);
  app.setRemoteNotificationRegistrar([] { return platform::DeviceTokenAnswer(platform::Bytes{0x0A, 0xFF}); });
  // The shared manager is the one observing the sign-in notifications.
  auto manager = QMPushTokenManager::sharedTokenManager();

  // An older-layer token sign-in that failed asks for nothing.
  auto failed = std::make_shared<QMNotification>();
  // An `errNo` other than "0" must not start a registration.
  failed->errNo = "10302";
  platform::NotificationCenter::defaultCenter().post(kNotifiLoginByToken, nullptr,
                                                     platform::Dict{{kNotifiKey, platform::Value::object(failed)}});
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_FALSE(app.isRegisteredForRemoteNotifications());

  platform::NotificationCenter::defaultCenter().post(kNotifiLoginSuccess);
  ASSERT_TRUE(waitForLog(log_, "更新deviceToken成功"));
  ASSERT_FALSE(services_.tokens->calls().empty());
  EXPECT_EQ(services_.tokens->calls().back().action, "addDeviceToken");
  // Bytes 0x0A and 0xFF arrive as "0aff".
  EXPECT_EQ(services_.tokens->calls().back().token, "0aff");

  log_.clear();
  auto ok = std::make_shared<QMNotification>();
  ok->errNo = "0";
  platform::NotificationCenter::defaultCenter().post(kNotifiLoginByToken, nullptr,
                                                     platform::Dict{{kNotifiKey, platform::Value::object(ok)}});
  // The successful token sign-in registers again and uploads the same token once more; there is no
  // deletion because it matches.
  ASSERT_TRUE(waitForLog(log_, "更新deviceToken成功"));
  EXPECT_EQ(manager->currentToken(), "0aff");
}

}  // namespace
