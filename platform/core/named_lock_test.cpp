/*
 * Checks that equal text gives one lock whatever string carries it, and that different text gives
 * different locks. Also checks that a held lock can be re-entered by its holder but not taken from
 * another thread.
 */
#include "platform/core/named_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/core/dispatch.h"

using namespace platform;

TEST(NamedLock, OneLockPerTextAcrossThreadsReenteredByItsHolder) {
  std::string name = std::string("S_READ_") + "WRITE_LOCK";  // another string of the same text
  EXPECT_EQ(&namedLock(name), &namedLock("S_READ_WRITE_LOCK"));
  EXPECT_NE(&namedLock("S_READ_WRITE_LOCK"), &namedLock("G_CALL_LOCK"));

  Semaphore held, release;
  std::thread holder([&] {
    std::lock_guard outer(namedLock(name));
    std::lock_guard inner(namedLock("S_READ_WRITE_LOCK"));  // re-entered on one thread
    held.signal();
    release.wait(10);
  });
  ASSERT_TRUE(held.wait(10));
  // The holder thread still has both nested holds, so this thread's try_lock fails.
  EXPECT_FALSE(namedLock("S_READ_WRITE_LOCK").try_lock()) << "another thread holds it";
  ASSERT_TRUE(namedLock("G_CALL_LOCK").try_lock());
  namedLock("G_CALL_LOCK").unlock();
  release.signal();
  holder.join();
  // After join, both recursive holds are released, so the lock is free again.
  ASSERT_TRUE(namedLock("S_READ_WRITE_LOCK").try_lock());
  namedLock("S_READ_WRITE_LOCK").unlock();
}
