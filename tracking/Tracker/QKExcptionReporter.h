// The usage tracker's crash capture and exception report.
//
// `QKCrashEventSink`: the tracker's public event commit as the crash code
// sees it. `commitEvent` stores the event before it returns and answers
// whether it was stored; `onCrashOccur` stops the tracker. The tracker's
// public class installs itself (`setShared`); until then, and in tests, a
// double stands in (none installed: nothing is committed, every commit
// answers false).
//
// `QKCrashHandler`: handlers of its own for SIGABRT, SIGILL, SIGSEGV,
// SIGFPE, SIGBUS and SIGPIPE and for an uncaught C++ exception (the
// terminate handler). `enableCrashHandler(on)` installs or removes them
// under one lock, only when the wish differs from the installed state;
// removing gives back the actions that were there before. A
// crash first removes them (a fault while handling takes the default
// action), then sets an alarm of `platform::kDefaultCrashWatchdogSeconds`
// (a hang in the handler ends the process), commits event 1
// (`logException`) and stops the tracker; the process then ends by the
// original signal (an exception: SIGABRT). Reason: the exception's what()
// (its type name without one), or "Signal <n> was raised."; stack: the
// call stack of the crashing thread, lines joined by "+__".
// The handler makes no hop to the main thread (the debug alert, `isDebug`,
// is never on here), so a blocked main thread cannot hang the crash path.
//
// Event 1 (`logException(reason, stack)`):
//   stack text = stack, then each non-empty hint with its format:
//     ",sogouInputinfo=<Sogou version>", ",baiduInputInfo=<Baidu version>",
//     ",appPathKey=<application folder>", ",binaryImages=<main image>";
//     then every line feed becomes "+__";
//   arg1 = lower-case hex MD5 of the stack text; arg2 = the reason with line
//   feeds as "+__", cut to 200 characters (code points); no arg3;
//   args {"StackTrace": stack text}; stamped `timestamp` (ms since 1970,
//   now when absent). With `stopTracker` the tracker is stopped after it.
// Hints: the components "SGInputManager" (`sharedInputManager`, then
// `getCoreVersion` and `getBuildInfo`, concatenated) and "BI_ExSettings"
// (`new`, `readSettings`, `dateVersion`) found by name
// (platform/core/optional_components.h); absent ones add nothing.
//
// `QKExcptionReporter`: the runtime's module; `report(code, detail)` posts
// the form {"detail": detail} to the signed exception-report address +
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
#include <vector>

#include "platform/core/value.h"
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

class QKCrashHandler {
 public:
  static constexpr std::size_t kMaxReasonLength = 200;

  static void enableCrashHandler(bool enable);
  static bool isInstalled();
  static void installUncaughtExceptionHandler();
  static void uninstallUncaughtExceptionHandler();

  static std::vector<std::string> getBackTrace();
  // True when event 1 was stored.
  static bool logException(const std::string& reason, const std::string& callStack,
                           std::optional<std::int64_t> timestamp = std::nullopt, bool stopTracker = true);

  static std::string stackText(const std::string& callStack);
  static std::string reasonText(const std::string& reason);
  static std::optional<std::string> MD5ForNSString(const std::string& text);
  static std::string appPath();
  static std::string sogouInputInfo();
  static std::optional<std::string> baiduInputInfo();
  static std::optional<std::string> objectToString(const platform::Value& object);
  // Every "\n" as "+__".
  static std::string joinLines(const std::string& text);
};

class QKCrashHandleHelper {
 public:
  static std::string printBinaryImages();
  static std::string printImage(const void* header);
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
