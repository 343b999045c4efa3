/*
 * Installs one SA_SIGINFO handler for a fixed list of signals and keeps each previous action, so
 * that uninstall, or a failed install, can put it back. The process has one alternate stack,
 * mapped lazily behind a guard page and never unmapped. It is given to the installing thread when
 * that thread has no signal stack or a smaller one. Every state change happens under the object's
 * mutex, and installed_ makes a second install or uninstall do nothing.
 */
#include "platform/crash/fatal_signals.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr std::size_t kAlternateStackSize = 256 * 1024;

// The one alternate stack of the process (see the header), mapped on first use.
void* alternateStack() {
  // A function-local static, so the mapping happens once per process even when several objects or
  // threads ask; a failed mapping stays nullptr from then on.
  static void* stack = [] () -> void* {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* region = ::mmap(nullptr, kAlternateStackSize + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return nullptr;
    ::mprotect(region, page, PROT_NONE);  // an overflow of the handler faults instead of writing below
    // The guard page is the lowest page of the region; the usable stack is the kAlternateStackSize
    // bytes above it.
    return static_cast<char*>(region) + page;
  }();
  return stack;
}

}  // namespace

FatalSignalHandlers::FatalSignalHandlers(std::vector<int> signals) : signals_(std::move(signals)) {}

FatalSignalHandlers::~FatalSignalHandlers() { uninstall(); }

bool FatalSignalHandlers::install(Handler handler, OptionalError* error) {
  std::lock_guard lock(mu_);
  if (installed_) return true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // One saved action per signal, in the order of signals_, so uninstall and the rollback below
  // pair them by index.
  previous_.assign(signals_.size(), {});
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    if (::sigaction(signals_[i], &action, &previous_[i]) != 0) {
      int err = errno;
      // Only the signals already set (indices below i) are undone, so a failure leaves every
      // action as it was.
      for (std::size_t j = 0; j < i; ++j) ::sigaction(signals_[j], &previous_[j], nullptr);
      if (error) {
        *error = Error(kCrashReporterErrorDomain, err,
                       "Cannot set the handler of signal " + std::to_string(signals_[i]) + ": " + std::strerror(err));
      }
      return false;
    }
  }
  stack_t current{};
  stackReplaced_ = false;
  // The stack is replaced only when the thread has none or a smaller one; previousStack_ keeps the
  // old one for uninstall.
  if (::sigaltstack(nullptr, &current) == 0 &&
      ((current.ss_flags & SS_DISABLE) != 0 || current.ss_size < kAlternateStackSize)) {
    if (void* stack = alternateStack()) {
      stack_t ours{};
      ours.ss_sp = stack;
      ours.ss_size = kAlternateStackSize;
      if (::sigaltstack(&ours, nullptr) == 0) {
        previousStack_ = current;
        stackReplaced_ = true;
      }
    }
  }
  // Reached even without an alternate stack: the handlers still run, on the thread's own stack.
  installed_ = true;
  return true;
}

void FatalSignalHandlers::uninstall() {
  std::lock_guard lock(mu_);
  if (!installed_) return;
  for (std::size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], &previous_[i], nullptr);
  if (stackReplaced_) {
    stack_t current{};
    // Only the installing thread has our stack; elsewhere there is nothing to give back.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternateStack()) {
      ::sigaltstack(&previousStack_, nullptr);
    }
    // Cleared whichever thread calls, so a later uninstall does not try to give the stack back
    // again.
    stackReplaced_ = false;
  }
  installed_ = false;
}

bool FatalSignalHandlers::isInstalled() const {
  std::lock_guard lock(mu_);
  return installed_;
}

}  // namespace platform
