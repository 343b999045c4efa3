// RunningRequests: the process-wide count of HTTP requests running now, with
// observers (the status bar's network-activity indicator follows it).
//
// A request operation (request_operation.h) counts from its start or resume
// until it finishes, fails, is cancelled or is paused; every URLConnection
// runs one, so web pages count too. A redirect chain is one request.
//
// Threads: `count` and `observe` from any thread; the counting is done by the
// operations on whichever thread starts, pauses or finishes them. Observers
// run on the main queue, each time with the count as it is then (after one
// or more changes; two calls may carry the same count).
// Ownership: `observe` answers a token; the observer is removed when the
// token is destroyed or reset.
// Failure: none.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/callback.h"

namespace platform {

class RunningRequests {
 public:
  class Token {
   public:
    Token() = default;
    Token(Token&&) noexcept = default;
    Token& operator=(Token&&) noexcept;
    ~Token() { reset(); }
    void reset();

   private:
    friend class RunningRequests;
    explicit Token(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
  };

  static int count();
  [[nodiscard]] static Token observe(RepeatingCallback<void(int count)> observer);

  // The operations' side: one more running, one fewer.
  static void increment();
  static void decrement();
};

}  // namespace platform
