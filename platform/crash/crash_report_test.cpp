/*
 * Tests CrashReport::decode and the crash log against report files built in memory with the
 * Encoder the crash-time writer uses. ReportBuilder appends the magic and version, then whatever
 * records a test asks for, in any order and number, so tests can make whole reports as well as
 * cut, duplicated, oversized or unknown-tag ones. The decode tests require every malformed input
 * to give no report and an error in kCrashReportErrorDomain with the expected code, and random or
 * bit-flipped input to never crash. The log tests decode reports whose frames point into this
 * program, into an image that is not loaded and into no image, then search the log text for the
 * expected lines.
 */
#include "platform/crash/crash_report.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <random>

#include "platform/crash/crash_writer.h"
#include "platform/crash/symbolizer.h"

using namespace platform;
using namespace platform::crash_format;
using platform::crash_internal::Encoder;

// Named through the dynamic symbol table (the test program is linked with -rdynamic).
// Its volatile steps keep it longer than the offsets the tests name (+4, +8)
// in every build: optimised to one instruction, +8 would lie past its end.
extern "C" __attribute__((noinline, noclone)) int reportTestFunction(int x) {
  // The volatile accesses force every read and write to happen, so the body keeps separate load,
  // multiply, add and store instructions.
  volatile int y = x;
  y = y * 3;
  y = y + 1;
  return y;
}

namespace {

// Builds report files record by record, as the crash-time writer lays them out.
class ReportBuilder {
 public:
  // Each report starts with the 8-byte magic and then the u32 version, so the version's first byte
  // sits at offset 8, which the "unknown version" case overwrites.
  ReportBuilder() {
    e_.bytes(kMagic, sizeof kMagic);
    e_.u32(kVersion);
  }
  // The defaults give a segmentation fault at 0x10. The process id 4242 and thread id 4243 are
  // fixed so the log tests can look for "[4242]" and "Thread 4243". Signal and code are written as
  // the u32 bits of an int, matching the i32 fields of the format.
  ReportBuilder& crash(int signal = SIGSEGV, int code = SEGV_MAPERR, std::uint64_t address = 0x10) {
    std::size_t mark = e_.beginRecord(kCrashRecord);
    e_.u32(static_cast<std::uint32_t>(signal));
    e_.u32(static_cast<std::uint32_t>(code));
    e_.u64(address);
    e_.u64(4242);
    e_.u64(4243);
    e_.u64(1700000000);  // 2023-11-14 22:13:20 UTC
    e_.u32(123456789);
    e_.endRecord(mark);
    return *this;
  }
  ReportBuilder& application() {
    std::size_t mark = e_.beginRecord(kApplicationRecord);
    for (const char* t : {"com.plimbo.photos", "Plimbo", "3.2.0", "3200"}) text(t);
    e_.endRecord(mark);
    return *this;
  }
  // A count of ~0u means "write list.size()". Any other value is written as given, whatever number
  // of addresses follows, which is how the cases get a count beyond the record or near 2^32.
  ReportBuilder& frames(const std::vector<std::uint64_t>& list, std::uint32_t count = ~0u) {
    std::size_t mark = e_.beginRecord(kFramesRecord);
    frameList(list, count);
    e_.endRecord(mark);
    return *this;
  }
  ReportBuilder& exception(const char* type, const char* reason, const std::vector<std::uint64_t>& list) {
    std::size_t mark = e_.beginRecord(kExceptionRecord);
    text(type);
    text(reason);
    frameList(list, ~0u);
    e_.endRecord(mark);
    return *this;
  }
  // The build id is written in full, not trimmed, so a 65-byte id reaches the decoder as it is.
  ReportBuilder& image(const LoadedImage& image) {
    std::size_t mark = e_.beginRecord(kImageRecord);
    e_.u64(image.address);
    e_.u64(image.size);
    e_.u32(image.machine);
    e_.text(reinterpret_cast<const char*>(image.buildId.data()), image.buildId.size());
    text(image.path.c_str());
    e_.endRecord(mark);
    return *this;
  }
  // Writes the tag and length by hand instead of through beginRecord, so the payload can be any
  // bytes: an unknown tag, a text longer than its record, or an end record that is not empty.
  ReportBuilder& record(std::uint32_t tag, const std::string& payload) {
    e_.u32(tag);
    e_.u32(static_cast<std::uint32_t>(payload.size()));
    e_.bytes(payload.data(), payload.size());
    return *this;
  }
  // The end record is its tag with a zero length and no payload.
  ReportBuilder& end() { return record(kEndRecord, ""); }
  // Only the first e_.size bytes of the buffer belong to the report.
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(buffer_.data()), e_.size); }

 private:
  void text(const char* t) { e_.text(t, std::strlen(t)); }
  void frameList(const std::vector<std::uint64_t>& list, std::uint32_t count) {
    e_.u32(count == ~0u ? static_cast<std::uint32_t>(list.size()) : count);
    for (std::uint64_t f : list) e_.u64(f);
  }

  // At 1 << 20 = 1048576 bytes the buffer holds every report built here, 129 frames of 8 bytes
  // included. buffer_ is declared before e_, so it is built first and its data pointer is valid
  // when the Encoder is made.
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(1 << 20);
  Encoder e_{buffer_.data(), buffer_.size()};
};

// The first loaded image is expected to be this test program (the log test looks for its file
// name). It is copied once so every test compares against the same value.
const LoadedImage& runningProgram() {
  static const LoadedImage program = loadedImages().front();
  return program;
}

// Holds one of each record a report needs: crash, application, frames (one address 100 bytes into
// the program), the program's image, then end. It has no exception record.
std::string validReport() {
  return ReportBuilder().crash().application().frames({runningProgram().address + 100}).image(runningProgram()).end().bytes();
}

TEST(CrashReportDecode, AWholeReportDecodes) {
  std::optional<CrashReport> report = CrashReport::decode(validReport());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->signal, SIGSEGV);
  EXPECT_EQ(report->code, SEGV_MAPERR);
  EXPECT_EQ(report->faultAddress, 0x10u);
  EXPECT_EQ(report->processId, 4242);
  EXPECT_EQ(report->threadId, 4243);
  EXPECT_EQ(report->appIdentifier, "com.plimbo.photos");
  EXPECT_EQ(report->appName, "Plimbo");
  EXPECT_EQ(report->appVersion, "3.2.0");
  EXPECT_EQ(report->appBuild, "3200");
  EXPECT_EQ(report->frames, std::vector<std::uint64_t>{runningProgram().address + 100});
  ASSERT_EQ(report->images.size(), 1u);
  EXPECT_EQ(report->images[0], runningProgram());
  EXPECT_FALSE(report->exception);
}

// The code tells Unreadable cases (wrong magic, plain text, changed version) from Damaged ones (a
// known header, but cut, inconsistent or missing a record). "magic only" is Damaged because the
// magic is right and the version after it is missing.
TEST(CrashReportDecode, BadInputGivesAnErrorNeverACrash) {
  const std::vector<std::uint64_t> frames{1, 2, 3};
  // kMaxFrames + 1 = 129 addresses, one past the decoder's bound.
  const std::string tooManyFrames = ReportBuilder().crash().application()
                                        .frames(std::vector<std::uint64_t>(kMaxFrames + 1, 7)).end().bytes();
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t code;
  } cases[] = {
      {"empty", "", kCrashReportUnreadable},
      {"other magic", "PLMCRASX" + validReport().substr(8), kCrashReportUnreadable},
      {"text", "Process: plimbo [1]\nException Type: SIGSEGV\n", kCrashReportUnreadable},
      {"magic only", std::string(reinterpret_cast<const char*>(kMagic), sizeof kMagic), kCrashReportDamaged},
      {"unknown version", ReportBuilder().bytes().replace(8, 1, "\x07"), kCrashReportUnreadable},
      {"no end record", ReportBuilder().crash().application().frames(frames).bytes(), kCrashReportDamaged},
      {"bytes after the end", validReport() + "x", kCrashReportDamaged},
      {"no crash record", ReportBuilder().application().frames(frames).end().bytes(), kCrashReportDamaged},
      {"no frames record", ReportBuilder().crash().application().end().bytes(), kCrashReportDamaged},
      {"two crash records", ReportBuilder().crash().crash().application().frames(frames).end().bytes(),
       kCrashReportDamaged},
      {"more than 128 frames", tooManyFrames, kCrashReportDamaged},
      {"frame count beyond the record", ReportBuilder().crash().application().frames(frames, 4).end().bytes(),
       kCrashReportDamaged},
      {"frame count near 2^32", ReportBuilder().crash().application().frames(frames, 0xFFFFFFFF - 1).end().bytes(),
       kCrashReportDamaged},
      {"record longer than the file",
       ReportBuilder().crash().application().frames(frames).bytes() + std::string("\x05\0\0\0\xff\xff\xff\x7f", 8),
       kCrashReportDamaged},
      {"text longer than its record", ReportBuilder().crash().record(kApplicationRecord, std::string("\x40\0\0\0abc", 7)).bytes(),
       kCrashReportDamaged},
      {"record with bytes left over", ReportBuilder().crash().application().frames(frames).record(kEndRecord, "x").bytes(),
       kCrashReportDamaged},
      {"build id longer than 64 bytes",
       ReportBuilder().crash().application().frames(frames)
           .image(LoadedImage{.address = 1, .size = 2, .buildId = Bytes(65, 1), .path = "/x"}).end().bytes(),
       kCrashReportDamaged},
  };
  // SCOPED_TRACE tags each failure with the case name. A wrong code also prints the error's
  // description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptionalError error;
    EXPECT_FALSE(CrashReport::decode(c.bytes, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kCrashReportErrorDomain);
    EXPECT_EQ(error->code, c.code) << error->localizedDescription();
  }
}

// Makes a report with every kind of record and decodes each prefix of 0 to size - 1 bytes. The end
// record comes last, so every prefix loses at least part of it and must fail with an error set. n
// = 0 gives the empty string.
TEST(CrashReportDecode, EveryCutOfAWholeReportIsAnError) {
  const std::string whole =
      ReportBuilder().crash().application().frames({1, 2}).exception("St13runtime_error", "boom", {3}).image(runningProgram()).end().bytes();
  ASSERT_TRUE(CrashReport::decode(whole));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    OptionalError error;
    EXPECT_FALSE(CrashReport::decode(whole.substr(0, n), &error)) << n;
    EXPECT_TRUE(error) << n;
  }
}

// A tag-99 record before the crash record is skipped. A frames record with count 0 is accepted and
// gives an empty frame list.
TEST(CrashReportDecode, RecordsOfALaterWriterAreSkipped) {
  std::optional<CrashReport> report =
      CrashReport::decode(ReportBuilder().record(99, "future").crash().application().frames({}).end().bytes());
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->frames.empty());
}

// The fixed seed makes each run repeat the same inputs. Even rounds make 0 to 511 random bytes,
// and every fourth round puts the magic at the front so decoding gets past the header. Odd rounds
// flip 1 to 4 bits of a valid report. Either a report decodes and gives a non-empty log, or the
// error is set.
TEST(CrashReportDecode, RandomAndMutatedInputNeverCrashes) {
  std::mt19937 random(20240601);
  const std::string whole = validReport();
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    if (round % 2 == 0) {
      bytes.resize(random() % 512);
      for (char& ch : bytes) ch = static_cast<char>(random());
      if (round % 4 == 0 && bytes.size() >= sizeof kMagic) bytes.replace(0, sizeof kMagic, reinterpret_cast<const char*>(kMagic), sizeof kMagic);
    } else {
      bytes = whole;
      // random() % 4 is 0 to 3, so 1 to 4 flips. 1 << (random() % 8) picks one bit of the chosen
      // byte.
      for (int flips = 1 + random() % 4; flips > 0; --flips) bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
    }
    OptionalError error;
    std::optional<CrashReport> report = CrashReport::decode(bytes, &error);
    if (report) {
      EXPECT_FALSE(report->crashLog().empty());
    } else {
      EXPECT_TRUE(error);
    }
  }
}

TEST(CrashLog, HeaderExceptionFramesAndImages) {
  const LoadedImage& program = runningProgram();
  const std::uint64_t function = reinterpret_cast<std::uintptr_t>(&reportTestFunction);
  // An image that is not loaded here (no matching build id): named by offset.
  LoadedImage other{.address = 0x7f0000000000, .size = 0x10000, .machine = 62, .buildId = Bytes{0xde, 0xad},
                    .path = "/usr/lib/libother.so.1"};
  const std::string bytes = ReportBuilder()
                                .crash(SIGABRT, SI_TKILL)
                                .application()
                                .frames({function + 4, other.address + 0x1234, 0x10})
                                .exception("St13runtime_error", "boom", {function + 8})
                                .image(program)
                                .image(other)
                                .end()
                                .bytes();
  std::optional<CrashReport> report = CrashReport::decode(bytes);
  ASSERT_TRUE(report);
  const std::string log = report->crashLog();
  char programAddress[32];
  // The log prints addresses as 0x and 16 zero-padded hex digits, so the expected one is formatted
  // the same way. For example, 0x10 appears as 0x0000000000000010.
  std::snprintf(programAddress, sizeof programAddress, "0x%016" PRIx64, function + 4);
  // Each line is searched as a substring. The 123456789 ns appear as .123 milliseconds. The
  // backtrace header is matched only up to the image name, since that frame is checked by symbol
  // below.
  const std::string lines[] = {
      "Process:         platform_crash_tests [4242]\n",
      "Path:            " + program.path + "\n",
      "Identifier:      com.plimbo.photos\n",
      "Version:         3.2.0 (3200)\n",
      "Code Type:       x86_64\n",
      "Date/Time:       2023-11-14 22:13:20.123 +0000\n",
      "Exception Type:  SIGABRT (Aborted)\n",
      "Exception Codes: SI_TKILL\n",
      "Exception Name:  std::runtime_error\n",
      "Reason:          boom\n",
      "Crashed Thread:  4243\n",
      "Last Exception Backtrace:\n0   platform_crash_tests",
      "Thread 4243 Crashed:\n0   platform_crash_tests           " + std::string(programAddress) +
          " reportTestFunction + 4\n",
      "1   libother.so.1                  0x00007f0000001234 libother.so.1 + 4660\n",
      "2   ???                            0x0000000000000010 ???\n",
      "Binary Images:\n",
      "0x7f0000000000 - 0x7f000000ffff libother.so.1 x86_64 <dead> /usr/lib/libother.so.1\n",
  };
  for (const std::string& line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n---\n" << log;
  // The exception frame is matched only by symbol and offset, because its address column is not
  // built here.
  EXPECT_NE(log.find(" reportTestFunction + 8\n"), std::string::npos) << log;
}

// Each signal is decoded with no exception record. The expected strings show the fault address
// after the code name for the fault codes and the unknown code 77, and none for SI_KERNEL and
// SI_USER. The reason names the signal number, for example 11 for SIGSEGV. An unknown signal and
// code appear as "signal 40" and "code 77". No "Exception Name:" line may appear.
TEST(CrashLog, ReasonAndCodesOfASignalWithoutException) {
  struct Case {
    int signal, code;
    std::uint64_t address;
    std::string type, codes, reason;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0x10, "SIGSEGV (Segmentation fault)", "SEGV_MAPERR at 0x0000000000000010",
       "Signal 11 was raised."},
      {SIGBUS, BUS_ADRALN, 0x11, "SIGBUS (Bus error)", "BUS_ADRALN at 0x0000000000000011", "Signal 7 was raised."},
      {SIGFPE, FPE_INTDIV, 0x400000, "SIGFPE (Floating-point exception)", "FPE_INTDIV at 0x0000000000400000",
       "Signal 8 was raised."},
      {SIGILL, ILL_ILLOPN, 0x20, "SIGILL (Illegal instruction)", "ILL_ILLOPN at 0x0000000000000020",
       "Signal 4 was raised."},
      {SIGTRAP, SI_KERNEL, 0, "SIGTRAP (Trace/breakpoint trap)", "SI_KERNEL", "Signal 5 was raised."},
      {SIGABRT, SI_USER, 0, "SIGABRT (Aborted)", "SI_USER", "Signal 6 was raised."},
      {40, 77, 0x30, "signal 40 (Unknown signal)", "code 77 at 0x0000000000000030", "Signal 40 was raised."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::optional<CrashReport> report =
        CrashReport::decode(ReportBuilder().crash(c.signal, c.code, c.address).application().frames({}).end().bytes());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->reason(), c.reason);
    const std::string log = report->crashLog();
    EXPECT_NE(log.find("Exception Type:  " + c.type + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Exception Codes: " + c.codes + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Reason:          " + c.reason + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Exception Name:"), std::string::npos) << log;
  }
}

}  // namespace
