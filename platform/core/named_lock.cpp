/*
 * Maps each name to a recursive mutex made on first lookup and never removed. std::less<> lets a
 * string_view key search the map without building a string.
 */
#include "platform/core/named_lock.h"

#include <map>
#include <memory>
#include <string>

#include "platform/core/guarded.h"

namespace platform {

std::recursive_mutex& namedLock(std::string_view name) {
  using Locks = std::map<std::string, std::unique_ptr<std::recursive_mutex>, std::less<>>;
  static auto* locks = new Guarded<Locks>();  // lives for the whole process
  return locks->with([&](Locks& all) -> std::recursive_mutex& {
    auto it = all.find(name);
    // The mutex is held through a unique_ptr, so the returned reference stays valid as the map
    // grows.
    if (it == all.end()) it = all.emplace(std::string(name), std::make_unique<std::recursive_mutex>()).first;
    return *it->second;
  });
}

}  // namespace platform
