// XRBatchTaskManager: an operation queue, one per manager class, that runs
// batches of XRBatchTasks concurrently and then one submit task per batch,
// counts added and finished tasks for progress, calls hooks that subclasses
// override, and keeps itself as a keyed archive so that a new process takes
// its pending batches up again.
//
// A batch (`addBatchTasks`): the tasks are queued (a task already finished is
// not, and counts as finished at once); a submit task named
// "BatchSubmitTask", carrying the batch's user info, depends on all of them.
// Each finished task calls `singleTaskCompleted`, counts, announces progress
// and saves the manager; the submit task then calls `batchTasksCompleted`
// with the batch's tasks and user info, sets both counters back to 0 when
// every added task has finished, announces progress, and saves the manager
// when it ends. Progress is announced by `tasksProgressUpdated` on the main
// queue. The manager is also saved when the application terminates (waiting
// until the file is written).
//
// Archive: "<application support>/XRBatchTaskManager/<class name>", the
// keyed archive of {"$class": class name, "totalTasksAdded",
// "totalTasksFinished", "submitTasks": [{"submitTask", "dependencies"}]}, one
// entry per pending batch. A manager read from it re-submits each pending
// batch with its tasks and user info; its counters are those of the
// re-submitted batches (the archived ones also count batches that ended
// before, and the re-submission counts its batches again), so they return to
// 0 once the restored batches have finished. Blocks are not archived: a
// restored task waits until its owner gives it work again or marks it
// finished.
//
// Subclasses name themselves with a static `managerClassName()` (the class
// of `sharedManager<T>()` and of its archive file) and override the hooks.
//
// Threads: every call from any thread; the counters are guarded. Hooks run on
// the threads on which tasks finish (the progress hook on the main queue).
// All saves of all managers run in order on the one serial queue
// "XRBatchTaskManager".
// Ownership: `sharedManager<T>()` lives for the whole process; the queue holds
// its tasks until they finish; a task's completion blocks hold the manager
// weakly.
// Failure: an archive file that cannot be read gives a new manager; a save
// that cannot be written is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/core/operation_queue.h"
#include "platform/core/value.h"
#include "service/XRFramework/TaskManager/XRBatchTask.h"

class XRBatchTaskManager : public platform::OperationQueue {
 public:
  using Tasks = std::vector<std::shared_ptr<XRBatchTask>>;

  static const char* managerClassName() { return "XRBatchTaskManager"; }

  // The manager of class T, made on first call: read from T's archive file.
  template <typename T = XRBatchTaskManager>
  static std::shared_ptr<T> sharedManager() {
    return std::static_pointer_cast<T>(sharedManagerOf(T::managerClassName(), [] { return managerFromArchive<T>(); }));
  }
  // A new manager of class T with the pending batches of T's archive file
  // (none when it is missing or unreadable).
  template <typename T = XRBatchTaskManager>
  static std::shared_ptr<T> managerFromArchive() {
    auto manager = std::make_shared<T>();
    manager->didCreate(T::managerClassName());
    return manager;
  }
  static std::string tasksArchivePath(const std::string& className);
  static platform::DispatchQueuePtr saveTasksQueue();

  XRBatchTaskManager();

  const std::string& className() const { return className_; }
  std::uint64_t totalTasksAdded() const { return counters_.lock()->added; }
  std::uint64_t totalTasksFinished() const { return counters_.lock()->finished; }

  // Queues the writing of the archive; without `async` waits until it is written.
  void saveTasksWithAsync(bool async);
  void addBatchTasks(const Tasks& tasks, const platform::Value& userInfo);

  // The archive of the manager (see above).
  platform::Value archived() const;

 protected:
  virtual void tasksProgressUpdated() {}
  virtual void singleTaskCompleted(const std::shared_ptr<XRBatchTask>& task) {}
  virtual void batchTasksCompleted(const Tasks& tasks, const platform::Value& userInfo) {}

 private:
  static std::shared_ptr<XRBatchTaskManager> sharedManagerOf(
      const std::string& className, const std::function<std::shared_ptr<XRBatchTaskManager>()>& make);
  // After construction: names the manager, observes termination and
  // re-submits the pending batches of its archive file.
  void didCreate(const std::string& className);
  void appWillTerminate();
  void announceProgress();
  void taskDidFinish(const std::weak_ptr<XRBatchTask>& task);
  void submitTaskDidRun(const std::weak_ptr<XRBatchTask>& submit);
  void writeArchive();

  struct Counters {
    std::uint64_t added = 0;
    std::uint64_t finished = 0;
  };
  platform::Guarded<Counters> counters_;
  std::string className_;
  platform::Observation terminateObservation_;
};
