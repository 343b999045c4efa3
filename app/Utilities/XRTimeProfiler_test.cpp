/*
 * Checks key derivation across each bracket and blank edge case, then checks the logged costs on a
 * virtual clock, where elapsed time moves only through advanceTime.
 */
#include "app/Utilities/XRTimeProfiler.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"

namespace {

TEST(XRTimeProfiler, TimerKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"main -[QMFolderViewController loadData] line 12", "main -[QMFolderViewController loadData]"},
      {"boot +[AppDelegate sharedInstance]", "boot +[AppDelegate sharedInstance]"},
      {"load", "load"},                              // no blank: its own key
      {"load data", "load data"},                    // no "["
      {"load [data]", "load [data]"},                // "[" first in the rest
      {"load -[Class selector", "load -[Class selector"},  // no "]"
      {"", ""},
  };
  // The streamed identifier names the failing case in the test output.
  for (const auto& [identifier, key] : cases) EXPECT_EQ(XRTimeProfiler::processIdentifier(identifier), key) << identifier;
}

TEST(XRTimeProfiler, LogsMillisecondsOnThePlatformClock) {
  platform::MainLoop::shared().bindToCurrentThread();
  // Virtual time makes the costs exact; real time is restored at the end.
  platform::Clock::useVirtualTime();
  platform::LogCapture log;
  XRTimeProfiler profiler;
  const std::string id = "sync -[QMMoments fetch] extra";
  const std::string rule(41, '=');

  profiler.logTime(id, "never started");
  EXPECT_TRUE(log.contains("not exists start time for sync -[QMMoments fetch]"));

  profiler.startTimer(id);
  platform::MainLoop::shared().advanceTime(0.25);
  // Different trailing text still maps to the key started above.
  profiler.logTime("sync -[QMMoments fetch] other text", "fetch");
  EXPECT_TRUE(log.contains("\n" + rule + "\nfetch cost 250ms\n" + rule)) << "the same key";
  platform::MainLoop::shared().advanceTime(0.5);
  profiler.logTimeAndReset(id, "again");
  // logTime kept the first start, so 0.25 + 0.5 gives 750ms.
  EXPECT_TRUE(log.contains("again cost 750ms")) << "measured from the first start";
  platform::MainLoop::shared().advanceTime(0.1);
  profiler.logTime(id, "after reset");
  // The reset restarted the timer, so only the last 0.1 s counts.
  EXPECT_TRUE(log.contains("after reset cost 100ms"));
  // Both calls must return the same instance.
  EXPECT_EQ(&XRTimeProfiler::sharedProfiler(), &XRTimeProfiler::sharedProfiler());
  platform::Clock::useRealTime();
}

}  // namespace
