// PendingAnswer: one answer handed from the thread that produces it (a
// request's callback, a worker) to a thread that blocks until it comes, for
// at most a time limit of the platform clock (virtual in tests). The limit
// starts when the pending answer is made, before the question goes out.
//
//   auto pending = platform::PendingAnswer<bool>::start(10);
//   book->requestAccess([pending](bool granted, auto&) { pending->answer(granted); });
//   std::optional<bool> granted = pending->wait();  // nothing: no answer in time
//
// Threads: `answer` from any thread, `wait` from one thread. In virtual time
// the limit passes only when some other thread moves the clock.
// Ownership: shared; whoever answers holds it, so a late answer finds it and
// is dropped.
// Failure: none; the first answer counts, later ones and answers after the
// limit are dropped.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/core/clock.h"
#include "platform/core/weak_ptr.h"

namespace platform {

template <typename T>
class PendingAnswer {
 public:
  static std::shared_ptr<PendingAnswer> start(double limitSeconds) {
    auto pending = std::make_shared<PendingAnswer>();
    pending->timer_ =
        Clock::schedule(limitSeconds, bindWeak(std::weak_ptr<PendingAnswer>(pending), &PendingAnswer::expire));
    return pending;
  }

  void answer(T value) {
    std::lock_guard lock(mu_);
    if (!value_ && !expired_) value_ = std::move(value);
    cv_.notify_all();
  }

  // Blocks until the answer or the limit; nothing when the limit came first.
  std::optional<T> wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return value_ || expired_; });
    Clock::cancel(timer_);
    return std::move(value_);
  }

 private:
  void expire() {
    std::lock_guard lock(mu_);
    expired_ = true;
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
  bool expired_ = false;
  Clock::TimerId timer_ = 0;
};

}  // namespace platform
