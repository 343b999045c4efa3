/*
 * Checks the index against its rules: a second emplace of a key keeps the first value, a lookup by
 * an equal text elsewhere returns the index's own view, growth past the capacity given loses no
 * entry, and an empty text or one holding a zero byte is an ordinary key.
 */
#include "album/model/Models/TextViewIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextViewIndexTest, EachKeyOnceWithItsFirstValue) {
  struct Case {
    const char* name;
    std::size_t capacity;
    int keys;  // "k0", "k1", ... each added twice, the second time with another value
  };
  // Capacity 100 gives 256 slots (128*3=384 is below 400), so 100 keys never grow the table;
  // capacity 3 gives 8 slots, so 5000 keys make it grow many times.
  const Case cases[] = {
      {"within the capacity given", 100, 100},
      {"beyond the capacity given (the table grows)", 3, 5000},
      {"no capacity given", 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    for (int i = 0; i < c.keys; ++i) texts.push_back("k" + std::to_string(i));
    TextViewIndex<int> index(c.capacity);
    for (int i = 0; i < c.keys; ++i) EXPECT_TRUE(index.emplace(texts[i], i).second);
    for (int i = 0; i < c.keys; ++i) {
      auto [value, added] = index.emplace(texts[i], -1);
      EXPECT_FALSE(added);
      EXPECT_EQ(*value, i);
    }
    EXPECT_EQ(index.size(), static_cast<std::size_t>(c.keys));
    for (int i = 0; i < c.keys; ++i) {
      // Found by an equal text elsewhere; the index answers the view it was given.
      const std::string equal = texts[i];
      auto [key, value] = index.findEntry(equal);
      ASSERT_NE(value, nullptr) << texts[i];
      EXPECT_EQ(*value, i);
      // The same data pointer shows the stored view is the one added, not the lookup string.
      EXPECT_EQ(key.data(), texts[i].data());
    }
    EXPECT_EQ(index.find("absent"), nullptr);
    std::size_t seen = 0;
    index.forEach([&](std::string_view key, int& value) {
      ++seen;
      EXPECT_EQ(key, "k" + std::to_string(value));
    });
    EXPECT_EQ(seen, static_cast<std::size_t>(c.keys));
  }
}

TEST(TextViewIndexTest, AnEmptyTextIsAKeyLikeAnyOther) {
  const std::string empty, quote = "it's", zero("\0x", 2);
  TextViewIndex<int> index;
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.find(""), nullptr);
  EXPECT_TRUE(index.emplace(empty, 1).second);
  EXPECT_TRUE(index.emplace(quote, 2).second);
  EXPECT_TRUE(index.emplace(zero, 3).second);
  ASSERT_NE(index.find(""), nullptr);
  EXPECT_EQ(*index.find(""), 1);
  EXPECT_EQ(*index.find("it's"), 2);
  EXPECT_EQ(*index.find(std::string("\0x", 2)), 3);
  // A one-byte NUL text differs from the two-byte key, so nothing matches.
  EXPECT_EQ(index.find(std::string("\0", 1)), nullptr);
  EXPECT_EQ(index.size(), 3u);
}

}  // namespace
