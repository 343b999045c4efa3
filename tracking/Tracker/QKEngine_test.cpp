/*
 * Tests QKEngine against the fixture's executor and stores. preStart builds the runtime once, and
 * start adds the modules in a fixed order but refuses without an app key. The start events
 * 1002/1003 and 1009 wait in the proxy's queue until dispatch is turned on, while stop commits
 * 1010 straight to the executor. Other tests cover the side effects of start: store identifiers,
 * the launch count on disk, real-time debug under "DD", the fallback app version, the access type
 * and the session id. Tests share process-wide defaults, network status and device flags, which
 * TearDown or the test itself resets.
 */
#include "tracking/Tracker/QKEngine.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/Tracker/QKCookieHelper.h"
#include "tracking/Tracker/QKDataUploader.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/QKLocationUtils.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKMethods.h"
#include "tracking/Tracker/QKOnlineConf.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKSystemHooks.h"
#include "tracking/Tracker/QKTracer.h"
#include "tracking/Tracker/QKTrackerDeployment.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/test_support.h"

namespace {

using qktest::Commit;

class QKEngineTest : public qktest::TrackerTest {
 protected:
  // Resets the "DD" default and the network status that some tests change, so the next test starts
  // with WiFi and no debug URL.
  void TearDown() override {
    platform::UserDefaults::standard().removeObjectForKey("DD");
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    qktest::TrackerTest::TearDown();
  }

  // The commits the exec proxy has buffered, handed to the executor.
  std::vector<Commit> dispatched(QKEngine& engine) {
    // Turning dispatch on releases the queued commits, and drainDispatch waits until they reach
    // the fixture's executor.
    engine.mRuntime()->mExecProxy()->turnOnExecDispatch();
    qktest::drainDispatch(*engine.mRuntime());
    return exec->commits();
  }
};

std::vector<std::string> typeNames(const std::vector<std::shared_ptr<QKRuntimeModule>>& modules) {
  std::vector<std::string> names;
  // For a polymorphic class, typeid of the dereferenced pointer names the concrete class, so the
  // list compares real module types.
  for (const auto& m : modules) names.push_back(typeid(*m).name());
  return names;
}

template <typename T>
std::string nameOf() {
  return typeid(T).name();
}

TEST_F(QKEngineTest, PreStartCreatesTheBufferingProxyBeforeAnyModule) {
  QKEngine engine(options());
  EXPECT_FALSE(engine.start());  // no runtime yet
  engine.preStart();
  auto runtime = engine.mRuntime();
  ASSERT_TRUE(runtime);
  engine.preStart();
  EXPECT_EQ(engine.mRuntime(), runtime);  // once only

  EXPECT_TRUE(runtime->mVariables());
  // After preStart, the soft config and the proxy exist, with the proxy already pre-started around
  // the fixture's executor. The module list, session and hard config wait for start.
  EXPECT_EQ(runtime->mSoftConfig(), runtime->getMSoftConfig());
  EXPECT_EQ(runtime->mExecProxy(), runtime->getMExecProxy());
  EXPECT_EQ(runtime->mExecProxy()->mStatus(), kQKModulePreStarted);
  EXPECT_EQ(runtime->mExecProxy()->mExec(), exec);
  EXPECT_EQ(exec->mStatus(), kQKModulePreStarted);
  EXPECT_TRUE(runtime->mModuleManager()->mModuleList().empty());
  EXPECT_FALSE(runtime->mSession());
  EXPECT_FALSE(runtime->mHardConfig());
}

TEST_F(QKEngineTest, StartAddsEveryModuleInOrderAndStartsThemWithTheProxyLast) {
  auto engine = makeEngine();
  ASSERT_TRUE(engine->start());
  EXPECT_TRUE(engine->mIsRunning());
  EXPECT_FALSE(engine->start());  // already running

  auto runtime = engine->mRuntime();
  const auto modules = runtime->mModuleManager()->mModuleList();
  // The exec proxy is expected last in the list, after every other module.
  EXPECT_EQ(typeNames(modules),
            (std::vector<std::string>{nameOf<QKExcptionReporter>(), nameOf<QKHardConfig>(), nameOf<QKMethods>(),
                                      nameOf<QKUrlWrapper>(), nameOf<QKOnlineConfManager>(),
                                      nameOf<QKOnlineTraceConfManager>(), nameOf<QKProtocol>(),
                                      nameOf<QKRecordManager>(), nameOf<QKSession>(), nameOf<QKCookieHelper>(),
                                      nameOf<QKTracer>(), nameOf<QKDataUploader>(), nameOf<QKSystemHooks>(),
                                      nameOf<QKExecProxy>()}));
  for (const auto& module : modules) {
    EXPECT_EQ(module->mStatus(), kQKModuleStarted) << typeid(*module).name();
    EXPECT_EQ(module->mRuntime(), runtime);
  }
  EXPECT_EQ(exec->mStatus(), kQKModuleStarted);

  // Seven consumers are registered with the online configuration manager: the tracer at index 2
  // and the TPK consumer last.
  const auto consumers = runtime->onlineConfManager()->mConfBusinessList();
  EXPECT_EQ(typeNames({consumers.begin(), consumers.end()}),
            (std::vector<std::string>{nameOf<QKRealTimeDebugBusiness>(), nameOf<QKNetworkTimestampBusiness>(),
                                      nameOf<QKTracer>(), nameOf<QKGrayReleaseBusiness>(),
                                      nameOf<QKSessionBusiness>(), nameOf<QKConfCenter>(), nameOf<QKTPKBusiness>()}));
  EXPECT_EQ(consumers[2], runtime->mTracer());
  for (const auto& consumer : consumers) {
    EXPECT_EQ(consumer->mStatus(), kQKModuleStarted);
    EXPECT_EQ(consumer->mConfManager(), runtime->onlineConfManager());
  }
  const auto traceConsumers = runtime->onlineTraceConfManager()->mConfBusinessList();
  ASSERT_EQ(traceConsumers.size(), 1u);
  EXPECT_EQ(typeid(*traceConsumers[0]).name(), nameOf<QKTraceConfigBusiness>());
  EXPECT_TRUE(runtime->mLocation());
  EXPECT_TRUE(runtime->mDeviceInfo());
  auto hard = runtime->mHardConfig();
  // The device store syncs on every commit. The common store is named "K_" plus the app key, here
  // "key", and does not sync on every commit.
  EXPECT_EQ(hard->mDevicePersistentConfig()->identifier(), "Zerph");
  EXPECT_TRUE(hard->mDevicePersistentConfig()->mAlwaysSyncWhenCommit());
  EXPECT_EQ(hard->mCommonPersistentConfig()->identifier(), "K_key");
  EXPECT_FALSE(hard->mCommonPersistentConfig()->mAlwaysSyncWhenCommit());
}

TEST_F(QKEngineTest, StartWithoutAnAppKeyFailsAndChangesNothing) {
  // Builds an engine with no app key.
  auto engine = makeEngine(std::nullopt);
  {
    platform::LogCapture log;
    QKLogger::setDebug(true);
    EXPECT_FALSE(engine->start());
    QKLogger::setDebug(false);
    QKMCLogger::setDebug(false);  // the tracker's switch turned the mini tracker's on
    EXPECT_TRUE(log.contains("***** Fatal Error :: Appkey can't be empty."));
  }
  // An empty key fails just as a missing one does.
  engine->mRuntime()->mSoftConfig()->setMAppKey("");
  EXPECT_FALSE(engine->start());
  EXPECT_FALSE(engine->mIsRunning());
  EXPECT_TRUE(engine->mRuntime()->mModuleManager()->mModuleList().empty());
  EXPECT_FALSE(engine->mRuntime()->mHardConfig());  // no store was opened
  EXPECT_EQ(exec->mStatus(), kQKModulePreStarted);  // the executor never started
  EXPECT_TRUE(dispatched(*engine).empty());         // no start event was queued

  // A later start with a key still reports the first launch.
  engine->mRuntime()->mSoftConfig()->setMAppKey("key");
  ASSERT_TRUE(engine->start());
  qktest::drainDispatch(*engine->mRuntime());
  // The failed attempts left the launch count untouched, so this start is still reported as the
  // first launch.
  EXPECT_EQ(exec->eventIds(), (std::vector<std::int32_t>{1002, 1009}));
}

TEST_F(QKEngineTest, FirstLaunchQueues1002AndTheNextOne1003WithTheCount) {
  platform::Device::current().setJailbroken(false);
  auto engine = makeEngine();
  // The clock starts at this value; the events keep it even though they are dispatched 5 seconds
  // later.
  const std::int64_t startMs = 1'700'000'000'000;
  ASSERT_TRUE(engine->start());
  EXPECT_TRUE(exec->commits().empty());  // the start events wait in the queue

  platform::Clock::advance(5);
  const auto first = dispatched(*engine);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].page, "Page_QKInit");
  EXPECT_EQ(first[0].eventId, 1002);
  EXPECT_EQ(first[0].arg1, "Foreground");
  EXPECT_EQ(first[0].args, (platform::Dict{{"dsc", "0"}, {"isJailBroken", "NO"}}));
  EXPECT_EQ(first[0].timestamp, startMs);  // the time of the call, not of the dispatch
  EXPECT_EQ(first[1].page, "Page_QKInit");
  EXPECT_EQ(first[1].eventId, 1009);
  EXPECT_FALSE(first[1].arg1);
  EXPECT_EQ(first[1].args, (platform::Dict{{"_as", "IA"}}));  // the application is still launching

  // "DSC" reaches the disk with the next commit of the stores.
  EXPECT_FALSE(qktest::storedValue("K_key", "DSC"));
  // Going to the background commits the stores, which writes "DSC" as 1.
  engine->mRuntime()->switchBackground();
  EXPECT_EQ(qktest::storedValue("K_key", "DSC"), platform::Value(1));

  // The next launch of the process.
  platform::Device::current().setJailbroken(true);
  // A new engine on the same stores models the next launch: it reads 1 and sends 1003 with "dsc"
  // 1.
  auto next = makeEngine();
  ASSERT_TRUE(next->start());
  const auto second = dispatched(*next);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].eventId, 1003);
  EXPECT_EQ(second[0].args, (platform::Dict{{"dsc", 1}, {"isJailBroken", "YES"}}));
  // Saving writes the count raised by this second start, 2.
  next->mRuntime()->mHardConfig()->saveConfig();
  EXPECT_EQ(qktest::storedValue("K_key", "DSC"), platform::Value(2));
  // Restores the device flag for later tests.
  platform::Device::current().setJailbroken(false);
}

TEST_F(QKEngineTest, StopCommits1010OnTheExecutorAndStopsInReverse) {
  auto engine = makeEngine();
  EXPECT_FALSE(engine->stop());  // not running
  ASSERT_TRUE(engine->start());
  auto runtime = engine->mRuntime();
  const auto modules = runtime->mModuleManager()->mModuleList();
  // Taken before stop, which releases the runtime and its components.
  auto stopExec = exec;

  platform::Clock::advance(2.5);
  // 2.5 s after the start, matching the arg1 of "2500" ms carried by 1010.
  const std::int64_t stopMs = 1'700'000'002'500;
  ASSERT_TRUE(engine->stop());
  EXPECT_FALSE(engine->mIsRunning());
  EXPECT_FALSE(engine->mRuntime());
  EXPECT_FALSE(engine->stop());

  // The stop event went to the executor directly: dispatch was never on.
  const auto commits = stopExec->commits();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].page, "Page_QKUninit");
  EXPECT_EQ(commits[0].eventId, 1010);
  EXPECT_EQ(commits[0].arg1, "2500");
  EXPECT_EQ(commits[0].args, (platform::Dict{{"_as", "IA"}}));
  EXPECT_EQ(commits[0].timestamp, stopMs);

  for (const auto& module : modules) EXPECT_EQ(module->mStatus(), kQKModuleStopped) << typeid(*module).name();
  EXPECT_EQ(stopExec->mStatus(), kQKModuleStopped);
  // "DSC" is 1 on disk because stop commits the stores.
  EXPECT_EQ(qktest::storedValue("K_key", "DSC"), platform::Value(1));  // the stop commits the stores
  EXPECT_FALSE(runtime->mSession());                    // every component released
  EXPECT_FALSE(runtime->mExecProxy());
}

TEST_F(QKEngineTest, AnAppKeyThatIsNoFileNameOpensNoCommonStore) {
  // An app key containing a path: the device store opens but the common store does not, and no
  // file appears outside the documents folder or under a "K_.." name.
  auto engine = makeEngine("../escape");
  ASSERT_TRUE(engine->start());
  auto hard = engine->mRuntime()->mHardConfig();
  EXPECT_TRUE(hard->mDevicePersistentConfig());
  EXPECT_FALSE(hard->mCommonPersistentConfig());
  // Gives stop an account change to persist, so the file checks below mean something.
  engine->mRuntime()->mSession()->updateUserAccount("A", "42", std::nullopt);
  ASSERT_TRUE(engine->stop());
  EXPECT_FALSE(platform::fileSystem().info(platform::Paths::documents() + "/escape").has_value());
  EXPECT_FALSE(platform::fileSystem().info(platform::Paths::documents() + "/.QKSystemConfig/K_..").has_value());
}

TEST_F(QKEngineTest, RealTimeDebugTakesBytesUnderDDOnly) {
  struct Row {
    platform::Value dd;
    bool debug;
    std::string uploadUrl;
  };
  const std::string defaultUpload = QKTrackerDeployment::collectionURL("/rest/ur");
  // Only bytes under "DD" turn real-time debug on, and their text becomes the upload URL. A
  // string, empty bytes or no value keep the default collection URL.
  const Row rows[] = {
      {platform::Bytes{'h', 't', 't', 'p', ':', '/', '/', 'd', '/'}, true, "http://d/"},
      {"http://d/", false, defaultUpload},
      {platform::Bytes{}, false, defaultUpload},
      {platform::Value(), false, defaultUpload},
  };
  for (const Row& row : rows) {
    platform::UserDefaults::standard().setObject("DD", row.dd);
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    auto variables = engine->mRuntime()->mVariables();
    EXPECT_EQ(variables->mRealTimeDebug(), row.debug) << row.dd.stringValue();
    EXPECT_EQ(variables->mUploadUrl(), row.uploadUrl);
  }
}

TEST_F(QKEngineTest, AppVersionFallsBackToTheBundles) {
  // With no app version set, start takes the bundle's short version string; a version set
  // beforehand wins.
  platform::Bundle::main().setInfo("CFBundleShortVersionString", "3.2.1");
  auto engine = makeEngine();
  ASSERT_TRUE(engine->start());
  EXPECT_EQ(engine->mRuntime()->mSoftConfig()->mAppVersion(), "3.2.1");

  auto set = makeEngine();
  set->mRuntime()->mSoftConfig()->setMAppVersion("9.9");
  ASSERT_TRUE(set->start());
  EXPECT_EQ(set->mRuntime()->mSoftConfig()->mAppVersion(), "9.9");
}

TEST_F(QKEngineTest, CellularAccessSetsThe2G3GSwitch) {
  struct Row {
    platform::NetworkStatus status;
    const char* access;
    bool slow;
  };
  // Only WWAN access counts as 2G/3G; WiFi and no network do not.
  const Row rows[] = {
      {platform::NetworkStatus::ReachableViaWWAN, "2G/3G", true},
      {platform::NetworkStatus::ReachableViaWiFi, "WiFi", false},
      {platform::NetworkStatus::NotReachable, "Unknown", false},
  };
  for (const Row& row : rows) {
    platform::NetworkMonitor::shared().setStatus(row.status);
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    EXPECT_EQ(engine->mRuntime()->mDeviceInfo()->mAccess, row.access);
    EXPECT_EQ(engine->mRuntime()->mVariables()->mIs2G_3G(), row.slow) << row.access;
  }
}

// A fresh soft configuration has only the log-friendly and crash-handling switches on, and no key,
// secret, channel, version or delegate.
TEST_F(QKEngineTest, ASoftConfigurationStartsWithItsDefaults) {
  QKSoftConfig soft;
  EXPECT_TRUE(soft.mIsLogFriendly());
  EXPECT_TRUE(soft.mIsCrashHandleEnable());
  EXPECT_FALSE(soft.mIsDebug());
  EXPECT_FALSE(soft.mIsDev());
  EXPECT_FALSE(soft.mIsGlobalNavigationTrack());
  EXPECT_FALSE(soft.mIsSecuritySDKSupport());
  EXPECT_FALSE(soft.mAppKey());
  EXPECT_FALSE(soft.mAppSecret());
  EXPECT_FALSE(soft.mChannel());
  EXPECT_FALSE(soft.mAppVersion());
  EXPECT_FALSE(soft.mEventDispatchDelegate());
}

TEST_F(QKEngineTest, AnAppKeyChangedAfterStartMovesTheSessionIdNotTheStore) {
  auto engine = makeEngine();
  ASSERT_TRUE(engine->start());
  auto runtime = engine->mRuntime();
  // The session id contains the app key between underscores. After the key changes, new ids follow
  // it, but the common store stays "K_key".
  EXPECT_NE(runtime->mSession()->mSessionId()->find("_key_"), std::string::npos);
  runtime->mSoftConfig()->setMAppKey("other");
  EXPECT_NE(runtime->mSession()->generateSessionId().find("_other_"), std::string::npos);
  EXPECT_EQ(runtime->mHardConfig()->mCommonPersistentConfig()->identifier(), "K_key");
}

}  // namespace
