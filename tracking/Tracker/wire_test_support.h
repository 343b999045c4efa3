// Test fixture of the usage tracker's configuration fetches on the wire: the
// mini tracker's wire fixture (the local usage-tracking service, virtual
// time, the mini tracker's globals that sign the requests) with the usage
// tracker's collection host pointed at that service, and a created runtime
// whose variables hold the service's URLs.
#pragma once

#include <memory>
#include <string>

#include "tracking/MiniTracker/wire_test_support.h"
#include "tracking/Tracker/QKRuntime.h"

namespace qktest {

class ConfWireTest : public qkmc_wire_test::WireFixture {
 protected:
  void SetUp() override {
    WireFixture::SetUp();
    const std::string base = service_.baseURL();
    useSettings("'rc4_payload_key': '" + qkmc_wire_test::payloadKey() + "', 'collection_server': '" + base +
                "', 'usage_collection_host': '" + base.substr(base.find("//") + 2) + "',");
    runtime->create();
  }
  void TearDown() override {
    service_.clearScripts();
    service_.releaseStalls();
    platform::waitUntilWorkersIdle();
    WireFixture::TearDown();
  }

  std::shared_ptr<QKRuntime> runtime = std::make_shared<QKRuntime>();
};

}  // namespace qktest
