// FatalSignalHandlers: one handler for a set of fatal signals (SIGSEGV,
// SIGABRT ...), run on an alternate signal stack so that a stack overflow can
// still be handled.
//
// `install` sets the handler (SA_SIGINFO | SA_ONSTACK) for every signal of the
// set and keeps the actions that were there; installing again while installed
// changes nothing. `uninstall` gives the kept actions back. The crash reporter
// uses one set; the trackers' own crash capture may use another (with
// SIGPIPE).
//
// Alternate stack: a signal stack is per thread. `install` gives the calling
// thread one of 256 KiB (with a guard page below it) unless the thread already
// has one at least that large; `uninstall` on that thread puts the thread's
// previous stack back. Other threads handle fatal signals on their own stacks,
// so their stack overflows end the process without the handler.
//
// Threads: install and uninstall from any thread (one lock per object).
// Ownership: the stack memory is mapped once and kept for the process (a
// thread may still be running on it).
// Failure: `install` answers false with an error (kCrashReporterErrorDomain,
// the errno as code) when an action cannot be set, and leaves every action as
// it was; a missing alternate stack is not an error.
#pragma once

#include <signal.h>

#include <mutex>
#include <vector>

#include "platform/core/error.h"

namespace platform {

inline constexpr const char* kCrashReporterErrorDomain = "PlimboCrashReporterErrorDomain";

class FatalSignalHandlers {
 public:
  using Handler = void (*)(int signal, siginfo_t* info, void* context);

  explicit FatalSignalHandlers(std::vector<int> signals);
  ~FatalSignalHandlers();
  FatalSignalHandlers(const FatalSignalHandlers&) = delete;
  FatalSignalHandlers& operator=(const FatalSignalHandlers&) = delete;

  bool install(Handler handler, OptionalError* error = nullptr);
  void uninstall();
  bool isInstalled() const;
  const std::vector<int>& signals() const { return signals_; }

 private:
  mutable std::mutex mu_;
  std::vector<int> signals_;
  std::vector<struct sigaction> previous_;
  bool installed_ = false;
  bool stackReplaced_ = false;
  stack_t previousStack_{};
};

}  // namespace platform
