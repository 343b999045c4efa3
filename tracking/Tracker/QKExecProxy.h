// QKExecProxy, QKExec and QKMethodItem: the door through which tracking
// calls reach the usage tracker's executor.
//
// This is the frame the engine, the runtime and the session rely on; the
// executor's operations and the proxy's dispatch queue are filled in later:
//   - `QKExec` is a runtime module whose `commitEvent` commits one event
//     (page, event id, three texts, an argument dictionary, the time in ms);
//     here it commits nothing.
//   - `QKExecProxy` makes the executor when it pre-starts (from the
//     runtime's executor factory, so tests can watch it) and passes its own
//     steps on to it. Queued calls become method items stamped with the time
//     of the call; they wait in the buffer (at most 10,000, later ones are
//     dropped) until dispatch is switched on, after which every buffered
//     item and every later one reaches the executor in call order, on the
//     thread that switched dispatch on or made the call.
//
// Threads: every call from any thread; the buffer and the switch are
// guarded, and items reach the executor outside that lock.
// Ownership: the proxy owns its executor; the runtime owns the proxy.
// Failure: none; a call without an executor is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "tracking/Tracker/QKModule.h"

// One queued call: which operation, its event id, its arguments (null for
// none) and the time of the call in ms since 1970.
struct QKMethodItem {
  std::int32_t mMethodId = 0;
  std::int32_t mEventId = 0;
  platform::Value mO1, mO2, mO3, mO4, mO5, mO6, mO7, mO8;
  std::int64_t mTimestamp = 0;
};

using QKOptionalText = std::optional<std::string>;
using QKOptionalArgs = std::optional<platform::Dict>;

class QKExec : public QKRuntimeModule {
 public:
  virtual void commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                           const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                           std::int64_t timestamp) {}
};

class QKExecProxy : public QKRuntimeModule {
 public:
  static constexpr std::size_t kBufferLimit = 10000;

  std::shared_ptr<QKExec> mExec() const { return *exec_.lock(); }

  // Queued: page, event id, three texts and the arguments, stamped now.
  void commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                   const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args);
  // Switches dispatch on (once): the buffered items reach the executor.
  void turnOnExecDispatch();

 protected:
  void onPreStart() override;
  void onStart() override;
  void onPreStop() override;
  void onStop() override;

 private:
  void add(QKMethodItem item);
  void dispatch(const QKMethodItem& item);

  struct Queue {
    bool dispatchSwitch = false;
    std::vector<QKMethodItem> items;
  };
  platform::Guarded<std::shared_ptr<QKExec>> exec_;
  platform::Guarded<Queue> queue_;
};
