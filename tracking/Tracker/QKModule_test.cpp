/*
 * Checks the module life cycle: each step's hook and status, the manager's forward and reverse
 * fan-out, that a crash stops at the manager, and that steps never overlap across threads.
 * JournalModule records each hook it runs as "<name>:<hook>" in a shared guarded journal.
 * OverlapModule counts the hooks running at once in static counters.
 */
#include "tracking/Tracker/QKModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/guarded.h"

namespace {

using Journal = platform::Guarded<std::vector<std::string>>;

// Writes "<name>:<hook>" for every hook it runs.
class JournalModule : public QKRuntimeModule {
 public:
  JournalModule(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}

 protected:
  void onPreStart() override { note("preStart"); }
  void onStart() override { note("start"); }
  void onPreStop() override { note("preStop"); }
  void onStop() override { note("stop"); }
  void onSwitchBackground() override { note("background"); }
  void onSwitchForeground() override { note("foreground"); }
  void onCrashOccurred() override { note("crash"); }

 private:
  void note(const char* hook) { journal_.lock()->push_back(name_ + ":" + hook); }
  std::string name_;
  Journal& journal_;
};

TEST(QKModuleTest, EachStepRunsItsHookAndLeavesItsStatus) {
  Journal journal;
  JournalModule module("m", journal);
  // A fresh module reports the initial status 0.
  EXPECT_EQ(module.mStatus(), 0);
  struct Row {
    void (*step)(JournalModule&);
    const char* hook;
    std::int32_t status;
  };
  const Row rows[] = {
      {[](JournalModule& m) { m.preStart(); }, "m:preStart", 1},
      {[](JournalModule& m) { m.start(); }, "m:start", 2},
      {[](JournalModule& m) { m.preStop(); }, "m:preStop", 3},
      {[](JournalModule& m) { m.stop(); }, "m:stop", 4},
      {[](JournalModule& m) { m.switchBackground(); }, "m:background", 5},
      {[](JournalModule& m) { m.switchForeground(); }, "m:foreground", 6},
      {[](JournalModule& m) { m.crashOccurred(); }, "m:crash", 7},
  };
  for (const Row& row : rows) {
    row.step(module);
    EXPECT_EQ(journal.lock()->back(), row.hook);
    EXPECT_EQ(module.mStatus(), row.status) << row.hook;
  }
}

TEST(QKModuleTest, ManagerStartsForwardAndStopsInReverse) {
  Journal journal;
  QKModuleManager manager;
  auto a = std::make_shared<JournalModule>("a", journal);
  auto b = std::make_shared<JournalModule>("b", journal);
  auto c = std::make_shared<JournalModule>("c", journal);
  manager.addModule(a);
  manager.addModule(nullptr);
  manager.addModule(b);
  manager.addModule(c);
  // Removing b and adding it again moves it to the end, so the order is a, c, b; the null add is
  // dropped, leaving three modules.
  manager.removeModule(b);
  manager.addModule(b);
  ASSERT_EQ(manager.mModuleList().size(), 3u);

  manager.preStart();
  manager.start();
  manager.switchBackground();
  manager.switchForeground();
  manager.crashOccurred();
  manager.preStop();
  manager.stop();
  EXPECT_EQ(*journal.lock(), (std::vector<std::string>{
                                 "a:preStart", "c:preStart", "b:preStart",        //
                                 "a:start", "c:start", "b:start",                 //
                                 "b:background", "c:background", "a:background",  //
                                 "a:foreground", "c:foreground", "b:foreground",  //
                                 "b:preStop", "c:preStop", "a:preStop",           //
                                 "b:stop", "c:stop", "a:stop"}));
  // The manager's last step was stop (4); its crash status (7) came earlier and was overwritten.
  EXPECT_EQ(manager.mStatus(), 4);
  EXPECT_EQ(a->mStatus(), 4);
}

TEST(QKModuleTest, ACrashReachesTheManagerOnly) {
  Journal journal;
  QKModuleManager manager;
  auto a = std::make_shared<JournalModule>("a", journal);
  manager.addModule(a);
  manager.start();
  manager.crashOccurred();
  EXPECT_EQ(manager.mStatus(), 7);
  // The manager's crash hook does not fan out, so a keeps the start status 2 and the journal gets
  // no "a:crash".
  EXPECT_EQ(a->mStatus(), 2);
  EXPECT_EQ(*journal.lock(), std::vector<std::string>{"a:start"});
}

// Notes how many hooks run at once, across every module.
class OverlapModule : public QKRuntimeModule {
 public:
  // Static, so the counts span every OverlapModule; only this test's modules touch them.
  static inline std::atomic<int> inside{0};
  static inline std::atomic<int> most{0};

 protected:
  void onStart() override { enter(); }
  void onSwitchForeground() override { enter(); }

 private:
  static void enter() {
    const int now = ++inside;
    int seen = most.load();
    // Raises most to now when now is larger; a failed exchange reloads seen and the loop retries
    // until most is at least now.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Yielding widens the window in which another thread's hook could enter, if the lock did not
    // keep it out.
    std::this_thread::yield();
    --inside;
  }
};

TEST(QKModuleTest, NoTwoStepsRunAtOnceAcrossThreads) {
  QKModuleManager manager;
  std::vector<std::shared_ptr<OverlapModule>> modules;
  for (int i = 0; i < 4; ++i) {
    modules.push_back(std::make_shared<OverlapModule>());
    manager.addModule(modules.back());
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Odd threads fan foreground out through the manager, even ones start their own module
        // directly; both paths take the one recursive lock, so most stays 1.
        if (t % 2) manager.switchForeground();
        else modules[static_cast<std::size_t>(t)]->start();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(OverlapModule::most.load(), 1);
}

}  // namespace
