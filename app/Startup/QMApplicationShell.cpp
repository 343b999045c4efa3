/*
 * Keeps the installed shell in one guarded slot that is never freed. `install` replaces it under
 * the lock, and `shared` copies it out under the lock, nullptr before any install.
 */
#include "app/Startup/QMApplicationShell.h"

#include "platform/core/guarded.h"

namespace {

platform::Guarded<std::shared_ptr<QMApplicationShell>>& slot() {
  static auto* installed = new platform::Guarded<std::shared_ptr<QMApplicationShell>>();  // lives for the process
  return *installed;
}

}  // namespace

std::shared_ptr<QMApplicationShell> QMApplicationShell::shared() { return *slot().lock(); }

void QMApplicationShell::install(std::shared_ptr<QMApplicationShell> shell) { *slot().lock() = std::move(shell); }
