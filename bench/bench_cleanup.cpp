/*
 * Keeps a benchmark's temporary folders and child processes from outliving it. Each registration
 * takes the registry's mutex, starts the guard shell on first use, records the item and sends the
 * guard a line over a pipe. At a normal exit, cleanUpAtExit stops the children, removes the
 * folders and closes the pipe. If the program dies instead, the pipe still closes, and the guard
 * stops the processes and removes the folders it was told of.
 */
#include "bench/bench_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/foundation/paths.h"

// Passed to posix_spawn so the guard and the children inherit the program's environment.
extern char** environ;

namespace benchsupport {
namespace {

// The guard's work, in the shell: it collects the lines the program sends
// ("P <pid>" a process started, "U <pid>" a process the program stopped
// itself, "F <path>" a folder), and when the pipe closes stops the processes
// left and removes the folders.
constexpr const char* kGuardScript = R"SH(
trap '' INT HUP
pids=''
folders=''
while IFS= read -r line; do
  case $line in
    'P '*) pids="$pids ${line#P }" ;;
    'U '*) gone=${line#U }; left=''
           for p in $pids; do [ "$p" = "$gone" ] || left="$left $p"; done
           pids=$left ;;
    'F '*) folders="$folders${line#F }
" ;;
  esac
done
for p in $pids; do kill -TERM "$p" 2>/dev/null; done
for p in $pids; do
  n=0
  while kill -0 "$p" 2>/dev/null && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
  kill -KILL "$p" 2>/dev/null
done
printf '%s' "$folders" | while IFS= read -r f; do [ -n "$f" ] && rm -rf -- "$f"; done
exit 0
)SH";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}

// mu guards every field; children holds pointers it does not own, and stop removes each one.
struct Registry {
  std::mutex mu;
  int pipe = -1;   // to the guard
  pid_t guard = -1;
  std::vector<std::string> folders;
  std::vector<ChildProcess*> children;
};

Registry& registry() {
  // Leaked so that cleanUpAtExit, which runs during exit, still finds a live registry.
  static auto* r = new Registry();  // used by the end handler: never destroyed
  return *r;
}

// The caller holds mu. It loops over partial writes and retries on EINTR, gives up quietly on any
// other failure, and drops the line while no guard exists.
void sendLocked(Registry& r, const std::string& line) {
  if (r.pipe < 0) return;
  const std::string text = line + "\n";
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(r.pipe, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The program's own clean-up at a normal end: its processes stopped, its
// folders removed, the guard told there is nothing left and waited for.
void cleanUpAtExit() {
  Registry& r = registry();
  std::vector<ChildProcess*> children;
  {
    std::lock_guard lock(r.mu);
    children = r.children;
  }
  // Stopped outside the lock because stop takes mu itself to unregister; holding it here would
  // deadlock.
  for (ChildProcess* child : children) child->stop();
  std::lock_guard lock(r.mu);
  for (const auto& folder : r.folders) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  r.folders.clear();
  // Closing the write end ends the guard's read loop, and waitpid holds exit until the guard has
  // finished.
  if (r.pipe >= 0) {
    ::close(r.pipe);
    r.pipe = -1;
    int status = 0;
    while (::waitpid(r.guard, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void ensureGuardLocked(Registry& r) {
  if (r.pipe >= 0) return;
  int fds[2];
  // O_CLOEXEC keeps the write end out of the guard and children, which would otherwise hold the
  // pipe open so the guard never saw its end; the dup2 onto fd 0 clears the flag for the guard's
  // stdin.
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("cannot make the clean-up guard's pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  const char* argv[] = {"/bin/sh", "-c", kGuardScript, nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (error != 0) {
    errno = error;
    fail("cannot start the clean-up guard");
  }
  r.pipe = fds[1];
  r.guard = pid;
  std::atexit(cleanUpAtExit);
}

// Before main: the application's folders go into a temporary folder of the program.
const bool kHomeSet = [] {
  platform::Paths::setRoot(temporaryFolder("plimbo-bench-home"));
  return true;
}();

}  // namespace

std::string temporaryFolder(const std::string& prefix) {
  // mkdtemp replaces the six X characters in place and creates the folder; the folder is then
  // registered for removal.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) fail("cannot make a temporary folder " + pattern);
  removeAtEnd(pattern);
  return pattern;
}

void removeAtEnd(const std::string& folder) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  ensureGuardLocked(r);
  r.folders.push_back(folder);
  sendLocked(r, "F " + folder);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  ensureGuardLocked(r);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("cannot make a pipe for " + argv.at(0));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout feeds output_, and its stderr is discarded.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own: the terminal's Ctrl-C reaches the benchmark, which
  // (or whose guard) then stops this process.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int error = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  // The write end is already closed, so only the read end remains to release.
  if (error != 0) {
    ::close(fds[0]);
    errno = error;
    fail("cannot start " + argv.at(0));
  }
  output_ = ::fdopen(fds[0], "r");
  r.children.push_back(this);
  sendLocked(r, "P " + std::to_string(pid_));
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mu);
    r.children.erase(std::remove(r.children.begin(), r.children.end(), this), r.children.end());
  }
  // pid_ is positive only until the first stop, so a second call (as from the destructor) only
  // unregisters the object and closes output_. SIGTERM is followed by polls every 20 ms for up to
  // 5 s, about 250 checks, then SIGKILL and a blocking wait.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    std::lock_guard lock(r.mu);
    // Sent only after the child is reaped, so the guard drops a pid that is already gone.
    sendLocked(r, "U " + std::to_string(pid_));
    pid_ = -1;
  }
  if (output_) {
    std::fclose(output_);
    output_ = nullptr;
  }
}

}  // namespace benchsupport
