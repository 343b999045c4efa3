// QKExcptionReporter and QKCrashHandler: the usage tracker's crash capture
// and exception report. Here they are the module the runtime creates first
// and the switch the engine turns on at start and off at stop; the capture
// itself is filled in later.
//
// Threads: any. Ownership: the runtime. Failure: none.
#pragma once

#include "tracking/Tracker/QKModule.h"

class QKExcptionReporter : public QKRuntimeModule {};

class QKCrashHandler {
 public:
  static void enableCrashHandler(bool enable) {}
};
