/*
 * Fetches the online configuration and passes it to the registered business objects. start loads
 * the cached entries, gives each business the stored content of the names it needs, queues
 * syncWorker on a global queue and attaches to the life-cycle hook. The worker posts the local
 * stamps with retries, merges and stores the answer, then calls onArrived, onNoConfArrived or
 * onFail for each business. Most members take mOptLock, and nested calls such as start into
 * loadConfsFromFile take it again on the same thread.
 */
#include "tracking/MiniTracker/QKMCOnlineConf.h"

#include <exception>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCHttpHelper.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUploaderProtocol.h"
#include "tracking/MiniTracker/QKMCUrlWrapper.h"
#include "tracking/MiniTracker/QKMCUtils.h"
#include "tracking/Store/QKStoreNames.h"

namespace {

// Thirty minutes in milliseconds; a foreground switch refetches only once the stored sync stamp is
// older than this.
constexpr std::int64_t kRefetchAfterMs = 1'800'000;

platform::Guarded<std::shared_ptr<QKMCOnlineConfManager>>& managerSlot() {
  // The slot is heap-allocated and never deleted, so it is not destroyed at process exit.
  static auto* slot = new platform::Guarded<std::shared_ptr<QKMCOnlineConfManager>>();
  return *slot;
}

void storeSyncTime() {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(kQKMCSyncConfTimeKey, QKMCUtils::millseconds());
  defaults.synchronize();
}

// Runs one consumer step; a failure inside it is logged and swallowed.
template <typename Step>
void guarded(const char* what, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    QKMCLogger::e(2, "QKMCOnlineConfManager", "%@ exception : %@", std::string(what), std::string(e.what()));
  }
}

void setRealTimeDebug(std::optional<std::string> uploadUrl, std::optional<std::string> assistId, bool on) {
  auto& globals = QKMCGlobalVariables::getInstance();
  globals.mUploadUrl.set(std::move(uploadUrl));
  globals.mAssistDebugId.set(std::move(assistId));
  globals.mIsRealTimeDebug = on;
}

}  // namespace

QKMCOnlineConfManager::QKMCOnlineConfManager()
    : mConfCache("QKMCConfEntry", kQKMCConfCacheFile, QKPersistentFile::miniTrackerFile()) {}

std::shared_ptr<QKMCOnlineConfManager> QKMCOnlineConfManager::getInstance() {
  auto slot = managerSlot().lock();
  if (!*slot) *slot = std::make_shared<QKMCOnlineConfManager>();
  return *slot;
}

void QKMCOnlineConfManager::clearProcessCache() { managerSlot().set(nullptr); }

// Ten attempts, with a pause after each failed one, the last included, so a sync that fails
// throughout sleeps 2+2+4+4+8+8+16+16+32+64 = 156 s.
const std::vector<double>& QKMCOnlineConfManager::retryPauses() {
  static const std::vector<double> pauses{2, 2, 4, 4, 8, 8, 16, 16, 32, 64};
  return pauses;
}

void QKMCOnlineConfManager::addConfBusiness(std::shared_ptr<QKMCOnlineConfBusiness> business) {
  if (!business) return;
  std::lock_guard hold(mOptLock);
  mConfBusinessList.push_back(std::move(business));
}

void QKMCOnlineConfManager::removeConfBusiness(const std::shared_ptr<QKMCOnlineConfBusiness>& business) {
  std::lock_guard hold(mOptLock);
  std::erase(mConfBusinessList, business);
}

void QKMCOnlineConfManager::start() {
  std::lock_guard hold(mOptLock);
  // An exception in any step skips the later ones: a failed load leaves the sync unqueued and the
  // hook unattached.
  guarded("start", [&] {
    loadConfsFromFile();
    syncOnlineconf();
    if (auto hook = QKMCLifeCycleHook::shared()) hook->attach(shared_from_this());
  });
}

void QKMCOnlineConfManager::loadConfsFromFile() {
  std::lock_guard hold(mOptLock);
  // The stamp is taken at load, before any fetch succeeds, so a foreground switch within 30
  // minutes of start does not refetch even if that sync fails.
  storeSyncTime();
  mConfCache.open();
  for (const auto& business : mConfBusinessList) {
    // A weak pointer, so a business does not keep the manager alive.
    business->setMConfManager(weak_from_this());
    // A failure stops the rest of this business's names but not the other businesses.
    guarded("loadConfsFromFile", [&] {
      for (const std::string& name : business->requiredConfNameList()) {
        // Server time is never preloaded; it comes only with a fresh answer.
        if (name == kQKMCServerTimeConf) continue;
        if (const auto entry = localConfCacheForKey(name)) business->onPreLoad(name, entry->mContent);
      }
    });
  }
}

void QKMCOnlineConfManager::syncOnlineconf() {
  platform::DispatchQueue::global().async([self = shared_from_this()] { self->syncWorker(); });
}

std::optional<QKMCConfEntry> QKMCOnlineConfManager::localConfCacheForKey(const std::string& name) {
  std::lock_guard hold(mOptLock);
  return mConfCache.entry(name);
}

void QKMCOnlineConfManager::updateConfEntryToCache(const std::string& name, const QKMCConfEntry& entry) {
  std::lock_guard hold(mOptLock);
  mConfCache.setEntry(name, entry);
}

void QKMCOnlineConfManager::saveAllConfigEntry() {
  std::lock_guard hold(mOptLock);
  mConfCache.save();
}

QKMCConfAnswer QKMCOnlineConfManager::calOnlineConf(QKMCConfAnswer answer) {
  std::lock_guard hold(mOptLock);
  mConfCache.takeUnchanged(answer.mEntries);
  return answer;
}

void QKMCOnlineConfManager::saveOnlineConf(const QKMCConfAnswer& answer) {
  std::lock_guard hold(mOptLock);
  mConfCache.replaceWith(answer.mEntries, kQKMCServerTimeConf);
}

void QKMCOnlineConfManager::dispatchSuccessConfs(QKMCConfAnswer answer) {
  std::lock_guard hold(mOptLock);
  // The merged answer is in the cache before any business hears of it, so a business reading
  // localConfCacheForKey from onArrived sees the new entry.
  answer = calOnlineConf(std::move(answer));
  saveOnlineConf(answer);
  for (const auto& business : mConfBusinessList) {
    for (const std::string& name : business->requiredConfNameList()) {
      // Guarded per name, so one failing callback does not stop the remaining names.
      guarded("dispatchSuccessConfs", [&] {
        if (name == kQKMCServerTimeConf) {
          // Server time goes out as the decimal text of its integer value, or "0" when the answer
          // holds no number.
          const platform::Value& t = answer.mServerTime;
          business->onArrived(name, platform::Value(std::to_string(t.isNumber() ? t.intValue() : std::int64_t{0})));
        } else if (const auto entry = answer.mEntries.find(name); entry != answer.mEntries.end()) {
          business->onArrived(name, entry->second.mContent);
        } else {
          business->onNoConfArrived(name);
        }
      });
    }
  }
}

void QKMCOnlineConfManager::dispatchSyncFailNotify() {
  std::lock_guard hold(mOptLock);
  for (const auto& business : mConfBusinessList) guarded("dispatchSyncFailNotify", [&] { business->onFail({}); });
}

std::string QKMCOnlineConfManager::ogLocalCacheEntryForRequest() {
  std::lock_guard hold(mOptLock);
  return mConfCache.requestStamps();
}

std::optional<QKMCConfAnswer> QKMCOnlineConfManager::answerFrom(const platform::Bytes& body) {
  const auto json = platform::JSONSerialization::JSONObjectWithData(body);
  return json ? QKConfAnswer::fromJSON(*json) : std::nullopt;
}

void QKMCOnlineConfManager::syncWorker() {
  auto& globals = QKMCGlobalVariables::getInstance();
  try {
    // The stamps are read under the lock, but the request loop below runs without it, so the other
    // members stay usable during the retries.
    const platform::Dict body{{"cf", platform::Value(ogLocalCacheEntryForRequest())}};
    const auto url = QKMCUrlWrapper::signConfUrl(globals.mConfUrl.get(), {}, body);
    std::optional<platform::Bytes> answer;
    for (const double pause : retryPauses()) {
      answer = QKMCHttpHelper::post(2, url, body);
      if (answer && QKMCUtils::isSuccessResponse(*answer)) break;
      answer.reset();
      QKMCLogger::d(2, "SyncConfThread", "sleep %dms", static_cast<int>(pause * 1000));
      platform::sleepFor(pause);
    }
    if (!answer) QKMCLogger::d(2, "SyncConfThread", "try end.");
    if (answer && QKMCLogger::isDev()) {
      QKMCLogger::d(2, "SyncOnlineconf", "%@", std::string(answer->begin(), answer->end()));
    }
    // A fetch that never succeeds and a success body that does not parse both end in
    // dispatchSyncFailNotify.
    if (auto parsed = answer ? answerFrom(*answer) : std::nullopt) {
      dispatchSuccessConfs(std::move(*parsed));
    } else {
      dispatchSyncFailNotify();
    }
  } catch (const std::exception& e) {
    QKMCLogger::e(2, "SyncOnlineconf", "%@", std::string(e.what()));
  }
  globals.mSyncOnlineConfStatus = true;
}

void QKMCOnlineConfManager::switchForeGround() {
  std::lock_guard hold(mOptLock);
  guarded("switchForeGround", [&] {
    const platform::Value stored = platform::UserDefaults::standard().objectForKey(kQKMCSyncConfTimeKey);
    // A missing or non-number stamp means no refetch; with the stamp at 0 ms, 1,800,000 ms later
    // is not enough and 1,800,001 ms is.
    if (!stored.isNumber() || QKMCUtils::millseconds() - stored.intValue() <= kRefetchAfterMs) return;
    syncOnlineconf();
    QKMCLogger::d(2, "QKMCOnlineConfManager:switchForeGround", "pull the streamConf from the server again!!");
    storeSyncTime();
  });
}

void QKMCStreamStrategyBusiness::onArrived(const std::string& name, const platform::Value& content) {
  if (name != kQKMCStreamStrategyConf || !content.isDict()) return;
  const platform::Value* cec = content.find("cec");
  const platform::Value* streams = content.find("stms");
  // cec is on only when it is the number 1; without an installer, or when stms is not a list,
  // nothing changes.
  if (streams && streams->isList() && installer_) installer_(*streams, cec && cec->isNumber() && cec->intValue() == 1);
}

void QKMCStreamStrategyBusiness::installStrategy(const platform::Value& streams, bool cec) {
  QKMCGlobalVariables::getInstance().mEventStreamStrategy.set(QKMCEventStreamStrategy::initWithConf(streams, cec));
  if (auto uploader = QKMCUploaderProtocol::shared()) uploader->clearDelayLogFileKeys();
}

void QKMCRealTimeDebugBusiness::onArrived(const std::string& name, const platform::Value& content) {
  if (name != kQKMCRealTimeDebugConf) return;
  // The content's string form is the upload URL; an empty one leaves the settings unchanged.
  const std::string url = content.stringValue();
  if (url.empty()) return;
  auto& globals = QKMCGlobalVariables::getInstance();
  globals.mUploadUrl.set(url);
  globals.mIsRealTimeDebug = true;
}

void QKMCRealTimeDebugBusiness::onNoConfArrived(const std::string&) {
  auto& globals = QKMCGlobalVariables::getInstance();
  globals.mUploadUrl.set(QKMCGlobalVariables::defaultUploadUrl());
  globals.mIsRealTimeDebug = false;
}

void QKMCTeamWork::turnOnRealTimeDebug(const platform::Dict& dict) {
  constexpr const char* kTag = "QKMCTeamWork:turnOnRealTimeDebug";
  if (dict.empty()) {
    QKMCLogger::e(1, kTag, "pDict is nil");
    return;
  }
  // Only text values count; a number under either key reads as empty, unlike with fieldText.
  const auto text = [&](const char* key) {
    const auto it = dict.find(key);
    return it != dict.end() && it->second.isText() ? it->second.text() : std::string();
  };
  const std::string url = text("debug_api_url");
  const std::string key = text("debug_key");
  if (url.empty()) {
    QKMCLogger::e(1, kTag, "lDebugUrl is nil");
    return;
  }
  if (key.empty()) {
    QKMCLogger::e(1, kTag, "lDebugId is nil");
    return;
  }
  setRealTimeDebug(url, key, true);
}

void QKMCTeamWork::trunOffRealTimeDebug() { setRealTimeDebug(QKMCGlobalVariables::defaultUploadUrl(), std::nullopt, false); }
