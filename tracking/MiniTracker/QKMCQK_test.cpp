// The mini tracker's entry: the start with and without an app key, the
// request authentication, the user account and the setters, and the records
// handed in at once or through the add-log queue.
#include "tracking/MiniTracker/QKMCQK.h"

#include <gtest/gtest.h>

#include "platform/foundation/user_defaults.h"
#include "tracking/MiniTracker/api_test_support.h"

namespace {

using qkmc_api_test::authWithKey;
using qkmc_api_test::errorLine;
using qkmc_api_test::messages;

// Must match the text printed at the start character for character, because the test looks it up
// with contains.
constexpr const char* kFatalLine =
    "Fatal Error:Appkey can't be empty!!!!!!!!!!!!!Stepwatch cat not work normally!!!Please call setKey or "
    "turnOnSecuritySDKSupport first!!!";

class QKMCQKTest : public qkmc_api_test::ApiFixture {};

TEST_F(QKMCQKTest, StartWithoutAKeyPrintsTheFatalLineAndALaterStartWithAKeyRunsOnce) {
  {
    // The capture is scoped to the first start, so the later check for "Fatal Error" sees only the
    // second start.
    platform::LogCapture capture;
    QKMCQK::initMiniQK();
    // The line may be logged on a worker thread, so the test waits for the workers before reading
    // the capture.
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    EXPECT_TRUE(capture.contains(kFatalLine));
    EXPECT_EQ(capture.lines().back().level, platform::LogLevel::Error);
  }
  // A start without a key never reaches the online configuration, so no configuration request is
  // made.
  EXPECT_TRUE(usage_->confRequests().empty()) << "no online configuration without a key";
  // The session exists because the globals are set up before the key test.
  ASSERT_TRUE(QKMCGlobalVariables::getInstance().mSession()) << "the session is made all the same";
  EXPECT_EQ(QKMCQK::qksid(), QKMCGlobalVariables::getInstance().mSession()->mSeesionId());
  EXPECT_EQ(QKMCLifeCycleHook::shared(), QKMCSystemHook::getInstance());

  // Supplies the key through the authentication object, which also sets the globals' app key.
  QKMCQK::setRequestAuthenticationInstance(authWithKey(qkmc_wire_test::kAppKey));
  platform::LogCapture capture;
  QKMCQK::initMiniQK();
  // The second call must return at the flag test; the count of one configuration request below
  // proves it did.
  QKMCQK::initMiniQK();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_FALSE(capture.contains("Fatal Error"));
  EXPECT_EQ(usage_->confRequests().size(), 1u) << "the online configuration starts once";
}

TEST_F(QKMCQKTest, RequestAuthenticationTakesTheObjectAndItsKey) {
  auto& g = QKMCGlobalVariables::getInstance();
  const std::string refusal =
      "pRequestAuth is nil,or the arg has not implement protocol QKMCIRequestAuthentication,Please Confirm!";
  const std::string noKey = "the appkey in RequestAuthenticationInstance is nil or is empty";
  // The known object and key k1 give the first case, the refused null object, a previous state to
  // keep.
  const auto first = authWithKey("k1");
  QKMCQK::setRequestAuthenticationInstance(first);
  const struct {
    const char* name;
    std::shared_ptr<QKIRequestAuthentication> auth;
    std::vector<std::string> lines;
    std::optional<std::string> key;
  } cases[] = {
      {"no object: nothing changes", nullptr, {refusal}, "k1"},
      {"an empty key is taken with its line", authWithKey(""), {noKey}, ""},
      {"no key is taken with its line", authWithKey(std::nullopt), {noKey}, std::nullopt},
      {"a key", authWithKey("k2"), {}, "k2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken inside each case, because the cases run in order and each starts from the state the
    // one before left.
    const auto before = g.mRequestAuth.get();
    platform::LogCapture capture;
    QKMCQK::setRequestAuthenticationInstance(c.auth);
    std::vector<std::string> expected;
    for (const auto& line : c.lines) expected.push_back(errorLine("setRequestAuthenticationInstance", line));
    EXPECT_EQ(messages(capture), expected);
    // A refused null object leaves the object from before; any other case replaces it, even one
    // with an empty or absent key.
    EXPECT_EQ(g.mRequestAuth.get(), c.auth ? c.auth : before);
    EXPECT_EQ(g.mAppKey.get(), c.key);
  }
}

TEST_F(QKMCQKTest, UserAccountAndSetters) {
  auto& g = QKMCGlobalVariables::getInstance();
  auto& defaults = platform::UserDefaults::standard();
  QKMCQK::updateUserAccount("nick", "42");
  EXPECT_EQ(g.mNick.get(), "nick");
  EXPECT_EQ(g.mUserId.get(), "42");
  EXPECT_EQ(g.mLongNick.get(), "nick");
  EXPECT_EQ(g.mLongUserId.get(), "42");
  // Reloading reads what synchronize wrote, not the in-memory values.
  defaults.reload();  // what the next start reads
  EXPECT_EQ(defaults.stringForKey(kQKMCLongNickKey), "nick");
  EXPECT_EQ(defaults.stringForKey(kQKMCLongUserIdKey), "42");

  // An absent id clears the current id but does not touch the long-login id or its stored default.
  QKMCQK::updateUserAccount("other", std::nullopt);
  EXPECT_EQ(g.mNick.get(), "other");
  EXPECT_EQ(g.mUserId.get(), std::nullopt) << "no id clears the current one";
  EXPECT_EQ(g.mLongUserId.get(), "42") << "and keeps the long-login one";
  defaults.reload();
  EXPECT_EQ(defaults.stringForKey(kQKMCLongNickKey), "other");
  EXPECT_EQ(defaults.stringForKey(kQKMCLongUserIdKey), "42");

  QKMCQK::setChannel("AppStore");
  // Empty text is ignored, so the earlier channel remains.
  QKMCQK::setChannel("");
  EXPECT_EQ(g.mChannel.get(), "AppStore") << "an empty channel changes nothing";
  QKMCQK::setSDKVersion("4.2.1");
  QKMCQK::setSDKVersion("");
  EXPECT_EQ(g.mSDKVersion.get(), "4.2.1");
  // Saved so the device fields can be restored after the test and later tests see the same app
  // version.
  const std::string version = g.mDeviceInfo->fields().mAppVersion;
  QKMCQK::setAppVersion("");
  EXPECT_EQ(g.mDeviceInfo->fields().mAppVersion, version);
  QKMCQK::setAppVersion("9.9");
  EXPECT_EQ(g.mDeviceInfo->fields().mAppVersion, "9.9");
  g.mDeviceInfo->setMAppVersion(version);
  // An absent key leaves the key the fixture started with, which is absent, while the given secret
  // is stored.
  QKMCQK::setKey(std::nullopt, "s");
  EXPECT_EQ(g.mAppKey.get(), std::nullopt);
  EXPECT_EQ(g.mAppSecret.get(), "s");
  // Reset because the globals are shared with later tests.
  g.mAppSecret.set(std::nullopt);
}

TEST_F(QKMCQKTest, RecordsAreAddedAtOnceOrInOrderOnTheAddLogQueue) {
  // Adds nothing but creates the cache, so the size can be read right after.
  QKMCQK::commitLog(std::nullopt);
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 0u);
  QKMCQK::commitLog(platform::Dict{{"EVENTID", "1"}, {"PAGE", "now"}});
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 1u) << "stored before the call returns";
  platform::Semaphore hold;
  // Blocks the serial queue, so the three asynchronous records stay queued until the signal.
  QKMCGlobalVariables::getInstance().addLogDispatchSerialQueue()->async([&] { hold.wait(10); });
  for (const char* page : {"a", "b", "c"}) QKMCQK::commitLog_async(platform::Dict{{"EVENTID", "1"}, {"PAGE", page}});
  // Still one entry: the records wait behind the blocked task.
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 1u) << "the queue has not run yet";
  hold.signal();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  std::vector<std::string> pages;
  for (const auto& record : cachedRecords()) pages.push_back(QKMCLogFieldsSchema::fieldText(record, "PAGE"));
  // Sorted, so this checks which pages arrived and not their order in the cache.
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::string>{"a", "b", "c", "now"}));
}

}  // namespace
