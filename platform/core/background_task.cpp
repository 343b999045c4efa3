/*
 * Keeps the installed host in one atomic pointer, and gives tests a host that records every
 * identifier begun and ended, either passing calls on or acting alone.
 */
#include "platform/core/background_task.h"

#include <atomic>
#include <utility>

namespace platform {
namespace {

std::atomic<BackgroundTaskHost*>& installedHost() {
  static std::atomic<BackgroundTaskHost*> host{nullptr};
  return host;
}

}  // namespace

BackgroundTaskHost* backgroundTaskHost() { return installedHost().load(); }

void setBackgroundTaskHost(BackgroundTaskHost* host) { installedHost().store(host); }

std::uint64_t RecordingBackgroundTaskHost::beginBackgroundTask(std::string name,
                                                               std::function<void()> expirationHandler) {
  if (inner_) {
    // Over a host, the handler goes to that host and is not kept in open_.
    const std::uint64_t id = inner_->beginBackgroundTask(std::move(name), std::move(expirationHandler));
    std::lock_guard lock(mu_);
    begun_.push_back(id);
    return id;
  }
  std::lock_guard lock(mu_);
  // Alone, identifiers count up from 1, so 0, the invalid one, is never given.
  const std::uint64_t id = ++lastId_;
  begun_.push_back(id);
  open_.emplace(id, std::move(expirationHandler));
  return id;
}

void RecordingBackgroundTaskHost::endBackgroundTask(std::uint64_t id) {
  {
    std::lock_guard lock(mu_);
    // Records any identifier, even an unknown or repeated one.
    ended_.push_back(id);
    open_.erase(id);
  }
  if (inner_) inner_->endBackgroundTask(id);
}

void RecordingBackgroundTaskHost::expireOpenTasks() {
  // Handlers are taken out under the lock and run after it is released, so one can call
  // endBackgroundTask, which takes the same lock. Nulling each handler makes a second call skip
  // it.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, handler] : open_) {
      if (handler) handlers.push_back(std::exchange(handler, nullptr));
    }
  }
  for (auto& handler : handlers) handler();
}

std::vector<std::uint64_t> RecordingBackgroundTaskHost::begun() const {
  std::lock_guard lock(mu_);
  return begun_;
}

std::vector<std::uint64_t> RecordingBackgroundTaskHost::ended() const {
  std::lock_guard lock(mu_);
  return ended_;
}

}  // namespace platform
