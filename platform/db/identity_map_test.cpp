#include "platform/db/identity_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "platform/db/record.h"

namespace platform {
namespace {

class Item : public RecordOf<Item> {
 public:
  std::int64_t itemId = 0;
  static RecordSchema describeRecord() { return RecordSchema::of<Item>("Item", {{"itemId", &Item::itemId}}); }
};

// Random sets, replacements and erasures of integer keys (clustered, so that
// runs of probes form, moved back and wrap around the table) against a plain
// map: every key answers the object it was last given, until erased.
TEST(IdentityMapTest, FollowsAPlainMapUnderChurn) {
  IdentityMap map;
  std::map<std::int64_t, std::shared_ptr<Item>> model;
  std::mt19937_64 rng(7);
  for (int step = 0; step < 100'000; ++step) {
    std::int64_t key = static_cast<std::int64_t>(rng() % 3'000) - 1'000;  // negatives too
    if (rng() % 3 == 0) {
      auto it = model.find(key);
      map.erase(RecordKey(key), it == model.end() ? nullptr : it->second.get());
      if (it != model.end()) model.erase(it);
    } else {
      auto item = std::make_shared<Item>();
      map.set(RecordKey(key), item.get());
      model[key] = item;
    }
    if (step % 2'003 == 0) {
      ASSERT_EQ(map.size(), model.size());
      for (std::int64_t k = -1'000; k < 2'000; ++k) {
        const IdentityMap::Entry* e = map.find(RecordKey(k));
        auto it = model.find(k);
        ASSERT_EQ(e != nullptr, it != model.end()) << k;
        if (e) {
          EXPECT_EQ(e->raw, it->second.get());
          EXPECT_EQ(e->lock(), it->second);
        }
      }
    }
  }
  std::size_t visited = 0;
  map.forEach([&](const IdentityMap::Entry& e) {
    ++visited;
    EXPECT_TRUE(e.lock());
  });
  EXPECT_EQ(visited, model.size());
}

// An object being freed removes only its own entry: a newer object of the
// same key (the row loaded again) stays, for integer and text keys alike.
TEST(IdentityMapTest, EraseRemovesOnlyTheGivenObject) {
  for (const RecordKey& key : {RecordKey(std::int64_t{42}), RecordKey(std::string("a/b"))}) {
    IdentityMap map;
    auto first = std::make_shared<Item>();
    auto second = std::make_shared<Item>();
    EXPECT_EQ(map.set(key, first.get()), nullptr);
    EXPECT_EQ(map.set(key, second.get()), first.get());  // answers the object it replaces
    EXPECT_EQ(map.size(), 1u);
    map.erase(key, first.get());
    ASSERT_NE(map.find(key), nullptr);
    EXPECT_EQ(map.find(key)->raw, second.get());
    map.erase(key, second.get());
    EXPECT_EQ(map.find(key), nullptr);
    EXPECT_EQ(map.size(), 0u);
  }
}

// Keys that differ only in high bits, and the extremes, are told apart.
TEST(IdentityMapTest, DistinguishesFarApartKeys) {
  IdentityMap map;
  std::vector<std::int64_t> keys{0, 1, -1, INT64_MAX, INT64_MIN, std::int64_t{1} << 40, std::int64_t{1} << 62};
  std::vector<std::shared_ptr<Item>> items;
  for (auto k : keys) {
    items.push_back(std::make_shared<Item>());
    map.set(RecordKey(k), items.back().get());
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(map.find(RecordKey(keys[i])), nullptr);
    EXPECT_EQ(map.find(RecordKey(keys[i]))->raw, items[i].get());
  }
  EXPECT_EQ(map.find(RecordKey(std::int64_t{2})), nullptr);
}

// Keys in steps (neighbours, multiples of the table's size, far apart) are
// all found, and removing every other one keeps the rest.
TEST(IdentityMapTest, KeysInSteps) {
  for (std::int64_t step : {std::int64_t{1}, std::int64_t{7}, std::int64_t{1} << 12, std::int64_t{1} << 20,
                            std::int64_t{1} << 40}) {
    IdentityMap map;
    std::vector<std::shared_ptr<Item>> items;
    for (std::int64_t i = 0; i < 5'000; ++i) {
      items.push_back(std::make_shared<Item>());
      map.set(RecordKey(i * step), items.back().get());
    }
    for (std::int64_t i = 0; i < 5'000; i += 2) map.erase(RecordKey(i * step), items[static_cast<std::size_t>(i)].get());
    EXPECT_EQ(map.size(), 2'500u) << step;
    for (std::int64_t i = 0; i < 5'000; ++i) {
      const IdentityMap::Entry* e = map.find(RecordKey(i * step));
      if (i % 2) {
        ASSERT_NE(e, nullptr) << step << " " << i;
        EXPECT_EQ(e->raw, items[static_cast<std::size_t>(i)].get());
      } else {
        EXPECT_EQ(e, nullptr) << step << " " << i;
      }
    }
  }
}

// An object finds its text entry again by the map's own copy of the key, which
// stays in place while the table grows.
TEST(IdentityMapTest, TextKeyCopyStaysInPlace) {
  IdentityMap map;
  auto item = std::make_shared<Item>();
  const std::string* copy = nullptr;
  map.set(RecordKey(std::string("photos/IMG_0001.JPG")), item.get(), &copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(*copy, "photos/IMG_0001.JPG");
  std::vector<std::shared_ptr<Item>> others;
  for (int i = 0; i < 5'000; ++i) {
    others.push_back(std::make_shared<Item>());
    map.set(RecordKey("other/" + std::to_string(i)), others.back().get());
  }
  EXPECT_EQ(*copy, "photos/IMG_0001.JPG");
  map.eraseText(*copy, item.get());
  EXPECT_EQ(map.find(RecordKey(std::string("photos/IMG_0001.JPG"))), nullptr);
  EXPECT_EQ(map.size(), 5'000u);
  const IdentityMap::Entry* e = map.find(RecordKey(std::string("other/0")));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->lock(), others.front());
}

}  // namespace
}  // namespace platform
