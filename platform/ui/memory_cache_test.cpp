/*
 * Tests MemoryCache. The first test stores, replaces and removes values, checks that a removed
 * shared_ptr is released, and checks that a memory warning empties the cache. The second test
 * checks that four threads can share one cache.
 */
#include "platform/ui/memory_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/ui/application.h"

using namespace platform;

namespace {

TEST(MemoryCacheTest, KeepsValuesUntilRemovedOrAMemoryWarningEmptiesIt) {
  // Binds the main loop to this thread so that runUntilIdle below runs it here.
  MainLoop::shared().bindToCurrentThread();
  MemoryCache<std::string, std::shared_ptr<int>> cache;
  auto value = std::make_shared<int>(7);
  cache.setObject(value, "a");
  cache.setObject(std::make_shared<int>(8), "b");
  cache.setObject(std::make_shared<int>(9), "b");
  EXPECT_EQ(*cache.objectForKey("a").value(), 7);
  EXPECT_EQ(**cache.objectForKey("b"), 9);
  EXPECT_FALSE(cache.objectForKey("c"));
  cache.removeObjectForKey("a");
  EXPECT_FALSE(cache.objectForKey("a"));
  // Once the cache has dropped its copy, the local pointer is the only owner left.
  EXPECT_EQ(value.use_count(), 1);

  Application::shared().deliverMemoryWarning();
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(cache.count(), 0u);
}

TEST(MemoryCacheTest, IsSharedByThreads) {
  MemoryCache<int, int> cache;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 1000; ++i) {
        cache.setObject(i, t * 1000 + i);
        cache.objectForKey(t * 1000 + i / 2);
        if (i % 3 == 0) cache.removeObjectForKey(t * 1000 + i);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each thread uses its own keys, t * 1000 + i. Of its 1000 inserts, 334 (i = 0, 3, ..., 999) are
  // removed, leaving 666 per thread and 2664 in all.
  EXPECT_EQ(cache.count(), 4u * 666u);
}

}  // namespace
