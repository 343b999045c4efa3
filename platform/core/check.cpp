/*
 * Reports failed checks, either into the newest CheckFailureCapture or as a log line followed by
 * an abort in checked builds, and tells which thread or serial queue the code runs on.
 */
#include "platform/core/check.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/core/log.h"
#include "platform/core/main_loop.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"check"};

std::mutex gMu;
CheckFailureCapture* gCapture = nullptr;

}  // namespace

struct CheckFailureCapture::State {
  mutable std::mutex mu;
  std::vector<std::string> failures;
};

void checkFailed(std::string_view what, SourceLocation where) {
  std::string_view file = where.file_name();
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::string text = std::string(what) + " (" + std::string(file) + ":" + std::to_string(where.line()) + ")";
  {
    std::lock_guard lock(gMu);
    if (gCapture) {
      std::lock_guard stateLock(gCapture->state_->mu);
      gCapture->state_->failures.push_back(std::move(text));
      // A capture takes the failure in place of the log line and the abort.
      return;
    }
  }
  logError(kLog, text);
  if constexpr (kChecksEnabled) std::abort();
}

std::uintptr_t currentSequence() {
  // The main thread answers 1, and a serial queue its own address. Any other thread answers the
  // address of its own thread_local byte, so each thread differs.
  if (MainLoop::shared().isMainThread()) return 1;
  if (DispatchQueue* q = DispatchQueue::current(); q && q->kind() == DispatchQueue::Kind::Serial) {
    return reinterpret_cast<std::uintptr_t>(q);
  }
  static thread_local char thread;
  return reinterpret_cast<std::uintptr_t>(&thread);
}

bool onMainSequence() {
  const MainLoop& loop = MainLoop::shared();
  // Also true before any main thread is recorded.
  return loop.isMainThread() || !loop.hasMainThread();
}

CheckFailureCapture::CheckFailureCapture() : state_(std::make_unique<State>()) {
  std::lock_guard lock(gMu);
  previous_ = gCapture;
  gCapture = this;
}

CheckFailureCapture::~CheckFailureCapture() {
  std::lock_guard lock(gMu);
  // Captures nest; one closed out of order leaves the newer one installed.
  if (gCapture == this) gCapture = previous_;
}

std::vector<std::string> CheckFailureCapture::failures() const {
  std::lock_guard lock(state_->mu);
  return state_->failures;
}

}  // namespace platform
