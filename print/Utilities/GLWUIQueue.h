// GLWUIQueue: a kit screen's queue of UI steps. A task's answer may come
// while the application is in the background (the user is paying in another
// application); the screen does not touch its views from the answer but
// enqueues one of its `ui...` steps ("uiLoginSucceededWithData:") with up to
// two arguments. One worker thread per queue takes the steps first in, first
// out, waits while the application is in the background (`GLWApp`), asks the
// target whether it has the step and posts it to the main thread, without
// waiting for it to run; the main thread runs them in the order posted.
//
// - Arguments of `enqueueWithSelector`: both present, the step gets them in
//   that order; only the first, the first; only the second, the second
//   becomes the first argument; neither, none. An absent argument is a null
//   `Value`.
// - The end marker "DONE" (a text item, or a step of that name) ends the
//   worker; what waits behind it stays in the queue (`count` tells it) and
//   never runs. Any other text item is not a step: it is dropped.
// - `stopBlocking` ends the queue: a blocked `dequeue` wakes with nothing,
//   later ones answer nothing at once (even with items left), and a worker
//   waiting for the foreground gives up. The destructor stops the queue and
//   joins its worker, so a screen that owns its queue ends it when it goes.
// - The queue holds its target weakly: a step whose screen is gone is not
//   run. The worker lets go of the target only on the main thread, so a
//   screen is never destroyed on its own worker.
//
// Threads: enqueueing, `count`, `dequeue` and `stopBlocking` from any
// thread; the queue is made and destroyed on the main thread (its listener
// hears the application on the main thread). The target's `respondsTo` is
// asked on the worker thread (answer from a fixed table); `perform` runs on
// the main thread. Ownership: the screen owns the queue; the queue owns its
// worker thread and shares its inner state with it and with `GLWApp`'s
// listener list until the worker ends. Failure: nothing is reported to the
// caller; a step the target does not have is dropped silently.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/core/value.h"

inline constexpr const char* kGLWUIQueueEndMarker = "DONE";

// The object whose steps a queue runs: the screen, answering from a table of
// its `ui...` steps (there is no run-time lookup by name).
class GLWUIQueueTarget {
 public:
  virtual ~GLWUIQueueTarget() = default;
  // Whether the target has the step; asked on the worker thread.
  virtual bool respondsTo(std::string_view selector) const = 0;
  // Runs the step on the main thread; absent arguments are null.
  virtual void perform(std::string_view selector, const platform::Value& first, const platform::Value& second) = 0;
};

// One step: the target, the step's name and its arguments.
struct GLWInvocation {
  std::weak_ptr<GLWUIQueueTarget> target;
  std::string selector;
  platform::Value first;
  platform::Value second;
  // Runs the step when the target lives (main thread).
  void invoke() const;
};

using GLWUIQueueItem = std::variant<GLWInvocation, std::string>;

class GLWUIQueue {
 public:
  // Registers with `GLWApp`, then starts the worker. Main thread.
  explicit GLWUIQueue(std::weak_ptr<GLWUIQueueTarget> target);
  ~GLWUIQueue();
  GLWUIQueue(const GLWUIQueue&) = delete;
  GLWUIQueue& operator=(const GLWUIQueue&) = delete;

  void enqueueWithSelector(std::string selector);
  void enqueueWithSelector(std::string selector, platform::Value object);
  void enqueueWithSelector(std::string selector, platform::Value object1, platform::Value object2);
  void enqueue(GLWUIQueueItem item);
  void enqueueWithInvocation(GLWInvocation invocation);

  std::size_t count() const;
  bool empty() const { return count() == 0; }
  // The first item; blocks while the queue is empty and not stopped;
  // nothing once stopped.
  std::optional<GLWUIQueueItem> dequeue();
  void stopBlocking();

  // Observations for tests: steps posted to the main thread so far, whether
  // the worker waits for the foreground now, and a bounded wait for the
  // worker's end (true when it ended).
  std::size_t postedCount() const;
  bool isWaitingForForeground() const;
  bool waitForWorkerEnd(double seconds) const;
  bool waitUntilPosted(std::size_t steps, double seconds) const;
  // Worker threads of all queues that have not ended yet.
  static std::size_t liveWorkerCount();

  class State;

 private:
  std::shared_ptr<State> state_;
  std::thread worker_;
};
