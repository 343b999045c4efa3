// The crash reporter's crash-time half (internal to platform/crash).
//
// Everything in crash_writer.cpp may run inside a signal handler of a crashed
// process, where any lock (the allocator's included) may be held forever. So
// that file calls only functions on POSIX's async-signal-safe list, plus
// `backtrace` (primed at install) and `gettid`; it is built without
// exceptions and without sanitizer instrumentation, and a test reads its
// object file's undefined symbols with `nm` against that list.
//
// The storage below is reserved in static memory. The install-time half
// (crash_reporter.cpp) fills the paths, the application record and the image
// records before the handlers are installed; the terminate handler fills the
// kept exception; the signal handler only reads them and writes the report.
//
// Threads: the image records are double-buffered: the install-time half
// writes the unpublished buffer and then publishes it with one atomic store,
// so a crash on another thread meanwhile reads the previous whole list.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/crash/crash_info.h"
#include "platform/crash/crash_report_format.h"

namespace platform::crash_internal {

// The signals whose crash the reporter writes down.
inline constexpr int kReporterSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

inline constexpr std::size_t kApplicationRecordCapacity = 4096;
inline constexpr std::size_t kImageRecordsCapacity = 256 * 1024;
inline constexpr std::size_t kTypeNameCapacity = 512;
inline constexpr std::size_t kReasonCapacity = 4096;

// Appends report fields to a fixed buffer; past its capacity it only sets
// `overflow`.
struct Encoder {
  unsigned char* out;
  std::size_t capacity;
  std::size_t size = 0;
  bool overflow = false;

  void bytes(const void* data, std::size_t n);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void text(const char* data, std::size_t n);
  // A record: `beginRecord` answers a mark that `endRecord` takes to fill in
  // the record's length.
  std::size_t beginRecord(std::uint32_t tag);
  void endRecord(std::size_t mark);
};

struct ImageRecords {
  std::size_t size;
  unsigned char bytes[kImageRecordsCapacity];
};

struct KeptException {
  char typeName[kTypeNameCapacity];
  char reason[kReasonCapacity];
  void* frames[crash_format::kMaxFrames];
  int frameCount;
};

struct Storage {
  char reportPath[PATH_MAX];
  char temporaryPath[PATH_MAX];
  std::size_t applicationSize;
  unsigned char application[kApplicationRecordCapacity];  // one encoded record
  ImageRecords images[2];                                 // encoded image records
  std::atomic<int> publishedImages;                       // index into `images`

  std::atomic<bool> exceptionClaimed;  // a terminate handler is filling `exception`
  std::atomic<bool> exceptionKept;     // `exception` is whole
  KeptException exception;

  std::atomic<PostCrashCallback> callback;
  std::atomic<void*> callbackContext;
  std::atomic<unsigned> watchdogSeconds;

  std::atomic<pid_t> crashingThread;  // 0 until a crash begins
  std::atomic<int> crashSignal;
};

extern Storage gStorage;

// The handler installed for kReporterSignals (SA_SIGINFO, SA_ONSTACK).
void onCrashSignal(int signal, siginfo_t* info, void* context);

}  // namespace platform::crash_internal
