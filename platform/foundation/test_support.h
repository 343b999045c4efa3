// Helpers for tests: temporary folders (and the application's folders in
// one), child processes, and the output of an outside program used as an
// oracle.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/dispatch.h"
#include "platform/core/value.h"
#include "platform/foundation/paths.h"

namespace platform {

// The repository's root, where tests find their fixtures: PLIMBO_SOURCE_DIR,
// which CTest sets, or the working folder.
inline std::string sourceRoot() {
  const char* root = std::getenv("PLIMBO_SOURCE_DIR");
  return root ? root : ".";
}

// The bytes of a text.
inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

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

// Runs `body(i)` for i in [0, count) in forked child processes at once and
// waits for them all; a child ends with status 0 when its body answers true,
// 1 otherwise. Answers the wait status of each child (WIFEXITED ...). The
// children share the parent's files and folders, not its memory; a child that
// must die mid-way kills itself (SIGKILL) and never returns.
// The fork waits (2 s at most) until the parent's workers are quiet: a
// worker still freeing its last job's captures at the moment of the fork
// would leave the child's copy of the (sanitizer's) allocator locked, and the
// child's first worker thread would wait on it for ever.
inline std::vector<int> runInChildProcesses(int count, const std::function<bool(int)>& body) {
  waitUntilWorkersIdle(2);
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body(i) ? 0 : 1);  // no exit handlers of the parent's test program
    children.push_back(pid);
  }
  std::vector<int> statuses;
  for (pid_t pid : children) {
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    statuses.push_back(status);
  }
  return statuses;
}

inline bool exitedWithSuccess(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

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
