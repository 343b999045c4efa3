// QKICrashHandler: the mini tracker's own crash capture, and the pieces the
// usage tracker's capture (tracking/Tracker/QKExcptionReporter.h) shares
// with it: the handlers, the stack text with its hints and the reason.
//
// `QKCrashHandlers<Log, Alert>`: handlers for SIGABRT, SIGILL, SIGSEGV,
// SIGFPE, SIGBUS and SIGPIPE and for an uncaught C++ exception (the
// terminate handler), one set per `Log`. `enable(on)` installs or removes
// them under one lock when the wish differs from the installed state;
// removing gives back the actions that were there before. A crash removes
// them first (a fault while handling takes the default action), sets an
// alarm of `platform::kDefaultCrashWatchdogSeconds` (a hang ends the
// process), calls `Log(reason, stack)` on the crashing thread, then
// `Alert(the call stack, one frame a line)` (the capture's debug alert, which
// returns at once unless its debug switch is on), and ends the process by
// the original signal (an exception: SIGABRT). Reason: the exception's
// what() (its type name without one), or "Signal <n> was raised."; stack:
// the crashing thread's call stack joined by "+__".
//
// `QKCrashDebugAlert`, the debug alert of both captures: off unless
// `setIsDebug(true)` (nothing in the system turns it on). On, `crashHandle`
// (main thread) shows the alert "Crash 日志" with the text as message and one
// button "确定", this object its delegate, and `customRunloop` turns the main
// loop in steps of 1/120 s until the button is tapped (`finishPump`), at
// most `platform::kDefaultCrashWatchdogSeconds` of real time, the crash
// path's own limit. From a crash, `crashHandleOnMainThread` runs it on the
// main thread and waits (at once on the main thread; nothing when no thread
// runs the main loop). Off, it returns at once and no hop to the main thread
// is made, so a blocked main thread cannot hang the crash path.
//
// Stack text (`stackText`): the stack, then each non-empty hint with its
// format: ",sogouInputinfo=<Sogou version>", ",baiduInputInfo=<Baidu
// version>", ",appPathKey=<application folder>", ",binaryImages=<main
// image>"; then every line feed becomes "+__". The hints come from the
// components "SGInputManager" (`sharedInputManager`, `getCoreVersion`,
// `getBuildInfo`) and "BI_ExSettings" (`new`, `readSettings`, `dateVersion`)
// found by name (platform/core/optional_components.h); absent ones add
// nothing. Reason (`reasonText`): line feeds as "+__", then the first 200
// UTF-16 units, never splitting a character.
//
// The mini tracker's crash record (`logException`): PAGE "QK", EVENTID "1",
// ARG1 the MD5 (lower-case hex) of the stack text, ARG2 the reason; the
// entry "StackTrace" = the stack text, then the listener's entries over it
// (the listener gets the reason and the stack text), then
// "_miniqk_sync_flag" = "1". It goes to the installed record sink, which
// stores it before `send` returns; then the sink's `onCrashOccur` writes the
// log cache to its file, before the handler returns. The mini tracker's
// stand-alone start installs the handlers (`enableCrashHandler`) and the
// sink; without a sink nothing is stored.
//
// Threads: every call from any thread; the handlers run on the crashing
// thread. Ownership: the sink and the listener are kept until replaced.
// Failure: none reported; a missing hint adds nothing.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cxxabi.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/core/value.h"
#include "platform/crash/crash_reporter.h"
#include "platform/ui/alert_view.h"
#include "platform/crash/fatal_signals.h"
#include "platform/crash/symbolizer.h"

class QKICrashRecordSink {
 public:
  virtual ~QKICrashRecordSink() = default;
  virtual void send(const platform::Dict& record) = 0;
  virtual void onCrashOccur() = 0;

  static std::shared_ptr<QKICrashRecordSink> shared();
  static void setShared(std::shared_ptr<QKICrashRecordSink> sink);
};

class QKCrashDebugAlert : public platform::AlertViewDelegate,
                          public std::enable_shared_from_this<QKCrashDebugAlert> {
 public:
  static constexpr const char* kTitle = "Crash 日志";
  static constexpr const char* kButton = "确定";
  static constexpr double kPumpStepSeconds = 1.0 / 120;

  bool isDebug() const { return isDebug_; }
  void setIsDebug(bool on) { isDebug_ = on; }
  bool finishPump() const { return finishPump_; }

  // Main thread only.
  void crashHandle(const std::string& text);
  void customRunloop();
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
  // Any thread (the crashing one).
  void crashHandleOnMainThread(const std::string& text);

 private:
  std::atomic<bool> isDebug_{false};
  std::atomic<bool> finishPump_{false};
};

class QKICrashHandler : public QKCrashDebugAlert {
 public:
  static constexpr std::size_t kMaxReasonLength = 200;
  // The shared instance: the debug alert's switch and state.
  static std::shared_ptr<QKICrashHandler> shareInstance();
  // Extra entries of the crash record for the reason and the stack text.
  using CrashCaughtListener = std::function<platform::Dict(const std::string& reason, const std::string& callStack)>;

  static void enableCrashHandler(bool enable);
  static bool isInstalled();
  static void setCrashCaughtListener(CrashCaughtListener listener);
  static CrashCaughtListener getCrashCaughtListener();

  static void logException(const std::string& reason, const std::string& callStack);

  static std::vector<std::string> getBackTrace() { return platform::callStackSymbols(); }
  static std::string stackText(const std::string& callStack);
  static std::string reasonText(const std::string& reason);
  static std::optional<std::string> MD5ForNSString(const std::string& text);
  static std::string appPath();
  static std::string sogouInputInfo();
  static std::optional<std::string> baiduInputInfo();
  static std::optional<std::string> objectToString(const platform::Value& object);
  // Every "\n" as "+__".
  static std::string joinLines(const std::string& text);
  static std::string joined(const std::vector<std::string>& lines, const char* separator);
};

class QKICrashHandleHelper {
 public:
  static std::string printBinaryImages();
  static std::string printImage(const void* header);
};

template <void (*Log)(const std::string& reason, const std::string& stack),
          void (*Alert)(const std::string& description)>
class QKCrashHandlers {
 public:
  static void enable(bool on) {
    std::lock_guard hold(state().mu);
    if (on == state().installed) return;
    on ? install() : uninstall();
    state().installed = on;
  }
  static bool isInstalled() {
    std::lock_guard hold(state().mu);
    return state().installed;
  }
  static void install() {
    state().previousTerminate = std::set_terminate(onTerminate);
    state().signals.install(onSignal);
  }
  static void uninstall() {
    if (std::get_terminate() == onTerminate) std::set_terminate(state().previousTerminate);
    state().signals.uninstall();
  }

 private:
  struct State {
    std::mutex mu;
    bool installed = false;
    std::terminate_handler previousTerminate = nullptr;
    platform::FatalSignalHandlers signals{{SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE}};
  };
  static State& state() {
    static auto* made = new State();
    return *made;
  }

  [[noreturn]] static void endBy(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // a handler runs with its signal blocked
    ::raise(signal);
    ::_exit(128 + signal);
  }
  static void onSignal(int signal, siginfo_t*, void*) {
    uninstall();
    ::alarm(platform::kDefaultCrashWatchdogSeconds);
    const std::vector<std::string> trace = QKICrashHandler::getBackTrace();
    Log("Signal " + std::to_string(signal) + " was raised.", QKICrashHandler::joined(trace, "+__"));
    Alert(QKICrashHandler::joined(trace, "\n"));
    endBy(signal);
  }
  static void onTerminate() {
    uninstall();
    ::alarm(platform::kDefaultCrashWatchdogSeconds);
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
    const std::vector<std::string> trace = QKICrashHandler::getBackTrace();
    Log(reason, QKICrashHandler::joined(trace, "+__"));
    Alert(QKICrashHandler::joined(trace, "\n"));
    endBy(SIGABRT);
  }
};
