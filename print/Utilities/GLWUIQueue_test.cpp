// The kit's UI operation queue and application listeners: order across
// threads, the background hold, the argument rule, the end marker, the stop,
// the listener registry, and kit screens made and dropped with their queues.
#include "print/Utilities/GLWUIQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "print/Utilities/GLWApp.h"

namespace {

using platform::Value;

// An upper bound on each wait. Every wait returns as soon as its condition holds, so the bound is
// reached only when a test fails.
constexpr double kWait = 10;  // real seconds; every wait below ends at its event

// A target that records the steps it ran, with their arguments, and the
// thread they ran on.
class Recorder : public GLWUIQueueTarget {
 public:
  // Only these three steps exist. Any other step, such as "uiMissing:" below, is dropped by the
  // worker.
  bool respondsTo(std::string_view selector) const override {
    return selector == "uiStep:" || selector == "uiPair:with:" || selector == "uiPlain";
  }
  void perform(std::string_view selector, const Value& first, const Value& second) override {
    std::string line(selector);
    // Null arguments are left out of the recorded line, so "uiPlain", "uiStep: x" and
    // "uiPair:with: a b" tell apart which arguments arrived and in what order.
    if (!first.isNull()) line += " " + first.stringValue();
    if (!second.isNull()) line += " " + second.stringValue();
    ran.push_back(line);
    onMain.push_back(std::this_thread::get_id() == mainThread);
  }
  std::vector<std::string> ran;
  std::vector<bool> onMain;
  // Captured when the fixture makes the recorder, on the thread that later pumps the main loop.
  // Each perform compares its own thread against this one.
  std::thread::id mainThread = std::this_thread::get_id();
};

class GLWUIQueueTest : public ::testing::Test {
 protected:
  // GLWApp's listener list and background state would otherwise carry over between tests and break
  // the listenerCount checks.
  void SetUp() override { GLWApp::resetForTesting(); }
  void TearDown() override { GLWApp::resetForTesting(); }

  // Runs the loop until `n` steps ran.
  bool runUntilRan(std::size_t n) {
    // Pumps the main loop, where the posted steps run. Returns true once n steps ran, false after
    // kWait.
    return platform::MainLoop::shared().runUntil([&] { return target->ran.size() >= n; }, kWait);
  }
  void setState(platform::ApplicationState state) {
    platform::Application::shared().setApplicationState(state);
    // settle lets the state change reach GLWApp's listeners before the test checks anything.
    driver.settle();
  }

  platform::UiDriver driver;
  std::shared_ptr<Recorder> target = std::make_shared<Recorder>();
};

TEST_F(GLWUIQueueTest, StepsFromThreeThreadsRunOnTheMainThreadInTheOrderEnqueued) {
  GLWUIQueue queue(target);
  for (const char* name : {"first", "second", "third"}) {
    // Each producer is joined before the next one starts, so the enqueue order is fixed even
    // though each enqueue comes from a different thread.
    std::thread producer([&] { queue.enqueueWithSelector("uiStep:", Value(name)); });
    producer.join();
  }
  ASSERT_TRUE(runUntilRan(3));
  EXPECT_EQ(target->ran, (std::vector<std::string>{"uiStep: first", "uiStep: second", "uiStep: third"}));
  EXPECT_EQ(target->onMain, (std::vector<bool>{true, true, true}));
}

TEST_F(GLWUIQueueTest, StepsEnqueuedInTheBackgroundWaitForTheNextBecomeActive) {
  // Starting in the active state means the first step passes the worker's foreground check.
  setState(platform::ApplicationState::Active);
  GLWUIQueue queue(target);

  // Posted to the main loop before the background begins: it still runs.
  queue.enqueueWithSelector("uiStep:", Value("posted"));
  // The step is already posted to the main loop before the background begins. The settle below
  // runs it even though the application is in the background by then.
  ASSERT_TRUE(queue.waitUntilPosted(1, kWait));
  platform::Application::shared().setApplicationState(platform::ApplicationState::Background);
  driver.settle();
  ASSERT_TRUE(GLWApp::isInBackground());
  EXPECT_EQ(target->ran, std::vector<std::string>{"uiStep: posted"});

  queue.enqueueWithSelector("uiStep:", Value("one"));
  queue.enqueueWithSelector("uiStep:", Value("two"));
  // The worker has taken "one" and is held, so count shows only "two".
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return queue.isWaitingForForeground(); }, kWait));
  driver.settle();
  EXPECT_EQ(target->ran.size(), 1u) << "nothing runs while in the background";
  EXPECT_EQ(queue.count(), 1u) << "the worker holds the first, the second waits";

  // Back to the foreground but not yet active: still held.
  setState(platform::ApplicationState::Inactive);
  // Inactive is not yet active, so GLWApp still reports background and the worker stays held.
  EXPECT_TRUE(GLWApp::isInBackground());
  EXPECT_EQ(target->ran.size(), 1u);

  setState(platform::ApplicationState::Active);
  ASSERT_TRUE(runUntilRan(3));
  EXPECT_EQ(target->ran, (std::vector<std::string>{"uiStep: posted", "uiStep: one", "uiStep: two"}));
}

TEST_F(GLWUIQueueTest, ArgumentsFollowTheRuleForAnEmptyFirstObject) {
  GLWUIQueue queue(target);
  // A null first argument with a present second one: the second becomes the step's first argument,
  // giving "uiStep: only-second".
  queue.enqueueWithSelector("uiStep:", Value(), Value("only-second"));
  queue.enqueueWithSelector("uiPair:with:", Value("a"), Value("b"));
  queue.enqueueWithSelector("uiStep:", Value("only-first"));
  queue.enqueueWithSelector("uiPlain");
  queue.enqueueWithSelector("uiMissing:", Value("dropped"));  // the target has no such step
  queue.enqueue(std::string("uiPlain"));                      // a text is no step: dropped
  queue.enqueueWithSelector("uiStep:", Value("last"));
  // Five of the seven items run. "uiStep: last" arriving fifth shows that the two dropped items
  // did not stop the worker.
  ASSERT_TRUE(runUntilRan(5));
  driver.settle();
  EXPECT_EQ(target->ran, (std::vector<std::string>{"uiStep: only-second", "uiPair:with: a b", "uiStep: only-first",
                                                   "uiPlain", "uiStep: last"}));
}

TEST_F(GLWUIQueueTest, DoneEndsTheWorkerAndWhatWaitsBehindItStays) {
  GLWUIQueue queue(target);
  queue.enqueueWithSelector("uiStep:", Value("before"));
  // The end marker ends the worker, so the two steps queued after it are never taken.
  queue.enqueue(std::string(kGLWUIQueueEndMarker));
  queue.enqueueWithSelector("uiStep:", Value("after-1"));
  queue.enqueueWithSelector("uiStep:", Value("after-2"));
  ASSERT_TRUE(queue.waitForWorkerEnd(kWait));
  EXPECT_EQ(queue.count(), 2u);
  EXPECT_EQ(GLWApp::listenerCount(), 0u) << "the ended worker left the listeners";
  driver.settle();
  EXPECT_EQ(target->ran, std::vector<std::string>{"uiStep: before"});
  EXPECT_FALSE(queue.dequeue()) << "an ended queue hands out nothing";
  EXPECT_EQ(queue.count(), 2u);
}

TEST_F(GLWUIQueueTest, StopBlockingWakesABlockedDequeueWithNothing) {
  GLWUIQueue queue(target);
  // Seeded with a non-empty item, so EXPECT_FALSE(got) proves that dequeue really answered nothing
  // rather than never being assigned.
  std::optional<GLWUIQueueItem> got = GLWUIQueueItem(std::string("unset"));
  bool returned = false;
  std::mutex lock;
  std::thread taker([&] {
    auto item = queue.dequeue();
    std::lock_guard<std::mutex> hold(lock);
    got = std::move(item);
    returned = true;
  });
  // The stop may come before or after the taker blocks. A blocked dequeue wakes with nothing, and
  // a later one answers nothing at once, so both orders give the same result.
  queue.stopBlocking();
  taker.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(got);
  ASSERT_TRUE(queue.waitForWorkerEnd(kWait)) << "the worker blocked in its dequeue ended too";
  // The late step is still counted but never handed out.
  queue.enqueueWithSelector("uiStep:", Value("late"));
  EXPECT_FALSE(queue.dequeue()) << "answers at once, items left or not";
  EXPECT_EQ(queue.count(), 1u);
}

TEST_F(GLWUIQueueTest, StopEndsAWorkerWaitingForTheForeground) {
  GLWUIQueue queue(target);
  setState(platform::ApplicationState::Background);
  queue.enqueueWithSelector("uiStep:", Value("held"));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return queue.isWaitingForForeground(); }, kWait));
  queue.stopBlocking();
  ASSERT_TRUE(queue.waitForWorkerEnd(kWait));
  // Returning to the active state after the stop runs nothing, because the worker has already
  // given up.
  setState(platform::ApplicationState::Active);
  EXPECT_TRUE(target->ran.empty());
}

// --- the listeners ---

class CountingListener : public AppListener {
 public:
  void appEnteredBackground() override { ++background; }
  void appEnteredForeground() override {
    ++foreground;
    // Removes itself from inside its own notice, to test removal during notification.
    if (leaveOnForeground) GLWApp::dontNotifyMe(this);
  }
  int background = 0;
  int foreground = 0;
  bool leaveOnForeground = false;
};

TEST_F(GLWUIQueueTest, ListenersAreKeptOnceAndToldOncePerChange) {
  EXPECT_FALSE(GLWApp::isInBackground()) << "before any notice";
  EXPECT_TRUE(GLWApp::isInForeGround());
  auto listener = std::make_shared<CountingListener>();
  GLWApp::notifyMe(listener);
  // Registering the same listener twice keeps one entry.
  GLWApp::notifyMe(listener);
  EXPECT_EQ(GLWApp::listenerCount(), 1u);

  setState(platform::ApplicationState::Background);
  EXPECT_TRUE(GLWApp::isInBackground());
  setState(platform::ApplicationState::Active);
  EXPECT_FALSE(GLWApp::isInBackground());
  EXPECT_EQ(listener->background, 1);
  EXPECT_EQ(listener->foreground, 1);

  // An interruption that never reached the background tells again.
  setState(platform::ApplicationState::Inactive);
  setState(platform::ApplicationState::Active);
  EXPECT_EQ(listener->foreground, 2);

  GLWApp::dontNotifyMe(listener.get());
  GLWApp::dontNotifyMe(listener.get());  // not listening: nothing
  setState(platform::ApplicationState::Background);
  EXPECT_EQ(listener->background, 1);
}

TEST_F(GLWUIQueueTest, AListenerLeavingInsideItsNoticeLeavesTheOthersTold) {
  auto first = std::make_shared<CountingListener>();
  auto leaving = std::make_shared<CountingListener>();
  auto last = std::make_shared<CountingListener>();
  leaving->leaveOnForeground = true;
  // Registered in this order, so "last" is told after "leaving" has already removed itself in the
  // same pass.
  for (const auto& l : {first, leaving, last}) GLWApp::notifyMe(l);
  GLWApp::notifyAllListenersAboutEnteringForeground();
  EXPECT_EQ(first->foreground, 1);
  EXPECT_EQ(leaving->foreground, 1);
  EXPECT_EQ(last->foreground, 1);
  EXPECT_FALSE(GLWApp::isListening(leaving.get()));
  EXPECT_EQ(GLWApp::listenerCount(), 2u);
  GLWApp::notifyAllListenersAboutEnteringForeground();
  EXPECT_EQ(leaving->foreground, 1);
  EXPECT_EQ(last->foreground, 2);
  GLWApp::clearAllListeners();
  EXPECT_EQ(GLWApp::listenerCount(), 0u);
}

// --- kit screens with their queues ---

// A kit screen as the later screens make theirs: the queue made when the
// view loads, the screen its target, the queue ended with the screen.
class KitScreen : public platform::ViewController, public GLWUIQueueTarget {
 public:
  void viewDidLoad() override {
    platform::ViewController::viewDidLoad();
    // shared_from_this needs the screen to be held by a shared_ptr already, which is true by the
    // time the view loads. The queue keeps only a weak reference, so it does not keep the screen
    // alive.
    uiQueue = std::make_unique<GLWUIQueue>(std::static_pointer_cast<KitScreen>(shared_from_this()));
  }
  bool respondsTo(std::string_view selector) const override { return selector == "uiShowAnswer:"; }
  // The selector is ignored because respondsTo admits only one step.
  void perform(std::string_view, const Value& first, const Value&) override { answers.push_back(first.text()); }

  std::vector<std::string> answers;
  // Owned by the screen, so destroying the screen runs the queue's destructor, which stops the
  // queue and joins its worker.
  std::unique_ptr<GLWUIQueue> uiQueue;
};

TEST_F(GLWUIQueueTest, KitScreensMadeAndDroppedLeaveNoWorkerAndNoScreen) {
  // Taken as a baseline because liveWorkerCount counts workers of every queue in the process.
  const std::size_t workersBefore = GLWUIQueue::liveWorkerCount();
  std::vector<std::weak_ptr<KitScreen>> dropped;
  for (int i = 0; i < 20; ++i) {
    auto screen = std::make_shared<KitScreen>();
    driver.window().setRootViewController(screen);
    driver.settle();
    ASSERT_TRUE(screen->uiQueue);
    screen->uiQueue->enqueueWithSelector("uiShowAnswer:", Value("answer " + std::to_string(i)));
    // Odd-numbered screens are dropped while their step may still be on its way. The queue's weak
    // target means that step is then not run.
    if (i % 2 == 0) {
      // Half of them see their step run; the others go with it still on the way.
      ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !screen->answers.empty(); }, kWait));
      EXPECT_EQ(screen->answers, std::vector<std::string>{"answer " + std::to_string(i)});
    }
    // The weak pointer shows when each screen is really gone. That can come after these resets,
    // because the worker lets go of its target only on the main thread.
    dropped.push_back(screen);
    driver.window().setRootViewController(nullptr);
    screen.reset();
    driver.settle();
  }
  // Pumps the main loop until every dropped screen has been destroyed, or kWait passes.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] {
        for (const auto& weak : dropped)
          if (!weak.expired()) return false;
        return true;
      },
      kWait));
  EXPECT_EQ(GLWUIQueue::liveWorkerCount(), workersBefore) << "every worker joined";
  EXPECT_EQ(GLWApp::listenerCount(), 0u);
}

}  // namespace
