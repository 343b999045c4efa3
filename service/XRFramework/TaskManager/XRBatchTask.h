// XRBatchTask: an operation whose work is a block and which says itself when
// it is finished, for batches run by XRBatchTaskManager.
//
// Starting the task (the queue does) marks it executing and runs `taskMain`,
// which runs the main block. The main block ends the work with
// `setTaskFinished(true)`; until then the task stays executing. Marking it
// finished runs the manager's completion, then the caller's, each once, and
// then ends the operation, so that operations depending on it may start. A
// finished task cannot become unfinished, and a task finished before it was
// queued is finished as an operation too (a queue skips it, dependants do not
// wait for it).
//
// A task keeps itself as a keyed archive (platform/foundation/keyed_archive.h):
// "taskExecuting", "taskFinished" and "userInfo". Blocks are not archived: a
// restored task does nothing until its owner gives it work again.
//
// Threads: every call from any thread (guarded). The main block runs on the
// queue's worker; completion blocks run on the thread that marks the task
// finished.
// Failure: an archive that is not a task's gives no task.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/guarded.h"
#include "platform/core/operation_queue.h"
#include "platform/core/value.h"

class XRBatchTask : public platform::Operation {
 public:
  using Block = std::function<void()>;

  XRBatchTask() = default;

  bool isAsynchronous() const override { return true; }  // a concurrent operation

  bool taskExecuting() const { return state_.lock()->executing; }
  // Nothing while the task is executing.
  void setTaskExecuting(bool executing);
  bool taskFinished() const { return state_.lock()->finished; }
  // Nothing once the task is finished; see above.
  void setTaskFinished(bool finished);

  platform::Value userInfo() const { return state_.lock()->userInfo; }
  void setUserInfo(platform::Value info) { state_.lock()->userInfo = std::move(info); }
  void setTaskMainBlock(Block block) { state_.lock()->mainBlock = std::move(block); }
  void setTaskCompletionBlock(Block block) { state_.lock()->completion = std::move(block); }
  void setTaskCompletionBlockForManager(Block block) { state_.lock()->managerCompletion = std::move(block); }

  // Runs the main block, when there is one.
  virtual void taskMain();

  platform::Value archived() const;
  // A new task with the archive's flags (applied through the setters) and user info.
  static std::shared_ptr<XRBatchTask> unarchived(const platform::Value& archive);

 protected:
  // The start: marks the task executing, then taskMain.
  void main() override;

 private:
  struct State {
    bool executing = false;
    bool finished = false;
    platform::Value userInfo;
    Block mainBlock;
    Block completion;
    Block managerCompletion;
  };
  platform::Guarded<State> state_;
};
