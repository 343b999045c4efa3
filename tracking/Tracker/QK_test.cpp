/*
 * Drives the public `QK` interface against a tracker whose executor records commits instead of
 * sending them. The tests check that refused arguments only log their error line, that settings
 * reach the tracker's soft config and the channel reaches the mini tracker, and that account
 * updates and events wait in the queue until `dispatched` opens dispatch. They also cover crash
 * events being committed synchronously, everything becoming inert after a crash, the security
 * component receiving page and click lines, and easy-trace calls being routed by their marker.
 */
#include "tracking/Tracker/QK.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/optional_components.h"
#include "platform/foundation/file_util.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/api_test_support.h"
#include "tracking/Tracker/test_support.h"

namespace {

using qkmc_wire_test::kAppKey;
using qkmc_wire_test::kSecret;

using qktest::errorLine;

// The public interface over a tracker whose executor is recorded, with the
// mini tracker's public layer as a new process has it.
class QKTest : public qktest::QKApiFixture {};

// Each refused call must log exactly its one error line and change nothing, neither in the tracker
// nor in the mini tracker.
TEST_F(QKTest, RefusedArgumentsWriteTheirLineAndForwardNothing) {
  struct Case {
    std::function<void()> call;
    std::string line;
  };
  const std::vector<Case> cases = {
      {[] { QK::setChannel(""); }, errorLine("SetChannel", "Content can't be empty.(We use '-' instead)")},
      {[] { QK::setChannel(std::nullopt); }, errorLine("SetChannel", "Content can't be empty.(We use '-' instead)")},
      {[] { QK::setChannel("App||Store"); }, errorLine("SetChannel", "Content can't contain '\\n',\"||\".")},
      {[] { QK::setChannel("App\nStore"); }, errorLine("SetChannel", "Content can't contain '\\n',\"||\".")},
      {[] { QK::setKey("", "secret"); }, errorLine("SetKey", "Content can't be empty.")},
      {[] { QK::setKey("ke||y", "secret"); }, errorLine("SetKey", "Content can't contain '\\n',\"||\"")},
      {[] { QK::updateUserAccount(std::nullopt, "42"); }, errorLine("updateUserAccount", "Usernick can't be nil.")},
      {[] { QK::updateUserAccount("ni||ck", "42"); },
       errorLine("UpdateUserAccount", "Content can't contain '\\n',\"||\"")},
      {[] { QK::commitEvent("Page_A", 0, "a"); }, errorLine("CommitEvent", "EventId can't be less than 1.(0)")},
      {[] { QK::commitEvent(-3); }, errorLine("CommitEvent", "EventId can't be less than 1.(-3)")},
      {[] { QK::pageEnter(platform::Value(), std::nullopt); }, errorLine("PageEnter", "PageName can't be empty.")},
      {[] { QK::pageLeave(platform::Value(), std::nullopt); }, errorLine("PageLeave", "PageName can't be empty.")},
      {[] { QK::ctrlClicked("", std::nullopt); }, errorLine("CtrlClicked", "ControlName can't be empty.")},
      {[] { QK::easyTraceSendCtrlEvent(std::nullopt, "tap", {}, std::nullopt, false); },
       errorLine("easyTraceSendCtrlEvent[onPage]", "viewControllerName or actionName can't be empty.")},
  };
  auto soft = runtime()->mSoftConfig();
  auto& mini = QKMCGlobalVariables::getInstance();
  // The mini tracker's channel is read first so the end can show that no refused call changed it.
  const auto miniChannel = mini.mChannel.get();
  for (const Case& c : cases) {
    platform::LogCapture log;
    c.call();
    EXPECT_EQ(qkmc_api_test::messages(log), std::vector<std::string>{c.line});
  }
  // `dispatched` opens dispatch and drains the queue, so an empty result means nothing was ever
  // queued.
  EXPECT_TRUE(dispatched().empty());
  EXPECT_FALSE(soft->mChannel());
  EXPECT_FALSE(soft->mAppKey());
  EXPECT_EQ(mini.mChannel.get(), miniChannel);
  EXPECT_FALSE(mini.mNick.get());
}

TEST_F(QKTest, SettingsReachTheTrackerAndTheChannelTheMiniTrackerToo) {
  QK::setChannel("AppStore");
  QK::setKey("key", "secret");  // the secret is not tested
  QK::turnOffCrashHandler();
  auto soft = runtime()->mSoftConfig();
  EXPECT_EQ(soft->mChannel(), "AppStore");
  EXPECT_EQ(soft->mAppKey(), "key");
  EXPECT_EQ(soft->mAppSecret(), "secret");
  EXPECT_FALSE(soft->mIsCrashHandleEnable());
  EXPECT_EQ(QKMCGlobalVariables::getInstance().mChannel.get(), "AppStore");
  EXPECT_FALSE(QKMCGlobalVariables::getInstance().mAppKey.get());  // the mini tracker's key comes with the start
}

TEST_F(QKTest, TheAccountReachesTheTrackersQueueThenTheMiniTrackerWithoutTheSentinel) {
  QK::setKey(kAppKey, kSecret);
  // `updateUserAccount` needs a started session to hand the account to.
  ASSERT_TRUE(QK::engine()->start());  // the session exists
  auto& mini = QKMCGlobalVariables::getInstance();
  QK::updateUserAccount("alice");
  EXPECT_EQ(mini.mNick.get(), "alice");
  EXPECT_FALSE(mini.mUserId.get());  // the sentinel becomes nothing
  QK::updateUserAccount("", "42");     // an empty nick passes
  EXPECT_EQ(mini.mNick.get(), "");
  EXPECT_EQ(mini.mUserId.get(), "42");

  // The tracker's side waits in the queue: the session gets both, in order.
  QK::getExecProxy()->turnOnExecDispatch();
  qktest::drainDispatch(*runtime());
  auto session = runtime()->mSession();
  EXPECT_EQ(session->mUsernick(), "");
  EXPECT_EQ(session->mUid(), "42");
}

TEST_F(QKTest, EventsAreQueuedUnderTheirPageAndArgumentsThatAreNoDictionaryAreDropped) {
  QK::commitEvent("Page_A", 2101, "a1", std::nullopt, "a3", platform::Dict{{"k", "v"}});
  QK::commitEvent("Page_B", 2101, "a1", std::nullopt, std::nullopt, platform::Value("not a dictionary"));
  QK::commitEvent(19999, "custom");
  QK::commitEvent("", 2101);  // an empty page drops the event silently
  // Dispatch is still closed here, so the executor has received nothing yet. Commits reach it only
  // inside `dispatched`.
  EXPECT_TRUE(exec->commits().empty());
  const auto commits = dispatched();
  ASSERT_EQ(commits.size(), 3u);
  EXPECT_EQ(commits[0].page, "Page_A");
  EXPECT_EQ(commits[0].args, (QKOptionalArgs{platform::Dict{{"k", "v"}}}));
  EXPECT_EQ(commits[1].page, "Page_B");
  // An argument that is not a dictionary is dropped, and the event itself is still committed.
  EXPECT_EQ(commits[1].args, std::nullopt);
  // A commit given only an id and an argument is filed under "Page_Extend".
  EXPECT_EQ(commits[2].page, "Page_Extend");
  EXPECT_EQ(commits[2].arg1, "custom");
}

TEST_F(QKTest, CrashEventsAreCommittedBeforeTheCallReturnsWhileDispatchIsOff) {
  // Ids 1 and 61006 bypass the closed queue and reach the executor before the call returns.
  for (std::int32_t id : {1, 61006}) {
    QK::commitEvent("ALL_CRASH", id, "digest", "reason");
    ASSERT_FALSE(exec->commits().empty());
    EXPECT_EQ(exec->commits().back().eventId, id);
  }
  EXPECT_FALSE(QK::getExecProxy()->mHshaQueue()->mDispatchSwitch());
}

TEST_F(QKTest, AfterACrashEveryOperationDoesNothing) {
  QK::onCrashOccur();
  // After `onCrashOccur` both the engine and the exec proxy are gone.
  EXPECT_FALSE(QK::engine());
  EXPECT_FALSE(QK::getExecProxy());
  platform::LogCapture log;
  QK::setChannel("");
  QK::setKey("", "");
  QK::commitEvent("P", 0);
  QK::commitEvent("P", 1);
  QK::updateUserAccount(std::nullopt, "1");
  QK::updateUserAccount("bob", "1");
  QK::pageEnter(platform::Value(), std::nullopt);
  QK::ctrlClicked("", std::nullopt);
  QK::forceUpload();
  QK::init();
  // Waiting for idle workers lets any deferred work appear before the log and the executor are
  // checked.
  platform::waitUntilWorkersIdle();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(QKMCGlobalVariables::getInstance().mNick.get());
  EXPECT_TRUE(exec->commits().empty());
}

TEST_F(QKTest, PageEntersAndClicksHandTheSecurityComponentTheirLine) {
  std::vector<std::string> lines;
  auto instance = std::make_shared<platform::ScriptedComponent>();
  instance->answer("dataReceive:", [&](const platform::List& a) {
    lines.push_back(a.at(0).text());
    return platform::Value();
  });
  auto managerClass = std::make_shared<platform::ScriptedComponent>();
  managerClass->answer("sharedInstance", platform::componentValue(instance));

  // No security component is registered yet, so this enter sends no line.
  QK::pageEnter("Page_Before", std::nullopt);  // absent: nothing sent
  platform::OptionalComponents::registerClass("VDSecretMgr", managerClass);
  QK::pageEnter("Page_Home", platform::Dict{{"arg1", "x"}, {"args", "y"}});
  QK::ctrlClicked("Button", std::nullopt);
  QK::pageLeave("Page_Home", std::nullopt);  // a leave sends nothing
  ASSERT_EQ(lines.size(), 2u);

  // Thirty "-" fields come first, then date, milliseconds, page, event id, arg1, two "-"
  // placeholders and args.
  const std::string dashes = "-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|";
  const std::string now = std::to_string(QKUtils::millseconds());
  EXPECT_EQ(lines[0], dashes + QKUtils::currentFormattedDate() + "|" + now + "|Page_Home|2001|x|-|-|y");
  EXPECT_EQ(lines[1], dashes + QKUtils::currentFormattedDate() + "|" + now + "|-|2101|-|-|-|-");
  std::size_t fields = 1;
  for (char ch : lines[0]) fields += ch == '|';
  // The 37 separators give 38 fields: 30 dashes plus 8 named fields.
  EXPECT_EQ(fields, 38u);
}

TEST_F(QKTest, AutomaticTracingCallsAreRoutedByTheirMarker) {
  auto proxy = QK::getExecProxy();
  QK::pageEnter("Page_A", platform::Dict{{"_easy_trace_flag", "yes"}, {"k", "v"}});
  QK::ctrlClicked("ctl", platform::Dict{{"_easy_trace_flag", "yes"},
                                        {"_easy_trace_vc_name", "HomeVC"},
                                        {"_easy_trace_ac_name", "tap:"},
                                        {"_easy_trace_is_method_name", 1},
                                        {"k", "v"}});
  // The view controller name here is a number, not text, so this click queues nothing.
  QK::ctrlClicked("ctl", platform::Dict{{"_easy_trace_flag", "yes"}, {"_easy_trace_vc_name", 3},
                                        {"_easy_trace_ac_name", "tap:"}, {"_easy_trace_is_method_name", 1}});
  // Queued items of the automatic operations (22 and 24), nothing for the
  // control whose names are not texts.
  EXPECT_EQ(proxy->mHshaQueue()->bufferedCount(), 2u);
}

}  // namespace
