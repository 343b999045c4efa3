/*
 * Fills the four endpoint URLs from the deployment's collection server and creates the trace
 * configuration cache. The TPK cache lives outside `fields_` and is guarded by a named,
 * process-wide recursive lock instead.
 */
#include "tracking/Tracker/QKVariables.h"

#include <mutex>

#include "platform/core/named_lock.h"
#include "tracking/Tracker/QKTraceConfig.h"
#include "tracking/Tracker/QKTrackerDeployment.h"

namespace {

// The lock is fetched by name on each call, so every holder of this name shares one mutex.
std::recursive_mutex& tpkCacheLock() { return platform::namedLock("mTPKCacheLock"); }

}  // namespace

QKVariables::QKVariables() {
  auto fields = fields_.lock();
  fields->uploadUrl = QKTrackerDeployment::collectionURL("/rest/ur");
  fields->configurationUrl = QKTrackerDeployment::collectionURL("/rest/gc");
  fields->exceptionReporterUrl = QKTrackerDeployment::collectionURL("/rest/er");
  fields->traceConfigurationUrl = QKTrackerDeployment::collectionURL("/rest/tgc");
  fields->traceConfigCache = std::make_shared<QKTraceConfigCache>();
}

std::optional<platform::List> QKVariables::getTPKCache() const {
  std::lock_guard hold(tpkCacheLock());
  return tpkCache_;
}

void QKVariables::setTPKCache(std::optional<platform::List> cache) {
  // A missing cache returns before locking and keeps the stored one.
  if (!cache) return;
  std::lock_guard hold(tpkCacheLock());
  tpkCache_ = std::move(cache);
}
