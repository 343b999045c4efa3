/*
 * Keeps the process-wide trail of recent pages and clicks and publishes it to code that looks it
 * up by class name. The first defaultInstance call creates the trail and registers a class
 * component. Asking that component for "defaultInstance" gives an instance component, which
 * answers "getTraceStack" with a copy of the entries. The entries and the capacity are read and
 * written only under one mutex.
 */
#include "tracking/Tracker/QKTraceStack.h"

#include <memory>

#include "platform/core/optional_components.h"

namespace {

// The trail (or its class) as a component found by name.
class TraceStackComponent : public platform::Component {
 public:
  // isClass_ picks the role: true answers only "defaultInstance", false answers only
  // "getTraceStack".
  explicit TraceStackComponent(bool isClass) : isClass_(isClass) {}

  bool respondsTo(std::string_view operation) const override {
    return operation == (isClass_ ? "defaultInstance" : "getTraceStack");
  }
  platform::Value perform(std::string_view operation, const platform::List&) override {
    if (!respondsTo(operation)) return {};
    // The class role makes a new instance-role component on each call, and every one of them reads
    // the same single trail.
    if (isClass_) return platform::componentValue(std::make_shared<TraceStackComponent>(false));
    platform::List entries;
    for (std::string& entry : QKTraceStack::defaultInstance().getTraceStack()) entries.emplace_back(std::move(entry));
    return platform::Value(std::move(entries));
  }

 private:
  const bool isClass_;
};

}  // namespace

QKTraceStack& QKTraceStack::defaultInstance() {
  // A function-local static, so the trail is made and the class registered once, on first use,
  // even when several threads race.
  static QKTraceStack& trail = []() -> QKTraceStack& {
    static QKTraceStack made;
    platform::OptionalComponents::registerClass("QKTraceStack", std::make_shared<TraceStackComponent>(true));
    return made;
  }();
  return trail;
}

void QKTraceStack::addTrace(const std::string& trace) {
  if (trace.empty()) return;
  std::lock_guard hold(mu_);
  // The size check comes before the append. With capacity 50, a trail of 51 loses its oldest and
  // stays at 51. A negative capacity counts as 0.
  if (mTraceStack.size() > static_cast<std::size_t>(std::max(capacity_, 0))) mTraceStack.erase(mTraceStack.begin());
  mTraceStack.push_back(trace);
}

std::vector<std::string> QKTraceStack::getTraceStack() const {
  std::lock_guard hold(mu_);
  return mTraceStack;
}

int QKTraceStack::capacity() const {
  std::lock_guard hold(mu_);
  return capacity_;
}

void QKTraceStack::setCapacity(int capacity) {
  std::lock_guard hold(mu_);
  capacity_ = capacity;
}
