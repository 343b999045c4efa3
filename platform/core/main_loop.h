// MainLoop: the phone's main thread.
//
// Work posted here runs, one block at a time and in order of posting, on the
// thread that pumps the loop: `run` in a program, the `runUntilIdle` /
// `runUntil` / `advanceTime` calls in tests. The first thread that pumps the
// loop (or calls `bindToCurrentThread`) is the main thread from then on.
//
// Tests drive it deterministically:
//   - `runUntilIdle()` runs every block that is ready now, including blocks
//     they post, and returns how many ran;
//   - `runUntil(pred, timeout)` pumps until `pred()` holds (for work arriving
//     from worker threads), giving up after `timeout` real seconds;
//   - `advanceTime(s)` moves the virtual clock (Clock::useVirtualTime) and runs
//     each delayed post and timer at its due time.
//
// A nested wait (`runNestedUntil(pred, seconds)`, main thread only) is what
// code on the main thread uses to wait synchronously for an answer that
// arrives through the loop (a token fetched over the network): it runs every
// ready block, in order, until `pred()` holds or `seconds` of the platform
// clock have passed, and answers whether `pred()` held. In real time it
// sleeps between posts. In virtual time it moves the clock itself, but only
// at quiescence: no block is ready, the worker pool is idle, and every answer
// owed to the loop (platform/core/awaited_answers.h) is held back by its far
// side; it then jumps to the next scheduled item or its deadline, whichever
// comes first. An answer on its way is waited for in real time, so a token
// that arrives over loopback ends the wait at once and the clock stands
// still; an owed answer that never comes ends the wait after the same number
// of real seconds. Off the main thread, `PendingAnswer` (pending_answer.h) serves.
//
// Threads: post/sync from any thread; the pumping calls only on the main thread
// (a check in the checked builds, see check.h).
// Failure: `sync` called on the main thread runs the block at once instead of
// deadlocking; `runUntil` answers false on timeout.
#pragma once

#include <functional>

#include "platform/core/dispatch.h"

namespace platform {

class MainLoop {
 public:
  static MainLoop& shared();

  void post(Block block);
  void postAfter(double seconds, Block block);
  // Runs the block on the main thread and waits for it.
  void sync(Block block);

  bool isMainThread() const;
  // False until a thread pumped the loop or bound itself to it.
  bool hasMainThread() const;
  void bindToCurrentThread();

  // Pumps until `quit`.
  void run();
  void quit();
  std::size_t runUntilIdle();
  bool runUntil(const std::function<bool()>& pred, double timeoutSeconds = 10);
  // Virtual time only: advances the clock, pumping at every due item and at the end.
  void advanceTime(double seconds);
  // The nested wait (see above); false when the time ran out first.
  bool runNestedUntil(const std::function<bool()>& pred, double seconds);
  // Drops every queued block (between tests).
  void reset();

 private:
  MainLoop() = default;
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;
  struct Impl;
  Impl& impl() const;
};

// True when called on the main thread.
inline bool isMainThread() { return MainLoop::shared().isMainThread(); }

}  // namespace platform
