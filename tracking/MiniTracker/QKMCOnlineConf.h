// The mini tracker's online configuration: named entries fetched from the
// collection server's "/rest/gc" and handed to the consumers that ask for
// them.
//
// `QKMCConfEntry`: one entry, its content (any JSON value) and its stamp;
// kept in the cache file "QKMCConfCache" (QKConfEntryCache) archived as class
// "QKMCConfEntry".
//
// `QKMCOnlineConfManager` (one per process, `getInstance`):
//   - `start`: `loadConfsFromFile` (stores the time in milliseconds under the
//     user-defaults key "QKMC_SYNC_CONF_T", opens the archive file
//     "QKMCConfCache" of ".QKSystemConfig" and hands each consumer the
//     archived entries it requires, `onPreLoad`), then `syncOnlineconf`, then
//     attaches itself to the life-cycle hook;
//   - a fetch (`syncOnlineconf` queues it on the global queue) posts the form
//     {"cf": JSON of {name: {"t": stamp}} for every archived entry} to the
//     globals' config URL, signed (QKMCUrlWrapper::signConfUrl); up to ten
//     attempts, pausing 2, 2, 4, 4, 8, 8, 16, 16, 32 and 64 seconds on the
//     platform clock after each failed one (no answer, or not a success);
//     a success: entries answered "gc_304" take the archived content and
//     stamp, the archive is replaced by the answer's entries ("B01N1", the
//     answer's stamp, is never archived), and every consumer gets, for each
//     name it requires, `onArrived` (for "B01N1" the stamp as decimal text,
//     "0" without one) or `onNoConfArrived`; ten failures, or an answer that
//     does not read as JSON: `onFail` on every consumer, the archive kept.
//     The end of every fetch sets the globals' sync status, which lifts the
//     upload white list.
//   - `switchForeGround`: fetches again when the time stored under
//     "QKMC_SYNC_CONF_T" is more than 30 minutes old, and stores the time.
//
// Consumers (`QKMCOnlineConfBusiness`): the stream strategy's
// (`QKMCStreamStrategyBusiness`, "B01N17": an object whose "stms" is a list
// is handed, with its CEC switch "cec" = 1, to the strategy installer given
// at creation, by default `installStrategy`: it becomes the globals' stream
// strategy and the uploader's delay list is emptied) and real-time debug's (`QKMCRealTimeDebugBusiness`, "B01N4": a
// non-empty content becomes the upload URL and turns real-time debug on; an
// answer without it puts the default upload URL back and turns it off).
// `QKMCTeamWork` turns real-time debug on and off by hand.
//
// Threads: every call from any thread; the manager's calls, and the
// consumers' steps they make, run under its one re-entrant lock. Fetches
// block a global-queue worker while posting (35 s at most) and pausing.
// Ownership: the manager keeps its consumers; a consumer knows the manager
// weakly. `clearProcessCache` (tests) forgets the manager, as a new process.
// Failure: a consumer step that throws is logged and the others go on; an
// archived entry that does not decode counts as absent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "tracking/MiniTracker/QKMCLifeCycle.h"
#include "tracking/Store/QKConfEntryCache.h"
#include "tracking/Store/QKPersistentFile.h"

inline constexpr const char* kQKMCSyncConfTimeKey = "QKMC_SYNC_CONF_T";
inline constexpr const char* kQKMCServerTimeConf = "B01N1";
inline constexpr const char* kQKMCRealTimeDebugConf = "B01N4";
inline constexpr const char* kQKMCStreamStrategyConf = "B01N17";

// An entry and a fetch's answer, as the usage tracker has them too.
using QKMCConfEntry = QKArchivedConfEntry;
using QKMCConfAnswer = QKConfAnswer;

class QKMCOnlineConfManager;

class QKMCOnlineConfBusiness {
 public:
  virtual ~QKMCOnlineConfBusiness() = default;
  virtual std::vector<std::string> requiredConfNameList() const { return {}; }
  virtual void onPreLoad(const std::string& /*name*/, const platform::Value& /*content*/) {}
  virtual void onArrived(const std::string& /*name*/, const platform::Value& /*content*/) {}
  virtual void onNoConfArrived(const std::string& /*name*/) {}
  virtual void onFail(const platform::Value& /*argument*/) {}

  void setMConfManager(std::weak_ptr<QKMCOnlineConfManager> manager) { mConfManager = std::move(manager); }

 protected:
  std::weak_ptr<QKMCOnlineConfManager> mConfManager;
};

class QKMCOnlineConfManager : public QKMCLifeCycleProtocol,
                              public std::enable_shared_from_this<QKMCOnlineConfManager> {
 public:
  QKMCOnlineConfManager();
  static std::shared_ptr<QKMCOnlineConfManager> getInstance();
  static void clearProcessCache();

  void addConfBusiness(std::shared_ptr<QKMCOnlineConfBusiness> business);
  void removeConfBusiness(const std::shared_ptr<QKMCOnlineConfBusiness>& business);

  void start();
  void loadConfsFromFile();
  void syncOnlineconf();

  std::optional<QKMCConfEntry> localConfCacheForKey(const std::string& name);
  void updateConfEntryToCache(const std::string& name, const QKMCConfEntry& entry);
  void saveAllConfigEntry();

  QKMCConfAnswer calOnlineConf(QKMCConfAnswer answer);
  void saveOnlineConf(const QKMCConfAnswer& answer);
  void dispatchSuccessConfs(QKMCConfAnswer answer);
  void dispatchSyncFailNotify();
  std::string ogLocalCacheEntryForRequest();

  void switchForeGround() override;

  // The pauses after failed attempts, in seconds.
  static const std::vector<double>& retryPauses();

 private:
  // The fetch (on a global-queue worker).
  void syncWorker();
  // The answer's text read as configuration; nothing when it is no JSON object.
  static std::optional<QKMCConfAnswer> answerFrom(const platform::Bytes& body);

  std::recursive_mutex mOptLock;
  std::vector<std::shared_ptr<QKMCOnlineConfBusiness>> mConfBusinessList;
  QKConfEntryCache mConfCache;
};

class QKMCStreamStrategyBusiness : public QKMCOnlineConfBusiness {
 public:
  // Makes the stream strategy of a "stms" list and the CEC switch, puts it
  // in place and empties the uploader's delay list.
  using Installer = std::function<void(const platform::Value& streams, bool cec)>;
  // With `installStrategy`, as the mini tracker runs it.
  QKMCStreamStrategyBusiness() : QKMCStreamStrategyBusiness(installStrategy) {}
  explicit QKMCStreamStrategyBusiness(Installer installer) : installer_(std::move(installer)) {}

  // The globals' stream strategy becomes the one of `streams` and `cec`, and
  // the installed uploader's delay list is emptied.
  static void installStrategy(const platform::Value& streams, bool cec);

  std::vector<std::string> requiredConfNameList() const override { return {kQKMCStreamStrategyConf}; }
  void onPreLoad(const std::string& name, const platform::Value& content) override { onArrived(name, content); }
  void onArrived(const std::string& name, const platform::Value& content) override;

 private:
  const Installer installer_;
};

class QKMCRealTimeDebugBusiness : public QKMCOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {kQKMCRealTimeDebugConf}; }
  void onPreLoad(const std::string& name, const platform::Value& content) override { onArrived(name, content); }
  void onArrived(const std::string& name, const platform::Value& content) override;
  void onNoConfArrived(const std::string& name) override;
};

class QKMCTeamWork {
 public:
  // Needs "debug_api_url" and "debug_key", both non-empty texts.
  static void turnOnRealTimeDebug(const platform::Dict& dict);
  static void trunOffRealTimeDebug();
};
