// QKMethods: the runtime module that opens the exec proxy's event dispatch
// once the trace configuration is in (QKTraceConfig.h).
//
// `turnOnHashQueue`: under the module's switch lock, when the session has
// been created, switches the exec proxy's dispatch on
// (`QKExecProxy::turnOnExecDispatch`, which acts once); before the session
// exists it does nothing.
//
// Threads: any. Ownership: the runtime owns it; it reaches the session and
// the proxy through the runtime. Failure: none; without a runtime, session
// or proxy it does nothing.
#pragma once

#include <mutex>

#include "tracking/Tracker/QKModule.h"

class QKMethods : public QKRuntimeModule {
 public:
  void turnOnHashQueue();

 private:
  std::mutex mHshaQueueSwitchLock;
};
