// Helpers for tests of code that uses the application's folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/paths.h"

namespace platform {

// A fresh temporary folder made the Paths root for the life of the object,
// then removed (the previous root comes back).
class TemporaryRoot {
 public:
  TemporaryRoot() : previous_(Paths::root()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plimbo-test-XXXXXX").string();
    if (char* made = ::mkdtemp(tmpl.data())) path_ = made;
    Paths::setRoot(path_);
  }
  ~TemporaryRoot() {
    Paths::setRoot(previous_);
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TemporaryRoot(const TemporaryRoot&) = delete;
  TemporaryRoot& operator=(const TemporaryRoot&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

}  // namespace platform
