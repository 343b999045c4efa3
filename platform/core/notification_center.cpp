/*
 * Keeps observers in an id-ordered map under one mutex. post copies the matching entries out under
 * the lock and calls them only after releasing it, so a block may add or remove observers. Entries
 * without a queue run on the posting thread; the rest are sent to their queue along with a copy of
 * the entry. Each entry shares an alive flag with its copies, and removal clears it, so a delivery
 * that has not started yet is dropped. Observation holds one id and removes it when asked or
 * overwritten by a move.
 */
#include "platform/core/notification_center.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/main_loop.h"

namespace platform {

struct NotificationCenter::Impl {
  struct Entry {
    std::string name;
    // Null matches notifications from any object.
    const void* object;
    // Null for entries made through the Observation overload; removal by owner never matches
    // those.
    const void* owner;
    DispatchQueuePtr queue;
    // Shared so copies in targets and in queued tasks call the same block without copying it.
    std::shared_ptr<NotificationBlock> block;
    std::shared_ptr<std::atomic<bool>> alive;
  };
  mutable std::mutex mu;
  // Ids start at 1 and only grow, so map order is registration order and 0 can mean no
  // observation.
  std::map<std::uint64_t, Entry> entries;  // in order of registration
  std::uint64_t lastId = 0;

  std::uint64_t add(const void* owner, std::string name, const void* object, DispatchQueuePtr queue,
                    NotificationBlock block) {
    std::lock_guard lock(mu);
    std::uint64_t id = ++lastId;
    entries.emplace(id, Entry{std::move(name), object, owner, std::move(queue),
                              std::make_shared<NotificationBlock>(std::move(block)),
                              std::make_shared<std::atomic<bool>>(true)});
    return id;
  }

  template <typename Pred>
  void removeIf(Pred pred) {
    std::lock_guard lock(mu);
    for (auto it = entries.begin(); it != entries.end();) {
      if (pred(it->first, it->second)) {
        // The flag is cleared before the erase, so copies already handed out see the removal.
        it->second.alive->store(false);
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
};

Observation& Observation::operator=(Observation&& o) noexcept {
  if (this != &o) {
    remove();
    center_ = o.center_;
    id_ = o.id_;
    // The source is zeroed, so only one handle removes the observer.
    o.id_ = 0;
  }
  return *this;
}

void Observation::remove() {
  // Zero means already removed or moved from.
  if (id_ == 0) return;
  center_->removeObserver(id_);
  id_ = 0;
}

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* c = new NotificationCenter();  // lives for the whole process
  return *c;
}

Observation NotificationCenter::addObserver(std::string name, const void* object, DispatchQueuePtr queue,
                                            NotificationBlock block) {
  return Observation(this, impl_->add(nullptr, std::move(name), object, std::move(queue), std::move(block)));
}

std::uint64_t NotificationCenter::addObserver(const void* owner, std::string name, const void* object,
                                              DispatchQueuePtr queue, NotificationBlock block) {
  return impl_->add(owner, std::move(name), object, std::move(queue), std::move(block));
}

void NotificationCenter::removeObserver(std::uint64_t token) {
  impl_->removeIf([&](std::uint64_t id, const Impl::Entry&) { return id == token; });
}

void NotificationCenter::removeObserver(const void* owner) {
  // Without this check a null owner would match and remove every entry added through the
  // Observation overload.
  if (!owner) return;
  impl_->removeIf([&](std::uint64_t, const Impl::Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name, const void* object) {
  if (!owner) return;
  impl_->removeIf([&](std::uint64_t, const Impl::Entry& e) {
    // An empty name and a null object act as wildcards.
    return e.owner == owner && (name.empty() || e.name == name) && (!object || e.object == object);
  });
}

void NotificationCenter::post(std::string name, const void* object, Value userInfo) {
  post(Notification{std::move(name), object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
  std::vector<Impl::Entry> targets;
  {
    std::lock_guard lock(impl_->mu);
    for (auto& [id, e] : impl_->entries) {
      // An entry with an empty name matches every notification.
      if ((e.name.empty() || e.name == n.name) && (!e.object || e.object == n.object)) targets.push_back(e);
    }
  }
  for (auto& e : targets) {
    if (!e.queue) {
      // Checked even for direct calls, because an earlier block in this same post may have removed
      // this observer.
      if (e.alive->load()) (*e.block)(n);
    } else {
      // The entry and the notification are copied into the task, so it does not depend on this
      // call's locals.
      e.queue->async([e, n] {
        if (e.alive->load()) (*e.block)(n);
      });
    }
  }
}

void NotificationCenter::postOnMain(std::string name, const void* object, Value userInfo) {
  // The notification is built now; matching against observers happens only when the main loop runs
  // the block.
  MainLoop::shared().post([this, n = Notification{std::move(name), object, std::move(userInfo)}] { post(n); });
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(impl_->mu);
  // Counts every entry, however it was added.
  return impl_->entries.size();
}

}  // namespace platform
