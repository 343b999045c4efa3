/*
 * Implements the configuration manager's cache access, fetch and dispatch, its module steps, and
 * the consumers' reactions. Every manager operation takes the recursive `mOptLock`, so these
 * operations nest freely and consumers may call back in. A fetch runs on the global queue and
 * holds the manager weakly. It builds the request from the cache stamps, posts it, parses the
 * answer, merges it with the cache, rewrites the cache and tells each consumer about each wanted
 * name; a failed fetch only notifies. Stop sets `mIsStop`, and fetch results after that are
 * dropped.
 */
#include "tracking/Tracker/QKOnlineConf.h"

#include <algorithm>

#include "platform/core/dispatch.h"
#include "platform/core/named_lock.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/MiniTracker/QKMCUrlWrapper.h"
#include "tracking/Tracker/QKHttpHelper.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKTracer.h"
#include "tracking/Tracker/QKTrackerDeployment.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

namespace {

// An empty URL counts as none.
std::optional<std::string> nonEmpty(std::string url) {
  if (url.empty()) return std::nullopt;
  return url;
}

}  // namespace

// mConfCache is built from fileName_, which is declared before it and so is already set.
QKOnlineConfManager::QKOnlineConfManager(std::string syncTimeKey, std::string fileName)
    : syncTimeKey_(std::move(syncTimeKey)),
      fileName_(std::move(fileName)),
      mConfCache("QKConfEntry", fileName_, QKPersistentFile::trackerFile()) {}

// Consumers.

void QKOnlineConfManager::addConfBusiness(const std::shared_ptr<QKOnlineConfBusiness>& business) {
  if (!business) return;
  std::lock_guard hold(mOptLock);
  businesses_.push_back(business);
}

void QKOnlineConfManager::removeConfBusiness(const std::shared_ptr<QKOnlineConfBusiness>& business) {
  std::lock_guard hold(mOptLock);
  std::erase(businesses_, business);
}

std::vector<std::shared_ptr<QKOnlineConfBusiness>> QKOnlineConfManager::mConfBusinessList() const {
  std::lock_guard hold(mOptLock);
  return businesses_;
}

// The cache.

std::optional<QKConfEntry> QKOnlineConfManager::localConfCacheForKey(const std::string& name) {
  std::lock_guard hold(mOptLock);
  return mConfCache.entry(name);
}

void QKOnlineConfManager::updateConfEntryToCache(const std::string& name, const QKConfEntry& entry) {
  std::lock_guard hold(mOptLock);
  mConfCache.setEntry(name, entry);
}

void QKOnlineConfManager::saveAllConfigEntry() {
  std::lock_guard hold(mOptLock);
  mConfCache.save();
}

void QKOnlineConfManager::emptyCachedEntry(const std::string& name) {
  std::lock_guard hold(mOptLock);
  // Only an entry already cached is emptied; the nested calls take the same recursive lock again.
  if (!localConfCacheForKey(name)) return;
  updateConfEntryToCache(name, QKConfEntry{});
  saveAllConfigEntry();
}

void QKOnlineConfManager::storeSyncTime() const {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(syncTimeKey_, QKUtils::millseconds());
  defaults.synchronize();
}

// The fetch.

std::optional<std::string> QKOnlineConfManager::getURL() const {
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  if (!variables) return std::nullopt;
  return nonEmpty(variables->mConfigurationUrl());
}

std::optional<std::string> QKOnlineTraceConfManager::getURL() const {
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  if (!variables) return std::nullopt;
  return nonEmpty(variables->mTraceConfigurationUrl());
}

// The request is built while the manager is held. The hold is dropped for the blocking post and
// taken again after it, so a fetch never keeps a released manager alive; a fetch whose manager is
// gone at either point is dropped.
void QKOnlineConfManager::syncOnlineconf() {
  platform::DispatchQueue::global().async([weak = weak_from_this()] {
    platform::Dict form;
    std::optional<std::string> url;
    if (auto self = weak.lock()) {
      form["cf"] = platform::Value(self->ogLocalCacheEntryForRequest());
      url = QKMCUrlWrapper::signConfUrl(self->getURL(), {}, form);
    } else {
      return;
    }
    const auto body = QKHttpHelper::post(2, url, form);
    auto self = weak.lock();
    if (!self) return;
    if (body) QKLogger::i(1, "SyncOnlineconf", "%@", std::string(body->begin(), body->end()));
    // No body, a failed success check or unparsable JSON all lead to the failure notice, and the
    // cache stays as it was.
    if (auto answer = body ? answerFrom(*body) : std::nullopt) {
      self->dispatchSuccessConfs(std::move(*answer));
    } else {
      self->dispatchSyncFailNotify();
    }
  });
}

std::string QKOnlineConfManager::ogLocalCacheEntryForRequest() {
  std::lock_guard hold(mOptLock);
  return mConfCache.requestStamps();
}

std::optional<QKConfAnswer> QKOnlineConfManager::answerFrom(const platform::Bytes& body) {
  const std::string text(body.begin(), body.end());
  if (!QKApiUtils::isSuccessResponse(text)) return std::nullopt;
  const auto json = platform::JSONSerialization::JSONObjectWithString(text);
  return json ? QKConfAnswer::fromJSON(*json) : std::nullopt;
}

void QKOnlineConfManager::calOnlineConf(QKConfAnswer& answer) {
  std::lock_guard hold(mOptLock);
  mConfCache.takeUnchanged(answer.mEntries);
}

void QKOnlineConfManager::saveOnlineConf(const QKConfAnswer& answer) {
  std::lock_guard hold(mOptLock);
  mConfCache.replaceWith(answer.mEntries, kQKConfServerTime);
}

// A stopped manager leaves the cache and the consumers untouched.
void QKOnlineConfManager::dispatchSuccessConfs(QKConfAnswer answer) {
  std::lock_guard hold(mOptLock);
  if (mIsStop) return;
  // The merge runs before the rewrite, so under the default merge an entry answered "gc_304"
  // carries the cached content into the new cache.
  calOnlineConf(answer);
  saveOnlineConf(answer);
  if (mIsStop) return;
  // A numeric "t" of 123456 becomes the text "123456"; a missing or non-number one becomes "0".
  const std::string serverTime =
      std::to_string(answer.mServerTime.isNumber() ? answer.mServerTime.intValue() : std::int64_t{0});
  // Consumers and names go in list order, and each wanted name gets exactly one of the three
  // calls.
  for (const auto& business : businesses_) {
    for (const std::string& name : business->requiredConfNameList()) {
      if (name == kQKConfServerTime) {
        business->onArrived(name, platform::Value(serverTime));
      } else if (const auto entry = answer.mEntries.find(name); entry != answer.mEntries.end()) {
        business->onArrived(name, entry->second.mContent);
      } else {
        business->onNoConfArrived(name);
      }
    }
  }
}

void QKOnlineConfManager::dispatchSyncFailNotify() {
  std::lock_guard hold(mOptLock);
  if (mIsStop) return;
  for (const auto& business : businesses_) business->onFail("");
}

// Module steps.

void QKOnlineConfManager::onPreStart() {
  std::lock_guard hold(mOptLock);
  // Storing the time at pre-start means a foreground within the next 1,800,000 ms does not fetch
  // again.
  storeSyncTime();
  mConfCache.open();
  // Each consumer gets the runtime and the manager before its own pre-start, so its hooks can
  // reach both.
  for (const auto& business : businesses_) {
    business->setMRuntime(mRuntime());
    business->setMConfManager(shared_from_this());
    business->preStart();
  }
  // Pre-loading begins only after every consumer has pre-started; a name without a cached entry
  // gets no call.
  for (const auto& business : businesses_) {
    for (const std::string& name : business->requiredConfNameList()) {
      if (name == kQKConfServerTime) continue;
      if (const auto entry = localConfCacheForKey(name)) business->onPreLoad(name, entry->mContent);
    }
  }
}

void QKOnlineConfManager::onStart() {
  std::lock_guard hold(mOptLock);
  for (const auto& business : businesses_) business->start();
  // Consumers are started before the fetch is queued, so they are already started when its results
  // arrive.
  syncOnlineconf();
}

void QKOnlineConfManager::onSwitchForeground() {
  std::lock_guard hold(mOptLock);
  const platform::Value stored = platform::UserDefaults::standard().objectForKey(syncTimeKey_);
  // A stored 1,000,000 with now at 2,900,000 gives 1,900,000, which is more than 1,800,000: the
  // manager syncs, stores the time again and returns without telling consumers. A missing or
  // non-number value never syncs here.
  if (stored.isNumber() && QKUtils::millseconds() - stored.intValue() > kSyncIntervalMs) {
    syncOnlineconf();
    storeSyncTime();
    return;
  }
  for (const auto& business : businesses_) business->switchForeground();
}

void QKOnlineConfManager::onSwitchBackground() {
  std::lock_guard hold(mOptLock);
  for (const auto& business : businesses_) business->switchBackground();
}

void QKOnlineConfManager::onPreStop() {
  std::lock_guard hold(mOptLock);
  for (const auto& business : businesses_) business->preStop();
}

void QKOnlineConfManager::onStop() {
  std::lock_guard hold(mOptLock);
  for (const auto& business : businesses_) business->stop();
  // Set after the consumers stop, so a fetch that finishes later is not dispatched.
  mIsStop = true;
}

// The consumers of this file.

void QKNetworkTimestampBusiness::onArrived(const std::string& name, const platform::Value& content) {
  // Only the server time entry with non-null content is acted on.
  if (name != kQKConfServerTime || content.isNull()) return;
  std::lock_guard hold(platform::namedLock("S_OPT_LOCK"));
  const std::int64_t timestamp = content.intValue();
  QKLogger::i(1, "Server Timestamp", "%lld", static_cast<long long>(timestamp));
  if (auto tracer = receiver()) tracer->updateServerTimestamp(timestamp);
}

std::shared_ptr<QKServerTimestampReceiver> QKNetworkTimestampBusiness::receiver() const {
  auto runtime = mRuntime();
  // None when there is no runtime or its tracer is no QKServerTimestampReceiver.
  return runtime ? std::dynamic_pointer_cast<QKServerTimestampReceiver>(runtime->mTracer()) : nullptr;
}

void QKGrayReleaseBusiness::onArrived(const std::string& name, const platform::Value& content) {
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  if (name != kQKConfGrayRelease || !content.isDict() || !variables) return;
  // Only text values apply; a missing or non-text key leaves that URL as it was.
  const auto text = [&](const char* key) -> const platform::Value* {
    const platform::Value* v = content.find(key);
    return v && v->isText() ? v : nullptr;
  };
  if (const auto* gc = text("gc")) variables->setMConfigurationUrl(gc->text());
  if (const auto* ur = text("ur")) variables->setMUploadUrl(ur->text());
  if (const auto* er = text("er")) variables->setMExceptionRepoterURL(er->text());
}

void QKGrayReleaseBusiness::onNoConfArrived(const std::string& name) {
  auto manager = mConfManager();
  // Only a cached entry is rewritten. The defaults are not applied now; they reach the variables
  // when pre-loaded at a later start.
  if (name != kQKConfGrayRelease || !manager || !manager->localConfCacheForKey(name)) return;
  const platform::Dict defaults{{"gc", QKTrackerDeployment::collectionURL("/rest/gc")},
                                {"ur", QKTrackerDeployment::collectionURL("/rest/ur")},
                                {"er", QKTrackerDeployment::collectionURL("/rest/er")}};
  manager->updateConfEntryToCache(name, QKConfEntry{defaults, 0});
  manager->saveAllConfigEntry();
}

void QKConfCenter::onNoConfArrived(const std::string& name) {
  if (auto manager = mConfManager()) manager->emptyCachedEntry(name);
}
