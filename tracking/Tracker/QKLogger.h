// QKLogger: the usage tracker's diagnostic logger, with its debug and dev
// switches (both off at start).
//
//   QKLogger::e(1, "commitEvent", "eventid:%@ should be in [0-9_a-zA-Z-] ！！", eventId);
//
// The entries (`v`, `d`, `i`, `w`, `e`), the kinds and the line layout are
// those of QKTrackerLog.h, with the engine name "QKEngine", in the log
// category "tracker".
//
// Setting a switch also turns the mini tracker's logger output on (its debug
// switch for `setDebug`, its dev switch for `setDev`), whatever the value
// given, as the usage tracker has always done.
//
// Threads: any; the switches are atomic.
// Failure: none.
#pragma once

#include "tracking/Common/QKTrackerLog.h"

class QKLogger : public QKLoggerEntries<QKLogger> {
 public:
  static void setDebug(bool on);
  static void setDev(bool on);

 private:
  friend class QKLoggerEntries<QKLogger>;
  static QKTrackerLog& channel();
};
