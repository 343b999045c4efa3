/*
 * Exercises QKExecProxy through a real engine that is only pre-started, with the runtime's
 * executor factory swapped for CallRecordingExec. Each queued or direct call can then be checked
 * as the operation name, flattened arguments and timestamp that reached the executor. Because the
 * engine never starts, dispatch stays off until a test calls turnOnExecDispatch, which lets the
 * tests observe buffering, the buffer limit, the one-time upload marker and the order of markers.
 * Queued results are read through dispatchedCalls or recorderNames, which drain the dispatch queue
 * first. Direct calls and onObjectDispatch run synchronously, so those tests read the recorder
 * without draining.
 */
#include "tracking/Tracker/QKExecProxy.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/ui/navigation_controller.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKModule.h"
#include "tracking/Tracker/QKNavigationDelegateHelper.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/test_support.h"

namespace {

// One executor operation as it arrived: its name, its arguments as text and
// the time it was given.
struct Call {
  std::string what;
  std::string detail;
  std::int64_t timestamp = 0;
  // Defaulted equality lets whole expected vectors be compared with EXPECT_EQ.
  bool operator==(const Call&) const = default;
};

// Absent values print as "nil", so a null slot can be told apart from an empty text in the
// expectations.
std::string show(const QKOptionalText& t) { return t ? *t : "nil"; }
std::string show(const QKOptionalArgs& a) {
  if (!a) return "nil";
  std::string out = "{";
  // Entries print in the dictionary's iteration order, each as key=value followed by a semicolon;
  // a one-entry dictionary gives "{k=v;}".
  for (const auto& [k, v] : *a) out += k + "=" + v.stringValue() + ";";
  return out + "}";
}

// Records every operation the proxy dispatches; a forced upload still queues
// its marker, as the executor does.
class CallRecordingExec : public QKExec {
 public:
  bool commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& a1,
                   const QKOptionalText& a2, const QKOptionalText& a3, const QKOptionalArgs& args,
                   std::int64_t t) override {
    record("commit", show(page) + "|" + std::to_string(eventId) + "|" + show(a1) + "|" + show(a2) + "|" + show(a3) +
                         "|" + show(args),
           t);
    return true;
  }
  void commitEvent(const QKOptionalText& id, const QKOptionalArgs& dict, std::int64_t t) override {
    record("custom", show(id) + "|" + show(dict), t);
  }
  void commitEventBegin(const QKOptionalText& id, const QKOptionalArgs& dict, std::int64_t t) override {
    record("begin", show(id) + "|" + show(dict), t);
  }
  void commitEventEnd(const QKOptionalText& id, const QKOptionalArgs& dict, std::int64_t t) override {
    record("end", show(id) + "|" + show(dict), t);
  }
  void updatePageName(const platform::Value& page, const QKOptionalText& name) override {
    // Operations that have no time parameter are recorded with 0.
    record("pageName", page.stringValue() + "|" + show(name), 0);
  }
  void updateSessionProperties(const QKOptionalArgs& p) override { record("sessionProperties", show(p), 0); }
  void updateUserAccount(const QKOptionalText& nick, const QKOptionalText& id, const QKOptionalArgs& args,
                         std::int64_t t) override {
    record("account", show(nick) + "|" + show(id) + "|" + show(args), t);
  }
  void updateGPSInfo(const QKOptionalText& page, const QKOptionalText& lo, const QKOptionalText& la,
                     const QKOptionalArgs& args, std::int64_t t) override {
    record("gps", show(page) + "|" + show(lo) + "|" + show(la) + "|" + show(args), t);
  }
  void userRegister(const QKOptionalText& nick, const QKOptionalArgs& args, std::int64_t t) override {
    record("register", show(nick) + "|" + show(args), t);
  }
  void trade(const QKOptionalText& id, const QKOptionalArgs& args, std::int64_t t) override {
    record("trade", show(id) + "|" + show(args), t);
  }
  void pushArrive(const QKOptionalText& n, const QKOptionalArgs& a, std::int64_t t) override {
    record("pushArrive", show(n) + "|" + show(a), t);
  }
  void pushDisplay(const QKOptionalText& n, const QKOptionalArgs& a, std::int64_t t) override {
    record("pushDisplay", show(n) + "|" + show(a), t);
  }
  void pushView(const QKOptionalText& n, const QKOptionalArgs& a, std::int64_t t) override {
    record("pushView", show(n) + "|" + show(a), t);
  }
  void searchKeyword(const QKOptionalText& k, const QKOptionalText& c, const QKOptionalArgs& a,
                     std::int64_t t) override {
    record("search", show(k) + "|" + show(c) + "|" + show(a), t);
  }
  void share(const QKOptionalText& k, const QKOptionalText& c, const QKOptionalArgs& a, std::int64_t t) override {
    record("share", show(k) + "|" + show(c) + "|" + show(a), t);
  }
  void ctrlClicked(const QKOptionalText& c, const QKOptionalArgs& a, const QKOptionalText& p,
                   std::int64_t t) override {
    record("click", show(c) + "|" + show(a) + "|" + show(p), t);
  }
  void itemSelected(const QKOptionalText& c, const QKOptionalText& i, const QKOptionalArgs& a,
                    const QKOptionalText& p, std::int64_t t) override {
    record("item", show(c) + "|" + show(i) + "|" + show(a) + "|" + show(p), t);
  }
  void pageEnter(const QKOptionalText& p, const QKOptionalArgs& a, std::int64_t t) override {
    record("pageEnter", show(p) + "|" + show(a), t);
  }
  void pageLeave(const QKOptionalText& p, const QKOptionalArgs& a, std::int64_t t) override {
    record("pageLeave", show(p) + "|" + show(a), t);
  }
  void easyTracepageEnter(const QKOptionalText& p, const QKOptionalArgs& a, std::int64_t t) override {
    record("etEnter", show(p) + "|" + show(a), t);
  }
  void easyTracePageLeave(const QKOptionalText& p, const QKOptionalArgs& a, std::int64_t t) override {
    record("etLeave", show(p) + "|" + show(a), t);
  }
  void easyTraceSendCtrlEvent(const QKOptionalText& c, const QKOptionalText& a, const platform::Value& points,
                              const QKOptionalArgs& args, const QKOptionalText& m, std::int64_t t) override {
    // Only the number of points is recorded, so a two-item list shows as 2 and a null Value as 0
    // in the expectations.
    record("etClick", show(c) + "|" + show(a) + "|" + std::to_string(points.size()) + "|" + show(args) + "|" + show(m),
           t);
  }
  void et_updateViewControllerPageName(const QKOptionalText& vc, const QKOptionalText& p,
                                       const QKOptionalArgs& d) override {
    record("etPageName", show(vc) + "|" + show(p) + "|" + show(d), 0);
  }
  void h5PageEnter(const QKOptionalArgs& d, const QKOptionalText& vc, std::int64_t t) override {
    record("h5Enter", show(d) + "|" + show(vc), t);
  }
  void h5CtrlClicked(const QKOptionalArgs& d, std::int64_t t) override { record("h5Click", show(d), t); }
  void setH5Url(const QKOptionalText& url) override { record("h5Url", show(url), 0); }
  void forceUpload(bool now) override {
    // "upload" marks the immediate upload caused by the marker and "forceUpload" the deferred one
    // from method id 21. Calling the base keeps the executor's own handling, including queuing the
    // marker, so the ordering tests see real behavior.
    record(now ? "upload" : "forceUpload", "", 0);
    QKExec::forceUpload(now);
  }

  std::vector<Call> calls() const {
    // Records are written on the dispatch queue and read on the test thread, so both sides take
    // the lock and readers get a copy.
    std::lock_guard hold(mu_);
    return calls_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.what);
    return out;
  }

 private:
  void record(std::string what, std::string detail, std::int64_t t) {
    std::lock_guard hold(mu_);
    calls_.push_back({std::move(what), std::move(detail), t});
  }
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

class QKExecProxyTest : public qktest::TrackerTest {
 protected:
  void SetUp() override {
    qktest::TrackerTest::SetUp();
    QKRuntimeOptions o;
    // The factory keeps each executor it creates, so recorder is the one the proxy made during
    // preStart.
    o.makeExec = [this] {
      recorder = std::make_shared<CallRecordingExec>();
      return recorder;
    };
    engine = std::make_unique<QKEngine>(o);
    // Only preStart runs, so the proxy has its executor and queue but dispatch stays off.
    engine->preStart();
    runtime = engine->mRuntime();
    proxy = runtime->mExecProxy();
  }

  std::vector<Call> dispatchedCalls() {
    // Draining first makes every item posted so far run before the records are read.
    qktest::drainDispatch(*runtime);
    return recorder->calls();
  }
  std::vector<std::string> recorderNames() {
    qktest::drainDispatch(*runtime);
    return recorder->names();
  }

  std::unique_ptr<QKEngine> engine;
  std::shared_ptr<QKRuntime> runtime;
  std::shared_ptr<QKExecProxy> proxy;
  std::shared_ptr<CallRecordingExec> recorder;
};

TEST_F(QKExecProxyTest, BufferedCallsReachTheExecutorInCallOrderWithTheirTimesThenOneUpload) {
  const std::int64_t t0 = QKUtils::millseconds();
  proxy->commitEvent("P", 2001, "a", std::nullopt, std::nullopt, platform::Dict{{"k", "v"}});
  // The clock advances in seconds while stamps are in ms, so 1.5 s becomes 1500 ms.
  platform::Clock::advance(1.5);
  proxy->updateUserAccount("nick", "42", std::nullopt);
  platform::Clock::advance(2);
  proxy->commitEvent(61006, "x", "y", std::nullopt, std::nullopt);
  EXPECT_EQ(proxy->mHshaQueue()->bufferedCount(), 3u);
  EXPECT_TRUE(dispatchedCalls().empty());  // nothing runs while dispatch is off

  // The switch-on happens 10 s later, but the items keep the times of their calls.
  platform::Clock::advance(10);
  proxy->turnOnExecDispatch();
  EXPECT_TRUE(proxy->mHshaQueue()->mDispatchSwitch());
  // Stamps are t0, then t0 + 1500 after the 1.5 s step, then t0 + 3500 after 2 s more; the
  // marker's upload carries no time and records 0.
  const std::vector<Call> expected = {
      {"commit", "P|2001|a|nil|nil|{k=v;}", t0},
      {"account", "nick|42|nil", t0 + 1500},
      {"commit", "nil|61006|x|y|nil|nil", t0 + 3500},
      {"upload", "", 0},
  };
  EXPECT_EQ(dispatchedCalls(), expected);

  // Later calls go straight on, stamped when made.
  proxy->trade("order", std::nullopt);
  // Made after 1.5 + 2 + 10 = 13.5 s, so the call is stamped t0 + 13500.
  EXPECT_EQ(dispatchedCalls().back(), (Call{"trade", "order|nil", t0 + 13500}));
}

TEST_F(QKExecProxyTest, TheBufferKeepsTenThousandItemsAndDropsTheNext) {
  // Event ids run from 1 to 10001, so the dropped call is the one with id 10001.
  for (int i = 1; i <= 10001; ++i) proxy->commitEvent("P", i, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(proxy->mHshaQueue()->bufferedCount(), 10000u);

  proxy->turnOnExecDispatch();
  const auto calls = dispatchedCalls();
  ASSERT_EQ(calls.size(), 10001u);  // the 10,000 kept calls and one upload
  // Index 9999 holds the 10,000th call, the last one kept.
  EXPECT_EQ(calls[9999].detail, "P|10000|nil|nil|nil|nil");
  EXPECT_EQ(calls[10000].what, "upload");
}

TEST_F(QKExecProxyTest, ASecondSwitchOnAddsNoSecondMarker) {
  proxy->pageEnter("A", std::nullopt);
  proxy->turnOnExecDispatch();
  // The second switchOn returns false and adds no marker; pageLeave then goes straight through
  // behind the first marker.
  proxy->turnOnExecDispatch();
  proxy->pageLeave("A", std::nullopt);
  EXPECT_EQ(recorderNames(), (std::vector<std::string>{"pageEnter", "upload", "pageLeave"}));
}

TEST_F(QKExecProxyTest, APublicForcedUploadRunsAfterEveryEarlierCall) {
  // All three calls are buffered, because dispatch is still off.
  proxy->pageEnter("A", std::nullopt);
  proxy->forceUpload();
  proxy->pageLeave("A", std::nullopt);
  proxy->turnOnExecDispatch();
  // The switch-on's marker follows the buffered calls; the forced upload's
  // marker was queued when its item ran, behind every call queued by then.
  EXPECT_EQ(recorderNames(), (std::vector<std::string>{"pageEnter", "forceUpload", "pageLeave", "upload", "upload"}));
}

TEST_F(QKExecProxyTest, EachQueuedCallReachesItsOperationWithItsSlots) {
  // Switching on first makes its upload the first record, and every later call is posted
  // immediately.
  proxy->turnOnExecDispatch();
  const QKOptionalArgs a = platform::Dict{{"k", "v"}};
  proxy->commitEvent("custom-1", a);
  proxy->commitEventBegin("d", a);
  proxy->commitEventEnd("d", std::nullopt);
  proxy->updatePageName("Old", "New");
  proxy->updateSessionProperties(a);
  // 120.5 and 30.25 come out as "120.500000" and "30.250000", because the proxy formats them with
  // %f.
  proxy->updateGPSInfo("Map", 120.5, 30.25, std::nullopt);
  proxy->userRegister("nick", a);
  proxy->ctrlClicked("Button", a, "Page");
  // The index 7 reaches the executor as the text "7".
  proxy->itemSelected("List", 7, std::nullopt, std::nullopt);
  proxy->pushArrive("p", std::nullopt);
  proxy->pushDisplay("p", std::nullopt);
  proxy->pushView("p", std::nullopt);
  proxy->searchKeyword("kw", "cat", std::nullopt);
  proxy->share("content", "cat", std::nullopt);
  proxy->easyTracePageEnter("E", a);
  proxy->easyTracePageLeave("E", std::nullopt);
  // The flag true arrives as "1" and false as "0"; the points show only as their count.
  proxy->easyTraceSendCtrlEvent("VC", "tap", platform::List{1, 2}, std::nullopt, true);
  proxy->easyTraceSendCtrlEvent("VC", "tap", platform::Value(), std::nullopt, false);
  proxy->et_updateViewControllerPageName("VC", "Alias", a);
  proxy->h5PageEnter(a, "Web");
  proxy->h5CtrlClicked(a);
  proxy->setH5Url("http://h5.example/");

  std::vector<std::pair<std::string, std::string>> seen;
  for (const Call& c : dispatchedCalls()) seen.emplace_back(c.what, c.detail);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"upload", ""},
      {"custom", "custom-1|{k=v;}"},
      {"begin", "d|{k=v;}"},
      {"end", "d|nil"},
      {"pageName", "Old|New"},
      {"sessionProperties", "{k=v;}"},
      {"gps", "Map|120.500000|30.250000|nil"},
      {"register", "nick|{k=v;}"},
      {"click", "Button|{k=v;}|Page"},
      {"item", "List|7|nil|nil"},
      {"pushArrive", "p|nil"},
      {"pushDisplay", "p|nil"},
      {"pushView", "p|nil"},
      {"search", "kw|cat|nil"},
      {"share", "content|cat|nil"},
      {"etEnter", "E|{k=v;}"},
      {"etLeave", "E|nil"},
      {"etClick", "VC|tap|2|nil|1"},
      {"etClick", "VC|tap|0|nil|0"},
      {"etPageName", "VC|Alias|{k=v;}"},
      {"h5Enter", "{k=v;}|Web"},
      {"h5Click", "{k=v;}"},
      {"h5Url", "http://h5.example/"},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(QKExecProxyTest, ItemsOfUnknownMethodIdsAreDropped) {
  // 11 and 19 fall between known ids, 29 lies past the last one and -1 is negative.
  for (std::int32_t id : {11, 19, 29, -1}) {
    QKMethodItem item;
    item.mMethodId = id;
    // Called directly on the test thread, skipping the queue, so the recorder can be read without
    // draining.
    proxy->onObjectDispatch(std::make_shared<const QKMethodItem>(item));
  }
  EXPECT_TRUE(recorder->calls().empty());
}

TEST_F(QKExecProxyTest, DirectCallsReachTheExecutorAtOnceWhileDispatchIsOff) {
  // Dispatch is never switched on here, yet the settings must reach the executor and its soft
  // configuration at once.
  proxy->setKey("key", "secret");
  proxy->setChannel("AppStore");
  proxy->setAppVersion("2.0");
  proxy->turnOffCrashHandler();
  proxy->turnOffLogFriendly();
  proxy->useSimplePageName();
  proxy->bindPageName(platform::Dict{{"A", "B"}});
  auto soft = runtime->mSoftConfig();
  EXPECT_EQ(soft->mAppKey(), "key");
  EXPECT_EQ(soft->mAppSecret(), "secret");
  EXPECT_EQ(soft->mChannel(), "AppStore");
  EXPECT_EQ(soft->mAppVersion(), "2.0");
  EXPECT_FALSE(soft->mIsCrashHandleEnable());
  EXPECT_FALSE(soft->mIsLogFriendly());
  EXPECT_TRUE(recorder->mIsUseSimplePageName());
  EXPECT_EQ(recorder->mPageNameDict(), (QKOptionalArgs{platform::Dict{{"A", "B"}}}));
  // qksid goes straight to the executor, which has no session because the engine was only
  // pre-started.
  EXPECT_FALSE(proxy->qksid());  // no session before the start
}

namespace {
// Two distinct types give two distinct class names, one of them listed as excluded.
class ShownController : public platform::ViewController {};
class SkippedController : public platform::ViewController {};
}  // namespace

TEST_F(QKExecProxyTest, NavigationTrackingEntersShownPagesDirectlyAndSkipsExcludedOnes) {
  // Only SkippedController's class name is excluded.
  proxy->turnOnGlobalNavigationTrack({platform::classNameOf(typeid(SkippedController))});
  EXPECT_TRUE(runtime->mSoftConfig()->mIsGlobalNavigationTrack());
  const auto modules = runtime->mModuleManager()->mModuleList();
  EXPECT_NE(std::find(modules.begin(), modules.end(), QKNavigationDelegateHelper::sharedHelper()), modules.end());
  EXPECT_EQ(QKNavigationDelegateHelper::sharedHelper()->mStatus(), kQKModuleStarted);

  platform::NavigationController nav;
  ShownController shown;
  SkippedController skipped;
  // The log capture and debug logging make the skip message observable; both loggers' debug flags
  // are reset afterwards.
  platform::LogCapture log;
  QKLogger::setDebug(true);
  proxy->didShowViewController(nav, shown, true);
  proxy->didShowViewController(nav, skipped, true);
  QKLogger::setDebug(false);
  QKMCLogger::setDebug(false);

  // Directly, while dispatch is still off.
  const auto calls = recorder->calls();
  // One record only: the skipped controller produced no call, and the shown one was not buffered
  // even though dispatch is off.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "pageEnter");
  EXPECT_EQ(calls[0].detail, platform::classNameOf(typeid(ShownController)) + "|nil");
  // The captured line is the tag, then " :: ", then the message with the class name in place of
  // %@.
  EXPECT_TRUE(log.contains("AavigationController :: Skip:" + platform::classNameOf(typeid(SkippedController))));
}

}  // namespace
