#include "tracking/Tracker/QKExcptionReporter.h"

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/optional_components.h"
#include "platform/crash/crash_reporter.h"
#include "platform/crash/fatal_signals.h"
#include "platform/crash/loaded_images.h"
#include "platform/crash/symbolizer.h"
#include "tracking/MiniTracker/QKMCHttpHelper.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

platform::Guarded<std::shared_ptr<QKCrashEventSink>>& installedSink() {
  static auto* sink = new platform::Guarded<std::shared_ptr<QKCrashEventSink>>();
  return *sink;
}

platform::Guarded<QKExcptionReporter::UrlSource>& urlSource() {
  static auto* source = new platform::Guarded<QKExcptionReporter::UrlSource>();
  return *source;
}

std::mutex& handlerLock() {
  static auto* mu = new std::mutex();
  return *mu;
}

platform::FatalSignalHandlers& signalHandlers() {
  static auto* handlers = new platform::FatalSignalHandlers({SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE});
  return *handlers;
}

bool gInstalled = false;               // guarded by handlerLock()
std::terminate_handler gPreviousTerminate = nullptr;

// Ends the process by `signal`'s default action (the handlers are gone).
[[noreturn]] void endBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // a handler runs with its signal blocked
  ::raise(signal);
  ::_exit(128 + signal);
}

void startWatchdog() { ::alarm(platform::kDefaultCrashWatchdogSeconds); }

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "+__" : "") + lines[i];
  return text;
}

void QKSignalHandler(int signal, siginfo_t*, void*) {
  QKCrashHandler::uninstallUncaughtExceptionHandler();
  startWatchdog();
  QKCrashHandler::logException("Signal " + std::to_string(signal) + " was raised.",
                               joined(QKCrashHandler::getBackTrace()));
  endBy(signal);
}

void QKExceptionHandler() {
  QKCrashHandler::uninstallUncaughtExceptionHandler();
  startWatchdog();
  std::string reason;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      reason = e.what();
      if (reason.empty()) reason = platform::demangle(typeid(e).name());
    } catch (...) {
      const std::type_info* type = abi::__cxa_current_exception_type();
      reason = type ? platform::demangle(type->name()) : "unknown exception";
    }
  }
  QKCrashHandler::logException(reason, joined(QKCrashHandler::getBackTrace()));
  endBy(SIGABRT);
}

}  // namespace

std::shared_ptr<QKCrashEventSink> QKCrashEventSink::shared() { return installedSink().get(); }

void QKCrashEventSink::setShared(std::shared_ptr<QKCrashEventSink> sink) { installedSink().set(std::move(sink)); }

void QKCrashHandler::enableCrashHandler(bool enable) {
  std::lock_guard hold(handlerLock());
  if (enable == gInstalled) return;
  if (enable) {
    installUncaughtExceptionHandler();
  } else {
    uninstallUncaughtExceptionHandler();
  }
  gInstalled = enable;
}

bool QKCrashHandler::isInstalled() {
  std::lock_guard hold(handlerLock());
  return gInstalled;
}

void QKCrashHandler::installUncaughtExceptionHandler() {
  gPreviousTerminate = std::set_terminate(QKExceptionHandler);
  signalHandlers().install(QKSignalHandler);
}

void QKCrashHandler::uninstallUncaughtExceptionHandler() {
  if (std::get_terminate() == QKExceptionHandler) std::set_terminate(gPreviousTerminate);
  signalHandlers().uninstall();
}

std::vector<std::string> QKCrashHandler::getBackTrace() { return platform::callStackSymbols(); }

std::string QKCrashHandler::joinLines(const std::string& text) {
  std::string out;
  for (char c : text) c == '\n' ? out += "+__" : out += c;
  return out;
}

std::string QKCrashHandler::stackText(const std::string& callStack) {
  std::string text = callStack;
  const auto hint = [&text](const char* name, const std::optional<std::string>& value) {
    if (value && !value->empty()) text += std::string(",") + name + "=" + *value;
  };
  hint("sogouInputinfo", sogouInputInfo());
  hint("baiduInputInfo", baiduInputInfo());
  hint("appPathKey", appPath());
  hint("binaryImages", QKCrashHandleHelper::printBinaryImages());
  return joinLines(text);
}

std::string QKCrashHandler::reasonText(const std::string& reason) {
  const std::string text = joinLines(reason);
  // The first 200 UTF-16 units, never splitting a character.
  std::size_t units = 0, at = 0;
  while (at < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::size_t width = bytes == 4 ? 2 : 1;
    if (units + width > kMaxReasonLength) break;
    units += width;
    at += bytes;
  }
  return text.substr(0, at);
}

bool QKCrashHandler::logException(const std::string& reason, const std::string& callStack,
                                  std::optional<std::int64_t> timestamp, bool stopTracker) {
  const std::string stack = stackText(callStack);
  const auto sink = QKCrashEventSink::shared();
  if (!sink) return false;
  const bool stored = sink->commitEvent("", 1, MD5ForNSString(stack), reasonText(reason), std::nullopt,
                                        platform::Dict{{"StackTrace", stack}},
                                        timestamp.value_or(QKUtils::millseconds()));
  if (stopTracker) sink->onCrashOccur();
  return stored;
}

std::optional<std::string> QKCrashHandler::MD5ForNSString(const std::string& text) {
  return QKMd5::md5StrForNSString(text);
}

std::string QKCrashHandler::appPath() {
  const auto images = platform::loadedImages();
  const std::string program = images.empty() ? "" : images.front().path;
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(0, slash);
}

std::optional<std::string> QKCrashHandler::objectToString(const platform::Value& object) {
  if (object.isNull()) return std::nullopt;
  return joinLines(QKStringUtils::stringValue(object));
}

std::string QKCrashHandler::sogouInputInfo() {
  std::string text;
  const auto type = platform::OptionalComponents::classNamed("SGInputManager");
  if (!type || !type->respondsTo("sharedInputManager")) return text;
  const auto manager = platform::componentIn(type->perform("sharedInputManager"));
  if (!manager) return text;
  if (manager->respondsTo("getCoreVersion")) {
    if (auto core = objectToString(manager->perform("getCoreVersion"))) text = *core;
  }
  if (manager->respondsTo("getBuildInfo")) {
    if (auto build = objectToString(manager->perform("getBuildInfo"))) text += *build;
  }
  return text;
}

std::optional<std::string> QKCrashHandler::baiduInputInfo() {
  const auto type = platform::OptionalComponents::classNamed("BI_ExSettings");
  if (!type || !type->respondsTo("new")) return std::nullopt;
  const auto settings = platform::componentIn(type->perform("new"));
  if (!settings || !settings->respondsTo("dateVersion") || !settings->respondsTo("readSettings")) return std::nullopt;
  settings->perform("readSettings");
  const platform::Value version = settings->perform("dateVersion");
  if (version.isNull()) return std::nullopt;
  return QKStringUtils::stringValue(version);
}

std::string QKCrashHandleHelper::printBinaryImages() { return platform::mainImageDescription(); }

std::string QKCrashHandleHelper::printImage(const void* header) { return platform::imageArchitectureAndUUID(header); }

void QKExcptionReporter::setSignedUrlSource(UrlSource source) { urlSource().set(std::move(source)); }

void QKExcptionReporter::report(const std::optional<std::string>& code, const std::string& detail,
                                std::function<void(std::optional<std::string>)> done) {
  platform::DispatchQueue::global().async([code, detail, done = std::move(done)] {
    std::optional<std::string> answer;
    const UrlSource source = urlSource().get();
    const std::optional<std::string> address = code && source ? source() : std::nullopt;
    if (address && !address->empty()) {
      const std::string url = *address + "&code=" + QKURLUtils::encodeURL(*code);
      QKLogger::i(1, "ExceptionReporterUrl", "%@", url);
      if (auto body = QKMCHttpHelper::post(2, url, platform::Dict{{"detail", detail}})) {
        answer = std::string(body->begin(), body->end());
        QKLogger::i(1, "ExceptionReport", "%@", *answer);
      }
    }
    if (done) done(answer);
  });
}
