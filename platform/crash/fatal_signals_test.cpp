/*
 * Checks that an installed handler runs for a raised signal on the alternate stack, that
 * destruction restores the prior action, and that a signal which cannot be set rolls back the ones
 * set before it.
 */
#include "platform/crash/fatal_signals.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace platform;

namespace {

std::atomic<int> gHandled{0};
std::atomic<bool> gOnAlternateStack{false};

void recordSignal(int signal, siginfo_t*, void*) {
  stack_t stack{};
  ::sigaltstack(nullptr, &stack);
  // Read inside the handler: SS_ONSTACK is set only while the handler runs on the alternate stack.
  gOnAlternateStack = (stack.ss_flags & SS_ONSTACK) != 0;
  gHandled = signal;
}

TEST(FatalSignalHandlers, ASetWithSigpipeRunsItsHandlerOnTheAlternateStack) {
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  {
    FatalSignalHandlers handlers({SIGPIPE});
    ASSERT_TRUE(handlers.install(recordSignal));
    EXPECT_TRUE(handlers.isInstalled());
    ::raise(SIGPIPE);
    // raise returns after the handler has run, so the globals are already set here.
    EXPECT_EQ(gHandled, SIGPIPE);
    EXPECT_TRUE(gOnAlternateStack);
  }  // going away uninstalls
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(FatalSignalHandlers, ASignalThatCannotBeHandledLeavesNothingChanged) {
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  // SIGKILL cannot be caught, so its sigaction fails after SIGPIPE's has been set, which forces
  // the rollback.
  FatalSignalHandlers handlers({SIGPIPE, SIGKILL});
  OptionalError error;
  EXPECT_FALSE(handlers.install(recordSignal, &error));
  EXPECT_FALSE(handlers.isInstalled());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kCrashReporterErrorDomain);
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
}

}  // namespace
