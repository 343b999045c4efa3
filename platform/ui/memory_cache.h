// MemoryCache<K, V>: a thread-safe map from keys to values that the platform
// empties when the application receives a memory warning
// (kApplicationDidReceiveMemoryWarningNotification, application.h), so a
// value may be gone at any lookup: a cache only ever answers what its owner
// can make again.
//
// Threads: every call from any thread (one lock per cache); the warning
// empties the cache on the posting thread.
// Ownership: the cache holds its values (copies; a std::shared_ptr value
// keeps its object alive while cached). The warning's observer goes with
// the cache.
// Failure: none; a missing key answers nothing.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/ui/application.h"

namespace platform {

template <typename K, typename V>
class MemoryCache {
 public:
  MemoryCache() {
    warning_ = NotificationCenter::defaultCenter().addObserver(
        kApplicationDidReceiveMemoryWarningNotification, nullptr, nullptr,
        [weak = std::weak_ptr<Entries>(entries_)](const Notification&) {
          if (auto entries = weak.lock()) entries->lock()->clear();
        });
  }
  MemoryCache(const MemoryCache&) = delete;
  MemoryCache& operator=(const MemoryCache&) = delete;

  std::optional<V> objectForKey(const K& key) const {
    auto entries = entries_->lock();
    auto it = entries->find(key);
    if (it == entries->end()) return std::nullopt;
    return it->second;
  }
  void setObject(V value, const K& key) { entries_->lock()->insert_or_assign(key, std::move(value)); }
  void removeObjectForKey(const K& key) { entries_->lock()->erase(key); }
  void removeAllObjects() { entries_->lock()->clear(); }
  std::size_t count() const { return entries_->lock()->size(); }

 private:
  using Entries = Guarded<std::map<K, V>>;
  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
  Observation warning_;
};

}  // namespace platform
