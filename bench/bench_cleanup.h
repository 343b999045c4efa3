// What every benchmark program uses to leave nothing behind: its temporary
// folders and the processes it starts (the local service) go when the
// program ends, whether it returns, fails an assertion, aborts, is
// interrupted or is killed.
//
// Two layers do it. At a normal end (exit, a return from main) the program
// itself stops its processes and removes its folders, and waits for the
// guard below, so nothing is left once it has ended. For every other end a
// guard process, started with the first folder or process, holds a pipe from
// the program: when the pipe closes (the kernel closes it whatever way the
// program ended) the guard stops the processes still listed (SIGTERM, then
// SIGKILL after 5 s) and removes the folders. The guard ignores the
// terminal's interrupt, so a Ctrl-C reaches the benchmark and the guard
// still cleans up after it.
//
// Every benchmark program links bench_cleanup.cpp (bench/CMakeLists.txt),
// which also points the application's folders (platform::Paths) at a
// temporary folder of the program before main: a benchmark never writes
// into the user's own "$HOME/.plimbo".
//
// Threads: any (one lock). Ownership: the folders and processes belong to the
// program until its end. Failure: a folder that cannot be made, or a
// process that cannot be started, aborts the benchmark with a line on the
// standard error (a broken environment, not a result).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace benchsupport {

// A new folder "<temporary folder>/<prefix>-XXXXXX", removed when the program ends.
std::string temporaryFolder(const std::string& prefix);
// An existing folder the program made (a fixture's temporary folder that
// lives for the whole program), removed when the program ends.
void removeAtEnd(const std::string& folder);

// A program started in a process group of its own, its standard output read
// through `output()` (its standard error goes to /dev/null). Stopped by
// `stop()`, by the destructor, and when the benchmark program ends.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  FILE* output() const { return output_; }
  pid_t pid() const { return pid_; }
  // SIGTERM, then SIGKILL when it has not ended within 5 s; waits for it.
  void stop();

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

// Reads lines of `child`'s output until `done(line)` answers true or the
// output ends; false then.
template <typename Done>
bool readLinesUntil(const ChildProcess& child, Done done) {
  char line[1024];
  while (child.output() && std::fgets(line, sizeof line, child.output())) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (done(text)) return true;
  }
  return false;
}

}  // namespace benchsupport
