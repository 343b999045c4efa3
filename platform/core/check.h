// Checks: conditions the code relies on that a wrong caller could break: a
// call on the wrong thread or queue, a completion answered twice, a weak
// pointer used off its owner's sequence.
//
// They are active in the development build (no NDEBUG) and in the sanitized
// build (PLIMBO_CHECKS, set by PLIMBO_SANITIZE); release builds skip the
// sequence checks entirely. A failed check logs the reason (category "check",
// error level, with the caller's file and line) and, in the checked builds,
// aborts, so that a wrong-thread call fails a test instead of racing.
//
//   void QMUploader::start() {
//     platform::assertOnMain();           // "runs on the main queue"
//     ...
//   }
//   void Store::flushLocked() { platform::assertOnQueue(*queue_); ... }
//
// Tests that want to see a failure without dying hold a `CheckFailureCapture`:
// while it lives, failed checks are recorded there and the caller goes on.
//
// Threads: every call from any thread; the capture is process-wide (the newest
// one gets the failures).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dispatch.h"

#if !defined(PLIMBO_CHECKS) && !defined(NDEBUG)
#define PLIMBO_CHECKS 1
#endif

namespace platform {

#if defined(PLIMBO_CHECKS)
inline constexpr bool kChecksEnabled = true;
#else
inline constexpr bool kChecksEnabled = false;
#endif

// The place of a call, taken as a defaulted argument (`SourceLocation::current()`
// at the caller). Our own small form of the standard's, which not every
// compiler of the project offers.
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return {file, line};
  }
  constexpr const char* file_name() const { return file; }
  constexpr int line() const { return lineNumber; }

  const char* file = "";
  int lineNumber = 0;
};

// Reports a failed check (see above).
void checkFailed(std::string_view what, SourceLocation where = SourceLocation::current());

// The sequence the calling thread runs on: the main thread, the serial queue
// whose block it runs, or else the thread itself. Two calls answer the same
// value exactly when they run on one sequence.
std::uintptr_t currentSequence();

// True on the main thread, and also before any thread became the main thread
// (MainLoop: nothing pumped or bound yet).
bool onMainSequence();

// The calling thread must be the main thread.
inline void assertOnMain(SourceLocation where = SourceLocation::current()) {
  if constexpr (kChecksEnabled) {
    if (!onMainSequence()) checkFailed("must run on the main thread", where);
  }
}

// The calling thread must not be the main thread (a call that blocks until
// the main queue has run something).
inline void assertNotOnMain(SourceLocation where = SourceLocation::current()) {
  if constexpr (kChecksEnabled) {
    if (onMainSequence()) checkFailed("must not run on the main thread", where);
  }
}

// The calling thread must be running a block of `queue` (the main thread for
// the main queue).
inline void assertOnQueue(const DispatchQueue& queue, SourceLocation where = SourceLocation::current()) {
  if constexpr (kChecksEnabled) {
    if (!queue.isCurrent()) checkFailed("must run on the queue \"" + queue.label() + "\"", where);
  }
}

class CheckFailureCapture {
 public:
  CheckFailureCapture();
  ~CheckFailureCapture();
  CheckFailureCapture(const CheckFailureCapture&) = delete;
  CheckFailureCapture& operator=(const CheckFailureCapture&) = delete;

  // The failures seen so far, as "<what> (<file>:<line>)".
  std::vector<std::string> failures() const;

 private:
  friend void checkFailed(std::string_view, SourceLocation);
  struct State;
  std::unique_ptr<State> state_;
  CheckFailureCapture* previous_;
};

}  // namespace platform
