// The crash-time writer runs inside the signal handler of a crashed process:
// its object file may call only async-signal-safe functions. This reads the
// object's undefined symbols with nm, so that a change cannot bring another
// call into the handler unnoticed.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/crash/crash_test_support.h"

namespace {

TEST(CrashWriter, CallsOnlyAsyncSignalSafeFunctions) {
  // POSIX's async-signal-safe list, plus `backtrace` (safe once primed at
  // install, the unwinder then finds code without locks or allocation), `gettid`
  // (a plain system call) and errno's location (errno is usable in handlers).
  const std::set<std::string> allowed = {
      "open",      "write", "fsync",  "rename",         "close",   "unlink",         "backtrace",
      "sigaction", "sigemptyset", "sigaddset", "pthread_sigmask", "raise", "alarm", "pause",
      "_exit",     "getpid", "gettid", "clock_gettime", "memcpy",  "memset",         "strlen",
      "__errno_location",
  };
  const std::string output = platform::crash_test::commandOutput(std::string(NM_PROGRAM) + " -u '" CRASH_WRITER_OBJECT "'");
  std::set<std::string> called;
  std::istringstream lines(output);
  for (std::string kind, name; lines >> kind >> name;) called.insert(name);
  for (const std::string& name : called) EXPECT_TRUE(allowed.count(name)) << name << " is not async-signal-safe";
  // The check reads the right file: the writer's own calls are there.
  for (const char* name : {"open", "write", "fsync", "rename", "backtrace"}) EXPECT_TRUE(called.count(name)) << name;
}

}  // namespace
