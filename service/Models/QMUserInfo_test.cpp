#include "service/Models/QMUserInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "service/Models/LoginDataEntity.h"
#include "service/Utils/DigestAdditions.h"

namespace {

class QMUserInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("userinfo_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    platform::Paths::setRoot(root_.string());
    defaults_ = std::make_unique<platform::UserDefaults>((root_ / "prefs.plist").string());
    platform::Clock::useVirtualTime(1'700'000'000.0);
  }
  void TearDown() override {
    platform::Clock::useRealTime();
    defaults_.reset();
    std::filesystem::remove_all(root_);
  }
  std::unique_ptr<QMUserInfo> record() { return std::make_unique<QMUserInfo>(defaults_.get()); }

  std::filesystem::path root_;
  std::unique_ptr<platform::UserDefaults> defaults_;
};

TEST_F(QMUserInfoTest, TokensAreStoredEncryptedAndSurviveARestart) {
  {
    auto info = record();
    info->setAccessToken("access-123");
    info->setRefreshToken("refresh-456");
    EXPECT_TRUE(info->hasToken());
  }
  // The stored items are the AES-256 ciphertexts of the tokens' bytes under the
  // inverted bundle identifier, so items written by earlier builds stay
  // readable. Computed with the openssl command line:
  //   printf access-123 | openssl enc -aes-256-cbc -nosalt -iv 0
  //     -K 9c9092d18f9396929d90d18f97908b908c000000000000000000000000000000
  // (the key: every bit of "com.plimbo.photos" inverted, zero-padded to 32 bytes).
  auto item = platform::Keychain::passwordData(kQMUserInfoKeychainService, "plimbo_access_token");
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(hexDescription(*item), "f59a832bd50f77bf7c0db9130710e341");
  EXPECT_EQ(std::string(item->begin(), item->end()).find("access"), std::string::npos);

  auto restarted = record();
  EXPECT_EQ(restarted->accessToken(), "access-123");
  EXPECT_EQ(restarted->refreshToken(), "refresh-456");
  EXPECT_TRUE(restarted->hasToken());
}

TEST_F(QMUserInfoTest, UnreadableOrMissingItemsReadAsNoToken) {
  auto info = record();
  EXPECT_FALSE(info->accessToken().has_value());
  // An item that is not a ciphertext under our key.
  platform::Keychain::setPasswordData(kQMUserInfoKeychainService, "plimbo_access_token", platform::Bytes(20, 7));
  EXPECT_FALSE(info->accessToken().has_value());
  EXPECT_FALSE(info->hasToken());
}

TEST_F(QMUserInfoTest, RemovingTheRefreshTokenDeletesTheItem) {
  auto info = record();
  info->setRefreshToken("tok-secret-r1");
  platform::LogCapture log;
  info->setRefreshToken(std::nullopt);
  EXPECT_TRUE(log.contains("setRefreshToken removed"));  // with the call stack
  EXPECT_FALSE(log.contains("tok-secret-r1"));
  EXPECT_FALSE(info->refreshToken().has_value());
  EXPECT_FALSE(platform::Keychain::passwordData(kQMUserInfoKeychainService, "plimbo_refresh_token").has_value());
  EXPECT_FALSE(record()->refreshToken().has_value());
}

TEST_F(QMUserInfoTest, SessionWillExpireFollowsTheStamp) {
  auto info = record();
  EXPECT_TRUE(info->sessionWillExpire());  // no stamp
  const double now = platform::Clock::now();
  struct Case {
    double age;
    bool expires;
  } cases[] = {{0, false}, {36000, false}, {36001, true}, {-5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    defaults_->setDouble(kLastRefreshSessionTimeKey, now - c.age);
    EXPECT_EQ(info->sessionWillExpire(), c.expires);
  }
}

TEST_F(QMUserInfoTest, ResetForgetsTheUserButKeepsTheTokens) {
  auto info = record();
  info->setUserName("alice");
  info->setUserID("42");
  info->setSessionID("sid");
  info->setAccessToken("a");
  info->setRefreshToken("r");
  info->setCheckCodeURL("http://cc");
  info->setUnreadEventsCount(3);
  defaults_->setObject("loginedTime", "0");
  EXPECT_TRUE(info->isLogin());

  info->reset();
  EXPECT_FALSE(info->isLogin());
  EXPECT_TRUE(info->hasToken());
  EXPECT_EQ(info->userID(), "");
  EXPECT_EQ(info->sessionID(), "");
  EXPECT_TRUE(defaults_->objectForKey("loginedTime").isNull());
  EXPECT_EQ(info->checkCodeURL(), "http://cc");
  EXPECT_EQ(info->unreadEventsCount(), 3u);
}

TEST_F(QMUserInfoTest, ListSettersRemoveEmptyListsAndPost) {
  auto info = record();
  int posts = 0;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kShareFolderListDidChangedNotification, nullptr, nullptr, [&](const platform::Notification&) { ++posts; });
  info->setShareFolderList(platform::List{platform::Value("f")});
  EXPECT_EQ(info->shareFolderList().size(), 1u);
  info->setShareFolderList({});
  EXPECT_TRUE(defaults_->objectForKey("QMShareFolderList").isNull());
  EXPECT_EQ(posts, 2);

  // Share invitations are stored with their name and path decoded.
  info->setShareFileList(platform::List{platform::Value{{"invitename", "Ym9i"}, {"serverpath", "L2E="}, {"x", 1}}});
  ASSERT_EQ(info->shareFileList().size(), 1u);
  EXPECT_EQ(info->shareFileList()[0]["invitename"].text(), "bob");
  EXPECT_EQ(info->shareFileList()[0]["serverpath"].text(), "/a");
  EXPECT_EQ(info->shareFileList()[0]["x"].intValue(), 1);
}

TEST_F(QMUserInfoTest, UploadURLIsStoredWithItsHostResolved) {
  auto info = record();
  // The loopback name resolves: the address form replaces the host only (not
  // the same text in the path or query), the URL as given is kept beside it.
  info->setUploadURL("http://user@LocalHost:8080/localhost/up?h=localhost");
  EXPECT_EQ(info->uploadURL(), "http://user@127.0.0.1:8080/localhost/up?h=localhost");
  EXPECT_EQ(info->defaultUploadURL(), "http://user@LocalHost:8080/localhost/up?h=localhost");

  // A host that does not resolve, or no host at all, leaves both values as
  // they were, with a log line.
  platform::LogCapture log;
  for (const char* url : {"http://upload.example.invalid:8080/upload?h=x", "no host"}) {
    info->setUploadURL(url);
    EXPECT_EQ(info->uploadURL(), "http://user@127.0.0.1:8080/localhost/up?h=localhost") << url;
    EXPECT_EQ(info->defaultUploadURL(), "http://user@LocalHost:8080/localhost/up?h=localhost") << url;
  }
  EXPECT_TRUE(log.contains("upload host upload.example.invalid does not resolve"));

  // A list applies the second element of its first entry.
  info->setUploadURLList(platform::List{platform::Value(platform::List{"1", "http://10.0.0.1/u2"})});
  EXPECT_EQ(info->uploadURL(), "http://10.0.0.1/u2");
  EXPECT_EQ(info->defaultUploadURL(), "http://10.0.0.1/u2");
  EXPECT_EQ(info->uploadURLList().size(), 1u);

  // reset keeps the address form and forgets the URL as given.
  info->reset();
  EXPECT_EQ(info->uploadURL(), "http://10.0.0.1/u2");
  EXPECT_EQ(info->defaultUploadURL(), "");
}

TEST_F(QMUserInfoTest, PasswordIsNeverStored) {
  auto info = record();
  platform::Keychain::setPassword(platform::Bundle::main().bundleIdentifier(), "plimbo_password", "old");
  info->setPassWord("secret");
  EXPECT_FALSE(info->passWord().has_value());
  EXPECT_FALSE(platform::Keychain::password(platform::Bundle::main().bundleIdentifier(), "plimbo_password"));
  EXPECT_TRUE(defaults_->boolForKey("userinfo_existed"));
}

}  // namespace

namespace {

TEST_F(QMUserInfoTest, SetUserInfoCopiesTheSignInAnswer) {
  auto info = record();
  LoginDataEntityOutput answer;
  answer.userId = "1001";
  answer.sessionId = "S1";
  answer.upUrl = "http://localhost/up";
  answer.emAct = "0";
  answer.phAct = "1";
  answer.dlListArr = platform::List{"d1"};
  answer.linked = "true";
  answer.nickName = "Al";
  answer.email = "a@b.c";
  answer.logined = "0";
  answer.vipInfo = std::make_shared<VipInfo>();
  info->setPhoneNumber("123");
  info->setUserInfo(answer);

  EXPECT_EQ(info->userID(), "1001");
  EXPECT_EQ(info->sessionID(), "S1");
  EXPECT_EQ(info->defaultUploadURL(), "http://localhost/up");
  EXPECT_EQ(info->uploadURL(), "http://127.0.0.1/up");
  EXPECT_TRUE(info->isActive());
  EXPECT_EQ(info->downloadServerList().size(), 1u);
  EXPECT_TRUE(info->islinked());
  EXPECT_EQ(info->nickName(), "Al");
  EXPECT_EQ(info->email(), "a@b.c");
  EXPECT_EQ(info->phoneNumber(), "123");  // absent in the answer: kept
  EXPECT_EQ(defaults_->stringForKey("loginedTime"), "0");
  EXPECT_EQ(info->vipInfo(), answer.vipInfo);
  EXPECT_FALSE(info->sessionWillExpire());

  // A later answer neither with upload list nor URL leaves the upload fields;
  // "loginedTime" is written only when none is stored.
  LoginDataEntityOutput second;
  second.userId = "1001";
  second.logined = "1";
  defaults_->setObject("loginedTime", "7");
  info->setUserInfo(second);
  EXPECT_EQ(info->defaultUploadURL(), "http://localhost/up");
  EXPECT_EQ(defaults_->stringForKey("loginedTime"), "7");
  EXPECT_EQ(info->nickName(), "");  // an absent nick name removes the key
  EXPECT_FALSE(info->isActive());
}

}  // namespace
