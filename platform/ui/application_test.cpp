/*
 * Drives the shared Application through its life cycle, background time, background tasks,
 * delegate calls, remote-notification registration, URLs, local notifications, actions and exit
 * hook, with the clock on virtual time so background time moves forward only through
 * MainLoop::advanceTime. Each test starts from a reset application and main loop. An observer on
 * the app records each notification it receives into `seen`, and the state read during delivery
 * into `states`. Notifications and delegate calls go through the main loop, so tests run it until
 * idle before checking them. ScriptedDelegate writes its calls into the same `seen` list, so one
 * expectation fixes the order of delegate calls and notifications.
 */
#include "platform/ui/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <thread>
#include <vector>

#include "platform/core/background_task.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/status_bar.h"

using namespace platform;

namespace {

// `app` is a reference to the process-wide Application, so every test depends on SetUp and
// TearDown resetting it.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Virtual time comes first so that background deadlines in these tests pass only when a test
    // calls advanceTime.
    Clock::useVirtualTime();
    // Drops work queued by an earlier test, which would otherwise deliver stale notifications to
    // this test's observer.
    MainLoop::shared().reset();
    app.reset();
    // The observer captures this fixture and reads the state at delivery time, which is how the
    // tests tell the state during a notification apart from the state after it.
    observation = NotificationCenter::defaultCenter().addObserver(
        "", &app, nullptr, [this](const Notification& n) {
          seen.push_back(n.name);
          states.push_back(app.applicationState());
        });
  }
  void TearDown() override {
    // Removed first, because the observer captures this fixture; no later delivery may call into a
    // fixture being torn down.
    observation.remove();
    app.reset();
    StatusBar::shared().reset();
    // Undoes the Info key the scripted test writes into the main bundle, so it cannot change the
    // status bar in a later test.
    Bundle::main().setInfo(kViewControllerBasedStatusBarAppearanceKey, Value());
    MainLoop::shared().reset();
    // Real time again, in the reverse order of SetUp.
    Clock::useRealTime();
  }

  Application& app = Application::shared();
  Observation observation;
  // Notification names in delivery order; ScriptedDelegate also appends its call lines here.
  std::vector<std::string> seen;
  // One entry per notification delivered to the observer; delegate lines in `seen` add no entry
  // here.
  std::vector<ApplicationState> states;
};

using S = ApplicationState;

// Turns bytes into lowercase hex, two digits per byte with the high nibble first: {0x0a, 0xff}
// gives "0aff", the token line the registration test expects.
std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// An application delegate that writes every call, with its arguments and the
// state during the call, into the same list as the notifications.
struct ScriptedDelegate : ApplicationDelegate, Responder {
  // Holds a reference to the list, so the list must outlive the delegate; the tests pass the
  // fixture's `seen`.
  explicit ScriptedDelegate(std::vector<std::string>& l) : log(l) {}
  void write(const std::string& call, Application& app) {
    // Indexed by the state's integer value, so this order must match the enumerator order of
    // ApplicationState or every logged state is mislabelled.
    static const char* names[] = {"active", "inactive", "background"};
    log.push_back(call + " (" + names[int(app.applicationState())] + ")");
  }
  bool didFinishLaunchingWithOptions(Application& app, const Value& options) override {
    // Logs the m_url field of the remote notification inside the launch options, so the scripted
    // test can check the options arrive intact.
    write("didFinishLaunchingWithOptions " + options[kApplicationLaunchOptionsRemoteNotificationKey]["m_url"].text(),
          app);
    return true;
  }
  void applicationDidBecomeActive(Application& app) override { write("applicationDidBecomeActive", app); }
  void applicationWillResignActive(Application& app) override { write("applicationWillResignActive", app); }
  void applicationDidEnterBackground(Application& app) override { write("applicationDidEnterBackground", app); }
  void applicationWillEnterForeground(Application& app) override { write("applicationWillEnterForeground", app); }
  void applicationWillTerminate(Application& app) override { write("applicationWillTerminate", app); }
  void applicationDidReceiveMemoryWarning(Application& app) override { write("memory warning", app); }
  void performFetchWithCompletionHandler(Application& app,
                                         OnceCallback<void(BackgroundFetchResult)> completion) override {
    // In the foreground the remaining time is DBL_MAX, which formatRemaining shows as "all the";
    // in the background it prints whole seconds, 150 after 30 s of the 180 s the tests observe.
    write("performFetch with " + formatRemaining(app.backgroundTimeRemaining()) + " s left", app);
    // Keeps the completion instead of calling it, so the test decides when the fetch answers and
    // can check that nothing answered before.
    fetch = std::move(completion);
  }
  void didRegisterUserNotificationSettings(Application& app, const UserNotificationSettings& s) override {
    write("didRegisterUserNotificationSettings " + std::to_string(s.types), app);
  }
  void didRegisterForRemoteNotificationsWithDeviceToken(Application& app, const Bytes& token) override {
    write("didRegisterForRemoteNotificationsWithDeviceToken " + hex(token), app);
  }
  void didFailToRegisterForRemoteNotificationsWithError(Application& app, const Error& e) override {
    write("didFailToRegisterForRemoteNotificationsWithError " + e.domain + " " + std::to_string(e.code), app);
  }
  void didReceiveRemoteNotification(Application& app, const Value& info) override {
    write("didReceiveRemoteNotification " + info["m_url"].text(), app);
  }
  void didReceiveLocalNotification(Application& app, const LocalNotification& n) override {
    write("didReceiveLocalNotification " + n.alertBody, app);
  }
  bool openURL(Application& app, const URL& url, const std::string& source, const Value&) override {
    write("openURL " + url.absoluteString() + " from " + source, app);
    return url.scheme() == "plimbo";
  }
  // Any value above 1e9 counts as unlimited; otherwise the seconds are truncated toward zero, so
  // 149.9 prints 149.
  static std::string formatRemaining(double s) { return s > 1e9 ? "all the" : std::to_string(int(s)); }

  std::vector<std::string>& log;
  // Empty until performFetch runs; the test moves it out and calls it once.
  OnceCallback<void(BackgroundFetchResult)> fetch;
};

}  // namespace

// Runs the whole life cycle and checks both the order of the notifications and the state each one
// sees.
TEST_F(ApplicationTest, LifeCycleNotificationsInThePlatformsOrder) {
  EXPECT_EQ(app.applicationState(), S::Inactive);
  app.finishLaunching();
  EXPECT_TRUE(seen.empty());  // delivered by the main loop
  // finishLaunching yields two notifications: DidFinishLaunching while still Inactive, then
  // DidBecomeActive once Active, the first two entries of `during`.
  MainLoop::shared().runUntilIdle();
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(app.applicationState(), S::Background);
  // These steps run without draining the loop in between, yet each notification still sees the
  // state of its own step: WillEnterForeground sees Background and the next WillResignActive sees
  // Active, though the app ends Inactive.
  app.setApplicationState(S::Active);
  app.setApplicationState(S::Inactive);
  app.setApplicationState(S::Inactive);  // no change, nothing posted
  // terminate yields WillTerminate, delivered while the state is Inactive.
  app.terminate();
  MainLoop::shared().runUntilIdle();
  const std::vector<std::string> expected = {
      kApplicationDidFinishLaunchingNotification,  kApplicationDidBecomeActiveNotification,
      kApplicationWillResignActiveNotification,    kApplicationDidEnterBackgroundNotification,
      kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification,
      kApplicationWillResignActiveNotification,    kApplicationWillTerminateNotification};
  EXPECT_EQ(seen, expected);
  // The state each observer sees while the notification is delivered.
  const std::vector<S> during = {S::Inactive, S::Active, S::Active,   S::Background,
                                 S::Background, S::Active, S::Active, S::Inactive};
  EXPECT_EQ(states, during);
  EXPECT_EQ(app.applicationState(), S::Inactive);
}

// In the foreground the remaining time is DBL_MAX; entering the background starts a 180 s budget
// that virtual time counts down.
TEST_F(ApplicationTest, BackgroundTimeRunsOnThePlatformClock) {
  app.setApplicationState(S::Active);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(app.backgroundTimeRemaining(), DBL_MAX);
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), 180);
  MainLoop::shared().advanceTime(30);
  EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), 150);
  MainLoop::shared().advanceTime(200);
  // After 230 s in total the value stops at zero rather than going negative.
  EXPECT_EQ(app.backgroundTimeRemaining(), 0);
  // Out of time: no new task.
  EXPECT_EQ(app.beginBackgroundTask("late", {}), kBackgroundTaskInvalid);
  // A new stay in the background has the full time again.
  app.setApplicationState(S::Active);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(app.backgroundTimeRemaining(), DBL_MAX);
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), 180);
}

// Tasks begun in the foreground get their deadline only once the app enters the background, and
// each handler runs at most once.
TEST_F(ApplicationTest, ExpirationHandlersRunOnceOnTheMainLoopWhenTimeRunsOut) {
  app.setApplicationState(S::Active);
  MainLoop::shared().runUntilIdle();
  std::vector<std::string> expired;
  // The handler runs only after the app enters the background, by which time `a` holds its
  // identifier; the task ends itself from inside its own handler.
  BackgroundTaskIdentifier a = app.beginBackgroundTask("a", [&] {
    EXPECT_TRUE(isMainThread());
    expired.push_back("a");
    app.endBackgroundTask(a);  // the handler ends its own task
  });
  BackgroundTaskIdentifier b = app.beginBackgroundTask("b", [&] { expired.push_back("b"); });
  BackgroundTaskIdentifier c = app.beginBackgroundTask("c", [&] { expired.push_back("c"); });
  EXPECT_NE(a, kBackgroundTaskInvalid);
  EXPECT_NE(a, b);
  EXPECT_EQ(app.backgroundTaskCount(), 3u);
  // c ends before any deadline, so its handler never runs.
  app.endBackgroundTask(c);
  // In the foreground no deadline exists, so this advance fires nothing.
  MainLoop::shared().advanceTime(1000);  // in the foreground time does not run out
  EXPECT_TRUE(expired.empty());

  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  MainLoop::shared().advanceTime(179);
  EXPECT_TRUE(expired.empty());
  // At exactly 180 s both open handlers run, a before b, in the order the tasks began.
  MainLoop::shared().advanceTime(1);
  EXPECT_EQ(expired, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(app.backgroundTaskCount(), 1u);  // b did not end itself
  MainLoop::shared().advanceTime(500);
  EXPECT_EQ(expired.size(), 2u);  // once only
  // Expiry does not end a task: b stays counted until it is ended here.
  app.endBackgroundTask(b);
  app.endBackgroundTask(b);  // unknown now: ignored
  app.endBackgroundTask(kBackgroundTaskInvalid);
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

// The host returned by backgroundTaskHost() is served by the Application: a task begun through it
// counts in backgroundTaskCount and expires on the app's deadline.
TEST_F(ApplicationTest, TheApplicationIsTheProcesssBackgroundTaskHost) {
  BackgroundTaskHost* host = backgroundTaskHost();
  ASSERT_NE(host, nullptr);
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  int expired = 0;
  // The host's identifiers are integers with their own invalid value, kBackgroundTaskIdInvalid.
  const std::uint64_t id = host->beginBackgroundTask("through the seam", [&] { ++expired; });
  EXPECT_NE(id, kBackgroundTaskIdInvalid);
  EXPECT_EQ(app.backgroundTaskCount(), 1u);
  // Advancing by the whole allowance reaches the deadline, so the handler runs once.
  MainLoop::shared().advanceTime(kBackgroundTimeAllowance);
  EXPECT_EQ(expired, 1);
  host->endBackgroundTask(id);
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

TEST_F(ApplicationTest, ReturningToTheForegroundCancelsTheExpiry) {
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  int expired = 0;
  MainLoop::shared().advanceTime(100);
  auto id = app.beginBackgroundTask("upload", [&] { ++expired; });  // 80 s left
  MainLoop::shared().advanceTime(60);
  // Going active at 160 s cancels the pending expiry at 180 s; the 500 s that follow fire nothing.
  app.setApplicationState(S::Active);
  MainLoop::shared().runUntilIdle();
  MainLoop::shared().advanceTime(500);
  EXPECT_EQ(expired, 0);
  // Back in the background the still open task gets the new 180 s.
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  MainLoop::shared().advanceTime(179);
  EXPECT_EQ(expired, 0);
  // The deadline is measured from the new background entry, 180 s after it, not from when the task
  // began.
  MainLoop::shared().advanceTime(1);
  EXPECT_EQ(expired, 1);
  app.endBackgroundTask(id);
}

// Eight tasks begun on eight threads and ended on eight others must leave counts of exactly 8 and
// then 0, so begin and end from other threads may lose no update.
TEST_F(ApplicationTest, TasksFromOtherThreadsBadgeIndicatorAndIdleTimer) {
  std::vector<std::thread> threads;
  std::vector<BackgroundTaskIdentifier> ids(8);
  // Each thread writes only its own slot of `ids`, which is sized beforehand so the vector never
  // reallocates while threads write.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { ids[i] = app.beginBackgroundTask("t", {}); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(app.backgroundTaskCount(), 8u);
  // Every thread was joined above; destroying a joinable std::thread would call std::terminate.
  threads.clear();
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { app.endBackgroundTask(ids[i]); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(app.backgroundTaskCount(), 0u);

  EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
  app.setApplicationIconBadgeNumber(5);
  EXPECT_EQ(app.applicationIconBadgeNumber(), 5);
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
  app.setNetworkActivityIndicatorVisible(true);
  EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
  EXPECT_FALSE(app.isIdleTimerDisabled());
  app.setIdleTimerDisabled(true);
  EXPECT_TRUE(app.isIdleTimerDisabled());
  // reset puts badge, indicator and idle timer back to their defaults, the state each test starts
  // from.
  app.reset();
  EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
  EXPECT_FALSE(app.isIdleTimerDisabled());
}

TEST_F(ApplicationTest, AScriptedLaunchActivationBackgroundAndFetchReachTheDelegate) {
  // With this Info key false, the status bar must not use view-controller-based appearance after
  // launch; TearDown clears the key again.
  Bundle::main().setInfo(kViewControllerBasedStatusBarAppearanceKey, Value(false));
  auto delegate = std::make_shared<ScriptedDelegate>(seen);
  app.setDelegate(delegate);
  // Setting the delegate also makes it the app's next responder.
  EXPECT_EQ(app.nextResponder(), static_cast<Responder*>(delegate.get()));
  app.setMinimumBackgroundFetchInterval(kApplicationBackgroundFetchIntervalMinimum);
  // Setting the minimum-interval constant reads back as 0.
  EXPECT_EQ(app.minimumBackgroundFetchInterval(), 0);

  // The push payload goes under the remote-notification launch option key; the delegate logs its
  // m_url at launch.
  Dict push{{"m_url", Value("plimbo://activity?url=aHR0cA==")}};
  app.finishLaunching(Dict{{kApplicationLaunchOptionsRemoteNotificationKey, Value(push)}});
  MainLoop::shared().runUntilIdle();
  EXPECT_FALSE(StatusBar::shared().isViewControllerBasedAppearance()) << "the Info key decides";
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  // 30 s into the background, so performFetch reports 150 s left.
  MainLoop::shared().advanceTime(30);
  std::vector<BackgroundFetchResult> answers;
  // The delegate holds the completion, so nothing answers until the test calls it.
  app.deliverBackgroundFetch([&](BackgroundFetchResult r) { answers.push_back(r); });
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(answers.empty()) << "the delegate answers when it is done";
  LogCapture log;
  // Calling the held completion reaches the deliverBackgroundFetch callback without running the
  // loop, and writes a log line the capture checks.
  std::move(delegate->fetch)(BackgroundFetchResult::NewData);
  EXPECT_THAT(answers, ::testing::ElementsAre(BackgroundFetchResult::NewData));
  EXPECT_TRUE(log.contains("background fetch answered: new data"));
  // The deliveries that follow run without draining the loop between them; the expected list shows
  // they arrive in call order.
  app.deliverRemoteNotification(Dict{{"m_url", Value("plimbo://activity")}});
  app.setApplicationState(S::Active);
  app.deliverMemoryWarning();
  app.deliverLocalNotification({.alertBody = "3 uploads done"});
  std::vector<bool> handled;
  // deliverURL reports the delegate's openURL answer through its callback.
  app.deliverURL(*URL::parse("plimbo://photos"), "com.example.browser", {}, [&](bool h) { handled.push_back(h); });
  app.deliverURL(*URL::parse("other://x"), "com.example.browser", {}, [&](bool h) { handled.push_back(h); });
  app.terminate();
  MainLoop::shared().runUntilIdle();
  EXPECT_THAT(handled, ::testing::ElementsAre(true, false));
  // In each pair the delegate hears of an event before observers get its notification; the word in
  // brackets is the state during the delegate call.
  EXPECT_THAT(seen, ::testing::ElementsAre(
                        "didFinishLaunchingWithOptions plimbo://activity?url=aHR0cA== (inactive)",
                        kApplicationDidFinishLaunchingNotification, "applicationDidBecomeActive (active)",
                        kApplicationDidBecomeActiveNotification, "applicationWillResignActive (active)",
                        kApplicationWillResignActiveNotification, "applicationDidEnterBackground (background)",
                        kApplicationDidEnterBackgroundNotification, "performFetch with 150 s left (background)",
                        "didReceiveRemoteNotification plimbo://activity (background)",
                        "applicationWillEnterForeground (background)", kApplicationWillEnterForegroundNotification,
                        "applicationDidBecomeActive (active)", kApplicationDidBecomeActiveNotification,
                        "memory warning (active)", kApplicationDidReceiveMemoryWarningNotification,
                        "didReceiveLocalNotification 3 uploads done (active)",
                        "openURL plimbo://photos from com.example.browser (active)",
                        "openURL other://x from com.example.browser (active)", "applicationWillTerminate (active)",
                        kApplicationWillTerminateNotification));

  // Without a delegate a fetch answers no data.
  app.setDelegate(nullptr);
  // With no delegate the fetch still answers, with NoData, after the earlier NewData.
  app.deliverBackgroundFetch([&](BackgroundFetchResult r) { answers.push_back(r); });
  MainLoop::shared().runUntilIdle();
  EXPECT_THAT(answers, ::testing::ElementsAre(BackgroundFetchResult::NewData, BackgroundFetchResult::NoData));
}

TEST_F(ApplicationTest, RemoteNotificationRegistrationDeliversTheTokenOrTheError) {
  app.setDelegate(std::make_shared<ScriptedDelegate>(seen));
  // Registering badge, sound and alert settings reports their combined types, 7, to the delegate.
  app.registerUserNotificationSettings({kRemoteNotificationTypeBadge | kRemoteNotificationTypeSound |
                                        kRemoteNotificationTypeAlert});
  app.registerForRemoteNotifications();  // no push service on this machine
  MainLoop::shared().runUntilIdle();
  // The failure leaves the app unregistered; the delegate's error line is the second entry below.
  EXPECT_FALSE(app.isRegisteredForRemoteNotifications());
  // A registrar that returns a token makes registration succeed; the delegate hears the token as
  // hex, "0aff".
  app.setRemoteNotificationRegistrar([] { return DeviceTokenAnswer(Bytes{0x0a, 0xff}); });
  app.registerForRemoteNotifications();
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(app.isRegisteredForRemoteNotifications());
  // The enabled types follow the registered settings, the same 7.
  EXPECT_EQ(app.enabledRemoteNotificationTypes(), 7u);
  app.setRemoteNotificationRegistrar([] { return DeviceTokenAnswer(Error("push", 1)); });
  // A failing registrar's own domain and code reach the delegate, and the stored settings keep
  // types 7, as the last check shows.
  app.registerForRemoteNotificationTypes(kRemoteNotificationTypeAlert);
  MainLoop::shared().runUntilIdle();
  EXPECT_THAT(seen, ::testing::ElementsAre(
                        "didRegisterUserNotificationSettings 7 (inactive)",
                        "didFailToRegisterForRemoteNotificationsWithError NSCocoaErrorDomain 3010 (inactive)",
                        "didRegisterForRemoteNotificationsWithDeviceToken 0aff (inactive)",
                        "didFailToRegisterForRemoteNotificationsWithError push 1 (inactive)"));
  EXPECT_EQ(app.currentUserNotificationSettings()->types, 7u);
}

TEST_F(ApplicationTest, URLsLocalNotificationsActionsAndTheExitHook) {
  const URL page = *URL::parse("https://example.com/account/password_reset.htm?fromSite=11");
  const URL wechat = *URL::parse("weixin://app/share");
  EXPECT_TRUE(app.canOpenURL(page));
  EXPECT_TRUE(app.canOpenURL(*URL::parse("mailto:someone@example.com")));
  // An unregistered scheme can neither be checked nor opened.
  EXPECT_FALSE(app.canOpenURL(wechat));
  EXPECT_FALSE(app.openURL(wechat));
  // Registered in mixed case, yet it matches the lowercase scheme of the URL.
  app.registerURLScheme("WeiXin");
  EXPECT_TRUE(app.canOpenURL(wechat));
  EXPECT_TRUE(app.openURL(page));
  // Only the successful open is recorded.
  EXPECT_THAT(app.openedURLs(), ::testing::ElementsAre(page));

  // Two notifications are scheduled and one is presented at once; the presented one goes to the
  // presented list, not the scheduled one.
  app.scheduleLocalNotification({.fireDate = Date{100}, .alertBody = "one"});
  app.scheduleLocalNotification({.alertBody = "two", .applicationIconBadgeNumber = 2});
  app.presentLocalNotificationNow({.alertBody = "now"});
  EXPECT_EQ(app.scheduledLocalNotifications().size(), 2u);
  EXPECT_EQ(app.scheduledLocalNotifications()[1].applicationIconBadgeNumber, 2);
  // Cancelling clears the scheduled list only.
  app.cancelAllLocalNotifications();
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
  EXPECT_EQ(app.presentedLocalNotifications().size(), 1u);

  int runs = 0;
  // sendAction answers whether the action had something to run; the one with no callable returns
  // false and runs nothing.
  EXPECT_TRUE(app.sendAction({"onEdit:", [&] { ++runs; }}, this));
  EXPECT_FALSE(app.sendAction({"onNothing:", nullptr}, this));
  EXPECT_EQ(runs, 1);

  std::vector<int> exits;
  // With a hook set, exit hands the status to it instead of ending the process.
  app.setExitHook([&](int status) { exits.push_back(status); });
  app.exit(0);
  EXPECT_THAT(exits, ::testing::ElementsAre(0)) << "the test receives the call; the process goes on";
  // reset also forgets registered schemes and opened URLs.
  app.reset();
  EXPECT_FALSE(app.canOpenURL(wechat));
  EXPECT_TRUE(app.openedURLs().empty());
}
