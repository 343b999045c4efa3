/*
 * Keeps the task's flags, user info and blocks in one guarded state. main marks the task executing
 * and runs taskMain. setTaskFinished runs the completion blocks outside the lock and then ends the
 * operation. archived and unarchived convert the flags and user info to and from a keyed archive
 * under the class name "XRBatchTask".
 */
#include "service/XRFramework/TaskManager/XRBatchTask.h"

#include "platform/foundation/keyed_archive.h"

namespace {
constexpr const char* kTaskClassName = "XRBatchTask";
}

void XRBatchTask::main() {
  setTaskExecuting(true);
  taskMain();
}

void XRBatchTask::taskMain() {
  Block block = state_.lock()->mainBlock;
  if (block) block();
}

void XRBatchTask::setTaskExecuting(bool executing) {
  auto state = state_.lock();
  // Once executing is true it stays true until setTaskFinished clears it.
  if (!state->executing) state->executing = executing;
}

void XRBatchTask::setTaskFinished(bool finished) {
  Block managerCompletion, completion;
  {
    auto state = state_.lock();
    // A finished task ignores further calls, so its blocks and finish() run at most once.
    if (state->finished) return;
    state->executing = false;
    state->finished = finished;
    // setTaskFinished(false) on an unfinished task only clears executing and keeps the blocks.
    if (!finished) return;
    // The blocks are moved out under the lock and run after it is released, so a block can call
    // back into the task without deadlocking.
    managerCompletion = std::move(state->managerCompletion);
    completion = std::move(state->completion);
    // Dropping the main block releases whatever it captured.
    state->mainBlock = nullptr;
  }
  if (managerCompletion) managerCompletion();
  if (completion) completion();
  finish();
}

platform::Value XRBatchTask::archived() const {
  auto state = state_.lock();
  platform::Dict fields{{"taskExecuting", state->executing}, {"taskFinished", state->finished}};
  // A null user info is left out of the archive.
  if (!state->userInfo.isNull()) fields["userInfo"] = state->userInfo;
  return platform::archivedObject(kTaskClassName, std::move(fields));
}

std::shared_ptr<XRBatchTask> XRBatchTask::unarchived(const platform::Value& archive) {
  if (platform::archivedClassName(archive) != kTaskClassName) return nullptr;
  auto task = std::make_shared<XRBatchTask>();
  task->setTaskExecuting(archive["taskExecuting"].boolValue());
  // Going through the setter means an archived finished task immediately ends as an operation,
  // with no blocks to run yet.
  task->setTaskFinished(archive["taskFinished"].boolValue());
  task->setUserInfo(archive["userInfo"]);
  return task;
}
