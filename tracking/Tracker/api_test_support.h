// The tracker's public interface in tests: a fixture over a tracker whose
// executor is recorded, with the mini tracker's public layer as a new
// process has it (qkmc_api_test::ApiFixture), and the logger's error line.
//
// Threads: the test's thread only. Ownership: the fixture owns the recording
// executor the engine makes; tear-down restores the engine's options, the
// process cache, the optional components, the easy-trace helper and the
// logger. Failure: none of its own; a helper's wait ends with the runtime's
// queue drained.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/optional_components.h"
#include "tracking/MiniTracker/api_test_support.h"
#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKTrackHook.h"
#include "tracking/Tracker/test_support.h"

namespace qktest {

// The line the tracker's logger prints for an error.
inline std::string errorLine(const std::string& tag, const std::string& message) {
  return "\n***** QKEngine <error> ***** " + tag + " :: " + message;
}

class QKApiFixture : public qkmc_api_test::ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    QKRuntimeOptions o;
    o.makeExec = [this] {
      exec = std::make_shared<RecordingExec>();
      return exec;
    };
    QK::setEngineOptions(o);
    QK::preInit();
    QKLogger::setDebug(true);
  }
  void TearDown() override {
    QKEasyTraceHelper::sharedHelper().setMEasyTraceDelegate(nullptr);
    QKEasyTraceHelper::sharedHelper().setMIsEasyTraceEnable(true);
    QK::onCrashOccur();
    QK::setEngineOptions({});
    QK::clearProcessCache();
    platform::OptionalComponents::reset();
    QKLogger::setDebug(false);
    ApiFixture::TearDown();
  }

  std::shared_ptr<QKRuntime> runtime() { return QK::engine()->mRuntime(); }
  // What the executor received once the queue ran.
  std::vector<Commit> dispatched() {
    QK::getExecProxy()->turnOnExecDispatch();
    drainDispatch(*runtime());
    return exec->commits();
  }

  std::shared_ptr<RecordingExec> exec;
};

}  // namespace qktest
