// QKTracer: the usage tracker's last step before storage. The executor hands
// it every event as (trace index, page, event id, arg1, arg2, arg3, args,
// time in ms); the tracer turns it into a record of the mini tracker and,
// while its old tunnel is open, into a line of the package path
// (QKProtocol.h).
//
// Closed tunnel (the variables' `mCloseOldTunnel`, set for good when they
// are made): every event is handed on unchanged (`doMiniQKTrace`) and
// `doTrace` answers true.
//
// `doMiniQKTrace` (nothing while the variables' `mCloseNewTunnel` is set):
// a record keyed by the mini tracker's field names: PAGE, ARG1, ARG2, ARG3
// and ARGS when given; EVENTID ("%d") and RECORD_TIMESTAMP ("%lld") always;
// START_SESSION_TIMESTAMP with a session; IMEI, IMSI, QKDID, RESERVE1 (the
// session id), RESERVE2 (the qkdid), RESERVES (the protocol's reserves) and
// LL_USERNICK when not empty; SDKVERSION "4.2.1"; "_log_priority_key_" "4"
// for events 1, 1006, 1009, 1010 and 61006 and "5" for the first page event
// (2001) the tracer hands on; "_miniqk_direct_flag" "1". The record goes to
// the mini tracker's default tracker (`sendRecord`), which stores it on the
// calling thread.
//
// Open tunnel (`doTrace`):
//   1. event 1 opens the event dispatch (QKMethods `turnOnHashQueue`);
//   2. above event 21000, the settings' event-dispatch delegate is asked
//      with the event's description (every key present, null for a missing
//      value); its no drops the event (answer false); an exception counts as
//      yes;
//   3. under the lock "mStrategierLock": the sampling table's draw (none:
//      the event passes); events 6666 and 6688 always pass;
//   4. a passing event is handed on as above, then its line is written: the
//      args get "_cp" = the percentage when it is 1 to 99, the line is
//      `getFullFormatString` "||" `getSimpleFormatString` (dep = the trace
//      index, idx = `mIdx`), into the delay writer when the delay list
//      passes the event, else the main writer; `mIdx` goes up either way;
//      the answer is true. A sampled-out event answers false (its line is
//      only logged in debug).
//
// Lines: head = corrected time as "yyyy-MM-dd HH:mm:ss" (zone "GMT +8")
// "||" corrected time in ms, where corrected = the event's time plus the
// server offset (QKNetworkTimeHelper.h). Body = page, event id, arg1, arg2,
// arg3, each "-" when empty and with "\n" and "||" escaped
// (QKTraceUtils::correctField), each followed by "||", then the args'
// description (escaped too, with every "dep" and "idx" of any letter case
// written "a_dep" and "a_idx") followed by ",dep=<dep>,idx=<idx>", or
// "dep=<dep>,idx=<idx>" alone without a description.
//
// Sampling ("B01N2": a list of {"eid", "cp"}; a percentage below 0 is
// skipped, a missing "cp" is 0): an event id below 0 never passes; else the
// first entry found of: its own id, its thousand ((id / 1000) × 1000), "-3"
// above 20000, "-2" above 10000, "-1"; an entry passes when a fresh random
// number (QKUtils::nextInt, unsigned) mod 100 is below its percentage (0
// or above 100 never passes); no entry passes (percentage 100).
// Delay list ("B01N5": a list of ids, numbers or texts): the wildcards -1,
// -2, -3 and every listed id get 100, except an id that a listed wildcard
// covers, which gets 0; a looked-up id without an entry is not delayed. An
// arriving list sets the variables' `mIsDelay`; no entry or a failure drops
// the list and clears it. No "B01N2" drops the table. A cached entry at
// start counts as an arrival; content of another kind changes nothing.
//
// `updateServerTimestamp(ms)`: values above 1370051333811 set the offset;
// others are ignored.
//
// `delegate`: an event-dispatch delegate of the tracer's own, held weakly;
// the tracer keeps it for whoever sets it and asks it nothing (the settings'
// delegate above is the one asked).
//
// `mIdx`: pre-start reads "IDX" of the common store (UTF-8 decimal text;
// 0 without it) and makes a fresh time helper (offset 0); background and
// stop write it back (`saveIdx`); the hard configuration commits the store.
//
// Threads: `doTrace` on the executor's commit (serialised by it); the
// configuration callbacks from the configuration's worker; strategies are
// used and replaced under "mStrategierLock", their tables under the
// process-wide "S_OPT_LOCK".
// Ownership: the runtime owns the tracer; strategies are immutable once
// built and shared.
// Failure: a failed line write still advances the index; malformed
// configuration is ignored as above.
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
#include "tracking/Tracker/QKNetworkTimeHelper.h"
#include "tracking/Tracker/QKOnlineConf.h"

class QKEventDispatchProtocol;

struct QKEventIDStrategyItem {
  std::int32_t mEventID = 0;
  std::int32_t mCP = 0;
};

struct QKStrategyResult {
  bool mIsOK = false;
  std::int32_t mCP = 0;
  bool mISNotExist = false;
};

class QKSimpleEventIDStrategier {
 public:
  virtual ~QKSimpleEventIDStrategier() = default;
  void addEventIDStrategy(std::int32_t eventId, std::int32_t cp);
  virtual QKStrategyResult isOK(std::int32_t eventId) const;
  static QKStrategyResult esRandomResult(const QKEventIDStrategyItem& item);

 protected:
  // The entry that decides for the id; nothing when none matches.
  std::optional<QKEventIDStrategyItem> lookup(std::int32_t eventId) const;

  std::map<std::string, QKEventIDStrategyItem> mEventStrategyDict;  // under "S_OPT_LOCK"
};

class QKDelayEventIDStrategier : public QKSimpleEventIDStrategier {
 public:
  void addEventIDStrategy(const platform::List& eventIds);
  QKStrategyResult isOK(std::int32_t eventId) const override;
};

class QKTracer : public QKOnlineConfBusiness, public QKServerTimestampReceiver {
 public:
  static constexpr std::int64_t kServerTimeFloor = 1370051333811;

  bool doTrace(std::int32_t traceIndex, const std::optional<std::string>& page, std::int32_t eventId,
               const std::optional<std::string>& arg1, const std::optional<std::string>& arg2,
               const std::optional<std::string>& arg3, const std::optional<platform::Dict>& args,
               std::int64_t timestamp);
  void doMiniQKTrace(const std::optional<std::string>& page, std::int32_t eventId,
                     const std::optional<std::string>& arg1, const std::optional<std::string>& arg2,
                     const std::optional<std::string>& arg3, const std::optional<platform::Dict>& args,
                     std::int64_t timestamp);

  static std::string getSimpleFormatString(std::int32_t dep, std::int32_t idx, const std::optional<std::string>& page,
                                           std::int32_t eventId, const std::optional<std::string>& arg1,
                                           const std::optional<std::string>& arg2,
                                           const std::optional<std::string>& arg3,
                                           const std::optional<platform::Dict>& args);
  // The line's head for an event at `timestamp`.
  std::string getFullFormatString(std::int64_t timestamp);
  static std::string correctField(const std::optional<std::string>& text);

  void updateServerTimestamp(std::int64_t serverTimestamp) override;
  void saveIdx();
  std::int32_t mIdx() const { return idx_.load(); }
  std::shared_ptr<QKNetworkTimeHelper> mTimeUtil() const;

  std::shared_ptr<QKEventDispatchProtocol> delegate() const { return delegate_.get().lock(); }
  void setDelegate(std::weak_ptr<QKEventDispatchProtocol> delegate) { delegate_.set(std::move(delegate)); }

  std::vector<std::string> requiredConfNameList() const override;
  void onPreLoad(const std::string& name, const platform::Value& content) override;
  void onArrived(const std::string& name, const platform::Value& content) override;
  void onNoConfArrived(const std::string& name) override;
  void onFail(const std::string& name) override;

 protected:
  void onPreStart() override;
  void onSwitchBackground() override { saveIdx(); }
  void onStop() override { saveIdx(); }

  // Hands a record to the mini tracker's default tracker.
  virtual void sendRecord(const platform::Dict& record);

 private:
  // The event-dispatch delegate's answer (true without a delegate).
  bool dispatchAllowed(const std::optional<std::string>& page, std::int32_t eventId,
                       const std::optional<std::string>& arg1, const std::optional<std::string>& arg2,
                       const std::optional<std::string>& arg3, const std::optional<platform::Dict>& args);
  void logLine(const char* tag, const std::string& line, const std::optional<std::string>& page, std::int32_t eventId,
               const std::optional<std::string>& arg1, const std::optional<std::string>& arg2,
               const std::optional<std::string>& arg3, const std::optional<platform::Dict>& args) const;

  std::recursive_mutex& strategierLock() const;

  std::shared_ptr<const QKSimpleEventIDStrategier> mEventStrategier;      // under "mStrategierLock"
  std::shared_ptr<const QKDelayEventIDStrategier> mDelayEventStrategier;  // under "mStrategierLock"
  std::shared_ptr<QKNetworkTimeHelper> timeUtil_ = std::make_shared<QKNetworkTimeHelper>();  // under "mStrategierLock"
  std::atomic<std::int32_t> idx_{0};
  std::atomic<bool> isFirstPageEvent_{false};
  platform::Guarded<std::weak_ptr<QKEventDispatchProtocol>> delegate_;
};
