// CrashReporterHelper: what the application adds to the platform's crash
// reporter (platform/crash/crash_reporter.h): a switch that can keep it off,
// the hook that turns a crash report into two usage-tracker events, and the
// same at the next start for a report the crashed process left behind.
//
// Enabling (`enableCrashReporter`): when a component "ConfigCenter" exists,
// the app key from "VDSDKConfiguration" (`shareInstance`, `appKey`) and the
// dictionary of `sharedConfigCenter` `getLocalConfigDic:groupName:` (key,
// "verdix4iphone") are read; a "crash_reporter_sdk_enable" text that is
// "false" in any case keeps the reporter off (answer false, no error).
// Otherwise the reporter is enabled with `handleCrashReport` as its
// post-crash callback.
//
// The events (through QKCrashEventSink, which stores each before it
// returns):
//   61006 on page "ALL_CRASH": arg1 the Base64 (no line breaks) of the gzip
//     of the crash log (UTF-8); arg2 the page trail: the entries of the
//     component "QKTraceStack" (`defaultInstance`, `getTraceStack`) joined by
//     "+__", empty without one;
//   then event 1 (QKCrashHandler::logException).
// In the crashed process (`handleCrashReport`, on the crashed thread after
// the report is written with async-signal-safe calls, under the reporter's
// watchdog): the report is read and decoded; a report that does not decode,
// an empty crash log or a failed compression gives no 61006. The tracker's
// own handlers are removed; event 1 takes the kept exception's reason and
// stack, or "Signal <n> was raised." and the current call stack, and stops
// the tracker. The report is deleted only once both events are stored; the
// monitors are then told (`crashReporterLog`).
// At the next start (`handlePendingReport`, once the tracker runs): a report
// still waiting becomes the same two events (the trail lived in memory only,
// so arg2 is empty; event 1 takes the report's reason and stack), stamped
// with the crash's time, without stopping the tracker, and is deleted once
// both are stored. A report that does not give a 61006 is deleted with a log
// line. So a report becomes events once.
//
// `gzipData`: gzip (zlib, default level, window 31) sized by deflateBound;
// nothing for empty input or an error. `ungzipData`: inflates a gzip or zlib
// stream, growing the output; empty input answers itself, an error nothing.
// `base64forData`: standard alphabet, "=" padding, no line breaks.
//
// Threads: every call from any thread; the monitor list and `shareInstance`
// take one lock. Ownership: monitors are kept for the process.
// Failure: as above; nothing is thrown.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

class CrashReporterHelper;

class CrashReporterLogMonitor {
 public:
  virtual ~CrashReporterLogMonitor() = default;
  virtual void crashReporterLog(CrashReporterHelper& helper) = 0;
};

class CrashReporterHelper {
 public:
  static constexpr const char* kCrashPage = "ALL_CRASH";
  static constexpr int kCrashReportEventId = 61006;

  static std::shared_ptr<CrashReporterHelper> shareInstance();

  static bool isTurnedOffByConfig();
  static bool enableCrashReporter(platform::OptionalError* error = nullptr);

  void handleCrashReport(int signal, const std::string& reportPath);
  // True when no report is left.
  static bool handlePendingReport();

  std::optional<std::string> getUserPage() const;

  static std::optional<platform::Bytes> gzipData(const platform::Bytes& data);
  static std::optional<platform::Bytes> ungzipData(const platform::Bytes& data);
  static std::string base64forData(const platform::Bytes& data);

  void registerCrashLogMonitor(std::shared_ptr<CrashReporterLogMonitor> monitor);
  std::string getCurrentThreadStack() const;
  const std::string& crashLog() const { return crashLog_; }
  void setCrashLog(std::string log) { crashLog_ = std::move(log); }

  static void crashReporterSDKSwitchLog(bool on);

 private:
  std::string crashLog_;
};
