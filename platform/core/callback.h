// Callbacks: completions, which answer once, apart from observers, which are
// told again and again.
//
// `OnceCallback<void(Args...)>` is a completion: move-only, and answered
// exactly once, by an rvalue call that leaves it empty:
//
//   void fetch(platform::OnceCallback<void(const platform::OptionalError&)> done) {
//     ...
//     std::move(done)(std::nullopt);
//   }
//
// Answering it again, or answering one that is empty (never set, or moved
// from), fails a check (check.h): the process aborts in the checked builds, a
// release build logs it and goes on. A completion is never re-armed for a
// retry: the retry answers the same callback once, when it ends. Whether a
// callback may still be answered is `bool(cb)`. A callback that is destroyed
// unanswered is dropped silently (its owner went, see weak_ptr.h).
//
// `RepeatingCallback<Sig>` is an observer or handler called any number of
// times (a copyable std::function).
//
// Threads: a callback is a plain value; one callback must not be answered
// from two threads at once. It runs on the thread that calls it.
// Failure: as above.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/core/check.h"

namespace platform {

template <typename Signature>
using RepeatingCallback = std::function<Signature>;

template <typename Signature>
class OnceCallback;

template <typename... Args>
class OnceCallback<void(Args...)> {
 public:
  OnceCallback() = default;
  OnceCallback(std::nullptr_t) {}
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, OnceCallback> &&
             !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> && std::is_invocable_v<std::decay_t<F>&, Args...>)
  OnceCallback(F&& f) {
    // An empty std::function (or null function pointer) makes an empty callback.
    if constexpr (std::is_constructible_v<bool, const std::decay_t<F>&>) {
      if (!static_cast<bool>(f)) return;
    }
    impl_ = std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(f));
  }
  OnceCallback(OnceCallback&& other) noexcept
      : impl_(std::move(other.impl_)), answered_(std::exchange(other.answered_, false)) {}
  OnceCallback& operator=(OnceCallback&& other) noexcept {
    impl_ = std::move(other.impl_);
    answered_ = std::exchange(other.answered_, false);
    return *this;
  }
  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;

  // True while it can be answered.
  explicit operator bool() const { return impl_ != nullptr; }

  void operator()(Args... args) && {
    if (!impl_) {
      checkFailed(answered_ ? "a once-callback was answered twice" : "an empty once-callback was answered");
      return;
    }
    auto impl = std::move(impl_);
    answered_ = true;
    impl->call(std::forward<Args>(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call(Args... args) = 0;
  };
  template <typename F>
  struct Holder final : Base {
    explicit Holder(F&& fn) : f(std::move(fn)) {}
    explicit Holder(const F& fn) : f(fn) {}
    void call(Args... args) override { std::invoke(f, std::forward<Args>(args)...); }
    F f;
  };

  std::unique_ptr<Base> impl_;
  bool answered_ = false;
};

}  // namespace platform
