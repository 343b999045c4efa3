/*
 * Implements the mini tracker's crash capture: process-wide slots for the record sink and the
 * crash listener, the debug alert that turns the main loop, and the building of the crash record.
 * A caught signal or terminate goes through MiniHandlers to logCrash, which calls logException.
 * There the stack text gets its hints and "+__" line joins, the reason is cut to kMaxReasonLength
 * UTF-16 units, and the listener's entries are merged over the base entries. The record then goes
 * to the installed sink, followed by onCrashOccur. After that, debugAlert hands the call stack to
 * the shared instance, which does nothing unless its debug switch is on.
 */
#include "tracking/MiniTracker/QKICrashHandler.h"

#include <chrono>

#include "platform/core/check.h"
#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"
#include "platform/core/optional_components.h"
#include "platform/crash/loaded_images.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

// Made with new and never deleted, so no static destructor runs on the slot and a crash handler
// can still read it while the process exits.
platform::Guarded<std::shared_ptr<QKICrashRecordSink>>& installedSink() {
  static auto* sink = new platform::Guarded<std::shared_ptr<QKICrashRecordSink>>();
  return *sink;
}

// Same never-deleted pattern as the sink slot; holds an empty std::function until
// setCrashCaughtListener is called.
platform::Guarded<QKICrashHandler::CrashCaughtListener>& installedListener() {
  static auto* listener = new platform::Guarded<QKICrashHandler::CrashCaughtListener>();
  return *listener;
}

// Plain functions because QKCrashHandlers takes its Log and Alert as function-pointer template
// arguments.
void logCrash(const std::string& reason, const std::string& stack) { QKICrashHandler::logException(reason, stack); }
void debugAlert(const std::string& description) { QKICrashHandler::shareInstance()->crashHandleOnMainThread(description); }

using MiniHandlers = QKCrashHandlers<logCrash, debugAlert>;

}  // namespace

// Returns its own shared_ptr, null until setShared, so a sink swapped by another thread stays
// alive while the caller uses it.
std::shared_ptr<QKICrashRecordSink> QKICrashRecordSink::shared() { return installedSink().get(); }

void QKICrashRecordSink::setShared(std::shared_ptr<QKICrashRecordSink> sink) { installedSink().set(std::move(sink)); }

// Only with the debug switch on: shows the alert with this object as its delegate, then blocks in
// customRunloop until a button is tapped or the deadline passes.
void QKCrashDebugAlert::crashHandle(const std::string& text) {
  platform::assertOnMain();
  if (!isDebug_) return;
  auto alert = platform::AlertView::create(kTitle, text, weak_from_this(), std::string(kButton));
  alert->show();
  customRunloop();
}

void QKCrashDebugAlert::customRunloop() {
  platform::assertOnMain();
  // Reset before turning the loop, so a tap left over from an earlier alert cannot end this wait
  // at once.
  finishPump_ = false;
  auto& loop = platform::MainLoop::shared();
  // The wait is capped by the same watchdog length as the crash alarm, so a never-tapped alert
  // cannot hold the loop forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(platform::kDefaultCrashWatchdogSeconds);
  while (!finishPump_ && std::chrono::steady_clock::now() < deadline) {
    // Each call turns the loop for at most one kPumpStepSeconds step (1/120 s); the outer loop
    // re-checks the flag and the deadline between steps.
    loop.runUntil([this] { return finishPump_.load(); }, kPumpStepSeconds);
  }
}

// Any button ends the wait; the index is not looked at.
void QKCrashDebugAlert::alertViewClickedButtonAtIndex(platform::AlertView&, long) { finishPump_ = true; }

void QKCrashDebugAlert::crashHandleOnMainThread(const std::string& text) {
  // The switch is checked before any hop, so with it off nothing is queued on the main thread and
  // a blocked main thread cannot stall the crash path.
  if (!isDebug_) return;
  auto& loop = platform::MainLoop::shared();
  if (loop.isMainThread()) {
    crashHandle(text);
  } else if (loop.hasMainThread()) {
    // The captured shared_from_this keeps the object alive during the call; when no thread runs
    // the main loop, neither branch runs and nothing is shown.
    loop.sync([self = shared_from_this(), text] { self->crashHandle(text); });
  }
}

std::shared_ptr<QKICrashHandler> QKICrashHandler::shareInstance() {
  // A function-local static, so it is built once even with concurrent first calls.
  static const std::shared_ptr<QKICrashHandler> shared(new QKICrashHandler());
  return shared;
}

void QKICrashHandler::enableCrashHandler(bool enable) { MiniHandlers::enable(enable); }

bool QKICrashHandler::isInstalled() { return MiniHandlers::isInstalled(); }

void QKICrashHandler::setCrashCaughtListener(CrashCaughtListener listener) {
  installedListener().set(std::move(listener));
}

QKICrashHandler::CrashCaughtListener QKICrashHandler::getCrashCaughtListener() { return installedListener().get(); }

void QKICrashHandler::logException(const std::string& reason, const std::string& callStack) {
  // Hints are added and line feeds joined here, before any entry is built.
  const std::string stack = stackText(callStack);
  const std::string cutReason = reasonText(reason);
  platform::Dict record{{"PAGE", "QK"}, {"EVENTID", "1"}, {"StackTrace", stack}};
  // ARG1 is taken from the full stack text before the listener runs, so a listener that replaces
  // StackTrace does not change it; it is left out if the helper gives no value.
  if (auto md5 = MD5ForNSString(stack)) record["ARG1"] = *md5;
  // An empty reason leaves ARG2 out.
  if (!cutReason.empty()) record["ARG2"] = cutReason;
  if (const CrashCaughtListener listener = getCrashCaughtListener()) {
    // Listener entries overwrite base entries with the same key, such as StackTrace or ARG2.
    for (auto& [key, value] : listener(cutReason, stack)) record[key] = value;
  }
  // Set after the listener's entries, so it is 1 whatever the listener returns.
  record["_miniqk_sync_flag"] = "1";
  const auto sink = QKICrashRecordSink::shared();
  // Without an installed sink, the record is dropped and onCrashOccur is not called.
  if (!sink) return;
  sink->send(record);
  // Called after send, so the stored record is part of the cache it writes.
  sink->onCrashOccur();
}

std::string QKICrashHandler::joinLines(const std::string& text) {
  std::string out;
  // Each line feed becomes three characters; for example, "a\nb" becomes "a+__b".
  for (char c : text) c == '\n' ? out += "+__" : out += c;
  return out;
}

std::string QKICrashHandler::joined(const std::vector<std::string>& lines, const char* separator) {
  std::string text;
  // The separator goes only between items: {"a","b","c"} with "+__" gives "a+__b+__c"; an empty
  // list gives "".
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? separator : "") + lines[i];
  return text;
}

std::string QKICrashHandler::stackText(const std::string& callStack) {
  std::string text = callStack;
  // Missing or empty values add nothing, so an absent component or an empty path leaves the stack
  // unchanged.
  const auto hint = [&text](const char* name, const std::optional<std::string>& value) {
    if (value && !value->empty()) text += std::string(",") + name + "=" + *value;
  };
  hint("sogouInputinfo", sogouInputInfo());
  hint("baiduInputInfo", baiduInputInfo());
  hint("appPathKey", appPath());
  hint("binaryImages", QKICrashHandleHelper::printBinaryImages());
  // Joining comes after the hints, so line feeds inside hint values are replaced too.
  return joinLines(text);
}

std::string QKICrashHandler::reasonText(const std::string& reason) {
  const std::string text = joinLines(reason);
  std::size_t units = 0, at = 0;
  while (at < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // Byte count from the UTF-8 lead byte; a stray continuation byte counts as one byte.
    const std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Four-byte sequences lie outside the BMP and take a surrogate pair, so they count 2 units;
    // all others count 1.
    const std::size_t width = bytes == 4 ? 2 : 1;  // a pair of UTF-16 units
    // Stops before a character that would pass the limit, so no sequence is split. For example,
    // 199 ASCII bytes then a 4-byte character: 199+2 = 201 > 200, so 199 bytes are kept. Likewise,
    // 300 'r' keeps 200.
    if (units + width > kMaxReasonLength) break;
    units += width;
    at += bytes;
  }
  return text.substr(0, at);
}

std::optional<std::string> QKICrashHandler::MD5ForNSString(const std::string& text) {
  return QKMCUtils::md5StrForNSString(text);
}

std::string QKICrashHandler::appPath() {
  const auto images = platform::loadedImages();
  // The first loaded image is taken as the program; with none, the path is empty and stackText
  // skips it.
  const std::string program = images.empty() ? "" : images.front().path;
  const std::size_t slash = program.rfind('/');
  // Cuts at the last '/': "/a/b/app" gives "/a/b"; a path without '/' is returned whole.
  return slash == std::string::npos ? program : program.substr(0, slash);
}

std::optional<std::string> QKICrashHandler::objectToString(const platform::Value& object) {
  if (object.isNull()) return std::nullopt;
  // Null gives no value; otherwise the string, with line feeds joined.
  return joinLines(object.stringValue());
}

std::string QKICrashHandler::sogouInputInfo() {
  std::string text;
  const auto type = platform::OptionalComponents::classNamed("SGInputManager");
  // Each selector is called only after respondsTo, and any missing step returns what was gathered
  // so far, which is empty at first.
  if (!type || !type->respondsTo("sharedInputManager")) return text;
  const auto manager = platform::componentIn(type->perform("sharedInputManager"));
  if (!manager) return text;
  if (manager->respondsTo("getCoreVersion")) {
    if (auto core = objectToString(manager->perform("getCoreVersion"))) text = *core;
  }
  if (manager->respondsTo("getBuildInfo")) {
    // Appended to the core version with no separator between them.
    if (auto build = objectToString(manager->perform("getBuildInfo"))) text += *build;
  }
  return text;
}

std::optional<std::string> QKICrashHandler::baiduInputInfo() {
  const auto type = platform::OptionalComponents::classNamed("BI_ExSettings");
  if (!type || !type->respondsTo("new")) return std::nullopt;
  const auto settings = platform::componentIn(type->perform("new"));
  // readSettings is required too, because it is called before dateVersion is read.
  if (!settings || !settings->respondsTo("dateVersion") || !settings->respondsTo("readSettings")) return std::nullopt;
  settings->perform("readSettings");
  const platform::Value version = settings->perform("dateVersion");
  if (version.isNull()) return std::nullopt;
  return version.stringValue();
}

// Only the main image's description, not the whole list of loaded images.
std::string QKICrashHandleHelper::printBinaryImages() { return platform::mainImageDescription(); }

std::string QKICrashHandleHelper::printImage(const void* header) { return platform::imageArchitectureAndUUID(header); }
