// QKSystemHooks and QKEasyTraceHookRegister: the automatic tracing of screens
// and controls. They wait for the UI's hook points: the runtime creates the
// module and installs the hooks, both of which do nothing yet.
//
// Threads: any. Ownership: the runtime. Failure: none.
#pragma once

#include "tracking/Tracker/QKModule.h"

class QKSystemHooks : public QKRuntimeModule {};

class QKEasyTraceHookRegister {
 public:
  static void hookRegister() {}
};
