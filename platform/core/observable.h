// Observable<T>: a property whose changes can be observed (the platform's
// key-value observing, as the system uses it: an observer is told the old and
// the new value after every set).
//
// Threads: get and set from any thread; observers run synchronously on the
// thread that sets, after the value changed, outside the property's lock (an
// observer may read the property, or set it again).
// Ownership: `observe` answers a token; the observer is removed when the token
// is destroyed or reset, so an owner keeps the token as a member.
// Failure: none.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

template <typename T>
class Observable {
 public:
  using Observer = std::function<void(const T& oldValue, const T& newValue)>;

  class Token {
   public:
    Token() = default;
    Token(Token&&) noexcept = default;
    Token& operator=(Token&&) noexcept = default;
    ~Token() { reset(); }
    void reset() {
      if (auto s = state_.lock()) {
        std::lock_guard lock(s->mu);
        s->observers.erase(id_);
      }
      state_.reset();
    }

   private:
    friend class Observable;
    Token(std::weak_ptr<typename Observable::State> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
    std::weak_ptr<typename Observable::State> state_;
    std::uint64_t id_ = 0;
  };

  Observable() : state_(std::make_shared<State>()) {}
  explicit Observable(T initial) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }

  T get() const {
    std::lock_guard lock(state_->mu);
    return state_->value;
  }

  // Sets the value and tells every observer (also when the value is equal, as
  // the platform does for a plain setter).
  void set(T value) {
    T old;
    std::vector<std::shared_ptr<Observer>> observers;
    {
      std::lock_guard lock(state_->mu);
      old = std::move(state_->value);
      state_->value = value;
      for (auto& [id, o] : state_->observers) observers.push_back(o);
    }
    for (auto& o : observers) (*o)(old, value);
  }

  // With `initial`, the observer is also called at once with the current value
  // as both old and new.
  [[nodiscard]] Token observe(Observer observer, bool initial = false) {
    auto o = std::make_shared<Observer>(std::move(observer));
    std::uint64_t id;
    T current;
    {
      std::lock_guard lock(state_->mu);
      id = ++state_->lastId;
      state_->observers.emplace(id, o);
      current = state_->value;
    }
    if (initial) (*o)(current, current);
    return Token(state_, id);
  }

 private:
  struct State {
    std::mutex mu;
    T value{};
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
    std::uint64_t lastId = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace platform
