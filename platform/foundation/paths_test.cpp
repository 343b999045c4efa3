/*
 * Tests that each folder lies under the root a TemporaryRoot sets, that join leaves exactly one
 * slash between parts, that ensureFolder makes missing parents and fails where a file stands in
 * the way, and that a temporary root gives way to the previous one when it goes out of scope.
 */
#include "platform/foundation/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/test_support.h"

using namespace platform;

TEST(Paths, FoldersLieUnderTheRoot) {
  TemporaryRoot root;
  const std::string r = root.path();
  EXPECT_EQ(Paths::root(), r);
  EXPECT_EQ(Paths::home(), r);
  EXPECT_EQ(Paths::documents(), r + "/Documents");
  EXPECT_EQ(Paths::library(), r + "/Library");
  EXPECT_EQ(Paths::applicationSupport(), r + "/Library/Application Support");
  EXPECT_EQ(Paths::caches(), r + "/Library/Caches");
  EXPECT_EQ(Paths::preferences(), r + "/Library/Preferences");
  EXPECT_EQ(Paths::tmp(), r + "/tmp");
  EXPECT_EQ(Paths::deviceRoot(), r + "/Device");
  // Trailing slashes of a new root are dropped.
  Paths::setRoot(r + "//");
  EXPECT_EQ(Paths::documents(), r + "/Documents");
}

TEST(Paths, JoinPutsOneSlashBetween) {
  struct Case {
    const char *a, *b, *joined;
  } cases[] = {{"a", "b", "a/b"},   {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "/b", "a/b"},
               {"", "b", "b"},      {"a", "", "a"},     {"/", "x", "/x"},   {"u_1", "cache.db", "u_1/cache.db"}};
  // Each failure prints its two parts. The "/" case checks that a lone root slash is not doubled,
  // and the empty cases check that the other part comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(Paths::join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(Paths, EnsureFolderMakesParentsAndReportsFailure) {
  TemporaryRoot root;
  std::string deep = Paths::applicationSupport() + "/com.plimbo.photos/u_7/Downloads";
  EXPECT_TRUE(Paths::ensureFolder(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(Paths::ensureFolder(deep));  // already there
  std::ofstream(root.path() + "/file") << "x";
  // A regular file at the path itself, or in place of a parent, leaves the folder impossible to
  // make, so both calls answer false.
  EXPECT_FALSE(Paths::ensureFolder(root.path() + "/file"));
  EXPECT_FALSE(Paths::ensureFolder(root.path() + "/file/sub"));
}

TEST(Paths, TheRootComesBackAfterATemporaryOne) {
  std::string before = Paths::root();
  {
    TemporaryRoot root;
    EXPECT_NE(Paths::root(), before);
  }
  // The TemporaryRoot's destructor puts back the root that was in force before it, which the
  // shared root slot keeps for the rest of the process.
  EXPECT_EQ(Paths::root(), before);
  EXPECT_FALSE(before.empty());
}
