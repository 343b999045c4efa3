// Helpers for tests: temporary folders (and the application's folders in
// one), and the output of an outside program used as an oracle.
#pragma once

#include <array>
#include <cstdio>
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

// The standard output of a shell command (empty when it cannot run).
inline std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace platform
