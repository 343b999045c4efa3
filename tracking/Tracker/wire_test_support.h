// Test fixture of the usage tracker's configuration fetches on the wire: the
// mini tracker's wire fixture (the local usage-tracking service, virtual
// time, the mini tracker's globals that sign the requests) with the usage
// tracker's collection host pointed at that service, and a created runtime
// whose variables hold the service's URLs and whose executor records what
// reaches it.
#pragma once

#include <memory>
#include <string>

#include "tracking/MiniTracker/wire_test_support.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/test_support.h"

namespace qktest {

class ConfWireTest : public qkmc_wire_test::WireFixture {
 protected:
  void SetUp() override {
    WireFixture::SetUp();
    const std::string base = service_.baseURL();
    useSettings("'rc4_payload_key': '" + qkmc_wire_test::payloadKey() + "', 'collection_server': '" + base +
                "', 'usage_collection_host': '" + base.substr(base.find("//") + 2) + "',");
    runtime = newRuntime();
  }
  void TearDown() override {
    service_.clearScripts();
    service_.releaseStalls();
    platform::waitUntilWorkersIdle();
    WireFixture::TearDown();
  }

  // A created runtime whose executor is recorded in `exec`.
  std::shared_ptr<QKRuntime> newRuntime() {
    QKRuntimeOptions options;
    options.makeExec = [this] {
      exec = std::make_shared<RecordingExec>();
      return exec;
    };
    auto made = std::make_shared<QKRuntime>(options);
    made->create();
    return made;
  }

  std::shared_ptr<QKRuntime> runtime;
  std::shared_ptr<RecordingExec> exec;
};

}  // namespace qktest
