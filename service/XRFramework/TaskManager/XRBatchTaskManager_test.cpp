#include "service/XRFramework/TaskManager/XRBatchTaskManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/application.h"

namespace {

// A manager that records what its hooks hear.
class RecordingManager : public XRBatchTaskManager {
 public:
  static const char* managerClassName() { return "RecordingManager"; }

  struct Batch {
    std::vector<std::string> tasks;  // the tasks' "name" user info
    platform::Value userInfo;
  };
  struct Heard {
    std::vector<std::string> single;
    std::vector<Batch> batches;
    int progress = 0;
    bool progressOffMain = false;
  };
  Heard heard() const { return heard_.get(); }

 protected:
  void tasksProgressUpdated() override {
    heard_.with([](Heard& h) {
      ++h.progress;
      h.progressOffMain |= !platform::isMainThread();
    });
  }
  void singleTaskCompleted(const std::shared_ptr<XRBatchTask>& task) override {
    heard_.lock()->single.push_back(task->userInfo()["name"].stringValue());
  }
  void batchTasksCompleted(const Tasks& tasks, const platform::Value& userInfo) override {
    Batch batch{{}, userInfo};
    for (const auto& t : tasks) batch.tasks.push_back(t->userInfo()["name"].stringValue());
    heard_.lock()->batches.push_back(std::move(batch));
  }

 private:
  platform::Guarded<Heard> heard_;
};

// A task named by its user info; with `finishAtOnce` its work ends at once,
// else it stays executing until the test marks it finished.
std::shared_ptr<XRBatchTask> task(const std::string& name, bool finishAtOnce = true) {
  auto t = std::make_shared<XRBatchTask>();
  t->setUserInfo(platform::Value{{"name", name}});
  if (finishAtOnce) t->setTaskMainBlock([weak = std::weak_ptr<XRBatchTask>(t)] { weak.lock()->setTaskFinished(true); });
  return t;
}

class XRBatchTaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::MainLoop::shared().bindToCurrentThread(); }
  void TearDown() override {
    XRBatchTaskManager::saveTasksQueue()->sync([] {});
    platform::MainLoop::shared().runUntilIdle();
    platform::Application::shared().reset();
  }
  static bool eventually(const std::function<bool()>& pred) { return platform::MainLoop::shared().runUntil(pred); }
  // The submit task of the manager's pending batch, or nullptr.
  static std::shared_ptr<XRBatchTask> submitTaskOf(const XRBatchTaskManager& manager) {
    for (const auto& op : manager.operations())
      if (op->name == "BatchSubmitTask") return std::dynamic_pointer_cast<XRBatchTask>(op);
    return nullptr;
  }

  platform::TemporaryRoot root_;
};

TEST_F(XRBatchTaskManagerTest, BatchCompletesEachTaskThenTheBatchAndResetsTheCounters) {
  auto manager = XRBatchTaskManager::managerFromArchive<RecordingManager>();
  auto blocked = task("c", false);
  manager->addBatchTasks({task("a"), task("b"), blocked}, platform::Value{{"album", "trip"}});
  // A task's hook is heard before the task counts as finished: wait for the count.
  ASSERT_TRUE(eventually([&] {
    return manager->totalTasksFinished() == 2 && manager->heard().single.size() == 2 && blocked->taskExecuting();
  }));
  EXPECT_EQ(manager->totalTasksAdded(), 3u);
  EXPECT_EQ(manager->totalTasksFinished(), 2u);
  EXPECT_TRUE(manager->heard().batches.empty());  // the submit task waits for "c"

  int callerCompletions = 0;
  blocked->setTaskCompletionBlock([&] { ++callerCompletions; });
  blocked->setTaskFinished(true);
  ASSERT_TRUE(eventually([&] { return manager->operationCount() == 0; }));
  platform::MainLoop::shared().runUntilIdle();

  const auto heard = manager->heard();
  EXPECT_EQ(heard.single.size(), 3u);
  ASSERT_EQ(heard.batches.size(), 1u);
  EXPECT_EQ(heard.batches[0].tasks, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(heard.batches[0].userInfo, platform::Value({{"album", "trip"}}));
  EXPECT_EQ(manager->totalTasksAdded(), 0u);
  EXPECT_EQ(manager->totalTasksFinished(), 0u);
  EXPECT_GE(heard.progress, 5);  // the batch added, three tasks, the batch done
  EXPECT_FALSE(heard.progressOffMain);

  blocked->setTaskFinished(true);  // finishing again runs nothing again
  EXPECT_EQ(callerCompletions, 1);
  EXPECT_EQ(manager->heard().single.size(), 3u);
}

// A task finished before it is submitted is not queued; the submit task does
// not wait for it, and it counts as finished so that the counters still come
// back to 0.
TEST_F(XRBatchTaskManagerTest, TaskFinishedBeforeSubmissionIsNotRunAgain) {
  auto manager = XRBatchTaskManager::managerFromArchive<RecordingManager>();
  auto done = task("done", false);
  int runs = 0;
  done->setTaskMainBlock([&] { ++runs; });
  done->setTaskFinished(true);
  manager->addBatchTasks({done, task("fresh")}, platform::Value());
  ASSERT_TRUE(eventually([&] { return manager->operationCount() == 0; }));
  EXPECT_EQ(runs, 0);
  ASSERT_EQ(manager->heard().batches.size(), 1u);
  EXPECT_EQ(manager->heard().single, std::vector<std::string>{"fresh"});
  EXPECT_EQ(manager->heard().batches[0].tasks, (std::vector<std::string>{"done", "fresh"}));
  EXPECT_EQ(manager->totalTasksAdded(), 0u);
  EXPECT_EQ(manager->totalTasksFinished(), 0u);
}

TEST_F(XRBatchTaskManagerTest, TaskFlagsMoveOneWay) {
  XRBatchTask t;
  t.setTaskExecuting(true);
  t.setTaskExecuting(false);  // nothing while executing
  EXPECT_TRUE(t.taskExecuting());
  t.setTaskFinished(false);  // clears executing, stays unfinished
  EXPECT_FALSE(t.taskExecuting());
  EXPECT_FALSE(t.taskFinished());
  t.setTaskFinished(true);
  t.setTaskFinished(false);  // a finished task stays finished
  EXPECT_TRUE(t.taskFinished());
  EXPECT_TRUE(t.isFinished());
}

// The manager is saved when the application terminates; a new manager of the
// class (a new process) takes the pending batch up again with its tasks and
// user info, and finishing the restored tasks completes the batch.
TEST_F(XRBatchTaskManagerTest, PendingBatchIsRestoredAfterARestart) {
  auto first = XRBatchTaskManager::managerFromArchive<RecordingManager>();
  auto finished = task("uploaded");
  auto pending = task("pending", false);
  first->addBatchTasks({finished, pending}, platform::Value{{"album", "trip"}});
  ASSERT_TRUE(eventually([&] { return first->heard().single.size() == 1 && pending->taskExecuting(); }));

  platform::Application::shared().terminate();
  platform::MainLoop::shared().runUntilIdle();
  const std::string path = XRBatchTaskManager::tasksArchivePath("RecordingManager");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::path(path).parent_path().filename(), "XRBatchTaskManager");

  auto second = XRBatchTaskManager::managerFromArchive<RecordingManager>();
  auto submit = submitTaskOf(*second);
  ASSERT_NE(submit, nullptr);
  EXPECT_EQ(submit->userInfo(), platform::Value({{"album", "trip"}}));
  std::vector<std::shared_ptr<XRBatchTask>> restored;
  for (const auto& dependency : submit->dependencies())
    restored.push_back(std::dynamic_pointer_cast<XRBatchTask>(dependency));
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[0]->userInfo()["name"], platform::Value("uploaded"));
  EXPECT_TRUE(restored[0]->taskFinished());
  EXPECT_EQ(restored[1]->userInfo()["name"], platform::Value("pending"));
  EXPECT_FALSE(restored[1]->taskFinished());
  EXPECT_EQ(second->totalTasksAdded(), 2u);
  EXPECT_EQ(second->totalTasksFinished(), 1u);

  restored[1]->setTaskFinished(true);  // the owner ends the restored work
  ASSERT_TRUE(eventually([&] { return second->heard().batches.size() == 1; }));
  EXPECT_EQ(second->heard().batches[0].tasks, (std::vector<std::string>{"uploaded", "pending"}));
  EXPECT_EQ(second->heard().batches[0].userInfo, platform::Value({{"album", "trip"}}));
  ASSERT_TRUE(eventually([&] { return second->operationCount() == 0; }));
  EXPECT_EQ(second->totalTasksAdded(), 0u);

  pending->setTaskFinished(true);  // the first process's work ends too
  ASSERT_TRUE(eventually([&] { return first->operationCount() == 0; }));
}

TEST_F(XRBatchTaskManagerTest, UnreadableArchiveGivesAnEmptyManager) {
  const std::string path = XRBatchTaskManager::tasksArchivePath("RecordingManager");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  platform::KeyedArchiver::archiveRootObject(platform::archivedObject("SomethingElse"), path);
  auto manager = XRBatchTaskManager::managerFromArchive<RecordingManager>();
  EXPECT_EQ(manager->operationCount(), 0u);
  EXPECT_EQ(manager->totalTasksAdded(), 0u);
}

class SharedManager : public XRBatchTaskManager {
 public:
  static const char* managerClassName() { return "SharedManager"; }
};

TEST_F(XRBatchTaskManagerTest, OneSharedManagerPerClass) {
  auto a = XRBatchTaskManager::sharedManager<SharedManager>();
  EXPECT_EQ(a, XRBatchTaskManager::sharedManager<SharedManager>());
  EXPECT_NE(static_cast<XRBatchTaskManager*>(a.get()), XRBatchTaskManager::sharedManager().get());
  EXPECT_EQ(a->className(), "SharedManager");
  EXPECT_EQ(XRBatchTaskManager::sharedManager()->className(), "XRBatchTaskManager");
}

}  // namespace
