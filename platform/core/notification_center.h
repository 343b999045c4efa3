// NotificationCenter: named, process-wide broadcasts.
//
// An observer names the notification it wants (empty: every name) and,
// optionally, the object it wants it from (nullptr: any sender). It is called
// either at once on the posting thread (queue nullptr) or asynchronously on the
// queue it gave. Senders are identified by address: an instance's `this`, or a
// class's `classObject<T>()`.
//
// Removal: `addObserver` answers an `Observation` that removes the observer
// when it is destroyed or `remove()`d (the owner keeps it as a member, so the
// observer goes with its owner). Observers registered with an owner pointer are
// removed together by `removeObserver(owner)`. After removal no new delivery
// starts; a delivery already queued on another queue is dropped.
//
// Threads: every call from any thread. Observers must not assume the thread of
// the poster unless they gave a queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/core/dispatch.h"
#include "platform/core/value.h"

namespace platform {

// The address that stands for the class T when a class posts or is observed.
template <typename T>
const void* classObject() {
  return &typeid(T);
}

struct Notification {
  std::string name;
  const void* object = nullptr;
  Value userInfo;  // a Dict, or null
};

using NotificationBlock = std::function<void(const Notification&)>;

class NotificationCenter;

class Observation {
 public:
  Observation() = default;
  Observation(Observation&& o) noexcept : center_(o.center_), id_(o.id_) { o.id_ = 0; }
  Observation& operator=(Observation&& o) noexcept;
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;
  ~Observation() { remove(); }
  void remove();
  bool active() const { return id_ != 0; }
  // Gives up ownership: the observer stays until removed by token or owner.
  std::uint64_t release() {
    auto id = id_;
    id_ = 0;
    return id;
  }

 private:
  friend class NotificationCenter;
  Observation(NotificationCenter* center, std::uint64_t id) : center_(center), id_(id) {}
  NotificationCenter* center_ = nullptr;
  std::uint64_t id_ = 0;
};

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();

  [[nodiscard]] Observation addObserver(std::string name, const void* object, DispatchQueuePtr queue,
                                        NotificationBlock block);
  // An observer removed by `removeObserver(owner)` (or by the answered token).
  std::uint64_t addObserver(const void* owner, std::string name, const void* object, DispatchQueuePtr queue,
                            NotificationBlock block);
  void removeObserver(std::uint64_t token);
  void removeObserver(const void* owner);
  void removeObserver(const void* owner, std::string_view name, const void* object = nullptr);

  // Delivers at once to observers without a queue, and queues the rest.
  void post(std::string name, const void* object = nullptr, Value userInfo = {});
  void post(const Notification& n);
  // Posts asynchronously from the main loop.
  void postOnMain(std::string name, const void* object = nullptr, Value userInfo = {});

  std::size_t observerCount() const;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
