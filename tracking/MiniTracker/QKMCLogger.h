// QKMCLogger: the mini tracker's diagnostic logger, with its debug and dev
// switches (both off at start; the mini tracker's entry turns them on).
// Nothing it prints reaches a server.
//
//   QKMCLogger::d(1, "upload", "sent %d logs to %@", count, host);
//
// The entries (`v`, `d`, `i`, `w`, `e`), the kinds and the line layout are
// those of QKTrackerLog.h, with the engine name "ZURIVuruzo", in the log
// category "minitracker". Callers that build costly text test `isDebug` /
// `isDev` first.
//
// Threads: any; the switches are atomic.
// Failure: none.
#pragma once

#include "tracking/Common/QKTrackerLog.h"

class QKMCLogger : public QKLoggerEntries<QKMCLogger> {
 public:
  static void setDebug(bool on) { channel().setDebug(on); }
  static void setDev(bool on) { channel().setDev(on); }

 private:
  friend class QKLoggerEntries<QKMCLogger>;
  static QKTrackerLog& channel();
};
