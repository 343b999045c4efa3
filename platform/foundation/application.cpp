/*
 * Implements the application's life cycle and background-task bookkeeping behind the single mutex
 * in `Impl`. `setApplicationState` plans the steps from `planned` rather than from the current
 * state, records the target at once, and posts each step to the main loop. There each step sets
 * the state and posts its notification in the order its `postFirst` gives. Entering the background
 * bumps `backgroundEra`, restarts the clock, clears the tasks' expiry flags and arms a Clock
 * timer. That timer posts `expire` to the main loop, which ignores a stale era and calls the
 * handlers without the lock held.
 */
#include "platform/foundation/application.h"

#include <cfloat>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"application"};

}  // namespace

struct Application::Impl {
  struct Task {
    std::string name;
    // Shared so `expire` can copy handlers out and call them after releasing the lock, even if a
    // task is ended meanwhile.
    std::shared_ptr<std::function<void()>> handler;
    bool expired = false;  // its handler has been called
  };

  mutable std::mutex mu;
  ApplicationState state = ApplicationState::Inactive;
  // The state the queued steps lead to (steps are planned from it).
  ApplicationState planned = ApplicationState::Inactive;
  double backgroundStart = 0;     // monotonic time of entering the background
  std::uint64_t backgroundEra = 0;  // one per stay in the background (and per reset)
  // Zero means no timer is armed.
  Clock::TimerId expiryTimer = 0;
  std::map<BackgroundTaskIdentifier, Task> tasks;
  BackgroundTaskIdentifier lastId = 0;
  long badge = 0;
  bool indicator = false;

  // Outside the background this returns DBL_MAX. In the background, 200 seconds after entering,
  // the result is 180 - 200, which is clamped to 0.
  double remainingLocked() const {
    if (state != ApplicationState::Background) return DBL_MAX;
    double left = kBackgroundTimeAllowance - (Clock::monotonic() - backgroundStart);
    return left > 0 ? left : 0;
  }

  // Arms the expiry of this stay in the background when tasks are open.
  void armExpiryLocked(Application* app) {
    // Arms at most one timer per stay, and only while tasks are open; a later
    // `beginBackgroundTask` arms it if none exists.
    if (state != ApplicationState::Background || expiryTimer != 0 || tasks.empty()) return;
    double left = remainingLocked();
    std::uint64_t era = backgroundEra;
    // The era is captured so that an `expire` from an earlier stay or before a reset does nothing.
    expiryTimer = Clock::schedule(left, [app, era] {
      // The timer's callback hops to the main loop, so expiration handlers always run on the main
      // thread.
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
      if (era != backgroundEra || state != ApplicationState::Background) return;
      // The timer has fired, so it is cleared without cancelling and a new task may arm another.
      expiryTimer = 0;
      for (auto& [id, t] : tasks) {
        // Each task's handler runs at most once per stay; a task with no handler is still marked
        // expired.
        if (t.expired) continue;
        t.expired = true;
        if (t.handler) handlers.push_back(t.handler);
      }
    }
    // Called without the lock held, so handlers may call `endBackgroundTask` and other methods of
    // the application.
    for (auto& h : handlers) (*h)();
    std::lock_guard lock(mu);
    // Tasks that a handler did not end remain in the map and are logged, unless the era has moved
    // on during the handlers.
    for (auto& [id, t] : tasks) {
      if (era == backgroundEra && t.expired)
        logWarning(kLog, "background task " + std::to_string(id) + " (" + t.name +
                             ") not ended after its time ran out");
    }
  }
};

Application::Application() : impl_(new Impl) {}

Application& Application::shared() {
  static Application* a = new Application();  // lives for the whole process
  return *a;
}

ApplicationState Application::applicationState() const {
  std::lock_guard lock(impl_->mu);
  return impl_->state;
}

BackgroundTaskIdentifier Application::beginBackgroundTask(std::string name, std::function<void()> expirationHandler) {
  std::lock_guard lock(impl_->mu);
  // Refused only in the background once the time is spent; elsewhere `remainingLocked` is DBL_MAX,
  // so begins always succeed.
  if (impl_->state == ApplicationState::Background && impl_->remainingLocked() <= 0) return kBackgroundTaskInvalid;
  // Pre-increment makes the first identifier 1, so the invalid value 0 is never handed out.
  BackgroundTaskIdentifier id = ++impl_->lastId;
  impl_->tasks.emplace(id, Impl::Task{std::move(name),
                                      expirationHandler ? std::make_shared<std::function<void()>>(std::move(expirationHandler))
                                                        : nullptr,
                                      false});
  // Arms the expiry when this is the first open task during a background stay.
  impl_->armExpiryLocked(this);
  return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier id) {
  std::lock_guard lock(impl_->mu);
  if (id == kBackgroundTaskInvalid) return;
  // An unknown or already-ended identifier leaves the map as it was and only logs a warning.
  if (impl_->tasks.erase(id) == 0) {
    logWarning(kLog, "endBackgroundTask with unknown identifier " + std::to_string(id) + " ignored");
  }
  // With no tasks left the timer is cancelled. A later begin re-arms it with only the time that
  // remains.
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

namespace {

// One step of the life cycle: the state it sets, the notification it posts,
// and whether the notification goes out before the state changes.
struct Step {
  ApplicationState to;
  const char* name;
  // True for the "will" notifications, so observers still see the old state while they are
  // delivered.
  bool postFirst;
};

}  // namespace

void Application::finishLaunching() {
  // Posted before the steps below, so the launch notification arrives ahead of the one for
  // becoming active.
  MainLoop::shared().post([this] {
    NotificationCenter::defaultCenter().post(kApplicationDidFinishLaunchingNotification, this);
  });
  setApplicationState(ApplicationState::Active);
}

// Planning from `planned` lets calls chain before the loop runs. For example, with `planned`
// Active and a target of Background, the steps are resign to Inactive, then enter Background.
void Application::setApplicationState(ApplicationState target) {
  std::vector<Step> steps;
  {
    std::lock_guard lock(impl_->mu);
    ApplicationState at = impl_->planned;
    // Each pass moves one step. From Inactive the next step reaches the target directly, so a jump
    // between Active and Background takes exactly two steps.
    while (at != target) {
      if (at == ApplicationState::Active) {
        steps.push_back({ApplicationState::Inactive, kApplicationWillResignActiveNotification, true});
        at = ApplicationState::Inactive;
      } else if (at == ApplicationState::Background) {
        steps.push_back({ApplicationState::Inactive, kApplicationWillEnterForegroundNotification, true});
        at = ApplicationState::Inactive;
      } else if (target == ApplicationState::Active) {
        steps.push_back({ApplicationState::Active, kApplicationDidBecomeActiveNotification, false});
        at = ApplicationState::Active;
      } else {
        steps.push_back({ApplicationState::Background, kApplicationDidEnterBackgroundNotification, false});
        at = ApplicationState::Background;
      }
    }
    // Updated under the lock before posting, so the next call plans from where this one ends.
    impl_->planned = target;
  }
  for (const Step& s : steps) {
    MainLoop::shared().post([this, s] {
      auto change = [&] {
        std::lock_guard lock(impl_->mu);
        impl_->state = s.to;
        // Entering the background starts a new era and a fresh allowance, and cancels any earlier
        // timer. It also clears each task's expiry flag so its handler can run again in this stay.
        if (s.to == ApplicationState::Background) {
          ++impl_->backgroundEra;
          impl_->backgroundStart = Clock::monotonic();
          impl_->disarmLocked();
          for (auto& [id, t] : impl_->tasks) t.expired = false;
          impl_->armExpiryLocked(this);
        } else {
          // Leaving the background also bumps the era, so an `expire` already queued from the stay
          // that ended does nothing.
          ++impl_->backgroundEra;
          impl_->disarmLocked();
        }
      };
      if (!s.postFirst) change();
      NotificationCenter::defaultCenter().post(s.name, this);
      if (s.postFirst) change();
    });
  }
}

void Application::terminate() {
  // Only posts the notification; the state is left as it is.
  MainLoop::shared().post([this] { NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, this); });
}

// Steps already posted to the main loop are not withdrawn and still set the state when they run.
void Application::reset() {
  std::lock_guard lock(impl_->mu);
  impl_->disarmLocked();
  ++impl_->backgroundEra;
  impl_->state = impl_->planned = ApplicationState::Inactive;
  impl_->tasks.clear();
  impl_->badge = 0;
  impl_->indicator = false;
}

}  // namespace platform
