/*
 * Connects the usage tracker's crash capture to whichever event sink is installed, and sends
 * exception reports to a signed address. Two process-wide guarded slots hold the shared state: the
 * sink and the URL source. They are filled by setShared and setSignedUrlSource and read on every
 * commit or report, so either can be replaced from any thread. A captured crash passes through
 * logException, which builds the stack text and commits event 1. report runs entirely on a global
 * queue and always ends by calling its callback, if one was given.
 */
#include "tracking/Tracker/QKExcptionReporter.h"

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "tracking/MiniTracker/QKICrashHandler.h"
#include "tracking/Tracker/QKHttpHelper.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

// Allocated once and never deleted, so the slot is never destroyed and stays readable from a
// handler that runs while statics are torn down at exit; the URL source below is kept the same
// way.
platform::Guarded<std::shared_ptr<QKCrashEventSink>>& installedSink() {
  static auto* sink = new platform::Guarded<std::shared_ptr<QKCrashEventSink>>();
  return *sink;
}

platform::Guarded<QKExcptionReporter::UrlSource>& urlSource() {
  static auto* source = new platform::Guarded<QKExcptionReporter::UrlSource>();
  return *source;
}

// Both forwarders are plain functions so they can be template arguments of QKCrashHandlers; a
// captured crash takes logException's defaults, stamped now and with the tracker stopped.
void logCrash(const std::string& reason, const std::string& stack) { QKCrashHandler::logException(reason, stack); }
void debugAlert(const std::string& description) { QKCrashHandler::shareInstance()->crashHandleOnMainThread(description); }

using TrackerHandlers = QKCrashHandlers<logCrash, debugAlert>;

}  // namespace

std::shared_ptr<QKCrashEventSink> QKCrashEventSink::shared() { return installedSink().get(); }

void QKCrashEventSink::setShared(std::shared_ptr<QKCrashEventSink> sink) { installedSink().set(std::move(sink)); }

std::shared_ptr<QKCrashHandler> QKCrashHandler::shareInstance() {
  static const std::shared_ptr<QKCrashHandler> shared(new QKCrashHandler());
  return shared;
}

void QKCrashHandler::enableCrashHandler(bool enable) { TrackerHandlers::enable(enable); }

bool QKCrashHandler::isInstalled() { return TrackerHandlers::isInstalled(); }

void QKCrashHandler::uninstallUncaughtExceptionHandler() { TrackerHandlers::uninstall(); }

bool QKCrashHandler::logException(const std::string& reason, const std::string& callStack,
                                  std::optional<std::int64_t> timestamp, bool stopTracker) {
  const std::string stack = QKICrashHandler::stackText(callStack);
  const auto sink = QKCrashEventSink::shared();
  // Without an installed sink nothing is committed and the tracker is not stopped.
  if (!sink) return false;
  const bool stored =
      sink->commitEvent("", 1, QKICrashHandler::MD5ForNSString(stack), QKICrashHandler::reasonText(reason),
                        std::nullopt, platform::Dict{{"StackTrace", stack}}, timestamp.value_or(QKUtils::millseconds()));
  // The tracker is stopped whatever the commit answered.
  if (stopTracker) sink->onCrashOccur();
  return stored;
}

void QKExcptionReporter::setSignedUrlSource(UrlSource source) { urlSource().set(std::move(source)); }

void QKExcptionReporter::report(const std::optional<std::string>& code, const std::string& detail,
                                std::function<void(std::optional<std::string>)> done) {
  platform::DispatchQueue::global().async([code, detail, done = std::move(done)] {
    std::optional<std::string> answer;
    const UrlSource source = urlSource().get();
    // The source is called only when there is a code, so a report without one never asks for an
    // address.
    const std::optional<std::string> address = code && source ? source() : std::nullopt;
    if (address && !address->empty()) {
      const std::string url = *address + "&code=" + QKURLUtils::encodeURL(*code);
      QKLogger::i(1, "ExceptionReporterUrl", "%@", url);
      if (auto body = QKHttpHelper::post(2, url, platform::Dict{{"detail", detail}})) {
        answer = std::string(body->begin(), body->end());
        QKLogger::i(1, "ExceptionReport", "%@", *answer);
      }
    }
    if (done) done(answer);
  });
}
