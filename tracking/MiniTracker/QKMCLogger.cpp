/*
 * Builds the mini tracker's one log channel on first use.
 */
#include "tracking/MiniTracker/QKMCLogger.h"

QKTrackerLog& QKMCLogger::channel() {
  static QKTrackerLog log("ZURIVuruzo", platform::LogCategory{"minitracker"});
  return log;
}
