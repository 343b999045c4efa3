// QMObservers: block observers of named notifications bound to their owner.
// An owner derives from QMObservers (or keeps one as a member); each
// `qm_observe` registers a block with the default notification centre for a
// name, from any sender, delivered on the main queue, and keeps its token in
// the owner's list. `qm_removeAllObservers` ends every one of them; so does
// the owner's going, since the list goes with it (a delivery already queued
// for a removed observer is dropped).
//
// Threads: main thread only (checked).
// Ownership: the list holds the tokens; blocks are held by the centre until
// their token is removed.
// Failure: none; removing when nothing was observed does nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"

class QMObservers {
 public:
  QMObservers() = default;
  virtual ~QMObservers() = default;
  QMObservers(const QMObservers&) = delete;
  QMObservers& operator=(const QMObservers&) = delete;

  void qm_observe(std::string name, platform::NotificationBlock block);
  // The tokens, or nothing before the first registration.
  const std::vector<platform::Observation>* qm_observers() const;
  void qm_removeAllObservers();

 private:
  std::optional<std::vector<platform::Observation>> observers_;
};
