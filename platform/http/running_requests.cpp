/*
 * Keeps one process-wide count of running requests and a map of observer callbacks behind a single
 * mutex. increment and decrement change the count under the lock, then post a main-queue task that
 * rereads the count and calls each observer, so several quick changes can reach observers as one
 * value. observe files the callback under a new id, and its Token erases that id when reset, moved
 * over or destroyed.
 */
#include "platform/http/running_requests.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/check.h"
#include "platform/core/dispatch.h"

namespace platform {
namespace {

struct Registry {
  std::mutex mu;
  int count = 0;
  std::uint64_t lastId = 0;
  std::map<std::uint64_t, std::shared_ptr<RepeatingCallback<void(int)>>> observers;
};

Registry& registry() {
  // Never deleted, so a Token destroyed during static teardown at exit still finds a live
  // registry.
  static Registry* r = new Registry();  // lives for the whole process
  return *r;
}

// Tells the observers, on the main queue, the count as it is when they run.
void announce() {
  DispatchQueue::main().async([] {
    Registry& r = registry();
    std::vector<std::shared_ptr<RepeatingCallback<void(int)>>> observers;
    int count;
    {
      std::lock_guard lock(r.mu);
      count = r.count;
      // Observers are copied out and called only after the lock is released, so one that calls
      // count, observe or reset does not deadlock on the non-recursive mutex.
      for (auto& [id, o] : r.observers) observers.push_back(o);
    }
    for (auto& o : observers) (*o)(count);
  });
}

}  // namespace

RunningRequests::Token& RunningRequests::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void RunningRequests::Token::reset() {
  if (!id_) return;
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.observers.erase(std::exchange(id_, 0));
}

int RunningRequests::count() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  return r.count;
}

RunningRequests::Token RunningRequests::observe(RepeatingCallback<void(int count)> observer) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  // Pre-increment means the first id is 1, so an id of 0 can mark an empty Token.
  const std::uint64_t id = ++r.lastId;
  r.observers.emplace(id, std::make_shared<RepeatingCallback<void(int)>>(std::move(observer)));
  return Token(id);
}

void RunningRequests::increment() {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    ++r.count;
  }
  announce();
}

void RunningRequests::decrement() {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    // At zero the count is left unchanged and no announcement is posted.
    if (r.count == 0) {
      checkFailed("RunningRequests::decrement without a running request");
      return;
    }
    --r.count;
  }
  announce();
}

}  // namespace platform
