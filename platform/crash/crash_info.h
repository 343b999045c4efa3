// CrashInfo and PostCrashCallback: what the crash reporter hands to the code
// that runs in a crashed process after its report is on disk.
//
// The callback is a plain function with a context pointer (not a
// std::function) so that the signal handler can read it with one atomic load
// while other threads may be changing it.
//
// Threads: the callback runs once, on the crashed thread, inside the signal
// handler, while other threads may still run. Any lock (the allocator's
// included) may be held by a thread that will never release it, so the
// callback may hang; the reporter's watchdog then ends the process with the
// original signal. The crash handlers are already reset to the default
// actions, so a crash inside the callback ends the process at once.
// Ownership: `reportPath` points into storage that the reporter keeps for the
// life of the process.
#pragma once

#include <cstdint>

namespace platform {

struct CrashInfo {
  int signal = 0;                  // SIGSEGV, SIGABRT ...
  int code = 0;                    // the signal's si_code
  std::uintptr_t faultAddress = 0; // si_addr (meaningful for faults only)
  const char* reportPath = "";     // the complete report, already renamed into place
};

using PostCrashCallback = void (*)(const CrashInfo& info, void* context);

}  // namespace platform
