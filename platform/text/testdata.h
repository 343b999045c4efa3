// Test support of platform/text: the fixture files under
// platform/text/testdata/ (found through PLIMBO_SOURCE_DIR, which CTest sets).
//
// Threads: any. Failure: a missing fixture reads as "<missing fixture>", which
// no test expects, so the test fails where it reads it.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/foundation/file_util.h"

namespace platform {

inline std::string textTestDataFolder() {
  const char* root = std::getenv("PLIMBO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/platform/text/testdata";
}

// The bytes of testdata/<path>.
inline std::string textTestData(const std::string& path) {
  auto bytes = readFile(textTestDataFolder() + "/" + path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing fixture>");
}

}  // namespace platform
