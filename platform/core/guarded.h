// Guarded<T>: a value and the mutex that guards it, reachable only through
// the lock, in place of a mutex member beside the fields it guards and a
// locked getter and setter for each.
//
//   platform::Guarded<Settings> settings_;
//   std::string Device::model() const { return settings_.lock()->model; }
//   void Device::setModel(std::string m) { settings_.lock()->model = std::move(m); }
//   settings_.with([](Settings& s) { s.width = 375; s.height = 667; });
//
// `lock()` answers an accessor that holds the lock while it lives (one
// statement, or a named accessor for a few): do not call out to unknown code,
// post notifications or wait on other locks while holding it.
//
// Threads: every call from any thread. Failure: none.
#pragma once

#include <mutex>
#include <utility>

namespace platform {

template <typename T>
class Guarded {
 public:
  template <typename V>
  class Access {
   public:
    Access(std::mutex& mu, V& value) : lock_(mu), value_(&value) {}
    V* operator->() const { return value_; }
    V& operator*() const { return *value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    V* value_;
  };

  template <typename... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Access<T> lock() { return Access<T>(mu_, value_); }
  Access<const T> lock() const { return Access<const T>(mu_, value_); }

  // A copy of the value.
  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  // Runs `f` with the value under the lock; answers what f answers.
  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }
  template <typename F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

}  // namespace platform
