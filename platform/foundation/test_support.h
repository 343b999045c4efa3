// Helpers for tests of code that uses the application's folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/paths.h"

namespace platform {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plimbo-test-XXXXXX").string();
    if (char* made = ::mkdtemp(tmpl.data())) path_ = made;
  }
  ~TemporaryFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A temporary folder made the Paths root for the life of the object (the
// previous root comes back).
class TemporaryRoot : public TemporaryFolder {
 public:
  TemporaryRoot() : previous_(Paths::root()) { Paths::setRoot(path()); }
  ~TemporaryRoot() { Paths::setRoot(previous_); }

 private:
  std::string previous_;
};

}  // namespace platform
