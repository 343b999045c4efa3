// The trace configuration's pieces that the runtime and the session hold:
// `QKMethods` (the module that later opens the exec proxy's dispatch once
// the trace configuration is in), the trace configuration cache kept in the
// variables, and the process-wide cache of page and global parameters,
// which a new session clears. Their contents are filled in later; here they
// hold nothing.
//
// Threads: any. Ownership: the runtime and the variables share them.
// Failure: none.
#pragma once

#include "tracking/Tracker/QKModule.h"

class QKMethods : public QKRuntimeModule {};

class QKTraceConfigCache {};

class QKEasyTraceParamCache {
 public:
  static QKEasyTraceParamCache& sharedInstance() {
    static QKEasyTraceParamCache cache;
    return cache;
  }
  void clearGlobalParamCache() {}
};
