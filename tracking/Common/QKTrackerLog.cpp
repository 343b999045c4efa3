/*
 * Checks the debug and dev switches to decide whether a line prints, then builds the line and
 * sends it to the platform log in this logger's category.
 */
#include "tracking/Common/QKTrackerLog.h"

#include "platform/text/format.h"

bool QKTrackerLog::prints(int kind) const {
  if (kind == 1) return isDebug() || isDev();
  if (kind == 2) return isDev();
  return false;
}

void QKTrackerLog::print(int kind, int level, std::string_view tag, std::string_view message) const {
  // The switch check comes first, so a line that will not print is never formatted.
  if (!prints(kind)) return;
  const std::string line =
      platform::stringWithFormat("\n***** %@ <%@> ***** %@ :: %@", engine_, levelName(level), tag, message);
  // Level 5 maps to Error and 4 to Warning; any other value, such as 0 or 7, is logged as Info.
  const platform::LogLevel logLevel = level == 5   ? platform::LogLevel::Error
                                      : level == 4 ? platform::LogLevel::Warning
                                                   : platform::LogLevel::Info;
  platform::logMessage(logLevel, category_, line);
}

std::string QKTrackerLog::levelName(int level) {
  static constexpr const char* kNames[] = {"verbose", "debug", "info", "warn", "error"};
  // Level 3 reads kNames[2], "info"; 0 or 6 fail the range check and give "", so the angle
  // brackets in the line are left empty.
  return level >= 1 && level <= 5 ? kNames[level - 1] : "";
}
