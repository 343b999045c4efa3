/*
 * Checks that the shared info's radio changes reach observers only through the main loop, once per
 * real change, and that reset clears every fact. The loop is bound to the test thread and drained
 * by hand to control delivery.
 */
#include "platform/foundation/telephony.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

using namespace platform;

TEST(TelephonyNetworkInfo, ChangesOfTheRadioArePostedOnTheMainLoop) {
  auto& info = TelephonyNetworkInfo::shared();
  auto& loop = MainLoop::shared();
  loop.bindToCurrentThread();
  // Draining here discards any post from an earlier radio value before the observer is added.
  info.reset();
  loop.runUntilIdle();
  EXPECT_FALSE(info.carrierName());
  EXPECT_FALSE(info.currentRadioAccessTechnology());

  int posts = 0;
  // The observer filters on this info object, so only its posts count.
  Observation o = NotificationCenter::defaultCenter().addObserver(kRadioAccessTechnologyDidChangeNotification, &info,
                                                                  nullptr, [&](const Notification&) { ++posts; });
  info.setCarrierName("Carrier");
  info.setIsoCountryCode("cn");
  info.setCurrentRadioAccessTechnology("CTRadioAccessTechnologyLTE");
  info.setCurrentRadioAccessTechnology("CTRadioAccessTechnologyLTE");  // no change, nothing posted
  // Still zero because `postOnMain` queues the post until the loop runs.
  EXPECT_EQ(posts, 0);                                                 // delivered by the main loop
  loop.runUntilIdle();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(info.carrierName(), "Carrier");
  EXPECT_EQ(info.isoCountryCode(), "cn");
  EXPECT_EQ(info.currentRadioAccessTechnology(), "CTRadioAccessTechnologyLTE");

  // Reset clears a radio that was set, which makes the second post.
  info.reset();
  loop.runUntilIdle();
  EXPECT_EQ(posts, 2);
  EXPECT_FALSE(info.carrierName());
  EXPECT_FALSE(info.isoCountryCode());
}
