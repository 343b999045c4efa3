// QMUsageTracker: what the application shell tells the usage tracker, as a
// narrow interface until the usage tracker itself is built: which account is
// signed in (`updateUserAccount`, the tracker's updateUserAccount:userid:).
// The tracker installs itself with `setShared`; until then the calls do
// nothing.
//
// Threads: any; the installed tracker is guarded.
// Ownership: the slot holds the installed tracker.
// Failure: none.
#pragma once

#include <memory>
#include <string>

class QMUsageTracker {
 public:
  virtual ~QMUsageTracker() = default;
  virtual void updateUserAccount(const std::string& userName, const std::string& userId) = 0;

  // The installed tracker, or nothing.
  static std::shared_ptr<QMUsageTracker> shared();
  static void setShared(std::shared_ptr<QMUsageTracker> tracker);
};
