// Observable<T>: a property whose changes can be observed (the platform's
// key-value observing, as the system uses it: an observer is told the old and
// the new value after every set).
//
// The value sits in the property itself; the list of observers is made by
// the first `observe`, so a property nobody watches costs no allocation and
// a set moves its value in without copying it.
//
// Threads: get and set from any thread; observers run synchronously on the
// thread that sets, after the value changed, outside the property's locks (an
// observer may read the property, or set it again).
// Ownership: the property is neither copied nor moved (it lives where its
// owner is). `observe` answers a token; the observer is removed when the
// token is destroyed or reset, so an owner keeps the token as a member. A
// token may outlive the property: it then removes nothing.
// Failure: none.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

template <typename T>
class Observable {
  struct Observers;

 public:
  using Observer = std::function<void(const T& oldValue, const T& newValue)>;

  class Token {
   public:
    Token() = default;
    Token(Token&&) noexcept = default;
    Token& operator=(Token&&) noexcept = default;
    ~Token() { reset(); }
    void reset() {
      if (auto s = observers_.lock()) {
        std::lock_guard lock(s->mu);
        s->list.erase(id_);
      }
      observers_.reset();
    }

   private:
    friend class Observable;
    Token(std::weak_ptr<Observers> s, std::uint64_t id) : observers_(std::move(s)), id_(id) {}
    std::weak_ptr<Observers> observers_;
    std::uint64_t id_ = 0;
  };

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

  // Sets the value and tells every observer (also when the value is equal, as
  // the platform does for a plain setter).
  void set(T value) {
    std::vector<std::shared_ptr<Observer>> toTell;
    T old;
    {
      std::lock_guard lock(mu_);
      if (observers_) {
        std::lock_guard listLock(observers_->mu);
        toTell.reserve(observers_->list.size());
        for (auto& [id, o] : observers_->list) toTell.push_back(o);
      }
      if (toTell.empty()) {
        std::swap(value_, value);  // the old value is freed outside the lock
        return;
      }
      old = std::exchange(value_, value);
    }
    for (auto& o : toTell) (*o)(old, value);
  }

  // With `initial`, the observer is also called at once with the current value
  // as both old and new.
  [[nodiscard]] Token observe(Observer observer, bool initial = false) {
    auto o = std::make_shared<Observer>(std::move(observer));
    std::uint64_t id;
    T current;
    std::shared_ptr<Observers> observers;
    {
      std::lock_guard lock(mu_);
      if (!observers_) observers_ = std::make_shared<Observers>();
      observers = observers_;
      std::lock_guard listLock(observers->mu);
      id = ++observers->lastId;
      observers->list.emplace(id, o);
      if (initial) current = value_;
    }
    if (initial) (*o)(current, current);
    return Token(observers, id);
  }

 private:
  struct Observers {
    std::mutex mu;
    std::map<std::uint64_t, std::shared_ptr<Observer>> list;
    std::uint64_t lastId = 0;
  };

  mutable std::mutex mu_;
  T value_{};
  std::shared_ptr<Observers> observers_;  // made by the first observe
};

}  // namespace platform
