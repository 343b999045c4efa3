/*
 * Tests the crash capture by crashing inside a child process via runInChild; the parent then reads
 * the lines that the child's FileRecordSink appended to a file in a temporary folder. The fixture
 * installs that sink before each test. In TearDown it puts back the debug switch, the sink, the
 * listener and the optional components, since all are process-wide. The tests check the record's
 * fields and that "saved" follows the record. They also check that a second enable installs
 * nothing more, and that a crash off the main thread with the alert off ends by its own signal. A
 * final test checks that with the alert on, it shows until tapped.
 */
#include "tracking/MiniTracker/QKICrashHandler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/main_loop.h"
#include "platform/core/optional_components.h"
#include "platform/foundation/test_support.h"

#ifndef READELF_PROGRAM
// Takes this default only when the build does not define the name before crash_test_support.h is
// included.
#define READELF_PROGRAM "readelf"
#endif
#include "platform/crash/crash_test_support.h"

namespace {

// Appends a line to a file with one write().
void appendLine(const std::string& path, const std::string& text) {
  const std::string line = text + "\n";
  // O_APPEND with a single write() puts each whole line at the end of the file; if the file cannot
  // be opened, the line is dropped.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// Writes what reaches it, in order, to a file: "send <key>=<value>|..." and
// "saved" (the log cache written).
class FileRecordSink : public QKICrashRecordSink {
 public:
  explicit FileRecordSink(std::string path) : path_(std::move(path)) {}
  void send(const platform::Dict& record) override {
    std::string line = "send";
    // Each entry is written as " key=value|", which is the shape that field() searches for.
    for (const auto& [key, value] : record) line += " " + key + "=" + value.stringValue() + "|";
    appendLine(path_, line);
  }
  void onCrashOccur() override { appendLine(path_, "saved"); }

 private:
  std::string path_;
};

std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A missing file gives an empty list.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "(none)";
  // Skips the space, the key and '='. For "send PAGE=QK|" and "PAGE": at = 4, from = 4+4+2 = 10,
  // and the value up to '|' is "QK".
  const std::size_t from = at + key.size() + 2;
  return line.substr(from, line.find('|', from) - from);
}

class QKICrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.path() + "/records.txt";
    // A fresh file per test, so the line counts below see only this test's records.
    QKICrashRecordSink::setShared(std::make_shared<FileRecordSink>(path_));
  }
  void TearDown() override {
    // All of this state is process-wide, so it is put back for the tests that follow.
    QKICrashHandler::shareInstance()->setIsDebug(false);
    QKICrashRecordSink::setShared(nullptr);
    QKICrashHandler::setCrashCaughtListener(nullptr);
    platform::OptionalComponents::reset();
  }
  platform::TemporaryFolder folder_;
  std::string path_;
};

TEST_F(QKICrashHandlerTest, SignalInAStandAloneStartStoresTheRecordThenWritesTheCache) {
  // Mapped with no access before the child runs, so the child's write faults with SIGSEGV.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const auto end = platform::crash_test::runInChild([&] {
    QKICrashHandler::enableCrashHandler(true);
    // The second call finds the handlers already installed and returns without touching them.
    QKICrashHandler::enableCrashHandler(true);
    *static_cast<volatile int*>(page) = 1;
  });
  ::munmap(page, 4096);
  ASSERT_TRUE(end.signaled);
  // The handler re-raises the original signal, so the child ends by SIGSEGV (11), not by _exit.
  EXPECT_EQ(end.signal, SIGSEGV);
  const auto lines = linesOf(path_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(field(lines[0], "PAGE"), "QK");
  EXPECT_EQ(field(lines[0], "EVENTID"), "1");
  EXPECT_EQ(field(lines[0], "ARG2"), "Signal 11 was raised.");
  EXPECT_EQ(field(lines[0], "_miniqk_sync_flag"), "1");
  const std::string stack = field(lines[0], "StackTrace");
  // The first loaded image's path is absolute, so its folder starts with '/'.
  EXPECT_NE(stack.find(",appPathKey=/"), std::string::npos);
  EXPECT_NE(stack.find(",binaryImages="), std::string::npos);
  // ARG1 is the MD5 of exactly the stack text that was stored.
  EXPECT_EQ(field(lines[0], "ARG1"), QKICrashHandler::MD5ForNSString(stack));
  // onCrashOccur comes after send, so "saved" is the second line.
  EXPECT_EQ(lines[1], "saved");
}

TEST_F(QKICrashHandlerTest, ListenerEntryReplacesTheStackWhileArg1KeepsTheFullStacksMD5) {
  std::string heard;
  // Replaces StackTrace and adds a new key, showing that listener entries win over the base
  // entries.
  QKICrashHandler::setCrashCaughtListener([&](const std::string& reason, const std::string& stack) {
    heard = reason + "|" + stack;
    return platform::Dict{{"StackTrace", "short"}, {"build", "42"}};
  });
  // 300 'r', then "\n" becomes "+__", so the reason reads 300 'r' + "+__x" and is cut to its first
  // 200 units: all 'r'.
  QKICrashHandler::logException(std::string(300, 'r') + "\nx", "0 main\n1 start");
  const auto lines = linesOf(path_);
  ASSERT_EQ(lines.size(), 2u);
  // No component is registered, so the same call gives the same text logException built, and
  // appPathKey is the first hint.
  const std::string fullStack = QKICrashHandler::stackText("0 main\n1 start");
  EXPECT_TRUE(fullStack.starts_with("0 main+__1 start,appPathKey="));
  EXPECT_EQ(field(lines[0], "StackTrace"), "short");
  EXPECT_EQ(field(lines[0], "build"), "42");
  // ARG1 still matches the full stack text even though the stored StackTrace is "short".
  EXPECT_EQ(field(lines[0], "ARG1"), QKICrashHandler::MD5ForNSString(fullStack));
  EXPECT_EQ(field(lines[0], "ARG2"), std::string(200, 'r'));
  // The listener hears the cut reason and the full stack text, not the raw arguments.
  EXPECT_EQ(heard, std::string(200, 'r') + "|" + fullStack);
  EXPECT_EQ(lines[1], "saved");
}

TEST_F(QKICrashHandlerTest, EnableTwiceInstallsOnce) {
  // Starts from off, because the installed state is process-wide and persists across tests.
  QKICrashHandler::enableCrashHandler(false);
  EXPECT_FALSE(QKICrashHandler::isInstalled());
  QKICrashHandler::enableCrashHandler(true);
  QKICrashHandler::enableCrashHandler(true);
  EXPECT_TRUE(QKICrashHandler::isInstalled());
  QKICrashHandler::enableCrashHandler(false);
  EXPECT_FALSE(QKICrashHandler::isInstalled());
}

// Off (as always in this system), a crash on another thread than the main
// one writes its record and ends by its signal while the main thread is
// blocked: no hop to the main thread is made.
TEST_F(QKICrashHandlerTest, TheDebugAlertIsOffAndACrashMakesNoHop) {
  // Off by default; no test leaves it on, since TearDown clears it.
  EXPECT_FALSE(QKICrashHandler::shareInstance()->isDebug());
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const auto end = platform::crash_test::runInChild([&] {
    platform::MainLoop::shared().bindToCurrentThread();
    QKICrashHandler::enableCrashHandler(true);
    // The main thread blocks in join; a hop to it from the crashing thread would wait until the
    // watchdog alarm ended the child.
    std::thread([page] { *static_cast<volatile int*>(page) = 1; }).join();  // the main thread waits here
  });
  ::munmap(page, 4096);
  ASSERT_FALSE(end.timedOut);
  ASSERT_TRUE(end.signaled);
  // SIGSEGV rather than the alarm's signal shows that the handler returned without waiting on the
  // main thread.
  EXPECT_EQ(end.signal, SIGSEGV) << "not ended by the watchdog";
  const auto lines = linesOf(path_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(field(lines[0], "ARG2"), "Signal 11 was raised.");
  EXPECT_EQ(lines[1], "saved");
}

// On, a crash on the main thread shows the alert with the call stack after
// the record is stored, and the process ends by its signal once the button
// is tapped.
TEST_F(QKICrashHandlerTest, OnACrashShowsTheDebugAlertUntilItsButtonIsTapped) {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Copied so that the posted task holds its own string rather than reaching into the fixture.
  const std::string path = path_;
  const auto end = platform::crash_test::runInChild([&] {
    platform::MainLoop::shared().bindToCurrentThread();
    QKICrashHandler::shareInstance()->setIsDebug(true);
    QKICrashHandler::enableCrashHandler(true);
    // Runs while the alert's loop turns: what a person sees, then the tap.
    platform::MainLoop::shared().post([path] {
      const auto alerts = platform::AlertView::visibleAlerts();
      // Records how many alerts are showing instead of tapping, so a wrong count makes the line
      // check fail.
      if (alerts.size() != 1) return appendLine(path, "alerts " + std::to_string(alerts.size()));
      auto& alert = *alerts.front();
      appendLine(path, "alert " + alert.title() + "|" + alert.buttonTitleAtIndex(0) + "|" +
                           std::to_string(alert.numberOfButtons()) + "|" +
                           (alert.message().find('\n') != std::string::npos ? "lines" : "one line"));
      // Tapping sets finishPump_, which ends customRunloop so that the handler can re-raise
      // SIGSEGV.
      alert.tapButtonAtIndex(0);
    });
    *static_cast<volatile int*>(page) = 1;
  });
  ::munmap(page, 4096);
  ASSERT_FALSE(end.timedOut);
  ASSERT_TRUE(end.signaled);
  EXPECT_EQ(end.signal, SIGSEGV);
  const auto lines = linesOf(path_);
  // The record and "saved" come before the alert line, showing that the record is stored before
  // the alert shows.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(field(lines[0], "EVENTID"), "1");
  EXPECT_EQ(lines[1], "saved");
  // The message has line feeds because Alert gets the stack joined with "\n", not "+__".
  EXPECT_EQ(lines[2], "alert Crash 日志|确定|1|lines");
}

}  // namespace
