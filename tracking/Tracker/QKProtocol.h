// QKProtocol and QKRecordManager: the usage tracker's package path (trace
// writers, packages and their store). Here they are the modules the runtime
// creates: `refreshSessionData` (the session changed) and `flush` (close the
// writers at a level; answers whether a package was made) are the calls the
// engine and the session make; they make nothing yet.
//
// Threads: any. Ownership: the runtime owns the protocol, the protocol its
// record manager. Failure: none.
#pragma once

#include <memory>

#include "tracking/Tracker/QKModule.h"

class QKRecordManager : public QKRuntimeModule {};

class QKProtocol : public QKRuntimeModule {
 public:
  std::shared_ptr<QKRecordManager> mRecordManager() const { return recordManager_; }
  void refreshSessionData() {}
  bool flush(int level) { return false; }

 private:
  std::shared_ptr<QKRecordManager> recordManager_ = std::make_shared<QKRecordManager>();
};
