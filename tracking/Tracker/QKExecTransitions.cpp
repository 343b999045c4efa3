// The executor's foreground and background transitions (declared in
// QKExec.h).
#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/named_lock.h"
#include "platform/foundation/device.h"
#include "tracking/Common/QKBackgroundTask.h"
#include "tracking/MiniTracker/QKISubmoduleHelper.h"
#include "tracking/Tracker/QKExec.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

namespace {

// The mutex is recursive, so a thread that already holds it can lock it again without deadlocking.
std::recursive_mutex& pageCacheLock() { return platform::namedLock("PAGE_EVENT_CACHE_OPT_LOCK"); }
std::recursive_mutex& easyTracePageCacheLock() {
  return platform::namedLock("EASY_TRACE_PAGE_EVENT_CACHE_OPT_LOCK");
}

// Treats an absent name and an empty name alike; both skip the page leave and page re-enter below.
bool isEmpty(const QKOptionalText& text) { return !text || text->empty(); }

// {"_as": state} while the application is not active, else nothing.
QKOptionalArgs appStateArgs() {
  if (auto state = QKAppUtils::getAppState()) return platform::Dict{{"_as", *state}};
  return std::nullopt;
}

}  // namespace

// Returns early when already marked as running in the background, so a repeated will-resign-active
// commits nothing more. The work runs on the global queue in a fixed order: the manual page leave,
// the automatic page leaves, the 1010 event, the mini tracker's save, and finally the runtime's
// switch to the background.
void QKExec::preEnterBackground() {
  auto vars = variables();
  if (!vars || vars->mIsRunningBackground()) return;
  platform::DispatchQueue::global().async([self = shared_from_this()] {
    auto s = self->session();
    const QKOptionalText page = s ? s->mCurrentPageName() : std::nullopt;
    // Goes through the proxy so the page's cached delay item survives the leave, and
    // preEnterForeground can re-enter the page with the same arguments.
    if (!isEmpty(page)) self->pageLeaveToBackgroundProxy(page, std::nullopt, QKUtils::millseconds());
    self->easyTracepageLeaveToBackgroundProxy();
    const std::int64_t now = QKUtils::millseconds();
    // This is the time spent in the foreground. For example, a switch-in at 10000 ms and now at
    // 12000 ms gives "2000" as arg1. Without a session the subtraction uses 0, so the value is now
    // itself.
    const std::int64_t foreground = now - (s ? s->mSwitchForeGroundTime() : 0);
    self->commitEvent(page ? page : QKOptionalText("Page_QK"), 1010, std::to_string(foreground), std::nullopt,
                      std::nullopt, appStateArgs(), now);
    QKLogger::i(2, "preEnterBackground", "call save2file of miniqk in big qk");
    // The mini tracker's save runs as its own queued task, so it does not hold up the runtime's
    // switch on the next line.
    platform::DispatchQueue::global().async([] { QKISubmoduleHelper::getInstance().onCrashOccur(); });
    if (auto runtime = self->mRuntime()) runtime->switchBackground();
  });
}

// Sets the flag synchronously, so preEnterForeground's guard sees it even if the upload below is
// still running. Without multitasking it returns right after the flag: no upload and no background
// task, though preEnterBackground still commits its 1010.
void QKExec::enterBackground() {
  if (auto vars = variables()) vars->setMIsRunningBackground(true);
  if (!platform::Device::current().isMultitaskingSupported()) return;
  auto task = QKBackgroundTask::begin();
  platform::DispatchQueue::global().async([self = shared_from_this(), task] {
    self->normalUpload();
    // Sleeping on the worker keeps the background task open for the full hold, even when the
    // upload returns at once. The task ends only after the sleep.
    platform::sleepFor(kBackgroundUploadHoldSeconds);
    task->end();
  });
}

// Does nothing unless the background flag is still set, so it must run before enterForeground
// clears it. Unlike the background path it runs synchronously. The runtime switches first, which
// resets the session's switch time used by the next 1010; then the 1009 event is committed, then
// the cached page and the automatic pages are re-entered.
void QKExec::preEnterForeground() {
  auto vars = variables();
  if (!vars || !vars->mIsRunningBackground()) return;
  if (auto runtime = mRuntime()) runtime->switchForeground();
  auto s = session();
  const QKOptionalText page = s ? s->mCurrentPageName() : std::nullopt;
  commitEvent(page ? page : QKOptionalText("Page_QK"), 1009, std::nullopt, std::nullopt, std::nullopt,
              appStateArgs(), QKUtils::millseconds());
  if (!isEmpty(page)) {
    QKOptionalArgs args;
    {
      // The lock is held only while the cached arguments are copied, so pageEnter runs without it.
      std::lock_guard hold(pageCacheLock());
      if (auto found = pageEventCache_.find(*page); found != pageEventCache_.end()) args = found->second.mArgs;
    }
    pageEnter(page, args, QKUtils::millseconds());
  }
  easyTracepageEnterToForegroundProxy();
}

// Only clears the flag; after this, preEnterForeground's guard returns early.
void QKExec::enterForeground() {
  if (auto vars = variables()) vars->setMIsRunningBackground(false);
}

// Copies the cached item before pageLeave and writes it back afterwards, so the entry is present
// again after the leave for the foreground re-enter. An absent page uses the key "".
void QKExec::pageLeaveToBackgroundProxy(const QKOptionalText& page, const QKOptionalArgs& args,
                                        std::int64_t timestamp) {
  std::lock_guard hold(pageCacheLock());
  std::optional<QKPageEventDelayItem> item;
  if (auto found = pageEventCache_.find(page.value_or("")); found != pageEventCache_.end()) item = found->second;
  pageLeave(page, args, timestamp);
  if (item) pageEventCache_[page.value_or("")] = std::move(*item);
}

// The keys are copied first and each one is looked up again, so the loop never walks the map with
// iterators across the leave calls. A key no longer present by its turn is skipped.
void QKExec::easyTracepageLeaveToBackgroundProxy() {
  std::lock_guard hold(easyTracePageCacheLock());
  std::vector<std::string> keys;
  for (const auto& [key, item] : easyTracePageEventCache_) keys.push_back(key);
  for (const std::string& key : keys) {
    const auto found = easyTracePageEventCache_.find(key);
    if (found == easyTracePageEventCache_.end()) continue;
    const QKPageEventDelayItem item = found->second;
    easyTracePageLeave(item.mVCPage, item.mEnterDict, QKUtils::millseconds());
    // Writing the item back keeps every page in the cache, so easyTracepageEnterToForegroundProxy
    // re-enters each one.
    easyTracePageEventCache_[key] = item;
  }
}

// Uses the same key snapshot as the leave pass; entries are read here but not rewritten.
void QKExec::easyTracepageEnterToForegroundProxy() {
  std::lock_guard hold(easyTracePageCacheLock());
  std::vector<std::string> keys;
  for (const auto& [key, item] : easyTracePageEventCache_) keys.push_back(key);
  for (const std::string& key : keys) {
    const auto found = easyTracePageEventCache_.find(key);
    if (found == easyTracePageEventCache_.end()) continue;
    const QKPageEventDelayItem item = found->second;
    easyTracepageEnter(item.mVCPage, item.mEnterDict, QKUtils::millseconds());
  }
}
