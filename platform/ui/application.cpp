/*
 * Models the process's application object, keeping its state in one Impl behind a single mutex.
 * That state covers the life cycle, background tasks with their time allowance, badge and
 * indicator flags, notification registration, URL opening and exit. State changes are planned at
 * once under the lock and then carried out as posted main-loop steps. Each step calls the delegate
 * and posts a notification before or after the state changes. Outside events (launch, fetch, URLs,
 * notifications, rotation) are also posted to the main loop. Each stay in the background is an era
 * whose timer expires open tasks; leaving the background or reset moves to a new era, so stale
 * timers do nothing.
 */
#include "platform/ui/application.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/core/background_task.h"
#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/text/string_ops.h"
#include "platform/ui/durations.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"application"};

// These are the schemes canOpenURL accepts until registerURLScheme adds more. They are stored
// lowercase, and reset restores exactly this set.
const std::set<std::string> kInstalledSchemes{"http", "https", "mailto", "tel", "sms"};

// The push service's answer on a device without one.
Error noPushService() {
  // This is what a registration gets when no registrar has been set.
  return Error(kCocoaErrorDomain, 3010, std::string("remote notifications are not supported on this device"));
}

const char* nameOf(BackgroundFetchResult result) {
  switch (result) {
    case BackgroundFetchResult::NewData: return "new data";
    case BackgroundFetchResult::NoData: return "no data";
    case BackgroundFetchResult::Failed: return "failed";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

}  // namespace

// The default mask is every orientation on the pad idiom and all but upside down otherwise.
// deliverDeviceOrientation also uses it when no delegate is set.
InterfaceOrientationMask ApplicationDelegate::supportedInterfaceOrientationsForWindow(Application&, Window*) {
  return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad ? kInterfaceOrientationMaskAll
                                                                          : kInterfaceOrientationMaskAllButUpsideDown;
}

// Every field is guarded by mu. Methods ending in Locked expect the caller to hold it.
struct Application::Impl {
  struct Task {
    std::string name;
    // The handler is shared so expire can copy it out and call it after unlocking, even if the
    // task is erased meanwhile. An empty handler is stored as null.
    std::shared_ptr<std::function<void()>> handler;
    bool expired = false;  // its handler has been called
  };

  mutable std::mutex mu;
  // state is what callers see now. planned runs ahead of it while posted steps are still queued.
  ApplicationState state = ApplicationState::Inactive;
  // The state the queued steps lead to (steps are planned from it).
  ApplicationState planned = ApplicationState::Inactive;
  double backgroundStart = 0;     // monotonic time of entering the background
  // Each timer captures the era it was armed in. expire ignores a timer whose era has passed.
  std::uint64_t backgroundEra = 0;  // one per stay in the background (and per reset)
  // 0 means no expiry timer is armed.
  Clock::TimerId expiryTimer = 0;
  std::map<BackgroundTaskIdentifier, Task> tasks;
  BackgroundTaskIdentifier lastId = 0;
  long badge = 0;
  bool indicator = false;
  bool idleTimerDisabled = false;
  std::shared_ptr<ApplicationDelegate> delegate;
  double fetchInterval = kApplicationBackgroundFetchIntervalNever;
  std::function<DeviceTokenAnswer()> registrar;
  bool registeredForRemote = false;
  RemoteNotificationTypes remoteTypes = 0;
  std::optional<UserNotificationSettings> userSettings;
  std::vector<LocalNotification> scheduled;
  // scheduled and presented are kept apart; cancelAllLocalNotifications empties only scheduled.
  std::vector<LocalNotification> presented;
  std::set<std::string> schemes = kInstalledSchemes;
  std::vector<URL> opened;
  bool openingFails = false;
  std::function<void(int)> exitHook;

  // Returns DBL_MAX outside the background. Inside, it is the allowance minus the time spent
  // there, never below 0: with allowance A, 30 s after entering gives A − 30.
  double remainingLocked() const {
    if (state != ApplicationState::Background) return DBL_MAX;
    double left = kBackgroundTimeAllowance - (Clock::monotonic() - backgroundStart);
    return left > 0 ? left : 0;
  }

  // Arms the expiry of this stay in the background when tasks are open.
  void armExpiryLocked(Application* app) {
    // Arms at most one timer per era, only in the background and only while tasks are open.
    if (state != ApplicationState::Background || expiryTimer != 0 || tasks.empty()) return;
    double left = remainingLocked();
    std::uint64_t era = backgroundEra;
    // The timer fires on the clock's thread. It posts to the main loop so expire and the handlers
    // run there.
    expiryTimer = Clock::schedule(left, [app, era] {
      MainLoop::shared().post([app, era] { app->impl_->expire(era); });
    });
  }

  void disarmLocked() {
    if (expiryTimer != 0) Clock::cancel(expiryTimer);
    expiryTimer = 0;
  }

  void expire(std::uint64_t era) {
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
    {
      std::lock_guard lock(mu);
      // A stale era, or a state other than background, means this expiry no longer applies.
      if (era != backgroundEra || state != ApplicationState::Background) return;
      expiryTimer = 0;
      // Each task's handler runs at most once per stay. The expired flag is set before the call,
      // and entering the background again clears it.
      for (auto& [id, t] : tasks) {
        if (t.expired) continue;
        t.expired = true;
        if (t.handler) handlers.push_back(t.handler);
      }
    }
    // Handlers run without the lock, because they may call endBackgroundTask, which takes the same
    // non-recursive mutex.
    for (auto& h : handlers) (*h)();
    std::lock_guard lock(mu);
    // Tasks still present and marked expired were not ended by their handlers. The era is checked
    // again because the lock was released meanwhile.
    for (auto& [id, t] : tasks) {
      if (era == backgroundEra && t.expired)
        logWarning(kLog, "background task " + std::to_string(id) + " (" + t.name +
                             ") not ended after its time ran out");
    }
  }
};

Application::Application() : impl_(new Impl) {}

namespace {

// The application as the process's host of background tasks (for the layers
// below the UI model).
class ApplicationBackgroundTasks final : public BackgroundTaskHost {
 public:
  explicit ApplicationBackgroundTasks(Application& app) : app_(app) {}
  std::uint64_t beginBackgroundTask(std::string name, std::function<void()> expirationHandler) override {
    return app_.beginBackgroundTask(std::move(name), std::move(expirationHandler));
  }
  void endBackgroundTask(std::uint64_t id) override { app_.endBackgroundTask(id); }

 private:
  Application& app_;
};

}  // namespace

// The first call creates the application and installs it as the process's background-task host.
// Neither is ever destroyed.
Application& Application::shared() {
  static Application* a = [] {
    auto* app = new Application();  // lives for the whole process, and so does its host
    setBackgroundTaskHost(new ApplicationBackgroundTasks(*app));
    return app;
  }();
  return *a;
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
  std::lock_guard lock(impl_->mu);
  return impl_->delegate;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
  std::lock_guard lock(impl_->mu);
  std::swap(impl_->delegate, delegate);  // the old one goes after the lock
}

// The delegate is read when the posted block runs, not when it is posted. Without a delegate the
// call is dropped.
void Application::toDelegate(std::function<void(ApplicationDelegate&)> call) {
  MainLoop::shared().post([this, call = std::move(call)] {
    if (auto d = delegate()) call(*d);
  });
}

// This is the delegate only if it is also a Responder; otherwise null.
Responder* Application::nextResponder() const { return dynamic_cast<Responder*>(delegate().get()); }

ApplicationState Application::applicationState() const {
  std::lock_guard lock(impl_->mu);
  return impl_->state;
}

BackgroundTaskIdentifier Application::beginBackgroundTask(std::string name, std::function<void()> expirationHandler) {
  std::lock_guard lock(impl_->mu);
  // New tasks are refused once the background time is used up. In the foreground they are always
  // accepted.
  if (impl_->state == ApplicationState::Background && impl_->remainingLocked() <= 0) return kBackgroundTaskInvalid;
  // Identifiers start at 1 and only grow, so an ended identifier is never handed out again.
  BackgroundTaskIdentifier id = ++impl_->lastId;
  impl_->tasks.emplace(id, Impl::Task{std::move(name),
                                      expirationHandler ? std::make_shared<std::function<void()>>(std::move(expirationHandler))
                                                        : nullptr,
                                      false});
  // Begun in the background, the task arms the expiry if nothing is armed yet.
  impl_->armExpiryLocked(this);
  return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier id) {
  std::lock_guard lock(impl_->mu);
  if (id == kBackgroundTaskInvalid) return;
  // An unknown or already-ended identifier only logs a warning.
  if (impl_->tasks.erase(id) == 0) {
    logWarning(kLog, "endBackgroundTask with unknown identifier " + std::to_string(id) + " ignored");
  }
  // When the last open task ends, the pending expiry is cancelled.
  if (impl_->tasks.empty()) impl_->disarmLocked();
}

double Application::backgroundTimeRemaining() const {
  std::lock_guard lock(impl_->mu);
  return impl_->remainingLocked();
}

std::size_t Application::backgroundTaskCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->tasks.size();
}

long Application::applicationIconBadgeNumber() const {
  std::lock_guard lock(impl_->mu);
  return impl_->badge;
}

void Application::setApplicationIconBadgeNumber(long number) {
  std::lock_guard lock(impl_->mu);
  impl_->badge = number;
}

bool Application::isNetworkActivityIndicatorVisible() const {
  std::lock_guard lock(impl_->mu);
  return impl_->indicator;
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
  std::lock_guard lock(impl_->mu);
  impl_->indicator = visible;
}

bool Application::isIdleTimerDisabled() const {
  std::lock_guard lock(impl_->mu);
  return impl_->idleTimerDisabled;
}

void Application::setIdleTimerDisabled(bool disabled) {
  std::lock_guard lock(impl_->mu);
  impl_->idleTimerDisabled = disabled;
}

namespace {

// One step of the life cycle: the state it sets, the delegate's call and the
// notification it posts, and whether they go out before the state changes.
struct Step {
  ApplicationState to;
  void (ApplicationDelegate::*call)(Application&);
  const char* name;
  bool postFirst;
};

}  // namespace

// The launch block is posted before the state steps, so didFinishLaunching reaches the delegate
// before applicationDidBecomeActive.
void Application::finishLaunching(Value launchOptions) {
  MainLoop::shared().post([this, launchOptions = std::move(launchOptions)] {
    const Value vcBased = Bundle::main().objectForInfoDictionaryKey(kViewControllerBasedStatusBarAppearanceKey);
    // The appearance is view-controller-based unless the Info key is a number that reads false. A
    // missing or non-number key keeps it on.
    StatusBar::shared().setViewControllerBasedAppearance(!(vcBased.isNumber() && !vcBased.boolValue()));
    if (auto d = delegate()) d->didFinishLaunchingWithOptions(*this, launchOptions);
    NotificationCenter::defaultCenter().post(kApplicationDidFinishLaunchingNotification, this, launchOptions);
  });
  setApplicationState(ApplicationState::Active);
}

// From Active the walk goes to Inactive (resign). From Background it goes to Inactive (enter
// foreground). From Inactive it goes straight to the target. Planned Active to target Background
// gives [resign → Inactive, didEnterBackground → Background]. A target equal to the planned state
// gives no steps.
void Application::setApplicationState(ApplicationState target) {
  std::vector<Step> steps;
  {
    std::lock_guard lock(impl_->mu);
    ApplicationState at = impl_->planned;
    while (at != target) {
      if (at == ApplicationState::Active) {
        steps.push_back({ApplicationState::Inactive, &ApplicationDelegate::applicationWillResignActive,
                         kApplicationWillResignActiveNotification, true});
        at = ApplicationState::Inactive;
      } else if (at == ApplicationState::Background) {
        steps.push_back({ApplicationState::Inactive, &ApplicationDelegate::applicationWillEnterForeground,
                         kApplicationWillEnterForegroundNotification, true});
        at = ApplicationState::Inactive;
      } else if (target == ApplicationState::Active) {
        steps.push_back({ApplicationState::Active, &ApplicationDelegate::applicationDidBecomeActive,
                         kApplicationDidBecomeActiveNotification, false});
        at = ApplicationState::Active;
      } else {
        steps.push_back({ApplicationState::Background, &ApplicationDelegate::applicationDidEnterBackground,
                         kApplicationDidEnterBackgroundNotification, false});
        at = ApplicationState::Background;
      }
    }
    // planned moves now, before any step has run, so the next call plans from the end of this one.
    impl_->planned = target;
  }
  for (const Step& s : steps) {
    // Each step is posted separately and in order, so other posted work may run between them.
    MainLoop::shared().post([this, s] {
      auto change = [&] {
        std::lock_guard lock(impl_->mu);
        impl_->state = s.to;
        if (s.to == ApplicationState::Background) {
          // Entering the background starts a new era, restarts the allowance and clears the
          // expired flags. It then re-arms for tasks already open.
          ++impl_->backgroundEra;
          impl_->backgroundStart = Clock::monotonic();
          impl_->disarmLocked();
          for (auto& [id, t] : impl_->tasks) t.expired = false;
          impl_->armExpiryLocked(this);
        } else {
          // Leaving the background also starts a new era, so an expiry already posted from the old
          // stay does nothing.
          ++impl_->backgroundEra;
          impl_->disarmLocked();
        }
      };
      // Steps to Active or Background change the state before the delegate and observers hear of
      // them. Resign and enter-foreground steps report first, so listeners still see the old
      // state.
      if (!s.postFirst) change();
      if (auto d = delegate()) ((*d).*s.call)(*this);
      NotificationCenter::defaultCenter().post(s.name, this);
      if (s.postFirst) change();
    });
  }
}

// Only tells the delegate and observers; the state is left unchanged and the process is not ended.
void Application::terminate() {
  MainLoop::shared().post([this] {
    if (auto d = delegate()) d->applicationWillTerminate(*this);
    NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, this);
  });
}

void Application::deliverMemoryWarning() {
  MainLoop::shared().post([this] {
    logInfo(kLog, "received a memory warning");
    if (auto d = delegate()) d->applicationDidReceiveMemoryWarning(*this);
    NotificationCenter::defaultCenter().post(kApplicationDidReceiveMemoryWarningNotification, this);
  });
}

void Application::deliverBackgroundFetch(OnceCallback<void(BackgroundFetchResult)> answered) {
  // The single-use callback sits in a shared_ptr so the copyable lambda below can carry it.
  auto pending = std::make_shared<OnceCallback<void(BackgroundFetchResult)>>(std::move(answered));
  MainLoop::shared().post([this, pending] {
    // Every answer is logged; it is forwarded to the caller only while *pending tests true.
    OnceCallback<void(BackgroundFetchResult)> answer = [pending](BackgroundFetchResult result) {
      logInfo(kLog, std::string("background fetch answered: ") + nameOf(result));
      if (*pending) std::move(*pending)(result);
    };
    if (auto d = delegate()) {
      d->performFetchWithCompletionHandler(*this, std::move(answer));
    } else {
      // Without a delegate the fetch is answered NoData at once.
      std::move(answer)(BackgroundFetchResult::NoData);
    }
  });
}

void Application::deliverRemoteNotification(Value userInfo) {
  toDelegate([this, userInfo = std::move(userInfo)](ApplicationDelegate& d) { d.didReceiveRemoteNotification(*this, userInfo); });
}

void Application::deliverLocalNotification(LocalNotification notification) {
  toDelegate([this, notification = std::move(notification)](ApplicationDelegate& d) {
    d.didReceiveLocalNotification(*this, notification);
  });
}

void Application::deliverURL(URL url, std::string sourceApplication, Value annotation,
                             OnceCallback<void(bool handled)> handled) {
  // The answer is true only when a delegate exists and its openURL accepts.
  auto pending = std::make_shared<OnceCallback<void(bool)>>(std::move(handled));
  MainLoop::shared().post([this, url = std::move(url), sourceApplication = std::move(sourceApplication),
                           annotation = std::move(annotation), pending] {
    auto d = delegate();
    const bool answer = d && d->openURL(*this, url, sourceApplication, annotation);
    if (*pending) std::move(*pending)(answer);
  });
}

// The turn is ignored when there is no key window, no controller filling it, no change or an
// Unknown orientation. It also needs shouldAutorotate and an orientation allowed by both the
// delegate's mask and the filling controller's mask.
void Application::deliverDeviceOrientation(InterfaceOrientation orientation) {
  MainLoop::shared().post([this, orientation] {
    Window* window = Window::keyWindow();
    ViewController* decider = window ? ui_internal::controllerFillingWindow(*window) : nullptr;
    const InterfaceOrientation from = Screen::main().interfaceOrientation();
    if (!decider || orientation == from || orientation == InterfaceOrientation::Unknown) return;
    auto d = delegate();
    // With no delegate, a temporary default ApplicationDelegate supplies the default mask.
    const InterfaceOrientationMask allowed =
        (d ? d->supportedInterfaceOrientationsForWindow(*this, window)
           : ApplicationDelegate().supportedInterfaceOrientationsForWindow(*this, window)) &
        decider->supportedInterfaceOrientations();
    if (!decider->shouldAutorotate() || !(allowed & maskOf(orientation))) return;
    // The controllers are held by shared_ptr so they stay alive until the animation's completion
    // calls them.
    std::vector<std::shared_ptr<ViewController>> turning;
    for (ViewController* c : ui_internal::controllersInWindow(*window)) turning.push_back(c->shared_from_this());
    for (const auto& c : turning) c->willRotateToInterfaceOrientation(orientation, kRotationAnimationDuration);
    View::animateWithDuration(
        kRotationAnimationDuration,
        [&] {
          Screen::main().setInterfaceOrientation(orientation);
          for (const auto& c : turning) c->willAnimateRotationToInterfaceOrientation(orientation, kRotationAnimationDuration);
        },
        [turning, from](bool) {
          for (const auto& c : turning) c->didRotateFromInterfaceOrientation(from);
        });
  });
}

double Application::minimumBackgroundFetchInterval() const {
  std::lock_guard lock(impl_->mu);
  return impl_->fetchInterval;
}

void Application::setMinimumBackgroundFetchInterval(double seconds) {
  std::lock_guard lock(impl_->mu);
  impl_->fetchInterval = seconds;
}

void Application::registerForRemoteNotifications() {
  MainLoop::shared().post([this] {
    std::function<DeviceTokenAnswer()> registrar;
    {
      std::lock_guard lock(impl_->mu);
      registrar = impl_->registrar;
    }
    // The registrar is copied out under the lock and run without it. With none set, the answer is
    // the no-push-service error.
    const DeviceTokenAnswer answer = registrar ? registrar() : DeviceTokenAnswer(noPushService());
    if (const Bytes* token = std::get_if<Bytes>(&answer)) {
      {
        std::lock_guard lock(impl_->mu);
        // Only a token marks the application registered. A failure leaves the flag as it was.
        impl_->registeredForRemote = true;
      }
      if (auto d = delegate()) d->didRegisterForRemoteNotificationsWithDeviceToken(*this, *token);
    } else {
      const Error& error = std::get<Error>(answer);
      logWarning(kLog, "registration for remote notifications failed: " + error.localizedDescription());
      if (auto d = delegate()) d->didFailToRegisterForRemoteNotificationsWithError(*this, error);
    }
  });
}

void Application::registerForRemoteNotificationTypes(RemoteNotificationTypes types) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->remoteTypes = types;
  }
  registerForRemoteNotifications();
}

bool Application::isRegisteredForRemoteNotifications() const {
  std::lock_guard lock(impl_->mu);
  return impl_->registeredForRemote;
}

RemoteNotificationTypes Application::enabledRemoteNotificationTypes() const {
  std::lock_guard lock(impl_->mu);
  // Types are reported only once a token has been received.
  return impl_->registeredForRemote ? impl_->remoteTypes : 0;
}

void Application::registerUserNotificationSettings(UserNotificationSettings settings) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->userSettings = settings;
    // Registering user settings also replaces the remote types.
    impl_->remoteTypes = settings.types;
  }
  toDelegate([this, settings](ApplicationDelegate& d) { d.didRegisterUserNotificationSettings(*this, settings); });
}

std::optional<UserNotificationSettings> Application::currentUserNotificationSettings() const {
  std::lock_guard lock(impl_->mu);
  return impl_->userSettings;
}

void Application::setRemoteNotificationRegistrar(std::function<DeviceTokenAnswer()> registrar) {
  std::lock_guard lock(impl_->mu);
  impl_->registrar = std::move(registrar);
}

void Application::scheduleLocalNotification(LocalNotification notification) {
  std::lock_guard lock(impl_->mu);
  impl_->scheduled.push_back(std::move(notification));
}

void Application::presentLocalNotificationNow(LocalNotification notification) {
  std::lock_guard lock(impl_->mu);
  impl_->presented.push_back(std::move(notification));
}

std::vector<LocalNotification> Application::scheduledLocalNotifications() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scheduled;
}

std::vector<LocalNotification> Application::presentedLocalNotifications() const {
  std::lock_guard lock(impl_->mu);
  return impl_->presented;
}

void Application::cancelAllLocalNotifications() {
  std::lock_guard lock(impl_->mu);
  impl_->scheduled.clear();
}

bool Application::canOpenURL(const URL& url) const {
  std::lock_guard lock(impl_->mu);
  // Schemes are compared lowercase, so "HTTP" matches "http".
  return impl_->schemes.contains(lowercaseString(url.scheme()));
}

namespace {

// What the log tells of an opened URL: its text before the query, which may
// carry what another application is handed (keys, secrets).
std::string withoutQuery(const URL& url) {
  const std::string& text = url.absoluteString();
  const auto end = text.find_first_of("?#");
  return end == std::string::npos ? text : text.substr(0, end) + " (query not logged)";
}

}  // namespace

bool Application::openURL(const URL& url) {
  // canOpenURL takes the mutex itself, so it runs before the lock here; taking it twice would
  // deadlock.
  if (!canOpenURL(url)) {
    logInfo(kLog, "no application opens " + withoutQuery(url));
    return false;
  }
  std::lock_guard lock(impl_->mu);
  if (impl_->openingFails) {
    logInfo(kLog, "the opening of " + withoutQuery(url) + " failed");
    return false;
  }
  logInfo(kLog, "opening " + withoutQuery(url));
  // Opened URLs are kept in order for openedURLs.
  impl_->opened.push_back(url);
  return true;
}

std::vector<URL> Application::openedURLs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->opened;
}

void Application::setOpeningURLsFails(bool fails) {
  std::lock_guard lock(impl_->mu);
  impl_->openingFails = fails;
}

void Application::registerURLScheme(std::string scheme) {
  std::lock_guard lock(impl_->mu);
  impl_->schemes.insert(lowercaseString(scheme));
}

bool Application::sendAction(const ControlAction& action, const void* sender) {
  assertOnMain();
  // Returns false when the action has no perform function.
  if (!action.perform) return false;
  logDebug(kLog, "action " + action.name + " sent");
  action.perform();
  return true;
}

void Application::setExitHook(std::function<void(int status)> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->exitHook = std::move(hook);
}

void Application::exit(int status) {
  assertOnMain();
  std::function<void(int)> hook;
  {
    std::lock_guard lock(impl_->mu);
    // The hook is copied out so it runs without the lock.
    hook = impl_->exitHook;
  }
  logInfo(kLog, "exit with status " + std::to_string(status));
  if (hook) {
    // When a hook is set it stands in for ending the process, and exit returns.
    hook(status);
    return;
  }
  std::exit(status);
}

int applicationMain(std::shared_ptr<ApplicationDelegate> delegate) {
  Application& app = Application::shared();
  // The delegate is set before finishLaunching, so the posted launch block finds it.
  app.setDelegate(std::move(delegate));
  app.finishLaunching();
  // Blocks in the main loop; 0 is returned only after run returns.
  MainLoop::shared().run();
  return 0;
}

void Application::reset() {
  // What the application held goes after the lock (its destructors may call back).
  std::shared_ptr<ApplicationDelegate> delegate;
  std::function<DeviceTokenAnswer()> registrar;
  std::function<void(int)> exitHook;
  // Declared after the three locals, so the lock is released before they are destroyed.
  std::lock_guard lock(impl_->mu);
  impl_->disarmLocked();
  // A new era makes any expiry already posted do nothing.
  ++impl_->backgroundEra;
  // Steps already posted to the main loop are not withdrawn and still set the state when they run.
  impl_->state = impl_->planned = ApplicationState::Inactive;
  impl_->tasks.clear();
  impl_->badge = 0;
  impl_->indicator = false;
  impl_->idleTimerDisabled = false;
  std::swap(impl_->delegate, delegate);
  std::swap(impl_->registrar, registrar);
  std::swap(impl_->exitHook, exitHook);
  impl_->fetchInterval = kApplicationBackgroundFetchIntervalNever;
  impl_->registeredForRemote = false;
  impl_->remoteTypes = 0;
  impl_->userSettings.reset();
  impl_->scheduled.clear();
  impl_->presented.clear();
  // Restores the installed schemes, dropping any that were registered.
  impl_->schemes = kInstalledSchemes;
  impl_->opened.clear();
  impl_->openingFails = false;
}

}  // namespace platform
