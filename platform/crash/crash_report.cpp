/*
 * Decodes the crash reporter's binary report and renders it as a text crash log. `decode` checks
 * the magic and version, then reads tagged, length-prefixed records, each through its own bounded
 * Reader, until it reaches an end record. It rejects duplicate records, damaged or trailing bytes,
 * and reports that lack the crash, application or frames record. `crashLog` turns the decoded
 * fields into a header, one or two backtraces through Symbolizer and a list of loaded images,
 * taking the first image as the main program.
 */
#include "platform/crash/crash_report.h"

#include <signal.h>
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/crash/crash_report_format.h"
#include "platform/crash/symbolizer.h"

namespace platform {
namespace {

using namespace crash_format;

// Reads little-endian fields from a span; any read past its end sets `failed`
// and answers zeros.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  bool failed() const { return failed_; }
  bool atEnd() const { return pos_ == data_.size(); }
  std::size_t left() const { return data_.size() - pos_; }

  std::string_view take(std::size_t n) {
    // Once a take has failed, every later take fails too, so a caller may read a whole record and
    // check `failed()` once at the end.
    if (failed_ || n > left()) {
      failed_ = true;
      return {};
    }
    std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  std::uint32_t u32() { return number<std::uint32_t>(); }
  std::uint64_t u64() { return number<std::uint64_t>(); }
  std::string text() { return std::string(take(u32())); }
  std::vector<std::uint64_t> frames() {
    std::uint32_t count = u32();
    std::vector<std::uint64_t> out;
    // Each frame needs 8 bytes, so a count larger than the bytes left divided by 8 is refused
    // before any push; for example, a count of 3 needs at least 24 bytes.
    if (count > kMaxFrames || count > left() / 8) {
      failed_ = true;
      return out;
    }
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(u64());
    return out;
  }

 private:
  template <typename T>
  T number() {
    std::string_view raw = take(sizeof(T));
    T v = 0;
    // Builds the value from the last byte down, so bytes 01 02 00 00 give 0x0201 = 513; after a
    // failed take, `raw` is empty and the result is 0.
    for (std::size_t i = raw.size(); i-- > 0;) v = static_cast<T>((v << 8) | static_cast<unsigned char>(raw[i]));
    return v;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Fills `error` only when the caller passed one, and always answers nullopt, so callers can return
// the result directly.
std::optional<CrashReport> fail(OptionalError* error, std::int64_t code, std::string description) {
  if (error) *error = Error(kCrashReportErrorDomain, code, std::move(description));
  return std::nullopt;
}

std::string hex(std::uint64_t v, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*" PRIx64, digits, v);
  return text;
}

const char* signalDescription(int signal) {
  switch (signal) {
    case SIGSEGV: return "Segmentation fault";
    case SIGBUS: return "Bus error";
    case SIGABRT: return "Aborted";
    case SIGFPE: return "Floating-point exception";
    case SIGILL: return "Illegal instruction";
    case SIGTRAP: return "Trace/breakpoint trap";
    case SIGPIPE: return "Broken pipe";
    default: return "Unknown signal";
  }
}

// The si_code's name, and whether the fault address means something.
std::pair<std::string, bool> codeName(int signal, int code) {
  // The generic sender codes are checked first, since they apply to any signal and carry no fault
  // address.
  switch (code) {
    case SI_USER: return {"SI_USER", false};
    case SI_KERNEL: return {"SI_KERNEL", false};
    case SI_QUEUE: return {"SI_QUEUE", false};
    case SI_TKILL: return {"SI_TKILL", false};
    default: break;
  }
  struct Name {
    int signal, code;
    const char* name;
  };
  static constexpr Name names[] = {
      {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
      {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
      {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
      {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
      {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
      {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
      {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
      {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
      {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
      {SIGILL, ILL_PRVREG, "ILL_PRVREG"},    {SIGILL, ILL_COPROC, "ILL_COPROC"},
      {SIGILL, ILL_BADSTK, "ILL_BADSTK"},    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
      {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},
  };
  for (const Name& n : names) {
    if (n.signal == signal && n.code == code) return {n.name, true};
  }
  // A code in neither list is printed as its number and is taken to carry an address only when it
  // is positive.
  return {"code " + std::to_string(code), code > 0};
}

}  // namespace

std::string signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGPIPE: return "SIGPIPE";
    default: return "signal " + std::to_string(signal);
  }
}

std::optional<CrashReport> CrashReport::decode(std::string_view bytes, OptionalError* error) {
  Reader file(bytes);
  std::string_view magic = file.take(sizeof kMagic);
  // A file that is too short leaves `magic` empty and `failed()` set; that is tested first, so
  // memcmp never reads past it.
  if (file.failed() || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) {
    return fail(error, kCrashReportUnreadable, "Not a crash report");
  }
  std::uint32_t version = file.u32();
  if (file.failed()) return fail(error, kCrashReportDamaged, "The crash report is cut short");
  if (version != kVersion) {
    return fail(error, kCrashReportUnreadable, "Crash report version " + std::to_string(version) + " is not known");
  }
  CrashReport report;
  bool sawCrash = false, sawApplication = false, sawFrames = false, sawEnd = false;
  while (!sawEnd) {
    std::uint32_t tag = file.u32();
    std::uint32_t length = file.u32();
    // The record's bytes are split off before its fields are read, so a bad field cannot read into
    // the next record. A length longer than the file stops decoding as cut short.
    Reader record(file.take(length));
    if (file.failed()) return fail(error, kCrashReportDamaged, "The crash report is cut short");
    auto once = [&](bool& seen) {
      bool first = !seen;
      seen = true;
      return first;
    };
    // The crash, application and frames records may each appear once; a second exception record is
    // caught by checking whether one is already held.
    bool duplicate = false;
    switch (tag) {
      case kCrashRecord:
        duplicate = !once(sawCrash);
        report.signal = static_cast<std::int32_t>(record.u32());
        report.code = static_cast<std::int32_t>(record.u32());
        report.faultAddress = record.u64();
        report.processId = static_cast<std::int64_t>(record.u64());
        report.threadId = static_cast<std::int64_t>(record.u64());
        report.timeSeconds = static_cast<std::int64_t>(record.u64());
        report.timeNanoseconds = record.u32();
        break;
      case kApplicationRecord:
        duplicate = !once(sawApplication);
        report.appIdentifier = record.text();
        report.appName = record.text();
        report.appVersion = record.text();
        report.appBuild = record.text();
        break;
      case kFramesRecord:
        duplicate = !once(sawFrames);
        report.frames = record.frames();
        break;
      case kExceptionRecord: {
        duplicate = report.exception.has_value();
        Exception exception;
        exception.typeName = record.text();
        exception.reason = record.text();
        exception.frames = record.frames();
        // The type name is demangled only when the record read cleanly, so a damaged name is never
        // passed to the demangler.
        if (!record.failed()) exception.typeName = demangle(exception.typeName.c_str());
        report.exception = std::move(exception);
        break;
      }
      case kImageRecord: {
        if (report.images.size() >= kMaxImages) return fail(error, kCrashReportDamaged, "Too many images");
        LoadedImage image;
        image.address = record.u64();
        image.size = record.u64();
        image.machine = record.u32();
        std::string buildId = record.text();
        if (buildId.size() > kMaxBuildIdSize) return fail(error, kCrashReportDamaged, "A build id is too long");
        image.buildId.assign(buildId.begin(), buildId.end());
        image.path = record.text();
        report.images.push_back(std::move(image));
        break;
      }
      case kEndRecord:
        sawEnd = true;
        break;
      default:
        // Unknown tags are skipped whole: `take(length)` has already consumed their bytes, and the
        // duplicate and damage checks below do not apply to them.
        continue;  // a record of a later writer
    }
    if (duplicate) return fail(error, kCrashReportDamaged, "A record appears twice");
    // Every known record must be read exactly to its end, so leftover bytes mark it damaged just
    // as a short record does.
    if (record.failed() || !record.atEnd()) {
      return fail(error, kCrashReportDamaged, "Record " + std::to_string(tag) + " is damaged");
    }
  }
  // Reaching the end record is not enough: nothing may follow it.
  if (!file.atEnd()) return fail(error, kCrashReportDamaged, "Bytes follow the end of the crash report");
  if (!sawCrash || !sawApplication || !sawFrames) {
    return fail(error, kCrashReportDamaged, "The crash report lacks a record");
  }
  return report;
}

std::string CrashReport::reason() const {
  // An exception's reason wins, then its type name when the reason is empty; a bare signal gives a
  // generic sentence.
  if (exception) return exception->reason.empty() ? exception->typeName : exception->reason;
  return "Signal " + std::to_string(signal) + " was raised.";
}

std::string CrashReport::crashLog() const {
  Symbolizer symbolizer;
  const LoadedImage* main = images.empty() ? nullptr : &images.front();
  std::string arch = main ? architectureName(main->machine) : "";

  char date[64] = "?";
  time_t seconds = static_cast<time_t>(timeSeconds);
  struct tm utc{};
  // If the time cannot be converted, the date stays "?".
  if (gmtime_r(&seconds, &utc)) {
    char day[40];
    if (std::strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &utc) > 0) {
      // The nanoseconds become milliseconds: 123456789 gives .123.
      std::snprintf(date, sizeof date, "%s.%03u +0000", day, (timeNanoseconds / 1000000u) % 1000u);
    }
  }

  std::string log;
  auto line = [&log](std::string_view key, const std::string& value) {
    log.append(key).append(value).append("\n");
  };
  line("Process:         ", (main ? main->fileName() : std::string("???")) + " [" + std::to_string(processId) + "]");
  line("Path:            ", main ? main->path : std::string("???"));
  line("Identifier:      ", appIdentifier);
  line("Version:         ", appVersion + " (" + appBuild + ")");
  line("Code Type:       ", arch.empty() ? "???" : arch);
  line("Date/Time:       ", date);
  log += "\n";
  line("Exception Type:  ", signalName(signal) + " (" + signalDescription(signal) + ")");
  auto [codeText, hasAddress] = codeName(signal, code);
  line("Exception Codes: ", hasAddress ? codeText + " at " + hex(faultAddress, 16) : codeText);
  if (exception) line("Exception Name:  ", exception->typeName);
  line("Reason:          ", reason());
  line("Crashed Thread:  ", std::to_string(threadId));

  // Only the crashed thread's first frame is flagged innermost to the symbolizer; exception
  // backtrace frames never are.
  auto frameLines = [&](const std::vector<std::uint64_t>& list, bool firstIsInnermost) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      log += symbolizer.frameLine(i, list[i], firstIsInnermost && i == 0, images) + "\n";
    }
  };
  if (exception) {
    log += "\nLast Exception Backtrace:\n";
    frameLines(exception->frames, false);
  }
  log += "\nThread " + std::to_string(threadId) + " Crashed:\n";
  frameLines(frames, true);

  log += "\nBinary Images:\n";
  for (const LoadedImage& image : images) {
    std::string buildId;
    // Each build-id byte becomes two lowercase hex digits.
    for (std::uint8_t b : image.buildId) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", b);
      buildId += h;
    }
    std::string imageArch = architectureName(image.machine);
    // The range ends at the last byte: address 0x1000 with size 0x200 prints 0x000000001000 -
    // 0x0000000011ff, and a size of 0 prints the start address twice.
    log += hex(image.address, 12) + " - " + hex(image.address + (image.size ? image.size - 1 : 0), 12) + " " +
           (image.fileName().empty() ? "???" : image.fileName()) + " " + (imageArch.empty() ? "???" : imageArch) +
           " <" + buildId + "> " + image.path + "\n";
  }
  return log;
}

}  // namespace platform
