// Helpers for the tests of the usage tracker's packages: the tests' own
// pair of dictionary tables (the deployment's are not in the source), the
// fixture that installs them, and the reading of stored packages with the
// local service's reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "service/Utils/DigestAdditions.h"
#include "testing/usage_service.h"
#include "tracking/DeviceId/test_support.h"
#include "tracking/Tracker/test_support.h"

namespace qkpackage_test {

// The preset dictionary of the tests: words that session records and trace
// lines are made of, repeated to 1,024 bytes.
inline std::string dictionary() {
  const std::string words = "||Page_Home||2001||-||Apple||WiFi||iPhone||4.2.1||5.0.1||iOS||zh-Hans||dep=,idx=||";
  std::string out;
  while (out.size() < 1024) out += words;
  return out.substr(0, 1024);
}

// Table A is a fixed byte pattern; table B is A exclusive-or the dictionary.
inline platform::Bytes tableA() {
  platform::Bytes a(1024);
  std::uint32_t x = 2463534242u;
  for (auto& byte : a) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  return a;
}

inline std::string settings() {
  const platform::Bytes a = tableA();
  const std::string d = dictionary();
  platform::Bytes b(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) b[i] = a[i] ^ static_cast<std::uint8_t>(d[i]);
  return "'package_dictionary_a': '" + hexDescription(a) + "', 'package_dictionary_b': '" + hexDescription(b) + "',";
}

inline std::string text(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The packages of a batch as the local service reads them (a failed read
// fails the test and gives none).
inline std::vector<localsvc::UsageService::Package> read(const platform::Bytes& batch) {
  auto packages = localsvc::readPackages(text(batch), dictionary());
  if (const std::string* error = std::get_if<std::string>(&packages)) {
    ADD_FAILURE() << "the batch does not read: " << *error;
    return {};
  }
  return std::get<0>(packages);
}

class PackageFixture : public qktest::TrackerTest {
 protected:
  void SetUp() override {
    qktest::TrackerTest::SetUp();
    qkdid_test::useSettings("'usage_collection_host': '127.0.0.1:9'," + settings());
  }
};

}  // namespace qkpackage_test
