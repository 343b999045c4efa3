/*
 * Turns a crash report from the platform reporter into two tracker events: a gzip-and-Base64
 * crash-log event 61006, then event 1 through QKCrashHandler::logException. The report is handled
 * either in the crashed process, through the post-crash callback that enableCrashReporter
 * installs, or at a later start through handlePendingReport. In both paths the report file is
 * deleted only after both events are stored; otherwise it stays for the next try. A process-wide
 * lock guards the monitor list, which handleCrashReport notifies at its end. gzipData, ungzipData
 * and base64forData do the encoding and are also public.
 */
#include "tracking/Tracker/CrashReporterHelper.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/optional_components.h"
#include "platform/crash/crash_reporter.h"
#include "platform/crash/symbolizer.h"
#include "tracking/MiniTracker/QKICrashHandler.h"
#include "tracking/MiniTracker/QKMCProtocol.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

// Allocated on the heap and never freed, so the lock outlives static destruction and stays usable
// while a crashing process is exiting.
std::mutex& helperLock() {
  static auto* mu = new std::mutex();
  return *mu;
}

// Heap-held and never freed, like the lock; monitors added here stay for the process and are
// guarded by helperLock().
std::vector<std::shared_ptr<CrashReporterLogMonitor>>& monitors() {
  static auto* list = new std::vector<std::shared_ptr<CrashReporterLogMonitor>>();
  return *list;
}

// Atomic because crashReporterSDKSwitchLog may flip it from any thread while a crash handler reads
// it.
std::atomic<bool> gLogOn{false};

void sdkLog(const std::string& message) {
  if (gLogOn) std::printf("\n\n***crashReporterSDK_%s***: %s\n\n", "1.0.0", message.c_str());
}

std::string joined(const std::vector<std::string>& lines, const char* separator) {
  return QKICrashHandler::joined(lines, separator);
}

// Symbolizes each frame with its index; only frame 0, and only when firstIsInnermost is true, is
// marked innermost. Without images the symbolizer uses the running process's images, which fits
// only addresses from this same process.
std::vector<std::string> frameLines(const std::vector<std::uint64_t>& frames, bool firstIsInnermost,
                                    const std::vector<platform::LoadedImage>* images) {
  const platform::Symbolizer symbolizer;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    lines.push_back(symbolizer.frameLine(i, frames[i], firstIsInnermost && i == 0,
                                         images ? *images : symbolizer.runningImages()));
  }
  return lines;
}

// Answers nothing when the file cannot be opened; an existing empty file gives empty bytes, which
// handleCrashReport treats the same as no report.
std::optional<platform::Bytes> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return platform::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Event 61006 for a decoded report; false when none was stored.
bool commitCrashReport(const platform::CrashReport& report, const std::string& trail, std::int64_t timestamp) {
  // An empty crash log ends here, so no 61006 is made; the log's bytes are gzipped, then
  // Base64-encoded into arg1.
  const std::string log = report.crashLog();
  if (log.empty()) return false;
  const auto packed = CrashReporterHelper::gzipData(platform::Bytes(log.begin(), log.end()));
  if (!packed) {
    sdkLog("handleCrashReport gzip失败");
    return false;
  }
  const std::string encoded = CrashReporterHelper::base64forData(*packed);
  // Without a shared sink, stored is false and the report file is kept.
  const auto sink = QKCrashEventSink::shared();
  const bool stored = sink && sink->commitEvent(CrashReporterHelper::kCrashPage, CrashReporterHelper::kCrashReportEventId,
                                                encoded, trail, std::nullopt, std::nullopt, timestamp);
  sdkLog(stored ? "handleCrashReport 61006成功打点" : "handleCrashReport 61006 not stored");
  return stored;
}

// Milliseconds since the epoch; e.g. 12 s plus 345,678,901 ns gives 12,000 + 345 = 12,345 ms.
std::int64_t crashTime(const platform::CrashReport& report) {
  return report.timeSeconds * 1000 + report.timeNanoseconds / 1'000'000;
}

}  // namespace

// Each call returns a new helper under the lock, so crashLog_ set on one helper is not seen
// through another.
std::shared_ptr<CrashReporterHelper> CrashReporterHelper::shareInstance() {
  std::lock_guard hold(helperLock());
  return std::make_shared<CrashReporterHelper>();
}

// Each missing component, method or entry answers false, which leaves the reporter on. Without
// "VDSDKConfiguration" the config center is still asked, with an empty app key.
bool CrashReporterHelper::isTurnedOffByConfig() {
  using platform::OptionalComponents;
  const auto center = OptionalComponents::classNamed("ConfigCenter");
  if (!center) return false;
  std::string appKey;
  if (const auto sdk = OptionalComponents::classNamed("VDSDKConfiguration"); sdk && sdk->respondsTo("shareInstance")) {
    if (const auto shared = platform::componentIn(sdk->perform("shareInstance")); shared && shared->respondsTo("appKey")) {
      appKey = QKStringUtils::stringValue(shared->perform("appKey"));
    }
  }
  if (!center->respondsTo("sharedConfigCenter")) return false;
  const auto shared = platform::componentIn(center->perform("sharedConfigCenter"));
  if (!shared || !shared->respondsTo("getLocalConfigDic:groupName:")) return false;
  const platform::Value dict = shared->perform("getLocalConfigDic:groupName:", {appKey, "verdix4iphone"});
  if (!dict.isDict()) return false;
  const auto found = dict.dict().find("crash_reporter_sdk_enable");
  if (found == dict.dict().end() || !found->second.isText()) return false;
  std::string value = found->second.text();
  // Lowercased byte by byte, so "FaLsE" and "FALSE" both match, while "" or "true" leave the
  // reporter on.
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "false";
}

// Only when the switch is off does this answer false with no error set; otherwise it answers the
// reporter's own enable result.
bool CrashReporterHelper::enableCrashReporter(platform::OptionalError* error) {
  if (isTurnedOffByConfig()) return false;
  auto& reporter = platform::CrashReporter::shared();
  reporter.setPostCrashCallback([](const platform::CrashInfo& info, void*) {
    CrashReporterHelper::shareInstance()->handleCrashReport(info.signal, info.reportPath);
  });
  return reporter.enable(error);
}

void CrashReporterHelper::handleCrashReport(int signal, const std::string& reportPath) {
  std::printf("%s____%d\n", "handleCrashReport", 82);
  // Read first, as it is arg2 of the 61006; without a trail component it is empty.
  const std::string trail = getUserPage().value_or("");
  // One timestamp for both events, so the two share the same time.
  const std::int64_t now = QKUtils::millseconds();
  bool reportStored = false;
  // A missing, empty or undecodable report leaves reportStored false, but event 1 is still logged
  // below.
  if (const auto bytes = readFile(reportPath); bytes && !bytes->empty()) {
    platform::OptionalError error;
    if (const auto report = platform::CrashReport::decode(*bytes, &error)) {
      reportStored = commitCrashReport(*report, trail, now);
      if (reportStored) std::printf("%s____%d 成功\n", "handleCrashReport", 116);
    } else {
      std::printf("%s____%d 失败\n", "handleCrashReport", 98);
      std::fprintf(stderr, "Could not decode crash log: %s\n", error ? error->localizedDescription().c_str() : "");
    }
  }
  QKCrashHandler::uninstallUncaughtExceptionHandler();
  const auto kept = platform::CrashReporter::shared().keptException();
  // E.g. a SIGSEGV with no kept exception gives "Signal 11 was raised."; a kept exception with an
  // empty reason falls back to its type name.
  const std::string reason =
      kept ? (kept->reason.empty() ? kept->typeName : kept->reason) : "Signal " + std::to_string(signal) + " was raised.";
  // Kept frames come from this process, so they are symbolized against the running images;
  // otherwise the current call stack is used.
  const std::vector<std::string> stack = kept && !kept->frames.empty() ? frameLines(kept->frames, false, nullptr)
                                                                      : QKICrashHandler::getBackTrace();
  const bool crashStored = QKCrashHandler::logException(reason, joined(stack, "\n"), now);
  // Deleted only when both events are stored; otherwise the file remains as the pending report for
  // handlePendingReport.
  if (reportStored && crashStored) std::remove(reportPath.c_str());
  std::lock_guard hold(helperLock());
  for (const auto& monitor : monitors()) monitor->crashReporterLog(*this);
}

// Answers true when nothing is pending or the report is deleted. It answers false when the report
// cannot be loaded or event 1 is not stored; in both cases the report stays.
bool CrashReporterHelper::handlePendingReport() {
  auto& reporter = platform::CrashReporter::shared();
  if (!reporter.hasPendingReport()) return true;
  platform::OptionalError error;
  const auto bytes = reporter.loadPendingReport(&error);
  if (!bytes) return false;  // unreadable now; it stays for a later start
  const auto report = platform::CrashReport::decode(*bytes, &error);
  // Undecodable reports are dropped, and the delete's own result is returned.
  if (!report) {
    QKLogger::w(1, "CrashReport", "removed a crash report that does not decode: %@",
                error ? error->localizedDescription() : std::string());
    return reporter.deletePendingReport();
  }
  const std::int64_t time = crashTime(*report);
  // An empty trail and the crash's own time stand in for data that lived only in the crashed
  // process.
  if (!commitCrashReport(*report, "", time)) {
    QKLogger::w(1, "CrashReport", "removed a crash report that gives no crash-log event");
    return reporter.deletePendingReport();
  }
  // An exception's frames are not marked innermost, while the thread's frames start innermost;
  // both use the report's recorded images, since the addresses belong to the old process.
  const bool fromException = report->exception && !report->exception->frames.empty();
  const auto stack = fromException ? frameLines(report->exception->frames, false, &report->images)
                                   : frameLines(report->frames, true, &report->images);
  // Passes false as the extra argument that the in-process call leaves out. If event 1 fails here,
  // the report stays, and its 61006 is made again at the next try.
  if (!QKCrashHandler::logException(report->reason(), joined(stack, "\n"), time, false)) return false;
  return reporter.deletePendingReport();
}

// E.g. entries {"P:A", "C:B"} give "P:A+__C:B"; a missing component or an empty list gives
// nothing.
std::optional<std::string> CrashReporterHelper::getUserPage() const {
  const auto type = platform::OptionalComponents::classNamed("QKTraceStack");
  if (!type || !type->respondsTo("defaultInstance")) return std::nullopt;
  const auto trail = platform::componentIn(type->perform("defaultInstance"));
  if (!trail || !trail->respondsTo("getTraceStack")) return std::nullopt;
  const platform::Value entries = trail->perform("getTraceStack");
  if (!entries.isList() || entries.list().empty()) return std::nullopt;
  std::vector<std::string> texts;
  for (const platform::Value& entry : entries.list()) texts.push_back(QKStringUtils::stringValue(entry));
  return joined(texts, "+__");
}

std::optional<platform::Bytes> CrashReporterHelper::gzipData(const platform::Bytes& data) {
  // Empty input is refused before compression is tried.
  if (data.empty()) {
    sdkLog("gzipData: Error: Can't compress an empty or null NSData object.");
    return std::nullopt;
  }
  platform::Bytes packed =
      QKMCProtocol::gzip(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  // An empty result from the protocol's gzip is taken as failure.
  if (packed.empty()) return std::nullopt;
  return packed;
}

std::optional<platform::Bytes> CrashReporterHelper::ungzipData(const platform::Bytes& data) {
  // Empty input answers itself rather than being a decoding error.
  if (data.empty()) return data;
  z_stream z{};
  // 47 is 15 window bits plus 32, which asks zlib to detect a gzip or a zlib header.
  if (inflateInit2(&z, 47) != Z_OK) return std::nullopt;
  // Growth step is half the input size, at least 1; e.g. a 10-byte input starts with a 15-byte
  // buffer and grows by 5 bytes.
  const std::size_t step = std::max<std::size_t>(data.size() / 2, 1);
  platform::Bytes out(data.size() + step);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (z.total_out >= out.size()) out.resize(out.size() + step);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    status = inflate(&z, Z_SYNC_FLUSH);
    // Z_BUF_ERROR with output room left means the input ran out before the stream ended, e.g. a
    // truncated stream; it ends the loop as a failure.
    if (status == Z_BUF_ERROR && z.avail_out == 0) status = Z_OK;  // full: grow and go on
  }
  // Checked before inflateEnd; any status other than the stream's end, including a data error,
  // answers nothing.
  const bool whole = status == Z_STREAM_END;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

std::string CrashReporterHelper::base64forData(const platform::Bytes& data) {
  // false asks for no line breaks, so arg1 stays on one line.
  return QKTypeConvert::newBase64Encode(data.data(), data.size(), false);
}

void CrashReporterHelper::registerCrashLogMonitor(std::shared_ptr<CrashReporterLogMonitor> monitor) {
  // The current stack is recorded even when monitor is null.
  setCrashLog(getCurrentThreadStack());
  if (!monitor) return;
  std::lock_guard hold(helperLock());
  monitors().push_back(std::move(monitor));
}

std::string CrashReporterHelper::getCurrentThreadStack() const {
  // Frames are joined by "+__", the same separator the page trail uses.
  return joined(QKICrashHandler::getBackTrace(), "+__");
}

void CrashReporterHelper::crashReporterSDKSwitchLog(bool on) { gLogOn = on; }
