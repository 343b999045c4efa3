#include "platform/crash/crash_reporter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/core/log.h"
#include "platform/crash/crash_test_support.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"

using namespace platform;
using namespace platform::crash_test;

// The crashing functions have external names in the dynamic symbol table (the
// test program is linked with -rdynamic) and are never inlined or cloned, so
// that the crash log and addr2line can both name them.
extern "C" {
volatile int* gFaultTarget = nullptr;
__attribute__((noinline, noclone)) void crashTestSegfault() { *gFaultTarget = 1; }
__attribute__((noinline, noclone)) void crashTestAbort() { std::abort(); }
__attribute__((noinline, noclone)) void crashTestThrow() { throw std::runtime_error("the disk is on fire"); }
}

namespace {

// Leaving a noexcept function unwinds the stack before the terminate handler
// runs: the report must still show where the exception was thrown.
void throwThroughNoexcept() noexcept { crashTestThrow(); }

// Under the sanitizers the reporter's handlers replace the address
// sanitizer's SIGSEGV handler for as long as they are installed (the
// sanitizer lets a program install its own); each crash happens in a forked
// child, so the test program itself keeps the sanitizer's handler.
class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bundle::main().setInfo("CFBundleIdentifier", Value("com.plimbo.crashtest"));
    Bundle::main().setInfo("CFBundleShortVersionString", Value("9.8.7"));
    Bundle::main().setInfo("CFBundleVersion", Value("987"));
    // A page that faults when written, mapped before the fork so that the
    // parent knows the fault address.
    page_ = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page_, MAP_FAILED);
    gFaultTarget = static_cast<volatile int*>(page_);
  }
  void TearDown() override {
    CrashReporter::shared().disable();
    CrashReporter::shared().setPostCrashCallback(nullptr);
    ::munmap(page_, 4096);
  }

  // In the child: enable the reporter as the application's start-up would.
  // The watchdog also bounds the report's write, which can take more than a
  // second on a loaded machine (sanitizers, reading every image's build id):
  // three seconds keep the blocking cases short without ending a slow write.
  static void enable(PostCrashCallback callback = nullptr, unsigned watchdogSeconds = 3) {
    CrashReporter& reporter = CrashReporter::shared();
    reporter.setWatchdogSeconds(watchdogSeconds);
    reporter.setPostCrashCallback(callback);
    if (!reporter.enable()) ::_exit(90);
  }

  static std::optional<CrashReport> pendingReport() {
    OptionalError error;
    std::optional<Bytes> bytes = CrashReporter::shared().loadPendingReport(&error);
    if (!bytes) {
      ADD_FAILURE() << "no report: " << error->localizedDescription();
      return std::nullopt;
    }
    std::optional<CrashReport> report = CrashReport::decode(*bytes, &error);
    if (!report) ADD_FAILURE() << "report does not decode: " << error->localizedDescription();
    return report;
  }

  TemporaryRoot root_;
  void* page_ = nullptr;
};

// The functions addr2line names for the frames that lie in the test program
// (a position-independent program, so the offset from its load address is the
// address in the file). Return addresses are looked up one byte earlier.
std::vector<std::string> addr2lineNames(const CrashReport& report, const std::vector<std::uint64_t>& frames,
                                        bool firstIsInnermost) {
  const LoadedImage& program = report.images.front();
  std::string command = std::string(ADDR2LINE_PROGRAM) + " -f -e '" + executablePath() + "'";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!program.contains(frames[i])) continue;
    char address[32];
    std::snprintf(address, sizeof address, " 0x%" PRIx64,
                  frames[i] - program.address - (firstIsInnermost && i == 0 ? 0 : 1));
    command += address;
  }
  std::vector<std::string> names;
  std::istringstream lines(commandOutput(command));
  for (std::string function, place; std::getline(lines, function) && std::getline(lines, place);) {
    names.push_back(function);
  }
  return names;
}

std::string hexBytes(const Bytes& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    text += h;
  }
  return text;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(CrashReporterTest, EachCrashLeavesAReportThatNamesTheSignalTheReasonAndTheFunction) {
  struct Case {
    const char* name;
    void (*crash)();
    int signal;
    const char* function;
    std::string reason;
    std::string codes;
    bool exception;
  } cases[] = {
      {"segfault", crashTestSegfault, SIGSEGV, "crashTestSegfault", "Signal 11 was raised.",
       "SEGV_ACCERR at 0x" + [this] {
         char a[32];
         std::snprintf(a, sizeof a, "%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(page_));
         return std::string(a);
       }(),
       false},
      {"abort", crashTestAbort, SIGABRT, "crashTestAbort", "Signal 6 was raised.", "SI_TKILL", false},
      {"uncaught exception", throwThroughNoexcept, SIGABRT, "crashTestThrow", "the disk is on fire", "SI_TKILL", true},
  };
  const std::string buildId = readelfBuildId(executablePath());
  ASSERT_FALSE(buildId.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildEnd end = runInChild([&] {
      enable();
      c.crash();
    });
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.signal, c.signal);  // the process ends as it would have without the reporter
    std::optional<CrashReport> report = pendingReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signal, c.signal);
    EXPECT_EQ(report->appIdentifier, "com.plimbo.crashtest");
    EXPECT_EQ(report->appVersion, "9.8.7");
    EXPECT_EQ(report->appBuild, "987");
    ASSERT_FALSE(report->images.empty());
    EXPECT_EQ(report->images.front().path, executablePath());
    EXPECT_EQ(hexBytes(report->images.front().buildId), buildId);  // readelf -n agrees

    const std::string log = report->crashLog();
    EXPECT_NE(log.find("Identifier:      com.plimbo.crashtest\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Exception Type:  " + signalName(c.signal) + " ("), std::string::npos) << log;
    EXPECT_NE(log.find("Exception Codes: " + c.codes + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Reason:          " + c.reason + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(" ") + c.function + " + "), std::string::npos) << log;
    EXPECT_NE(log.find("<" + buildId + "> " + executablePath() + "\n"), std::string::npos) << log;

    // addr2line resolves the report's own addresses to the crashing function.
    const std::vector<std::uint64_t>& frames = c.exception ? report->exception->frames : report->frames;
    std::vector<std::string> names = addr2lineNames(*report, frames, !c.exception);
    EXPECT_TRUE(contains(names, c.function)) << log;
    if (c.exception) {
      ASSERT_TRUE(report->exception);
      EXPECT_EQ(report->exception->typeName, "std::runtime_error");
      EXPECT_EQ(report->exception->reason, c.reason);
      EXPECT_NE(log.find("Exception Name:  std::runtime_error\n"), std::string::npos) << log;
      EXPECT_NE(log.find("Last Exception Backtrace:\n0   "), std::string::npos) << log;
    } else {
      EXPECT_FALSE(report->exception);
      ASSERT_FALSE(names.empty());
      if (c.signal == SIGSEGV) {
        EXPECT_EQ(names.front(), c.function);  // frame 0 is the faulting one
      }
    }
    ASSERT_TRUE(CrashReporter::shared().deletePendingReport());
  }
}

void callbackThatChecksTheReport(const CrashInfo& info, void*) {
  std::optional<Bytes> bytes = readFile(info.reportPath);
  bool whole = bytes && CrashReport::decode(*bytes).has_value();
  tell(whole ? "whole;" : "not whole;");
  if (std::optional<CrashReport::Exception> kept = CrashReporter::shared().keptException()) {
    tell(kept->reason.c_str());
    tell(";");
  }
}

void callbackThatBlocks(const CrashInfo&, void*) {
  tell("blocking;");
  for (;;) ::pause();
}

void callbackThatCrashes(const CrashInfo&, void*) {
  tell("crashing;");
  *gFaultTarget = 2;
}

TEST_F(CrashReporterTest, ThePostCrashCallbackRunsOnceAfterTheReportIsWhole) {
  struct Case {
    const char* name;
    PostCrashCallback callback;
    void (*crash)();
    std::string messages;
    int endSignal;
  } cases[] = {
      {"returns", callbackThatChecksTheReport, crashTestSegfault, "whole;", SIGSEGV},
      {"sees the kept exception", callbackThatChecksTheReport, throwThroughNoexcept, "whole;the disk is on fire;",
       SIGABRT},
      // The watchdog ends the process, still by the original signal.
      {"blocks", callbackThatBlocks, crashTestAbort, "blocking;", SIGABRT},
      // The handlers are reset before the callback: its own crash ends the process.
      {"crashes", callbackThatCrashes, crashTestAbort, "crashing;", SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildEnd end = runInChild([&] {
      enable(c.callback);
      c.crash();
    });
    EXPECT_FALSE(end.timedOut);
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.signal, c.endSignal);
    EXPECT_EQ(end.messages, c.messages);
    std::optional<CrashReport> report = pendingReport();  // intact for the next start
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signal, c.crash == crashTestSegfault ? SIGSEGV : SIGABRT);
    ASSERT_TRUE(CrashReporter::shared().deletePendingReport());
  }
}

void callbackThatPrints(const CrashInfo&, void*) {
  tell("printing;");
  std::printf("printed by the post-crash callback\n");
  std::fflush(stdout);
  tell("printed;");
}

TEST_F(CrashReporterTest, ACrashWhileTheStandardOutputIsLockedStillLeavesAWholeReport) {
  // The lock of a FILE is recursive: its holder can print, every other thread waits.
  struct Case {
    const char* name;
    bool heldByCrashingThread;
    std::string messages;
  } cases[] = {
      {"held by the crashing thread", true, "printing;printed;"},
      {"held by another thread", false, "printing;"},  // the callback blocks; the watchdog ends it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildEnd end = runInChild([&] {
      enable(callbackThatPrints);
      if (c.heldByCrashingThread) {
        ::flockfile(stdout);
      } else {
        std::atomic<bool> locked{false};
        std::thread holder([&] {
          ::flockfile(stdout);
          locked = true;
          for (;;) ::pause();
        });
        holder.detach();
        while (!locked) std::this_thread::yield();
      }
      crashTestSegfault();
    });
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.signal, SIGSEGV);
    EXPECT_EQ(end.messages, c.messages);
    std::optional<CrashReport> report = pendingReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signal, SIGSEGV);
    ASSERT_TRUE(CrashReporter::shared().deletePendingReport());
  }
}

void dummyHandler(int) {}
void dummyTerminate() { std::abort(); }

TEST_F(CrashReporterTest, InstallsOnceAndDisableGivesThePreviousActionsBack) {
  const int signals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};
  struct sigaction mine {};
  mine.sa_handler = dummyHandler;
  struct sigaction original {};
  ASSERT_EQ(::sigaction(SIGTRAP, &mine, &original), 0);
  std::terminate_handler originalTerminate = std::set_terminate(dummyTerminate);
  stack_t stackBefore{};
  ::sigaltstack(nullptr, &stackBefore);

  CrashReporter& reporter = CrashReporter::shared();
  ASSERT_TRUE(reporter.enable());
  EXPECT_TRUE(reporter.isEnabled());
  struct sigaction installed {};
  ::sigaction(SIGSEGV, nullptr, &installed);
  EXPECT_TRUE(installed.sa_flags & SA_SIGINFO);
  EXPECT_TRUE(installed.sa_flags & SA_ONSTACK);
  for (int s : signals) {
    struct sigaction now {};
    ::sigaction(s, nullptr, &now);
    EXPECT_EQ(now.sa_sigaction, installed.sa_sigaction) << s;
  }
  EXPECT_NE(std::get_terminate(), dummyTerminate);
  stack_t stack{};
  ::sigaltstack(nullptr, &stack);
  EXPECT_FALSE(stack.ss_flags & SS_DISABLE);
  EXPECT_GE(stack.ss_size, 256u * 1024);

  // Enabling again installs nothing more: the actions kept are still the first ones.
  ASSERT_TRUE(reporter.enable());
  reporter.disable();
  EXPECT_FALSE(reporter.isEnabled());
  struct sigaction after {};
  ::sigaction(SIGTRAP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, dummyHandler);
  EXPECT_EQ(std::get_terminate(), dummyTerminate);
  stack_t stackAfter{};
  ::sigaltstack(nullptr, &stackAfter);
  EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
  EXPECT_EQ(stackAfter.ss_size, stackBefore.ss_size);
  EXPECT_EQ(stackAfter.ss_flags & SS_DISABLE, stackBefore.ss_flags & SS_DISABLE);
  reporter.disable();  // a second disable changes nothing
  ::sigaction(SIGTRAP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, dummyHandler);

  ::sigaction(SIGTRAP, &original, nullptr);
  std::set_terminate(originalTerminate);
}

TEST_F(CrashReporterTest, APendingReportSurvivesUntilItIsDeleted) {
  CrashReporter& reporter = CrashReporter::shared();
  EXPECT_FALSE(reporter.hasPendingReport());
  ChildEnd end = runInChild([] {
    enable();
    crashTestAbort();
  });
  ASSERT_EQ(end.signal, SIGABRT);

  // The next start: the report waits, is read as often as asked, and outlives enabling.
  ASSERT_TRUE(reporter.hasPendingReport());
  std::optional<Bytes> first = reporter.loadPendingReport();
  ASSERT_TRUE(first);
  ASSERT_TRUE(reporter.enable());
  reporter.disable();
  EXPECT_TRUE(reporter.hasPendingReport());
  EXPECT_EQ(reporter.loadPendingReport(), first);
  EXPECT_FALSE(std::filesystem::exists(CrashReporter::reportPath() + ".partial"));

  EXPECT_TRUE(reporter.deletePendingReport());
  EXPECT_FALSE(reporter.hasPendingReport());
  OptionalError error;
  EXPECT_FALSE(reporter.loadPendingReport(&error));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kCocoaErrorDomain, kFileReadNoSuchFileError));
  EXPECT_TRUE(reporter.deletePendingReport());  // nothing left is no failure
}

TEST_F(CrashReporterTest, ALibraryLoadedLaterIsListedAfterTheImagesAreRefreshed) {
  for (bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refreshed" : "not refreshed");
    ChildEnd end = runInChild([refresh] {
      enable();
      if (::dlopen("libsqlite3.so.0", RTLD_NOW) == nullptr) ::_exit(91);
      if (refresh) CrashReporter::shared().refreshImages();
      crashTestAbort();
    });
    ASSERT_EQ(end.signal, SIGABRT);
    std::optional<CrashReport> report = pendingReport();
    ASSERT_TRUE(report);
    bool listed = std::any_of(report->images.begin(), report->images.end(), [](const LoadedImage& image) {
      return image.fileName() == "libsqlite3.so.0" && !image.buildId.empty();
    });
    EXPECT_EQ(listed, refresh);
    ASSERT_TRUE(CrashReporter::shared().deletePendingReport());
  }
}

TEST_F(CrashReporterTest, EnablingFailsWithoutAFolderForReports) {
  // A file where the folder would be.
  ASSERT_TRUE(Paths::ensureFolder(Paths::applicationSupport()));
  ASSERT_TRUE(writeFileAtomically(CrashReporter::reportFolder(), "not a folder"));
  LogCapture log;
  OptionalError error;
  EXPECT_FALSE(CrashReporter::shared().enable(&error));
  EXPECT_TRUE(log.contains("cannot make " + CrashReporter::reportFolder() + "; not enabled"));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kCrashReporterErrorDomain, kCrashReporterFolderError));
  EXPECT_FALSE(CrashReporter::shared().isEnabled());
}

}  // namespace
