/*
 * Runs queued steps for a weakly held target one by one on a background worker, posting each to
 * the main thread and pausing while the application is in the background. The queue object, its
 * worker and GLWApp's listener list share one State: the queue appends, the worker dequeues, and
 * foreground notices wake a paused worker. The constructor registers the listener and starts the
 * worker; the worker ends at an end marker or a stop, and the destructor stops, joins the worker
 * and unregisters.
 */
#include "print/Utilities/GLWUIQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "print/Utilities/GLWApp.h"

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
// Counts running workers across all queues; each is counted before its thread starts and uncounted
// after runWorker returns.
std::atomic<std::size_t> gLiveWorkers{0};

}  // namespace

void GLWInvocation::invoke() const {
  if (auto t = target.lock()) t->perform(selector, first, second);
}

// What the queue shares with its worker and with GLWApp's listener list.
class GLWUIQueue::State : public AppListener {
 public:
  explicit State(std::weak_ptr<GLWUIQueueTarget> target) : target(std::move(target)) {}

  void appEnteredBackground() override {}
  void appEnteredForeground() override {
    std::lock_guard<std::mutex> hold(bgLock);
    bgWake.notify_all();
  }

  void append(GLWUIQueueItem item) {
    std::lock_guard<std::mutex> hold(queueLock);
    queue.push_back(std::move(item));
    queueWake.notify_all();
  }

  std::optional<GLWUIQueueItem> dequeue() {
    std::unique_lock<std::mutex> hold(queueLock);
    // Once stopped, dequeue returns nothing even when items remain, so they are never run.
    queueWake.wait(hold, [&] { return !queue.empty() || ended.load(); });
    if (ended.load()) return std::nullopt;
    GLWUIQueueItem item = std::move(queue.front());
    queue.pop_front();
    return item;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> hold(queueLock);
      ended.store(true);
      queueWake.notify_all();
    }
    // The flag is set before the foreground wait's lock is taken, so a worker
    // testing it under that lock cannot miss the wake.
    std::lock_guard<std::mutex> hold(bgLock);
    bgWake.notify_all();
  }

  // Waits while the application is in the background; false when the queue
  // was stopped meanwhile.
  bool waitForForeground() {
    std::unique_lock<std::mutex> hold(bgLock);
    if (GLWApp::isInBackground() && !ended.load()) {
      waitingForForeground.store(true);
      bgWake.wait(hold, [&] { return !GLWApp::isInBackground() || ended.load(); });
      waitingForForeground.store(false);
    }
    return !ended.load();
  }

  void didPost() {
    std::lock_guard<std::mutex> hold(endLock);
    // Counted under endLock so waitUntilPosted cannot check the count and then miss this wake.
    posted.fetch_add(1);
    endWake.notify_all();
  }

  void finished() {
    std::lock_guard<std::mutex> hold(endLock);
    workerEnded = true;
    endWake.notify_all();
  }

  const std::weak_ptr<GLWUIQueueTarget> target;
  mutable std::mutex queueLock;
  std::condition_variable queueWake;
  std::deque<GLWUIQueueItem> queue;
  std::atomic<bool> ended{false};

  std::mutex bgLock;
  std::condition_variable bgWake;
  std::atomic<bool> waitingForForeground{false};

  std::atomic<std::size_t> posted{0};
  mutable std::mutex endLock;
  mutable std::condition_variable endWake;
  bool workerEnded = false;
};

namespace {

void runWorker(const std::shared_ptr<GLWUIQueue::State>& state) {
  while (auto item = state->dequeue()) {
    // Text items other than the end marker are logged and dropped; an invocation whose selector is
    // the end marker also ends the worker.
    if (auto* text = std::get_if<std::string>(&*item)) {
      if (*text == kGLWUIQueueEndMarker) break;
      platform::logWarning(kLog, "a UI queue item \"" + *text + "\" is no step; dropped");
      continue;
    }
    auto& invocation = std::get<GLWInvocation>(*item);
    if (invocation.selector == kGLWUIQueueEndMarker) break;
    // Each step waits for the foreground first; a stop during that wait ends the worker before
    // this step is posted.
    if (!state->waitForForeground()) break;
    std::shared_ptr<GLWUIQueueTarget> target = invocation.target.lock();
    // Whether the target answers is decided here, on the worker; the main thread only invokes, and
    // invoke locks the weak target again.
    const bool answers = target && target->respondsTo(invocation.selector);
    // The target is let go on the main thread: when this was its last hold,
    // it goes there (and ends this queue there), never on this thread.
    platform::DispatchQueue::main().async(
        [target = std::move(target), invocation = std::move(invocation), answers]() mutable {
          target.reset();
          if (answers) invocation.invoke();
        });
    // Counted once posted, not once run on the main thread.
    state->didPost();
  }
  // Whatever ends the loop, the state is marked stopped, the listener removed, and finished wakes
  // waitForWorkerEnd.
  state->stop();
  GLWApp::dontNotifyMe(static_cast<const AppListener*>(state.get()));
  state->finished();
}

}  // namespace

GLWUIQueue::GLWUIQueue(std::weak_ptr<GLWUIQueueTarget> target)
    : state_(std::make_shared<State>(std::move(target))) {
  GLWApp::notifyMe(state_);
  gLiveWorkers.fetch_add(1);
  // The thread holds its own share of the state, so the state outlives the queue while the worker
  // still runs, as after a detach.
  worker_ = std::thread([state = state_] {
    runWorker(state);
    gLiveWorkers.fetch_sub(1);
  });
}

GLWUIQueue::~GLWUIQueue() {
  state_->stop();
  if (worker_.joinable()) {
    // When the queue is destroyed on its own worker, joining would wait on the calling thread
    // itself, so it is detached.
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();  // the last hold went on the worker itself: it ends by itself
    else
      worker_.join();
  }
  GLWApp::dontNotifyMe(static_cast<const AppListener*>(state_.get()));
}

void GLWUIQueue::enqueueWithSelector(std::string selector) {
  enqueueWithSelector(std::move(selector), platform::Value(), platform::Value());
}

void GLWUIQueue::enqueueWithSelector(std::string selector, platform::Value object) {
  enqueueWithSelector(std::move(selector), std::move(object), platform::Value());
}

void GLWUIQueue::enqueueWithSelector(std::string selector, platform::Value object1, platform::Value object2) {
  GLWInvocation invocation{state_->target, std::move(selector), {}, {}};
  // Null arguments are skipped: with a null first and a non-null second, e.g. (s, null, X), X
  // becomes the first argument and the second stays empty.
  if (!object1.isNull()) {
    invocation.first = std::move(object1);
    invocation.second = std::move(object2);
  } else if (!object2.isNull()) {
    invocation.first = std::move(object2);
  }
  state_->append(std::move(invocation));
}

void GLWUIQueue::enqueue(GLWUIQueueItem item) { state_->append(std::move(item)); }

void GLWUIQueue::enqueueWithInvocation(GLWInvocation invocation) { state_->append(std::move(invocation)); }

std::size_t GLWUIQueue::count() const {
  std::lock_guard<std::mutex> hold(state_->queueLock);
  return state_->queue.size();
}

std::optional<GLWUIQueueItem> GLWUIQueue::dequeue() { return state_->dequeue(); }

void GLWUIQueue::stopBlocking() { state_->stop(); }

std::size_t GLWUIQueue::postedCount() const { return state_->posted.load(); }

bool GLWUIQueue::isWaitingForForeground() const { return state_->waitingForForeground.load(); }

// False when the time runs out before the worker has finished.
bool GLWUIQueue::waitForWorkerEnd(double seconds) const {
  std::unique_lock<std::mutex> hold(state_->endLock);
  return state_->endWake.wait_for(hold, std::chrono::duration<double>(seconds),
                                  [&] { return state_->workerEnded; });
}

std::size_t GLWUIQueue::liveWorkerCount() { return gLiveWorkers.load(); }

bool GLWUIQueue::waitUntilPosted(std::size_t steps, double seconds) const {
  std::unique_lock<std::mutex> hold(state_->endLock);
  return state_->endWake.wait_for(hold, std::chrono::duration<double>(seconds),
                                  [&] { return state_->posted.load() >= steps; });
}
