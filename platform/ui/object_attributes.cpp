#include "platform/ui/object_attributes.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The owners whose attributes are not empty.
struct Registry {
  std::mutex mu;
  std::set<ObjectAttributes*> live;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every owner, whatever the order of static destruction
  return *r;
}

}  // namespace

ObjectAttributes::~ObjectAttributes() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.live.erase(this);
}

void ObjectAttributes::store(std::string_view key, Entry entry) {
  if (entries_.empty()) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.live.insert(this);
  }
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    entries_.emplace(std::string(key), std::move(entry));
  } else {
    Entry old = std::exchange(it->second, std::move(entry));  // the old value goes after the map is whole again
  }
}

void ObjectAttributes::set(std::string_view key, Value value) { store(key, Entry{std::move(value), {}, false}); }

void ObjectAttributes::setWeak(std::string_view key, const Value& value) {
  const ObjectRef* ref = value.objectRef();
  if (!ref) {
    set(key, value);
    return;
  }
  ObjectRef withoutPointer = *ref;
  withoutPointer.ptr.reset();
  store(key, Entry{Value(std::move(withoutPointer)), ref->ptr, true});
}

Value ObjectAttributes::get(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return {};
  const Entry& e = it->second;
  if (!e.weakHold) return e.value;
  auto object = e.weak.lock();
  if (!object) return {};
  ObjectRef ref = *e.value.objectRef();
  ref.ptr = std::move(object);
  return Value(std::move(ref));
}

void ObjectAttributes::remove(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  Entry old = std::move(it->second);
  entries_.erase(it);
  if (entries_.empty()) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.live.erase(this);
  }
}

void ObjectAttributes::clear() {
  Entries old;
  old.swap(entries_);
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.live.erase(this);
}

void ObjectAttributes::clearAll() {
  // The values are destroyed after the lock is let go: a strong hold may be
  // the last owner of another object with attributes.
  std::vector<Entries> old;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    for (ObjectAttributes* a : r.live) old.push_back(std::exchange(a->entries_, {}));
    r.live.clear();
  }
}

}  // namespace platform
