// Helpers for the crash reporter's tests: running code in a forked child that
// crashes, reading what it left, and asking the binutils programs.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/foundation/test_support.h"

namespace platform::crash_test {

struct ChildEnd {
  bool signaled = false;
  int signal = 0;
  int exitCode = -1;
  bool timedOut = false;
  std::string messages;  // what the child wrote to `messageFd`
};

// The write end of the pipe to the parent, in the child.
inline int messageFd = -1;

inline void tell(const char* text) {
  if (messageFd >= 0) (void)!::write(messageFd, text, std::char_traits<char>::length(text));
}

inline void runBody(const std::function<void()>& body) noexcept { body(); }

// Runs `body` in a forked child without core dumps and answers how the child
// ended. A child still running after 30 s is killed (timedOut). Like
// `runInChildProcesses`, it forks once the parent's workers are quiet.
inline ChildEnd runInChild(const std::function<void()>& body) {
  waitUntilWorkersIdle(2);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    messageFd = fds[1];
    struct rlimit none {};
    ::setrlimit(RLIMIT_CORE, &none);
    runBody(body);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildEnd end;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  struct pollfd ready {pidfd, POLLIN, 0};
  if (pidfd >= 0 && ::poll(&ready, 1, 30000) == 0) {
    ::kill(pid, SIGKILL);
    end.timedOut = true;
  }
  if (pidfd >= 0) ::close(pidfd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  end.signaled = WIFSIGNALED(status);
  end.signal = end.signaled ? WTERMSIG(status) : 0;
  end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) end.messages.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return end;
}

using platform::commandOutput;

inline std::string executablePath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The build id of a file as `readelf -n` prints it (lower-case hex).
inline std::string readelfBuildId(const std::string& file) {
  std::string notes = commandOutput(std::string(READELF_PROGRAM) + " -n '" + file + "'");
  std::size_t at = notes.find("Build ID: ");
  if (at == std::string::npos) return "";
  at += 10;
  return notes.substr(at, notes.find('\n', at) - at);
}

}  // namespace platform::crash_test
