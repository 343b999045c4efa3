/*
 * Tests the named pasteboards against a temporary root: lookup with and without creation, sharing
 * between two handles of one name, replacement on write, removal of the transient pasteboards, and
 * recovery from a damaged store.
 */
#include "platform/foundation/pasteboard.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"

namespace platform {
namespace {

TEST(Pasteboard, NamedPasteboardsAreFoundByNameCreatedOrNot) {
  TemporaryRoot root;
  // Nothing has been made under this root yet, so a lookup without creation finds no such name.
  EXPECT_FALSE(Pasteboard::withName("com.QKDID.0", false));
  EXPECT_FALSE(Pasteboard::withName("", true));
  auto made = Pasteboard::withName("com.QKDID.0", true);
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->isPersistent());
  EXPECT_TRUE(made->pasteboardTypes().empty());
  EXPECT_FALSE(made->dataForPasteboardType("com.QKDID"));

  // Another application's handle of the same name sees what this one wrote.
  ASSERT_TRUE(made->setData({1, 2, 3}, "com.QKDID"));
  ASSERT_TRUE(made->setPersistent(true));
  // A second handle holds only the name, so the flag and bytes it reads come from the store, not
  // from `made`.
  auto other = Pasteboard::withName("com.QKDID.0", false);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->isPersistent());
  EXPECT_EQ(other->dataForPasteboardType("com.QKDID"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(Pasteboard::withName("com.QKDID.1", false));

  // Writing replaces the content with one item of the type written.
  ASSERT_TRUE(other->setData({9}, "K_1427156438"));
  // `made` sees the write made through `other` because each call reads the store again.
  EXPECT_EQ(made->pasteboardTypes(), std::vector<std::string>{"K_1427156438"});
  EXPECT_FALSE(made->dataForPasteboardType("com.QKDID"));
  EXPECT_TRUE(made->isPersistent()) << "writing keeps the flag";
}

TEST(Pasteboard, AReinstallRemovesOnlyThePasteboardsThatAreNotPersistent) {
  TemporaryRoot root;
  ASSERT_TRUE(Pasteboard::withName("kept", true)->setPersistent(true));
  ASSERT_TRUE(Pasteboard::withName("dropped", true)->setData({1}, "t"));
  Pasteboard::removeTransient();
  EXPECT_TRUE(Pasteboard::withName("kept", false));
  EXPECT_FALSE(Pasteboard::withName("dropped", false));
}

TEST(Pasteboard, ADamagedStoreIsSetAsideAndThePasteboardsStartEmpty) {
  TemporaryRoot root;
  ASSERT_TRUE(Pasteboard::withName("p", true));
  const std::string file = Paths::deviceRoot() + "/Pasteboards/pasteboards.plist";
  // Overwrites the store with a truncated document that has no closing tags, so the next read
  // fails to parse and the pasteboards start empty.
  std::ofstream(file) << "<plist><dict><key>p</key>";
  EXPECT_FALSE(Pasteboard::withName("p", false));
  auto again = Pasteboard::withName("p", true);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->setData({7}, "t"));
  EXPECT_EQ(again->dataForPasteboardType("t"), Bytes{7});
}

}  // namespace
}  // namespace platform
