// QKTrackerLog: what the loggers of the two trackers share (QKMCLogger of the
// mini tracker, QKLogger of the usage tracker): two switches, the rule that
// decides whether a line is printed, and the line's layout.
//
// A log call carries an output kind and a level. Kind 1 prints while the
// debug or the dev switch is on, kind 2 only while dev is on, any other kind
// never. Levels 1 to 5 are "verbose", "debug", "info", "warn" and "error".
// A printed line is
//
//   "\n***** <engine> <<level name>> ***** <tag> :: <message>"
//
// written through the project's log (platform/core/log.h) in the logger's
// category: warn as a warning, error as an error, the other levels as info
// (the switches, not the log's level, decide what a tracker prints). The tag
// and the message are data: a "%" in either is printed as it stands.
//
// `QKLoggerEntries<Logger>` gives a logger class its entries: `v`, `d`, `i`,
// `w`, `e` (the levels verbose to error) take a kind, a tag, a literal format
// checked against its arguments while compiling (platform/text/format.h) and
// the arguments; the message is formatted first, and only when the line will
// print. `Logger::channel()` names the logger's `QKTrackerLog`.
//
// Threads: any; the switches are atomic flags.
// Ownership: each logger keeps one object for the life of the process.
// Failure: none.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/log.h"
#include "platform/text/format.h"

class QKTrackerLog {
 public:
  constexpr QKTrackerLog(const char* engine, platform::LogCategory category) : engine_(engine), category_(category) {}

  void setDebug(bool on) { debug_.store(on); }
  void setDev(bool on) { dev_.store(on); }
  bool isDebug() const { return debug_.load(); }
  bool isDev() const { return dev_.load(); }

  // True when a line of `kind` is printed under the switches as they are now.
  bool prints(int kind) const;
  // Prints one line when `kind` prints.
  void print(int kind, int level, std::string_view tag, std::string_view message) const;

  // "verbose", "debug", "info", "warn", "error" for 1 to 5; "" otherwise.
  static std::string levelName(int level);

 private:
  const char* engine_;
  platform::LogCategory category_;
  std::atomic<bool> debug_{false};
  std::atomic<bool> dev_{false};
};

template <typename Logger>
class QKLoggerEntries {
 public:
  template <typename... Args>
  using Format = platform::FormatString<std::type_identity_t<Args>...>;

  static bool isDebug() { return Logger::channel().isDebug(); }
  static bool isDev() { return Logger::channel().isDev(); }

  template <typename... Args>
  static void v(int kind, std::string_view tag, Format<Args...> format, const Args&... args) {
    log<Args...>(kind, 1, tag, format, args...);
  }
  template <typename... Args>
  static void d(int kind, std::string_view tag, Format<Args...> format, const Args&... args) {
    log<Args...>(kind, 2, tag, format, args...);
  }
  template <typename... Args>
  static void i(int kind, std::string_view tag, Format<Args...> format, const Args&... args) {
    log<Args...>(kind, 3, tag, format, args...);
  }
  template <typename... Args>
  static void w(int kind, std::string_view tag, Format<Args...> format, const Args&... args) {
    log<Args...>(kind, 4, tag, format, args...);
  }
  template <typename... Args>
  static void e(int kind, std::string_view tag, Format<Args...> format, const Args&... args) {
    log<Args...>(kind, 5, tag, format, args...);
  }

  // One line with a message already made.
  static void printLog(int kind, int level, std::string_view tag, std::string_view message) {
    Logger::channel().print(kind, level, tag, message);
  }
  static std::string logLevelString(int level) { return QKTrackerLog::levelName(level); }

 private:
  template <typename... Args>
  static void log(int kind, int level, std::string_view tag, Format<Args...> format, const Args&... args) {
    if (!Logger::channel().prints(kind)) return;
    Logger::channel().print(kind, level, tag, platform::stringWithFormat<Args...>(format, args...));
  }
};
