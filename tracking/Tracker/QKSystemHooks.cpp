/*
 * Binds the application's life-cycle notifications to the exec proxy. onStart registers three
 * observers on the default centre and stores them, and onPreStop takes them back out. Becoming
 * active calls the proxy's enterForeground, resigning calls enterBackground, and finishing launch
 * reaches an empty method.
 */
#include "tracking/Tracker/QKSystemHooks.h"

#include "platform/ui/application.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKRuntime.h"

void QKSystemHooks::appBecameActive() {
  auto runtime = mRuntime();
  // If there is no runtime, or the runtime has no exec proxy, the notification does nothing.
  if (auto proxy = runtime ? runtime->mExecProxy() : nullptr) proxy->enterForeground();
}

void QKSystemHooks::appResignActive() {
  auto runtime = mRuntime();
  if (auto proxy = runtime ? runtime->mExecProxy() : nullptr) proxy->enterBackground();
}

void QKSystemHooks::onStart() {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::vector<platform::Observation> made;
  made.push_back(center.addObserver(platform::kApplicationDidFinishLaunchingNotification, nullptr, nullptr,
                                    [this](const platform::Notification&) { appDidFinishLaunching(); }));
  made.push_back(center.addObserver(platform::kApplicationDidBecomeActiveNotification, nullptr, nullptr,
                                    [this](const platform::Notification&) { appBecameActive(); }));
  made.push_back(center.addObserver(platform::kApplicationWillResignActiveNotification, nullptr, nullptr,
                                    [this](const platform::Notification&) { appResignActive(); }));
  observations_.set(std::move(made));
}

void QKSystemHooks::onPreStop() {
  // The list is swapped for an empty one under the lock and destroyed after the lock is released,
  // so the observations are torn down outside it; a second call finds an empty list.
  std::vector<platform::Observation> gone = std::exchange(*observations_.lock(), {});
  gone.clear();
}
