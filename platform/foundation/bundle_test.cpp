/*
 * Checks the main bundle's default info values, that an unknown key reads as null, and that
 * `setInfo` replaces the identifier.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Bundle, InfoDictionaryDefaultsAndChanges) {
  Bundle& b = Bundle::main();
  EXPECT_EQ(b.bundleIdentifier(), "com.plimbo.photos");
  EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("3.2.0"));
  EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleVersion"), Value("3200"));
  EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleDisplayName"), Value("Plimbo"));
  EXPECT_TRUE(b.objectForInfoDictionaryKey("NoSuchKey").isNull());

  b.setInfo("CFBundleIdentifier", Value("com.example.other"));
  EXPECT_EQ(b.bundleIdentifier(), "com.example.other");
  // Restores the default identifier, because the bundle is one object shared by the whole process.
  b.setInfo("CFBundleIdentifier", Value("com.plimbo.photos"));
}
