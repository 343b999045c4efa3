// The usage tracker's crash capture and exception report.
//
// `QKCrashEventSink`: the tracker's public event commit as the crash code
// sees it. `commitEvent` stores the event before it returns and answers
// whether it was stored; `onCrashOccur` stops the tracker. The tracker's
// public class installs itself (`setShared`); until then, and in tests, a
// double stands in (none installed: nothing is committed, every commit
// answers false).
//
// `QKCrashHandler`: the tracker's own handlers (QKCrashHandlers of
// tracking/MiniTracker/QKICrashHandler.h, which also makes the stack text
// with its hints and the reason), installed and removed by
// `enableCrashHandler`; a crash commits event 1 and stops the tracker. Its
// shared instance is its debug alert (QKCrashDebugAlert there, off unless
// switched on).
//
// Event 1 (`logException(reason, stack)`): arg1 the lower-case hex MD5 of
// the stack text; arg2 the reason (line feeds as "+__", at most 200
// UTF-16 units); no arg3; args {"StackTrace": stack text}; stamped
// `timestamp` (ms since 1970, now when absent). With `stopTracker` the
// tracker is stopped after it.
//
// `QKExcptionReporter`: the runtime's module; `report(code, detail)` posts
// (QKHttpHelper, form kind 2) {"detail": detail} to the signed exception-report address +
// "&code=" + the percent-encoded code, on a global queue, and logs the URL
// (tag "ExceptionReporterUrl") and the answer (tag "ExceptionReport"). No
// code or no address: nothing is sent. The address comes from
// `setSignedUrlSource` (the URL signing of the package uploader hands it).
//
// Threads: every call from any thread. The handlers run on the crashing
// thread. Ownership: the sink and the URL source are kept until replaced.
// Failure: the false answers above; a failed post is not retried.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "tracking/MiniTracker/QKICrashHandler.h"
#include "tracking/Tracker/QKModule.h"

class QKCrashEventSink {
 public:
  virtual ~QKCrashEventSink() = default;
  virtual bool commitEvent(const std::string& page, std::int32_t eventId, const std::optional<std::string>& arg1,
                           const std::optional<std::string>& arg2, const std::optional<std::string>& arg3,
                           const std::optional<platform::Dict>& args, std::int64_t timestamp) = 0;
  virtual void onCrashOccur() = 0;

  static std::shared_ptr<QKCrashEventSink> shared();
  static void setShared(std::shared_ptr<QKCrashEventSink> sink);
};

class QKCrashHandler : public QKCrashDebugAlert {
 public:
  // The shared instance: the debug alert's switch and state.
  static std::shared_ptr<QKCrashHandler> shareInstance();
  static void enableCrashHandler(bool enable);
  static bool isInstalled();
  static void uninstallUncaughtExceptionHandler();
  // True when event 1 was stored.
  static bool logException(const std::string& reason, const std::string& callStack,
                           std::optional<std::int64_t> timestamp = std::nullopt, bool stopTracker = true);
};

class QKExcptionReporter : public QKRuntimeModule {
 public:
  using UrlSource = std::function<std::optional<std::string>()>;
  static void setSignedUrlSource(UrlSource source);

  // Posts on a global queue; `done` (optional) gets the answer's text or
  // nothing (nothing sent, or no answer).
  void report(const std::optional<std::string>& code, const std::string& detail,
              std::function<void(std::optional<std::string>)> done = {});
};
