// QKMCLogger: the mini tracker's diagnostic logger, with its debug and dev
// switches (both off at start; the mini tracker's entry turns them on).
// Nothing it prints reaches a server.
//
//   QKMCLogger::d(1, "upload", "sent %d logs to %@", count, host);
//
// Each entry (`v`, `d`, `i`, `w`, `e` for the levels verbose, debug, info,
// warn and error) takes an output kind (1: printed while debug or dev is on;
// 2: only while dev is on), a tag, a literal format checked against its
// arguments while compiling (platform/text/format.h) and the arguments. The
// message is formatted first, and only when the line will be printed; the
// tag and the message then go into the line as data (a "%" in either prints
// as it stands), in the layout of QKTrackerLog.h with the engine name
// "ZURIVuruzo", through the project's log in the category "minitracker".
// Callers that build costly text test `isDebug` / `isDev` first.
//
// Threads: any; the switches are atomic.
// Failure: none.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/text/format.h"
#include "tracking/Common/QKTrackerLog.h"

class QKMCLogger {
 public:
  template <typename... Args>
  using Format = platform::FormatString<std::type_identity_t<Args>...>;

  static void setDebug(bool on) { channel().setDebug(on); }
  static void setDev(bool on) { channel().setDev(on); }
  static bool isDebug() { return channel().isDebug(); }
  static bool isDev() { return channel().isDev(); }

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
    channel().print(kind, level, tag, message);
  }
  static std::string logLevelString(int level) { return QKTrackerLog::levelName(level); }

 private:
  static QKTrackerLog& channel();

  template <typename... Args>
  static void log(int kind, int level, std::string_view tag, Format<Args...> format, const Args&... args) {
    if (!channel().prints(kind)) return;
    channel().print(kind, level, tag, platform::stringWithFormat<Args...>(format, args...));
  }
};
