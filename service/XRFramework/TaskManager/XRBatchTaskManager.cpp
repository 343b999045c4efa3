/*
 * Keeps one manager per class name in a process-wide map, and reads a manager's pending batches
 * from its archive file when it is created. Each batch's tasks are queued together with a submit
 * task that depends on them, and archives are written on a shared serial queue. Task completions
 * reach taskDidFinish and the submit task's main block reaches submitTaskDidRun; both announce
 * progress on the main queue. Every callback holds the manager weakly, so a manager that has been
 * released ignores them.
 */
#include "service/XRFramework/TaskManager/XRBatchTaskManager.h"

#include <map>
#include <mutex>

#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "platform/ui/application.h"

namespace {

constexpr platform::LogCategory kLog{"tasks"};
constexpr const char* kSubmitTaskName = "BatchSubmitTask";

// Operations that are not XRBatchTasks are dropped.
XRBatchTaskManager::Tasks batchTasksOf(const std::vector<platform::OperationPtr>& operations) {
  XRBatchTaskManager::Tasks tasks;
  for (const auto& op : operations)
    if (auto task = std::dynamic_pointer_cast<XRBatchTask>(op)) tasks.push_back(std::move(task));
  return tasks;
}

}  // namespace

std::shared_ptr<XRBatchTaskManager> XRBatchTaskManager::sharedManagerOf(
    const std::string& className, const std::function<std::shared_ptr<XRBatchTaskManager>()>& make) {
  static std::mutex mu;
  // The map is allocated once and never deleted, so managers are not destroyed at process exit.
  static auto* managers = new std::map<std::string, std::shared_ptr<XRBatchTaskManager>>();
  std::lock_guard lock(mu);
  // operator[] inserts an empty pointer for a new name, so make runs once per name, under the
  // lock.
  auto& manager = (*managers)[className];
  if (!manager) manager = make();
  return manager;
}

std::string XRBatchTaskManager::tasksArchivePath(const std::string& className) {
  return platform::Paths::join(platform::Paths::join(platform::Paths::applicationSupport(), "XRBatchTaskManager"),
                               className);
}

platform::DispatchQueuePtr XRBatchTaskManager::saveTasksQueue() {
  static const platform::DispatchQueuePtr queue = platform::DispatchQueue::serial("XRBatchTaskManager");
  return queue;
}

XRBatchTaskManager::XRBatchTaskManager() : platform::OperationQueue("XRBatchTaskManager", -1) {}

void XRBatchTaskManager::didCreate(const std::string& className) {
  className_ = className;
  terminateObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationWillTerminateNotification, nullptr, nullptr,
      platform::bindWeak(platform::weakFrom(this), [](XRBatchTaskManager& manager, const platform::Notification&) {
        manager.appWillTerminate();
      }));

  const std::string path = tasksArchivePath(className_);
  // With no file, the manager starts with no batches and both counters at 0.
  if (!platform::fileSystem().exists(path)) return;
  platform::OptionalError error;
  auto archive = platform::KeyedUnarchiver::unarchiveObjectWithFile(path, &error);
  // An archive of another class counts as unreadable; error is then empty, so the log says
  // "another class".
  if (!archive || platform::archivedClassName(*archive) != className_) {
    platform::logWarning(kLog, "the tasks of " + className_ +
                                   " cannot be read: " + (error ? error->localizedDescription() : "another class"));
    return;
  }
  for (const platform::Value& entry : (*archive)["submitTasks"].list()) {
    Tasks tasks;
    // Entries that are not task archives are dropped; a batch left with none still gets its submit
    // task.
    for (const platform::Value& dependency : entry["dependencies"].list())
      if (auto task = XRBatchTask::unarchived(dependency)) tasks.push_back(std::move(task));
    // Re-submitting through addBatchTasks rebuilds the counters from these batches; the archived
    // totals are never read.
    addBatchTasks(tasks, entry["submitTask"]["userInfo"]);
  }
}

void XRBatchTaskManager::appWillTerminate() { saveTasksWithAsync(false); }

void XRBatchTaskManager::announceProgress() {
  platform::DispatchQueue::main().async(
      platform::bindWeak(platform::weakFrom(this), &XRBatchTaskManager::tasksProgressUpdated));
}

void XRBatchTaskManager::addBatchTasks(const Tasks& tasks, const platform::Value& userInfo) {
  auto weak = platform::weakFrom(this);
  auto submit = std::make_shared<XRBatchTask>();
  submit->name = kSubmitTaskName;
  submit->setUserInfo(userInfo);
  submit->setTaskMainBlock(
      platform::bindWeak(weak, &XRBatchTaskManager::submitTaskDidRun, std::weak_ptr<XRBatchTask>(submit)));
  // This is the operation's completion block, not a task block: it saves asynchronously once the
  // submit task has ended.
  submit->setCompletionBlock(platform::bindWeak(weak, &XRBatchTaskManager::saveTasksWithAsync, true));

  std::uint64_t alreadyFinished = 0;
  for (const auto& task : tasks) {
    task->setTaskCompletionBlockForManager(
        platform::bindWeak(weak, &XRBatchTaskManager::taskDidFinish, std::weak_ptr<XRBatchTask>(task)));
    submit->addDependency(task);
    if (task->taskFinished()) ++alreadyFinished;
  }
  // Counting before anything is queued means a task that finishes at once is measured against an
  // added total that already includes it. Example: 3 tasks with 1 already finished gives added 3
  // and finished 1.
  counters_.with([&](Counters& c) {
    c.added += tasks.size();
    c.finished += alreadyFinished;
  });
  // Finished tasks are not queued; as finished dependencies they do not hold the submit task back.
  for (const auto& task : tasks)
    if (!task->taskFinished()) addOperation(task);
  addOperation(submit);
  announceProgress();
}

void XRBatchTaskManager::taskDidFinish(const std::weak_ptr<XRBatchTask>& weakTask) {
  auto task = weakTask.lock();
  if (!task) return;
  singleTaskCompleted(task);
  // With the example above, the two remaining completions raise finished from 1 to 3.
  ++counters_.lock()->finished;
  announceProgress();
  saveTasksWithAsync(true);
}

void XRBatchTaskManager::submitTaskDidRun(const std::weak_ptr<XRBatchTask>& weakSubmit) {
  auto submit = weakSubmit.lock();
  if (!submit) return;
  batchTasksCompleted(batchTasksOf(submit->dependencies()), submit->userInfo());
  counters_.with([](Counters& c) {
    // The counters reset only when every batch is done. With two batches of 2, the first submit
    // task sees finished 2 of added 4 and keeps both counters.
    if (c.finished >= c.added) c = Counters{};
  });
  announceProgress();
  // Ending the submit task finishes the operation, which runs the save set in addBatchTasks.
  submit->setTaskFinished(true);
}

platform::Value XRBatchTaskManager::archived() const {
  platform::List submitTasks;
  for (const auto& op : operations()) {
    auto submit = std::dynamic_pointer_cast<XRBatchTask>(op);
    const auto dependencies = op->dependencies();
    // Only submit tasks still in the queue and waiting on dependencies are archived.
    if (!submit || dependencies.empty() || op->isFinished()) continue;
    platform::List archivedDependencies;
    for (const auto& task : batchTasksOf(dependencies)) archivedDependencies.push_back(task->archived());
    submitTasks.push_back(platform::Value{{"submitTask", submit->archived()}, {"dependencies", archivedDependencies}});
  }
  const auto counters = counters_.get();
  return platform::archivedObject(className_, {{"totalTasksAdded", counters.added},
                                               {"totalTasksFinished", counters.finished},
                                               {"submitTasks", std::move(submitTasks)}});
}

void XRBatchTaskManager::writeArchive() {
  const std::string path = tasksArchivePath(className_);
  platform::OptionalError error;
  // The folder is made first; if that fails, error stays empty and the log says "no folder".
  if (!platform::Paths::ensureFolder(
          platform::Paths::join(platform::Paths::applicationSupport(), "XRBatchTaskManager")) ||
      !platform::KeyedArchiver::archiveRootObject(archived(), path, &error)) {
    platform::logWarning(
        kLog, "cannot save the tasks of " + className_ + ": " + (error ? error->localizedDescription() : "no folder"));
  }
}

void XRBatchTaskManager::saveTasksWithAsync(bool async) {
  // If the manager is released before a queued save runs, nothing is written.
  auto save = platform::bindWeak(platform::weakFrom(this), &XRBatchTaskManager::writeArchive);
  if (async) {
    saveTasksQueue()->async(std::move(save));
  } else {
    // At termination the save is synchronous, so the file is written before the process goes on to
    // exit.
    saveTasksQueue()->sync(std::move(save));
  }
}
