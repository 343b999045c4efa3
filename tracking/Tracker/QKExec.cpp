/*
 * Turns tracking calls into commits to the runtime's tracer and drives the package uploads. The
 * event helpers funnel into the seven-argument commitEvent, which holds the process-wide lock
 * "COMMIT_EVENT_LOCK". That commit strips the automatic tracing's keys, picks the page, hands the
 * event to doTrace and may ask for one urgent upload. Duration events keep their begins in a
 * guarded map until the matching end arrives. Components are looked up through the runtime on
 * every call; when one is absent, the step that needs it is skipped.
 */
#include "tracking/Tracker/QKExec.h"

#include <algorithm>
#include <mutex>

#include "platform/core/named_lock.h"
#include "platform/text/regex.h"
#include "tracking/Tracker/QKCookieHelper.h"
#include "tracking/Tracker/QKDataUploader.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKTracer.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

// Shared by plain and duration custom events, whose own ids travel as arg1.
constexpr std::int32_t kCustomEventId = 19999;

// Each lookup answers null when the runtime is gone, so callers only test the component they get.
std::shared_ptr<QKSession> sessionOf(const QKExec& exec) {
  auto runtime = exec.mRuntime();
  return runtime ? runtime->mSession() : nullptr;
}

std::shared_ptr<QKSoftConfig> softConfigOf(const QKExec& exec) {
  auto runtime = exec.mRuntime();
  return runtime ? runtime->mSoftConfig() : nullptr;
}

std::shared_ptr<QKCookieHelper> cookieHelperOf(const QKExec& exec) {
  auto runtime = exec.mRuntime();
  return runtime ? runtime->mCookieHelper() : nullptr;
}

// Absent text stays absent, so searchKeyword and share pass no arg2 rather than an encoded empty
// string.
QKOptionalText encoded(const QKOptionalText& text) {
  return text ? QKOptionalText(QKURLUtils::encodeURL(*text)) : std::nullopt;
}

}  // namespace

bool QKExec::commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                         const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                         std::int64_t timestamp) {
  // Serialises commits from every thread, so reading the trace index and raising it below cannot
  // interleave with another commit.
  std::lock_guard hold(platform::namedLock("COMMIT_EVENT_LOCK"));
  platform::Dict cleaned = args.value_or(platform::Dict{});
  // Works on a copy, so the caller's arguments keep their internal keys.
  for (const char* key : kQKEasyTraceInternalKeys) cleaned.erase(key);

  auto session = sessionOf(*this);
  const QKOptionalText currentPage = session ? session->mCurrentPageName() : std::nullopt;
  // A given page wins even when empty, and an empty or absent result becomes "Page_Undefined".
  // Event 1 then overrides all of this with the current page, so a crash with no current page
  // traces as "-".
  QKOptionalText tracedPage = page ? page : currentPage;
  if (!tracedPage || tracedPage->empty()) tracedPage = "Page_Undefined";
  if (eventId == 1) tracedPage = currentPage;

  // The index passed is the value before this event. It rises only when the tracer took the event,
  // so a refused event's index is reused by the next one.
  if (doTrace(traceIndex_.load(), tracedPage.value_or("-"), eventId, arg1, arg2, arg3, cleaned, timestamp))
    traceIndex_.fetch_add(1);
  urgentUpload(eventId);
  return true;
}

bool QKExec::doTrace(std::int32_t traceIndex, const std::string& page, std::int32_t eventId,
                     const QKOptionalText& arg1, const QKOptionalText& arg2, const QKOptionalText& arg3,
                     const platform::Dict& args, std::int64_t timestamp) {
  auto runtime = mRuntime();
  auto tracer = runtime ? runtime->mTracer() : nullptr;
  // No runtime or no tracer counts as not taken.
  return tracer && tracer->doTrace(traceIndex, page, eventId, arg1, arg2, arg3, args, timestamp);
}

bool QKExec::eventIDValid(const QKOptionalText& eventId) {
  // Built once; if the pattern fails to build, every id counts as invalid.
  static const std::optional<platform::Regex> pattern = platform::Regex::make("[0-9_a-zA-Z-]+");
  // The whole id must match, so "pay.done" fails on the dot while "pay_done-2" passes.
  return eventId && !eventId->empty() && pattern && pattern->matchesWhole(*eventId);
}

void QKExec::commitCustom(const std::string& eventId, const std::string& duration, const QKOptionalArgs& dict,
                          std::int64_t timestamp) {
  // The custom id goes to arg1 and the duration to arg3; the text arguments are URL-encoded for
  // the commit.
  commitEvent("Page_Extend", kCustomEventId, eventId, std::nullopt, duration,
              QKDictionaryUtils::convertUrlEncodeFormat(dict), timestamp);
}

void QKExec::commitEvent(const QKOptionalText& eventId, const QKOptionalArgs& dict, std::int64_t timestamp) {
  if (!eventIDValid(eventId)) {
    QKLogger::e(1, "commitEvent", "eventid:%@ should be in [0-9_a-zA-Z-] ！！", eventId.value_or(""));
    return;
  }
  commitCustom(*eventId, "0", dict, timestamp);
}

void QKExec::commitEventBegin(const QKOptionalText& eventId, const QKOptionalArgs& dict, std::int64_t timestamp) {
  if (!eventIDValid(eventId)) return;
  auto open = durationEvents_.lock();
  // The limit is checked before inserting. With 2,001 open, the next begin clears them all and
  // leaves only itself, so at most 2,001 are ever open.
  if (open->size() > kDurationEventLimit) open->clear();
  (*open)[*eventId] = QKDurationEventItem{*eventId, dict, timestamp};
}

void QKExec::commitEventEnd(const QKOptionalText& eventId, const QKOptionalArgs& dict, std::int64_t timestamp) {
  if (!eventIDValid(eventId)) return;
  // The begin is moved out and the map's guard released before committing, so the commit lock is
  // never taken while this guard is held.
  std::optional<QKDurationEventItem> begin;
  {
    auto open = durationEvents_.lock();
    if (auto found = open->find(*eventId); found != open->end()) {
      begin = std::move(found->second);
      open->erase(found);
    }
  }
  if (!begin) {
    QKLogger::w(1, "commitEventEnd", "(%@)No matching commitEventBegin", *eventId);
    return;
  }
  // A begin at 1000 and an end at 1500 give "500"; an end stamped before its begin gives "0".
  const std::int64_t duration = std::max<std::int64_t>(timestamp - begin->mTimestamp, 0);
  // The begin's arguments merge with the end's, and the end's win on a shared key.
  commitCustom(*eventId, std::to_string(duration), QKDictionaryUtils::mergeDictionary(begin->mDict, dict), timestamp);
}

void QKExec::updateGPSInfo(const QKOptionalText& page, const QKOptionalText& longitude,
                           const QKOptionalText& latitude, const QKOptionalArgs& args, std::int64_t timestamp) {
  commitEvent(page, 1005, longitude, latitude, std::nullopt, args, timestamp);
}

void QKExec::userRegister(const QKOptionalText& nick, const QKOptionalArgs& args, std::int64_t timestamp) {
  commitEvent("Page_QK", 1006, nick, std::nullopt, std::nullopt, args, timestamp);
}

void QKExec::trade(const QKOptionalText& orderId, const QKOptionalArgs& args, std::int64_t timestamp) {
  commitEvent("Page_Trade", 8001, orderId, std::nullopt, std::nullopt, args, timestamp);
}

void QKExec::pushArrive(const QKOptionalText& name, const QKOptionalArgs& args, std::int64_t timestamp) {
  commitEvent("Page_QK", 4002, name, std::nullopt, std::nullopt, args, timestamp);
}

void QKExec::pushDisplay(const QKOptionalText& name, const QKOptionalArgs& args, std::int64_t timestamp) {
  commitEvent("Page_QK", 4003, name, std::nullopt, std::nullopt, args, timestamp);
}

void QKExec::pushView(const QKOptionalText& name, const QKOptionalArgs& args, std::int64_t timestamp) {
  commitEvent("Page_QK", 4004, name, std::nullopt, std::nullopt, args, timestamp);
}

void QKExec::searchKeyword(const QKOptionalText& keyword, const QKOptionalText& category, const QKOptionalArgs& args,
                           std::int64_t timestamp) {
  // The category goes to arg1 and the URL-encoded keyword to arg2; share below uses the same
  // layout for its content.
  commitEvent("Page_QK", 4005, category, encoded(keyword), std::nullopt, args, timestamp);
}

void QKExec::share(const QKOptionalText& content, const QKOptionalText& category, const QKOptionalArgs& args,
                   std::int64_t timestamp) {
  commitEvent("Page_QK", 5001, category, encoded(content), std::nullopt, args, timestamp);
}

void QKExec::urgentUpload(std::int32_t eventId) {
  // exchange returns the previous flag, so only the first 2001 of this executor's life gets
  // through; any later one, and any other id, returns here.
  if (eventId != 2001 || pageUrgentUploadState_.exchange(true)) return;
  QKLogger::i(1, "UrgentUpload", "Type-Page");
  urgentUpload();
}

void QKExec::urgentUpload() { flushAndUpload(9); }

// The flush's package key is ignored; the uploader runs a general upload instead.
void QKExec::normalUpload() {
  auto runtime = mRuntime();
  if (auto protocol = runtime ? runtime->mProtocol() : nullptr) protocol->flush(5);
  if (auto uploader = runtime ? runtime->mDataUploader() : nullptr) uploader->upload();
}

void QKExec::forceUpload(bool now) {
  if (now) {
    flushAndUpload(7);
    return;
  }
  auto runtime = mRuntime();
  // Defers to the exec proxy instead of flushing here.
  if (auto proxy = runtime ? runtime->mExecProxy() : nullptr) proxy->waitingForDispatchComplete();
}

void QKExec::flushAndUpload(int level) {
  auto runtime = mRuntime();
  auto protocol = runtime ? runtime->mProtocol() : nullptr;
  // An upload is made only when the flush returned a package key; no protocol or no key uploads
  // nothing.
  const std::optional<std::string> key = protocol ? protocol->flush(level) : std::nullopt;
  if (auto uploader = runtime ? runtime->mDataUploader() : nullptr; uploader && key) uploader->upload(*key);
}

void QKExec::setKey(const QKOptionalText& appKey, const QKOptionalText& appSecret) {
  // Key and secret are written together, or neither when there is no soft configuration.
  if (auto soft = softConfigOf(*this)) {
    soft->setMAppKey(appKey);
    soft->setMAppSecret(appSecret);
  }
}

void QKExec::setChannel(const QKOptionalText& channel) {
  if (auto soft = softConfigOf(*this)) soft->setMChannel(channel);
}

void QKExec::setAppVersion(const QKOptionalText& version) {
  if (auto soft = softConfigOf(*this)) soft->setMAppVersion(version);
}

void QKExec::setEventDispatchDelegate(std::shared_ptr<QKEventDispatchProtocol> delegate) {
  if (auto soft = softConfigOf(*this)) soft->setMEventDispatchDelegate(std::move(delegate));
}

void QKExec::turnOffLogFriendly() {
  if (auto soft = softConfigOf(*this)) soft->setMIsLogFriendly(false);
}

void QKExec::turnOffCrashHandler() {
  if (auto soft = softConfigOf(*this)) soft->setMIsCrashHandleEnable(false);
}

void QKExec::turnOnDebug() {
  if (auto soft = softConfigOf(*this)) soft->setMIsDebug(true);
  // The logger's debug switch is set even when there is no soft configuration.
  QKLogger::setDebug(true);
}

void QKExec::turnOnSecuritySDKSupport() {
  if (auto soft = softConfigOf(*this)) soft->setMIsSecuritySDKSupport(true);
}

void QKExec::updateUserAccount(const QKOptionalText& nick, const QKOptionalText& userId, const QKOptionalArgs& args,
                               std::int64_t) {
  if (auto session = sessionOf(*this)) session->updateUserAccount(nick, userId, args);
}

void QKExec::updateSessionProperties(const QKOptionalArgs& properties) {
  if (auto session = sessionOf(*this)) session->updateSessionProperties(properties);
}

void QKExec::reset() {
  if (auto session = sessionOf(*this)) session->reset();
}

QKOptionalText QKExec::qksid() const {
  auto session = sessionOf(*this);
  return session ? session->mSessionId() : std::nullopt;
}

void QKExec::updateQKCookie(const QKOptionalText& url, const QKOptionalArgs& dict) {
  auto cookies = cookieHelperOf(*this);
  // A URL is required; absent arguments become an empty dictionary.
  if (cookies && url) cookies->updateQKCookie(*url, dict.value_or(platform::Dict{}));
}

void QKExec::updateQKSIDToCookie(const QKOptionalText& url) {
  auto cookies = cookieHelperOf(*this);
  if (cookies && url) cookies->updateQKSIDToCookie(*url);
}
