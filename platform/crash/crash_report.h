// CrashReport: a crash report as the crash reporter wrote it (the layout is in
// crash_report_format.h), decoded, and its text form: the crash log.
//
// Crash log layout (all addresses in hex):
//   Process:         <program file name> [<process id>]
//   Path:            <program path>
//   Identifier:      <bundle identifier>
//   Version:         <version> (<build>)
//   Code Type:       <architecture of the program>
//   Date/Time:       <UTC time of the crash, "YYYY-MM-DD hh:mm:ss.mmm +0000">
//
//   Exception Type:  <SIGSEGV ...> (<description>)
//   Exception Codes: <si_code name>[ at 0x<fault address>]
//   Exception Name:  <demangled type>            (an uncaught exception only)
//   Reason:          <its reason, or "Signal <n> was raised.">
//   Crashed Thread:  <thread id>
//
//   Last Exception Backtrace:                    (an uncaught exception only)
//   <frame lines, see symbolizer.h>
//
//   Thread <thread id> Crashed:
//   <frame lines>
//
//   Binary Images:
//   0x<start> - 0x<end> <file name> <architecture> <build id in lower-case hex> <path>
//
// Frames are named by this process's symbols when the crashed image's build id
// matches one of this process's images (symbolizer.h).
//
// Threads: a CrashReport is a plain value; decoding and formatting keep no
// state.
// Failure: `decode` answers nothing and an error in
// kCrashReportErrorDomain (kCrashReportUnreadable: not a report of a known
// version; kCrashReportDamaged: cut short, inconsistent or missing a record);
// it never reads past its input and bounds every count it trusts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/crash/loaded_images.h"

namespace platform {

inline constexpr const char* kCrashReportErrorDomain = "PlimboCrashReportErrorDomain";
inline constexpr std::int64_t kCrashReportUnreadable = 1;
inline constexpr std::int64_t kCrashReportDamaged = 2;

struct CrashReport {
  struct Exception {
    std::string typeName;  // demangled
    std::string reason;    // what() of a std::exception, else empty
    std::vector<std::uint64_t> frames;  // where it was thrown, innermost first
    friend bool operator==(const Exception&, const Exception&) = default;
  };

  int signal = 0;
  int code = 0;
  std::uint64_t faultAddress = 0;
  std::int64_t processId = 0;
  std::int64_t threadId = 0;
  std::int64_t timeSeconds = 0;  // since 1970
  std::uint32_t timeNanoseconds = 0;

  std::string appIdentifier, appName, appVersion, appBuild;

  std::vector<std::uint64_t> frames;  // the crashed thread, innermost first
  std::optional<Exception> exception;
  std::vector<LoadedImage> images;    // the main program first

  static std::optional<CrashReport> decode(std::string_view bytes, OptionalError* error = nullptr);
  static std::optional<CrashReport> decode(const Bytes& bytes, OptionalError* error = nullptr) {
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
  }

  // The crash log (see above).
  std::string crashLog() const;
  // "Uncaught exception's reason", or "Signal <n> was raised." without one.
  std::string reason() const;
};

// "SIGSEGV", "SIGABRT" ...; "signal <n>" for others.
std::string signalName(int signal);

}  // namespace platform
