// Weak references for completions that may outlive their owner, and the bind
// helper that drops a call once the owner is gone.
//
// `WeakPtrFactory<T>` hands out `WeakPtr<T>`s to an object that is not held by
// a std::shared_ptr (a member of another object, a screen, a part of a
// singleton). Declare it as the last member, so that it goes first and no
// pointer it gave can reach the half-destroyed object:
//
//   class Uploader {
//     ...
//     platform::WeakPtrFactory<Uploader> weakFactory_{this};
//   };
//   queue->async(platform::bindWeak(weakFactory_.weakPtr(), &Uploader::didFinish, taskId));
//
// `bindWeak(owner, f, bound...)` makes a callable that, when called with
// `args...`, runs `(owner->*f)(bound..., args...)` (f a member function) or
// `f(*owner, bound..., args...)` (f anything else, a lambda), if the owner
// still lives, and otherwise does nothing. The owner is a `WeakPtr<T>` or a
// `std::weak_ptr<T>`: objects shared between threads are held by
// std::shared_ptr, and `weakFrom(this)` gives the weak pointer of such an
// object as its own class (the weak pointer is locked for the call, so the
// owner lives until it returns). f returns nothing. Bound values are copied
// into the callable; the callable converts to a std::function or a
// `OnceCallback` (callback.h) of the caller's signature.
//
// Threads: a WeakPtr may be copied and handed to any thread, but checked and
// dereferenced only on the sequence that destroys its object (its owner's
// thread or serial queue: mostly the main thread); elsewhere the object could
// go between the check and the use. In the checked builds (check.h) the first
// dereference binds the factory's pointers to the calling sequence, and a
// dereference on another sequence fails a check. A `std::weak_ptr` owner may
// be used from any thread.
// Ownership: a WeakPtr keeps nothing alive but a small shared flag.
// Failure: `get()` answers nullptr once the object is gone or
// `invalidateWeakPtrs()` was called; `*` and `->` on such a pointer fail a
// check (and are undefined in a release build), so test `get()` or use bindWeak.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/core/check.h"

namespace platform {

template <typename T>
class WeakPtrFactory;

namespace detail {

// Shared by a factory and the pointers it gave: whether the object lives, and
// the sequence the pointers are used on.
struct WeakFlag {
  std::atomic<bool> alive{true};
  std::atomic<std::uintptr_t> sequence{0};

  bool check() {
    if (!alive.load(std::memory_order_acquire)) return false;
    if constexpr (kChecksEnabled) {
      std::uintptr_t here = currentSequence();
      std::uintptr_t bound = 0;
      if (!sequence.compare_exchange_strong(bound, here) && bound != here) {
        checkFailed("a WeakPtr was used off the sequence of its object");
      }
    }
    return true;
  }
};

}  // namespace detail

template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}
  // From a pointer to a derived class.
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  WeakPtr(const WeakPtr<U>& other) : flag_(other.flag_), ptr_(other.ptr_) {}

  // The object, or nullptr once it is gone.
  T* get() const { return flag_ && flag_->check() ? ptr_ : nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  T& operator*() const { return *checked(); }
  T* operator->() const { return checked(); }
  void reset() {
    flag_.reset();
    ptr_ = nullptr;
  }

 private:
  template <typename>
  friend class WeakPtr;
  friend class WeakPtrFactory<T>;
  WeakPtr(std::shared_ptr<detail::WeakFlag> flag, T* ptr) : flag_(std::move(flag)), ptr_(ptr) {}
  T* checked() const {
    T* p = get();
    if (!p) checkFailed("a WeakPtr to an object that is gone was dereferenced");
    return p;
  }

  std::shared_ptr<detail::WeakFlag> flag_;
  T* ptr_ = nullptr;
};

template <typename T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* owner) : owner_(owner) {}
  ~WeakPtrFactory() { invalidateWeakPtrs(); }
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

  WeakPtr<T> weakPtr() {
    if (!flag_) flag_ = std::make_shared<detail::WeakFlag>();
    return WeakPtr<T>(flag_, owner_);
  }
  // Every pointer given so far answers nullptr from now on; later ones work.
  void invalidateWeakPtrs() {
    if (flag_) flag_->alive.store(false, std::memory_order_release);
    flag_.reset();
  }
  bool hasWeakPtrs() const { return flag_ && flag_.use_count() > 1; }

 private:
  T* owner_;
  std::shared_ptr<detail::WeakFlag> flag_;
};

// The weak pointer of an object held by std::shared_ptr (enable_shared_from_this
// in it or a base), typed as the object's own class.
template <typename T>
std::weak_ptr<T> weakFrom(T* self) {
  return std::static_pointer_cast<T>(self->shared_from_this());
}

namespace detail {

template <typename T>
T* lockOwner(const WeakPtr<T>& owner) {
  return owner.get();
}
template <typename T>
std::shared_ptr<T> lockOwner(const std::weak_ptr<T>& owner) {
  return owner.lock();
}

}  // namespace detail

template <typename Owner, typename F, typename... Bound>
auto bindWeak(Owner owner, F f, Bound... bound) {
  return [owner = std::move(owner), f = std::move(f), ... bound = std::move(bound)](auto&&... args) mutable {
    auto self = detail::lockOwner(owner);
    if (!self) return;
    if constexpr (std::is_member_function_pointer_v<F>) {
      std::invoke(f, &*self, bound..., std::forward<decltype(args)>(args)...);
    } else {
      std::invoke(f, *self, bound..., std::forward<decltype(args)>(args)...);
    }
  };
}

}  // namespace platform
