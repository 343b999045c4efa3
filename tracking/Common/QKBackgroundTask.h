// QKBackgroundTask: one platform background task (platform/ui/application.h)
// that the trackers' background work holds, ended once by whichever comes
// first: the work's end or the task's expiration handler.
//
//   auto task = QKBackgroundTask::begin();  // the handler ends it
//   platform::DispatchQueue::global().async([task] { ...; task->end(); });
//
// Threads: `begin` and `end` from any thread; `end` may race with the
// expiration handler, and only the first ends the task.
// Ownership: the work and the expiration handler share the task.
// Failure: a task the platform refuses (no time left) holds the invalid
// identifier, whose end is ignored.
#pragma once

#include <atomic>
#include <memory>

#include "platform/ui/application.h"

class QKBackgroundTask {
 public:
  static std::shared_ptr<QKBackgroundTask> begin() {
    auto task = std::make_shared<QKBackgroundTask>();
    task->id_ = platform::Application::shared().beginBackgroundTask([task] { task->end(); });
    return task;
  }
  void end() { platform::Application::shared().endBackgroundTask(id_.exchange(platform::kBackgroundTaskInvalid)); }

 private:
  std::atomic<platform::BackgroundTaskIdentifier> id_{platform::kBackgroundTaskInvalid};
};
