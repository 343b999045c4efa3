/*
 * Drives the tracker's lifecycle. preStart builds and creates the runtime once; it must come
 * before start, which otherwise answers false. start runs preInit, queues the start events,
 * initialises the modules and raises the stored launch count. stop commits the stop event,
 * uninitialises the modules and releases the runtime. The runtime reference sits in a Guarded
 * holder and the running state in an atomic flag.
 */
#include "tracking/Tracker/QKEngine.h"

#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKHardConfig.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

// A missing hard config, store or key counts as 0 launches.
std::int64_t launchCount(const QKRuntime& runtime) {
  auto hard = runtime.mHardConfig();
  auto store = hard ? hard->mCommonPersistentConfig() : nullptr;
  const auto count = store ? store->objectForKey(kQKCommonStoreLaunchCountKey) : std::nullopt;
  return count ? count->intValue() : 0;
}

// {"_as": "IA" | "B"}, or none while the application is active.
QKOptionalArgs appStateArgs() {
  const auto state = QKAppUtils::getAppState();
  // Gives no arguments when getAppState returns nothing.
  return state ? QKOptionalArgs(platform::Dict{{"_as", *state}}) : std::nullopt;
}

}  // namespace

QKEngine::QKEngine(QKRuntimeOptions options) : options_(std::move(options)) {}

void QKEngine::preStart() {
  auto runtime = runtime_.lock();
  // Only the first call builds the runtime; later calls keep it.
  if (*runtime) return;
  *runtime = std::make_shared<QKRuntime>(options_);
  (*runtime)->create();
}

bool QKEngine::start() {
  auto runtime = mRuntime();
  if (!runtime || running_.load()) return false;
  // A refused preInit returns before any event is queued or any module is started.
  if (!runtime->preInit()) return false;
  startTask();
  runtime->init_();
  // The count is raised after startTask has read it, so event 1003 reports the number of earlier
  // starts.
  if (auto hard = runtime->mHardConfig())
    if (auto store = hard->mCommonPersistentConfig())
      store->setObject(launchCount(*runtime) + 1, kQKCommonStoreLaunchCountKey);
  running_.store(true);
  return true;
}

bool QKEngine::startTask() {
  auto runtime = mRuntime();
  if (!runtime) return false;
  auto proxy = runtime->mExecProxy();
  const std::int64_t launches = launchCount(*runtime);
  const char* jailBroken = QKUtils::isJailBroken() ? "YES" : "NO";
  // A count of 0 means the first launch: event 1002 with "dsc" as the text "0". Later launches
  // send 1003 with the count as a number.
  if (launches != 0)
    proxy->commitEvent("Page_QKInit", 1003, "Foreground", std::nullopt, std::nullopt,
                       platform::Dict{{"dsc", launches}, {"isJailBroken", jailBroken}});
  else
    proxy->commitEvent("Page_QKInit", 1002, "Foreground", std::nullopt, std::nullopt,
                       platform::Dict{{"dsc", "0"}, {"isJailBroken", jailBroken}});
  proxy->commitEvent("Page_QKInit", 1009, std::nullopt, std::nullopt, std::nullopt, appStateArgs());
  return true;
}

bool QKEngine::stop() {
  auto runtime = mRuntime();
  if (!runtime || !running_.load()) return false;
  runtime->preUninit();
  stopTask();
  // The runtime reference is cleared after uninit, so mRuntime answers null and a later stop
  // answers false.
  runtime->uninit();
  *runtime_.lock() = nullptr;
  running_.store(false);
  return true;
}

void QKEngine::stopTask() {
  auto runtime = mRuntime();
  if (!runtime) return;
  // The app state is read before the flushes and the commit.
  const QKOptionalArgs args = appStateArgs();
  auto protocol = runtime->mProtocol();
  if (protocol) protocol->flush(5);
  auto session = runtime->mSession();
  const std::int64_t now = QKUtils::millseconds();
  // Without a session the duration is measured from 0.
  const std::int64_t duration = now - (session ? session->mSwitchForeGroundTime() : 0);
  auto proxy = runtime->mExecProxy();
  // Committed on the executor itself, past the proxy's queue, with the time taken above as its
  // timestamp.
  if (auto exec = proxy ? proxy->mExec() : nullptr)
    exec->commitEvent("Page_QKUninit", 1010, std::to_string(duration), std::nullopt, std::nullopt, args, now);
  if (protocol) protocol->flush(8);
  QKCrashHandler::enableCrashHandler(false);
}
