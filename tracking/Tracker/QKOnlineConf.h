// The usage tracker's online configuration: named entries ("B01N2",
// "B01N8" ...) that the collection server hands out, the managers that fetch
// and cache them, and the consumers (businesses) that act on them.
//
// `QKConfEntry`: one entry, its content (any JSON value, null once emptied)
// and its stamp `mT`; the cache file (QKConfEntryCache) archives it as class
// "QKConfEntry".
//
// `QKOnlineConfManager` is a runtime module with its consumers, each a
// runtime module too that names the entries it wants
// (`requiredConfNameList`, in order) and is told of a cached entry at start
// (`onPreLoad`), a fresh one (`onArrived`), one the answer lacked
// (`onNoConfArrived`) and a failed fetch (`onFail`, with ""); the base
// consumer does nothing with any of them.
//   - Cache: the file "QKConfCache" of ".QKSystemConfig" (QKPersistentFile,
//     tracker twin), entry name -> archived entry; "B01N1" is never cached.
//     A stored value that is no archived entry counts as absent.
//   - Pre-start: stores the millisecond time under "QK_SYNC_CONF_T" (user
//     defaults), opens the cache, gives each consumer the runtime and the
//     manager and pre-starts it, then hands each consumer, for each wanted
//     name but "B01N1" with a cached entry, `onPreLoad` with its content.
//   - Start: starts every consumer, then `syncOnlineconf`.
//   - Foreground: when the stored time is a number more than 1,800,000 ms
//     old, syncs and stores the time (the consumers are not told); else
//     every consumer gets `switchForeground`. Background, pre-stop and stop
//     go to every consumer; stop then stops the dispatching (`mIsStop`).
//   - Sync (`syncOnlineconf`): one attempt on the global queue, no retry. A
//     form POST (QKHttpHelper kind 2) of {"cf": JSON {name: {"t": stamp}} of
//     the cached entries ({} for none)} to `getURL` (the variables'
//     configuration URL), signed by QKMCUrlWrapper::signConfUrl. An answer's
//     text is logged (info, "SyncOnlineconf"). No answer, one that is no
//     success (its "success" is not the text "success") or no JSON: every
//     consumer gets `onFail`; the cache is untouched. Otherwise the answer's
//     "data" members that are objects with a "content" become entries (no
//     "t": 0); `calOnlineConf` lets an entry answered "gc_304" take the
//     cached content and stamp (it stays "gc_304" without one); the cache is
//     rewritten with exactly the answered entries; then each consumer, in
//     order, for each wanted name, in order: "B01N1" `onArrived` with the
//     answer's "t" as decimal text ("0" without a number), a name answered
//     `onArrived` with its content, else `onNoConfArrived`.
//   - `emptyCachedEntry`: a cached entry gets content null and stamp 0 and
//     the cache is saved, so the next request asks for it from time 0.
//
// `QKOnlineTraceConfManager` is the same manager on "QK_SYNC_TRACE_CONF_T",
// "QKTraceConfCache" and the variables' trace configuration URL, with its
// own merge of "B01N10" and a version reset at pre-start (QKTraceConfig.h).
//
// Consumers made here (the tracer and the session's time-out consumer live
// with their modules):
//   - QKRealTimeDebugBusiness ("B01N4"): wants it and does nothing with it.
//   - QKNetworkTimestampBusiness ("B01N1"): under the process-wide lock
//     "S_OPT_LOCK" reads the text as a number, logs it (info, "Server
//     Timestamp") and hands it to the tracer's `updateServerTimestamp`: the
//     runtime's tracer when it is a `QKServerTimestampReceiver`.
//   - QKGrayReleaseBusiness ("B01N8"): an object content, pre-loaded or
//     arrived, sets the variables' configuration ("gc"), upload ("ur") and
//     exception-report ("er") URLs from its texts; with no entry answered, or
//     a failed fetch, a cached "B01N8" is rewritten to the default three URLs
//     of the collection server with stamp 0 (in force from the next start).
//   - QKConfCenter ("B01N15"): no effect; with no entry, empties the cached one.
//   - QKTPKBusiness ("B01N16", QKEasyTraceParamCache.h): the TPK items.
//   - QKTraceConfigBusiness ("B01N10", QKTraceConfig.h): the trace
//     configuration and the opening of the event dispatch.
//
// Threads: module steps on the thread that drives the runtime; fetches on
// the global queue (blocking a worker for 10 s at most). Every manager
// operation, and the consumers' steps it makes, run under its recursive
// lock, so consumers may call back into the manager.
// Ownership: a manager shares its consumers; a consumer and a fetch hold the
// manager weakly (a fetch of a released manager is dropped).
// Failure: none thrown; a null consumer is ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "tracking/Store/QKConfEntryCache.h"
#include "tracking/Tracker/QKModule.h"

inline constexpr const char* kQKConfServerTime = "B01N1";
inline constexpr const char* kQKConfSampling = "B01N2";
inline constexpr const char* kQKConfRealTimeDebug = "B01N4";
inline constexpr const char* kQKConfDelay = "B01N5";
inline constexpr const char* kQKConfGrayRelease = "B01N8";
inline constexpr const char* kQKConfTraceConfig = "B01N10";
inline constexpr const char* kQKConfSessionTimeOut = "B01N11";
inline constexpr const char* kQKConfConfigCenter = "B01N15";
inline constexpr const char* kQKConfTPK = "B01N16";
// An entry, and a fetch's answer: its "t" (null when absent) and its
// entries by name.
using QKConfEntry = QKArchivedConfEntry;

class QKOnlineConfManager;

class QKOnlineConfBusiness : public QKRuntimeModule {
 public:
  std::shared_ptr<QKOnlineConfManager> mConfManager() const { return manager_.lock()->lock(); }
  void setMConfManager(const std::shared_ptr<QKOnlineConfManager>& manager) { *manager_.lock() = manager; }

  virtual std::vector<std::string> requiredConfNameList() const { return {}; }
  virtual void onPreLoad(const std::string& name, const platform::Value& content) {}
  virtual void onArrived(const std::string& name, const platform::Value& content) {}
  virtual void onNoConfArrived(const std::string& name) {}
  virtual void onFail(const std::string& name) {}

 private:
  platform::Guarded<std::weak_ptr<QKOnlineConfManager>> manager_;
};

class QKOnlineConfManager : public QKRuntimeModule, public std::enable_shared_from_this<QKOnlineConfManager> {
 public:
  static constexpr std::int64_t kSyncIntervalMs = 1'800'000;

  QKOnlineConfManager() : QKOnlineConfManager("QK_SYNC_CONF_T", "QKConfCache") {}

  void addConfBusiness(const std::shared_ptr<QKOnlineConfBusiness>& business);
  void removeConfBusiness(const std::shared_ptr<QKOnlineConfBusiness>& business);
  std::vector<std::shared_ptr<QKOnlineConfBusiness>> mConfBusinessList() const;

  const std::string& mQKSyncConfTimeKeyStr() const { return syncTimeKey_; }
  const std::string& mQKConfFileName() const { return fileName_; }

  std::optional<QKConfEntry> localConfCacheForKey(const std::string& name);
  // Into the cache without saving.
  void updateConfEntryToCache(const std::string& name, const QKConfEntry& entry);
  void saveAllConfigEntry();
  void emptyCachedEntry(const std::string& name);

  // The URL of the fetch; nothing without one.
  virtual std::optional<std::string> getURL() const;
  void syncOnlineconf();

  // The fetch's steps.
  std::string ogLocalCacheEntryForRequest();
  virtual void calOnlineConf(QKConfAnswer& answer);
  void saveOnlineConf(const QKConfAnswer& answer);
  void dispatchSuccessConfs(QKConfAnswer answer);
  void dispatchSyncFailNotify();
  // The answer's body read as configuration; nothing when it is no success
  // or no JSON object.
  static std::optional<QKConfAnswer> answerFrom(const platform::Bytes& body);

 protected:
  QKOnlineConfManager(std::string syncTimeKey, std::string fileName);

  void onPreStart() override;
  void onStart() override;
  void onSwitchForeground() override;
  void onSwitchBackground() override;
  void onPreStop() override;
  void onStop() override;

  void storeSyncTime() const;

  mutable std::recursive_mutex mOptLock;

 private:
  const std::string syncTimeKey_;
  const std::string fileName_;
  std::vector<std::shared_ptr<QKOnlineConfBusiness>> businesses_;  // under mOptLock
  QKConfEntryCache mConfCache;
  std::atomic<bool> mIsStop{false};
};

class QKOnlineTraceConfManager : public QKOnlineConfManager {
 public:
  QKOnlineTraceConfManager() : QKOnlineConfManager("QK_SYNC_TRACE_CONF_T", "QKTraceConfCache") {}

  std::optional<std::string> getURL() const override;
  void calOnlineConf(QKConfAnswer& answer) override;

 protected:
  void onPreStart() override;
};

// What the server time consumer hands the server time to: the tracer.
class QKServerTimestampReceiver {
 public:
  virtual ~QKServerTimestampReceiver() = default;
  virtual void updateServerTimestamp(std::int64_t serverTimestamp) = 0;
};

class QKRealTimeDebugBusiness : public QKOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {kQKConfRealTimeDebug}; }
};

class QKNetworkTimestampBusiness : public QKOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {kQKConfServerTime}; }
  void onArrived(const std::string& name, const platform::Value& content) override;

 protected:
  // The runtime's tracer as a receiver (tests give their own).
  virtual std::shared_ptr<QKServerTimestampReceiver> receiver() const;
};

class QKGrayReleaseBusiness : public QKOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {kQKConfGrayRelease}; }
  void onPreLoad(const std::string& name, const platform::Value& content) override { onArrived(name, content); }
  void onArrived(const std::string& name, const platform::Value& content) override;
  void onNoConfArrived(const std::string& name) override;
  void onFail(const std::string& name) override { onNoConfArrived(kQKConfGrayRelease); }
};

class QKConfCenter : public QKOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {kQKConfConfigCenter}; }
  void onNoConfArrived(const std::string& name) override;
};

class QKTPKBusiness : public QKOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {kQKConfTPK}; }
  void onArrived(const std::string& name, const platform::Value& content) override;
  void onNoConfArrived(const std::string& name) override;
};

class QKTraceConfigBusiness : public QKOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {kQKConfTraceConfig}; }
  void onPreLoad(const std::string& name, const platform::Value& content) override;
  void onArrived(const std::string& name, const platform::Value& content) override;
  void onNoConfArrived(const std::string& name) override;
  void onFail(const std::string& name) override { onNoConfArrived(kQKConfTraceConfig); }

 protected:
  void onPreStart() override;
};
