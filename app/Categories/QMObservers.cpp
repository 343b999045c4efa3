/*
 * Registers blocks delivered on the main queue and keeps their tokens in a list the owner can
 * clear.
 */
#include "app/Categories/QMObservers.h"

#include "platform/core/check.h"
#include "platform/core/dispatch.h"

void QMObservers::qm_observe(std::string name, platform::NotificationBlock block) {
  platform::assertOnMain();
  // Made only at the first registration, so qm_observers answers null before it.
  if (!observers_) observers_.emplace();
  observers_->push_back(platform::NotificationCenter::defaultCenter().addObserver(
      std::move(name), nullptr, platform::DispatchQueue::mainQueue(), std::move(block)));
}

const std::vector<platform::Observation>* QMObservers::qm_observers() const {
  return observers_ ? &*observers_ : nullptr;
}

void QMObservers::qm_removeAllObservers() {
  platform::assertOnMain();
  if (observers_) observers_->clear();
}
