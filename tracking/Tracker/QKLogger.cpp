/*
 * Gives QKLogger one shared channel and makes each switch setter also turn on the mini tracker's
 * matching output.
 */
#include "tracking/Tracker/QKLogger.h"

#include "tracking/MiniTracker/QKMCLogger.h"

QKTrackerLog& QKLogger::channel() {
  static QKTrackerLog log("QKEngine", platform::LogCategory{"tracker"});
  return log;
}

void QKLogger::setDebug(bool on) {
  channel().setDebug(on);
  QKMCLogger::setDebug(true);
}

void QKLogger::setDev(bool on) {
  channel().setDev(on);
  QKMCLogger::setDev(true);
}
