/*
 * Tests the outside-service layer: share clients (registration, URL handling, installed state,
 * sent messages, the QQOAuth sign-in callbacks), the general pasteboard, and the audio session
 * with its players and system sounds. The share-client tests use a fixture that resets every
 * client before and after each test, so the process-wide client singletons start clean. The audio
 * tests reset the shared session themselves at the start and the end. The recording delegates turn
 * each callback into one line of text, so a case can be compared whole with ElementsAre.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/notification_center.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/reinstall.h"
#include "platform/foundation/test_support.h"
#include "platform/outside/audio.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/outside/share_client.h"
#include "platform/text/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;

namespace {

// Each callback becomes one line: the client's enum value as an integer, then the request's "text"
// field ("" when absent) or the response code. For example, a weibo request carrying text=hi gives
// "request 1 hi".
struct RecordingShareDelegate : ShareClientDelegate {
  std::vector<std::string> heard;
  void didReceiveShareRequest(const ShareClientRequest& r) override {
    heard.push_back("request " + std::to_string(static_cast<int>(r.client)) + " " +
                    (r.fields.contains("text") ? r.fields.at("text").stringValue() : ""));
  }
  void didReceiveShareResponse(const ShareClientResponse& r) override {
    heard.push_back("response " + std::to_string(static_cast<int>(r.client)) + " code " + std::to_string(r.code));
  }
};

// Records the sign-in callbacks in the order they arrive. A failed sign-in maps cancelled to
// "cancelled" and anything else to "failed".
struct RecordingLogin : QQOAuthDelegate {
  std::vector<std::string> heard;
  void tencentDidLogin() override { heard.push_back("login"); }
  void tencentDidNotLogin(bool cancelled) override { heard.push_back(cancelled ? "cancelled" : "failed"); }
  void tencentDidNotNetWork() override { heard.push_back("no network"); }
};

class ShareClientTest : public ::testing::Test {
 protected:
  // Resetting in both the constructor and the destructor keeps registrations, installed flags and
  // sent messages from leaking between tests, whatever order the tests run in.
  ShareClientTest() { ShareClient::resetAll(); }
  ~ShareClientTest() override { ShareClient::resetAll(); }
  // Dereferences the parse result unchecked, so every text handed in must parse as a URL.
  URL url(const char* text) { return *URL::parse(text); }

  UiDriver ui;  // the main thread and a clean application
  RecordingShareDelegate delegate;
};

}  // namespace

TEST_F(ShareClientTest, AClientTakesItsOwnURLAndCallsBackWithTheResponseCode) {
  ShareClient& weChat = ShareClient::weChat();
  ShareClient& weibo = ShareClient::weibo();
  ASSERT_TRUE(weChat.registerApp("wx0123456789abcdef", "Plimbo"));
  ASSERT_TRUE(weibo.registerApp("3456789012"));
  // Constructing the OAuth object with an app id registers the qq client as a side effect. The
  // next lines check that; the variable is not used otherwise.
  auto oauth = QQOAuth("1104567890", {});
  ShareClient& qq = ShareClient::qq();
  EXPECT_EQ(qq.appId(), "1104567890") << "the OAuth object registers the QQ client";
  // The weChat id is its own scheme; weibo prefixes its id with "wb" and qq prefixes its id with
  // "tencent".
  EXPECT_EQ(weChat.ownScheme(), "wx0123456789abcdef");
  EXPECT_EQ(weibo.ownScheme(), "wb3456789012");
  EXPECT_EQ(qq.ownScheme(), "tencent1104567890");

  struct Case {
    ShareClient& client;
    const char* url;
    bool taken;
    const char* heard;
  };
  // Scheme matching ignores case. The code is read from errCode, statusCode or result, depending
  // on the client. A missing or non-decimal code such as "0x1" gives -1, and extra query items are
  // ignored. A "request" host reports a request with its text. A URL of any other scheme is not
  // taken and nothing is heard, including an id that differs in its last digit.
  const Case cases[] = {
      {weChat, "wx0123456789abcdef://response?errCode=0", true, "response 0 code 0"},
      {weChat, "WX0123456789ABCDEF://response?errCode=-2", true, "response 0 code -2"},
      {weibo, "wb3456789012://response?statusCode=-1", true, "response 1 code -1"},
      {weibo, "wb3456789012://response?statusCode=0&other=1", true, "response 1 code 0"},
      {qq, "tencent1104567890://response?result=0", true, "response 2 code 0"},
      {weChat, "wx0123456789abcdef://response", true, "response 0 code -1"},
      {weChat, "wx0123456789abcdef://response?errCode=0x1", true, "response 0 code -1"},
      {weibo, "wb3456789012://request?text=hi", true, "request 1 hi"},
      // Another client's URL, the application's own, and a look-alike.
      {weChat, "wb3456789012://response?statusCode=0", false, nullptr},
      {weibo, "wx0123456789abcdef://response?errCode=0", false, nullptr},
      {qq, "tencent1104567891://response?result=0", false, nullptr},
      {weChat, "plimbo://photos", false, nullptr},
  };
  for (const Case& c : cases) {
    // Cleared before each case, so ElementsAre sees only this case's single line.
    delegate.heard.clear();
    EXPECT_EQ(c.client.handleOpenURL(url(c.url), &delegate), c.taken) << c.url;
    if (c.heard) {
      EXPECT_THAT(delegate.heard, ElementsAre(c.heard)) << c.url;
    } else {
      EXPECT_TRUE(delegate.heard.empty()) << c.url;
    }
  }
  // A null delegate still lets the client take its URL.
  EXPECT_TRUE(weChat.handleOpenURL(url("wx0123456789abcdef://response?errCode=0"), nullptr)) << "no delegate";
  // After reset the same reference is unregistered, so even its own scheme is refused.
  ShareClient::weChat().reset();
  EXPECT_FALSE(weChat.handleOpenURL(url("wx0123456789abcdef://response?errCode=0"), &delegate))
      << "an unregistered client takes nothing";
  EXPECT_FALSE(weChat.registerApp(""));
}

TEST_F(ShareClientTest, InstalledClientsAreSeenAndSendsAreRecorded) {
  ShareClient& weChat = ShareClient::weChat();
  Application& app = Application::shared();
  EXPECT_FALSE(app.canOpenURL(url("weixin://")));
  ShareMessage message;
  message.title = "照片分享";
  message.url = "https://share.example/a/k";
  message.scene = 1;
  EXPECT_EQ(weChat.sendMessage(message), kShareSendAppNotInstalled);
  weChat.setAppInstalled(true);
  EXPECT_TRUE(app.canOpenURL(url("weixin://")));
  EXPECT_EQ(weChat.sendMessage(message), kShareSendAppNotRegistered);
  weChat.registerApp("wx0123456789abcdef");
  EXPECT_EQ(weChat.sendMessage(message), kShareSendOK);
  ASSERT_EQ(weChat.sentMessages().size(), 1u);
  EXPECT_EQ(weChat.sentMessages()[0].url, "https://share.example/a/k");
  EXPECT_EQ(weChat.sentMessages()[0].scene, 1);
  EXPECT_TRUE(ShareClient::weibo().sentMessages().empty());
  weChat.setAppInstalled(false);
  EXPECT_FALSE(weChat.isAppInstalled());
}

// authorize fails until the qq client is marked installed. Each finishLogin outcome maps to one
// delegate call, in order. SignedIn stores the token. authorizations lists only the permissions of
// the successful authorize, not the failed one.
TEST_F(ShareClientTest, QQSignInCallsBack) {
  auto login = std::make_shared<RecordingLogin>();
  QQOAuth oauth("1104567890", login);
  EXPECT_FALSE(oauth.authorize({"get_user_info"})) << "QQ is not installed";
  ShareClient::qq().setAppInstalled(true);
  EXPECT_TRUE(oauth.authorize({"get_user_info"}));
  oauth.finishLogin(QQOAuth::LoginResult::Cancelled);
  oauth.finishLogin(QQOAuth::LoginResult::Failed);
  oauth.finishLogin(QQOAuth::LoginResult::NoNetwork);
  oauth.finishLogin(QQOAuth::LoginResult::SignedIn, "token-1");
  EXPECT_THAT(login->heard, ElementsAre("cancelled", "failed", "no network", "login"));
  EXPECT_EQ(oauth.accessToken(), "token-1");
  EXPECT_THAT(oauth.authorizations(), ElementsAre(std::vector<std::string>{"get_user_info"}));
}

// Each write replaces everything: an image clears the text, and custom-typed data clears the
// image, leaving that type alone in pasteboardTypes. Reads check the bytes: non-UTF-8 text reads
// as nullopt, and undecodable PNG data reads as nullptr. TemporaryRoot keeps this test's storage
// separate.
TEST(GeneralPasteboard, StringAndImageRoundTripAndEachWriteReplaces) {
  TemporaryRoot root;
  EXPECT_EQ(GeneralPasteboard::string(), std::nullopt);
  EXPECT_EQ(GeneralPasteboard::image(), nullptr);

  ASSERT_TRUE(GeneralPasteboard::setString("https://share.example/a/键"));
  EXPECT_EQ(GeneralPasteboard::string(), "https://share.example/a/键");

  ImagePtr picture = Image::withColor(Color::rgba(1, 0, 0), Size{3, 2});
  ASSERT_TRUE(GeneralPasteboard::setImage(*picture));
  EXPECT_EQ(GeneralPasteboard::string(), std::nullopt) << "the image replaced the text";
  ImagePtr back = GeneralPasteboard::image();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bitmap(), picture->bitmap());

  ASSERT_TRUE(GeneralPasteboard::setData({1, 2}, "emotionData"));
  EXPECT_EQ(GeneralPasteboard::dataForPasteboardType("emotionData"), (Bytes{1, 2}));
  EXPECT_EQ(GeneralPasteboard::image(), nullptr);
  EXPECT_EQ(GeneralPasteboard::pasteboardTypes(), std::vector<std::string>{"emotionData"});

  ASSERT_TRUE(GeneralPasteboard::setData({0xFF, 0xFE}, kPasteboardTypeText));
  EXPECT_EQ(GeneralPasteboard::string(), std::nullopt) << "bytes that are no UTF-8 are no text";
  ASSERT_TRUE(GeneralPasteboard::setData({1, 2, 3}, kPasteboardTypePNG));
  EXPECT_EQ(GeneralPasteboard::image(), nullptr) << "bytes that do not decode are no image";

  // It lies beside the named pasteboards and outlives a reinstall.
  GeneralPasteboard::setString("kept");
  // The general pasteboard is also reachable as a named pasteboard, and its content survives
  // simulateReinstall.
  EXPECT_TRUE(Pasteboard::withName(kGeneralPasteboardName, false));
  simulateReinstall();
  EXPECT_EQ(GeneralPasteboard::string(), "kept");
}

// A fresh session is SoloAmbient. setCategory returns nullopt on success, and an error of
// kAudioSessionErrorDomain for an unknown category, which keeps the previous category.
// fourCharCode packs four characters into one 32-bit value and gives 0 for another length. An
// override keeps the last value set for its code, and a code never set reads as nullopt.
TEST(Audio, SessionCategoryOverridesAndInterruptionAreRecorded) {
  AudioSession& session = AudioSession::sharedInstance();
  session.reset();
  EXPECT_EQ(session.category(), kAudioSessionCategorySoloAmbient);
  EXPECT_EQ(session.setCategory(kAudioSessionCategoryPlayback), std::nullopt);
  EXPECT_EQ(session.category(), kAudioSessionCategoryPlayback);
  auto refused = session.setCategory("AVAudioSessionCategoryLoud");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->domain, kAudioSessionErrorDomain);
  EXPECT_EQ(session.category(), kAudioSessionCategoryPlayback);

  EXPECT_EQ(fourCharCode("cspk"), 0x6373706Bu);
  EXPECT_EQ(fourCharCode("abc"), 0u);
  session.setCategoryOverride(fourCharCode("cspk"), 1);
  session.setCategoryOverride(fourCharCode("cmix"), 1);
  session.setCategoryOverride(fourCharCode("cmix"), 0);
  EXPECT_EQ(session.categoryOverride(fourCharCode("cspk")), 1);
  EXPECT_EQ(session.categoryOverride(fourCharCode("cmix")), 0);
  EXPECT_EQ(session.categoryOverride(fourCharCode("xxxx")), std::nullopt);

  std::vector<std::int64_t> types;
  // The observer listens only for notifications from this session. Each simulated interruption
  // posts its type under kAudioSessionInterruptionTypeKey: 1 for a start, 0 for an end.
  Observation heard = NotificationCenter::defaultCenter().addObserver(
      kAudioSessionInterruptionNotification, &session, nullptr,
      [&](const Notification& n) { types.push_back(n.userInfo[kAudioSessionInterruptionTypeKey].intValue()); });
  session.simulateInterruption(true);
  session.simulateInterruption(false);
  EXPECT_THAT(types, ElementsAre(1, 0));
  // Reset again, so later tests see the default category and no overrides.
  session.reset();
}

// withResource looks in a registered folder under the Resources root. The test therefore points
// the root at a temporary folder, registers "keepalive", writes a small file there, and restores
// the previous root at the end. play records the file's full path on the shared session.
TEST(Audio, APlayerOnABundleResourcePlaysUntilStopped) {
  TemporaryFolder resources;
  const std::string previous = Resources::root();
  Resources::setRoot(resources.path());
  Resources::registerFolder("keepalive");
  std::filesystem::create_directories(resources.path() + "/keepalive");
  std::ofstream(resources.path() + "/keepalive/mute.mp3") << "ID3";
  AudioSession::sharedInstance().reset();

  OptionalError error;
  auto player = AudioPlayer::withResource("mute", "mp3", &error);
  // error is dereferenced only inside the failure message, which is built only when player is
  // null.
  ASSERT_TRUE(player) << error->localizedDescription();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(player->play());
  EXPECT_TRUE(player->isPlaying());
  player->stop();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_THAT(AudioSession::sharedInstance().startedPlayers(),
              ElementsAre(resources.path() + "/keepalive/mute.mp3"));

  // A missing resource gives nullptr and sets a Cocoa no-such-file error through the
  // out-parameter.
  EXPECT_EQ(AudioPlayer::withResource("missing", "mp3", &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kCocoaErrorDomain, kFileReadNoSuchFileError));

  Resources::unregisterAll();
  Resources::setRoot(previous);
  AudioSession::sharedInstance().reset();
}

// create answers kSystemSoundFileNotFound both for a missing file and for a folder. A created
// sound gets a nonzero id and plays. After dispose, play fails and a second dispose gives
// kSystemSoundUnspecifiedError.
TEST(Audio, SystemSoundsPlayFromTheirFilesAndAMissingFileGivesItsStatus) {
  TemporaryFolder folder;
  AudioSession::sharedInstance().reset();
  const std::string scan = folder.path() + "/scan.wav";
  std::ofstream(scan) << "RIFF";

  SystemSoundID missing = 0;
  const auto missingURL = URL::fileURL(folder.path() + "/takepicturesound.wav").value();
  EXPECT_EQ(SystemSound::create(missingURL, &missing), kSystemSoundFileNotFound);
  // A failed create leaves the out-parameter at 0, and playing id 0 then fails.
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(SystemSound::create(URL::fileURL(folder.path()).value(), &missing), kSystemSoundFileNotFound);
  EXPECT_FALSE(SystemSound::play(missing));

  SystemSoundID id = 0;
  ASSERT_EQ(SystemSound::create(URL::fileURL(scan).value(), &id), kSystemSoundNoError);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(SystemSound::play(id));
  EXPECT_THAT(AudioSession::sharedInstance().playedSystemSounds(), ElementsAre(scan));
  EXPECT_EQ(SystemSound::dispose(id), kSystemSoundNoError);
  EXPECT_FALSE(SystemSound::play(id));  // disposed: nothing sounds
  EXPECT_EQ(SystemSound::dispose(id), kSystemSoundUnspecifiedError);
  EXPECT_THAT(AudioSession::sharedInstance().playedSystemSounds(), ElementsAre(scan));
  const auto calls = AudioSession::sharedInstance().systemSoundCalls();
  // All eight calls are logged, failures included: two failed creates, play 0, the create, play
  // id, dispose, the refused play, and the second dispose.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], "create failed " + missingURL.absoluteString());
  EXPECT_EQ(calls[2], "play 0");
  EXPECT_EQ(calls[3], "create " + scan);
  EXPECT_EQ(calls[4], "play " + std::to_string(id));
  AudioSession::sharedInstance().reset();
}
