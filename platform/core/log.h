// Log: the one way the system writes diagnostic lines.
//
// A line has a level, a category (one per subsystem: "db", "http",
// "keychain", "rpc" ...; a file declares its own `LogCategory` constant) and a
// message:
//
//   constexpr platform::LogCategory kLog{"keychain"};
//   platform::logWarning(kLog, "damaged store moved to " + aside);
//
// Lines at or above the minimum level (Info unless the environment variable
// PLIMBO_LOG_LEVEL says "debug", "info", "warning" or "error", or
// `setLogLevel` changed it) go to standard error as "[category] level:
// message", one write per line.
//
// Redaction: before a line is written or captured, the value of every field
// whose name says it holds a secret is replaced by "<redacted>" (see
// `redactSecrets`): tokens ("access_token", "refresh_token", "token" ...),
// session ids ("sid", "sessionid", "session_id" ...), passwords ("password",
// "pwd", "passwd"), secrets ("client_secret", "csecret"), authorisation codes
// ("authcode") and the Authorization and Cookie header fields. So a request,
// form body, header or JSON text may be logged as it stands without leaking
// what signs a user in.
//
// Tests: while a `LogCapture` lives, lines of every level are kept by it
// instead of being written (nested captures: the newest one gets them), so a test can check
// what was logged, and that it was redacted.
//
// Threads: every call from any thread. Failure: none; a failed write to
// standard error is ignored.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

struct LogCategory {
  const char* name;
};

void logMessage(LogLevel level, LogCategory category, std::string_view message);
inline void logDebug(LogCategory c, std::string_view message) { logMessage(LogLevel::Debug, c, message); }
inline void logInfo(LogCategory c, std::string_view message) { logMessage(LogLevel::Info, c, message); }
inline void logWarning(LogCategory c, std::string_view message) { logMessage(LogLevel::Warning, c, message); }
inline void logError(LogCategory c, std::string_view message) { logMessage(LogLevel::Error, c, message); }

// True when lines of `level` are written (to skip building costly debug lines).
bool logEnabled(LogLevel level);
void setLogLevel(LogLevel minimum);
LogLevel logLevel();

// `text` with the values of secret fields replaced by "<redacted>". A field is
// `name=value` (form bodies, queries, cookies), `name: value` (header lines;
// "Bearer", "Basic" and the like are kept, the credential after them is not)
// or `"name": value` (JSON, the value a string or a number). A name is secret
// when, ignoring case, it contains "token", "password", "passwd", "secret",
// "session" or "authcode", or is "sid", "pwd", "authorization" or "cookie".
// A value ends at white space, "&", ";", ",", a quote or a closing bracket;
// a quoted value ends at its closing quote.
std::string redactSecrets(std::string_view text);

struct LogLine {
  LogLevel level;
  std::string category;
  std::string message;  // redacted
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  // True when a captured message contains `text`.
  bool contains(std::string_view text) const;
  void clear();

 private:
  friend void logMessage(LogLevel, LogCategory, std::string_view);
  void add(LogLine line);
  struct State;
  std::unique_ptr<State> state_;
  LogCapture* previous_;
};

}  // namespace platform
