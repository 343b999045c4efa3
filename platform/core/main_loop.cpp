#include "platform/core/main_loop.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "platform/core/awaited_answers.h"
#include "platform/core/check.h"
#include "platform/core/clock.h"

namespace platform {

struct MainLoop::Impl {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Block> queue;
  std::atomic<std::thread::id> mainThread{};
  bool quitting = false;
  int depth = 0;  // nested pumping

  // Runs one block if any is ready; false when the queue was empty.
  bool runOne() {
    Block b;
    {
      std::lock_guard lock(mu);
      if (queue.empty()) return false;
      b = std::move(queue.front());
      queue.pop_front();
    }
    b();
    return true;
  }
};

MainLoop& MainLoop::shared() {
  static MainLoop* loop = new MainLoop();  // lives for the whole process
  return *loop;
}

MainLoop::Impl& MainLoop::impl() const {
  static Impl* impl = new Impl();
  return *impl;
}

void MainLoop::post(Block block) {
  Impl& m = impl();
  std::lock_guard lock(m.mu);
  m.queue.push_back(std::move(block));
  m.cv.notify_all();
}

void MainLoop::postAfter(double seconds, Block block) {
  Clock::schedule(seconds, [this, b = std::move(block)]() mutable { post(std::move(b)); });
}

void MainLoop::sync(Block block) {
  if (isMainThread()) {
    block();
    return;
  }
  Semaphore done;
  post([&] {
    block();
    done.signal();
  });
  done.wait();
}

bool MainLoop::isMainThread() const {
  return impl().mainThread.load() == std::this_thread::get_id();
}

bool MainLoop::hasMainThread() const { return impl().mainThread.load() != std::thread::id{}; }

void MainLoop::bindToCurrentThread() { impl().mainThread.store(std::this_thread::get_id()); }

void MainLoop::run() {
  Impl& m = impl();
  bindToCurrentThread();
  for (;;) {
    Block b;
    {
      std::unique_lock lock(m.mu);
      m.cv.wait(lock, [&] { return m.quitting || !m.queue.empty(); });
      if (m.quitting) {
        m.quitting = false;
        return;
      }
      b = std::move(m.queue.front());
      m.queue.pop_front();
    }
    b();
  }
}

void MainLoop::quit() {
  Impl& m = impl();
  std::lock_guard lock(m.mu);
  m.quitting = true;
  m.cv.notify_all();
}

std::size_t MainLoop::runUntilIdle() {
  Impl& m = impl();
  if (m.mainThread.load() == std::thread::id{}) bindToCurrentThread();
  assertOnMain();
  std::size_t n = 0;
  while (m.runOne()) ++n;
  return n;
}

bool MainLoop::runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
  Impl& m = impl();
  if (m.mainThread.load() == std::thread::id{}) bindToCurrentThread();
  assertOnMain();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    while (m.runOne()) {
      if (pred()) return true;
    }
    if (pred()) return true;
    std::unique_lock lock(m.mu);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake for new posts, and at least every few milliseconds to re-check
    // conditions that change without a post.
    m.cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m.queue.empty(); });
  }
}

bool MainLoop::runNestedUntil(const std::function<bool()>& pred, double seconds) {
  Impl& m = impl();
  if (m.mainThread.load() == std::thread::id{}) bindToCurrentThread();
  assertOnMain();
  const double limit = seconds > 0 ? seconds : 0;
  const double deadline = Clock::monotonic() + limit;
  // In virtual time an owed answer that never comes must not hold the wait
  // for ever: the same number of real seconds ends it too.
  const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  for (;;) {
    while (m.runOne()) {
      if (pred()) return true;
    }
    if (pred()) return true;
    const double left = deadline - Clock::monotonic();
    if (left <= 0 || std::chrono::steady_clock::now() >= realDeadline) return false;
    if (Clock::isVirtual()) {
      bool quiet;
      {
        std::lock_guard lock(m.mu);
        quiet = m.queue.empty();
      }
      if (quiet && AwaitedAnswers::settled() && waitUntilWorkersIdle(0)) {
        const double next = Clock::nextDueIn();
        Clock::advance(next >= 0 && next < left ? next : left);
        continue;
      }
    }
    std::unique_lock lock(m.mu);
    // Real time: sleep until a post or the deadline. Virtual time: wake for
    // posts, and every few milliseconds to look at the owed answers again.
    const double slice = Clock::isVirtual() ? 0.005 : std::min(left, 0.05);
    m.cv.wait_for(lock, std::chrono::duration<double>(slice), [&] { return !m.queue.empty(); });
  }
}

void MainLoop::advanceTime(double seconds) {
  runUntilIdle();
  Clock::advance(seconds, [this] { runUntilIdle(); });
  runUntilIdle();
}

void MainLoop::reset() {
  Impl& m = impl();
  std::lock_guard lock(m.mu);
  m.queue.clear();
}

}  // namespace platform
