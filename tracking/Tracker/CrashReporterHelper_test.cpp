/*
 * Tests the crash path end to end. Each crashing case runs in a child process whose FileSink
 * appends events to a file; the parent then reads that file back and checks the events' order,
 * fields and timestamps, and whether the report file remains. Further cases cover the next start,
 * which turns a report left behind into the events exactly once. Another fixture starts the real
 * tracker against the local service and checks the uploaded lines. The remaining tests cover the
 * config switch, gzip and Base64 round-trips, and the page-trail joining.
 */
#include "tracking/Tracker/CrashReporterHelper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/core/optional_components.h"
#include "platform/core/random.h"
#include "platform/crash/crash_reporter.h"
#include "platform/foundation/test_support.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/MiniTracker/QKICrashHandler.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/start_test_support.h"

#ifndef READELF_PROGRAM
#define READELF_PROGRAM "readelf"
#endif
#include "platform/crash/crash_test_support.h"

using platform::Bytes;
using platform::ScriptedComponent;

namespace {

// One stored event, with fields in the order FileSink writes them.
struct Event {
  int id = 0;
  std::string page, arg1, arg2, stack;
  std::int64_t time = 0;
};

// Stores each event as one line of a file (fields split by a tab), written
// with one write() and synced, so that a crashed child's events are read by
// the parent. `block` makes every commit hang (a hook that blocks).
class FileSink : public QKCrashEventSink {
 public:
  explicit FileSink(std::string path, bool block = false) : path_(std::move(path)), block_(block) {}
  // Writes id, page, arg1, arg2, the "StackTrace" entry of args, and the timestamp; the fifth,
  // unnamed argument is ignored.
  bool commitEvent(const std::string& page, std::int32_t eventId, const std::optional<std::string>& arg1,
                   const std::optional<std::string>& arg2, const std::optional<std::string>&,
                   const std::optional<platform::Dict>& args, std::int64_t timestamp) override {
    while (block_) ::pause();
    std::string stack;
    if (args && args->count("StackTrace")) stack = args->at("StackTrace").text();
    const std::string line = std::to_string(eventId) + "\t" + page + "\t" + arg1.value_or("") + "\t" +
                             arg2.value_or("") + "\t" + stack + "\t" + std::to_string(timestamp) + "\n";
    // O_APPEND lets both events of one crash land in order, and fsync makes them readable once the
    // child is killed.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::fsync(fd), ::close(fd);
    return written;
  }
  // Counts tracker stops: 1 after an in-process crash, 0 after handling a pending report.
  void onCrashOccur() override { ++stops; }
  int stops = 0;

 private:
  std::string path_;
  bool block_;
};

// Splits each line on tabs; a line with any field count other than six is skipped.
std::vector<Event> readEvents(const std::string& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    if (f.size() == 6) events.push_back({std::stoi(f[0]), f[1], f[2], f[3], f[4], std::stoll(f[5])});
  }
  return events;
}

// What Python's base64 and gzip make of arg1.
std::string pythonInflate(const std::string& base64) {
  // The Base64 text is pasted inside the command's quotes, which works because arg1 holds no line
  // breaks or quotes.
  return platform::commandOutput("python3 -c 'import base64,gzip,sys; sys.stdout.write(gzip.decompress(base64.b64decode(\"" +
                                 base64 + "\")).decode())'");
}

// Returns the type component: its defaultInstance answers a component whose getTraceStack answers
// entries.
std::shared_ptr<ScriptedComponent> trailOf(platform::List entries) {
  auto trail = std::make_shared<ScriptedComponent>();
  trail->answer("getTraceStack", platform::Value(std::move(entries)));
  auto type = std::make_shared<ScriptedComponent>();
  type->answer("defaultInstance", platform::componentValue(trail));
  return type;
}

// Points into a PROT_NONE page, so writing through it raises SIGSEGV; volatile keeps the write
// from being dropped.
volatile int* gFault = nullptr;

class CrashReporterHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    gFault = static_cast<volatile int*>(page_);
    events_ = root_.path() + "/events.txt";
  }
  void TearDown() override {
    // Resets the global reporter, callback, sink and component registry, so each test starts from
    // nothing.
    platform::CrashReporter::shared().disable();
    platform::CrashReporter::shared().setPostCrashCallback(nullptr);
    QKCrashEventSink::setShared(nullptr);
    platform::OptionalComponents::reset();
    ::munmap(page_, 4096);
  }

  // In the child: the sink, the trail and the reporter as the start-up
  // would set them, then `crash`.
  platform::crash_test::ChildEnd crashInChild(std::function<void()> crash, bool blockingSink = false) {
    // Exit code 90 marks a failed enable, which the parent sees as a plain exit rather than a
    // signal.
    return platform::crash_test::runInChild([&] {
      QKCrashEventSink::setShared(std::make_shared<FileSink>(events_, blockingSink));
      platform::OptionalComponents::registerClass("QKTraceStack", trailOf({"P:A", "C:B"}));
      // A short watchdog, so that a blocked hook is ended within the test's time.
      platform::CrashReporter::shared().setWatchdogSeconds(3);
      if (!CrashReporterHelper::enableCrashReporter()) ::_exit(90);
      crash();
    });
  }

  platform::TemporaryRoot root_;
  std::string events_;
  void* page_ = nullptr;
};

// The 61006 comes before event 1; event 1's arg1 is the MD5 of its stack, and the stack's frames
// are joined by "+__".
TEST_F(CrashReporterHelperTest, SegfaultBecomesTheReportEventThenEventOneAndTheReportGoes) {
  const auto end = crashInChild([] { *gFault = 1; });
  ASSERT_TRUE(end.signaled) << end.exitCode;
  EXPECT_EQ(end.signal, SIGSEGV);

  const auto events = readEvents(events_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 61006);
  EXPECT_EQ(events[0].page, "ALL_CRASH");
  EXPECT_EQ(events[0].arg2, "P:A+__C:B");
  const std::string log = pythonInflate(events[0].arg1);
  EXPECT_NE(log.find("Exception Type:  SIGSEGV"), std::string::npos) << log;
  EXPECT_NE(log.find("Reason:          Signal 11 was raised."), std::string::npos) << log;
  EXPECT_EQ(events[1].id, 1);
  EXPECT_EQ(events[1].arg2, "Signal 11 was raised.");
  EXPECT_EQ(events[1].arg1, QKICrashHandler::MD5ForNSString(events[1].stack));
  EXPECT_EQ(events[1].stack.find('\n'), std::string::npos);
  EXPECT_NE(events[1].stack.find("+__"), std::string::npos);

  // Stored, so deleted: the next start makes nothing more.
  EXPECT_FALSE(platform::CrashReporter::shared().hasPendingReport());
  // With nothing pending the call answers true and writes no event.
  QKCrashEventSink::setShared(std::make_shared<FileSink>(events_));
  EXPECT_TRUE(CrashReporterHelper::handlePendingReport());
  EXPECT_EQ(readEvents(events_).size(), 2u);
}

TEST_F(CrashReporterHelperTest, UncaughtExceptionGivesItsReasonAndItsStackInEventOne) {
  // An uncaught exception ends in SIGABRT; its two-line reason reaches arg2 joined by "+__".
  const auto end = crashInChild([] { throw std::runtime_error("the disk is on fire\nsecond line"); });
  ASSERT_TRUE(end.signaled);
  EXPECT_EQ(end.signal, SIGABRT);
  const auto events = readEvents(events_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(pythonInflate(events[0].arg1).find("the disk is on fire"), std::string::npos);
  EXPECT_EQ(events[1].arg2, "the disk is on fire+__second line");
  EXPECT_NE(events[1].stack.find("+__"), std::string::npos);
  EXPECT_NE(events[1].stack.find(",binaryImages="), std::string::npos);
}

// The sink hangs on its first commit, so no event is stored and the report stays; the parent then
// plays the next start.
TEST_F(CrashReporterHelperTest, ReportLeftByABlockedHookBecomesBothEventsAtTheNextStartOnce) {
  const auto end = crashInChild([] { *gFault = 1; }, /*blockingSink=*/true);
  ASSERT_TRUE(end.signaled);
  EXPECT_FALSE(end.timedOut);
  EXPECT_TRUE(readEvents(events_).empty());
  ASSERT_TRUE(platform::CrashReporter::shared().hasPendingReport());

  auto sink = std::make_shared<FileSink>(events_);
  QKCrashEventSink::setShared(sink);
  EXPECT_TRUE(CrashReporterHelper::handlePendingReport());
  const auto events = readEvents(events_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 61006);
  EXPECT_EQ(events[0].arg2, "");  // the trail lived in the crashed process only
  EXPECT_NE(pythonInflate(events[0].arg1).find("SIGSEGV"), std::string::npos);
  EXPECT_EQ(events[1].id, 1);
  EXPECT_EQ(events[1].arg2, "Signal 11 was raised.");
  EXPECT_EQ(events[0].time, events[1].time);  // the crash's time, not now
  EXPECT_LT(events[0].time, QKUtils::millseconds() + 1);
  EXPECT_EQ(sink->stops, 0);  // the running tracker goes on
  EXPECT_FALSE(platform::CrashReporter::shared().hasPendingReport());
  EXPECT_TRUE(CrashReporterHelper::handlePendingReport());
  EXPECT_EQ(readEvents(events_).size(), 2u);
}

// Without the reporter only the tracker's own handler runs: a single event 1 and no report file.
TEST_F(CrashReporterHelperTest, TrackersOwnHandlersCommitEventOneWithoutTheReporter) {
  const auto end = platform::crash_test::runInChild([&] {
    QKCrashEventSink::setShared(std::make_shared<FileSink>(events_));
    QKCrashHandler::enableCrashHandler(true);
    *gFault = 1;
  });
  ASSERT_TRUE(end.signaled);
  EXPECT_EQ(end.signal, SIGSEGV);
  const auto events = readEvents(events_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, 1);
  EXPECT_EQ(events[0].arg2, "Signal 11 was raised.");
  EXPECT_FALSE(platform::CrashReporter::shared().hasPendingReport());
}

// The broken file stays because the 61006 failed, and the tracker is stopped once; exit code 0
// means both held. SIGBUS shows as signal 7.
TEST_F(CrashReporterHelperTest, ReportThatDoesNotDecodeGivesEventOneAloneAndGoesAtTheNextStart) {
  const auto end = platform::crash_test::runInChild([&] {
    auto sink = std::make_shared<FileSink>(events_);
    QKCrashEventSink::setShared(sink);
    const std::string path = root_.path() + "/broken.crash";
    std::ofstream(path) << "not a crash report";
    CrashReporterHelper::shareInstance()->handleCrashReport(SIGBUS, path);
    ::_exit(std::filesystem::exists(path) && sink->stops == 1 ? 0 : 1);
  });
  EXPECT_EQ(end.exitCode, 0);
  const auto events = readEvents(events_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, 1);
  EXPECT_EQ(events[0].arg2, "Signal 7 was raised.");

  // A junk pending report is deleted at the next start with no event, and the call still answers
  // true.
  std::filesystem::create_directories(platform::CrashReporter::reportFolder());
  std::ofstream(platform::CrashReporter::reportPath()) << "not a crash report";
  QKCrashEventSink::setShared(std::make_shared<FileSink>(events_));
  EXPECT_TRUE(CrashReporterHelper::handlePendingReport());
  EXPECT_FALSE(platform::CrashReporter::shared().hasPendingReport());
  EXPECT_EQ(readEvents(events_).size(), 1u);
}

// A process that started the tracker through its public interface against
// the local usage-tracking service crashes with SIGSEGV; the next start on
// the same folders uploads the crash's two events, once each.
class CrashEndToEndTest : public qktest::StartFixture {
 protected:
  // This fixture's own state is cleaned before the start fixture's teardown runs.
  void TearDown() override {
    platform::CrashReporter::shared().disable();
    platform::OptionalComponents::reset();
    ::munmap(page_, 4096);
    StartFixture::TearDown();
  }

  // `trail` is the 61006's arg2 on the wire: the page trail lives in the
  // crashed process only, so a report left by a blocked hook gives none ("-").
  void crashThenStartAgain(bool hookBlocks, const std::string& trail) {
    const auto end = platform::crash_test::runInChild([&] {
      // The child draws from a copy of the parent's scripted numbers at the
      // same virtual time: it skips half of them, so the cache keys of its
      // events are not the ones the parent's next start makes.
      for (int i = 0; i < 512; ++i) platform::Random::uint32();
      auto stack = std::make_shared<ScriptedComponent>();
      // getUserPage is the first step of handleCrashReport, so a blocking trail hangs the hook
      // before any event is committed.
      stack->answer("getTraceStack", [&](const platform::List&) {
        while (hookBlocks) ::pause();
        return platform::Value(platform::List{"P:A", "C:B"});
      });
      auto type = std::make_shared<ScriptedComponent>();
      type->answer("defaultInstance", platform::componentValue(stack));
      platform::OptionalComponents::registerClass("QKTraceStack", type);
      platform::CrashReporter::shared().setWatchdogSeconds(3);
      // Exit 91 marks a failed tracker start, which keeps it apart from a failed enable (90).
      if (!startTracker()) ::_exit(91);
      if (!CrashReporterHelper::enableCrashReporter()) ::_exit(90);
      *gFault = 1;
    });
    ASSERT_TRUE(end.signaled) << end.exitCode;
    EXPECT_FALSE(end.timedOut);
    // Only a blocked hook leaves a report behind, since otherwise both events are stored and the
    // file is deleted.
    EXPECT_EQ(platform::CrashReporter::shared().hasPendingReport(), hookBlocks);

    // The next start turns a report still waiting into the events.
    ASSERT_TRUE(startTracker());
    uploadNow();
    EXPECT_FALSE(platform::CrashReporter::shared().hasPendingReport());
    std::vector<std::vector<std::string>> crashLines, eventOne;
    // Sorts the uploaded lines by their event-id column; each kind must appear exactly once across
    // the crash and the restart.
    for (const auto& line : sentLines()) {
      if (line.at(qktest::kLineEventId) == "61006") crashLines.push_back(line);
      if (line.at(qktest::kLineEventId) == "1") eventOne.push_back(line);
    }
    ASSERT_EQ(crashLines.size(), 1u);
    ASSERT_EQ(eventOne.size(), 1u);
    EXPECT_EQ(crashLines[0].at(qktest::kLinePage), "ALL_CRASH");
    const std::string log = pythonInflate(crashLines[0].at(qktest::kLineArg1));
    EXPECT_NE(log.find("Reason:          Signal 11 was raised."), std::string::npos) << log;
    // kLineArg1 + 1 is the arg2 column.
    EXPECT_EQ(crashLines[0].at(qktest::kLineArg1 + 1), trail);
    EXPECT_EQ(eventOne[0].at(qktest::kLineArg1 + 1), "Signal 11 was raised.");
    // The service refused no line.
    EXPECT_EQ(usage_->refusedCount(), 0);
  }

  void SetUp() override {
    StartFixture::SetUp();
    // Mapped after the start fixture's SetUp, and unmapped in TearDown before that fixture's
    // teardown.
    page_ = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    gFault = static_cast<volatile int*>(page_);
  }
  void* page_ = nullptr;
};

TEST_F(CrashEndToEndTest, TheHooksEventsReachTheServiceAfterTheNextStart) { crashThenStartAgain(false, "P:A+__C:B"); }

TEST_F(CrashEndToEndTest, AReportLeftByABlockedHookBecomesTheEventsAtTheNextStart) { crashThenStartAgain(true, "-"); }

// Each case registers fresh components, checks the answer and the single call's arguments, then
// resets the registry.
TEST(CrashReporterHelperSwitch, ConfigCenterFalseInAnyCaseKeepsTheReporterOff) {
  struct Case {
    std::optional<std::string> entry;
    bool off;
  } cases[] = {{"FALSE", true}, {"false", true}, {"FaLsE", true}, {"true", false}, {"", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    auto sdk = std::make_shared<ScriptedComponent>();
    sdk->answer("appKey", "21646297");
    auto sdkType = std::make_shared<ScriptedComponent>();
    sdkType->answer("shareInstance", platform::componentValue(sdk));
    auto center = std::make_shared<ScriptedComponent>();
    platform::Dict config;
    if (c.entry) config["crash_reporter_sdk_enable"] = *c.entry;
    center->answer("getLocalConfigDic:groupName:", platform::Value(config));
    auto centerType = std::make_shared<ScriptedComponent>();
    centerType->answer("sharedConfigCenter", platform::componentValue(center));
    platform::OptionalComponents::registerClass("VDSDKConfiguration", sdkType);
    platform::OptionalComponents::registerClass("ConfigCenter", centerType);
    EXPECT_EQ(CrashReporterHelper::isTurnedOffByConfig(), c.off) << c.entry.value_or("(none)");
    ASSERT_EQ(center->calls().size(), 1u);
    EXPECT_EQ(center->calls()[0].arguments, (platform::List{"21646297", "verdix4iphone"}));
    platform::OptionalComponents::reset();
  }
  // After the last reset no ConfigCenter exists, so the reporter stays on.
  EXPECT_FALSE(CrashReporterHelper::isTurnedOffByConfig());  // no ConfigCenter at all
}

TEST(CrashReporterHelperCoding, GzipInflatesBackAndBase64PadsAsStandard) {
  // Round-trips a three-byte input and 1 MiB of random bytes, whose inflate needs the output
  // buffer to grow.
  const Bytes random = platform::Random::bytes(1 << 20);
  for (const Bytes& input : {Bytes{'a', 'b', 'c'}, random}) {
    const auto packed = CrashReporterHelper::gzipData(input);
    ASSERT_TRUE(packed);
    EXPECT_EQ(CrashReporterHelper::ungzipData(*packed), input);
  }
  // Empty gzip input answers nothing, empty ungzip input answers empty, and bytes that are not a
  // stream answer nothing.
  EXPECT_FALSE(CrashReporterHelper::gzipData({}));
  EXPECT_EQ(CrashReporterHelper::ungzipData({}), Bytes{});
  EXPECT_FALSE(CrashReporterHelper::ungzipData(Bytes{'n', 'o', 't', ' ', 'g', 'z'}));
  // Three bytes encode to four characters with no padding; two bytes get one "=".
  EXPECT_EQ(CrashReporterHelper::base64forData({'a', 'b', 'c'}), "YWJj");
  EXPECT_EQ(CrashReporterHelper::base64forData({'a', 'b'}), "YWI=");
}

// No component and an empty list both give nothing; two entries are joined by "+__".
TEST(CrashReporterHelperTrail, TrailJoinedOrNothing) {
  const auto helper = CrashReporterHelper::shareInstance();
  EXPECT_EQ(helper->getUserPage(), std::nullopt);
  platform::OptionalComponents::registerClass("QKTraceStack", trailOf({}));
  EXPECT_EQ(helper->getUserPage(), std::nullopt);
  platform::OptionalComponents::registerClass("QKTraceStack", trailOf({"P:A", "C:B"}));
  EXPECT_EQ(helper->getUserPage(), "P:A+__C:B");
  platform::OptionalComponents::reset();
}

}  // namespace
