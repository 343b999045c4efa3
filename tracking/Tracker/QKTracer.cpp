/*
 * Turns tracked events into trace lines for the protocol writer and copies each passing event to
 * the mini tracker. doTrace checks the tunnel switches, asks an optional dispatch delegate and
 * applies the sampling and delay tables loaded from online configuration. It then formats the line
 * and advances the idx sequence. The tables and the network time helper are shared state: tables
 * are replaced whole under a named lock. onPreStart must run before doTrace, since the time helper
 * it creates is used without a check. saveIdx stores idx for the next onPreStart.
 */
#include "tracking/Tracker/QKTracer.h"

#include <set>

#include "platform/core/named_lock.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "tracking/MiniTracker/QKAnalytics.h"
#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKHardConfig.h"
#include "tracking/Tracker/QKLogTranslater.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKMethods.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

using platform::Dict;
using platform::Value;
using Text = std::optional<std::string>;

namespace {

constexpr const char* kSDKVersion = "4.2.1";

// One process-wide recursive lock for every sampling table. A delay table's nested calls into the
// base add can lock it again.
std::recursive_mutex& optLock() { return platform::namedLock("S_OPT_LOCK"); }

bool isEmpty(const Text& text) { return !text || text->empty(); }

// Every `word` of any ASCII letter case written `replacement`.
std::string replaceIgnoringCase(const std::string& text, std::string_view word, std::string_view replacement) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    bool match = at + word.size() <= text.size();
    for (std::size_t i = 0; match && i < word.size(); ++i) match = lower(text[at + i]) == word[i];
    if (match) {
      out += replacement;
      at += word.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

Value orNull(const Text& text) { return text ? Value(*text) : Value(); }

}  // namespace

// Sampling tables.

void QKSimpleEventIDStrategier::addEventIDStrategy(std::int32_t eventId, std::int32_t cp) {
  // A negative cp is ignored, leaving any earlier entry for the id in place.
  if (cp < 0) return;
  std::lock_guard hold(optLock());
  // Entries are keyed by the id as decimal text, so a later entry for the same id replaces the
  // earlier one.
  mEventStrategyDict[std::to_string(eventId)] = {eventId, cp};
}

// Tries the most specific entry first: the id, then the id rounded down to a thousand, then -3 for
// ids above 20,000, -2 above 10,000, and -1 for any id. 21,005 tries 21005, 21000, -3, -2, -1;
// 2,001 tries 2001, 2000, -1.
std::optional<QKEventIDStrategyItem> QKSimpleEventIDStrategier::lookup(std::int32_t eventId) const {
  std::lock_guard hold(optLock());
  auto entry = [this](std::int64_t key) -> std::optional<QKEventIDStrategyItem> {
    const auto it = mEventStrategyDict.find(std::to_string(key));
    return it == mEventStrategyDict.end() ? std::nullopt : std::optional(it->second);
  };
  if (auto own = entry(eventId)) return own;
  if (auto thousand = entry(eventId / 1000 * 1000)) return thousand;
  if (eventId > 20000) {
    if (auto any = entry(-3)) return any;
  }
  if (eventId > 10000) {
    if (auto any = entry(-2)) return any;
  }
  return entry(-1);
}

QKStrategyResult QKSimpleEventIDStrategier::isOK(std::int32_t eventId) const {
  // A negative event id fails with the default result.
  if (eventId < 0) return {};
  const std::optional<QKEventIDStrategyItem> item = lookup(eventId);
  // With no matching entry the event passes, with cp 100 and the not-exist flag set.
  if (!item) return {true, 100, true};
  return esRandomResult(*item);
}

QKStrategyResult QKSimpleEventIDStrategier::esRandomResult(const QKEventIDStrategyItem& item) {
  // A cp outside 1 to 100 never passes. Otherwise a random number mod 100 below cp passes, so cp
  // 30 passes about 30 times in 100 and cp 100 always passes.
  if (item.mCP < 1 || item.mCP > 100) return {false, item.mCP, false};
  const std::uint32_t r = QKUtils::nextInt();
  return {r % 100 < static_cast<std::uint32_t>(item.mCP), item.mCP, false};
}

void QKDelayEventIDStrategier::addEventIDStrategy(const platform::List& eventIds) {
  // The set removes duplicates and lets the covering check see every wildcard before any id is
  // added.
  std::set<std::int64_t> ids;
  for (const Value& id : eventIds) ids.insert(id.intValue());
  std::lock_guard hold(optLock());
  for (const std::int64_t id : ids) {
    const auto eventId = static_cast<std::int32_t>(id);
    const bool wildcard = id == -1 || id == -2 || id == -3;
    // An id listed beside a wildcard that covers it gets cp 0 and is never delayed. For example,
    // [-2, 15000, 5000] gives -2 and 5000 cp 100 and 15000 cp 0. An unlisted 12,000 then falls to
    // -2 and is delayed.
    const bool covered = (id > 20000 && ids.count(-3)) || (id > 10000 && ids.count(-2)) || ids.count(-1);
    QKSimpleEventIDStrategier::addEventIDStrategy(eventId, wildcard || !covered ? 100 : 0);
  }
}

QKStrategyResult QKDelayEventIDStrategier::isOK(std::int32_t eventId) const {
  QKStrategyResult result = QKSimpleEventIDStrategier::isOK(eventId);
  // Unlike sampling, an event that no entry covers is not delayed.
  if (result.mISNotExist) result.mIsOK = false;
  return result;
}

// The tracer.

std::recursive_mutex& QKTracer::strategierLock() const { return platform::namedLock("mStrategierLock"); }

std::shared_ptr<QKNetworkTimeHelper> QKTracer::mTimeUtil() const {
  std::lock_guard hold(strategierLock());
  return timeUtil_;
}

void QKTracer::onPreStart() {
  {
    auto helper = std::make_shared<QKNetworkTimeHelper>();
    // Seeded with the local time until updateServerTimestamp gives a server time.
    helper->setServerTimestamp(QKUtils::millseconds());
    std::lock_guard hold(strategierLock());
    timeUtil_ = helper;
  }
  // Reset before the read, so a missing or empty stored value restarts the sequence at 0.
  idx_.store(0);
  auto runtime = mRuntime();
  auto hard = runtime ? runtime->mHardConfig() : nullptr;
  auto store = hard ? hard->mCommonPersistentConfig() : nullptr;
  const std::optional<Value> stored = store ? store->objectForKey(kQKCommonStoreTraceIndexKey) : std::nullopt;
  if (stored && stored->isBytes() && !stored->bytes().empty()) {
    idx_.store(platform::intValue(platform::bytesView(stored->bytes())));
  }
}

void QKTracer::saveIdx() {
  auto runtime = mRuntime();
  auto hard = runtime ? runtime->mHardConfig() : nullptr;
  auto store = hard ? hard->mCommonPersistentConfig() : nullptr;
  if (!store) return;
  // Stored as decimal text bytes, the form onPreStart parses back.
  const std::string text = platform::stringWithFormat("%d", idx_.load());
  store->setObject(Value(platform::Bytes(text.begin(), text.end())), kQKCommonStoreTraceIndexKey);
}

void QKTracer::updateServerTimestamp(std::int64_t serverTimestamp) {
  // Timestamps at or below kServerTimeFloor are ignored and the current time base is kept.
  if (serverTimestamp > kServerTimeFloor) mTimeUtil()->setServerTimestamp(serverTimestamp);
}

void QKTracer::sendRecord(const Dict& record) {
  if (auto tracker = QKAnalytics::getInstance().getDefaultTracker()) tracker->send(record);
}

void QKTracer::doMiniQKTrace(const Text& page, std::int32_t eventId, const Text& arg1, const Text& arg2,
                             const Text& arg3, const std::optional<Dict>& args, std::int64_t timestamp) {
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  // When the new tunnel is closed, nothing is copied to the mini tracker.
  if (variables && variables->mCloseNewTunnel()) return;
  const std::shared_ptr<QKSession> session = runtime ? runtime->mSession() : nullptr;
  const std::shared_ptr<const QKDeviceInfo> device = runtime ? runtime->mDeviceInfo() : nullptr;
  const std::shared_ptr<QKProtocol> protocol = runtime ? runtime->mProtocol() : nullptr;
  const Text none;
  auto set = [](Dict& record, const char* key, const Text& value) {
    // Device and session fields are left out when absent or empty. Page and args are left out only
    // when absent, so empty texts are still sent.
    if (!isEmpty(value)) record[key] = *value;
  };
  Dict record;
  if (page) record["PAGE"] = *page;
  record["EVENTID"] = platform::stringWithFormat("%d", eventId);
  if (arg1) record["ARG1"] = *arg1;
  if (arg2) record["ARG2"] = *arg2;
  if (arg3) record["ARG3"] = *arg3;
  if (args) record["ARGS"] = *args;
  record["RECORD_TIMESTAMP"] = platform::stringWithFormat("%lld", timestamp);
  if (session) {
    record["START_SESSION_TIMESTAMP"] = platform::stringWithFormat("%lld", session->mSessionStartTimeStamp());
  }
  set(record, "IMEI", device ? device->mImei : none);
  set(record, "IMSI", device ? device->mImsi : none);
  set(record, "QKDID", device ? device->mQkdid : none);
  record["SDKVERSION"] = kSDKVersion;
  set(record, "RESERVE1", session ? session->mSessionId() : none);
  set(record, "RESERVE2", device ? device->mQkdid : none);
  set(record, "RESERVES", protocol ? Text(protocol->getReservesStr()) : none);
  set(record, "LL_USERNICK", session ? session->mLongLoginUsernick() : none);
  // These event ids always get priority 4.
  if (eventId == 1 || eventId == 1006 || eventId == 1009 || eventId == 1010 || eventId == 61006) {
    record["_log_priority_key_"] = "4";
  } else if (eventId == 2001 && !isFirstPageEvent_.exchange(true)) {
    record["_log_priority_key_"] = "5";
  }
  if (QKLogger::isDev()) {
    QKLogger::i(2, "QKTracer:doTrace", "copy log(%@) from  old tunnel to new tunnel", Value(record).stringValue());
  }
  record["_miniqk_direct_flag"] = "1";
  sendRecord(record);
}

bool QKTracer::dispatchAllowed(const Text& page, std::int32_t eventId, const Text& arg1, const Text& arg2,
                               const Text& arg3, const std::optional<Dict>& args) {
  auto runtime = mRuntime();
  const std::shared_ptr<QKSoftConfig> soft = runtime ? runtime->mSoftConfig() : nullptr;
  const std::shared_ptr<QKEventDispatchProtocol> delegate = soft ? soft->mEventDispatchDelegate() : nullptr;
  // Only events above 21,000 go to the delegate; without a delegate every event passes.
  if (!delegate || eventId <= 21000) return true;
  try {
    const std::shared_ptr<const QKDeviceInfo> device = runtime->mDeviceInfo();
    const QKDeviceInfo d = device ? *device : QKDeviceInfo{};
    const std::shared_ptr<QKSession> session = runtime->mSession();
    const Dict event{
        {"imei", orNull(d.mImei)},
        {"imsi", orNull(d.mImsi)},
        {"brand", orNull(d.mBrand)},
        {"cpu", orNull(d.mCpu)},
        {"deviceId", orNull(d.mDeviceId)},
        {"deviceModel", orNull(d.mDeviceModel)},
        {"resolution", orNull(d.mResolution)},
        {"carrier", orNull(d.mCarrier)},
        {"access", orNull(d.mAccess)},
        {"accessSubType", orNull(d.mAccessSubType)},
        {"channel", orNull(soft->mChannel())},
        {"appKey", orNull(soft->mAppKey())},
        {"appVersion", orNull(soft->mAppVersion() ? soft->mAppVersion() : d.mAppVersion)},
        {"usernick", orNull(session ? session->mUsernick() : Text())},
        {"country", orNull(d.mCountry)},
        {"language", orNull(d.mLanguage)},
        {"os", orNull(d.mOsName)},
        {"osVersion", orNull(d.mOsVersion)},
        {"sdkType", "iOS"},
        {"sdkVersion", kSDKVersion},
        {"qkdid", orNull(d.mQkdid)},
        {"page", orNull(page)},
        {"eventID", Value(eventId)},
        {"arg1", orNull(arg1)},
        {"arg2", orNull(arg2)},
        {"arg3", orNull(arg3)},
        {"args", args ? Value(*args) : Value()},
        {"recordDate", mTimeUtil()->fullTime()},
    };
    return delegate->onEventDispatch(event);
  } catch (...) {
    return true;
  }
}

void QKTracer::logLine(const char* tag, const std::string& line, const Text& page, std::int32_t eventId,
                       const Text& arg1, const Text& arg2, const Text& arg3, const std::optional<Dict>& args) const {
  auto runtime = mRuntime();
  const std::shared_ptr<QKSoftConfig> soft = runtime ? runtime->mSoftConfig() : nullptr;
  // In friendly mode the translated text is logged instead of the raw line. An empty translation
  // logs nothing.
  if (soft && soft->mIsLogFriendly()) {
    const std::string readable = QKLogTranslater::translate(page.value_or(""), eventId, arg1.value_or(""),
                                                            arg2.value_or(""), arg3.value_or(""), args.value_or(Dict{}));
    if (!readable.empty()) QKLogger::i(1, tag, "%@", readable);
    return;
  }
  QKLogger::i(1, tag, "%@", line);
}

bool QKTracer::doTrace(std::int32_t traceIndex, const Text& page, std::int32_t eventId, const Text& arg1,
                       const Text& arg2, const Text& arg3, const std::optional<Dict>& args, std::int64_t timestamp) {
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  // Without variables, or with the old tunnel closed, the event only goes to the mini tracker. It
  // counts as traced, and idx is not advanced.
  if (!variables || variables->mCloseOldTunnel()) {
    QKLogger::i(2, "QKTracer:doTrace", "close  old tunnel!! return!!");
    doMiniQKTrace(page, eventId, arg1, arg2, arg3, args, timestamp);
    return true;
  }

  // Event 1 turns the hash queue on even when the delegate or sampling later rejects it.
  if (eventId == 1) {
    if (auto methods = runtime->mMethods()) methods->turnOnHashQueue();
  }
  if (!dispatchAllowed(page, eventId, arg1, arg2, arg3, args)) return false;

  // Held through the table reads, the formatting and the write. It is recursive, so mTimeUtil
  // inside can lock it again.
  std::lock_guard hold(strategierLock());
  std::optional<QKStrategyResult> result;
  if (mEventStrategier) result = mEventStrategier->isOK(eventId);
  // 6666 and 6688 always pass, with cp 0, so no _cp is added to them.
  if (eventId == 6666 || eventId == 6688) result = QKStrategyResult{true, 0, false};
  // With no sampling table every event passes.
  const bool passes = !mEventStrategier || (result && result->mIsOK);
  const std::int32_t cp = result ? result->mCP : 0;

  auto lineFor = [&](const std::optional<Dict>& lineArgs) {
    const std::string body = getSimpleFormatString(traceIndex, idx_.load(), page, eventId, arg1, arg2, arg3, lineArgs);
    return getFullFormatString(timestamp) + "||" + body;
  };
  const std::shared_ptr<QKSoftConfig> soft = runtime->mSoftConfig();
  if (!passes) {
    // A skipped event is logged only in debug mode, and idx does not advance.
    if (soft->mIsDebug()) logLine("TraceContent(Skip)", lineFor(args), page, eventId, arg1, arg2, arg3, args);
    return false;
  }

  // The mini tracker copy is made only for events that passed sampling.
  doMiniQKTrace(page, eventId, arg1, arg2, arg3, args, timestamp);
  std::optional<Dict> lineArgs = args;
  // _cp is added only for partial sampling (cp 1 to 99), which the line's args then carry.
  if (cp >= 1 && cp <= 99) {
    if (!lineArgs) lineArgs = Dict{};
    (*lineArgs)["_cp"] = platform::stringWithFormat("%d", cp);
  }
  const std::string line = lineFor(lineArgs);
  // With no delay table, or when the delay table rejects the event, the line goes through the
  // normal writeTrace.
  const bool delayed = mDelayEventStrategier && mDelayEventStrategier->isOK(eventId).mIsOK;
  const std::shared_ptr<QKProtocol> protocol = runtime->mProtocol();
  const bool written = protocol && (delayed ? protocol->writeTraceDelay(line) : protocol->writeTrace(line));
  if (written && (QKLogger::isDebug() || QKLogger::isDev())) {
    logLine(delayed ? "TraceContent(Delay)" : "TraceContent", line, page, eventId, arg1, arg2, arg3, lineArgs);
  }
  // idx advances for every passing event, whether or not the write succeeded.
  idx_.fetch_add(1);
  return true;
}

std::string QKTracer::correctField(const Text& text) { return isEmpty(text) ? "-" : *text; }

std::string QKTracer::getSimpleFormatString(std::int32_t dep, std::int32_t idx, const Text& page,
                                            std::int32_t eventId, const Text& arg1, const Text& arg2,
                                            const Text& arg3, const std::optional<Dict>& args) {
  auto field = [](const Text& text) { return QKTraceUtils::correctField(correctField(text)); };
  // Fields are joined by "||". For example, page Page_Home, event 2001, no args, dep 0 and idx 0
  // give "Page_Home||2001||-||-||-||dep=0,idx=0".
  std::string body = platform::stringWithFormat("%@||%d||%@||%@||%@||", field(page), eventId, field(arg1),
                                                field(arg2), field(arg3));
  const Text described = args ? QKStringUtils::getDictDescribe(*args) : std::nullopt;
  if (!described) return body + platform::stringWithFormat("dep=%d,idx=%d", dep, idx);
  std::string text = QKTraceUtils::correctField(*described);
  // Caller keys containing dep or idx are renamed so they cannot be mistaken for the counters
  // appended at the end.
  if (text.find("dep") != std::string::npos) text = replaceIgnoringCase(text, "dep", "a_dep");
  if (text.find("idx") != std::string::npos) text = replaceIgnoringCase(text, "idx", "a_idx");
  return body + text + platform::stringWithFormat(",dep=%d,idx=%d", dep, idx);
}

std::string QKTracer::getFullFormatString(std::int64_t timestamp) {
  const std::shared_ptr<QKNetworkTimeHelper> time = mTimeUtil();
  // The line carries the helper's full time text, then the event timestamp as corrected by the
  // time helper.
  const std::int64_t corrected = time->longTime(timestamp);
  return time->fullTime() + platform::stringWithFormat("||%lld", corrected);
}

// Online configuration.

std::vector<std::string> QKTracer::requiredConfNameList() const { return {kQKConfSampling, kQKConfDelay}; }

void QKTracer::onPreLoad(const std::string& name, const Value& content) {
  // Preloaded configuration is applied the same way as configuration that arrives later.
  if (name == kQKConfSampling || name == kQKConfDelay) onArrived(name, content);
}

void QKTracer::onArrived(const std::string& name, const Value& content) {
  if (name == kQKConfSampling) {
    // An empty or non-list sampling configuration is ignored, and the previous table stays.
    if (!content.isList() || content.list().empty()) return;
    auto table = std::make_shared<QKSimpleEventIDStrategier>();
    for (const Value& member : content.list()) {
      const Value* eid = member.find("eid");
      // Members that are not dicts or have no eid are skipped.
      if (!member.isDict() || !eid) continue;
      const Value* cp = member.find("cp");
      // A missing cp counts as 0, so that event never passes sampling.
      table->addEventIDStrategy(static_cast<std::int32_t>(eid->intValue()),
                                cp ? static_cast<std::int32_t>(cp->intValue()) : 0);
    }
    // The table is built without the lock and then swapped in whole, so doTrace never sees a
    // half-filled table.
    std::lock_guard hold(strategierLock());
    mEventStrategier = std::move(table);
  } else if (name == kQKConfDelay) {
    // Any list, even an empty one, replaces the delay table.
    if (!content.isList()) return;
    auto list = std::make_shared<QKDelayEventIDStrategier>();
    list->addEventIDStrategy(content.list());
    std::lock_guard hold(strategierLock());
    mDelayEventStrategier = std::move(list);
    auto runtime = mRuntime();
    // Loading a delay table switches the delay flag on.
    if (auto variables = runtime ? runtime->mVariables() : nullptr) variables->setMIsDelay(true);
  }
}

void QKTracer::onNoConfArrived(const std::string& name) {
  std::lock_guard hold(strategierLock());
  if (name == kQKConfSampling) {
    mEventStrategier.reset();
  } else if (name == kQKConfDelay) {
    mDelayEventStrategier.reset();
    auto runtime = mRuntime();
    if (auto variables = runtime ? runtime->mVariables() : nullptr) variables->setMIsDelay(false);
  }
}

void QKTracer::onFail(const std::string& name) {
  // Any failure clears both tables, whatever name failed, and switches the delay flag off.
  onNoConfArrived(kQKConfSampling);
  onNoConfArrived(kQKConfDelay);
}
