// CrashReporter: catches fatal signals and uncaught C++ exceptions, writes a
// report of the crashed process to a file, and hands that report to the next
// start of the application (crash_report.h decodes and formats it).
//
// Enabling (`enable`, once; again changes nothing):
// - handlers for SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV and SIGTRAP on an
//   alternate signal stack (fatal_signals.h), and a terminate handler;
// - everything the crash-time writer needs is prepared here, in static
//   storage: the report's paths, the application's identity from
//   `Bundle::main()` (identifier, name, version, build), and the loaded images
//   (load address, size, machine, build id, path). The unwinder is primed.
// `disable` gives back the signal actions and the terminate handler that were
// there before; the report file is left alone.
//
// A crash:
// 1. An uncaught exception: the terminate handler keeps its type, its reason
//    (what() of a std::exception) and the call stack recorded where it was
//    thrown (throw_capture.h), then aborts into the signal path.
// 2. The signal handler writes the report using only async-signal-safe calls
//    (crash_writer.h): signal, code, fault address, process and thread ids,
//    time, up to 128 frames of the crashed thread, the kept exception, the
//    application and the images. It goes to "pending.crash.partial" and is
//    renamed to "pending.crash" when whole, in the folder
//    `Paths::applicationSupport()/CrashReports`.
// 3. After a successful write the handlers get their default actions, and the
//    post-crash callback (crash_info.h), if one is set, runs once under a
//    watchdog: when it has not returned within `watchdogSeconds` (an alarm),
//    the process ends.
// 4. The process ends by the default action of the original signal, so its
//    exit status is what it would have been without the reporter (also when
//    the watchdog ends it). A failed write skips the callback.
// When two threads crash at once the second waits while the first reports.
//
// Next start: `hasPendingReport`, `loadPendingReport` and `deletePendingReport`
// work whether or not the reporter is enabled; a report stays until deleted
// (a later crash replaces it).
//
// Images loaded later (dlopen) are named in a report only after
// `refreshImages()`, which code that loads a library calls; it rebuilds the
// list only when the loader's count of loads and unloads changed.
//
// Limits: the alternate stack belongs to the thread that enabled the
// reporter, so a stack overflow on another thread ends the process without a
// report. Frames are named by dynamic symbols only (symbolizer.h).
//
// Threads: every call from any thread (one lock). The application identity
// and the report folder are read at `enable`.
// Ownership: `shared()` lives for the whole process.
// Failure: `enable` answers false with an error (kCrashReporterErrorDomain,
// or the file error of making the folder) and changes nothing; the pending
// report calls answer the file errors of file_util.h.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/crash/crash_info.h"
#include "platform/crash/crash_report.h"
#include "platform/crash/fatal_signals.h"

namespace platform {

inline constexpr std::int64_t kCrashReporterFolderError = 1;
inline constexpr std::int64_t kCrashReporterPathTooLong = 2;
inline constexpr unsigned kDefaultCrashWatchdogSeconds = 10;

class CrashReporter {
 public:
  static CrashReporter& shared();
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  bool enable(OptionalError* error = nullptr);
  void disable();
  bool isEnabled() const;

  // Nothing (null) for no callback. The context is passed back untouched.
  void setPostCrashCallback(PostCrashCallback callback, void* context = nullptr);
  // At least 1.
  void setWatchdogSeconds(unsigned seconds);

  void refreshImages();

  // Where the report of a crash is written (under the current Paths root).
  static std::string reportFolder();
  static std::string reportPath();

  bool hasPendingReport() const;
  std::optional<Bytes> loadPendingReport(OptionalError* error = nullptr) const;
  // True when no report is left (also when there was none).
  bool deletePendingReport(OptionalError* error = nullptr);

  // The uncaught exception kept by the terminate handler of this process, if
  // any (for code that runs in the post-crash callback).
  std::optional<CrashReport::Exception> keptException() const;

 private:
  CrashReporter();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
